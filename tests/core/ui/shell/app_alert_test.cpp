// Alerts on and off the main thread, in automated runs and with a user, the
// alert box's behaviour, and one modal frame.
//
// Sections: fatal and orderly alerts on and off the main thread (Alert,
// AlertDeathTest); the alert record and box, keys and the language picker's
// commands; modal frames, native boxes and UI-script runs; runs with a user
// through a recording toolkit (AlertWithUser).
#include "core/ui/shell/app_alert.h"

#include "core/GUI/gui_frame.h"
#include "core/OGL/OGL_recording_fixture.h"
#include "core/OGL/OGL_transform.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_sim_folders.h"
#include "core/installer/watched_analytics_recorder.h"
#include "core/platform/platform_x11_client.h"
#include "core/platform/win32_platform_services.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/exce_class.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/ui/prefs_file.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/shell/app_shutdown.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_socket.h"
#include "core/utils/UTL_translation.h"
#include "support/death_test_folder.h"
#include "support/hook_fills.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/unprivileged.h"
#include "support/x11_keys.h"
#include "support/zip_fixture.h"
#include "missing_images.h"
#include "recording_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A thread's scheduling state ("State:\tS (sleeping)" while it sleeps) and
// its counts of context switches, as the kernel reports them; the same twice
// when the thread did not run in between. Empty when it cannot be read.
std::string scheduling_of(pid_t thread)
{
    std::istringstream status(read_file("/proc/self/task/" + std::to_string(thread) + "/status"));
    std::string kept;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0 || line.find("ctxt_switches:") != std::string::npos)
            kept += line + "\n";
    return kept;
}

// Restores every piece of process state the alert path touches.
class Alert : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved_ui = app_shell_ui();
        m_saved_options = UTL_cmdline.options;
        app_alert_shell_state().in_alert = 0;
        app_alert_shell_state().dismissed = 0;
        // As after start-up: the window exists, so alerts may be drawn.
        gfx_mark_usable();
    }
    void TearDown() override
    {
        UTL_unregister_main_thread();
        exce_queues_close();
        m_hooks.clear();
        app_alert_state& state = app_alert_shell_state();
        delete state.alert_box;
        delete state.language_picker;
        state.alert_box = nullptr;
        state.language_picker = nullptr;
        app_shell_ui() = m_saved_ui;
        UTL_cmdline.options = m_saved_options;
        setenv("SKYLOOM_NONINTERACTIVE", "1", 1);
        gfx_mark_unusable();
    }

    // The calling thread becomes the main thread (with the error-record queues).
    static void record_main_thread() { UTL_register_main_thread(); }

    // A UI-script run with a user at the display, on the recorded main
    // thread: warnings are drawn in the toolkit's dialogs over the previous
    // root.
    void start_ui_script_run(recording_root& previous)
    {
        start_user_run(previous);
        UTL_cmdline.options["--ui_script"] = "ui.txt";
    }
    // A run with a user at the display and no automation option.
    void start_user_run(recording_root& previous)
    {
        unsetenv("SKYLOOM_NONINTERACTIVE");
        record_main_thread();
        gui_set_root_controller(&previous, gui_root_mode_desktop);
    }
    // The shell's dialogs, each with a recording child controller that
    // updates with it every frame it is the root (where a user would act).
    static void watch_dialogs(recording_root* box, recording_root* picker)
    {
        app_create_dialogs();
        app_alert_state& state = app_alert_shell_state();
        if (box)
            state.alert_box->add_child_controller(box, true, nullptr);
        if (picker)
            state.language_picker->add_child_controller(picker, true, nullptr);
    }

    app_ui_state m_saved_ui;
    hook_fills m_hooks;
    missing_images m_images;
    std::map<std::string, std::string> m_saved_options;
};

using AlertDeathTest = Alert;

} // namespace

