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
