// The HTTP thread: a queue of requests, one libcurl multi handle, and the
// callbacks that fill each request's result.
#include "core/installer/UTL_http.h"

#include "core/debug/UTL_log.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http_transfer.h"
#include "core/installer/ins_stage_thread.h"
#include "core/platform/platform_memory.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_time.h"
#include "core/utils/UTL_notifiable.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_system_info.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// The TLS library under the transfer library must not use the processor's SHA
// extensions: its capability mask is set while globals are constructed,
// before the library probes the processor at its initialisation.
const bool tls_capabilities_limited = setenv("OPENSSL_ia32cap", ":~0x20000000", 1) == 0;

constexpr const char* user_agent_base = "Skyloom Installer 5.2.1-r1";
constexpr const char* thread_name = "curl_downloader_thread";
constexpr std::uint64_t max_reserve_bytes = std::uint64_t{1} << 30;
constexpr std::uint64_t huge_page_body_bytes = 4 * platform::huge_page_bytes;

struct http_request {
    UTL_http_request_params params;
    UTL_http_completion_fn completion = nullptr;
    void* owner = nullptr;
    UTL_http_result result;
    curl_slist* header_list = nullptr;
    std::unique_ptr<UTL_http_transfer_watch> watch; // made as the transfer is set up
};

struct client_state {
    std::atomic<int> ready{0};

    std::mutex proxy_lock;
    std::string proxy;

    std::mutex agent_lock;
    bool beta_builds = false;

    std::mutex poster_lock;
    UTL_http_context_poster poster;

    std::mutex queue_lock; // guards the list, the multi handle's life and the thread pointer
    std::list<http_request*> queue;
    std::unique_ptr<UTL_semaphore> queue_count;
    CURLM* multi = nullptr;
    std::atomic<bool> stop{false};
    std::unique_ptr<ins_stage_thread> thread;
};

client_state& state()
{
    // Never destroyed: the HTTP thread may run until the process ends.
    static client_state* s = new client_state;
    return *s;
}

void update_progress(UTL_http_progress& progress, std::uint64_t bytes, std::uint64_t now)
{
    progress.bytes_received.store(bytes);
    progress.last_byte_time.store(now);
    std::uint64_t start = progress.start_time.load();
    double seconds = now > start ? static_cast<double>(now - start) / 1'000'000.0 : 0.0;
    progress.rate.store(seconds > 0.0 ? static_cast<float>(static_cast<double>(bytes) / seconds) : 0.0f);
    std::uint64_t expected = progress.expected_size.load();
    if (expected != 0)
        progress.percent.store(static_cast<float>(static_cast<double>(bytes) * 100.0 / static_cast<double>(expected)));
}

size_t header_callback(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<http_request*>(user);
    request->result.header_lines.emplace_back(data, size * count);
    return size * count;
}

size_t write_callback(char* data, size_t size, size_t count, void* user)
{
    auto* request = static_cast<http_request*>(user);
    auto& body = request->result.body;
    try {
        body.insert(body.end(), reinterpret_cast<std::uint8_t*>(data),
                    reinterpret_cast<std::uint8_t*>(data) + size * count);
    } catch (const std::bad_alloc&) {
        return 0; // libcurl ends the transfer with a write error
    }
    UTL_http_progress& progress = *request->params.progress;
    if (body.size() > progress.bytes_received.load())
        update_progress(progress, body.size(), time_now_usec());
    return size * count;
}

