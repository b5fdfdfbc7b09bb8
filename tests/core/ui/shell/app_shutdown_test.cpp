// Shut-down: the order of its steps for a normal exit and without saving,
// the options that keep the preferences unwritten, the analytics session
// that is dropped unsent, and the log closed at the end.
#include "core/ui/shell/app_shutdown.h"

#include "core/CLI/CLI_base.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/exce_class.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_services.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_notifiable.h"
#include "core/utils/UTL_socket.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_globals.h"
#include "core/installer/watched_analytics_recorder.h"
#include "support/hook_fills.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class prefs_watcher : public UTL_notifiable {
public:
    explicit prefs_watcher(std::vector<std::string>& steps) : m_steps(steps) {}
    void notify(std::uint32_t category, std::uint32_t code, void* pointer) override
    {
        m_steps.push_back("notify " + std::to_string(category) + "/" + std::to_string(code) +
                          (pointer ? " pointer" : ""));
    }

private:
    std::vector<std::string>& m_steps;
};

// Every step records its name; the shell's hooks are put back afterwards.
class Shutdown : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved_options = UTL_cmdline.options;
        // The graphics device current on the main thread saves its validation
        // cache and, while the workers stand, carries out its deferred releases.
        gfx_recording_setup device_setup;
        device_setup.on_call = [this](const std::string& call) {
            if (call == "save_validation_cache")
                steps.push_back("validation cache");
            if (call == "finish_deferred_releases")
                steps.push_back("deferred releases");
        };
        m_device = std::make_unique<gfx_recording_device>(device_setup);
        m_device->make_current();
        // A live command registry and running network services: shut-down ends them.
        UTL_cmdline.options["--testing"] = "";
        CLI_register_static_commands();
        net_startup();
        // The installer's preference file goes to the test's folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("skyloom-shutdown-" + std::to_string(getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder / "data" / "Skyloom");
        const char* data_home = std::getenv("XDG_DATA_HOME");
        m_saved_data_home = data_home ? std::optional<std::string>(data_home) : std::nullopt;
        setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
        UTL_register_main_thread();
        m_hooks.fill(UTL_alert_handler, [this](const std::string&, const std::string&, const std::string&,
                                               const std::string&, int, const char*, int) {
            ++raised_records;
            return true;
        });
        exce_class("queued", "", "", "", "f.cpp", 1, 2).queue();
        UTL_log_open_files((m_folder.string() + "/").c_str(), false);
        // A started session with an installation's summary waiting to be sent.
        start_recorder();
    }
    void TearDown() override
    {
        ins_analytics.reset();
        ins_send_analytics = 0;
        m_device->clear_current();
        UTL_log_close();
        UTL_unregister_main_thread();
        exce_queues_close();
        m_hooks.clear();
        net_cleanup();
        std::filesystem::remove_all(m_folder);
        if (m_saved_data_home)
            setenv("XDG_DATA_HOME", m_saved_data_home->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        CLI_clear_registry();
        UTL_cmdline.options = m_saved_options;
    }
    // The steps, with the worker pool's end where its line stands in the log.
    std::vector<std::string> steps_with_pool()
    {
        std::vector<std::string> all = steps;
        std::ifstream in(m_folder / "Skyloom Installer Log.txt");
        std::stringstream text;
        text << in.rdbuf();
        if (text.str().find("Clean exit from threads.\n") != std::string::npos)
            all.push_back("worker pool");
        return all;
    }

    void start_recorder()
    {
        ins_analytics = std::make_unique<watched_analytics_recorder>([this](const std::string& note) {
            if (note == "analytics discarded")
                record_what_ended_before_the_recorder();
            steps.push_back(note);
        });
        ins_analytics->start_session("Skyloom Installer", "5.2.1-r1", 0);
        ins_download_stats stats;
        stats.files_finished = 3;
        ins_analytics->add_install_event(stats, ins_directory(), true, 0, ins_analytics_recorder::install_update);
        ins_send_analytics = 1;
    }

    // Shut-down frees the analytics recorder after the other subsystems ended:
    // what they left shows here (the command interface's registry emptied, the
    // preference file written, the network services ended, error records no
    // longer raised).
    void record_what_ended_before_the_recorder()
    {
        if (!CLI_registry_live())
            steps.push_back("command interface");
        if (std::filesystem::exists(m_folder / "data" / "Skyloom" / "Skyloom Installer.prf"))
            steps.push_back("prefs 11 write");
        if (!net_started())
            steps.push_back("net cleanup");
        exce_drain_queued(1);
        if (raised_records)
            steps.push_back("records raised");
        if (while_discarding)
            while_discarding();
    }

    std::vector<std::string> steps;
    std::function<void()> while_discarding;
    hook_fills m_hooks;
    int raised_records = 0;

    std::filesystem::path log_path() const { return m_folder / "Skyloom Installer Log.txt"; }
    void forget_prefs_file() const { std::filesystem::remove(m_folder / "data" / "Skyloom" / "Skyloom Installer.prf"); }

private:
    std::unique_ptr<gfx_recording_device> m_device;
    std::filesystem::path m_folder;
    std::map<std::string, std::string> m_saved_options;
    std::optional<std::string> m_saved_data_home;
};

} // namespace

TEST_F(Shutdown, NormalExitRunsEveryStepInOrder)
{
    prefs_watcher watcher(steps);
    app_shutdown(1);
    EXPECT_EQ(steps_with_pool(),
              (std::vector<std::string>{"validation cache", "notify 2/12", "command interface", "prefs 11 write",
                                        "net cleanup", "analytics discarded", "deferred releases", "worker pool"}));
    EXPECT_EQ(raised_records, 0) << "draining stopped before the subsystems ended";
    EXPECT_EQ(main_thread_registered(), 0);
}

