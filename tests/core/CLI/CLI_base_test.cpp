/*
 * Tests the command registry and its registration objects. A CLI_register_helper links itself into
 * a list of pending registrations while the registry is not live. CLI_register_static_commands
 * registers that list newest first and makes the registry live, and from then on a new helper
 * registers at once, at the end. CLI_clear_registry empties the registry and makes it wait for the
 * next walk. A callable factory makes exactly one command, which runs its body on its first frame
 * and is then done.
 */
#include "core/CLI/CLI_base.h"

#include "core/CLI/CLI_token.h"

#include "core/CLI/cli_fixture.h"
#include "core/CLI/cli_recording_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using tokens = std::vector<std::string>;

// Names of the static command bodies in the order they ran; cleared before lines are run so that
// only this test's runs count.
std::vector<std::string> bodies_run;

// Built while globals are constructed, before the command interface starts:
// registered by its start-up, the one built last first.
CLI_register_helper first_static("static first <int>", "The older static command",
                                 [](CLI_output_pipe*, const tokens&) { bodies_run.push_back("first"); });
// Built after first_static, so the newest-first walk registers it before first_static and it gets
// the lower index.
CLI_register_helper second_static("static second", "",
                                  [](CLI_output_pipe*, const tokens&) { bodies_run.push_back("second"); });

// Runs the one command that the registry makes for a line.
void run_line(const std::string& line, CLI_output_pipe* pipe)
{
    // Exact mode offers no completions, so the candidates are not looked at.
    std::vector<std::string> unused;
    CLI_command_factory* factory = CLI_find_command(line, unused, CLI_match_mode::exact);
    // An ASSERT in a void helper only leaves the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_NE(factory, nullptr) << line;
    tokens typed;
    CLI_tokenize(line, typed);
    CLI_command_list made;
    factory->create(made, pipe, typed);
    ASSERT_EQ(made.size(), 1u);
    // A single frame is enough: the callable command runs its body and finishes in that frame.
    made[0]->per_frame();
    EXPECT_TRUE(made[0]->is_done());
}

using CLIRegistration = cli_fixture;

