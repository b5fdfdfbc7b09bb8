#pragma once
// The stages of the scan pipeline: "Checksum Reader" reads each installed file
// whole, "Checksum calc" computes its MD5 and writes the outcome into the
// install directory's record of the file. The owner (the installed-file scan,
// main thread) constructs and destroys them; `process` runs on their workers.
// Each request names a different file, so no two workers touch one record.
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

// What an installed file's checksum reads when the file is missing.
inline constexpr const char* ins_checksum_missing = "NONE";

class ins_checksum_reader : public UTL_fifo_processor<ins_checksum_req, ins_checksum_data> {
public:
    ins_checksum_reader(UTL_fifo* requests, UTL_fifo* data, int worker_count);
    ~ins_checksum_reader() override;

protected:
    float process(ins_checksum_req* request, ins_checksum_data** out) override;
};

class ins_checksum_calc : public UTL_fifo_processor<ins_checksum_data, ins_checksum_result> {
public:
    // Processor count clamped to 1..8 workers.
    ins_checksum_calc(UTL_fifo* data, UTL_fifo* results);
    ~ins_checksum_calc() override;

protected:
    float process(ins_checksum_data* data, ins_checksum_result** out) override;
};
