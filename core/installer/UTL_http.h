#pragma once
// The HTTP client: every request runs on one thread, "curl_downloader_thread",
// over one libcurl multi handle.
//
// Threads: UTL_http_init and UTL_http_start_thread run once on the main thread
// at start-up. Requests (UTL_http_get_file) may be made, polled, waited for and
// destroyed on any thread except the HTTP thread itself. The proxy and
// user-agent setters may be called from any thread. The retry tests are pure.
#include "core/files/FILE_result_code.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_semaphore.h"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Flags of UTL_http_options.
enum : std::uint32_t {
    UTL_http_flag_verbose = 1u,  // libcurl's verbose transfer log, credential headers masked
    UTL_http_flag_no_proxy = 2u, // no proxy at all, not even one from the environment
    UTL_http_flag_no_reuse = 4u, // do not reuse a connection
};

struct UTL_http_options {
    std::uint32_t flags = 0;
    std::FILE* verbose_stream = nullptr; // receives the verbose log (written on the HTTP thread); null: stderr
};

// Progress of one transfer, shared by the owner and the HTTP thread. The HTTP
// thread writes it; owners read it without a lock (the values are advisory).
struct UTL_http_progress {
    std::atomic<float> rate{0.0f};            // bytes per second since the start
    std::atomic<float> percent{-1.0f};        // -1 until the expected size is known
    std::atomic<std::uint64_t> expected_size{0};
    std::atomic<std::uint64_t> bytes_received{0};
    std::atomic<std::uint64_t> start_time{0}; // microseconds of the client's clock
    std::atomic<std::uint64_t> last_byte_time{0};
    std::atomic<std::uint64_t> end_time{0};
};

// Cancellation shared by the owner and the queued request.
struct UTL_http_cancel_flag {
    std::atomic<int> cancelled{0};
};

// Where a completion runs: 0 inline on the HTTP thread; other values name the
// job system's queues (1 background, 5 the main-thread run loop, ...).
using UTL_http_completion_context = std::uint8_t;

struct UTL_http_request_params {
    std::string url;                  // full URL
    std::vector<std::string> headers; // complete header lines, sent in order
    std::string post_body;            // non-empty: a POST with this body
    std::string user_agent;           // non-empty: replaces the built user agent
    UTL_http_options options;
    std::shared_ptr<UTL_http_cancel_flag> cancel;
    std::shared_ptr<UTL_http_progress> progress;
    std::uint32_t timeout_ms = 0; // whole transfer; 0 none
    UTL_http_completion_context completion_context = 5;
};

// The outcome of one transfer. Moved, never copied.
struct UTL_http_result {
    FILE_result_code code = 0; // 0, 0x10000000 | libcurl code, 0x20000000 | status, or a write/unpack code
    std::uint32_t http_status = 0;
    std::string remote_ip;
    std::vector<std::string> header_lines; // every header line received, each with its line end
    std::vector<std::uint8_t> body;
    std::vector<char> error_text = std::vector<char>(256, '\0'); // libcurl's error buffer
    float rate = 0.0f;

    UTL_http_result() = default;
    UTL_http_result(UTL_http_result&&) = default;
    UTL_http_result& operator=(UTL_http_result&&) = default;
    UTL_http_result(const UTL_http_result&) = delete;
    UTL_http_result& operator=(const UTL_http_result&) = delete;
};

// Receives the body of a failed reply.
class UTL_http_error_dump {
public:
    virtual ~UTL_http_error_dump() = default;
    virtual void dump(const std::vector<std::uint8_t>& body) = 0;
};

// Writes the body of a failed reply to a file.
class UTL_http_error_file_dump : public UTL_http_error_dump {
public:
    explicit UTL_http_error_file_dump(std::string path) : m_path(std::move(path)) {}
    void dump(const std::vector<std::uint8_t>& body) override;

private:
    std::string m_path;
};

// Told when a request completes; called on the HTTP thread.
class UTL_http_completion_listener {
public:
    virtual ~UTL_http_completion_listener() = default;
    virtual void on_http_complete() = 0;
};

// One HTTP request, queued at construction and run on the HTTP thread. Its
// completion (writing or unpacking the body) runs on the HTTP thread too; the
// owner polls is_complete or waits. Destroying it cancels a running request
// and returns once its completion has run.
class UTL_http_get_file : public UTL_continuable {
public:
    // GET to a file (or to memory when the target path is empty); with unzip
    // set the body is a zip archive unpacked into the target path's folder.
    UTL_http_get_file(const std::string& url, const std::string& target_path, bool unzip,
                      std::shared_ptr<UTL_http_error_dump> error_dump, UTL_http_completion_listener* listener,
                      const UTL_http_options* options);
    UTL_http_get_file(const std::string& url, const std::string& target_path, bool unzip,
                      const std::vector<std::string>& header_lines, std::shared_ptr<UTL_http_error_dump> error_dump,
                      UTL_http_completion_listener* listener, const UTL_http_options* options);
    // To memory; a non-null body makes it a POST (the tag keeps this form apart
    // from the file form, whose arguments it could otherwise be taken for).
    struct to_memory_t {};
    static constexpr to_memory_t to_memory{};
    UTL_http_get_file(to_memory_t, const std::string& url, const char* post_body, const std::vector<std::string>& header_lines,
                      std::shared_ptr<UTL_http_error_dump> error_dump, UTL_http_completion_listener* listener,
                      const UTL_http_options* options);
    ~UTL_http_get_file() override;
    UTL_http_get_file(const UTL_http_get_file&) = delete;
    UTL_http_get_file& operator=(const UTL_http_get_file&) = delete;

