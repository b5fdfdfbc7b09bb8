/*
 * Writes each unpacked file of a decoded item into the installation folder and reports one outcome
 * per directory index. Every intact chunk is written through a tree writer kept for the current
 * destination. On success the file's record, and the records of any other listings of the same
 * path, are stamped as installed with the wanted checksum, so a later comparison sees them as
 * matching.
 */
#include "core/installer/ins_hd_writer.h"

#include "core/files/FILE_ops.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_stage_log.h"


ins_hd_writer::ins_hd_writer(UTL_fifo<ins_decoded_file>* decoded, UTL_fifo<ins_file_result>* results)
    : UTL_fifo_processor("HDD Writer", decoded, results)
{
    // One worker, so files are written one after another.
    start_workers(1);
}

ins_hd_writer::~ins_hd_writer() { stop_workers(); }

FILE_tree_writer& ins_hd_writer::tree()
{
    // Rebuilt when ins_destination no longer matches its base folder, so a change of install
    // folder between items starts a fresh writer.
    if (!m_tree || m_tree->base_folder() != ins_destination)
        m_tree = std::make_unique<FILE_tree_writer>(ins_destination, "install file");
    return *m_tree;
}

float ins_hd_writer::process(std::unique_ptr<ins_decoded_file> decoded, std::unique_ptr<ins_file_result>& out)
{
    out = std::make_unique<ins_file_result>();
    ins_file_result* result = out.get();
    result->error.copy(decoded->error);
    result->retry = decoded->retry;
    result->file_indexes = decoded->file_indexes;

    // An item-level error leaves chunk_results empty; the error, retry state and indexes are still
    // passed on to the scheduler.
    if (decoded->error.is_empty()) {
        result->chunk_results.reserve(decoded->chunks.size());
        UTL_installer_directory& directory = ins_directory();
        for (const ins_decoded_chunk& chunk : decoded->chunks) {
            ins_chunk_result chunk_result;
            chunk_result.file_index = chunk.file_index;
            chunk_result.error.copy(chunk.error);
            if (chunk.error.is_empty()) {
                UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, chunk.file_index);
                std::string failure_file;
                int failure_line = -1;
                // Under a temporary name beside the target, renamed into place, so
                // that the real name never holds a truncated file. Installed files
                // are not synced one by one: a lost file is found by the next check.
                FILE_result_code code = tree().write_file(version.path, chunk.contents.data(), chunk.contents.size(),
                                                          FILE_durability::unsynced, &failure_file, &failure_line);
                if (code != 0) {
                    // On failure the record's checksum is left as it was, so the file still does
                    // not count as installed.
                    chunk_result.error.set(code, version.path, ins_origin_disk_io, nullptr, failure_line);
                    chunk_result.error.source_file = failure_file;
                    ins_log_file_failure("DSK", "Error writing to disk (%d - %d): %s", "Writing file: %s",
                                         chunk_result.error);
                }
            }
            // The other listings of the same path share the file and its outcome.
            std::vector<int> indexes = chunk.same_path_indexes;
            // The chunk's own index is appended last, so a chunk with two earlier listings yields
            // three results, all carrying the same error or success.
            indexes.push_back(chunk.file_index);
            for (int index : indexes) {
                ins_chunk_result shared;
                shared.file_index = index;
                shared.error.copy(chunk_result.error);
                if (chunk_result.error.is_empty()) {
                    UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
                    version.installed_checksum = version.wanted_checksum;
                    version.match = 1;
                }
                result->chunk_results.push_back(std::move(shared));
            }
        }
    }
    return 0.0f;
}
