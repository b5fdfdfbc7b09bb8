#pragma once
// Runs a check of file permissions as an ordinary user. File modes do not
// stop the superuser, so the check runs in a death test's child which, when
// the tests run as root, first gives up the superuser's rights for good (user
// and group "nobody"). Call it from a test body; the check's failures fail
// the test, and what the child writes to standard error must match
// `stderr_pattern` (a death-test regular expression). Test threads only.
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

inline void run_unprivileged(const std::function<void()>& check, const std::string& stderr_pattern = "")
{
    EXPECT_EXIT(
        {
            constexpr uid_t nobody = 65534;
            if (geteuid() == 0) {
                if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                    _exit(2);
                // The test's own folders are the superuser's: the check makes its own.
                setenv("TMPDIR", "/tmp", 1);
            }
            check();
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), stderr_pattern)
        << "the check, run as an ordinary user";
}
