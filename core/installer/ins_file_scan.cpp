/*
 * Drives the installed-file scan in steps that never block. Each call queues checksum requests for
 * wanted files from the caller's cursor onward, then collects whatever results the calculators
 * have produced, while the checksums themselves land in the directory records. The buffers, queues
 * and stages live in one process-wide state. It is built on the first step and destroyed when the
 * scan finishes or is stopped, and it also keeps the last failure for ins_scan_last_error.
 */
#include "core/installer/ins_file_scan.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/installer/UTL_fifo.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_buffer_pool.h"
#include "core/installer/ins_checksum_calc.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/types/UTL_time.h"
#include "core/utils/UTL_md5.h"

#include <memory>

namespace {

constexpr int scan_queue_size = 2048;
constexpr int scan_reader_threads = 16;

// Buffers of file contents in flight: enough to fill every calculator's
// lanes twice over, and one for each reader.
std::size_t scan_buffer_count()
{
    // With, say, 4 workers of 4 lanes each this is 16 + 2 * 4 * 4 = 48 buffers.
    return static_cast<std::size_t>(scan_reader_threads) +
           2 * static_cast<std::size_t>(ins_default_worker_count()) * static_cast<std::size_t>(md5_best_lanes());
}

// The scan pipeline while a scan runs. The stages are declared after the
// buffers and the queues, so that they stop (their workers gone) before those
// go; the readers stop first, while the calculators still give buffers back.
struct scan_pipeline {
    ins_buffer_pool buffers{scan_buffer_count()};
    UTL_fifo<ins_checksum_req> requests{scan_queue_size};
    UTL_fifo<ins_checksum_data> data{scan_queue_size};
    UTL_fifo<ins_checksum_result> results{scan_queue_size};
    ins_checksum_calc calc{&data, &results};
    ins_checksum_reader reader{&requests, &data, scan_reader_threads, &buffers};
    // Requests pushed and results popped; a scan is complete only when these two are equal and the
    // cursor has passed the last file.
    int queued = 0;
    int taken = 0;
    // Taken when the pipeline is built at the first step, so the logged duration covers the whole
    // scan.
    std::uint64_t start_usec = time_now_usec();
};

struct scan_state {
    std::unique_ptr<scan_pipeline> pipeline;
    FILE_result_code last_error = 0;
    std::string last_error_subject;
};

scan_state& state()
{
    static scan_state s;
    return s;
}

void mark_everything_missing(UTL_installer_directory& directory)
{
    for (int index = 0; index < static_cast<int>(directory.files.size()); ++index) {
        UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        version.installed_checksum = ins_checksum_missing;
        // A file the directory wants absent already matches its missing copy; every other file
        // does not.
        version.match = version.wanted_checksum == ins_checksum_missing ? 1 : 0;
    }
}

} // namespace

int ins_scan_installed_files(int* cursor, int presence_only, float* progress)
{
    scan_state& s = state();
    UTL_installer_directory& directory = ins_directory();
    const int file_count = static_cast<int>(directory.files.size());

    if (!FILE_is_directory(ins_destination)) {
        // A scan left running would go on writing the records set here.
        ins_scan_stop();
        mark_everything_missing(directory);
        *progress = file_count > 0 ? 1.0f : 0.0f;
        *cursor = file_count;
        return ins_scan_done;
    }
    // Built on the first step of a scan and kept across steps until the scan is done or stopped.
    if (!s.pipeline)
        s.pipeline = std::make_unique<scan_pipeline>();
    scan_pipeline& pipeline = *s.pipeline;

    while (*cursor < file_count) {
        // Files the filter rejects are passed over: the cursor moves on but nothing is queued, so
        // queued can stay below the file count.
        if (ins_package_wanted(*cursor)) {
            auto request = std::make_unique<ins_checksum_req>(ins_checksum_req{*cursor, presence_only});
            if (!pipeline.requests.push(request, 0))
                break; // full: the request is freed, the cursor stays
            ++pipeline.queued;
        }
        ++*cursor;
    }
    *progress = file_count > 0 ? static_cast<float>(*cursor) / static_cast<float>(file_count) : 0.0f;

    std::unique_ptr<ins_checksum_result> result;
    while (pipeline.results.pop(result, 0)) {
        ++pipeline.taken;
        result->error.log();
        // The first failure ends the step with the pipeline still alive; results not yet taken
        // stay in their queue.
        if (result->error.code != 0) {
            s.last_error = result->error.code;
            s.last_error_subject = result->error.subject;
            return ins_scan_failed;
        }
    }
    if (*cursor < file_count || pipeline.taken != pipeline.queued)
        return ins_scan_working;

    UTL_log_printf(UTL_log_info, "INS", "Filesystem scan took %f seconds.\n",
                   static_cast<double>(time_now_usec() - pipeline.start_usec) / 1e6);
    UTL_log_flush();
    s.pipeline.reset();
    return ins_scan_done;
}

bool ins_scan_stop()
{
    scan_state& s = state();
    if (!s.pipeline)
        return true;
    scan_pipeline& pipeline = *s.pipeline;
    std::unique_ptr<ins_checksum_result> result;
    // Waits without limit only while results are owed; once taken reaches queued the loop ends
    // without popping, so it cannot block on an empty queue.
    while (pipeline.taken < pipeline.queued && pipeline.results.pop(result, -1)) {
        ++pipeline.taken;
        result->error.log();
    }
    s.pipeline.reset();
    return true;
}

FILE_result_code ins_scan_last_error(std::string* subject)
{
    if (subject)
        *subject = state().last_error_subject;
    return state().last_error;
}