TEST_F(AlertDeathTest, FatalAlertOnAWorkerLogsThreadLinesAndAborts)
{
    // The child runs this body again and logs into the parent's folder.
    death_test_folder folder;
    EXPECT_DEATH(
        {
            UTL_log_open_files(folder.path().c_str(), false);
            record_main_thread();
            std::thread worker([] { UTL_alert("Title", "Second", "Third", "Fourth", 5, "/src/core/x.cpp", 77); });
            worker.join();
        },
        "");
    std::string log = read_file(fs::path(folder.path()) / "Skyloom Installer Log.txt");
    for (const char* line : {"E/SYS: THREAD FATAL ASSERT: Title\n", "E/SYS: THREAD FATAL ASSERT: Second\n",
                             "E/SYS: THREAD FATAL ASSERT: Third\n", "E/SYS: THREAD FATAL ASSERT: Fourth\n",
                             "E/SYS: THREAD FATAL ASSERT: /src/core/x.cpp:77\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
}

TEST_F(AlertDeathTest, FatalOrderlyAlertInAnAutomatedRunShutsDownWithoutSavingAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            dup2(2, 1); // the box goes to standard output; let the test read it
            UTL_cmdline.options["--fps_test"] = "";
            record_main_thread();
            // Shut-down's last steps show that the network services ended first.
            net_startup();
            ins_analytics = std::make_unique<watched_analytics_recorder>([](const std::string& note) {
                std::fprintf(stderr, "[%s][%s]", net_started() ? "network up" : "network ended", note.c_str());
            });
            ins_analytics->start_session("Skyloom Installer", "5.2.1-r1", 0);
            UTL_alert("Out of disk space", "", "", "", 4, "disk.cpp", 3);
            std::fprintf(stderr, "[returned]");
        },
        testing::ExitedWithCode(1),
        "^E/SYS: \\+-+\nE/SYS: \\| Out of disk space\n(E/SYS: \\| \n){3}E/SYS: \\| disk.cpp:3\nE/SYS: \\+-+\n"
        "\\[network ended\\]\\[analytics discarded\\]$");
}

// An installation disc whose install directory lists a folder as a file: the
// disc scan raises the directory's fatal alert, which ends an automated run in
// order, with the alert's texts and exit status 1.
TEST_F(AlertDeathTest, ADirectoryPathNamingAFolderEndsTheRunWithItsAlertAndStatusOne)
{
    // The child runs this body again: it writes its disc into the parent's
    // folder, which goes when the test ends.
    death_test_folder folder;
    const fs::path disc = folder.path();
    fs::create_directories(disc / "Skyloom 12 DVD");
    std::ofstream(disc / "dvd_version.txt") << "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\n";
    const std::string directory = "I\n1100 Version\nINSTALLER\n"
                                  "FILE 0 1200 0 0 0 0 10 10 0123456789abcdef0123456789abcdef Skyloom.exe\n"
                                  "FILE 0 1200 0 0 0 0 10 10 0123456789abcdef0123456789abcdef Custom Scenery/\n";
    const auto zip = zip_fixture_build({{"directory.txt", directory}});
    std::ofstream(disc / "Skyloom 12 DVD/directory.txt.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    const std::string root = disc.string() + "/";
    EXPECT_EXIT(
        {
            dup2(2, 1); // the alert's lines go to standard output; let the test read them
            record_main_thread();
            ins_detect_dvd([root] { return std::vector<std::string>{root}; });
            std::fprintf(stderr, "[returned]");
        },
        testing::ExitedWithCode(1),
        "E/SYS: \\| While reading the directory text file, Skyloom found a path that has no file\\.\n"
        "E/SYS: \\| This cannot be used in the installer\\.\n"
        "E/SYS: \\| Please report this problem, with the path below, to Skyloom customer support at [^\n]*\n"
        "E/SYS: \\| Custom Scenery/\n"
        "E/SYS: \\| UTL_installer_directory:138\n");
}

TEST_F(AlertDeathTest, FatalImmediateAlertOnTheMainThreadAborts)
{
    EXPECT_DEATH(
        {
            record_main_thread();
            UTL_alert("Assertion failed", "x != 0", "", "", 5, "a.cpp", 1);
        },
        "");
}

TEST_F(Alert, ScriptRunPrintsTheBoxAndGoesOn)
{
    UTL_cmdline.options["--script"] = "run.txt";
    record_main_thread();
    testing::internal::CaptureStdout();
    UTL_alert("Warning title", "Second text", "", "https://example.invalid/help", 2, "/build/src/core/ui/file.cpp",
              42);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "E/SYS: +-------------------------------------------------------------------------------\n"
                   "E/SYS: | Warning title\n"
                   "E/SYS: | Second text\n"
                   "E/SYS: | \n"
                   "E/SYS: | https://example.invalid/help\n"
                   "E/SYS: | file.cpp:42\n"
                   "E/SYS: +-------------------------------------------------------------------------------\n");
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);
}

