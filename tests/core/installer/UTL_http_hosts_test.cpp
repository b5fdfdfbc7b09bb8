#include "core/installer/UTL_http_hosts.h"

#include <gtest/gtest.h>

namespace {

TEST(UTL_http_hosts, hosts_default_to_verified_https_and_keep_an_explicit_scheme)
{
    const struct {
        const char* host;
        const char* url;
    } rows[] = {
        {"lookup.skyloom.example", "https://lookup.skyloom.example/_lookup_12_/server_list_12.txt"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/_lookup_12_/server_list_12.txt"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/_lookup_12_/server_list_12.txt"},
        {"https://mirror.example", "https://mirror.example/_lookup_12_/server_list_12.txt"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(UTL_http_host_url(r.host, "/_lookup_12_/server_list_12.txt"), r.url) << r.host;
}

TEST(UTL_http_hosts, command_line_replaces_hosts_and_staging_picks_the_twin)
{
    UTL_http_hosts hosts;
    UTL_cmdline_options options;
    options.options["--lookup_host"] = "http://127.0.0.1:9000";
    options.options["--staging_host"] = "staging.example";
    UTL_http_hosts_apply_options(hosts, options);
    EXPECT_EQ(hosts.lookup, "http://127.0.0.1:9000");
    EXPECT_EQ(hosts.staging, "staging.example");
    EXPECT_EQ(hosts.web, UTL_http_hosts{}.web) << "an option not given keeps its default";

    EXPECT_EQ(UTL_http_lookup_url(hosts, options, "/x"), "http://127.0.0.1:9000/x");
    options.options["--staging"] = "";
    EXPECT_EQ(UTL_http_lookup_url(hosts, options, "/x"), "https://staging.example/x");
}

// Network diagnostics ping the web site's host unless "--diag_target_host"
// names another; the programs get a bare host (a port stays for the
// diagnostics to take off).
TEST(UTL_http_hosts, the_diagnostics_target_follows_the_web_host_unless_given)
{
    UTL_http_hosts hosts;
    EXPECT_EQ(UTL_http_diag_target_host(hosts), "www.skyloom.example");
    UTL_cmdline_options options;
    options.options["--web_host"] = "http://127.0.0.1:8080/site/";
    UTL_http_hosts_apply_options(hosts, options);
    EXPECT_EQ(UTL_http_diag_target_host(hosts), "127.0.0.1:8080");
    options.options["--diag_target_host"] = "https://probe.example/";
    UTL_http_hosts_apply_options(hosts, options);
    EXPECT_EQ(hosts.diag_target, "https://probe.example/");
    EXPECT_EQ(UTL_http_diag_target_host(hosts), "probe.example");
}

} // namespace

#include "core/installer/UTL_http.h"
#include "core/utils/UTL_notifiable.h"

#include <utility>
#include <vector>

namespace {

TEST(UTL_http_start, init_marks_the_client_ready_and_tells_every_notifiable)
{
    struct probe : UTL_notifiable {
        void notify(std::uint32_t category, std::uint32_t code, void*) override { seen.emplace_back(category, code); }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    } listener;
    UTL_http_init();
    EXPECT_TRUE(UTL_http_is_initialized());
    EXPECT_EQ(listener.seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0u, 2u}}));
}

} // namespace
