/*
 * Tests the named-command registry, the key binding table that drives it, and the "command" line
 * of the command interface. A recording handler attached to every command turns begin, continue
 * and end calls into strings. Each test compares those strings after driving the registry
 * directly, through key events and table updates, or through queued command lines run frame by
 * frame on a simulated clock. The fixture saves and restores the shell UI state, frame timer and
 * bindings, and ends every leftover press so that the shared registry starts each test clean.
 */
#include "core/ui/cmnd_registry.h"

#include "core/ui/app_ui_state.h"
#include "core/ui/cli_execute_command.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/sklm_key_codes.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_cmdline.h"

#include "core/CLI/cli_line_runner.h"
#include "core/ui/app_ui_hooks.h"
#include "support/hook_fills.h"
#include "core/CLI/cli_recording_pipe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Records what the registry tells it, with the held time in hundredths.
class recording_handler final : public cmnd_handler {
public:
    void command_begins(int id) override { events.push_back("begin " + std::to_string(id)); }
    // The held time is rounded to the nearest hundredth, so 0.25 s reads "25". The third argument
    // is not recorded.
    void command_continues(int id, float held, float) override
    {
        events.push_back("continue " + std::to_string(id) + " " + std::to_string(static_cast<int>(held * 100 + 0.5f)));
    }
    void command_ends(int id) override { events.push_back("end " + std::to_string(id)); }
    // Swapping empties `events`, so each check sees only what happened since the last take.
    strings take()
    {
        strings taken;
        taken.swap(events);
        return taken;
    }
    strings events;
};

// Attaches a recording handler to every command and leaves the registry, the
// bindings and the shell state as they were.
class NamedCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The frame timer is pinned at 100.0 so held times come from known values. A running app
        // state with no modal frame is the state in which commands begin.
        saved_ui = app_shell_ui();
        saved_elapsed = app_frame_timer().elapsed;
        app_frame_timer().elapsed = 100.0;
        app_shell_ui().app_state = app_state_running;
        app_shell_ui().modal_frame = false;
        // The registry is a singleton, so every id gets this test's handler here and loses it in
        // TearDown.
        for (int id = 0; id < cmnd_count; ++id)
            registry.set_command_handler(id, &handler);
        table.load_defaults();
    }
    void TearDown() override
    {
        // The handler is detached first so the ends below are not recorded. Ending until the count
        // reaches 0 stops presses leaking into the next test.
        for (int id = 0; id < cmnd_count; ++id) {
            registry.set_command_handler(id, nullptr);
            while (registry.press_count(id) > 0)
                registry.end_command(id);
        }
        table = key_binding_table{};
        m_hooks.clear();
        app_frame_timer().elapsed = saved_elapsed;
        app_shell_ui() = saved_ui;
    }

    // Sends character 0, so the GUI dispatch hook is offered no typed character.
    void key(int key_code, int flags) { table.handle_key(0, key_code, flags); }

    cmnd_registry& registry = cmnd_registry_instance();
    key_binding_table table;
    recording_handler handler;
    hook_fills m_hooks;
    app_ui_state saved_ui;
    double saved_elapsed = 0;
};

TEST_F(NamedCommands, NamesLookUpExactlyAndCompleteOnePathPartAtATime)
{
    // find_command returns its second argument when there is no exact, case-sensitive match. That
    // is why "Quit" gives -1 and a bare prefix gives 3.
    EXPECT_EQ(registry.command_count(), 7u);
    EXPECT_EQ(registry.find_command("sim/operation/quit", 0), cmnd_quit);
    EXPECT_EQ(registry.find_command("sim/operation/make_missing_icons", 0), cmnd_make_all_missing_icons);
    EXPECT_EQ(registry.find_command("sim/operation/Quit", -1), -1);
    // Each piece is the rest of a name up to and including its next '/', or to its end. Shared
    // parts appear once, and the order is not alphabetical.
    EXPECT_EQ(registry.find_command("sim/operation/", 3), 3);

    const std::pair<std::string, strings> completions[] = {
        {"", {"sim/"}},
        {"sim/", {"none/", "operation/"}},
        {"sim/operation/",
         {"quit", "screenshot", "show_menu", "make_current_aircraft_icons", "make_single_icon", "make_missing_icons"}},
        {"sim/operation/make_", {"current_aircraft_icons", "single_icon", "missing_icons"}},
        {"sim/o", {"peration/"}},
        {"sim/operation/quit", {}}, // a name must be longer than the prefix
        {"gui/", {}},
    };
    for (const auto& [prefix, expected] : completions) {
        // The "left over" entry shows that complete_name replaces the vector's contents rather
        // than appending.
        strings pieces{"left over"};
        registry.complete_name(prefix, pieces);
        EXPECT_EQ(pieces, expected) << prefix;
    }

    EXPECT_EQ(registry.describe(cmnd_quit), "Quit Skyloom.");
    EXPECT_EQ(registry.describe(cmnd_count), "");
    EXPECT_EQ(registry.describe(-1), "");
}

