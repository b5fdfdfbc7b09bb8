#include "core/files/FILE_support_address.h"
#include "core/installer/UTL_http_hosts.h"

#include <gtest/gtest.h>

// Until the host settings install the addresses, alerts name the support page
// on the default lookup host, the same page the installer's screens open, and
// the default web host.
TEST(SupportAddress, BuiltInAddressIsTheSupportPageOnTheDefaultLookupHost)
{
    EXPECT_EQ(FILE_support_address(),
              UTL_http_lookup_url(UTL_http_hosts{}, UTL_cmdline_options{}, FILE_support_page_path));
    EXPECT_EQ(FILE_web_site_address(), UTL_http_host_url(UTL_http_hosts{}.web, "/"));

    FILE_set_support_address("http://127.0.0.1:9000/support");
    FILE_set_support_address("");
    EXPECT_EQ(FILE_support_address(), "https://lookup.skyloom.example/_lookup_12_/installer_support_400.html");
    FILE_set_web_site_address("http://127.0.0.1:9000/");
    FILE_set_web_site_address("");
    EXPECT_EQ(FILE_web_site_address(), "https://www.skyloom.example/");
}

// Start-up installs the hosts of the command line, and alerts then name the
// support page on that lookup host (or its staging twin).
TEST(SupportAddress, StartUpNamesThePageOnTheConfiguredLookupHost)
{
    const UTL_http_hosts saved = UTL_http_hosts_settings();
    UTL_cmdline_options options;
    options.options["--lookup_host"] = "http://127.0.0.1:9000";
    options.options["--web_host"] = "web.example";
    UTL_http_hosts_install(options);
    EXPECT_EQ(UTL_http_hosts_settings().lookup, "http://127.0.0.1:9000");
    EXPECT_EQ(FILE_support_address(), "http://127.0.0.1:9000/_lookup_12_/installer_support_400.html");
    EXPECT_EQ(FILE_web_site_address(), "https://web.example/");

    options.options["--staging"] = "";
    options.options["--staging_host"] = "staging.example";
    UTL_http_hosts_install(options);
    EXPECT_EQ(FILE_support_address(), "https://staging.example/_lookup_12_/installer_support_400.html");

    UTL_http_hosts_settings() = saved;
    FILE_set_support_address("");
    FILE_set_web_site_address("");
}
