// Shut-down: the order of its steps for a normal exit and without saving,
// the options that keep the preferences unwritten, the analytics session
// that is dropped unsent, and the log closed at the end.
#include "core/ui/app_shutdown.h"

#include "core/debug/UTL_log.h"
#include "core/ui/app_services.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_notifiable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An analytics session as the install engine keeps it: events waiting to be sent.
struct analytics_session {
    std::vector<std::string> events;
};

// Records each notification as a step, so its place among the shut-down steps can be checked; a
// non-null pointer argument adds " pointer".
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
        // The command-line options and the shell's hooks are saved here and restored in TearDown.
        m_saved_options = UTL_cmdline.options;
        m_saved_services = app_service_hooks();
        app_shutdown_hooks& h = app_shutdown_service_hooks();
        // The shut-down hooks are reset before being filled, so no hook from an earlier test stays
        // in place.
        h = app_shutdown_hooks{};
        h.gfx_save_validation_cache = step("validation cache");
        h.gfx_save_pipeline_caches = step("pipeline caches");
        h.exce_stop_draining = step("stop draining");
        h.wmgr_finish_captures = step("finish captures");
        h.CLI_shutdown = step("command interface");
        h.net_cleanup = step("net cleanup");
        // Discarding drops the fixture's only strong reference, so watched_session expires when
        // the session is freed.
        h.ins_analytics_discard = [this] {
            steps.push_back("analytics discarded");
            session.reset();
        };
        h.UTL_threadpool_shutdown = step("worker pool");
        // registered decides whether the worker-pool step runs; StepsOfAbsentServicesAreLeftOut
        // sets it to 0.
        h.main_thread_registered = [this] { return registered; };
        app_services& s = app_service_hooks();
        s.prefs_load_save = [this](int set, bool read) {
            steps.push_back("prefs " + std::to_string(set) + (read ? " read" : " write"));
        };
        s.wmgr_display_setup = [this](int mode) { steps.push_back("display setup " + std::to_string(mode)); };
        s.CLI_allowed = [this] { return cli_allowed; };
        session = std::make_shared<analytics_session>();
        session->events = {"install started"};
        // The weak pointer watches the session without keeping it alive.
        watched_session = session;
    }
    void TearDown() override
    {
        // The empty shut-down hooks and the saved shell hooks are put back so later tests run
        // without these recorders.
        app_shutdown_service_hooks() = app_shutdown_hooks{};
        app_service_hooks() = m_saved_services;
        UTL_cmdline.options = m_saved_options;
    }
    std::function<void()> step(const char* name)
    {
        // name is kept as a pointer, so only strings that outlive the fixture, such as literals,
        // may be passed.
        return [this, name] { steps.push_back(name); };
    }

    std::vector<std::string> steps;
    int registered = 1;
    bool cli_allowed = true;
    std::shared_ptr<analytics_session> session;
    std::weak_ptr<analytics_session> watched_session;

private:
    std::map<std::string, std::string> m_saved_options;
    app_services m_saved_services;
};

} // namespace

TEST_F(Shutdown, NormalExitRunsEveryStepInOrder)
{
    prefs_watcher watcher(steps);
    // With 1 shut-down saves: the graphics caches, captures, notification and preferences come
    // before the display setup, command interface, net cleanup, analytics and pool steps.
    app_shutdown(1);
    EXPECT_EQ(steps, (std::vector<std::string>{"validation cache", "pipeline caches", "stop draining",
                                               "finish captures", "notify 2/12", "prefs 11 write", "display setup 0",
                                               "command interface", "net cleanup", "analytics discarded",
                                               "worker pool"}));
}

TEST_F(Shutdown, WithoutSavingOnlyStopsDrainingBeforeTheCommonSteps)
{
    prefs_watcher watcher(steps);
    // With 0 the caches, captures, notification, preferences and command interface are skipped.
    app_shutdown(0);
    EXPECT_EQ(steps, (std::vector<std::string>{"stop draining", "display setup 0", "net cleanup",
                                               "analytics discarded", "worker pool"}));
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
        // The options are cleared for each case so only that case's options are present.
        UTL_cmdline.options.clear();
        for (const char* option : c.options)
            UTL_cmdline.options[option] = "";
        steps.clear();
        app_shutdown(1);
        bool wrote = std::find(steps.begin(), steps.end(), "prefs 11 write") != steps.end();
        // The failure message names the first option, or says there was none.
        EXPECT_EQ(wrote, c.writes) << (c.options.empty() ? "no option" : c.options[0]);
        // The graphics caches are saved whatever happens to the preferences.
        EXPECT_EQ(steps.front(), "validation cache");
    }
}

TEST_F(Shutdown, StepsOfAbsentServicesAreLeftOut)
{
    cli_allowed = false;
    registered = 0;
    // Without the command interface allowed and without a registered main thread, those two steps
    // are left out.
    app_shutdown(1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "command interface"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "worker pool"), 0);
}

TEST_F(Shutdown, AnalyticsSessionIsDroppedUnsent)
{
    // The fixture's recorder holds a started session; shut-down frees it
    // through the install engine's discard and never uploads it.
    app_shutdown(1);
    EXPECT_TRUE(watched_session.expired()) << "the recorder and its session are freed";
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "analytics discarded"), 1);
    // The second shut-down still calls the discard step once, although the session is already
    // gone.
    app_shutdown(0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "analytics discarded"), 2) << "also without saving";
}

TEST_F(Shutdown, LogIsFlushedAndClosedAtTheEnd)
{
    // The process id keeps parallel test runs from sharing a log folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("skyloom-shutdown-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    UTL_log_open_files((folder.string() + "/").c_str(), false);
    UTL_log_printf(UTL_log_info, "TST", "before shut-down");
    // The display setup hook logs during shut-down to show the log is still open at that step.
    app_service_hooks().wmgr_display_setup = [](int) { UTL_log_printf(UTL_log_info, "TST", "during shut-down"); };
    app_shutdown(0);
    UTL_log_printf(UTL_log_info, "TST", "after shut-down");
    std::ifstream in(folder / "Skyloom Installer Log.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("before shut-down"), std::string::npos);
    EXPECT_NE(text.str().find("during shut-down"), std::string::npos);
    // The line written after shut-down is missing because the log was closed at its end.
    EXPECT_EQ(text.str().find("after shut-down"), std::string::npos);
    // The temporary log folder is removed so repeated runs start empty.
    std::filesystem::remove_all(folder);
}
