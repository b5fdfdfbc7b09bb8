// The widget-tree queries and the UI test commands that wait and check, over
// real widgets in the window manager's windows, laid out without drawing,
// on the test's clocks.
#include "core/CLI/session/CLI_ui_test_commands.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/CLI/session/CLI_widget_queries.h"
#include "core/CLI/session/cli_label.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/ui/key_binding_table.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_font.h"

#include "core/CLI/cli_fixture.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/GUI/gui_text_fixtures.h"
#include "core/GUI/gui_window_test_support.h"
#include "core/GUI/test_skin_images.h"
#include "core/utils/option_scope.h"
#include "support/alert_recorder.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

namespace {

using gui_test::widget;
using tokens = std::vector<std::string>;

// A widget with sub-items (a table's cells) at known rectangles.
class cells_widget final : public widget {
public:
    using widget::widget;
    // The text is always empty, so a query can reach this widget only through the cells it lists.
    // The table-cell test depends on this.
    std::string get_text() override { return {}; }
    // Replaces the caller's list with the cells the test assigned directly, each a text with its
    // own rectangle.
    void list_test_items(gui_text_areas& out) override { out = cells; }
    gui_text_areas cells;
};

// Commands enabled or not by id; the ids run, in order.
class commands_model final : public gui_command_provider {
public:
    // Keeps the id of every command run, in the order they ran. The real-button test reads this to
    // see which button acted and in which frame.
    void run_command(int id) override { ran.push_back(id); }
    // Every id except disabled_id counts as enabled. The default of -100 matches no id the tests
    // use, so every button starts enabled until a test sets this.
    bool is_command_enabled(int id) override { return id != disabled_id; }
    int disabled_id = -100;
    std::vector<int> ran;
};

// Each test gets a fresh command interface, the two button images, and text style 3. All are set
// up here before any window is made.
class CLIUiQueries : public gui_test::window_test {
protected:
    CLIUiQueries()
    {
        // Shuts the interface down first and starts it again only after --testing is set, so
        // CLI_init runs with that option already in place.
        CLI_shutdown();
        options.set("--testing");
        CLI_init();
        // Registers both image names the tests give to buttons, at the same size. The default
        // button and the gear button look these up.
        images.add("button.png", 40, 120);
        images.add("gear_icon.png", 40, 120);
        // Fills the style that every action button and toggle box below is built with.
        gui_get_text_style(3, style);
    }
    void TearDown() override
    {
        // The session is dropped while the interface is still up. Both go before the window base
        // tears down the windows the session's commands looked into.
        session.reset();
        CLI_shutdown();
        gui_test::window_test::TearDown();
    }

    // A window whose content covers the rectangle; its content widget.
    gui_widget* screen(const std::string& name, const gui_rect& rect, bool show = true)
    {
        // The window is made hidden when show is false, which the hidden-window and
        // screen-expectation tests need. Only its root widget is returned, as the parent for
        // labels and buttons.
        return window(name, rect, 1, 0, show)->root_widget();
    }
    gui_action_button* button(gui_widget* parent, const std::string& label, const gui_rect& rect, int id = 1,
                              const std::string& image = "button.png")
    {
        // The button takes &commands as its command provider. Its enabled state therefore follows
        // commands.disabled_id, and running it appends its id to commands.ran.
        auto* b = new gui_action_button(parent, image, "", id, true, true, &commands, style, 0, false, 0);
        // The label is set after construction; it is the text that queries, dumps and click
        // commands match against.
        b->set_label(label);
        b->set_rect(rect);
        return b;
    }
    widget* label(gui_widget* parent, const std::string& text, const gui_rect& rect)
    {
        // A test widget whose text is the given string; it is matched by text like any other
        // widget.
        auto* w = new widget(text, parent);
        w->set_rect(rect);
        return w;
    }
    gui_edit_text* text_box(gui_widget* parent, const std::string& name, const gui_rect& rect)
    {
        // The box gets the shared text provider and font, and a postcard that does nothing. The
        // multi-line test builds its own box so it can count entries.
        auto* box = new gui_edit_text(3, &texts, &font, parent, false, 0, 50, 2, "", UTL_postcard([] {}));
        // The name is what dump text_boxes prints. A box with an empty name is only counted in the
        // "Skipped N text boxes" line.
        box->set_name(name);
        box->set_rect(rect);
        return box;
    }
    // Moves the command interface's clocks on.
    static void advance(double seconds)
    {
        // Both clocks move by the same amount, so a wait measured on either one sees the full
        // step. For example, 1.0 then 1.5 puts a 2-second wait past its time-out.
        cli_test_real_seconds += seconds;
        cli_test_sim_seconds += seconds;
    }
    static std::vector<std::string> texts_of(const CLI_widget_list& list)
    {
        // Keeps the query's order, so a test can compare the ranking directly.
        std::vector<std::string> out;
        for (gui_widget* w : list)
            out.push_back(w->get_text());
        return out;
    }

    // Runs the lines on a session and frames of the command interface (and
    // of the toolkit) until it is idle; what its pipe and standard output got.
    std::string run(const std::vector<std::string>& lines, int frames = 3)
    {
        // Made on the first call and kept across calls. A command queued in one call can keep
        // running in later calls with no lines, until TearDown resets it.
        if (!session)
            session = std::make_unique<CLI_session>(&pipe);
        for (const std::string& line : lines)
            EXPECT_TRUE(session->queue_line(line, "", 0)) << line;
        // Standard error is captured and thrown away. Standard output is kept in standard_output
        // for the tests that read it, such as the label and failure-address checks.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < frames; ++i) {
            // The command interface polls first, then the toolkit lays out and updates. Each loop
            // is one frame, and the default is three.
            CLI_per_frame();
            run_frame();
        }
        testing::internal::GetCapturedStderr();
        standard_output = testing::internal::GetCapturedStdout();
        // The tests expect an empty string from a later call that printed nothing, so each call
        // returns only what the pipe got during that call.
        return pipe.take();
    }

    option_scope options;
    cli_test_session clocks;
    test_skin_images images;
    OGL_font& font = *gui_get_font(5);
    gui_text_test::logging_text_provider texts;
    commands_model commands;
    gui_text_style style;
    alert_recorder alerts;
    cli_recording_pipe pipe;
    std::unique_ptr<CLI_session> session;
    // Overwritten on each run call, so it holds only the latest call's standard output.
    std::string standard_output;
};

