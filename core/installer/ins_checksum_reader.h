#pragma once
// The first stage of the scan pipeline: "Checksum Reader" reads each installed
// file whole (or only looks whether it exists) for "Checksum calc". The owner
// (the installed-file scan, main thread) constructs and destroys it; `process`
// runs on its workers.
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

// What an installed file's checksum reads when the file is missing.
inline constexpr const char* ins_checksum_missing = "NONE";

class ins_buffer_pool;

class ins_checksum_reader : public UTL_fifo_processor<ins_checksum_req, ins_checksum_data> {
public:
    // With a pool, files are read into its buffers, a reader waiting for a
    // free one (the pool must outlive the stage and the items it made).
    ins_checksum_reader(UTL_fifo<ins_checksum_req>* requests, UTL_fifo<ins_checksum_data>* data, int worker_count,
                        ins_buffer_pool* buffers = nullptr);
    ~ins_checksum_reader() override;

protected:
    float process(std::unique_ptr<ins_checksum_req> request, std::unique_ptr<ins_checksum_data>& out) override;

private:
    ins_buffer_pool* m_buffers;
};
