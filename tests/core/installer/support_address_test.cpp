#include "core/files/FILE_support_address.h"
#include "core/installer/UTL_http_hosts.h"

#include <gtest/gtest.h>

// Until the host settings install the address, alerts name the support page
// on the default lookup host, the same page the installer's screens open.
TEST(SupportAddress, BuiltInAddressIsTheSupportPageOnTheDefaultLookupHost)
{
    EXPECT_EQ(FILE_support_address(),
              UTL_http_lookup_url(UTL_http_hosts{}, UTL_cmdline_options{}, FILE_support_page_path));

    FILE_set_support_address("http://127.0.0.1:9000/support");
    FILE_set_support_address("");
    EXPECT_EQ(FILE_support_address(), "https://lookup.skyloom.example/_lookup_12_/installer_support_400.html");
}