TEST_F(CLIUiQueries, MatchesRankByMatcherBeforeTreeOrderAndHelpAndImagesFollow)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    // Created before the exact match but listed third, as a prefix match ignoring case. Rank by
    // matcher comes before order in the tree.
    button(content, "install later", {0, 0, 50, 20});
    widget* helped = label(content, "Help me", {0, 30, 50, 50});
    helped->set_help_text("Ask for Install help");
    button(content, "Install", {0, 60, 50, 80});
    // Has an empty label. It can be found only through its image name, which contains "gear".
    gui_action_button* gear = button(content, "", {60, 0, 100, 20}, 2, "gear_icon.png");
    label(content, "INSTALL", {60, 30, 100, 50});
    label(content, "Reinstall now", {60, 60, 100, 80});
    // Lays the widgets out before the queries run.
    run_frame();

    EXPECT_EQ(texts_of(get_widgets_by_text("Install", "")),
              (tokens{"Install", "INSTALL", "install later", "Reinstall now", "Help me"}))
        << "exact, same length ignoring case, prefix ignoring case, contained, then the help text";
    // A widget matched by its text and by its help text is listed twice.
    EXPECT_EQ(texts_of(get_widgets_by_text("Help me", "")), (tokens{"Help me"}));
    // The old help text "Ask for Install help" does not contain "Help me", so the widget was
    // listed once. Now the help text matches as well as the text.
    helped->set_help_text("Help me out");
    EXPECT_EQ(texts_of(get_widgets_by_text("Help me", "")), (tokens{"Help me", "Help me"}));
    EXPECT_EQ(get_widgets_by_text("gear", ""), (CLI_widget_list{gear})) << "found by its image name";
}

TEST_F(CLIUiQueries, HiddenWindowsAndTransparentSubtreesAreNeverFound)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    // Made fully transparent below, which hides this label and its child "Ghost" together.
    widget* faded = label(content, "outer", {0, 0, 100, 100});
    label(faded, "Ghost", {10, 10, 50, 50});
    faded->set_alpha(0.0f);
    // The window is made hidden; its label must not be found even though it has a controller.
    gui_widget* hidden = screen("secret screen", {0, 0, 100, 100}, false);
    label(hidden, "Secret", {0, 0, 50, 50});
    run_frame();
    EXPECT_TRUE(get_widgets_by_text("Ghost", "").empty());
    EXPECT_TRUE(get_widgets_by_text("Secret", "").empty());
    // No frame runs between these lines: the next query sees the restored alpha at once.
    faded->set_alpha(1.0f);
    EXPECT_EQ(texts_of(get_widgets_by_text("Ghost", "")), (tokens{"Ghost"}));
    // The hidden window's controller is still known by its name (ignoring case).
    EXPECT_EQ(find_controllers_by_name("SECRET SCREEN").size(), 1u);
}

TEST_F(CLIUiQueries, AContainerIsMatchedByDescriptionOrByTheNearestControllersName)
{
    gui_widget* content = screen("Main screen", {0, 0, 200, 200});
    label(content, "Apply", {0, 0, 50, 20});
    // Id 40 marks this widget as the slot where the child controller is attached below. It lies
    // over the same rectangle as the panel's root.
    label(content, "Place holder", {0, 100, 200, 200})->set_id(40);
    // Lives on the stack with no parent. It is removed from the main controller at the end of the
    // test, before it goes out of scope.
    gui_test::controller options_panel("Options panel", nullptr);
    auto* panel_root = new widget("panel", nullptr);
    panel_root->set_rect({0, 100, 200, 200});
    options_panel.set_root_widget(panel_root);
    controllers.front()->add_child_at(40, &options_panel);
    widget* inner = label(panel_root, "Apply", {0, 120, 50, 140});
    run_frame();

    // "options" names the nearest controller "Options panel", ignoring case. Only the label inside
    // that panel is returned.
    EXPECT_EQ(get_widgets_by_text("Apply", "options"), (CLI_widget_list{inner}));
    // The child controller's widget is not the named parent's own.
    const CLI_widget_list in_main = get_widgets_by_text("Apply", "main screen");
    ASSERT_EQ(in_main.size(), 1u);
    EXPECT_NE(in_main.front(), inner);
    // A description holding the container's text is enough.
    EXPECT_EQ(texts_of(get_widgets_by_text("Apply", "Widget class")).size(), 2u);
    // The child controller lies in the main window.
    EXPECT_EQ(find_window_controller(&options_panel), controllers.front().get());
    EXPECT_EQ(find_controllers_by_name("options PANEL"), (CLI_controller_list{&options_panel}));
    // Detached before options_panel is destroyed at the end of the scope.
    controllers.front()->remove_child_at(40, &options_panel);
}

TEST_F(CLIUiQueries, ATableCellIsFoundAndClickedAtItsCentre)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    auto* table = new cells_widget("table", content);
    // The table's bounds are {0, 0, 200, 100}. Their centre, (100, 50), is the fallback point
    // checked below.
    table->set_rect({0, 0, 200, 100});
    table->cells = {{"Europe", {0, 0, 100, 20}}, {"North America", {100, 20, 200, 40}}};
    run_frame();
    // Matched ignoring case through the cell "North America", even though the table's own text is
    // empty.
    EXPECT_EQ(get_widgets_by_text("north america", ""), (CLI_widget_list{table}));
    // The cell's rectangle {100, 20, 200, 40} gives the centre ((100+200)/2, (20+40)/2) = (150,
    // 30).
    EXPECT_EQ(CLI_text_target_point(table, "North America"), (std::pair<double, double>{150.0, 30.0}));
    EXPECT_EQ(CLI_text_target_point(table, "Asia"), (std::pair<double, double>{100.0, 50.0})) << "the bounds' centre";
}

TEST_F(CLIUiQueries, DumpsNameButtonsByImageAndCountTextBoxesWithoutLabels)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    // A labelled button prints "label: help text". The unlabelled gear button below prints its
    // image name instead.
    button(content, "Next", {0, 0, 50, 20})->set_help_text("Go on");
    button(content, "", {60, 0, 100, 20}, 2, "gear_icon.png");
    // Both unnamed boxes are left out of the dump and only counted.
    text_box(content, "", {0, 50, 100, 70});
    text_box(content, "", {0, 80, 100, 100});
    run_frame();
    EXPECT_EQ(run({"dump buttons"}), "Executing:     dump buttons\nNext: Go on\ngear_icon.png\n");
    EXPECT_EQ(run({"dump text_boxes"}),
              "Executing:     dump text_boxes\nSkipped 2 text boxes due to missing debug labels\n");
    // Once named, this box is printed. The skipped count stays 2 because the two unnamed boxes are
    // still there.
    text_box(content, "Name box", {0, 110, 100, 130});
    run_frame();
    EXPECT_EQ(run({"dump text_boxes"}), "Executing:     dump text_boxes\nName box\n"
                                        "Skipped 2 text boxes due to missing debug labels\n");
    // A box is found last by its id text.
    EXPECT_EQ(get_widgets_by_text("name box", "").size(), 1u);
}

