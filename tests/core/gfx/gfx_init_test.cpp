/*
 * Runs graphics start-up inside death-test children and checks how it reacts to each backend
 * verdict, judged by exit status, log lines and the text printed to standard output as the native
 * box. Each case gets its own folder. The child writes its log and standard output there, and the
 * parent reads them back after EXPECT_EXIT returns. In the child the alert hook is replaced so
 * that alerts become log lines, and the recording backend is installed before gfx_init_or_fail
 * runs. Two more tests check that a thread started with graphics access sees and polls the process
 * device, and that a second start-up is a fatal assertion.
 */
#include "core/gfx/gfx_init.h"

#include "core/debug/UTL_alert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_test_support.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/UTL_cmdline.h"

#include "support/death_test_folder.h"
#include "support/hook_fills.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the backend answers in one start-up.
struct start_up_case {
    const char* name;
    // Level and texts the recording backend reports, built with verdict() below.
    gfx_device_check_result verdict;
    bool force_run;
    bool makes_device; // whatever its verdict, so that start-up judges the verdict itself
    int exit_status;   // 0: start-up went on
    // Substrings that must each appear somewhere in the child's log; log_lacks lists substrings
    // that must not appear.
    std::vector<std::string> log_has;
    std::vector<std::string> log_lacks;
    std::string box; // standard output: the native box in a run without a user
};

// Fills the check result in the order its members are declared: level, message, user message, then
// info link.
gfx_device_check_result verdict(int level, const char* message, const char* user_message, const char* link)
{
    return {level, message, user_message, link};
}

// The child's run: alerts go to the log, the backend answers as the case says.
[[noreturn]] void start_up(const std::string& folder, const start_up_case& c)
{
    // Comes first so that the log and standard output produced below land in this case's folder,
    // where the parent reads them.
    gfx_test_child_writes_into(folder);
    fill_hook_for_process(UTL_alert_handler, [](const std::string& text1, const std::string& text2,
                                                const std::string&, const std::string&, int type, const char* file,
                                                int line) {
        UTL_log_printf(UTL_log_info, "TEST", "alert %d %s:%d [%s] [%s]", type, file, line, text1.c_str(),
                       text2.c_str());
        return true;
    });
    // Only the key is set, with an empty value; the cases depend on its presence alone.
    if (c.force_run)
        UTL_cmdline.options["--force_run"] = "";
    // Installed before start-up so that gfx_init_or_fail asks this backend for its verdict.
    gfx_recording_backend::install(c.verdict, c.makes_device);
    // When the verdict is refused, the child exits with status 1 from inside this call. The
    // refusing cases therefore expect no "start-up went on" line.
    gfx_init_or_fail();
    gfx_logical_device* device = gfx_get_current_device();
    // "living" needs both a device and a finished come-to-life; both accepting cases expect it.
    UTL_log_printf(UTL_log_info, "TEST", "start-up went on with a %s device",
                   device && device->has_come_to_life() ? "living" : "missing");
    // Flushed before std::exit so that the parent finds this line in the log file.
    UTL_log_flush();
    // Exit status 0 marks that start-up went on, which is the status the accepting cases expect.
    std::exit(0);
}

