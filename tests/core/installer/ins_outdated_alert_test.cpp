// The alert of an outdated installer and the page it opens.
#include "core/installer/ins_outdated_alert.h"

#include "core/debug/UTL_alert.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/platform/platform_open.h"
#include "core/utils/UTL_cmdline.h"
#include "support/hook_fills.h"
#include "support/recording_opener.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The alert hook records each alert and how many pages had been opened by then, so the expected
// rows prove that each alert comes before its page.
TEST(ins_outdated_alert, shows_its_texts_then_opens_the_newest_installer_page)
{
    const UTL_http_hosts saved_hosts = UTL_http_hosts_settings();
    const UTL_cmdline_options saved_options = UTL_cmdline;
    // Going by the expected URLs below, the first host is used without "--staging" and the second
    // with it; the third is the name the alert text shows. Hosts that already carry a scheme are
    // used as they stand.
    UTL_http_hosts_settings() = {"http://127.0.0.1:9", "http://127.0.0.1:10", "www.skyloom.test"};
    // Pages are recorded rather than opened; the recorded count is read inside the alert handler.
    recording_opener opener;
    std::vector<std::vector<std::string>> alerts;
    // The alert returns before the page opens.
    hook_fills fills;
    fills.fill(UTL_alert_handler, [&](const std::string& t1, const std::string& t2, const std::string& t3,
                                      const std::string& t4, int level, const char* file, int line) {
        // Level and line are turned into text so that each alert becomes one row of strings,
        // compared whole against the expected rows.
        alerts.push_back({t1, t2, t3, t4, std::to_string(level), file, std::to_string(line),
                          std::to_string(opener.lines(0).size())});
        return true;
    });

    ins_show_installer_too_old(false);
    // One page must be recorded before "--staging" is set, so that the second call is the only one
    // to see the option.
    ASSERT_EQ(opener.lines(1).size(), 1u);
    UTL_cmdline.options["--staging"] = "";
    ins_show_installer_too_old(true);
    // The hook is dropped before the globals are restored, so no later alert reaches the lambda,
    // which captures local variables.
    fills.clear();
    UTL_cmdline = saved_options;
    UTL_http_hosts_settings() = saved_hosts;

    // Both alerts give level 1 and the same source location; the demo flag changes only the first
    // text. The last field is the page count at alert time: 0, then 1.
    const std::vector<std::vector<std::string>> expected = {
        {"This installer is too old; a newer one is available for download from www.skyloom.test.", "",
         "Click the button below to get the newest installer.", "[ Download Now ]", "1", "app/Installer-f/utils", "172",
         "0"},
        {"This demo installer is too old; a newer one is available for download from www.skyloom.test.", "",
         "Click the button below to get the newest installer.", "[ Download Now ]", "1", "app/Installer-f/utils", "172",
         "1"},
    };
    EXPECT_EQ(alerts, expected);
    // The non-staging call opens the page on the first host and the staging call opens it on the
    // second, both under the same lookup path.
    EXPECT_EQ(opener.lines(2), (std::vector<std::string>{"http://127.0.0.1:9/_lookup_12_/new_full_installer_400.html",
                                                         "http://127.0.0.1:10/_lookup_12_/new_full_installer_400.html"}));
}

} // namespace
