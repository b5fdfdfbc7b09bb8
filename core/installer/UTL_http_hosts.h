#pragma once
// The hosts of the maker's services, from one settings record: the lookup
// service (server list, analytics receiver, information pages), its staging
// twin, the web site, and the host that network diagnostics ping and trace. A host without a scheme is reached over https with
// certificate verification; a host written with "http://" or "https://" is
// used as given (local mirrors, tests).
//
// Threads: read and changed on the main thread (start-up and the screens);
// the HTTP thread only sees the URLs built from it.
#include "core/utils/UTL_cmdline.h"

#include <string>

struct UTL_http_hosts {
    std::string lookup = "lookup.skyloom.example";
    std::string staging = "staging-lookup.skyloom.example";
    std::string web = "www.skyloom.example";
    // Empty: the web site's host.
    std::string diag_target;
};

// The record in use; defaults until UTL_http_hosts_apply_options changes it.
UTL_http_hosts& UTL_http_hosts_settings();

// Overrides from the command line: "--lookup_host", "--staging_host", "--web_host",
// "--diag_target_host".
void UTL_http_hosts_apply_options(UTL_http_hosts& hosts, const UTL_cmdline_options& options);

// Start-up: applies the command line to the record in use and names the
// support page on the resulting lookup host, and the web site on the web
// host, in the program's alerts.
void UTL_http_hosts_install(const UTL_cmdline_options& options);

// Scheme and host without a trailing '/', then the path (which begins with '/').
std::string UTL_http_host_url(const std::string& host, const std::string& path);

// The lookup service's URL of the path: the staging host when "--staging" is given.
std::string UTL_http_lookup_url(const UTL_http_hosts& hosts, const UTL_cmdline_options& options,
                                const std::string& path);

// The host that network diagnostics ping and trace: the diagnostics target,
// else the web host, without a scheme or a path (a ":port" stays).
std::string UTL_http_diag_target_host(const UTL_http_hosts& hosts);