TEST_F(Shutdown, WithoutSavingOnlyStopsDrainingBeforeTheCommonSteps)
{
    prefs_watcher watcher(steps);
    app_shutdown(0);
    EXPECT_EQ(steps_with_pool(), (std::vector<std::string>{"net cleanup", "analytics discarded", "worker pool"}));
}

TEST_F(Shutdown, OptionsDecideWhetherPreferencesAreWritten)
{
    struct case_t {
        std::vector<const char*> options;
        bool writes;
    } cases[] = {
        {{}, true},
        {{"--no_save_prefs"}, false},
        {{"--no_prefs"}, false},
        {{"--script"}, false},
        {{"--script", "--prefs"}, true},
        {{"--ui_script"}, false},
        {{"--fps_test"}, false},
        {{"--testing"}, true},
    };
    for (const case_t& c : cases) {
        UTL_register_main_thread();
        UTL_cmdline.options.clear();
        for (const char* option : c.options)
            UTL_cmdline.options[option] = "";
        start_recorder(); // its end, the last step, tells whether the preferences were written
        steps.clear();
        forget_prefs_file();
        app_shutdown(1);
        bool wrote = std::find(steps.begin(), steps.end(), "prefs 11 write") != steps.end();
        EXPECT_EQ(wrote, c.writes) << (c.options.empty() ? "no option" : c.options[0]);
        // The graphics caches are saved whatever happens to the preferences.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), "validation cache");
    }
}

TEST_F(Shutdown, CommandInterfaceAndWorkerPoolEndOnlyWhenTheyExist)
{
    UTL_cmdline.options.erase("--testing");
    UTL_unregister_main_thread();
    app_shutdown(1);
    std::vector<std::string> all = steps_with_pool();
    EXPECT_EQ(std::count(all.begin(), all.end(), "command interface"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "worker pool"), 0);
}

TEST_F(Shutdown, AnalyticsSessionIsDroppedUnsent)
{
    // The fixture's recorder holds a started session and an installation's
    // summary, with analytics allowed; shut-down frees it without closing
    // the session, which is what would upload it.
    app_shutdown(1);
    EXPECT_EQ(ins_analytics, nullptr);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "analytics discarded"), 1);
    UTL_register_main_thread();
    start_recorder();
    app_shutdown(0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "analytics discarded"), 2) << "also without saving";
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "analytics session closed"), 0);
}

TEST_F(Shutdown, LogIsFlushedAndClosedAtTheEnd)
{
    UTL_log_printf(UTL_log_info, "TST", "before shut-down");
    while_discarding = [] { UTL_log_printf(UTL_log_info, "TST", "during shut-down"); };
    app_shutdown(0);
    UTL_log_printf(UTL_log_info, "TST", "after shut-down");
    std::vector<std::string> all = steps_with_pool();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "worker pool");
    std::ifstream log(log_path());
    std::stringstream text;
    text << log.rdbuf();
    std::size_t before = text.str().find("before shut-down"), during = text.str().find("during shut-down"),
                clean = text.str().find("Clean exit from threads.");
    EXPECT_LT(before, during);
    EXPECT_LT(during, clean);
    EXPECT_NE(clean, std::string::npos);
    EXPECT_EQ(text.str().find("after shut-down"), std::string::npos);
}

// Starting the simulator: the program starts first, with its path and its
// argument passed literally, and then the installer shuts down normally,
// preferences included.
TEST(ShutdownDeathTest, LaunchingAProgramStartsItThenShutsDownNormally)
{
    // The child runs this body again: it takes the parent's folder from the environment.
    namespace fs = std::filesystem;
    const char* given = std::getenv("SKYLOOM_LAUNCH_TEST_DIR");
    fs::path dir = given ? fs::path(given) : fs::temp_directory_path() / ("skyloom-launch-" + std::to_string(getpid()));
    setenv("SKYLOOM_LAUNCH_TEST_DIR", dir.c_str(), 1);
    setenv("T", dir.c_str(), 1);
    // The installer's preference file goes to the test's folder.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::optional<std::string> saved_data_home = data_home ? std::optional<std::string>(data_home) : std::nullopt;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fs::create_directories(dir / "data" / "Skyloom");
    const fs::path prefs = dir / "data" / "Skyloom" / "Skyloom Installer.prf";
    // The path and the argument hold what a shell would run as a second command.
    fs::create_directories(dir / "Sky; touch $T");
    const std::string program = (dir / "Sky; touch $T" / "pwned").string();
    if (!given) {
        scratch_write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        fs::permissions(program, fs::perms::owner_all);
    }
    EXPECT_EXIT(
        {
            UTL_cmdline.options.clear();
            // A normal shut-down writes the preferences before the recorder goes.
            ins_analytics = std::make_unique<watched_analytics_recorder>([&prefs](const std::string& note) {
                if (note == "analytics discarded")
                    std::fprintf(stderr, fs::exists(prefs) ? "[prefs written]" : "[no prefs]");
            });
            FILE_launch_and_quit(program, "--start ; touch $T/pwned", 1);
            std::fprintf(stderr, "[returned]");
        },
        testing::ExitedWithCode(0), "^\\[prefs written\\]$");
    // The launched program runs on after the child's end; on a loaded
    // machine it may take many seconds to start.
    std::string args;
    for (int i = 0; i < 6000 && args.empty(); ++i) {
        args = scratch_read_file(program + ".args");
        if (args.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(args, "--start ; touch $T/pwned\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    unsetenv("T");
    unsetenv("SKYLOOM_LAUNCH_TEST_DIR");
    if (saved_data_home)
        setenv("XDG_DATA_HOME", saved_data_home->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir);
}