TEST_F(CLIUiQueries, ScreenExpectationsAndPopOut)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    // A hidden window named "side". The visible, hidden and popped_out checks below give different
    // reports for it.
    screen("side", {0, 0, 50, 50}, false);
    label(content, "x", {0, 0, 10, 10});
    run_frame();
    struct {
        std::string line;
        std::string report;
    } const cases[] = {
        {"expect ui MAIN", "Test succeeded: found \"MAIN\" visible\n"},
        {"expect ui nothing hidden", "Test succeeded: found \"nothing\" not in WC hierarchy\n"},
        {"expect ui nothing", "Test failed: expected \"nothing\" visible, but found \"nothing\" not in WC hierarchy\n"},
        {"expect ui side visible", "Test failed: expected \"side\" visible, but found \"side\" hidden\n"},
        {"expect ui side hidden", "Test succeeded: found \"side\" hidden\n"},
        {"expect ui main popped_out",
         "Test failed: expected \"main\" popped out, but found \"main\" visible, but not popped out\n"},
        {"expect ui side popped_out", "Test failed: expected \"side\" popped out, but found \"side\" not visible\n"},
        {"pop_out side",
         "Test failed: expected \"side\" visible, but found \"side\" missing from the widget hierarchy\n"},
    };
    // Each output is the Executing line, then the line echoed, then the report. For example,
    // "expect ui MAIN" finds "main" ignoring case.
    for (const auto& c : cases)
        EXPECT_EQ(run({c.line}), "Executing:     " + c.line + "\n" + c.line + "\n" + c.report);
    // pop_out of a visible window prints nothing after its Executing line. The popped_out check
    // that follows then succeeds.
    EXPECT_EQ(run({"pop_out main"}), "Executing:     pop_out main\n") << "nothing printed";
    EXPECT_EQ(run({"expect ui main popped_out"}),
              "Executing:     expect ui main popped_out\nexpect ui main popped_out\n"
              "Test succeeded: found \"main\" popped out\n");
}

TEST_F(CLIUiQueries, TextExpectationsJudgeEnabledOnlyForButtons)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    button(content, "Next", {0, 0, 50, 20});
    gui_action_button* back = button(content, "Back", {60, 0, 100, 20}, 7);
    // Back's id 7 is now the disabled id, so Back reports as disabled and is refused by the
    // enabled check.
    commands.disabled_id = 7;
    label(content, "Title", {0, 50, 100, 70});
    run_frame();
    // The found-report for Next names the window and then the button, joined by "->".
    const std::string next = "\"Next\" in main->Next";
    struct {
        std::string line;
        std::string report;
    } const cases[] = {
        {"expect text Next", "Test succeeded: found " + next + "\n"},
        {"expect text Next enabled", "Test succeeded: found " + next + "\n"},
        {"expect text Back enabled",
         "Test failed: expected \"Back\" visible and enabled, but found \"Back\" in widget hierarchy\n"},
        {"expect text Back disabled", "Test succeeded: found \"Back\" in main->Back\n"},
        {"expect text Next disabled in main",
         "Test failed: expected \"Next\" visible and disabled, but found \"Next\" in main\n"},
        {"expect text Title disabled", "Test succeeded: found \"Title\" in main->Widget class "},
        {"expect text Gone hidden", "Test succeeded: found \"Gone\" not in widget hierarchy\n"},
        {"expect text Next hidden in elsewhere", "Test succeeded: found \"Next\" not in elsewhere\n"},
    };
    for (const auto& c : cases) {
        const std::string out = run({c.line});
        // rfind(..., 0) == 0 checks only that the output starts with the expected text. The Title
        // case's report goes on past "Widget class " and that part is not checked.
        EXPECT_EQ(out.rfind("Executing:     " + c.line + "\n" + c.line + "\n" + c.report, 0), 0u) << out;
    }
    EXPECT_NE(back, nullptr);

    // A failure lists what it found on standard output, one address a line.
    run({"expect text e hidden"});
    std::istringstream lines(standard_output);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "Found 3 matching widgets");
    int addresses = 0;
    for (std::string line; std::getline(lines, line);)
        addresses += line.rfind("0x", 0) == 0;
    EXPECT_EQ(addresses, 3);
}

TEST_F(CLIUiQueries, WaitsPassQuietlyOrTimeOutOnTheCommandClock)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    run_frame();
    // Queued and started, nothing reported yet. The text "Later" does not exist, so the wait keeps
    // going.
    EXPECT_EQ(run({"wait text Later 2"}), "Executing:     wait text Later 2\n");
    advance(1.0);
    // 1.0 second into a 2-second wait, so the wait is still running.
    EXPECT_EQ(run({}), "") << "one second in: still waiting";
    advance(1.5);
    // After 1.0 + 1.5 = 2.5 seconds the 2-second wait fails. The report states the time-out it was
    // given, not the time that passed.
    EXPECT_EQ(run({}), "wait text Later 2\nTest failed: expected text \"Later\" in the widget hierarchy, but found it "
                       "was missing after 2.0 seconds\n");

    // An exponent is no time-out: it waits on.
    EXPECT_EQ(run({"wait text Later 1e3"}), "Executing:     wait text Later 1e3\n");
    // 5000 seconds is past 1e3, yet the wait is still running because the exponent was not taken
    // as a time-out.
    advance(5000);
    EXPECT_EQ(run({}), "");
    // "Later on" contains "Later", so the pending wait ends in the next frames without a report.
    label(content, "Later on", {0, 0, 50, 20});
    run_frame();
    // "Main" matches the window "main" ignoring case. That wait ends at once, also without a
    // report.
    EXPECT_EQ(run({"wait ui Main"}), "Executing:     wait ui Main\n") << "both end quietly";
    EXPECT_TRUE(session->idle());
    EXPECT_EQ(run({"wait ui Other 0.5"}), "Executing:     wait ui Other 0.5\n");
    // 0.6 seconds passes the 0.5-second time-out of a screen that does not exist.
    advance(0.6);
    EXPECT_EQ(run({}), "wait ui Other 0.5\nTest failed: expected Screen \"Other\" visible, but found it was missing "
                       "after 0.5 seconds\n");
}