TEST(GfxStartUpDeathTest, VerdictsDecideWhetherStartUpGoesOn)
{
    const std::string cannot_run = "Skyloom failed to initialize Vulkan and can't run.";
    const std::string see_log = "See the Log.txt file for detailed error information.";
    // The expected box puts a fixed prefix with the failure line first, then the user message (or
    // the message when there is none), then the log pointer and the link. Each part sits on its
    // own line, and an empty text drops its line: verdict(0, "", "", "") leaves only the failure
    // line and the log pointer.
    const start_up_case cases[] = {
        {"level 2 refused without --force_run",
         verdict(2, "VRAM too small", "Your card is too old.", "https://example.invalid/gpu"),
         false,
         true,
         1,
         {"E/GFX: Failed to initialize Vulkan\n", "E/GFX: Vulkan layer reported: VRAM too small\n",
          "E/GFX: For more information, please visit: https://example.invalid/gpu\n"},
         {"start-up went on"},
         "Weftcore Message: " + cannot_run + "\nYour card is too old.\n" + see_log + "\nhttps://example.invalid/gpu\n"},
        {"level 2 goes on with --force_run, and the hardware check warns",
         verdict(2, "VRAM too small", "", ""),
         true,
         true,
         0,
         {"I/TEST: alert 1 core/gfx/gfx_device_capabilities:124 [VRAM too small] [Your system does not meet "
          "Skyloom's hardware requirements.]\n",
          "I/TEST: start-up went on with a living device\n"},
         {"Failed to initialize Vulkan"},
         ""},
        {"level 3 refused even with --force_run",
         verdict(3, "No Vulkan 1.3", "", ""),
         true,
         true,
         1,
         {"E/GFX: Failed to initialize Vulkan\n", "E/GFX: Vulkan layer reported: No Vulkan 1.3\n"},
         {"For more information", "start-up went on"},
         "Weftcore Message: " + cannot_run + "\nNo Vulkan 1.3\n" + see_log + "\n"},
        {"an acceptable verdict without a device is a failure",
         verdict(0, "", "", ""),
         false,
         false,
         1,
         {"E/GFX: Failed to initialize Vulkan\n"},
         {"start-up went on"},
         "Weftcore Message: " + cannot_run + "\n" + see_log + "\n"},
        {"level 1 goes on and warns",
         verdict(1, "Old driver", "", ""),
         false,
         true,
         0,
         {"I/TEST: alert 1 core/gfx/gfx_device_capabilities:132 [Failed to properly initialize the graphics "
          "system!] [Old driver]\n",
          "I/TEST: start-up went on with a living device\n"},
         {"Failed to initialize Vulkan"},
         ""},
    };
    // Owns the root folder. Each case works in a numbered subfolder, so a child never reads a log
    // left by an earlier case.
    death_test_folder folder;
    int index = 0;
    for (const start_up_case& c : cases) {
        // Case 0 gets "<path>0/", case 1 gets "<path>1/", and so on.
        std::string child_folder = folder.path() + std::to_string(index++) + "/";
        std::filesystem::create_directories(child_folder);
        // The empty regex accepts any stderr. Only the exit code is checked here; the files the
        // child left are checked after.
        EXPECT_EXIT(start_up(child_folder, c), testing::ExitedWithCode(c.exit_status), "") << c.name;
        std::string log = gfx_test_child_log(child_folder);
        for (const std::string& line : c.log_has)
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": no \"" << line << "\" in\n" << log;
        for (const std::string& text : c.log_lacks)
            EXPECT_EQ(log.find(text), std::string::npos) << c.name << ": \"" << text << "\" in\n" << log;
        // Accepting cases expect empty standard output, meaning no box was printed.
        EXPECT_EQ(gfx_test_child_stdout(child_folder), c.box) << c.name;
    }
}

// Threads started with graphics access work on the process device; a thread
// that helps keeps its current device going. The graphics layer's fills are
// installed as the program's entry installs them.
[[noreturn]] void start_a_graphics_thread()
{
    gfx_install_hooks();
    gfx_recording_backend::install(verdict(0, "", "", ""));
    gfx_init_or_fail();
    // The recording backend exposes the device it made; it is used below for the pointer
    // comparison and the recorded calls.
    gfx_recording_device* device = gfx_recording_backend::device;
    gfx_logical_device* seen = nullptr;
    UTL_thread_handle thread;
    // Runs on the new thread: it stores that thread's current device through the slot and then
    // polls, which the recording device logs as a "poll" call.
    auto body = [](void* seen_slot) -> std::uint64_t {
        *static_cast<gfx_logical_device**>(seen_slot) = gfx_get_current_device();
        UTL_thread_poll_graphics();
        return 0;
    };
    // &seen is passed as the body's argument; the final true is the graphics-access flag this test
    // is about.
    start_thread_wait_started(body, &seen, &thread, nullptr, true);
    // Joining before the checks makes the body's write to seen and its poll visible to this
    // thread.
    UTL_thread_join(thread);
    // Only the last recorded call is checked, so any call recorded after the poll would fail the
    // test.
    bool polled = !device->calls.empty() && device->calls.back() == "poll";
    std::exit(seen == device && polled ? 0 : 1);
}

TEST(GfxStartUpDeathTest, StartUpHandsTheDeviceToGraphicsThreads)
{
    EXPECT_EXIT(start_a_graphics_thread(), testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// Start-up runs once per process: a second call is a fatal assertion.
TEST(GfxStartUpDeathTest, ASecondStartUpIsFatal)
{
    // Inside the child, the hook prints the level, the file and both texts to stderr. The regex
    // can then match the level-5 assertion from gfx_init together with its condition text.
    EXPECT_DEATH(
        {
            fill_hook_for_process(UTL_alert_handler, [](const std::string& text1, const std::string& text2,
                                                        const std::string&, const std::string&, int level,
                                                        const char* file, int) {
                std::fprintf(stderr, "[%d %s] [%s] [%s]\n", level, file, text1.c_str(), text2.c_str());
                return true;
            });
            gfx_init_or_fail(); // no backend: logs and returns
            gfx_init_or_fail();
        },
        "\\[5 core/gfx/gfx_init\\] \\[Graphics start-up called twice\\] \\[!started\\]");
}

} // namespace