// cmnd_scrshot reports as id 2 and cmnd_menu as 3. Every begin reaches the handler, even the
// second press.
TEST_F(NamedCommands, PressesCountAndHandlersHearBeginContinueAndEnd)
{
    registry.begin_command(cmnd_scrshot);
    app_frame_timer().elapsed = 100.25;
    registry.begin_command(cmnd_scrshot); // a second press keeps the first press time
    registry.continue_command(cmnd_scrshot);
    EXPECT_EQ(registry.press_count(cmnd_scrshot), 2);
    registry.end_command(cmnd_scrshot);
    registry.end_command(cmnd_scrshot);
    registry.end_command(cmnd_scrshot); // never below 0, and the handler still hears it
    EXPECT_EQ(registry.press_count(cmnd_scrshot), 0);
    // Continuing a command that is not pressed begins it first.
    registry.continue_command(cmnd_menu);
    EXPECT_EQ(registry.press_count(cmnd_menu), 1);
    // Held time counts from the first press at 100.0, so continuing at 100.25 gives 25. The menu
    // begins and continues in the same instant, so its held time is 0.
    EXPECT_EQ(handler.take(), (strings{"begin 2", "begin 2", "continue 2 25", "end 2", "end 2", "end 2", "begin 3",
                                       "continue 3 0"}));
}

TEST_F(NamedCommands, ModalFrameStopsBeginAndContinueButNotEnd)
{
    registry.begin_command(cmnd_quit);
    app_shell_ui().modal_frame = true;
    registry.begin_command(cmnd_quit);
    registry.continue_command(cmnd_quit);
    registry.continue_command(cmnd_menu);
    registry.end_command(cmnd_quit);
    // The first begin ran before the modal frame, and the end still brought the count back to 0.
    // The modal continue on the menu began nothing.
    EXPECT_EQ(registry.press_count(cmnd_quit), 0);
    EXPECT_EQ(registry.press_count(cmnd_menu), 0);
    EXPECT_EQ(handler.take(), (strings{"begin 1", "end 1"}));
}

TEST_F(NamedCommands, QuitFromAWindowCloseBeginsContinuesAndEnds)
{
    // One call gives the whole begin, continue and end sequence with no time held, and leaves no
    // press behind.
    cmnd_run_quit();
    EXPECT_EQ(handler.take(), (strings{"begin 1", "continue 1 0", "end 1"}));
    EXPECT_EQ(registry.press_count(cmnd_quit), 0);
}

TEST_F(NamedCommands, DefaultBindingsAreQuitScreenshotAndMenu)
{
    const std::vector<key_binding>& bindings = table.bindings();
    ASSERT_EQ(bindings.size(), 3u);
    // Each row is key code, modifier flags and command id. No binding starts pressed.
    const int expected[3][3] = {{SKLM_VK_F4, sklm_OptionAltFlag, cmnd_quit},
                                {SKLM_VK_SPACE, sklm_ShiftFlag, cmnd_scrshot},
                                {SKLM_VK_ESCAPE, 0, cmnd_menu}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bindings[i].key_code, expected[i][0]) << i;
        EXPECT_EQ(bindings[i].modifiers, expected[i][1]) << i;
        EXPECT_EQ(bindings[i].command_id, expected[i][2]) << i;
        EXPECT_EQ(bindings[i].pressed, 0) << i;
    }
}