TEST_F(CLIUiQueries, TheTableStandsInItsOrderWithItsHelpTexts)
{
    const std::pair<const char*, const char*> rows[] = {
        {"wait ui <string>",
         "Waits indefinitely for a screen with the given debug name to exist in the widget hierarchy"},
        {"wait ui <string> <float>", "Waits up to the specified amount of time (in seconds) for a screen with the "
                                     "given debug name to exist in the widget hierarchy"},
        {"wait text <string>", "Waits indefinitely for the given text to exist in the widget hierarchy"},
        {"wait text <string> <float>",
         "Waits up to the specified amount of time (in seconds) for the given text to exist in the widget hierarchy"},
        {"expect ui <string>", "ALIAS expect ui <string> visible"},
        {"expect ui <string> visible", "Fails if there is no visible widget controller with the specified debug name"},
        {"expect ui <string> hidden",
         "Succeeds if there is no visible widget controller in the hierarchy with the specified debug name"},
        {"expect ui <string> popped_out",
         "Succeeds if there is a popout window that has a widget controller with the specified debug name"},
        {"expect text <string> visible", "Fails if the specified text is not found in the widget hierarchy"},
        {"expect text <string> visible in <string>",
         "Fails if the specified text is not found in a named widget or controller"},
        {"expect text <string> enabled",
         "Fails if the specified text is not found as an enabled widget in the widget hierarchy"},
        {"expect text <string> enabled in <string>",
         "Fails if the specified text is not found as an enabled widget in a named widget or controller"},
        {"expect text <string> disabled",
         "Fails if the specified text is not found as a disabled widget in the widget hierarchy"},
        {"expect text <string> disabled in <string>",
         "Fails if the specified text is not found as a disabled widget in a named widget or controller"},
        {"expect text <string>", "Shorthand for 'expect text visible'"},
        {"expect text <string> in <string>", "Shorthand for 'expect text visible in <widget>'"},
        {"expect text <string> hidden", "Succeeds if the specified text is not found in the widget hierarchy"},
        {"expect text <string> hidden in <string>",
         "Succeeds if the specified text is not found in the named widget or controller"},
        {"click <string>", "Clicks the UI element with the specified text; if no UI element matches, we fall back "
                           "to searching the help (a.k.a. hover/mouseover/popover) text"},
        {"click_if_exists <string>",
         "Clicks the UI element with the specified text if it exists; if no UI element matches, we fall back to "
         "searching the help (a.k.a. hover/mouseover/popover) text. If we then still don't find the widget, no "
         "error is raised"},
        {"double_click <string>", "Double-clicks the UI element with the specified text; if no UI element matches, "
                                  "we fall back to searching the help (a.k.a. hover/mouseover/popover) text"},
        {"click at <int> <int> for <float>", "Clicks the UI at a given location for a given amount of time."},
        {"check <string>",
         "Checks the checkbox with the specified text if and only if that box was previously un-checked"},
        {"uncheck <string>",
         "Un-checks the checkbox with the specified text if and only if that box was previously checked"},
        {"type <string>", "Simulates typing the indicated text, one keypress every other frame"},
        {"mash keyboard", "Simulates typing a random string of ASCII characters, between 4 and 50 characters long "
                          "(inclusive)"},
        {"mash keyboard <int>", "Simulates typing a random string of a fixed number of ASCII characters"},
        {"pop_out <string>", "Pops out the specified window, if supported"},
        {"press backspace", "Simulates pressing the backspace key/shortcut"},
        {"press backspace <int>", "Simulates pressing the backspace key/shortcut a number of times"},
        {"press copy", "Simulates pressing the copy key/shortcut"},
        {"press copy <int>", "Simulates pressing the copy key/shortcut a number of times"},
        {"press cut", "Simulates pressing the cut key/shortcut"},
        {"press cut <int>", "Simulates pressing the cut key/shortcut a number of times"},
        {"press down", "Simulates pressing the down key/shortcut"},
        {"press down <int>", "Simulates pressing the down key/shortcut a number of times"},
        {"press enter", "Simulates pressing the enter key/shortcut"},
        {"press enter <int>", "Simulates pressing the enter key/shortcut a number of times"},
        {"press escape", "Simulates pressing the escape key/shortcut"},
        {"press escape <int>", "Simulates pressing the escape key/shortcut a number of times"},
        {"press left", "Simulates pressing the left key/shortcut"},
        {"press left <int>", "Simulates pressing the left key/shortcut a number of times"},
        {"press paste", "Simulates pressing the paste key/shortcut"},
        {"press paste <int>", "Simulates pressing the paste key/shortcut a number of times"},
        {"press return", "Simulates pressing the return key/shortcut"},
        {"press return <int>", "Simulates pressing the return key/shortcut a number of times"},
        {"press right", "Simulates pressing the right key/shortcut"},
        {"press right <int>", "Simulates pressing the right key/shortcut a number of times"},
        {"press select_all", "Simulates pressing the select_all key/shortcut"},
        {"press select_all <int>", "Simulates pressing the select_all key/shortcut a number of times"},
        {"press tab", "Simulates pressing the tab key/shortcut"},
        {"press tab <int>", "Simulates pressing the tab key/shortcut a number of times"},
        {"press up", "Simulates pressing the up key/shortcut"},
        {"press up <int>", "Simulates pressing the up key/shortcut a number of times"},
        {"dump text_boxes", "Prints the IDs of all text boxes currently in the widget hierarchy"},
        {"dump buttons", "Prints the button text and help text (where applicable) of all buttons currently in the "
                         "widget hierarchy"},
        {"video_recording start", "Start a video recording with the default filename"},
        {"video_recording start <string>", "Start a video recording with the specified filename"},
        {"video_recording stop", "Stop a previously started video recording"},
        {"screenshot", "ALIAS screenshot <filename>"},
        {"screenshot <string:file_path>",
         "Take a screenshot and save it with the filename specified (no file extension needed)"},
        {"label <string>", "Applies a label in the output to all future expect statements for the remainder of the "
                           "(sub)test or until the next label"},
        {"label <string> <float>", "Applies a label in the output, and also shows a big text version of the label "
                                   "onscreen for the number of seconds you specify"},
        {"test <string>", "Start a 'test' block"},
        {"subtest <string>", "Start a subtest with a test"},
        {"end", "End a test or subtest"},
        {"quit", "Exit the app"},
        {"script <string>", ""},
        {"set_output_file <string>", ""},
        {"help", "Prints a list of all registered commands"},
        {"help <string>", "Prints a list of all registed commands matching <string>"},
        {"#", ""},
        {"# <string>", ""},
        {"# <string> <string>", ""},
        {"# <string> <string> <string>", ""},
        {"# <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> <string>", ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> "
         "<string>",
         ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> "
         "<string> <string>",
         ""},
        {"# <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> <string> "
         "<string> <string> <string>",
         ""},
        {"mempool state", ""},
    };
    const auto& entries = CLI_registry();
    ASSERT_GE(entries.size(), std::size(rows));
    // The rows are compared against the end of the registry, in order. Entries registered before
    // them are not checked, and the assertion above keeps this index from going below zero.
    const std::size_t first = entries.size() - std::size(rows);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        tokens pattern;
        // Each row is tokenized the same way the registry stores its patterns, so the comparison
        // is token by token, not by raw string.
        CLI_tokenize(rows[i].first, pattern);
        EXPECT_EQ(entries[first + i].tokens, pattern) << rows[i].first;
        EXPECT_EQ(entries[first + i].help, rows[i].second) << rows[i].first;
    }
}


