#pragma once
// The second stage of the scan pipeline: "Checksum calc" computes the MD5 of
// each file that "Checksum Reader" read and writes the outcome into the
// install directory's record of the file. The owner (the installed-file scan,
// main thread) constructs and destroys it; `process` runs on its workers. Each
// request names a different file, so no two workers touch one record, and the
// scan reads a record only after taking that file's result.
//
// A worker takes the files already waiting (never waiting for more) and
// hashes them side by side in the processor's SIMD lanes (md5_many); files
// that arrive meanwhile fill the lanes that others left free, and one file
// alone goes through the scalar MD5.
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

class ins_checksum_calc : public UTL_fifo_processor<ins_checksum_data, ins_checksum_result> {
public:
    // Processor count clamped to 1..8 workers.
    ins_checksum_calc(UTL_fifo<ins_checksum_data>* data, UTL_fifo<ins_checksum_result>* results);
    ~ins_checksum_calc() override;

protected:
    float process(std::unique_ptr<ins_checksum_data> data, std::unique_ptr<ins_checksum_result>& out) override;
    int batch_limit() const override;
    float process_batch(std::vector<std::unique_ptr<ins_checksum_data>>& data,
                        std::vector<std::unique_ptr<ins_checksum_result>>& out) override;
};
