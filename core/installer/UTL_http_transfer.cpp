#include "core/installer/UTL_http_transfer.h"

#include "core/installer/UTL_http.h"
#include "core/types/UTL_time.h"

UTL_http_transfer_watch::UTL_http_transfer_watch(std::uint64_t stall_limit_usec, const std::atomic<int>* cancel,
                                                 progress_function progress)
    : m_stall_limit_usec(stall_limit_usec), m_cancel(cancel), m_progress(std::move(progress))
{
}

void UTL_http_transfer_watch::start()
{
    m_last_data_time = time_now_usec();
    m_received = 0;
    m_stalled = false;
}

CURLcode UTL_http_transfer_watch::outcome(CURLcode result) const
{
    return result == CURLE_ABORTED_BY_CALLBACK && m_stalled ? CURLE_OPERATION_TIMEDOUT : result;
}

int UTL_http_transfer_watch::on_progress(void* watch, curl_off_t announced, curl_off_t received, curl_off_t,
                                         curl_off_t)
{
    auto* self = static_cast<UTL_http_transfer_watch*>(watch);
    if (self->m_cancel && self->m_cancel->load())
        return 1;
    std::uint64_t now = time_now_usec();
    auto total = static_cast<std::uint64_t>(announced > 0 ? announced : 0);
    auto bytes = static_cast<std::uint64_t>(received > 0 ? received : 0);
    if (bytes > self->m_received) {
        self->m_received = bytes;
        self->m_last_data_time = now;
    } else if (now > self->m_last_data_time && now - self->m_last_data_time > self->m_stall_limit_usec) {
        self->m_stalled = true;
        return 1;
    }
    if (self->m_progress)
        self->m_progress(total, bytes, now);
    return 0;
}

void UTL_http_setup_transfer(CURL* easy, const UTL_http_transfer_setup& setup)
{
    curl_easy_setopt(easy, CURLOPT_URL, setup.url.c_str());

    // Redirects: a bounded number, only to http and https (never to a local
    // file or another protocol), and credentials are not sent on to another
    // host (no unrestricted authentication).
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, UTL_http_max_redirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);

    std::string agent = setup.user_agent.empty() ? UTL_http_user_agent() : setup.user_agent;
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str()); // libcurl copies option texts

    // Set or cleared on every transfer: a reused handle must not keep a proxy
    // that has been taken away since. An empty setting leaves libcurl to the
    // environment's proxy; "no proxy" switches that off too.
    if (setup.no_proxy) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else {
        std::string proxy = UTL_http_get_proxy();
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.empty() ? nullptr : proxy.c_str());
    }

    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, setup.connect_timeout_s);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));

    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &UTL_http_transfer_watch::on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, setup.watch);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    setup.watch->start();
}
