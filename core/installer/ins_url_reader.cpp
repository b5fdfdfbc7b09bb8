/*
 * Downloads requested files for the install pipeline. process turns each request into a URL and
 * transfers it with a reused libcurl easy handle, while on_write appends the bytes to the output
 * item's blob. After a retryable error, process returns a time-out. Every transfer, failed or not,
 * adds its time and kilobytes to running totals that feed ins_rate_history, which the main thread
 * reads through current_rate. The owner sets the cancel flag once; it is checked before each
 * transfer and by the transfer watch during one.
 */
#include "core/installer/ins_url_reader.h"

#include "core/debug/UTL_log.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_transfer.h"
#include "core/types/UTL_time.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <new>

namespace {

constexpr FILE_result_code cancelled_code = (4u << 28) | 105u; // C errno ECANCELED
// A bound of 64 MiB: a larger announced length is not reserved up front, but the body is still
// taken as it arrives.
constexpr std::uint64_t max_reserved_blob_bytes = std::uint64_t{64} << 20;

} // namespace

void ins_rate_history::add_sample(float seconds, float kilobytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_sample_count > 0) {
        const sample& previous = m_samples[(m_sample_count - 1) % ring_size];
        // Equal times would divide by zero in the rate below.
        if (previous.seconds == seconds)
            return;
        // Trace: previous (2 s, 100 kB) and new (4 s, 300 kB) give 100 kB/s. The mean and spread
        // then follow Welford's update, with the spread using the delta from before and the mean
        // from after the move.
        float rate = (kilobytes - previous.kilobytes) / (seconds - previous.seconds);
        m_statistics.rate_count += 1.0f;
        float delta = rate - m_statistics.rate_mean;
        m_statistics.rate_mean += delta / m_statistics.rate_count;
        m_statistics.rate_spread += (rate - m_statistics.rate_mean) * delta;
    }
    // The slot is the count modulo 20, so the oldest reading is overwritten once 20 are held.
    m_samples[m_sample_count % ring_size] = {seconds, kilobytes};
    ++m_sample_count;
}

float ins_rate_history::recent_rate() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_sample_count < 2)
        return -1.0f;
    // With 25 readings only readings 5 to 24 are used, giving 19 rates that are summed and divided
    // by 19; with 3 readings there are 2 rates.
    int count = std::min(m_sample_count, ring_size);
    int first = m_sample_count - count;
    float sum = 0.0f;
    for (int k = first + 1; k < m_sample_count; ++k) {
        const sample& a = m_samples[(k - 1) % ring_size];
        const sample& b = m_samples[k % ring_size];
        sum += (b.kilobytes - a.kilobytes) / (b.seconds - a.seconds);
    }
    return sum / static_cast<float>(count - 1);
}

ins_rate_history::statistics ins_rate_history::read_statistics() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_statistics;
}

int ins_rate_history::sample_count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sample_count;
}

ins_url_reader::ins_url_reader(UTL_fifo<ins_req_file>* requests, UTL_fifo<ins_encoded_file>* encoded, std::string base_url)
    : UTL_fifo_processor("Net Read", requests, encoded), m_base_url(std::move(base_url))
{
    // The (0, 0) seed lets the first transfer produce a rate at once, because the history then
    // holds two readings.
    m_rate_history.add_sample(0.0f, 0.0f);
    start_workers(1);
}

ins_url_reader::~ins_url_reader()
{
    int expected = 0;
    // Only a change from 0 to 1 is made; a flag already set stays as it is.
    m_cancel.compare_exchange_strong(expected, 1);
    stop_workers();
}

void ins_url_reader::cancel()
{
    int expected = 0;
    m_cancel.compare_exchange_strong(expected, 1);
    end_penalty();
}

float ins_url_reader::current_rate() const
{
    float seconds = m_total_seconds.load();
    if (seconds == 0.0f)
        return 0.0f;
    float recent = m_rate_history.recent_rate();
    if (recent >= 0.0f)
        return recent;
    return m_total_kilobytes.load() / seconds;
}

std::string ins_url_reader::url_for(const std::string& base_url, const std::string& name)
{
    bool full = name.size() >= 4 && std::tolower(static_cast<unsigned char>(name[0])) == 'h' &&
                std::tolower(static_cast<unsigned char>(name[1])) == 't' &&
                std::tolower(static_cast<unsigned char>(name[2])) == 't' &&
                std::tolower(static_cast<unsigned char>(name[3])) == 'p';
    return UTL_http_escape_spaces(full ? name : base_url + name);
}

float ins_url_reader::timeout_for_error_count(int error_count)
{
    // 0 errors give 10 s, 1 gives 70 s, and 5 or more give 310 s.
    return static_cast<float>(std::min(error_count, 5) * 60 + 10);
}

