#pragma once
// A command registry that each test starts empty, on clocks the test moves by
// hand. Test thread only.
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_token.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Seconds of the test's clocks.
inline double cli_test_real_seconds = 0;
inline double cli_test_sim_seconds = 0;

// The registry emptied and the clocks at zero for the life of the object, for
// fixtures that derive from another base.
class cli_test_session {
public:
    cli_test_session()
    {
        CLI_clear_registry();
        cli_test_real_seconds = 0;
        cli_test_sim_seconds = 0;
    }
    ~cli_test_session() { CLI_clear_registry(); }
    cli_test_session(const cli_test_session&) = delete;
    cli_test_session& operator=(const cli_test_session&) = delete;

private:
    UTL_hook<double()>::test_scope m_real_clock{CLI_real_seconds, [] { return cli_test_real_seconds; }};
    UTL_hook<double()>::test_scope m_sim_clock{CLI_sim_seconds, [] { return cli_test_sim_seconds; }};
};

class cli_fixture : public testing::Test {
protected:
    void SetUp() override { m_session.emplace(); }
    void TearDown() override { m_session.reset(); }

    // Moves both clocks on.
    static void advance(double seconds)
    {
        cli_test_real_seconds += seconds;
        cli_test_sim_seconds += seconds;
    }

private:
    std::optional<cli_test_session> m_session;
};

// Index of the registry entry whose pattern reads so, or -1.
inline int cli_entry_index(const std::string& pattern)
{
    std::vector<std::string> wanted;
    CLI_tokenize(pattern, wanted);
    const auto& entries = CLI_registry();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].tokens == wanted)
            return static_cast<int>(i);
    return -1;
}