// A widget that takes presses or refuses them and logs every mouse call
// with its point and click count.
class click_target final : public widget {
public:
    click_target(const std::string& name, gui_widget* parent, gui_test::log_lines* events, const gui_rect& rect)
        : widget(name, parent, events)
    {
        set_rect(rect);
    }
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override
    {
        // Logs the point as truncated integers and the click count. For example, a centre press at
        // 30.0, 20.0 logs "30,20 x1".
        log->push_back(name + " down " + point(x, y) + " x" + std::to_string(clicks));
        // takes_press decides whether a press is handled. A refused press makes a click command
        // move on to its next candidate.
        return takes_press ? gui_handled : gui_not_handled;
    }
    gui_mouse_result mouse_drag(float x, float y, int) override
    {
        // A drag is always handled. Click-at commands log a drag for each frame the button is
        // held.
        log->push_back(name + " drag " + point(x, y));
        return gui_handled;
    }
    void mouse_up(float x, float y, int) override { log->push_back(name + " up " + point(x, y)); }
    // Does nothing, so the rectangle given in the constructor is never changed by the toolkit.
    void layout() override {}
    static std::string point(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }
    bool takes_press = true;
};

// Check boxes' values by id.
class boxes_model final : public gui_controls_provider {
public:
    // Every box ranges from 0 to 1 with a step of 1, so a box's value is either off (0) or on (1).
    void get_range(int, float& min, float& max) override { min = 0, max = 1; }
    // operator[] gives 0 for an id that was never set, so an unknown box reads as unchecked.
    float get_value(int id) override { return values[id]; }
    void set_value(int id, float value) override { values[id] = value; }
    bool is_enabled(int) override { return true; }
    void begin_edit(int) override {}
    void end_edit(int) override {}
    float get_step(int) override { return 1.0f; }
    void get_items(int, std::vector<float>&) override {}
    void watch_value(int, UTL_listener*, std::int64_t, std::int64_t) override {}
    std::map<int, float> values;
};

// The commands that click and type, frame by frame: each frame is the
// command interface's poll and then the toolkit's layout and update (where
// deferred releases run), on the test's clocks (a sixtieth of a second a
// frame for the command interface).
class CLIUiActions : public CLIUiQueries {
protected:
    CLIUiActions()
    {
        // Keys reach the focused widget as the toolkit's entry takes them.
        keys.fill(key_binding_gui_dispatch, &gui_dispatch_command);
        // Every action test builds its widgets in this visible main window.
        content = screen("main", {0, 0, 200, 200});
    }
    void TearDown() override
    {
        keys.clear();
        CLIUiQueries::TearDown();
    }
    // Queues the lines, then runs that many frames; what the pipe got.
    std::string frames(const std::vector<std::string>& lines, int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i) {
            // Lines are queued only in the first frame. Each frame is one interface poll and one
            // toolkit update, and the outputs are joined.
            out += run(i == 0 ? lines : std::vector<std::string>{}, 1);
            // The clocks move after each frame, so the first frame runs at the starting time.
            // Seven frames cover 7/60 of a second.
            advance(1.0 / 60);
        }
        return out;
    }
    click_target* target(const std::string& name, const gui_rect& rect)
    {
        return new click_target(name, content, &events, rect);
    }
    gui_toggle_button* box(const std::string& label, int id, bool on, const gui_rect& rect)
    {
        // The value is stored before the toggle is made, so the box reads its starting state from
        // boxes.
        boxes.values[id] = on ? 1.0f : 0.0f;
        auto* b = new gui_toggle_button(content, "button.png", "", id, true, true, &boxes, style, 0);
        b->set_label(label);
        b->set_rect(rect);
        return b;
    }

    // The texts of a controller's tree.
    static tokens texts_in(gui_widget_controller* controller)
    {
        tokens found;
        // Walks the whole tree. go_on continues into every child, and empty texts are skipped.
        gui_walk_widgets(controller->root_widget(), [&](gui_widget* w) {
            if (!w->get_text().empty())
                found.push_back(w->get_text());
            return gui_walk::go_on;
        });
        return found;
    }

    hook_fills keys;
    gui_widget* content = nullptr;
    // What the test's own widgets were asked to do.
    gui_test::log_lines events;
    boxes_model boxes;
};

TEST_F(CLIUiActions, AClickPressesReleasesLaterAndTakesSevenFrames)
{
    target("Apply", {10, 10, 50, 30});
    run_frame();
    // In two frames only the Executing line appears. The press lands in the second frame, at the
    // centre ((10+50)/2, (10+30)/2) = (30, 20).
    EXPECT_EQ(frames({"click Apply"}, 2), "Executing:     click Apply\n");
    EXPECT_EQ(events, (gui_test::log_lines{"Apply down 30,20 x1"})) << "pressed at its centre in the second frame";
    frames({}, 2);
    EXPECT_EQ(events, (gui_test::log_lines{"Apply down 30,20 x1", "Apply up 30,20"})) << "released in the fourth";
    frames({}, 2);
    // After six frames the click is still holding the session.
    EXPECT_FALSE(session->idle()) << "six frames";
    frames({}, 1);
    EXPECT_TRUE(session->idle()) << "seven frames";

    // A double click presses with two clicks.
    events.clear();
    // Seven frames are enough for the whole double click: one press with two clicks, then one
    // release.
    EXPECT_EQ(frames({"double_click Apply"}, 7), "Executing:     double_click Apply\n");
    EXPECT_EQ(events, (gui_test::log_lines{"Apply down 30,20 x2", "Apply up 30,20"}));
    EXPECT_TRUE(session->idle());
}

