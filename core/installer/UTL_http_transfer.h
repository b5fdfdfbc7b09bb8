#pragma once
// The one set-up of a libcurl transfer. The HTTP client and the package
// readers configure every transfer here, so that the rules every download
// must keep live in one place: redirects only to http and https and at most
// UTL_http_max_redirects of them, credentials never sent on to another host,
// the program's user agent, the proxy setting of the moment (set or cleared on
// every transfer, since handles are reused), and the stall limit.
//
// Threads: a transfer and its watch belong to the thread that runs the
// transfer; the callbacks run inside libcurl on that thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <curl/curl.h>

// Ends a transfer when its owner cancels it, or when no byte arrived for the
// stall limit (measured on the program's clock). A transfer that does not
// connect within the limit stalls as well.
class UTL_http_transfer_watch {
public:
    // Told of the transfer's progress on every callback: the size the server
    // announced (0 unknown), the bytes received and the clock's time.
    using progress_function = std::function<void(std::uint64_t announced, std::uint64_t received, std::uint64_t now_usec)>;

    UTL_http_transfer_watch(std::uint64_t stall_limit_usec, const std::atomic<int>* cancel,
                            progress_function progress = {});

    // Marks the start of a transfer: the stall limit counts from here.
    void start();
    // The last transfer ended because it stalled (rather than by a cancel).
    bool stalled() const { return m_stalled; }
    // libcurl's result of an aborted transfer as the caller reports it: a
    // stall reads as a time-out, a cancel stays an abort.
    CURLcode outcome(CURLcode result) const;

    static int on_progress(void* watch, curl_off_t announced, curl_off_t received, curl_off_t, curl_off_t);

private:
    std::uint64_t m_stall_limit_usec;
    const std::atomic<int>* m_cancel;
    progress_function m_progress;
    std::uint64_t m_last_data_time = 0;
    std::uint64_t m_received = 0;
    bool m_stalled = false;
};

struct UTL_http_transfer_setup {
    std::string url;
    std::string user_agent;     // empty: the program's (UTL_http_user_agent)
    bool no_proxy = false;      // no proxy at all, not even one from the environment
    long connect_timeout_s = 60;
    UTL_http_transfer_watch* watch = nullptr; // required; starts with the transfer
};

// Sets every option above on the handle and starts the watch. The caller adds
// what is its own (where the body goes, headers, a whole-transfer time-out).
void UTL_http_setup_transfer(CURL* easy, const UTL_http_transfer_setup& setup);