// A step with flags 0 runs table.update(), which continues every command still held by a key.
// Unbound keys such as 'Q' and key code 0 give no events.
TEST_F(NamedCommands, KeysBeginHoldAndEndTheirBoundCommands)
{
    const int alt = sklm_OptionAltFlag, shift = sklm_ShiftFlag, down = sklm_DownFlag, up = sklm_UpFlag;
    struct step {
        int key_code;
        int flags; // 0: one frame of updates
        strings events;
    };
    const step steps[] = {
        // Alt+F4 down, held for a frame, released.
        {SKLM_VK_F4, down | alt, {"begin 1"}},
        {0, 0, {"continue 1 0"}},
        {SKLM_VK_F4, down | alt, {}}, // a repeated key-down does not begin it again
        {SKLM_VK_F4, up | alt, {"end 1"}},
        {0, 0, {}},
        // Modifiers must match exactly on the way down...
        {SKLM_VK_F4, down | alt | shift, {}},
        {SKLM_VK_F4, down, {}},
        // ...but a key-up releases whatever modifiers are still down.
        {SKLM_VK_F4, down | alt, {"begin 1"}},
        {SKLM_VK_F4, up, {"end 1"}},
        {SKLM_VK_SPACE, down | shift, {"begin 2"}},
        {SKLM_VK_ESCAPE, down, {"begin 3"}},
        {0, 0, {"continue 2 0", "continue 3 0"}},
        {SKLM_VK_ESCAPE, up | shift, {"end 3"}},
        {SKLM_VK_SPACE, up, {"end 2"}},
        {'Q', down, {}},
        {0, down | alt, {}},
    };
    for (const step& s : steps) {
        // After each step, exactly the listed events must have occurred.
        if (s.flags == 0)
            table.update();
        else
            key(s.key_code, s.flags);
        EXPECT_EQ(handler.take(), s.events) << "key " << s.key_code << " flags " << s.flags;
    }
    // Every key-down that began quit was matched by a key-up.
    EXPECT_EQ(registry.press_count(cmnd_quit), 0);
}

