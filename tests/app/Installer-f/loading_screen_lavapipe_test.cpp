// The loading screen as start-up draws it, on Mesa's software driver under
// the test display: the program's whole start-up runs in a child process
// (with the program's hooks), a screenshot of the main window is asked for
// just before the first progress frame, and the picture (the installer's
// name, "Will initialize plugins." and the bar) is compared with its
// reference and written to test-out/.
#include "app/Installer-f/app_hooks.h"
#include "app/Installer-f/ins_common/ui_screen_loading.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/hl_init.h"
#include "core/ui/shell/hl_progress.h"
#include "core/ui/wmgr_capture.h"

#include "support/death_test_folder.h"
#include "support/golden_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(LoadingScreenDeathTest, TheFirstStartUpFrameShowsTheNameTheStepAndTheBar)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    death_test_folder folder;
    const std::string shots = folder.path() + "data/Skyloom/Output/screenshots/";
    EXPECT_EXIT(
        {
            setenv("XDG_DATA_HOME", (folder.path() + "data").c_str(), 1);
            setenv("XDG_DESKTOP_DIR", folder.path().c_str(), 1);
            setenv("HOME", folder.path().c_str(), 1);
            setenv("LC_ALL", "C", 1);
            app_install_hooks();
            // The screenshot is asked for as the screen is made: the first
            // progress report, before its frame is drawn.
            app_alert_hooks& hooks = app_alert_service_hooks();
            auto made = hooks.create_loading_screen.fill_for_test([](int) -> gui_widget_controller* {
                if (!capture_take_screenshot("loading", nullptr))
                    std::_Exit(3);
                return new ui_screen_loading;
            });
            std::string command_line = "--log_path=" + folder.path() + " --testing --no_prefs";
            const char* argv[] = {command_line.c_str()};
            hl_init(1, argv);
            // The picture is read back and written on later frames.
            for (int i = 0; i < 500 && capture_screenshot_pending(); ++i)
                hl_show_progress("Will initialize plugins.", 0.02f);
            std::_Exit(capture_screenshot_pending() ? 4 : 0);
        },
        testing::ExitedWithCode(0), "");

    const rgba_image picture = png_read_rgba(shots + "loading.png");
    ASSERT_FALSE(picture.empty()) << shots;
    EXPECT_TRUE(golden_matches("app/loading_screen", picture));
}

} // namespace
