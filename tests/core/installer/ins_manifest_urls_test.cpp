// The URLs of the server list and the install directory, as the
// install-information step and the network diagnostics request them.
#include "core/installer/ins_manifest_urls.h"

#include "core/installer/UTL_http_hosts.h"
#include "core/utils/UTL_cmdline.h"

#include <gtest/gtest.h>

namespace {

// Methods 0 and 1 join the first server's host and path prefix to the manifest path unchanged, so
// their version text is ignored. Method 2 puts the version text in place of the manifest path's
// first folder: "released/directory.txt.zip" becomes "FullBuild/directory.txt.zip". The second
// server never appears in any of the URLs.
TEST(ins_manifest_urls, the_directory_comes_from_the_first_server_by_install_method)
{
    UTL_installer_server_list list;
    list.manifest_path = "released/directory.txt.zip";
    list.servers = {{"dl1.example:8080", "/mirror/", "First"}, {"dl2.example", "/", "Second"}};
    const struct {
        int method;
        const char* version_text;
        const char* url;
    } rows[] = {
        {0, "ignored", "http://dl1.example:8080/mirror/released/directory.txt.zip"},
        {1, "", "http://dl1.example:8080/mirror/released/directory.txt.zip"},
        {2, "FullBuild", "http://dl1.example:8080/mirror/FullBuild/directory.txt.zip"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ins_directory_url(list, r.method, r.version_text), r.url) << r.method;

    // With an empty server list, every method yields an empty string, whatever the version text.
    list.servers.clear();
    for (int method : {0, 1, 2})
        EXPECT_EQ(ins_directory_url(list, method, "FullBuild"), "") << "no server, no URL: " << method;
}

TEST(ins_manifest_urls, the_server_list_is_asked_of_the_lookup_host_or_its_staging_twin)
{
    // Both the host settings and the command-line options are process-wide, so they are saved here
    // and written back at the end for the tests that run after this one.
    const UTL_http_hosts saved_hosts = UTL_http_hosts_settings();
    const UTL_cmdline_options saved_options = UTL_cmdline;
    UTL_http_hosts_settings().lookup = "http://127.0.0.1:9";
    UTL_http_hosts_settings().staging = "staging.example";
    // Without "--staging", the lookup host is used as it stands, scheme included, and the list's
    // path follows "_lookup_12_/".
    EXPECT_EQ(ins_lookup_url(ins_server_list_path), "http://127.0.0.1:9/_lookup_12_/server_list_12.txt");
    // The key only has to be present, even with an empty value; the staging host, given without a
    // scheme, is then asked over https.
    UTL_cmdline.options["--staging"] = "";
    EXPECT_EQ(ins_lookup_url(ins_server_list_path), "https://staging.example/_lookup_12_/server_list_12.txt");
    UTL_cmdline = saved_options;
    UTL_http_hosts_settings() = saved_hosts;
}

} // namespace
