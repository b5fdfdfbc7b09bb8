#pragma once
// A command interface that each test starts empty and allowed, on clocks the
// test moves by hand. Test thread only.
#include "core/CLI/CLI_base.h"

#include "core/utils/option_scope.h"

#include <gtest/gtest.h>

// Seconds of the test's clocks.
inline double cli_test_real_seconds = 0;
inline double cli_test_sim_seconds = 0;

class cli_fixture : public testing::Test {
protected:
    void SetUp() override
    {
        CLI_shutdown();
        m_options.set("--testing");
        cli_test_real_seconds = 0;
        cli_test_sim_seconds = 0;
        CLI_set_time_sources([] { return cli_test_real_seconds; }, [] { return cli_test_sim_seconds; });
    }
    void TearDown() override
    {
        CLI_shutdown();
        CLI_startup_service_hooks() = {};
        CLI_set_time_sources(nullptr, nullptr);
    }

    // Moves both clocks on.
    static void advance(double seconds)
    {
        cli_test_real_seconds += seconds;
        cli_test_sim_seconds += seconds;
    }

    option_scope m_options;
};
