#pragma once
// A command registry that each test starts empty, on clocks the test moves by
// hand. Test thread only.
#include "core/CLI/CLI_base.h"

#include <gtest/gtest.h>

// Seconds of the test's clocks.
inline double cli_test_real_seconds = 0;
inline double cli_test_sim_seconds = 0;

class cli_fixture : public testing::Test {
protected:
    void SetUp() override
    {
        CLI_clear_registry();
        cli_test_real_seconds = 0;
        cli_test_sim_seconds = 0;
    }
    void TearDown() override { CLI_clear_registry(); }

    // Moves both clocks on.
    static void advance(double seconds)
    {
        cli_test_real_seconds += seconds;
        cli_test_sim_seconds += seconds;
    }

    UTL_hook<double()>::test_scope m_real_clock{CLI_real_seconds, [] { return cli_test_real_seconds; }};
    UTL_hook<double()>::test_scope m_sim_clock{CLI_sim_seconds, [] { return cli_test_sim_seconds; }};
};
