// The command interface's sim-time guard as the program wires it: the frame
// timer's speed, the quit flag and the test report reach the command
// interface through the hooks the shell's entry installs.
#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/session/CLI_session.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/xtim_class.h"

#include "core/CLI/cli_recording_pipe.h"
#include "core/utils/option_scope.h"
#include "support/alert_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string paused_report = "wait 1 sim_time\nTest failed: expected sim to not be paused during a sim-time "
                                  "'expect', but found sim paused\n";

class SimTimeGuard : public testing::Test {
protected:
    void SetUp() override
    {
        CLI_shutdown();
        app_frame_timer().time_ratio = 0;
    }
    void TearDown() override
    {
        session.reset();
        CLI_shutdown();
        app_frame_timer().time_ratio = 1.0;
    }
    // Starts the command interface with the options and runs the wait for
    // three frames; what its session's pipe got after the "Executing:" line.
    std::string run_wait(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            options.set(name, "x");
        CLI_init();
        session.emplace(&pipe);
        EXPECT_TRUE(session->queue_line("wait 1 sim_time", nullptr, 0));
        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 3; ++frame)
            CLI_per_frame();
        testing::internal::GetCapturedStderr();
        std::string out = pipe.take();
        const std::string head = "Executing:     wait 1 sim_time\n";
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        return out.substr(std::min(out.size(), head.size()));
    }
    // Runs the check in a child process (a tracer, a quit flag stay there)
    // and answers its exit code.
    static int in_child(const std::function<bool()>& check)
    {
        pid_t child = fork();
        if (child == 0)
            _exit(check() ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    option_scope options;
    alert_recorder alerts;
    cli_recording_pipe pipe;
    std::optional<CLI_session> session;
};

TEST_F(SimTimeGuard, APausedSimClockIsReportedOnceInAScriptedRun)
{
    EXPECT_EQ(run_wait({"--ui_script"}), paused_report) << "once, though the wait goes on";
    EXPECT_FALSE(session->idle());
}

TEST_F(SimTimeGuard, NothingIsReportedWithoutAScriptOrWhileTheClockRuns)
{
    EXPECT_EQ(run_wait({"--testing"}), "");
    TearDown();
    SetUp();
    app_frame_timer().time_ratio = 1.0;
    EXPECT_EQ(run_wait({"--script"}), "");
    TearDown();
    SetUp();
    EXPECT_EQ(run_wait({"--script"}), paused_report) << "the other scripting option";
}

TEST_F(SimTimeGuard, NothingIsReportedUnderADebuggerOrAfterAQuitRequest)
{
    EXPECT_EQ(in_child([this] {
                  app_request_quit();
                  return run_wait({"--ui_script"}).empty();
              }),
              0);
    const int traced = in_child([this] {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        return run_wait({"--ui_script"}).empty();
    });
    if (traced == 2)
        GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_EQ(traced, 0);
}

} // namespace