// Progress of a running transfer (the watch has already ruled out a cancel or a stall).
void on_progress(http_request* request, std::uint64_t total, std::uint64_t received, std::uint64_t now)
{
    UTL_http_progress& progress = *request->params.progress;
    if (total > progress.expected_size.load())
        progress.expected_size.store(total);
    if (received > progress.bytes_received.load())
        update_progress(progress, received, now);
    // The bytes may have come before the size was announced.
    std::uint64_t expected = progress.expected_size.load();
    if (expected != 0)
        progress.percent.store(
            static_cast<float>(static_cast<double>(progress.bytes_received.load()) * 100.0 / static_cast<double>(expected)));
    // Reserved up front so that a large body is not copied while it grows, but
    // never more than a sane amount on the word of the server alone. A large
    // body is filled front to back at once: on huge pages its first writes
    // fault once per 2 MiB instead of once per 4 KiB, which is most of what
    // keeping it costs beside receiving it.
    auto& body = request->result.body;
    if (total > 0 && body.capacity() < total && total <= max_reserve_bytes) {
        try {
            body.reserve(total);
            if (total >= huge_page_body_bytes)
                platform::advise_huge_pages(body.data(), body.capacity());
        } catch (const std::bad_alloc&) {
        }
    }
}

// A header line sent or received, with the value of a credential header
// replaced: the verbose log may end up in a report sent to support.
std::string masked_header_line(std::string_view line)
{
    static constexpr std::string_view secret_headers[] = {"authorization:", "proxy-authorization:"};
    for (std::string_view name : secret_headers) {
        if (line.size() < name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
        if (!same)
            continue;
        std::size_t end = line.find_first_of("\r\n");
        std::string masked(line.substr(0, name.size()));
        masked += " ***";
        if (end != std::string_view::npos)
            masked += line.substr(end);
        return masked;
    }
    return std::string(line);
}

// libcurl's debug output in its verbose form ("* " notes, "> " headers sent,
// "< " headers received, one prefix a line; no body data), with credentials
// masked. One write per call, so that the stream's own lock keeps the lines
// of one call together beside other writers.
int verbose_log(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    const char* prefix = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        prefix = "* ";
        break;
    case CURLINFO_HEADER_IN:
        prefix = "< ";
        break;
    case CURLINFO_HEADER_OUT:
        prefix = "> ";
        break;
    default:
        return 0;
    }
    std::string_view text(data, size);
    std::string out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        out += prefix;
        out += type == CURLINFO_TEXT ? str_mask_credentials(line) : masked_header_line(line);
    }
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    std::FILE* stream = user ? static_cast<std::FILE*>(user) : stderr;
    std::fwrite(out.data(), 1, out.size(), stream);
    return 0;
}

std::string ip_suffix(const std::string& ip) { return ip.empty() ? std::string() : " (IP: " + ip + ")"; }

CURL* setup_easy(http_request* request)
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;
    request->result.error_text.assign(256, '\0');
    const UTL_http_request_params& p = request->params;

    if (p.options.flags & UTL_http_flag_verbose) {
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, verbose_log);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, p.options.verbose_stream);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    }
    if (p.options.flags & UTL_http_flag_no_reuse)
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

    if (!request->params.progress)
        request->params.progress = std::make_shared<UTL_http_progress>();
    request->watch = std::make_unique<UTL_http_transfer_watch>(
        UTL_http_stall_limit_usec, p.cancel ? &p.cancel->cancelled : nullptr,
        [request](std::uint64_t total, std::uint64_t received, std::uint64_t now) {
            on_progress(request, total, received, now);
        });
    UTL_http_transfer_setup setup;
    setup.url = p.url;
    setup.user_agent = p.user_agent;
    setup.no_proxy = (p.options.flags & UTL_http_flag_no_proxy) != 0;
    setup.connect_timeout_s = UTL_http_connect_timeout_s;
    setup.watch = request->watch.get();
    UTL_http_setup_transfer(easy, setup);

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, header_callback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request->result.error_text.data());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(p.timeout_ms));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    if (!p.post_body.empty()) {
        // Sent as text, up to its first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, p.post_body.c_str());
        if (p.headers.empty()) {
            request->header_list = curl_slist_append(request->header_list, "Content-Type: application/json");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->header_list);
        }
    }
    if (!p.headers.empty()) {
        for (const auto& line : p.headers)
            request->header_list = curl_slist_append(request->header_list, line.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->header_list);
    }

    std::uint64_t now = time_now_usec();
    request->params.progress->start_time.store(now);
    request->params.progress->last_byte_time.store(now);
    return easy;
}

