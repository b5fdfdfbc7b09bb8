/*
 * Turns each read request into a data item for the calc stage, carrying the file index and either
 * a presence flag or the file's whole contents. The path is `ins_destination` plus the directory's
 * relative path. With a pool, the file's size is asked first so `take` can lend a buffer big
 * enough; otherwise the read fills the item's own unpooled buffer. Missing-file codes give `found
 * = 0` with no error, and any other failure records and logs the error and gives the buffer back
 * at once.
 */
#include "core/installer/ins_checksum_reader.h"

#include "core/files/FILE_ops.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_buffer_pool.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_stage_log.h"

ins_checksum_reader::ins_checksum_reader(UTL_fifo<ins_checksum_req>* requests, UTL_fifo<ins_checksum_data>* data,
                                         int worker_count, ins_buffer_pool* buffers)
    : UTL_fifo_processor("Checksum Reader", requests, data), m_buffers(buffers)
{
    start_workers(worker_count);
}

ins_checksum_reader::~ins_checksum_reader() { stop_workers(); }

float ins_checksum_reader::process(std::unique_ptr<ins_checksum_req> request, std::unique_ptr<ins_checksum_data>& out)
{
    // An item is made for every request, failed or not, so each request yields exactly one
    // downstream item.
    out = std::make_unique<ins_checksum_data>();
    ins_checksum_data* data = out.get();
    data->file_index = request->file_index;
    data->presence_only = request->presence_only;
    std::string full_path =
        ins_destination + UTL_installer_directory::pick_file_version(ins_directory(), request->file_index).path;

    if (request->presence_only) {
        data->found = FILE_file_exists(full_path) ? 1 : 0;
    } else {
        std::string failure_file;
        int failure_line = -1;
        if (m_buffers) {
            std::uint64_t size = 0;
            // If the size query fails no buffer is taken, and the read still goes into the item's
            // own buffer.
            if (FILE_file_size(full_path, &size))
                data->contents = m_buffers->take(static_cast<std::size_t>(size));
        }
        FILE_result_code code = FILE_read_file(full_path, data->contents.bytes(), &failure_file, &failure_line);
        if (code == 0) {
            data->found = 1;
        } else if (code == 0x30000002u || code == 0x30000003u || code == 0x40000002u) {
            // A missing file (or folder) is an answer, not an error.
            data->found = 0;
            // A missing file leaves no failure location on the item.
            data->error.source_file.clear();
            data->error.source_line = -1;
        } else {
            // The read's own failure line is kept, while the source file comes from the read's
            // report on the next line.
            data->error.set(code, full_path, ins_origin_disk_io, nullptr, failure_line);
            data->error.source_file = failure_file;
            ins_log_file_failure("DVD", "Error checking files (%d - %d): %s", "Reading file: %s", data->error);
            // Returns the pooled buffer now, instead of holding it until the calc stage finishes
            // the item.
            data->contents.release();
        }
    }
    return 0.0f;
}