// A folder the installation cannot make: the install engine's level-1
// alert, framed on standard output of an automated run, and the run goes on
// with the failure's code.
TEST_F(AlertDeathTest, FolderErrorOfAnAutomatedRunIsFramedOnStandardOutput)
{
    UTL_cmdline.options["--script"] = "run.txt";
    run_unprivileged(
        [] {
            dup2(2, 1); // the alert's lines go to standard output; let the test read them
            record_main_thread();
            scratch_dir own;
            const std::string parent = own / "read only";
            fs::create_directories(parent);
            chmod(parent.c_str(), 0555);
            ins_destination = parent + "/Skyloom 12/";
            const FILE_result_code code = ins_create_sim_folders();
            chmod(parent.c_str(), 0755);
            EXPECT_EQ(code, 0x30000005u);
            std::printf("[returned]\n");
        },
        "E/SYS: \\+-+\n"
        "E/SYS: \\| The installer is unable to install or update Skyloom\\. An error occurred while creating new "
        "folders\\. Make sure the directory you are trying to install to is not set as read-only in your operating "
        "system\\.\n"
        "E/SYS: \\| Error: Access is denied\\.\r?\n\n?" // the system's texts end in CR LF
        "E/SYS: \\| Install Location: /[^\n]*/read only/Skyloom 12/\n"
        "E/SYS: \\| Install Path:/[^\n]*/read only/Skyloom 12\n"
        "E/SYS: \\| utils:277\n"
        "E/SYS: \\+-+\n"
        "\\[returned\\]\n$");
}

TEST_F(Alert, OffTheMainThreadAlertsWaitUntilTheMainThreadHelps)
{
    UTL_cmdline.options["--script"] = "run.txt";
    record_main_thread();
    testing::internal::CaptureStdout();
    std::thread worker([] {
        for (int level : {1, 2, 3})
            UTL_alert("level " + std::to_string(level), "", "", "", level, "w.cpp", level);
    });
    worker.join();
    std::string before = testing::internal::GetCapturedStdout();
    EXPECT_EQ(before, "") << "nothing is shown off the main thread";

    testing::internal::CaptureStdout();
    int passes = 0;
    UTL_help_until([&] { return passes++ == 3; }); // a few passes of help
    std::string raised = testing::internal::GetCapturedStdout();
    std::size_t one = raised.find("| level 1\n"), two = raised.find("| level 2\n"), three = raised.find("| level 3\n");
    ASSERT_NE(three, std::string::npos) << raised;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    EXPECT_NE(raised.find("| w.cpp:3\n"), std::string::npos);
}

TEST_F(AlertDeathTest, FatalOrderlyAlertOffTheMainThreadParksAndIsRaisedFirst)
{
    // The child runs this body again and logs into the parent's folder.
    death_test_folder shared;
    const fs::path folder = fs::path(shared.path()).parent_path();
    EXPECT_EXIT(
        {
            dup2(2, 1); // the boxes go to standard output; let the test read them
            UTL_log_open_files((folder.string() + "/").c_str(), false);
            UTL_cmdline.options["--script"] = "run.txt";
            record_main_thread();
            std::thread([] { UTL_alert("level three", "", "", "", 3, "w.cpp", 3); }).join();
            std::atomic<bool> returned{false};
            std::atomic<pid_t> fatal_thread{0};
            std::thread fatal([&returned, &fatal_thread] {
                fatal_thread = static_cast<pid_t>(syscall(SYS_gettid));
                UTL_alert("level four", "", "", "", 4, "w.cpp", 4);
                returned = true;
            });
            fatal.detach();
            // The main thread may help only once the record is queued, or the
            // level-three record goes first. The alert logs its lines, queues
            // the record and parks the thread for good: wait until the lines
            // are there and the thread has stayed asleep between two looks (a
            // thread that a loaded machine keeps waiting for the processor
            // after its lines is runnable, not asleep).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (std::string before;;) {
                const bool logged =
                    read_file(folder / "Skyloom Installer Log.txt").find("UTL_alert: w.cpp:4") != std::string::npos;
                const std::string now = logged ? scheduling_of(fatal_thread) : std::string();
                if (now.rfind("State:\tS", 0) == 0 && now == before)
                    break;
                if (std::chrono::steady_clock::now() > deadline) {
                    std::fprintf(stderr, "the level-four alert did not park its thread\n");
                    break;
                }
                before = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (returned)
                std::fprintf(stderr, "the fatal thread went on\n");
            UTL_help_until([] { return false; });
        },
        testing::ExitedWithCode(1), "^E/SYS: \\+-+\nE/SYS: \\| level four\n");
}