TEST_F(CLIUiActions, ARefusingCandidateIsSkippedNextFrameAndTheOthersAreNamed)
{
    // The exact match refuses its press, so the click must go on to another candidate.
    target("Go", {0, 0, 20, 20})->takes_press = false;
    target("Go on", {0, 30, 20, 50});
    target("Go home", {0, 60, 20, 80});
    run_frame();
    frames({"click Go"}, 2);
    EXPECT_EQ(events, (gui_test::log_lines{"Go down 10,10 x1"})) << "the exact match first";
    // In the third frame the refusal is reported. "Go home" is skipped in favour of "Go on", which
    // was made first and shares its rank.
    EXPECT_EQ(frames({}, 1), "NOTICE: Skipping clicking on widgets with text:\nNOTICE: \tGo home\n"
                             "NOTICE: In favor of widget with text:\nNOTICE: \tGo on\n");
    frames({}, 5);
    // "Go on" is pressed at its centre (10, 40), after the refused press.
    EXPECT_EQ(events, (gui_test::log_lines{"Go down 10,10 x1", "Go on down 10,40 x1", "Go on up 10,40"}));
    // Eight frames in all: the usual seven plus one for the refusal.
    EXPECT_TRUE(session->idle()) << "one frame more for the refusal";
}

TEST_F(CLIUiActions, NothingToClickIsAnErrorOnlyForClickAndDoubleClick)
{
    target("Stubborn", {0, 0, 20, 20})->takes_press = false;
    run_frame();
    const std::string missing = "Test failed: expected Text \"Nowhere\" in the widget hierarchy, but found it was "
                                "missing\n";
    const std::string error = "ERROR: Failed to find anything we could click on\n";
    struct {
        std::string line;
        std::string printed;
    } const cases[] = {
        {"click Nowhere", "click Nowhere\n" + missing + error},
        {"double_click Nowhere", "double_click Nowhere\n" + missing + error},
        {"click_if_exists Nowhere", ""},
        {"click Stubborn", error},            // every candidate refused
        {"click_if_exists Stubborn", ""},
        {"check Nowhere", "check Nowhere\nTest failed: expected checkbox with text \"Nowhere\", but found it was "
                          "missing\n"},
    };
    for (const auto& c : cases) {
        // Every case runs eight frames and must leave the session idle. This holds whether the
        // click failed, printed an error, or printed nothing.
        EXPECT_EQ(frames({c.line}, 8), "Executing:     " + c.line + "\n" + c.printed) << c.line;
        EXPECT_TRUE(session->idle()) << c.line;
    }
}

TEST_F(CLIUiActions, CheckAndUncheckLeaveBoxesAlreadyInTheirState)
{
    box("Send analytics", 1, false, {0, 0, 40, 120});
    // Box 2 starts checked and box 1 unchecked. The first step checks a box that is already on.
    box("Get betas", 2, true, {50, 0, 90, 120});
    run_frame();
    struct {
        std::string line;
        float analytics, betas;
    } const steps[] = {
        {"check betas", 0, 1},          {"check ANALYTICS", 1, 1}, {"check analytics", 1, 1},
        {"uncheck \"Get betas\"", 1, 0},    {"uncheck betas", 1, 0},
    };
    for (const auto& step : steps) {
        tokens words;
        CLI_tokenize(step.line, words);
        // The Executing line shows the tokenized words. A quoted name such as "Get betas" is
        // printed without its quotes.
        EXPECT_EQ(frames({step.line}, 8), "Executing:     " + words[0] + " " + words[1] + "\n") << "nothing reported";
        EXPECT_TRUE(session->idle()) << step.line;
        EXPECT_EQ(boxes.values[1], step.analytics) << step.line;
        EXPECT_EQ(boxes.values[2], step.betas) << step.line;
    }
}

TEST_F(CLIUiActions, WidgetsDeletedBetweenFramesAreNeitherPressedNorReleased)
{
    click_target* first = target("Go", {0, 0, 20, 20});
    target("Go on", {0, 30, 20, 50});
    run_frame();
    frames({"click Go"}, 1);
    // The search ran in the first frame. Deleting the exact match before the press makes the click
    // fall to "Go on" at (10, 40).
    delete first; // after the search, before the press
    frames({}, 6);
    EXPECT_EQ(events, (gui_test::log_lines{"Go deleted", "Go on down 10,40 x1", "Go on up 10,40"}));
    EXPECT_TRUE(session->idle());

    // The pressed target goes before its release: no mouse-up reaches it.
    events.clear();
    click_target* pressed = target("Apply", {0, 60, 20, 80});
    run_frame();
    frames({"click Apply"}, 2);
    // Deleted after the press in the second frame. The log ends with the deletion, with no
    // mouse-up after it.
    delete pressed;
    frames({}, 5);
    EXPECT_EQ(events, (gui_test::log_lines{"Apply down 10,70 x1", "Apply deleted"}));
    EXPECT_TRUE(session->idle());
}

TEST_F(CLIUiActions, ClickAtAPointHoldsTheButtonForItsDuration)
{
    target("Spot", {0, 0, 40, 40});
    run_frame();
    // Unlike a click by text, the press at the given point lands in the same frame the command
    // starts.
    EXPECT_EQ(run({"click at 10 20 for 0"}, 1), "Executing:     click at 10 20 for 0\n");
    EXPECT_EQ(events, (gui_test::log_lines{"Spot down 10,20 x1"}));
    advance(0.016);
    run({}, 1);
    // A hold of 0 seconds still takes one more frame, with one drag before the release.
    EXPECT_EQ(events, (gui_test::log_lines{"Spot down 10,20 x1", "Spot drag 10,20", "Spot up 10,20"}));
    EXPECT_TRUE(session->idle()) << "one frame held, one drag";

    events.clear();
    // 0.1 seconds is six frames of 1/60. Those six frames log the press and five drags, and the
    // release comes later.
    frames({"click at 10 20 for 0.1"}, 6);
    EXPECT_EQ(events.size(), 6u) << "down, five drags";
    EXPECT_FALSE(session->idle());
    frames({}, 2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "Spot up 10,20");
    EXPECT_TRUE(session->idle());
}

