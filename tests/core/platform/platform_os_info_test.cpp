// The debugger probe: the kernel's TracerPid line of the process's status.
#include "core/platform/platform_os_info.h"

#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(DebuggerProbe, ReadsTheTracerLineOfAStatusText)
{
    const struct {
        const char* status;
        bool traced;
    } cases[] = {
        {"Name:\tskyloom\nTracerPid:\t0\nUid:\t1000\n", false},
        {"Name:\tskyloom\nTracerPid:\t4242\nUid:\t1000\n", true},
        {"TracerPid:\t17", true},                        // first line, no line end
        {"Name:\tTracerPid:\t9\nTracerPid:\t0\n", false}, // only a line that starts with the key counts
        {"Name:\tskyloom\n", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::status_shows_tracer(c.status), c.traced) << c.status;
}

TEST(DebuggerProbe, SeesATracerOnlyWhileOneIsAttached)
{
    EXPECT_FALSE(platform::debugger_attached()) << "the tests run without a debugger";
    // A child traced by this process answers true; its exit code carries the answer.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        _exit(platform::debugger_attached() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
