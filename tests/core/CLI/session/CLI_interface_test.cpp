/*
 * Tests how the command interface starts, stops and polls. CLI_init registers the early entries
 * first, then its own commands, then the pending static objects newest first, and it requires
 * CLI_allowed. CLI_shutdown empties the registry, turns timing off and makes later helpers wait
 * for the next start-up. CLI_per_frame visits every CLI_object in address order. The poll copes
 * with an object deleting itself or others, with objects made during the poll, and with a shutdown
 * in the middle of it.
 */
#include "core/CLI/session/CLI_interface.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/session/CLI_session.h"

#include "core/CLI/cli_recording_pipe.h"
#include "core/CLI/session/cli_session_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using tokens = std::vector<std::string>;

// Built while globals are constructed, before the command interface starts:
// registered by its start-up, the one built last first.
CLI_register_helper first_static("static first <int>", "The older static command", [](CLI_output_pipe*, const tokens&) {});
// Built after first_static, so it is registered before first_static.
CLI_register_helper second_static("static second", "", [](CLI_output_pipe*, const tokens&) {});

// Rebuilds each entry's pattern by joining its tokens with single spaces.
std::vector<std::string> patterns()
{
    std::vector<std::string> listed;
    for (const CLI_registry_entry& entry : CLI_registry()) {
        std::string pattern;
        for (const std::string& token : entry.tokens)
            pattern += (pattern.empty() ? "" : " ") + token;
        listed.push_back(pattern);
    }
    return listed;
}

using CLIRegistration = cli_session_fixture;

TEST_F(CLIRegistration, StartUpRegistersInItsOrderAndStaticObjectsNewestFirst)
{
    // Registered early by some layer: stands first.
    CLI_register_command("early <int>", CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
    EXPECT_FALSE(CLI_registry_live());

    // CLI_init appends its own commands after the entry that was registered early and makes the
    // registry live.
    CLI_init();
    EXPECT_TRUE(CLI_registry_live());

    const std::vector<std::string> listed = patterns();
    const std::vector<std::string> head = {"early <int>",
                                           "command <cmnd> <float:duration>",
                                           "command <cmnd>",
                                           "echo <string>",
                                           "wait <float:seconds>",
                                           "wait <float:seconds> sim_time",
                                           "timing on"};
    // Five entries after the head: the two static commands and the three later groups checked
    // below.
    ASSERT_GE(listed.size(), head.size() + 5);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + head.size()), head);
    // Static objects of the whole program follow, then the UI test commands,
    // the test set-up commands and "mempool state".
    const int first = cli_entry_index("static first <int>"), second = cli_entry_index("static second");
    // Static objects come after the start-up's own commands.
    EXPECT_GT(second, cli_entry_index("timing on"));
    EXPECT_GT(first, second);
    EXPECT_LT(first, cli_entry_index("wait ui <string>"));
    EXPECT_LT(cli_entry_index("dump buttons"), cli_entry_index("label <string>"));
    EXPECT_EQ(listed.back(), "mempool state");
}

TEST_F(CLIRegistration, ShutDownLeavesAnEmptyRegistryAndStartUpFillsItAgain)
{
    CLI_init();
    const std::size_t registered = CLI_registry().size();
    ASSERT_NE(cli_entry_index("static second"), -1);
    // Turned on so that the shutdown can be seen to turn it off.
    CLI_set_timing(true);

    CLI_shutdown();
    EXPECT_TRUE(CLI_registry().empty());
    EXPECT_FALSE(CLI_registry_live());
    EXPECT_FALSE(CLI_timing());
    // Shutdown removes the argument handlers as well.
    EXPECT_FALSE(CLI_token_matches("<int>", "1"));
    {
        // Not live any more: waits for the next start-up.
        CLI_register_helper later("static after shutdown", "", [](CLI_output_pipe*, const tokens&) {});
        EXPECT_TRUE(CLI_registry().empty());
    }

    CLI_init();
    // The helper made during the shutdown was destroyed before this start-up, so the count matches
    // the first one.
    EXPECT_EQ(CLI_registry().size(), registered);
    EXPECT_NE(cli_entry_index("static first <int>"), -1);
}

TEST_F(CLIRegistration, AllowedByAnyOfTheThreeScriptingOptions)
{
    // Only the three exact option spellings allow the interface.
    const std::pair<const char*, bool> cases[] = {
        {"--testing", true}, {"--script", true}, {"--ui_script", true}, {"--test", false}, {"--Testing", false},
    };
    for (const auto& [option, allowed] : cases) {
        option_scope scope;
        // Cleared so that the one option set below is the only one present.
        UTL_cmdline.options.clear();
        scope.set(option, "x.txt");
        EXPECT_EQ(CLI_allowed(), allowed) << option;
    }
}