TEST_F(CLIRegistration, StaticObjectsRegisterNewestFirstWhenTheRegistryGoesLiveAndLaterOnesAtOnce)
{
    // Registered early by some layer: stands first.
    CLI_register_command("early <int>", CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
    {
        // Destroyed before the walk, so it has left the pending list and never reaches the
        // registry.
        CLI_register_helper gone("static gone", "", [](CLI_output_pipe*, const tokens&) {});
    }
    EXPECT_FALSE(CLI_registry_live());
    EXPECT_EQ(cli_entry_index("static second"), -1);

    // The argument handlers let "<int>" accept "0x10" below; clearing removes them again, as the
    // last block shows.
    CLI_register_argument_handlers();
    CLI_register_static_commands();
    EXPECT_TRUE(CLI_registry_live());
    // Registered directly before the walk, so the walk appends after it and it keeps index 0.
    EXPECT_EQ(cli_entry_index("early <int>"), 0);
    const int first = cli_entry_index("static first <int>"), second = cli_entry_index("static second");
    EXPECT_GT(first, second);
    EXPECT_GT(second, 0);
    EXPECT_EQ(cli_entry_index("static gone"), -1);
    // The help text given to the helper is carried into its registry entry.
    EXPECT_EQ(CLI_registry()[static_cast<std::size_t>(first)].help, "The older static command");

    // A registration object built now registers at once, at the end.
    {
        CLI_register_helper late("static late", "Late help", [](CLI_output_pipe*, const tokens&) {});
        EXPECT_EQ(cli_entry_index("static late"), static_cast<int>(CLI_registry().size()) - 1);
    }
    // Its entry outlives it.
    EXPECT_NE(cli_entry_index("static late"), -1);

    bodies_run.clear();
    cli_recording_pipe pipe;
    ASSERT_NO_FATAL_FAILURE(run_line("static first 0x10", &pipe));
    ASSERT_NO_FATAL_FAILURE(run_line("static second", &pipe));
    EXPECT_EQ(bodies_run, (std::vector<std::string>{"first", "second"}));

    // Cleared, the registry waits for the next walk: nothing registers at once.
    CLI_clear_registry();
    EXPECT_TRUE(CLI_registry().empty());
    EXPECT_FALSE(CLI_registry_live());
    // Clearing drops the argument handlers too, so "<int>" no longer accepts a number.
    EXPECT_FALSE(CLI_token_matches("<int>", "1"));
    {
        CLI_register_helper later("static after clearing", "", [](CLI_output_pipe*, const tokens&) {});
        EXPECT_TRUE(CLI_registry().empty());
    }
}

// The pending list is doubly linked, so a helper can unlink itself from the head, the middle or
// the end.
TEST_F(CLIRegistration, RegistrationListLinksBothWaysAndUnlinksFromAnyPlace)
{
    // The global helpers are still linked, so the list is not empty before this test adds to it.
    CLI_register_base* before = CLI_register_newest();
    auto body = [](CLI_output_pipe*, const tokens&) {};
    auto a = std::make_unique<CLI_register_helper<decltype(body)>>("list a", "", body);
    auto b = std::make_unique<CLI_register_helper<decltype(body)>>("list b", "", body);
    auto c = std::make_unique<CLI_register_helper<decltype(body)>>("list c", "", body);
    EXPECT_EQ(CLI_register_newest(), c.get());
    EXPECT_EQ(c->older(), b.get());
    // The oldest of the three links back to whatever was newest before, not to null.
    EXPECT_EQ(a->older(), before);
    EXPECT_EQ(a->newer(), b.get());

    // Removing b joins its neighbours a and c directly.
    b.reset(); // from the middle
    EXPECT_EQ(c->older(), a.get());
    EXPECT_EQ(a->newer(), c.get());
    c.reset(); // the newest
    EXPECT_EQ(CLI_register_newest(), a.get());
    // The newest helper has no newer neighbour.
    EXPECT_EQ(a->newer(), nullptr);
    a.reset();
    EXPECT_EQ(CLI_register_newest(), before);
}

TEST_F(CLIRegistration, CallableCommandRunsOnceWithItsTokensAndCapturedObject)
{
    struct counter {
        int runs = 0;
        tokens seen;
    } target;
    CLI_register_argument_handlers();
    CLI_register_command("count <int> <string>",
                         CLI_make_callable_factory([object = &target](CLI_output_pipe* pipe, const tokens& words) {
                             ++object->runs;
                             object->seen = words;
                             CLI_printf(pipe, "counted %s\n", words[1].c_str());
                         }),
                         "");
    cli_recording_pipe pipe;
    std::vector<std::string> unused;
    CLI_command_factory* factory = CLI_find_command("count   7  \"a b\"", unused, CLI_match_mode::exact);
    ASSERT_NE(factory, nullptr);
    CLI_command_list made{};
    // A stale null entry is placed first to show that create empties the list before it adds.
    made.push_back(nullptr); // create empties the list first
    factory->create(made, &pipe, {"count", "7", "a b"});
    ASSERT_EQ(made.size(), 1u);
    CLI_command& command = *made[0];
    // The command text is the tokens joined by single spaces, so the quotes and extra spaces of
    // the typed line are gone.
    EXPECT_EQ(command.text, "count 7 a b");
    EXPECT_EQ(command.skip_pause_check, 1);
    // Both start times stay unset until something that runs commands records them.
    EXPECT_EQ(command.start_sim_time, CLI_command::not_started);
    EXPECT_EQ(command.start_wall_time, CLI_command::not_started);
    EXPECT_EQ(command.line, 0);
    EXPECT_TRUE(command.file.empty());
    command.per_frame();
    EXPECT_TRUE(command.is_done());
    EXPECT_EQ(target.runs, 1);
    EXPECT_EQ(target.seen, (tokens{"count", "7", "a b"}));
    EXPECT_EQ(pipe.text, "counted 7\n");
}

} // namespace