TEST(AlertRecord, FourthTextIsALinkAButtonOrPlainText)
{
    struct case_t {
        std::string text4;
        const char* link;
        const char* caption;
        const char* plain;
    } cases[] = {
        {"https://example.invalid/a", "https://example.invalid/a", nullptr, nullptr},
        {"http://example.invalid/a", "http://example.invalid/a", nullptr, nullptr},
        {"see http://example.invalid/a", nullptr, nullptr, "see http://example.invalid/a"},
        {"[ Download Now ]", nullptr, "Download Now", nullptr},
        {"[ a ] b ]", nullptr, nullptr, "[ a ] b ]"},
        {"[Download]", nullptr, nullptr, "[Download]"},
        {"", nullptr, nullptr, ""},
    };
    for (const case_t& c : cases) {
        UTL_alert_record record = UTL_alert_make_record("t", "2", "3", c.text4, 2, "f.cpp", 1);
        EXPECT_EQ(record.link.has_value(), c.link != nullptr) << c.text4;
        if (c.link && record.link) {
            EXPECT_EQ(*record.link, c.link);
        }
        EXPECT_EQ(record.text4.has_value(), c.plain != nullptr) << c.text4;
        EXPECT_EQ(record.button.has_value(), c.caption != nullptr) << c.text4;
        EXPECT_FALSE(record.location.has_value());
    }
    UTL_alert_record fatal = UTL_alert_make_record("t", "", "", "", 5, "C:/src/core/alert.cpp", 12);
    EXPECT_EQ(fatal.location, "(alert.cpp:12)");
}

TEST_F(Alert, ModalFrameDrawsUnderTheFlagAndRestoresTheCursor)
{
    std::vector<std::string> calls;
    recording_root root("root", &calls);
    gui_set_root_controller(&root, gui_root_mode_main_window);
    // The drawing layer: the main thread's state, on a device whose frame
    // ends are the swaps.
    gfx_recording_setup setup;
    setup.on_call = [&](const std::string& call) {
        if (call == "end_frame")
            calls.push_back("swap");
    };
    gfx_recording_device device(setup);
    device.make_current();
    UTL_register_main_thread();
    OGL_thread_state_create();
    // The tree draws into the frame's command buffer, into the window's pass,
    // with the legacy 2D programs (as start-up makes them for the window
    // manager's passes, none here).
    gfx_object_handle<gfx_command_buffer> commands = device.create_command_buffer(gfx_queue_capability::graphics, "frame");
    commands->begin();
    device.push_command_buffer(commands.get());
    {
        auto passes = OGL_subscribe_render_passes.fill_for_test(&wmgr_subscribe_drawing_builder);
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        OGL_legacy_shader_2d::queue_build(group.get());
    }
    gfx_rendering_pipeline_info info{};
    info.color_formats[0] = static_cast<std::uint8_t>(gfx_render_surface_format::rgba8);
    gfx_object_handle<gfx_recording_render_pass> pass(new gfx_recording_render_pass(&device, "pass", info));
    gfx_object_handle<gfx_recording_image> color(new gfx_recording_image(&device, "color", 100, 100));
    gfx_object_handle<gfx_recording_framebuffer> framebuffer(new gfx_recording_framebuffer(&device, "fb"));
    framebuffer->color[0] = color.get();
    gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), gfx_render_pass_begin_desc{}, "pass");
    // What the tree drew shows before the root's next step, with the state
    // it was drawn under: the draw clips to the window's bounds and lets the
    // clip go at its end (with empty bounds there is nothing else to draw).
    std::size_t drawn = 0;
    root.before_step = [&] {
        const auto& records = static_cast<gfx_recording_command_buffer&>(*commands).records;
        std::string text;
        for (; drawn < records.size(); ++drawn)
            if (const std::string r = OGL_test_describe(records[drawn]); r == "scissor on" || r == "scissor off")
                text += " " + r;
        if (!text.empty())
            calls.push_back("drew" + text + " modal=" + (app_shell_ui().modal_frame ? "1" : "0") +
                            " suspended=" + std::to_string(gui_suspension_count()) +
                            " cursor=" + (win32_cursor_visible() ? "shown" : "hidden"));
    };
    root.hold_for_held_ticks([&] { calls.push_back("main-loop frame"); }); // seen in each main-loop frame
    calls.clear();

    win32_hide_cursor();
    win32_hide_cursor();
    app_shell_ui().app_state = app_state_alert; // no run-loop tasks, no draw in the turn
    app_modal_loop_frame(0);
    // Without a main window the frame lays out and draws in empty bounds,
    // inside a projection of its own.
    EXPECT_EQ(calls, (std::vector<std::string>{"root prepare", "root layout 0",
                                               "drew scissor on scissor off modal=1 suspended=1 cursor=shown",
                                               "root update", "swap"}));
    EXPECT_EQ(OGL_current_state()->proj_stack_top, 0);
    EXPECT_FALSE(app_shell_ui().modal_frame);
    EXPECT_EQ(gui_suspension_count(), 0);
    EXPECT_FALSE(win32_cursor_visible());

    calls.clear();
    // The turn's frame reads the program clock: give it a fixed one. (The
    // clock's first reading fixes its starting point for the whole process.)
    UTL_set_clock_source([]() -> std::uint64_t { return 1000000000; });
    app_modal_loop_frame(1);
    UTL_set_clock_source(nullptr);
    EXPECT_EQ(gui_suspension_count(), 0);
    EXPECT_FALSE(app_shell_ui().modal_frame);
    // Mode 1 runs one main-loop turn, whose frame ends the graphics frame.
    auto turn = std::find(calls.begin(), calls.end(), "main-loop frame");
    ASSERT_NE(turn, calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "swap"), 1);
    EXPECT_GT(std::find(calls.begin(), calls.end(), "swap"), turn);
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         std::string("drew scissor on scissor off modal=1 suspended=1 cursor=shown")),
              1)
        << "the turn's frame does not draw under the modal flag";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("root update")), 1);
    win32_show_cursor();
    EXPECT_EQ(win32_show_cursor(), 0);
    gui_reset_mouse_state();
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    root.before_step = nullptr;
    OGL_release_legacy_programs();
    OGL_thread_state_free();
    device.pop_command_buffer();
    device.clear_current();
    OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
}

