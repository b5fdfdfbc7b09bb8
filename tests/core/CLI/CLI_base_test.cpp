#include "core/CLI/CLI_base.h"

#include "core/CLI/CLI_key_names.h"
#include "core/CLI/CLI_session.h"
#include "core/CLI/CLI_token.h"

#include "cli_fixture.h"
#include "core/CLI/cli_recording_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using tokens = std::vector<std::string>;

std::vector<std::string> bodies_run;

// Built while globals are constructed, before the command interface starts:
// registered by its start-up, the one built last first.
CLI_register_helper first_static("static first <int>", "The older static command",
                                 [](CLI_output_pipe*, const tokens&) { bodies_run.push_back("first"); });
CLI_register_helper second_static("static second", "",
                                  [](CLI_output_pipe*, const tokens&) { bodies_run.push_back("second"); });

// Index of the entry whose pattern reads so, or -1.
int entry_index(const std::string& pattern)
{
    tokens wanted;
    CLI_tokenize(pattern, wanted);
    const auto& entries = CLI_registry();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].tokens == wanted)
            return static_cast<int>(i);
    return -1;
}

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

// Runs the one command that the registry makes for a line.
void run_line(const std::string& line, CLI_output_pipe* pipe)
{
    std::vector<std::string> unused;
    CLI_command_factory* factory = CLI_find_command(line, unused, CLI_match_mode::exact);
    ASSERT_NE(factory, nullptr) << line;
    tokens typed;
    CLI_tokenize(line, typed);
    CLI_command_list made;
    factory->create(made, pipe, typed);
    ASSERT_EQ(made.size(), 1u);
    made[0]->per_frame();
    EXPECT_TRUE(made[0]->is_done());
}

using CLIRegistration = cli_fixture;

TEST_F(CLIRegistration, StartUpRegistersInItsOrderAndStaticObjectsNewestFirst)
{
    std::vector<std::string> steps;
    CLI_startup_hooks& hooks = CLI_startup_service_hooks();
    auto step = [&](const std::string& name, const std::string& pattern) {
        return [&steps, name, pattern] {
            steps.push_back(name);
            CLI_register_command(pattern, CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
        };
    };
    hooks.register_shell_commands = step("shell", "command <cmnd>");
    hooks.start_telnet_server = [&] { steps.push_back("telnet"); };
    hooks.register_ui_test_commands = step("ui", "ui test");
    hooks.register_test_setup_commands = step("setup", "setup test");
    hooks.register_mempool_commands = step("mempool", "mempool state");

    // Registered early by some layer: stands first, and is never matched until handlers exist.
    CLI_register_command("early <int>", CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
    {
        CLI_register_helper gone("static gone", "", [](CLI_output_pipe*, const tokens&) {});
    }
    EXPECT_FALSE(CLI_registry_live());
    EXPECT_EQ(entry_index("static second"), -1);

    CLI_init();
    EXPECT_TRUE(CLI_registry_live());
    EXPECT_EQ(steps, (std::vector<std::string>{"shell", "telnet", "ui", "setup", "mempool"}));

    const std::vector<std::string> listed = patterns();
    const std::vector<std::string> head = {"early <int>",   "command <cmnd>",
                                           "echo <string>", "wait <float:seconds>",
                                           "wait <float:seconds> sim_time", "timing on"};
    ASSERT_GE(listed.size(), head.size() + 5);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + head.size()), head);
    // Static objects of the whole program follow, then the later steps.
    const std::vector<std::string> tail = {"ui test", "setup test", "mempool state"};
    EXPECT_EQ(std::vector<std::string>(listed.end() - 3, listed.end()), tail);
    const int first = entry_index("static first <int>"), second = entry_index("static second");
    EXPECT_GT(second, entry_index("timing on"));
    EXPECT_GT(first, second);
    EXPECT_LT(first, entry_index("ui test"));
    EXPECT_EQ(entry_index("static gone"), -1);
    EXPECT_EQ(CLI_registry()[static_cast<std::size_t>(first)].help, "The older static command");

    // A registration object built now registers at once, at the end.
    {
        CLI_register_helper late("static late", "Late help", [](CLI_output_pipe*, const tokens&) {});
        EXPECT_EQ(entry_index("static late"), static_cast<int>(CLI_registry().size()) - 1);
    }
    // Its entry outlives it.
    EXPECT_NE(entry_index("static late"), -1);

    bodies_run.clear();
    cli_recording_pipe pipe;
    run_line("static first 0x10", &pipe);
    run_line("static second", &pipe);
    EXPECT_EQ(bodies_run, (std::vector<std::string>{"first", "second"}));
}

