#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {
bool death_test_child = false;
}

// A death test's child ends in the death it is there to show: a leak check at
// its exit finds nothing the test could act on and costs a walk of the whole
// heap per death statement.
extern "C" __attribute__((used)) int __lsan_is_turned_off()
{
    return death_test_child ? 1 : 0;
}
#endif

int main(int argc, char** argv)
{
    // Alerts and message boxes must never wait for a user in a test run.
    setenv("SKYLOOM_NONINTERACTIVE", "1", 0);
#if defined(__SANITIZE_ADDRESS__)
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            death_test_child = true;
#endif
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so that the child
    // does not inherit the parent's threads in an unknown state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs here, while every loaded library still holds its
    // objects. At exit the Vulkan validation layer's handle tables are
    // destroyed before the check, and the driver objects that only they
    // referred to would read as leaks, each one matched against the
    // suppressions by symbolizing the whole program (a second per process).
    __lsan_do_leak_check();
#endif
    return status;
}