namespace {

// Closes this process's native box once it is mapped (a synthetic Return,
// sent again until the box is gone: one that comes before the box listens is
// lost), until `done`. Gives up after a minute, as long as a loaded machine
// could take to start the searches and show the box; answers whether a box
// was found. The sender is made by the caller's thread (see x11_key_sender).
std::future<bool> close_native_box(x11_key_sender& keys, const std::atomic<bool>& done)
{
    return std::async(std::launch::async, [&keys, &done] {
        std::string search = "xdotool search --all --pid " + std::to_string(getpid()) + " --name '^Weftcore Message$'";
        bool found = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            std::string id;
            if (FILE* pipe = popen((search + " 2>/dev/null").c_str(), "r")) {
                char buffer[64] = {};
                if (std::fgets(buffer, sizeof buffer, pipe))
                    id = buffer;
                pclose(pipe);
            }
            if (!id.empty()) {
                found = true;
                keys.send_keys(static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10)), {"Return"});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    });
}

bool can_drive_display()
{
    return platform::x11_display_available() && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

} // namespace

TEST_F(Alert, WithAUserAndNoDialogsTheAlertIsANativeBox)
{
    if (!can_drive_display())
        GTEST_SKIP() << "needs an X display and xdotool";
    unsetenv("SKYLOOM_NONINTERACTIVE");
    // Before start-up recorded the main thread, any thread takes the main path.
    ASSERT_EQ(main_thread_registered(), 0);
    std::atomic<bool> done{false};
    x11_key_sender keys;
    auto closer = close_native_box(keys, done);
    std::thread early([] { UTL_alert("Early warning", "", "", "", 2, "e.cpp", 1); });
    early.join();
    done = true;
    EXPECT_TRUE(closer.get()) << "no native box was shown";
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);
}

TEST_F(Alert, UiScriptRunDrawsWarningsInTheAlertBox)
{
    if (!platform::x11_display_available())
        GTEST_SKIP() << "needs an X display";
    recording_root box("box", nullptr), previous("previous", nullptr);
    start_ui_script_run(previous);
    box.on_update = [&](int frame) {
        UTL_alert_wc* alert = app_alert_shell_state().alert_box;
        EXPECT_EQ(app_shell_ui().app_state, app_state_alert);
        EXPECT_EQ(gui_get_root_controller(), alert);
        EXPECT_EQ(gui_get_root_mode(), gui_root_mode_main_window);
        std::string title;
        alert->get_text(2, title);
        EXPECT_EQ(title, "Drawn warning");
        if (frame == 3) // the user presses Escape in the third frame
            alert->handle_key(0, 27, 8);
    };
    watch_dialogs(&box, nullptr);
    app_shell_ui().dialogs_ready = true;
    app_shell_ui().app_state = app_state_running;

    UTL_alert("Drawn warning", "", "", "", 2, "d.cpp", 5);
    EXPECT_EQ(box.updates, 3);
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(gui_get_root_mode(), gui_root_mode_desktop);
    EXPECT_EQ(app_shell_ui().app_state, app_state_running);
    EXPECT_EQ(app_alert_shell_state().dismissed, 0);
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);

    // The same warning in a "--script" run is printed, not drawn.
    UTL_cmdline.options.erase("--ui_script");
    UTL_cmdline.options["--script"] = "s.txt";
    testing::internal::CaptureStdout();
    UTL_alert("Drawn warning", "", "", "", 2, "d.cpp", 5);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("E/SYS: | Drawn warning\n"), std::string::npos);
    EXPECT_EQ(box.updates, 3);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