// A completion posted to the job system; frees itself once it ran.
struct completion_task : resume_base {
    completion_task(UTL_http_completion_fn fn, void* who, std::shared_ptr<UTL_http_result> moved)
        : completion(fn), owner(who), result(std::move(moved))
    {
        run = [](resume_base* self) {
            auto* task = static_cast<completion_task*>(self);
            task->completion(std::move(*task->result), task->owner);
            delete task;
        };
    }
    UTL_http_completion_fn completion;
    void* owner;
    std::shared_ptr<UTL_http_result> result;
};

void post_completion(http_request* request)
{
    UTL_http_completion_fn completion = request->completion;
    void* owner = request->owner;
    UTL_http_completion_context context = request->params.completion_context;
    auto result = std::make_shared<UTL_http_result>(std::move(request->result));
    curl_slist_free_all(request->header_list);
    delete request;

    UTL_http_context_poster poster;
    if (context != 0) {
        std::lock_guard guard(state().poster_lock);
        poster = state().poster;
    }
    if (context == 0)
        completion(std::move(*result), owner);
    else if (poster)
        poster(context, [completion, owner, result] { completion(std::move(*result), owner); });
    else
        job_system::dispatch(new completion_task(completion, owner, result), context);
}

// Ends a transfer: turns the libcurl result and the status into the result
// code, logs a failure, frees the handle and posts the completion.
void finish_transfer(CURLcode code, CURL* easy, http_request* request)
{
    const UTL_http_request_params& p = request->params;
    int curl_code = static_cast<int>(request->watch ? request->watch->outcome(code) : code);

    UTL_http_progress& progress = *request->params.progress;
    std::uint64_t end = time_now_usec();
    progress.end_time.store(end);
    std::uint64_t start = progress.start_time.load();
    double seconds = end > start ? static_cast<double>(end - start) / 1'000'000.0 : 0.0;
    float rate = seconds > 0.0 ? static_cast<float>(static_cast<double>(progress.bytes_received.load()) / seconds) : 0.0f;
    progress.rate.store(rate);
    request->result.rate = rate;

    curl_off_t announced = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
        static_cast<std::uint64_t>(announced) > progress.expected_size.load())
        progress.expected_size.store(static_cast<std::uint64_t>(announced));
    if (std::uint64_t expected = progress.expected_size.load(); expected != 0)
        progress.percent.store(
            static_cast<float>(static_cast<double>(progress.bytes_received.load()) * 100.0 / static_cast<double>(expected)));

    char* ip = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
        request->result.remote_ip = ip;
    std::string suffix = ip_suffix(request->result.remote_ip);
    // An address may carry a user and password ("http://user:password@host/").
    const std::string logged_url = str_mask_credentials(p.url);

    if (curl_code != 0) {
        UTL_log_printf(UTL_log_error, "NET", "Download failed with error: %d for URL %s%s", curl_code, logged_url.c_str(),
                       suffix.c_str());
        request->result.code = FILE_make_result(FILE_domain_curl, curl_code);
    } else {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        request->result.http_status = static_cast<std::uint32_t>(status);
        if (status == 200) {
            request->result.code = 0;
        } else {
            if (!p.post_body.empty())
                UTL_log_printf(UTL_log_error, "NET", "Post request failed with http error: %ld for URL %s%s with post data:\n%s\n\n",
                               status, logged_url.c_str(), suffix.c_str(), p.post_body.c_str());
            else
                UTL_log_printf(UTL_log_error, "NET", "Download failed with http error: %ld for URL %s%s", status,
                               logged_url.c_str(), suffix.c_str());
            request->result.code = FILE_make_result(FILE_domain_http, static_cast<std::int32_t>(status));
        }
    }
    curl_easy_cleanup(easy);
    post_completion(request);
}