    bool is_complete() const;
    // The result fields read as "nothing yet" (code 0, status 0, empty texts
    // and body) until the request is complete: the HTTP thread fills them
    // meanwhile, so an owner polling early never reads a half-written result.
    FILE_result_code get_result_code() const { return is_complete() ? m_result.code : 0; }
    bool is_http_ok() const { return is_complete() && m_result.http_status == 200; }
    std::uint32_t get_http_status() const { return is_complete() ? m_result.http_status : 0; }
    std::string get_remote_ip() const { return is_complete() ? m_result.remote_ip : std::string(); }
    std::string get_error_file() const { return is_complete() ? m_error_file : std::string(); }
    int get_error_line() const { return is_complete() ? m_error_line : -1; }
    const std::vector<std::string>& get_header_lines() const;
    // Name of the last archive member unpacked (unzip requests).
    std::string get_unpacked_name() const { return is_complete() ? m_unpacked_name : std::string(); }
    const std::string& get_target_path() const { return m_target_path; }
    const std::string& get_url() const { return m_params.url; }

    float get_percent() const { return m_params.progress->percent.load(); }
    float get_rate() const { return m_params.progress->rate.load(); }

    std::string get_body_string() const;
    // Swaps the body with `body`; before completion `body` is only emptied.
    void take_body(std::vector<std::uint8_t>& body);

    // 0 only tests, -1 waits without limit, n waits up to n ms; true when complete.
    bool wait(int wait_ms);

private:
    struct completion_state;
    void queue();
    static void on_complete(UTL_http_result&& result, void* owner);
    void complete(UTL_http_result&& result);

    UTL_http_request_params m_params;
    UTL_http_result m_result;
    std::shared_ptr<completion_state> m_state;
    std::string m_error_file;
    int m_error_line = -1;
    std::string m_target_path;
    std::string m_unpacked_name;
    bool m_unzip = false;
    std::shared_ptr<UTL_http_error_dump> m_error_dump;
    UTL_http_completion_listener* m_listener = nullptr;
};

// Gives the error texts of core/files libcurl's words (UTL_curl_error_text).
// Called once by the program's entry before start-up (app_install_hooks).
void UTL_http_install_hooks();

// Start-up, in this order. UTL_http_init initializes libcurl
// (curl_global_init).
void UTL_http_init();
void UTL_http_start_thread();
bool UTL_http_is_initialized();
// Ends the HTTP thread in order: queued and running requests complete as
// cancelled. The program itself never calls it; test programs may.
void UTL_http_stop_thread();

// The proxy in libcurl's own form; empty: none configured.
void UTL_http_set_proxy(const std::string& proxy);
std::string UTL_http_get_proxy();

// The user agent: "Skyloom Installer 5.2.1-r1", "-beta-" or "-final-" by the
// beta preference, then the platform text.
// The platform text is the system record's (UTL_get_system_info().os_text).
void UTL_http_set_beta_builds(bool wanted);
std::string UTL_http_user_agent();

// Time limits of the HTTP thread. A transfer that receives nothing for the
// stall limit, measured on the program's clock (time_now_usec, which tests move
// through its one seam), is abandoned as a time-out.
constexpr std::uint64_t UTL_http_stall_limit_usec = 30'000'000;
constexpr long UTL_http_connect_timeout_s = 60;

// Redirects a request follows at most.
constexpr long UTL_http_max_redirects = 10;

// Queues one request; `completion` is called once, in the request's completion
// context, with the result and `owner`.
using UTL_http_completion_fn = void (*)(UTL_http_result&& result, void* owner);
void UTL_http_queue_request(const UTL_http_request_params& params, UTL_http_completion_fn completion, void* owner);

// Runs work in a completion context other than 0. By default the job system
// dispatches it (job_system::dispatch); a test may put its own poster in place.
using UTL_http_context_poster = std::function<void(UTL_http_completion_context, std::function<void()>)>;
void UTL_http_set_context_poster(UTL_http_context_poster poster);

// The coroutine form of a request: `co_await UTL_http_request_awaiter(params)`
// queues the request and resumes the coroutine, in the completion context the
// parameters name, with the result. The parameters are taken as they are (no
// space escaping).
class UTL_http_request_awaiter {
public:
    explicit UTL_http_request_awaiter(UTL_http_request_params params) : m_params(std::move(params)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    UTL_http_result await_resume() { return std::move(m_result); }

private:
    static void on_complete(UTL_http_result&& result, void* owner);

    UTL_http_result m_result;
    std::coroutine_handle<> m_handle;
    UTL_http_request_params m_params;
};

// Retry tests shared by the URL readers, the scheduler and the installer's steps.
bool UTL_http_is_retryable_curl_error(FILE_result_code code);
bool UTL_http_is_retryable_http_error(FILE_result_code code);
bool UTL_http_status_is_ok(const UTL_http_result& result);
bool UTL_http_is_cancelled(FILE_result_code code);

// Replaces every space by "%20" (the only escaping the client does).
std::string UTL_http_escape_spaces(const std::string& url);