TEST_F(Alert, LanguagePickerRunsModalUntilDismissedAndRestoresTheState)
{
    if (!platform::x11_display_available())
        GTEST_SKIP() << "needs an X display";
    recording_root picker("picker", nullptr), previous("previous", nullptr);
    const int saved_language = lang_selected_index;
    lang_selected_index = 0;
    start_user_run(previous);
    picker.on_update = [&](int frame) {
        UTL_language_wc* dialog = app_alert_shell_state().language_picker;
        EXPECT_EQ(gui_get_root_controller(), dialog);
        EXPECT_EQ(app_shell_ui().app_state, app_state_alert);
        if (frame == 2) { // the user picks the fourth language and confirms
            dialog->select(0, 3);
            dialog->run_command(1);
        }
    };
    UTL_set_clock_source([]() -> std::uint64_t { return 1000000000; });
    watch_dialogs(nullptr, &picker);
    app_shell_ui().app_state = app_state_starting;
    app_pick_language();
    UTL_set_clock_source(nullptr);
    EXPECT_EQ(picker.updates, 2);
    EXPECT_EQ(lang_selected_index, 3);
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(app_shell_ui().app_state, app_state_starting);
    EXPECT_EQ(app_alert_shell_state().dismissed, 0);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    lang_selected_index = saved_language;
}

// A first start of a "--script" run has no user to ask: the picker is made
// but never becomes the root, and the language stays 0.
TEST_F(Alert, AScriptRunNeverShowsTheLanguagePicker)
{
    recording_root picker("picker", nullptr), previous("previous", nullptr);
    start_user_run(previous);
    UTL_cmdline.options["--script"] = "s.txt";
    watch_dialogs(nullptr, &picker);
    const int saved_language = lang_selected_index;
    lang_selected_index = 0;
    app_shell_ui().app_state = app_state_starting;
    app_pick_language();
    EXPECT_EQ(picker.updates, 0);
    EXPECT_EQ(lang_selected_index, 0);
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(app_shell_ui().app_state, app_state_starting);
    lang_selected_index = saved_language;
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

// The picker's radio value is the language of the preferences, and the one
// set through it is what the preferences keep for the next start.
TEST_F(Alert, LanguagePickerReadsAndStoresTheLanguageOfThePreferences)
{
    scratch_dir data;
    const char* home = std::getenv("XDG_DATA_HOME");
    const std::string saved_home = home ? home : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const int saved_language = lang_selected_index;
    UTL_cmdline.options.erase("--lang");

    // Preferences that keep German ("_lang" 2), read as start-up reads them.
    lang_selected_index = 2;
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
    lang_selected_index = 0;
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);
    app_create_dialogs();
    UTL_language_wc& picker = *app_alert_shell_state().language_picker;
    EXPECT_EQ(picker.selected_value(0), 2);

    // The user picks Italian (4); the preferences keep it and the next
    // start's choice reads it back.
    picker.select(0, 4);
    EXPECT_EQ(lang_selected_index, 4);
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
    lang_selected_index = -1;
    EXPECT_EQ(lang_choose_at_startup(), 4);

    lang_selected_index = saved_language;
    lang_unload();
    if (home)
        setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// A quit request (a signal, the main window's close) ends every modal wait:
// the picker and a drawn alert return as if the user had answered.
TEST_F(Alert, AQuitRequestEndsTheModalWaitsOfThePickerAndTheAlert)
{
    if (!platform::x11_display_available())
        GTEST_SKIP() << "needs an X display";
    recording_root box("box", nullptr), picker("picker", nullptr), previous("previous", nullptr);
    start_user_run(previous);
    // Nobody answers: the quit request comes in the picker's second frame.
    picker.on_update = [&](int frame) {
        if (frame == 2)
            app_request_quit();
    };
    UTL_set_clock_source([]() -> std::uint64_t { return 1000000000; });
    watch_dialogs(&box, &picker);
    app_shell_ui().dialogs_ready = true;

    const int saved_language = lang_selected_index;
    lang_selected_index = 5;
    app_shell_ui().app_state = app_state_starting;
    app_pick_language();
    EXPECT_EQ(picker.updates, 2);
    EXPECT_EQ(lang_selected_index, 5) << "the language stays as it was";
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(app_shell_ui().app_state, app_state_starting);

    // Already asked to quit: an alert does not wait at all.
    app_shell_ui().app_state = app_state_running;
    UTL_alert("Drawn warning", "", "", "", 2, "d.cpp", 5);
    EXPECT_EQ(box.updates, 0);
    EXPECT_EQ(app_shell_ui().app_state, app_state_running);
    EXPECT_EQ(gui_get_root_controller(), &previous);
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);

    UTL_set_clock_source(nullptr);
    lang_selected_index = saved_language;
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

namespace {

// The widget toolkit's side of a drawn alert: the alert box becomes the root
// while it is drawn over the previous root, and the user presses Escape in
// the chosen frame.
struct fake_toolkit {
    missing_images images;
    recording_root box{"box", nullptr};
    recording_root previous{"previous", nullptr};
    int frames = 0;
    int escape_in_frame = 1;
    std::function<void(int frame)> on_frame;

    ~fake_toolkit() { detach(); }
    // The box leaves the shell's alert box before that goes.
    void detach()
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        if (UTL_alert_wc* alert = app_alert_shell_state().alert_box)
            if (box.parent_controller() == alert)
                alert->child_removed(&box);
    }
    void install()
    {
        box.on_update = [this](int) {
            ++frames;
            if (on_frame)
                on_frame(frames);
            if (frames == escape_in_frame)
                app_alert_shell_state().alert_box->handle_key(0, 27, 8);
        };
        gui_set_root_controller(&previous, gui_root_mode_desktop);
        app_create_dialogs();
        app_alert_shell_state().alert_box->add_child_controller(&box, true, nullptr);
        app_shell_ui().dialogs_ready = true;
        app_shell_ui().app_state = app_state_running;
    }
    gui_widget_controller* root() const { return gui_get_root_controller(); }
    bool box_is_root() const { return root() == app_alert_shell_state().alert_box; }
};

// A run with a user at a display, on the recorded main thread. Warnings are
// drawn in a UI-script run, whose native boxes are reported, not shown.
class AlertWithUser : public Alert {
protected:
    void SetUp() override
    {
        Alert::SetUp();
        if (!platform::x11_display_available())
            GTEST_SKIP() << "needs an X display";
        unsetenv("SKYLOOM_NONINTERACTIVE");
        UTL_cmdline.options["--ui_script"] = "ui.txt";
        record_main_thread();
        // The modal loop's main-loop turns read the program clock.
        UTL_set_clock_source([]() -> std::uint64_t { return 1000000000; });
    }
    void TearDown() override
    {
        UTL_set_clock_source(nullptr);
        toolkit.detach();
        Alert::TearDown();
    }

    fake_toolkit toolkit;
};

} // namespace

