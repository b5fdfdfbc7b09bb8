/*
 * Drives the one installation in progress from the main thread. It builds the fifo queues and
 * stages (one URL reader per server or a DVD reader, then decompressor and writer), feeds file
 * requests disc by disc, and turns results into progress, retries or a halt. All state lives in
 * the file-scope `pipeline` and `state`. `ins_pump_downloads` is called repeatedly: the first call
 * sets up, each call re-queues delayed requests, feeds new ones and consumes results, and the call
 * that finds nothing left shuts down. `requests_queued - tickets` is the number of requests still
 * in flight.
 */
#include "core/installer/ins_download_scheduler.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_fifo.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_decompressor.h"
#include "core/installer/ins_dvd_reader.h"
#include "core/installer/ins_hd_writer.h"
#include "core/installer/ins_url_reader.h"
#include "core/types/UTL_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>

namespace {

// The pipeline of the one installation in progress.
struct install_pipeline {
    // One request queue shared by every reader.
    std::unique_ptr<UTL_fifo<ins_req_file>> requests;
    std::unique_ptr<UTL_fifo<ins_encoded_file>> encoded;
    std::unique_ptr<UTL_fifo<ins_decoded_file>> decoded;
    std::unique_ptr<UTL_fifo<ins_file_result>> results;
    std::vector<std::unique_ptr<ins_url_reader>> url_readers;
    // Parallel to `url_readers`: same index, same server.
    std::vector<std::string> server_names; // address of each URL reader's server
    std::unique_ptr<ins_dvd_reader> dvd_reader;
    std::unique_ptr<ins_decompressor> decompressor;
    std::unique_ptr<ins_hd_writer> writer;
};

// Counters reset by each setup, except `snapshot`.
struct download_state {
    int requests_queued = 0;
    // Results consumed, plus requests taken back unread while draining.
    int tickets = 0;
    int files_finished = 0;
    int bad_downloads = 0;
    int transient_retries = 0;
    int http_5xx_results = 0;
    // Files inside a 5xx retry chain: raised at a chain's first retry, lowered when a chain's
    // result is not retried again.
    int pending_5xx_retries = 0;
    float total_size = 0.0f;
    float downloaded_size = 0.0f;
    float start_time = 0.0f;
    ins_halt_error halt;
    int severity = 0;
    // Statistics saved at shutdown, served while no pipeline exists.
    ins_download_stats snapshot;
    // Requests waiting for their 5xx due time (delay > 0) or for room in the full request queue
    // (delay 0).
    std::deque<std::unique_ptr<ins_req_file>> delayed_requests;
};

install_pipeline pipeline;
download_state state;

// Delays double from 5 s. A 5xx result is retried while its request's delay is at most the limit,
// so core files get retries at 5 to 320 s (7 retries) and optional ones at 5 to 80 s (5 retries).
constexpr float first_5xx_delay = 5.0f;
constexpr float core_5xx_delay_limit = 160.0f;
constexpr float optional_5xx_delay_limit = 40.0f;

UTL_installer_directory& directory() { return ins_directory(); }
int file_count() { return static_cast<int>(directory().files.size()); }
const UTL_installer_file_version& version_of(int index) { return UTL_installer_directory::pick_file_version(directory(), index); }

// Kinds 1 and 3 download through URL readers; setup gives kind 2 the DVD reader.
bool is_network_source() { return directory().source_kind == 1 || directory().source_kind == 3; }

// Optional only when scenery and `kind_bits` is exactly 0x10.
bool is_optional(const UTL_installer_file_version& version) { return version.scenery && version.kind_bits == 0x10; }

bool is_bad_download_code(FILE_result_code code)
{
    // The pipeline's own unpack or verify failures and any zip-domain code: these are
    // re-downloaded rather than treated as ordinary failures.
    return code == ins_code_corrupt_contents || code == ins_code_zip_unreadable || code == ins_code_zip_short_read ||
           (code != 0 && FILE_result_domain_of(code) == FILE_domain_zip);
}

int lowest_index(const std::vector<int>& indexes)
{
    // Precondition: `indexes` is not empty.
    int first = indexes.front();
    for (int index : indexes)
        first = std::min(first, index);
    return first;
}

// Whether a request for these files carries core simulator files: the flag its
// retry state starts with. Read again from the files, since a failed transfer
// comes back with an empty retry state.
bool is_core_request(const std::vector<int>& indexes)
{
    return !indexes.empty() && is_network_source() && !is_optional(version_of(lowest_index(indexes)));
}

// Name and retry state of a request whose file indexes are set.
void name_request(ins_req_file& request)
{
    const UTL_installer_directory& dir = directory();
    int first = lowest_index(request.file_indexes);
    const UTL_installer_file_version& version = version_of(first);
    // A request is named after its lowest file index.
    std::string remote = ins_package_remote_name(version.path, first);
    if (is_network_source()) {
        request.name = dir.source_folder + "/" + remote;
        request.retry.core_file = is_core_request(request.file_indexes);
        request.retry.name = request.name;
    } else {
        // Disc requests get the disc root prefix and an empty retry state, so they never enter the
        // 5xx chain.
        request.name = dir.disc_root + dir.source_folder + "/" + remote;
        request.retry.core_file = false;
        request.retry.name.clear();
    }
}

bool every_reader_out()
{
    for (const auto& reader : pipeline.url_readers)
        if (!reader->is_out())
            return false;
    return true;
}

void log_result_errors(const ins_file_result& result)
{
    result.error.log();
    for (const ins_chunk_result& chunk : result.chunk_results)
        chunk.error.log();
}

void advance_past_unselected(int* index)
{
    while (*index < file_count() && !version_of(*index).selected)
        ++*index;
}

void fill_statistics(ins_download_stats& out)
{
    out.files_finished = state.files_finished;
    out.tickets = state.tickets;
    out.downloaded_size = state.downloaded_size;
    // Elapsed time reads the program's clock.
    out.elapsed_time = static_cast<float>(time_now_seconds()) - state.start_time;
    out.retries = state.http_5xx_results + state.transient_retries + state.bad_downloads;
    float weighted_mean = 0.0f, count = 0.0f, spread = 0.0f, degrees = 0.0f;
    for (const auto& reader : pipeline.url_readers) {
        ins_rate_history::statistics s = reader->rate_statistics();
        // Means are weighted by sample count: A with 10 samples at mean 2 and B with 30 at mean 4
        // give (20 + 120) / 40 = 3.5. Degrees of freedom pool `count - 1` per reader.
        weighted_mean += s.rate_count * s.rate_mean;
        count += s.rate_count;
        spread += s.rate_spread;
        degrees += s.rate_count - 1.0f;
    }
    // With no URL reader both read 0 / 0.
    out.mean_rate = weighted_mean / count;
    out.rate_deviation = std::sqrt(spread / degrees);
}

enum class handling { next, halted, no_server };

// Re-queues a failed download (a new request for the same files).
handling retry(const ins_file_result& result, bool is_5xx, bool is_bad, bool is_transient)
{
    result.error.log();
    if (is_bad) {
        UTL_log_printf(UTL_log_error, "INS", "We will retry the file to see if we can get a clean download.");
        ++state.bad_downloads;
        UTL_log_printf(UTL_log_info, "INS", "%d bad DLs out of %d total DLs.\n", state.bad_downloads, state.tickets);
    } else if (is_transient) {
        ++state.transient_retries;
    }

    // `name_request` resets the retry state from the files; the 5xx branch then carries the
    // chain's flag and name over.
    auto request = std::make_unique<ins_req_file>();
    request->file_indexes = result.file_indexes;
    name_request(*request);
    if (is_5xx) {
        const ins_retry_state& old = result.retry;
        request->retry.core_file = old.core_file;
        request->retry.name = old.name;
        // The chain's delay doubles: 5 for the first retry, then 10, 20 and so on.
        if (old.retry_count == 0) {
            request->retry.retry_delay = first_5xx_delay;
            request->retry.retry_count = 1;
        } else {
            request->retry.retry_delay = old.retry_delay * 2.0f;
            request->retry.retry_count = old.retry_count + 1;
        }
        request->retry.due_time = time_now_seconds() + request->retry.retry_delay;
        // Counted once per chain, at its first retry.
        if (request->retry.retry_count == 1)
            ++state.pending_5xx_retries;
        state.delayed_requests.push_back(std::move(request));
    } else if (pipeline.requests->push(request, 0)) {
        ++state.requests_queued;
    } else {
        state.delayed_requests.push_back(std::move(request));
    }

    // The request stays queued, but with every reader out of service nothing can take it.
    if (every_reader_out()) {
        state.halt.code = result.error.code;
        state.halt.text = UTL_error_code_to_text(result.error.code);
        return handling::no_server;
    }
    return handling::next;
}

handling handle_result(const ins_file_result& result, int* finished_mark)
{
    ++state.tickets;
    // Evaluated before this result is counted as bad. The first 5 bad downloads are always
    // retried, then only while bad × 50 < tickets: 5 bad at 300 tickets (250 < 300) retries, at
    // 200 tickets it does not.
    bool bad_retry_allowed = state.bad_downloads < 5 || state.bad_downloads * 50 < state.tickets;
    FILE_result_code code = result.error.code;
    bool transient = code != 0 && UTL_http_is_retryable_curl_error(code);
    bool is_5xx = code != 0 && UTL_http_is_retryable_http_error(code);
    bool retry_5xx = false;
    if (is_5xx) {
        // Ratio of earlier 5xx results to the directory's files, in percent; past 50 results,
        // retries continue only while it is ≤ 0.01, e.g. 60 of 1,000,000 files gives 0.006.
        double ratio = state.http_5xx_results * 100.0 / file_count();
        ++state.http_5xx_results;
        float limit = result.retry.core_file ? core_5xx_delay_limit : optional_5xx_delay_limit;
        retry_5xx = result.retry.retry_delay <= limit && (state.http_5xx_results < 50 || ratio <= 0.01);
    }
    // A result from a 5xx retry that is not retried again ends its chain.
    if (result.retry.retry_delay > 0.0f && !retry_5xx) {
        if (state.pending_5xx_retries > 0)
            --state.pending_5xx_retries;
        if (code == 0)
            UTL_log_printf(UTL_log_info, "INS", "Download of %s succeeded after %d retries of HTTP 5xx error\n",
                           result.retry.name.c_str(), result.retry.retry_count);
    }
    // Transient transport errors and allowed 5xx results are retried before any bad-download
    // check.
    if (transient || retry_5xx)
        return retry(result, retry_5xx, false, transient);

    bool bad = is_bad_download_code(code);
    for (const ins_chunk_result& chunk : result.chunk_results)
        bad = bad || is_bad_download_code(chunk.error.code);
    if (bad && bad_retry_allowed)
        return retry(result, false, true, false);

    // The failure reported is the item's own error, else its first failed chunk's.
    const ins_error* failure = code != 0 ? &result.error : nullptr;
    for (const ins_chunk_result& chunk : result.chunk_results)
        if (!failure && chunk.error.code != 0)
            failure = &chunk.error;
    if (failure) {
        log_result_errors(result);
        if (bad)
            UTL_log_printf(UTL_log_error, "INS", "Halting on our %d bad DL of %d tickets.\n", state.bad_downloads,
                           state.tickets);
        state.halt.code = failure->code;
        state.halt.text = UTL_error_code_to_text(failure->code);
        state.halt.subject = failure->subject;
        // Core failures set severity 2; others set 1 unless 2 is already set, so severity never
        // drops.
        if (result.retry.core_file || is_core_request(result.file_indexes))
            state.severity = 2;
        else if (state.severity != 2)
            state.severity = 1;
        return handling::halted;
    }

    // Only selected chunks count toward progress; `finished_mark` ends just past the highest
    // finished index.
    for (const ins_chunk_result& chunk : result.chunk_results) {
        const UTL_installer_file_version& version = version_of(chunk.file_index);
        if (!version.selected)
            continue;
        state.downloaded_size += static_cast<float>(version.download_size);
        *finished_mark = std::max(*finished_mark, chunk.file_index + 1);
        ++state.files_finished;
    }
    return handling::next;
}

// Takes every outstanding result, waiting as long as needed. Requests that no
// reader has taken yet (there may be no reader at all) are taken back first:
// they would never come back as results.
void drain_outstanding_results()
{
    std::unique_ptr<ins_req_file> unread;
    // Unread requests are counted as tickets so the loop below waits only for results that will
    // come.
    while (state.requests_queued > state.tickets && pipeline.requests->pop(unread, 0))
        ++state.tickets;
    while (state.requests_queued > state.tickets) {
        std::unique_ptr<ins_file_result> result;
        // A timeout of -1 blocks until a result arrives.
        pipeline.results->pop(result, -1);
        if (result)
            log_result_errors(*result);
        ++state.tickets;
    }
}

void cancel_readers()
{
    for (auto& reader : pipeline.url_readers)
        reader->cancel();
    if (pipeline.dvd_reader)
        pipeline.dvd_reader->cancel();
}

} // namespace