TEST_F(CLIRegistration, ShutDownLeavesAnEmptyRegistryAndStartUpFillsItAgain)
{
    CLI_init();
    const std::size_t registered = CLI_registry().size();
    ASSERT_NE(entry_index("static second"), -1);
    CLI_set_timing(true);

    CLI_shutdown();
    EXPECT_TRUE(CLI_registry().empty());
    EXPECT_FALSE(CLI_registry_live());
    EXPECT_FALSE(CLI_timing());
    EXPECT_FALSE(CLI_token_matches("<int>", "1"));
    {
        // Not live any more: waits for the next start-up.
        CLI_register_helper later("static after shutdown", "", [](CLI_output_pipe*, const tokens&) {});
        EXPECT_TRUE(CLI_registry().empty());
    }

    CLI_init();
    EXPECT_EQ(CLI_registry().size(), registered);
    EXPECT_NE(entry_index("static first <int>"), -1);
}

TEST_F(CLIRegistration, RegistrationListLinksBothWaysAndUnlinksFromAnyPlace)
{
    CLI_register_base* before = CLI_register_newest();
    auto body = [](CLI_output_pipe*, const tokens&) {};
    auto a = std::make_unique<CLI_register_helper<decltype(body)>>("list a", "", body);
    auto b = std::make_unique<CLI_register_helper<decltype(body)>>("list b", "", body);
    auto c = std::make_unique<CLI_register_helper<decltype(body)>>("list c", "", body);
    EXPECT_EQ(CLI_register_newest(), c.get());
    EXPECT_EQ(c->older(), b.get());
    EXPECT_EQ(a->older(), before);
    EXPECT_EQ(a->newer(), b.get());

    b.reset(); // from the middle
    EXPECT_EQ(c->older(), a.get());
    EXPECT_EQ(a->newer(), c.get());
    c.reset(); // the newest
    EXPECT_EQ(CLI_register_newest(), a.get());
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
    made.push_back(nullptr); // create empties the list first
    factory->create(made, &pipe, {"count", "7", "a b"});
    ASSERT_EQ(made.size(), 1u);
    CLI_command& command = *made[0];
    EXPECT_EQ(command.text, "count 7 a b");
    EXPECT_EQ(command.skip_pause_check, 1);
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

TEST_F(CLIRegistration, AllowedByAnyOfTheThreeScriptingOptions)
{
    const std::pair<const char*, bool> cases[] = {
        {"--testing", true}, {"--script", true}, {"--ui_script", true}, {"--test", false}, {"--Testing", false},
    };
    for (const auto& [option, allowed] : cases) {
        option_scope scope;
        UTL_cmdline.options.clear();
        scope.set(option, "x.txt");
        EXPECT_EQ(CLI_allowed(), allowed) << option;
    }
}

using CLIRegistrationDeathTest = cli_fixture;

TEST_F(CLIRegistrationDeathTest, StartAndPollWithoutScriptingOptionsAreFatal)
{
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
    std::function<void()> action;

private:
    std::vector<probe*>& m_polled;
};

using CLIPoll = cli_fixture;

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
        bool after = object.get() > maker.get();
        EXPECT_EQ(std::count(polled.begin(), polled.end(), object.get()), after ? 1 : 0);
    }
    polled.clear();
    CLI_per_frame();
    EXPECT_EQ(polled.size(), made.size() + 1);
}

TEST_F(CLIPoll, ShutDownDuringThePollEndsItAndLeavesTheObjects)
{
    std::vector<probe*> polled;
    std::vector<probe*> p = three_probes(polled);
    p[0]->action = [] { CLI_shutdown(); };
    CLI_per_frame();
    EXPECT_EQ(polled, (std::vector<probe*>{p[0]}));
    polled.clear();
    CLI_per_frame();
    EXPECT_TRUE(polled.empty());
    for (probe* object : p)
        delete object; // leaving a set that no longer holds them
}

TEST(CLIKeyNames, ThirteenNamesInByteOrder)
{
    const std::vector<CLI_key_name>& names = CLI_key_names();
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"backspace", 8, 0}, {"copy", 67, 4},   {"cut", 88, 4},   {"down", 31, 0},   {"enter", 13, 0},
        {"escape", 27, 0},   {"left", 28, 0},   {"paste", 86, 4}, {"return", 13, 0}, {"right", 29, 0},
        {"select_all", 65, 4}, {"tab", 9, 0},   {"up", 30, 0},
    };
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::tie(names[i].name, names[i].key_code, names[i].modifiers), expected[i]) << i;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const CLI_key_name& a, const CLI_key_name& b) { return a.name < b.name; }));
}

} // namespace