// Whether an alert is drawn or printed, by the run's options and the level.
TEST_F(AlertWithUser, AutomatedRunsPrintWhatARunWithAUserDraws)
{
    toolkit.install();
    struct case_t {
        std::vector<const char*> options;
        int level;
        bool drawn;
    } cases[] = {
        {{}, 2, true},
        {{}, 1, true},
        {{"--ui_script"}, 2, true},
        {{"--ui_script"}, 3, true},
        {{"--ui_script"}, 1, false},
        {{"--script"}, 2, false},
        {{"--script", "--prefs"}, 3, false},
        {{"--fps_test"}, 3, false},
        {{"--testing"}, 2, false},
    };
    for (const case_t& c : cases) {
        UTL_cmdline.options.clear();
        std::string name;
        for (const char* option : c.options) {
            UTL_cmdline.options[option] = "";
            name += std::string(option) + " ";
        }
        name += "level " + std::to_string(c.level);
        toolkit.frames = 0;
        testing::internal::CaptureStdout();
        UTL_alert("Check title", "", "", "", c.level, "c.cpp", 1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(toolkit.frames, c.drawn ? 1 : 0) << name;
        EXPECT_EQ(out.find("E/SYS: | Check title\n") != std::string::npos, !c.drawn) << name << "\n" << out;
        EXPECT_EQ(toolkit.root(), &toolkit.previous) << name;
        EXPECT_EQ(app_shell_ui().app_state, app_state_running) << name;
    }
}

TEST_F(AlertWithUser, AlertRaisedWhileAnAlertIsUpIsShownNatively)
{
    toolkit.escape_in_frame = 2;
    int in_alert_after_nested = -1;
    toolkit.on_frame = [&](int frame) {
        if (frame != 1)
            return;
        UTL_alert("Nested problem", "while drawing", "", "", 3, "n.cpp", 2);
        in_alert_after_nested = app_alert_shell_state().in_alert;
    };
    toolkit.install();
    testing::internal::CaptureStdout();
    UTL_alert("Outer warning", "", "", "", 2, "o.cpp", 1);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(toolkit.frames, 2) << "the nested alert drew no frame of its own";
    EXPECT_NE(out.find("Weftcore Message: Nested problem\nwhile drawing\n\n\n"), std::string::npos) << out;
    EXPECT_EQ(in_alert_after_nested, 1) << "the outer alert is still up";
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);
    EXPECT_EQ(toolkit.root(), &toolkit.previous);
}