// The decompressor exists exactly between setup and shutdown.
bool ins_pipeline_is_set_up() { return pipeline.decompressor != nullptr; }

void ins_pipeline_setup()
{
    pipeline.requests = std::make_unique<UTL_fifo<ins_req_file>>(ins_request_queue_size);
    pipeline.encoded = std::make_unique<UTL_fifo<ins_encoded_file>>(ins_encoded_queue_size);
    pipeline.decoded = std::make_unique<UTL_fifo<ins_decoded_file>>(ins_decoded_queue_size);
    pipeline.results = std::make_unique<UTL_fifo<ins_file_result>>(ins_result_queue_size);
    // The request queue is shared, so any idle reader takes the next request.
    if (is_network_source()) {
        for (const UTL_installer_server& server : ins_server_list().servers) {
            pipeline.url_readers.push_back(
                std::make_unique<ins_url_reader>(pipeline.requests.get(), pipeline.encoded.get(), server.download_base()));
            pipeline.server_names.push_back(server.address);
        }
    } else if (directory().source_kind == 2) {
        pipeline.dvd_reader = std::make_unique<ins_dvd_reader>(pipeline.requests.get(), pipeline.encoded.get());
    }
    pipeline.decompressor = std::make_unique<ins_decompressor>(pipeline.encoded.get(), pipeline.decoded.get());
    pipeline.writer = std::make_unique<ins_hd_writer>(pipeline.decoded.get(), pipeline.results.get());

    // Wipes the previous run's counters but keeps its statistics snapshot.
    ins_download_stats snapshot = state.snapshot;
    state = download_state{};
    state.snapshot = snapshot;
    double total = 0.0;
    for (int i = 0; i < file_count(); ++i)
        if (version_of(i).selected)
            total += version_of(i).download_size;
    state.total_size = static_cast<float>(total);
    state.start_time = static_cast<float>(time_now_seconds());
}