// The toolkit's own widgets, frame by frame: a push button acts when the
// release lands (the fourth frame of a click); a static text takes no press,
// so the click falls to the next candidate a frame later; a button deleted
// after the search is passed over; a click at a point reaches the button
// under it through the toolkit's mouse entry points.
TEST_F(CLIUiActions, RealButtonsActInTheFrameTheirReleaseLands)
{
    // The tests check that only the "Go on" button's id runs. The "Go" button's id must never
    // appear.
    constexpr int go_on = 3, go = 4;
    gui_widget* deleted_later = nullptr;
    struct {
        std::string name;
        std::string line;
        std::function<void(gui_widget*)> build;
        // Counting from 1, so 4 means the fourth frame after the line is queued.
        int acted_in; // the frame, from 1, in which the button's command runs
        int frames;   // frames until the session is idle
    } const cases[] = {
        {"a click", "click \"Go on\"",
         [&](gui_widget* holder) { button(holder, "Go on", {10, 10, 60, 30}, go_on); }, 4, 7},
        {"a static text refuses first", "click Go",
         [&](gui_widget* holder) {
             // The static text is made with the shared text provider, so this string is set before
             // it is made.
             texts.text = "Go";
             (new gui_text(9, &texts, 3, holder, false))->set_rect({10, 40, 60, 60});
             button(holder, "Go on", {10, 10, 60, 30}, go_on);
         },
         5, 8},
        {"a candidate deleted after the search", "click Go",
         [&](gui_widget* holder) {
             deleted_later = button(holder, "Go", {10, 40, 60, 60}, go);
             button(holder, "Go on", {10, 10, 60, 30}, go_on);
         },
         4, 7},
        {"a click at a point for no time", "click at 35 20 for 0",
         [&](gui_widget* holder) { button(holder, "Go on", {10, 10, 60, 30}, go_on); }, 2, 2},
    };
    for (const auto& c : cases) {
        auto* holder = new widget("holder", content);
        holder->set_rect({0, 0, 200, 200});
        deleted_later = nullptr;
        c.build(holder);
        run_frame();
        commands.ran.clear();
        int acted_in = 0, frame = 0;
        // At most 12 frames. The loop stops once the session is idle, and frame then holds the
        // count to compare with the case.
        while (++frame <= 12) {
            frames(frame == 1 ? std::vector<std::string>{c.line} : std::vector<std::string>{}, 1);
            // Deleted right after the first frame, the one in which the search chose it.
            if (frame == 1 && deleted_later)
                delete deleted_later;
            if (acted_in == 0 && !commands.ran.empty())
                acted_in = frame;
            if (session->idle())
                break;
        }
        EXPECT_EQ(commands.ran, (std::vector<int>{go_on})) << c.name;
        EXPECT_EQ(acted_in, c.acted_in) << c.name;
        EXPECT_EQ(frame, c.frames) << c.name;
        // Removes the case's widgets together with their holder, then lays out again before the
        // next case.
        delete holder;
        run_frame();
    }
}

TEST_F(CLIUiActions, TypingSendsEachKeyOverFiveFramesAndSkipsUntypableBytes)
{
    gui_edit_text* edit = text_box(content, "Name", {0, 100, 150, 120});
    run_frame();
    // The typed keys go to whichever widget has focus, so the box must take it first.
    ASSERT_TRUE(gui_commander::take_focus(edit));
    // Made when it is about to run, the command reports before it starts.
    EXPECT_EQ(frames({"type aB;\\n"}, 5), "ERROR: Found one or more non-ASCII characters to type; these will be "
                                          "skipped!\nThe problematic string was:\n\taB;\n\n"
                                          "Executing:     type aB;\n\n");
    // Five frames per key: after the first five, only "a" has been typed.
    EXPECT_EQ(edit->get_text(), "a");
    frames({}, 5);
    EXPECT_EQ(edit->get_text(), "aB");
    frames({}, 4);
    EXPECT_EQ(edit->get_text(), "aB;");
    // Fourteen frames in, the third key is typed but the command is not yet done.
    EXPECT_FALSE(session->idle());
    frames({}, 1);
    EXPECT_TRUE(session->idle()) << "fifteen frames for three keys";

    // Nothing typable: done at once, without a key.
    EXPECT_EQ(frames({"type \"\""}, 1), "Executing:     type \n");
    EXPECT_TRUE(session->idle());
    EXPECT_EQ(edit->get_text(), "aB;");
}

// The key events that reach the focused widget.
class key_log final : public widget {
public:
    using widget::widget;
    // Accepts focus so take_focus can send the pressed and typed keys here.
    bool accepts_focus() override { return true; }
    void layout() override {}
    bool handle_key(int character, int key_code, int key_flags) override
    {
        log->push_back(std::to_string(character) + "/" + std::to_string(key_code) + "/" + std::to_string(key_flags));
        // Claims every key, so none of them are handled past this widget.
        return true;
    }
};

TEST_F(CLIUiActions, PressSendsASpecialKeyACountOfTimes)
{
    auto* keys_seen = new key_log("keys", content, &events);
    keys_seen->set_rect({0, 0, 10, 10});
    run_frame();
    ASSERT_TRUE(gui_commander::take_focus(keys_seen));
    frames({"press enter 3"}, 14);
    // Each press logs two events that differ only in their flags, so three presses give six. This
    // takes fifteen frames in all, five per press.
    EXPECT_EQ(events, (gui_test::log_lines{"13/13/8", "13/13/16", "13/13/8", "13/13/16", "13/13/8", "13/13/16"}));
    EXPECT_FALSE(session->idle());
    frames({}, 1);
    EXPECT_TRUE(session->idle()) << "fifteen frames";

    events.clear();
    // A count of 0 sends no key and ends within the frame.
    frames({"press enter 0"}, 1);
    EXPECT_TRUE(session->idle());
    frames({"press copy"}, 5);
    frames({"press left"}, 5);
    EXPECT_EQ(events, (gui_test::log_lines{"67/67/12", "67/67/20", "28/37/8", "28/37/16"}))
        << "the key's own modifiers (Control), the character table's key code";
    EXPECT_TRUE(session->idle());
}

// Enter pressed three times into a real edit box of several lines: each
// key-down reaches it as its own entry, one every five frames.
TEST_F(CLIUiActions, PressedEnterReachesARealEditBoxOnceEveryFiveFrames)
{
    int entered = 0;
    auto* edit = new gui_edit_text(3, &texts, &font, content, false, gui_edit_text::multi_line, 50, 2, "",
                                   UTL_postcard([&] { ++entered; }));
    edit->set_rect({0, 100, 150, 160});
    run_frame();
    ASSERT_TRUE(gui_commander::take_focus(edit));
    std::vector<int> entries_after;
    for (int frame = 1; frame <= 15; ++frame) {
        frames(frame == 1 ? std::vector<std::string>{"press enter 3"} : std::vector<std::string>{}, 1);
        entries_after.push_back(entered);
    }
    // The count rises in frames 1, 6 and 11: one entry for each key-down, five frames apart.
    EXPECT_EQ(entries_after, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3}));
    EXPECT_TRUE(session->idle()) << "fifteen frames";
    EXPECT_TRUE(edit->has_focus()) << "the box keeps the keys";
}