std::size_t ins_url_reader::on_write(char* data, std::size_t size, std::size_t count, void* reader)
{
    auto* self = static_cast<ins_url_reader*>(reader);
    std::size_t bytes = size * count;
    // Without a sink the bytes are reported as taken, so the transfer carries on, and they are
    // dropped.
    std::vector<std::uint8_t>* sink = self->m_sink;
    if (!sink)
        return bytes;
    // The first bytes of a reply: room for the whole announced body at once,
    // so that it is neither copied while it grows nor faulted in twice. A
    // size beyond the bound is not taken on the server's word alone.
    try {
        if (sink->empty()) {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(static_cast<CURL*>(self->m_handle), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                                  &announced) == CURLE_OK &&
                announced > 0 && static_cast<std::uint64_t>(announced) <= max_reserved_blob_bytes)
                sink->reserve(static_cast<std::size_t>(announced));
        }
        const auto* bytes_in = reinterpret_cast<const std::uint8_t*>(data);
        sink->insert(sink->end(), bytes_in, bytes_in + bytes);
    } catch (const std::bad_alloc&) {
        return 0; // no exception crosses libcurl: the transfer ends with a write error
    }
    return bytes;
}

float ins_url_reader::process(std::unique_ptr<ins_req_file> request, std::unique_ptr<ins_encoded_file>& out)
{
    // The output item is made on every path, including cancellation, so each request yields an
    // item.
    out = std::make_unique<ins_encoded_file>();
    ins_encoded_file* item = out.get();
    std::string url = url_for(m_base_url, request->name);

    if (m_cancel.load()) {
        item->error.set(cancelled_code, url, ins_origin_network, INS_HERE);
        return 0.0f;
    }

    item->blob.clear();
    // The handle is made on first use and kept for later requests. If it cannot be made, result
    // stays CURLE_FAILED_INIT and the request ends with that error.
    if (!m_handle)
        m_handle = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_handle);
    CURLcode result = CURLE_FAILED_INIT;
    std::uint64_t start = time_now_usec();
    if (curl) {
        UTL_http_transfer_watch watch(stall_limit_usec, &m_cancel);
        UTL_http_transfer_setup setup;
        setup.url = url;
        setup.connect_timeout_s = connect_timeout_s;
        setup.watch = &watch;
        UTL_http_setup_transfer(curl, setup);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ins_url_reader::on_write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);

        // The sink points at this item's blob only while perform runs, which is when libcurl calls
        // on_write.
        m_sink = &item->blob;
        result = watch.outcome(curl_easy_perform(curl));
        m_sink = nullptr;
    }

    // Failed transfers count too: their time and bytes belong to the server.
    std::uint64_t elapsed = time_now_usec() - start;
    // Trace: totals of 2.0 s and 300 kB, plus a 0.5 s transfer of 250000 bytes, give 2.5 s and 550
    // kB as the new cumulative reading.
    float seconds = m_total_seconds.load() + static_cast<float>(elapsed) / 1'000'000.0f;
    float kilobytes = m_total_kilobytes.load() + static_cast<float>(item->blob.size()) / 1000.0f;
    m_total_seconds.store(seconds);
    m_total_kilobytes.store(kilobytes);
    m_rate_history.add_sample(seconds, kilobytes);

    if (result == CURLE_ABORTED_BY_CALLBACK) {
        // Swapping with an empty vector frees the blob's memory, which clear() would keep.
        std::vector<std::uint8_t>().swap(item->blob);
        item->error.set(cancelled_code, url, ins_origin_network, INS_HERE);
    } else if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status == 200) {
            item->source = url;
        } else {
            // A finished transfer whose status is not 200, such as 404, becomes an HTTP-domain
            // error that carries that status.
            item->error.set(FILE_make_result(FILE_domain_http, static_cast<std::int32_t>(status)), url,
                            ins_origin_network, INS_HERE);
            std::vector<std::uint8_t>().swap(item->blob);
        }
        item->retry = request->retry;
    } else {
        std::vector<std::uint8_t>().swap(item->blob);
        // A partial transfer goes on as an empty blob without an error; the
        // decompressor rejects it and the scheduler retries it as a bad download.
        if (result != CURLE_PARTIAL_FILE)
            item->error.set(FILE_make_result(FILE_domain_curl, result), url, ins_origin_network, INS_HERE);
    }

    item->file_indexes = std::move(request->file_indexes);
    return server_timeout(item->error);
}

float ins_url_reader::server_timeout(const ins_error& error)
{
    if (error.is_empty() || !UTL_http_is_retryable_curl_error(error.code))
        return 0.0f;
    double now = time_now_seconds();
    // After 300 s with no error since the last time-out ended, the count restarts. A count of 3
    // then yields 10 s instead of 190 s.
    if (m_error_count > 0 && now - m_timeout_end > 300.0) {
        UTL_log_printf(UTL_log_info, "INS", "Server %s had its last error %f seconds ago; resetting error counter.\n",
                       m_base_url.c_str(), now - m_timeout_end);
        m_error_count = 0;
    }
    float timeout = timeout_for_error_count(m_error_count);
    // The count rises only after its time-out is chosen, so the first error gives 10 s.
    ++m_error_count;
    m_timeout_end = now + timeout;
    UTL_log_printf(UTL_log_error, "INS", "Server %s hit error %s and will time out for %f seconds.  Error count is now %d.\n",
                   m_base_url.c_str(), UTL_error_code_to_text(error.code).c_str(), static_cast<double>(timeout),
                   m_error_count);
    return timeout;
}

void ins_url_reader::thread_exit()
{
    if (m_handle) {
        curl_easy_cleanup(static_cast<CURL*>(m_handle));
        m_handle = nullptr;
    }
}