TEST_F(AlertWithUser, UnusableGraphicsOrMissingDialogsGiveTheNativeBox)
{
    toolkit.install();
    struct case_t {
        bool gfx_unusable, dialogs_ready;
        bool native;
    } cases[] = {{false, true, false}, {true, true, true}, {false, false, true}, {true, false, true}};
    for (const case_t& c : cases) {
        if (c.gfx_unusable)
            gfx_mark_unusable();
        else
            gfx_mark_usable();
        app_shell_ui().dialogs_ready = c.dialogs_ready;
        toolkit.frames = 0;
        testing::internal::CaptureStdout();
        UTL_alert("Graphics", "two", "three", "four", 2, "g.cpp", 1);
        std::string out = testing::internal::GetCapturedStdout();
        std::string label = std::string("unusable ") + (c.gfx_unusable ? "1" : "0") + ", ready " +
                            (c.dialogs_ready ? "1" : "0");
        EXPECT_EQ(out == "Weftcore Message: Graphics\ntwo\nthree\nfour\n", c.native) << label << "\n" << out;
        EXPECT_EQ(toolkit.frames, c.native ? 0 : 1) << label;
        EXPECT_EQ(app_alert_shell_state().in_alert, 0) << label;
    }
}

TEST_F(AlertWithUser, AlertWithoutTextsDrawsNothingButIsLoggedAsABox)
{
    toolkit.install();
    log_capture log;
    UTL_alert("", "", "", "", 2, "/src/core/e.cpp", 9);
    EXPECT_EQ(toolkit.frames, 0);
    // The log's lines without their time stamps.
    std::string lines;
    std::istringstream text(log.text());
    for (std::string line; std::getline(text, line);)
        lines += line.substr(std::min(line.find("E/"), line.size())) + "\n";
    EXPECT_NE(lines.find("E/SYS: UTL_alert: /src/core/e.cpp:9\n"
                              "E/SYS: +-------------------------------------------------------------------------------\n"
                              "E/SYS: | \nE/SYS: | \nE/SYS: | \nE/SYS: | \n"
                              "E/SYS: | (e.cpp:9)\n"
                              "E/SYS: +-------------------------------------------------------------------------------\n"),
              std::string::npos)
        << lines;
    EXPECT_EQ(app_alert_shell_state().in_alert, 0);
}

TEST_F(AlertDeathTest, FatalOrderlyAlertWithAUserIsDrawnLoggedAndEndsWithoutSaving)
{
    if (!platform::x11_display_available())
        GTEST_SKIP() << "needs an X display";
    // The child runs this body again and logs into the parent's folder.
    death_test_folder shared;
    const fs::path folder = fs::path(shared.path()).parent_path();
    EXPECT_EXIT(
        {
            unsetenv("SKYLOOM_NONINTERACTIVE");
            UTL_log_open_files((folder.string() + "/").c_str(), false);
            record_main_thread();
            fake_toolkit toolkit;
            toolkit.on_frame = [&toolkit](int) {
                if (toolkit.box_is_root())
                    std::fprintf(stderr, "[box is root]");
                std::fprintf(stderr, "[frame]");
            };
            toolkit.install();
            toolkit.previous.on_activated = [] { std::fprintf(stderr, "[root restored]"); };
            // Preferences would be written into the test's folder.
            setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
            fs::create_directories(folder / "data" / "Skyloom");
            net_startup();
            ins_analytics = std::make_unique<watched_analytics_recorder>([](const std::string& note) {
                if (note == "analytics discarded")
                    std::fprintf(stderr, net_started() ? "[network up]" : "[network ended]");
            });
            UTL_set_clock_source([]() -> std::uint64_t { return 1000000000; });
            UTL_alert("Disk failure", "", "", "", 4, "fatal.cpp", 9);
            std::fprintf(stderr, "[returned]");
        },
        testing::ExitedWithCode(1), "^\\[box is root\\]\\[frame\\]\\[network ended\\]$");
    std::ifstream in(folder / "Skyloom Installer Log.txt");
    std::stringstream log;
    log << in.rdbuf();
    std::size_t box = log.str().find("E/SYS: | Disk failure\n"), location = log.str().find("E/SYS: | (fatal.cpp:9)\n"),
                clean = log.str().find("Clean exit from threads.");
    EXPECT_NE(box, std::string::npos) << log.str();
    EXPECT_LT(box, location);
    EXPECT_LT(location, clean) << "logged before the orderly shut-down";
    EXPECT_FALSE(fs::exists(folder / "data" / "Skyloom" / "Skyloom Installer.prf")) << "no preferences written";
}
