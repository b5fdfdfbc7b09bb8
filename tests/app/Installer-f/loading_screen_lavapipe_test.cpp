// The loading screen as start-up draws it, on Mesa's software driver under
// the test display: the program's whole start-up runs in a child process
// (with the program's hooks), then its first progress frame is drawn again
// with a screenshot of the main window asked for, and the picture (the
// installer's name, "Will initialize plugins." and the bar) is compared with
// its reference and written to test-out/.
#include "app/Installer-f/app_hooks.h"
#include "core/GUI/gui_image_cache.h"
#include "core/TEX/TEX_obj.h"
#include "core/ui/shell/hl_init.h"
#include "core/ui/shell/hl_progress.h"
#include "core/ui/wmgr_capture.h"

#include "support/death_test_folder.h"
#include "support/golden_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
            std::string command_line = "--log_path=" + folder.path() + " --testing --no_prefs";
            const char* argv[] = {command_line.c_str()};
            hl_init(1, argv);
            // Start-up made the screen and reported its steps; the first
            // step's frame is drawn again with the screenshot asked for, once
            // the background picture has come in (images load beside the
            // frames, as slowly as a loaded machine makes them; the first
            // frames of a run may also rebuild the swapchain, which ends the
            // captures waiting on it).
            const auto background_in = [] {
                const gui_image_entry* entry =
                    gui_get_image("ins_loading_background.png", 1, 1, gui_report_log_only, 0);
                return entry && entry->texture && entry->texture->installed_generation() != 0 &&
                       entry->texture->uploaded_event().is_done();
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            for (int i = 0; i < 60 || (!background_in() && std::chrono::steady_clock::now() < deadline); ++i)
                hl_show_progress("Will initialize plugins.", 0.02f);
            if (!capture_take_screenshot("loading", nullptr))
                std::_Exit(3);
            while (capture_screenshot_pending() && std::chrono::steady_clock::now() < deadline)
                hl_show_progress("Will initialize plugins.", 0.02f);
            if (capture_screenshot_pending())
                std::_Exit(4);
            // The file is written on a worker: wait for it before the child ends.
            wmgr_finish_captures();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");

    const rgba_image picture = png_read_rgba(shots + "loading.png");
    ASSERT_FALSE(picture.empty()) << shots;
    EXPECT_TRUE(golden_matches("app/Installer-f/loading_screen", picture));
}

} // namespace