using CLIRegistrationDeathTest = cli_session_fixture;

TEST_F(CLIRegistrationDeathTest, StartAndPollWithoutScriptingOptionsAreFatal)
{
    // Without "--testing" no scripting option is left, so both calls fail the CLI_allowed check.
    UTL_cmdline.options.erase("--testing");
    EXPECT_DEATH(CLI_init(), "CLI_allowed\\(\\)");
    EXPECT_DEATH(CLI_per_frame(), "CLI_allowed\\(\\)");
}

// A polled object whose per_frame runs the test's action.
class probe final : public CLI_object {
public:
    explicit probe(std::vector<probe*>& polled) : m_polled(polled) {}
    void per_frame() override
    {
        m_polled.push_back(this);
        if (action)
            action();
    }
    // Runs after the object records itself, so an object that deletes itself has already been
    // recorded.
    std::function<void()> action;

private:
    std::vector<probe*>& m_polled;
};

using CLIPoll = cli_session_fixture;

// Three objects in the poll's order (by address).
std::vector<probe*> three_probes(std::vector<probe*>& polled)
{
    std::vector<probe*> objects = {new probe(polled), new probe(polled), new probe(polled)};
    std::sort(objects.begin(), objects.end());
    return objects;
}

TEST_F(CLIPoll, ObjectsMayDeleteThemselvesOrOthersDuringThePoll)
{
    std::vector<probe*> polled;
    std::vector<probe*> p = three_probes(polled);

    // The first deletes its successor, which is not polled; the poll goes on.
    p[0]->action = [&] {
        // p[1] is deleted ahead of the poll, so it is skipped and p[2] is still polled.
        delete p[1];
        p[1] = nullptr;
    };
    CLI_per_frame();
    EXPECT_EQ(polled, (std::vector<probe*>{p[0], p[2]}));

    // An object deleting itself is not polled again and its successor still is.
    polled.clear();
    p[0]->action = [&p] {
        probe* self = p[0];
        p[0] = nullptr;
        delete self; // also destroys this action: nothing may follow
    };
    probe* last = p[2];
    CLI_per_frame();
    ASSERT_EQ(polled.size(), 2u);
    // p[0] is recorded before it deletes itself, so the poll goes on to p[2] as the second entry.
    EXPECT_EQ(polled[1], last);

    polled.clear();
    CLI_per_frame();
    EXPECT_EQ(polled, (std::vector<probe*>{last}));
    delete last;
    polled.clear();
    CLI_per_frame();
    EXPECT_TRUE(polled.empty());
}

TEST_F(CLIPoll, ObjectDeletingTheLastOneAndItselfEndsThePollCleanly)
{
    std::vector<probe*> polled;
    std::vector<probe*> p = three_probes(polled);
    // p[1] deletes p[2], which has not been polled yet, and then itself; the poll ends without
    // visiting either again.
    p[1]->action = [&] {
        delete p[2];
        delete p[1];
    };
    CLI_per_frame();
    EXPECT_EQ(polled, (std::vector<probe*>{p[0], p[1]}));
    delete p[0];
}

TEST_F(CLIPoll, ObjectMadeDuringThePollIsPolledWhenItSortsAfterTheCurrentOne)
{
    std::vector<probe*> polled;
    std::vector<std::unique_ptr<probe>> made;
    std::unique_ptr<probe> maker = std::make_unique<probe>(polled);
    maker->action = [&] {
        if (made.empty())
            for (int i = 0; i < 8; ++i)
                made.push_back(std::make_unique<probe>(polled));
    };
    CLI_per_frame();
    for (const auto& object : made) {
        // Objects made during the poll are polled in the same frame only when their address is
        // above the maker's.
        bool after = object.get() > maker.get();
        EXPECT_EQ(std::count(polled.begin(), polled.end(), object.get()), after ? 1 : 0);
    }
    polled.clear();
    CLI_per_frame();
    // On the next frame the maker and all eight new objects are polled.
    EXPECT_EQ(polled.size(), made.size() + 1);
}

TEST_F(CLIPoll, ShutDownDuringThePollEndsItAndLeavesTheObjects)
{
    std::vector<probe*> polled;
    std::vector<probe*> p = three_probes(polled);
    // The shutdown stops the poll after p[0], and later polls see none of the three objects.
    p[0]->action = [] { CLI_shutdown(); };
    CLI_per_frame();
    EXPECT_EQ(polled, (std::vector<probe*>{p[0]}));
    polled.clear();
    CLI_per_frame();
    EXPECT_TRUE(polled.empty());
    for (probe* object : p)
        delete object; // leaving a set that no longer holds them
}

} // namespace
