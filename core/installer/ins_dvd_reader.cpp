/*
 * Reads each requested package file whole from the disc on the reader's single worker and hands
 * the bytes, or the read failure, on to the encoded queue. Once cancel has been called, later
 * requests produce an item carrying the cancelled error instead of a read.
 */
#include "core/installer/ins_dvd_reader.h"

#include "core/files/FILE_ops.h"
#include "core/installer/ins_stage_log.h"

ins_dvd_reader::ins_dvd_reader(UTL_fifo<ins_req_file>* requests, UTL_fifo<ins_encoded_file>* encoded)
    : UTL_fifo_processor("DVD Read", requests, encoded)
{
    start_workers(1);
}

ins_dvd_reader::~ins_dvd_reader() { stop_workers(); }

void ins_dvd_reader::cancel()
{
    int expected = 0;
    // Only the change from 0 to 1 is made, so repeated calls leave the flag set.
    m_cancel.compare_exchange_strong(expected, 1);
}

float ins_dvd_reader::process(std::unique_ptr<ins_req_file> request, std::unique_ptr<ins_encoded_file>& out)
{
    // An item is produced before any check, so every request yields one output item, even when
    // cancelled or when the read fails.
    out = std::make_unique<ins_encoded_file>();
    ins_encoded_file* item = out.get();
    if (m_cancel.load()) {
        item->error.set((4u << 28) | 105u, request->name, ins_origin_disc_read, INS_HERE); // ECANCELED
        return 0.0f;
    }

    std::string failure_file;
    int failure_line = -1;
    FILE_result_code code = FILE_read_file(request->name, item->blob, &failure_file, &failure_line);
    if (code != 0) {
        item->error.set(code, request->name, ins_origin_disc_read, nullptr, failure_line);
        item->error.source_file = failure_file;
        ins_log_file_failure("DVD", "Error reading DVD (%d - %d): %s", "Reading file: %s", item->error);
        // The blob is emptied so a failed read passes no partial bytes on, and source stays unset.
        item->blob.clear();
    } else {
        item->source = request->name;
    }
    item->file_indexes = std::move(request->file_indexes);
    return 0.0f;
}