TEST_F(NamedCommands, FocusLossEndsHeldCommandsOnceAndTheirKeyUpsEndNothing)
{
    key(SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    key(SKLM_VK_ESCAPE, sklm_DownFlag);
    // Discards the two begins so only the releases are checked.
    handler.take();
    table.release_all();
    // The second release_all ends nothing because both commands were already ended.
    table.release_all();
    EXPECT_EQ(handler.take(), (strings{"end 1", "end 3"}));
    key(SKLM_VK_F4, sklm_UpFlag | sklm_OptionAltFlag);
    // The key-up and the update after it give nothing: the release disarmed the key.
    table.update();
    EXPECT_TRUE(handler.take().empty());
    // The next key-down that begins a command arms key-ups again.
    key(SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    key(SKLM_VK_F4, sklm_UpFlag | sklm_OptionAltFlag);
    EXPECT_EQ(handler.take(), (strings{"begin 1", "end 1"}));
}

TEST_F(NamedCommands, WidgetsTakeKeysFirstAndModalStatesIgnoreTheRest)
{
    std::vector<int> offered_characters;
    bool widget_takes = true;
    // The GUI dispatch hook sees each key first. While it returns true, no command begins.
    m_hooks.fill(key_binding_gui_dispatch, [&](int character, int, int) {
        offered_characters.push_back(character);
        return widget_takes;
    });
    table.handle_key(200, SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    table.handle_key('q', SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    // The character 200 reaches the widget as 0, while 'q' passes unchanged.
    EXPECT_EQ(offered_characters, (std::vector<int>{0, 'q'}));
    widget_takes = false;

    app_shell_ui().modal_frame = true;
    key(SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    app_shell_ui().modal_frame = false;
    // A modal frame, and then app state 1000, each keep the key from beginning quit.
    app_shell_ui().app_state = 1000;
    key(SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    EXPECT_TRUE(handler.take().empty());

    // State 1001 lets the same key begin quit again.
    app_shell_ui().app_state = 1001;
    key(SKLM_VK_F4, sklm_DownFlag | sklm_OptionAltFlag);
    EXPECT_EQ(handler.take(), (strings{"begin 1"}));
}

// "command" lines of the command interface, on the test's simulated clock.
double sim_seconds = 0;

// The base SetUp runs first so handlers are attached. The CLI registry is then cleared before
// registering, so the "command" entries are the first ones the listing test reads.
class CommandLines : public NamedCommands {
protected:
    void SetUp() override
    {
        NamedCommands::SetUp();
        CLI_clear_registry();
        sim_seconds = 0;
        CLI_register_argument_handlers();
        cli_execute_command_register();
    }
    void TearDown() override
    {
        CLI_clear_registry();
        NamedCommands::TearDown();
    }
    void frame() { runner.frame(); }

    // Both the real and the simulated clock read `sim_seconds`, so tests move time by assigning
    // it.
    UTL_hook<double()>::test_scope real_clock{CLI_real_seconds, [] { return sim_seconds; }};
    UTL_hook<double()>::test_scope sim_clock{CLI_sim_seconds, [] { return sim_seconds; }};
    cli_recording_pipe pipe;
    cli_line_runner runner{&pipe};
};

TEST_F(CommandLines, RunANamedCommandAtOnceOrForADuration)
{
    ASSERT_TRUE(runner.queue_line("command sim/operation/quit"));
    ASSERT_TRUE(runner.queue_line("command sim/operation/screenshot 0.5"));
    frame();
    // Quit has no duration, so it begins and ends in the same frame. The screenshot begins and
    // stays held.
    EXPECT_EQ(handler.take(), (strings{"begin 1", "end 1", "begin 2"}));
    sim_seconds = 0.25;
    frame();
    // The handler's held time stays 0 because it comes from the pinned frame timer, not from
    // `sim_seconds`.
    EXPECT_EQ(handler.take(), (strings{"continue 2 0"}));
    sim_seconds = 0.5;
    frame();
    EXPECT_EQ(handler.take(), (strings{"continue 2 0", "end 2"}));
    EXPECT_TRUE(runner.idle());

    // An unknown name runs the command that does nothing, silently.
    registry.set_command_handler(cmnd_nothing, nullptr);
    pipe.take();
    ASSERT_TRUE(runner.queue_line("command sim/operation/fly"));
    frame();
    EXPECT_TRUE(handler.take().empty());
    EXPECT_TRUE(pipe.take().empty());
}

TEST_F(CommandLines, DurationIsTheLeadingNumberOfTheThirdWord)
{
    const std::pair<strings, float> cases[] = {
        {{"command", "sim/operation/quit"}, 0.0f},
        {{"command", "sim/operation/quit", "2.5"}, 2.5f},
        {{"command", "sim/operation/quit", "1e1"}, 10.0f},
        {{"command", "sim/operation/quit", "soon"}, 0.0f},
    };
    // No third word gives 0, "1e1" reads with its exponent as 10, and "soon" has no leading
    // number, so it also gives 0.
    for (const auto& [words, duration] : cases) {
        cli_execute_command command(&pipe, words);
        EXPECT_EQ(command.command_id(), cmnd_quit);
        EXPECT_FLOAT_EQ(command.duration(), duration);
    }
    // A name that is not exact resolves to cmnd_nothing.
    EXPECT_EQ(cli_execute_command(&pipe, {"command", "sim/none"}).command_id(), cmnd_nothing);
}

TEST_F(CommandLines, NamedCommandsCompleteAfterTheCommandWord)
{
    std::vector<std::string> candidates;
    // A single match comes back once with a trailing space and once without. Several matches come
    // back twice with none.
    CLI_find_command("command sim/operation/q", candidates, CLI_match_mode::completion);
    EXPECT_EQ(candidates, (strings{"command sim/operation/quit ", "command sim/operation/quit"}));
    CLI_find_command("command sim/operation/s", candidates, CLI_match_mode::completion);
    EXPECT_EQ(candidates, (strings{"command sim/operation/screenshot", "command sim/operation/show_menu",
                                   "command sim/operation/screenshot", "command sim/operation/show_menu"}));
    const std::vector<CLI_registry_entry>& entries = CLI_registry();
    ASSERT_GE(entries.size(), 2u);
    // The form with a duration is registered before the instant one.
    EXPECT_EQ(entries[0].tokens, (strings{"command", "<cmnd>", "<float:duration>"}));
    EXPECT_EQ(entries[0].help, "Execute the specified command for the specified duration, in seconds");
    EXPECT_EQ(entries[1].tokens, (strings{"command", "<cmnd>"}));
    EXPECT_EQ(entries[1].help, "Execute the specified command instantly");
}

TEST(NamedCommandListing, CommandLineListsTheRegistry)
{
    hook_install_scope installs;
    app_ui_install_hooks();
    UTL_cmdline_options options;
    UTL_cmdline_tokenize(options, "--cmnds=sim/operation/make_");
    // The --cmnds option lists the completions sorted and one per line, unlike complete_name's
    // order.
    EXPECT_EQ(UTL_cmdline_early_option_text(options),
              std::optional<std::string>("current_aircraft_icons\nmissing_icons\nsingle_icon\n"));
}

} // namespace
