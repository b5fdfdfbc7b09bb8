#pragma once
// Shared set-up of the installer tests that use the HTTP client: the client and
// its thread are started once per test program, as start-up does. Test threads only.
#include "core/installer/UTL_http.h"

#include <curl/curl.h>

inline void http_test_start_client()
{
    static bool started = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        UTL_http_init();
        UTL_http_start_thread();
        return true;
    }();
    (void)started;
}

// Restores the default time limits when a test that shortened them ends.
class http_timing_override {
public:
    explicit http_timing_override(const UTL_http_timing& timing) : m_saved(UTL_http_get_timing())
    {
        UTL_http_set_timing(timing);
    }
    ~http_timing_override() { UTL_http_set_timing(m_saved); }

private:
    UTL_http_timing m_saved;
};
