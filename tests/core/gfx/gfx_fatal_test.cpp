#include "core/gfx/gfx_fatal.h"

#include "core/gfx/gfx_test_support.h"

#include "support/death_test_folder.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each fatal path clears the usable flag before its alert (so the alert is
// shown natively), raises the fatal type 5 with the source place and its four
// texts, and aborts when the alert returns.
TEST(GfxFatalDeathTest, FatalPathsRaiseTheirAlertAndAbort)
{
    struct fatal_case {
        const char* name;
        std::function<void()> raise;
        const char* expected;
    };
    const fatal_case cases[] = {
        {"gfx_abort", [] { gfx_abort("core/gfx/gfx_x", 12, "Unknown texture format %s", "r8"); },
         "ALERT 5 core/gfx/gfx_x:12 unusable=1\n\\[gfx_abort called\\]\n\\[Unknown texture format r8\\]\n\\[\\]\n"
         "\\[Please report this to Quillon Research.\\]"},
        {"gfx_assert_msg",
         [] { gfx_assert_msg("m_root_queue", "core/gfx/gfx_y", 204, "No root queue created for %s!", "device"); },
         "ALERT 5 core/gfx/gfx_y:204 unusable=1\n\\[No root queue created for device!\\]\n\\[m_root_queue\\]\n\\[\\]\n"
         "\\[Please report this to Quillon Research.\\]"},
        {"gfx_assert", [] { gfx_assert("size > 0", "core/gfx/gfx_z", 7); },
         "ALERT 5 core/gfx/gfx_z:7 unusable=1\n\\[gfx_assert failed\\]\n\\[size > 0\\]\n\\[\\]\n"
         "\\[Please report this to Quillon Research.\\]"},
    };
    for (const fatal_case& c : cases) {
        EXPECT_DEATH(
            {
                gfx_mark_usable();
                gfx_test_alerts_to_stderr();
                c.raise();
            },
            c.expected)
            << c.name;
    }
}

TEST(GfxFatalDeathTest, LongMessageIsCutTo2047Characters)
{
    EXPECT_DEATH(
        {
            fill_hook_for_process(UTL_alert_handler, [](const std::string&, const std::string& message,
                                                        const std::string&, const std::string&, int, const char*,
                                                        int) {
                std::fprintf(stderr, "message of %zu characters, all x: %d\n", message.size(),
                             message.find_first_not_of('x') == std::string::npos ? 1 : 0);
                return true;
            });
            gfx_abort("core/gfx/gfx_x", 1, "%s", std::string(3000, 'x').c_str());
        },
        "message of 2047 characters, all x: 1");
}

// The start-up's report: the non-empty texts on their own lines in the box
// (here, in a run without a user, on standard output), all four logged, and
// a non-zero exit status.
TEST(GfxFatalDeathTest, FatalBoxShowsTheNonEmptyTextsAndExits)
{
    death_test_folder folder;
    EXPECT_EXIT(
        {
            gfx_test_child_writes_into(folder.path());
            gfx_fatal_box_exit("Skyloom failed.", "", "See the log.", "https://example.invalid/help");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(gfx_test_child_stdout(folder.path()),
              "Weftcore Message: Skyloom failed.\nSee the log.\nhttps://example.invalid/help\n");
    std::string log = gfx_test_child_log(folder.path());
    EXPECT_NE(log.find("E/SYS: UTL_alert: Skyloom failed.\n"
                       "0:00:00.000 E/SYS: UTL_alert: \n"
                       "0:00:00.000 E/SYS: UTL_alert: See the log.\n"
                       "0:00:00.000 E/SYS: UTL_alert: https://example.invalid/help\n"),
              std::string::npos)
        << log;
}

} // namespace