int ins_fill_request(int first_index, ins_req_file* request)
{
    request->file_indexes.clear();
    const UTL_installer_file_version& first = version_of(first_index);
    request->file_indexes.push_back(first_index);
    // Only folder packages bundle files: the following selected files of the same folder join,
    // unselected ones are skipped, and the first file of another folder or kind stops it. Example:
    // 3, 5 in folder a, 4 unselected, 6 in folder b gives {3, 5} and returns 6.
    if (first.compression_kind != ins_compression_zip_folder)
        return first_index + 1;
    std::string folder = path_folder_part(first.path);
    int index = first_index + 1;
    for (; index < file_count(); ++index) {
        const UTL_installer_file_version& version = version_of(index);
        if (!version.selected)
            continue;
        if (version.compression_kind != ins_compression_zip_folder || path_folder_part(version.path) != folder)
            break;
        request->file_indexes.push_back(index);
    }
    return index;
}

std::string ins_package_remote_name(const std::string& path, int file_index)
{
    switch (version_of(file_index).compression_kind) {
    case ins_compression_zip_folder: {
        std::string folder = path_folder_part(path);
        // The folder part's last character is dropped before ".zip" is appended; an empty folder
        // part gives ".zip".
        if (!folder.empty())
            folder.pop_back();
        return folder + ".zip";
    }
    case ins_compression_zip_file: return path + ".zip";
    case ins_compression_7zip_file: return path + ".7z";
    default: return path;
    }
}