// Completes a request that never reached libcurl.
void fail_unstarted(http_request* request, CURLcode code)
{
    request->result.code = FILE_make_result(FILE_domain_curl, static_cast<int>(code));
    UTL_log_printf(UTL_log_error, "NET", "Download failed with error: %d for URL %s", static_cast<int>(code),
                   str_mask_credentials(request->params.url).c_str());
    post_completion(request);
}

http_request* take_queued(client_state& s)
{
    std::lock_guard guard(s.queue_lock);
    if (s.queue.empty())
        return nullptr;
    http_request* request = s.queue.front();
    s.queue.pop_front();
    return request;
}

void thread_main()
{
    client_state& s = state();
    std::unordered_map<CURL*, http_request*> transfers;
    for (;;) {
        // Start every queued request before driving the transfers.
        bool wait = transfers.empty();
        for (;;) {
            if (!s.queue_count->wait(wait ? -1 : 0))
                break;
            wait = false;
            if (s.stop.load())
                break;
            http_request* request = take_queued(s);
            if (!request) {
                wait = transfers.empty();
                continue;
            }
            CURL* easy = setup_easy(request);
            if (!easy) {
                fail_unstarted(request, CURLE_FAILED_INIT);
                continue;
            }
            CURLMcode added = curl_multi_add_handle(s.multi, easy);
            if (added != CURLM_OK) {
                curl_easy_cleanup(easy);
                fail_unstarted(request, CURLE_FAILED_INIT);
                continue;
            }
            transfers.emplace(easy, request);
        }
        if (s.stop.load())
            break;

        int running = 0;
        CURLMcode performed = curl_multi_perform(s.multi, &running);
        if (performed == CURLM_OK) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(s.multi, &left)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL* easy = message->easy_handle;
                CURLcode code = message->data.result;
                curl_multi_remove_handle(s.multi, easy);
                auto found = transfers.find(easy);
                if (found == transfers.end()) {
                    curl_easy_cleanup(easy);
                    continue;
                }
                http_request* request = found->second;
                transfers.erase(found);
                finish_transfer(code, easy, request);
            }
            if (!transfers.empty())
                curl_multi_poll(s.multi, nullptr, 0, 1000, nullptr);
        } else if (performed != CURLM_CALL_MULTI_PERFORM) {
            UTL_log_printf(UTL_log_error, "CURL", "Curl multi perform error %d\n", static_cast<int>(performed));
        }
    }

    // Orderly stop: whatever is still running or queued completes as cancelled.
    for (auto& [easy, request] : transfers) {
        curl_multi_remove_handle(s.multi, easy);
        curl_easy_cleanup(easy);
        request->result.code = FILE_make_result(FILE_domain_curl, CURLE_ABORTED_BY_CALLBACK);
        post_completion(request);
    }
    while (http_request* request = take_queued(s)) {
        request->result.code = FILE_make_result(FILE_domain_curl, CURLE_ABORTED_BY_CALLBACK);
        post_completion(request);
    }
}

const char* curl_result_text(int value) { return curl_easy_strerror(static_cast<CURLcode>(value)); }

} // namespace

void UTL_http_init()
{
    curl_global_init(CURL_GLOBAL_ALL);
    state().ready.store(1);
    UTL_notifiable::notify_all(0, 2, nullptr); // the HTTP client is ready
}

bool UTL_http_is_initialized() { return state().ready.load() != 0; }

void UTL_http_install_hooks() { UTL_curl_error_text.install(&curl_result_text); }

void UTL_http_start_thread()
{
    client_state& s = state();
    std::lock_guard guard(s.queue_lock);
    if (s.thread)
        return;
    s.queue_count = std::make_unique<UTL_semaphore>(0, "&q->count");
    s.multi = curl_multi_init();
    s.stop.store(false);
    s.thread = std::make_unique<ins_stage_thread>(thread_name, thread_main);
}

