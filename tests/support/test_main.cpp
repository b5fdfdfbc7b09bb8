#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Alerts and message boxes must never wait for a user in a test run.
    setenv("SKYLOOM_NONINTERACTIVE", "1", 0);
    testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so that the child
    // does not inherit the parent's threads in an unknown state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