// Returns `ins_pump_done`, `ins_pump_halted`, `ins_pump_no_server`, `ins_pump_next_disc` or
// `ins_pump_working`.
int ins_pump_downloads(int* request_cursor, int disc, int* finished_mark)
{
    if (!ins_pipeline_is_set_up()) {
        std::printf("Start time: %f\n", time_now_seconds());
        std::fflush(stdout);
        ins_pipeline_setup();
    }

    // Requests waiting for their retry time, or for room in the queue.
    double now = time_now_seconds();
    for (auto it = state.delayed_requests.begin(); it != state.delayed_requests.end();) {
        std::unique_ptr<ins_req_file>& request = *it;
        float delay = request->retry.retry_delay;
        // Only 5xx retries wait for their due time; delay-0 requests go at once.
        if (delay > 0.0f && request->retry.due_time > now) {
            ++it;
            continue;
        }
        // Once pushed, the request belongs to a reader: take what the log line needs first.
        bool core_file = request->retry.core_file;
        std::string name = request->retry.name;
        int count = request->retry.retry_count;
        // On a full queue the scan stops, so later delayed requests keep their order.
        if (!pipeline.requests->push(request, 0))
            break;
        ++state.requests_queued;
        it = state.delayed_requests.erase(it);
        if (delay > 0.0f)
            UTL_log_printf(UTL_log_info, "INS", "We will retry the %s %s after 5xx error (retry: %d)",
                           core_file ? "core sim file" : "optional file", name.c_str(), count);
    }

    advance_past_unselected(request_cursor);
    advance_past_unselected(finished_mark);

    // Feed new requests while the queue has room.
    while (*request_cursor < file_count()) {
        const UTL_installer_file_version& version = version_of(*request_cursor);
        // Feeding stops at the first file of another disc; the cursor stays on it.
        if (version.disc_number != disc)
            break;
        if (!version.selected) {
            ++*request_cursor;
            continue;
        }
        auto request = std::make_unique<ins_req_file>();
        int next = ins_fill_request(*request_cursor, request.get());
        name_request(*request);
        if (!pipeline.requests->push(request, 0))
            break; // built again in a later step
        ++state.requests_queued;
        *request_cursor = next;
    }

    // Results.
    for (;;) {
        std::unique_ptr<ins_file_result> result;
        // A timeout of 0 polls, so the main thread never blocks here.
        if (!pipeline.results->pop(result, 0))
            break;
        handling outcome = handle_result(*result, finished_mark);
        // A halt returns at once and leaves later results queued.
        if (outcome == handling::halted)
            return ins_pump_halted;
        if (outcome == handling::no_server)
            return ins_pump_no_server;
    }

    advance_past_unselected(finished_mark);
    // Every queued request has come back as a result.
    bool nothing_outstanding = state.requests_queued == state.tickets;
    if (*request_cursor == file_count() && nothing_outstanding && state.delayed_requests.empty()) {
        std::printf("end time: %f\n", time_now_seconds());
        std::fflush(stdout);
        ins_pipeline_shutdown();
        return ins_pump_done;
    }
    // The next disc is asked for only when this disc's requests are all back.
    if (*request_cursor < file_count() && nothing_outstanding && version_of(*request_cursor).disc_number != disc)
        return version_of(*request_cursor).selected ? ins_pump_next_disc : ins_pump_working;
    return ins_pump_working;
}