void UTL_http_stop_thread()
{
    client_state& s = state();
    std::unique_ptr<ins_stage_thread> thread;
    {
        std::lock_guard guard(s.queue_lock);
        if (!s.thread)
            return;
        s.stop.store(true);
        thread = std::move(s.thread);
    }
    s.queue_count->signal();
    curl_multi_wakeup(s.multi);
    thread->join();
    std::list<http_request*> left;
    {
        std::lock_guard guard(s.queue_lock);
        left.swap(s.queue);
        curl_multi_cleanup(s.multi);
        s.multi = nullptr;
    }
    // Requests queued after the thread left complete here, on the stopping
    // thread, outside the lock (a completion may queue another request).
    for (http_request* request : left) {
        request->result.code = FILE_make_result(FILE_domain_curl, CURLE_ABORTED_BY_CALLBACK);
        post_completion(request);
    }
}

void UTL_http_queue_request(const UTL_http_request_params& params, UTL_http_completion_fn completion, void* owner)
{
    auto* request = new http_request;
    request->params = params;
    request->completion = completion;
    request->owner = owner;
    if (!request->params.progress)
        request->params.progress = std::make_shared<UTL_http_progress>();

    client_state& s = state();
    {
        std::lock_guard guard(s.queue_lock);
        if (s.thread) {
            s.queue.push_back(request);
            request = nullptr;
            // Under the lock, so that a client being stopped cannot free them meanwhile.
            s.queue_count->signal();
            curl_multi_wakeup(s.multi);
        }
    }
    if (request) {
        // No HTTP thread: the request fails at once rather than waiting forever.
        fail_unstarted(request, CURLE_FAILED_INIT);
    }
}

void UTL_http_set_context_poster(UTL_http_context_poster poster)
{
    std::lock_guard guard(state().poster_lock);
    state().poster = std::move(poster);
}

void UTL_http_set_proxy(const std::string& proxy)
{
    std::lock_guard guard(state().proxy_lock);
    state().proxy = proxy;
}

std::string UTL_http_get_proxy()
{
    std::lock_guard guard(state().proxy_lock);
    return state().proxy;
}

void UTL_http_set_beta_builds(bool wanted)
{
    std::lock_guard guard(state().agent_lock);
    state().beta_builds = wanted;
}

std::string UTL_http_user_agent()
{
    std::lock_guard guard(state().agent_lock);
    return std::string(user_agent_base) + (state().beta_builds ? "-beta-" : "-final-") + UTL_get_system_info().os_text;
}

void UTL_http_request_awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    UTL_http_queue_request(m_params, &UTL_http_request_awaiter::on_complete, this);
}

void UTL_http_request_awaiter::on_complete(UTL_http_result&& result, void* owner)
{
    auto* awaiter = static_cast<UTL_http_request_awaiter*>(owner);
    awaiter->m_result = std::move(result);
    awaiter->m_handle.resume();
}

bool UTL_http_is_retryable_curl_error(FILE_result_code code)
{
    if (code == 0x80000007u)
        return true;
    if (FILE_result_domain_of(code) != FILE_domain_curl)
        return false;
    switch (code & 0x0FFFFFFFu) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return true;
    default:
        return false;
    }
}

bool UTL_http_is_retryable_http_error(FILE_result_code code)
{
    if (FILE_result_domain_of(code) != FILE_domain_http)
        return false;
    switch (code & 0x0FFFFFFFu) {
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

bool UTL_http_status_is_ok(const UTL_http_result& result) { return result.http_status == 200; }

bool UTL_http_is_cancelled(FILE_result_code code) { return code == 0x1000002au; }

std::string UTL_http_escape_spaces(const std::string& url)
{
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}