TEST_F(CLIUiActions, MashingTypesARandomPrintableStringOfTheGivenOrARandomLength)
{
    auto* keys_seen = new key_log("keys", content, &events);
    keys_seen->set_rect({0, 0, 10, 10});
    run_frame();
    ASSERT_TRUE(gui_commander::take_focus(keys_seen));
    for (const std::string line : {"mash keyboard 0", "mash keyboard", "mash keyboard 7"}) {
        events.clear();
        const std::string out = run({line}, 1);
        // Printed when the command is made, before it starts.
        const std::string head = "Randomly generated string of length ";
        ASSERT_EQ(out.rfind(head, 0), 0u) << out;
        // atoi reads the length that follows the fixed heading, up to the next non-digit.
        const int length = std::atoi(out.c_str() + head.size());
        // The typed string starts after the ": " that follows the length, and is taken as exactly
        // that many bytes.
        const std::size_t start = out.find(": ", head.size()) + 2;
        const std::string typed = out.substr(start, static_cast<std::size_t>(length));
        EXPECT_EQ(out.substr(start + typed.size()), "\nExecuting:     " + line + "\n") << out;
        if (line == "mash keyboard 7") {
            EXPECT_EQ(length, 7);
        } else {
            EXPECT_GE(length, 4) << line;
            EXPECT_LE(length, 50) << line;
        }
        // Five frames per key, so the session must be idle once all the keys are sent.
        for (int i = 0; i < 5 * length; ++i)
            run({}, 1);
        EXPECT_TRUE(session->idle());
        ASSERT_EQ(events.size(), 2u * static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            EXPECT_EQ(events[2 * i].substr(0, events[2 * i].find('/')), std::to_string(int(typed[i]))) << i;
    }
}

TEST_F(CLIUiActions, ALabelShowsItsBannerAndTheNextLabelReplacesItAtOnce)
{
    clock.set(seconds);
    // Only the Executing line goes to the pipe. The label itself is printed on standard output.
    EXPECT_EQ(run({"label A 2"}, 1), "Executing:     label A 2\n") << "nothing on the pipe";
    EXPECT_EQ(standard_output, "LABEL: A\n");
    EXPECT_EQ(CLI_current_label(), "A");
    CLI_controller_list banners = find_controllers_by_name("Banner Overlay Window");
    ASSERT_EQ(banners.size(), 1u);
    gui_widget_controller* first = banners.front();
    // The banner is a visible window that fills its monitor.
    EXPECT_TRUE(manager.is_window_visible(first));
    EXPECT_EQ(wrapper(first)->mode(), gui_window_fills_monitor);
    // Without a main window the banner has no place to fill here: its text
    // is read from its tree (the program's test looks at the pixels).
    EXPECT_EQ(texts_in(first), (tokens{"A"}));

    // A second later, B replaces A at once and stays two seconds from its own start.
    clock.set(seconds += 1.0);
    run({"label B 2"}, 1);
    banners = find_controllers_by_name("Banner Overlay Window");
    ASSERT_EQ(banners.size(), 1u) << "A's banner went at once";
    EXPECT_NE(banners.front(), first);
    EXPECT_EQ(texts_in(banners.front()), (tokens{"B"}));
    // Now 2.9 seconds after A's start, which is 1.9 into B's 2 seconds, so the banner is still up.
    clock.set(seconds += 1.9);
    run({}, 1);
    EXPECT_EQ(find_controllers_by_name("Banner Overlay Window").size(), 1u);
    // 0.2 more puts B 2.1 seconds in, past its 2 seconds. The banner is gone after the next
    // frames.
    clock.set(seconds += 0.2);
    run({}, 2);
    EXPECT_TRUE(find_controllers_by_name("Banner Overlay Window").empty());
    EXPECT_FALSE(cli_banner_pending());

    // Without seconds: labelled and printed, the banner gone at the next timer pass.
    run({"label C"}, 1);
    EXPECT_EQ(standard_output, "LABEL: C\n");
    EXPECT_TRUE(find_controllers_by_name("Banner Overlay Window").empty());
    EXPECT_EQ(CLI_current_label(), "C");
}

TEST_F(CLIUiActions, ALabelsBannerStandsInFrontOfTheModalScreenAndLeavesItItsInput)
{
    // The installer's screen: a modal, framed window with a button on it and
    // the keyboard's focus in it.
    gui_test::controller* modal = window("installer", {0, 0, 200, 200}, 2, 1, true);
    // The button stands at {20, 20, 60, 40}. The click below aims at (40, 30) inside it.
    new click_target("Go", modal->root_widget(), &events, {20, 20, 60, 40});
    auto* keys_seen = new key_log("keys", modal->root_widget(), &events);
    keys_seen->set_rect({100, 100, 110, 110});
    run_frame();
    ASSERT_TRUE(gui_commander::take_focus(keys_seen));

    run({"label Banner 30"}, 1);
    CLI_controller_list banners = find_controllers_by_name("Banner Overlay Window");
    ASSERT_EQ(banners.size(), 1u);
    gui_widget_controller* banner = banners.front();
    // Over the whole test desktop, as it lies over the program's window.
    manager.set_window_positioning_mode(banner, gui_window_covers_desktop, -1);
    run_frame();
    ASSERT_EQ(wrapper(banner)->window_rect(), (gui_rect{0, 0, 200, 200}));
    // The desktop draws its children from the last to the first: the banner
    // is drawn over the screen and over the barrier that dims what lies behind it.
    const std::vector<gui_widget*>& drawn = manager.desktop()->children();
    ASSERT_FALSE(drawn.empty());
    // The desktop draws from last to first, so the first child is drawn last and therefore on top.
    EXPECT_EQ(drawn.front(), wrapper(banner)->frame());
    // The banner takes no hits: the point under it still belongs to the modal window.
    EXPECT_EQ(manager.window_at(40, 30), modal);

    // A press and the keys go through to the screen under it.
    frames({"click at 40 30 for 0"}, 2);
    // The press, one drag and the release all reach "Go", with the banner still in front.
    EXPECT_EQ(events, (gui_test::log_lines{"Go down 40,30 x1", "Go drag 40,30", "Go up 40,30"}));
    events.clear();
    frames({"press enter"}, 5);
    // The focus stayed in the modal window, so Enter's two key events reach the key log.
    EXPECT_EQ(events, (gui_test::log_lines{"13/13/8", "13/13/16"}));
    EXPECT_TRUE(session->idle());
    // The banner was given 30 seconds and the test's clocks have moved only a few frames, so it is
    // still up.
    EXPECT_EQ(find_controllers_by_name("Banner Overlay Window").size(), 1u) << "still up";
}

} // namespace