void ins_get_halt_error(ins_halt_error* out, bool clear)
{
    *out = state.halt;
    if (clear) {
        state.halt.code = 0;
        state.halt.text.clear();
        state.halt.subject.clear();
    }
}

int ins_download_error_severity() { return state.severity; }

int ins_pending_5xx_retries() { return state.pending_5xx_retries; }

void ins_get_server_rates(std::vector<ins_server_rate>* out, float* downloaded, float* total)
{
    for (std::size_t i = 0; i < pipeline.url_readers.size(); ++i) {
        const ins_url_reader& reader = *pipeline.url_readers[i];
        // A reader that is out of service reports -1.
        out->push_back({pipeline.server_names[i], reader.is_out() ? -1.0f : reader.current_rate()});
    }
    *downloaded = state.downloaded_size;
    *total = state.total_size;
}

void ins_get_statistics(ins_download_stats* out)
{
    // Live statistics while set up; otherwise those saved at the last shutdown.
    if (ins_pipeline_is_set_up())
        fill_statistics(*out);
    else
        *out = state.snapshot;
}

bool ins_abort_downloads()
{
    if (!ins_pipeline_is_set_up())
        return true;
    // Cancels the readers, waits out every in-flight request, drops delayed ones and tears down;
    // it always reports success.
    cancel_readers();
    drain_outstanding_results();
    state.delayed_requests.clear();
    ins_pipeline_shutdown();
    return true;
}

void ins_pipeline_shutdown()
{
    if (pipeline.results) {
        // Saved first, so `ins_get_statistics` still answers after teardown.
        fill_statistics(state.snapshot);
        // Results still on their way would fill the last queues and hold the
        // stage threads forever: abandon them first.
        if (state.requests_queued > state.tickets) {
            cancel_readers();
            drain_outstanding_results();
        }
    }
    pipeline.dvd_reader.reset();
    // The readers share one request queue: every stop item goes on it before any reader is destroyed.
    for (auto& reader : pipeline.url_readers) {
        // One stop item for each worker of each reader.
        for (int i = 0; i < reader->worker_count(); ++i)
            pipeline.requests->push_stop(-1);
        reader->set_stop_sent();
    }
    while (!pipeline.url_readers.empty())
        pipeline.url_readers.pop_back();
    pipeline.server_names.clear();
    // Stages go before the queues they hold pointers to.
    pipeline.decompressor.reset();
    pipeline.writer.reset();
    // Items left behind the stop items go with their queues.
    state.delayed_requests.clear();
    pipeline.requests.reset();
    pipeline.encoded.reset();
    pipeline.decoded.reset();
    pipeline.results.reset();
}
