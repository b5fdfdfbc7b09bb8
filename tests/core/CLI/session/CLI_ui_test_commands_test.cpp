// The widget-tree queries and the UI test commands that wait and check, over
// real widgets in the window manager's windows, laid out without drawing,
// on the test's clocks.
#include "core/CLI/session/CLI_ui_test_commands.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_widget_queries.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_font.h"

#include "core/CLI/cli_fixture.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/GUI/gui_text_fixtures.h"
#include "core/GUI/gui_window_test_support.h"
#include "core/GUI/test_skin_images.h"
#include "core/utils/option_scope.h"
#include "support/alert_recorder.h"

#include <gtest/gtest.h>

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
    std::string get_text() override { return {}; }
    void list_test_items(gui_text_areas& out) override { out = cells; }
    gui_text_areas cells;
};

// Commands enabled or not by id.
class commands_model final : public gui_command_provider {
public:
    void run_command(int) override {}
    bool is_command_enabled(int id) override { return id != disabled_id; }
    int disabled_id = -100;
};

class CLIUiQueries : public gui_test::window_test {
protected:
    CLIUiQueries()
    {
        CLI_shutdown();
        options.set("--testing");
        CLI_init();
        images.add("button.png", 40, 120);
        images.add("gear_icon.png", 40, 120);
        gui_get_text_style(3, style);
    }
    void TearDown() override
    {
        session.reset();
        CLI_shutdown();
        gui_test::window_test::TearDown();
    }

    // A window whose content covers the rectangle; its content widget.
    gui_widget* screen(const std::string& name, const gui_rect& rect, bool show = true)
    {
        return window(name, rect, 1, 0, show)->root_widget();
    }
    gui_action_button* button(gui_widget* parent, const std::string& label, const gui_rect& rect, int id = 1,
                              const std::string& image = "button.png")
    {
        auto* b = new gui_action_button(parent, image, "", id, true, true, &commands, style, 0, false, 0);
        b->set_label(label);
        b->set_rect(rect);
        return b;
    }
    widget* label(gui_widget* parent, const std::string& text, const gui_rect& rect)
    {
        auto* w = new widget(text, parent);
        w->set_rect(rect);
        return w;
    }
    gui_edit_text* text_box(gui_widget* parent, const std::string& name, const gui_rect& rect)
    {
        auto* box = new gui_edit_text(3, &texts, &font, parent, false, 0, 50, 2, "", UTL_postcard([] {}));
        box->set_name(name);
        box->set_rect(rect);
        return box;
    }
    // Moves the command interface's clocks on.
    static void advance(double seconds)
    {
        cli_test_real_seconds += seconds;
        cli_test_sim_seconds += seconds;
    }
    static std::vector<std::string> texts_of(const CLI_widget_list& list)
    {
        std::vector<std::string> out;
        for (gui_widget* w : list)
            out.push_back(w->get_text());
        return out;
    }

    // Runs the lines on a session and frames of the command interface (and
    // of the toolkit) until it is idle; what its pipe and standard output got.
    std::string run(const std::vector<std::string>& lines, int frames = 3)
    {
        if (!session)
            session = std::make_unique<CLI_session>(&pipe);
        for (const std::string& line : lines)
            EXPECT_TRUE(session->queue_line(line, "", 0)) << line;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < frames; ++i) {
            CLI_per_frame();
            run_frame();
        }
        testing::internal::GetCapturedStderr();
        standard_output = testing::internal::GetCapturedStdout();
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
    std::string standard_output;
};

TEST_F(CLIUiQueries, MatchesRankByMatcherBeforeTreeOrderAndHelpAndImagesFollow)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    button(content, "install later", {0, 0, 50, 20});
    widget* helped = label(content, "Help me", {0, 30, 50, 50});
    helped->set_help_text("Ask for Install help");
    button(content, "Install", {0, 60, 50, 80});
    gui_action_button* gear = button(content, "", {60, 0, 100, 20}, 2, "gear_icon.png");
    label(content, "INSTALL", {60, 30, 100, 50});
    label(content, "Reinstall now", {60, 60, 100, 80});
    run_frame();

    EXPECT_EQ(texts_of(get_widgets_by_text("Install", "")),
              (tokens{"Install", "INSTALL", "install later", "Reinstall now", "Help me"}))
        << "exact, same length ignoring case, prefix ignoring case, contained, then the help text";
    // A widget matched by its text and by its help text is listed twice.
    EXPECT_EQ(texts_of(get_widgets_by_text("Help me", "")), (tokens{"Help me"}));
    helped->set_help_text("Help me out");
    EXPECT_EQ(texts_of(get_widgets_by_text("Help me", "")), (tokens{"Help me", "Help me"}));
    EXPECT_EQ(get_widgets_by_text("gear", ""), (CLI_widget_list{gear})) << "found by its image name";
}

TEST_F(CLIUiQueries, HiddenWindowsAndTransparentSubtreesAreNeverFound)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    widget* faded = label(content, "outer", {0, 0, 100, 100});
    label(faded, "Ghost", {10, 10, 50, 50});
    faded->set_alpha(0.0f);
    gui_widget* hidden = screen("secret screen", {0, 0, 100, 100}, false);
    label(hidden, "Secret", {0, 0, 50, 50});
    run_frame();
    EXPECT_TRUE(get_widgets_by_text("Ghost", "").empty());
    EXPECT_TRUE(get_widgets_by_text("Secret", "").empty());
    faded->set_alpha(1.0f);
    EXPECT_EQ(texts_of(get_widgets_by_text("Ghost", "")), (tokens{"Ghost"}));
    // The hidden window's controller is still known by its name (ignoring case).
    EXPECT_EQ(find_controllers_by_name("SECRET SCREEN").size(), 1u);
}

TEST_F(CLIUiQueries, AContainerIsMatchedByDescriptionOrByTheNearestControllersName)
{
    gui_widget* content = screen("Main screen", {0, 0, 200, 200});
    label(content, "Apply", {0, 0, 50, 20});
    label(content, "Place holder", {0, 100, 200, 200})->set_id(40);
    gui_test::controller options_panel("Options panel", nullptr);
    auto* panel_root = new widget("panel", nullptr);
    panel_root->set_rect({0, 100, 200, 200});
    options_panel.set_root_widget(panel_root);
    controllers.front()->add_child_at(40, &options_panel);
    widget* inner = label(panel_root, "Apply", {0, 120, 50, 140});
    run_frame();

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
    controllers.front()->remove_child_at(40, &options_panel);
}

TEST_F(CLIUiQueries, ATableCellIsFoundAndClickedAtItsCentre)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    auto* table = new cells_widget("table", content);
    table->set_rect({0, 0, 200, 100});
    table->cells = {{"Europe", {0, 0, 100, 20}}, {"North America", {100, 20, 200, 40}}};
    run_frame();
    EXPECT_EQ(get_widgets_by_text("north america", ""), (CLI_widget_list{table}));
    EXPECT_EQ(CLI_text_target_point(table, "North America"), (std::pair<double, double>{150.0, 30.0}));
    EXPECT_EQ(CLI_text_target_point(table, "Asia"), (std::pair<double, double>{100.0, 50.0})) << "the bounds' centre";
}

TEST_F(CLIUiQueries, DumpsNameButtonsByImageAndCountTextBoxesWithoutLabels)
{
    gui_widget* content = screen("main", {0, 0, 200, 200});
    button(content, "Next", {0, 0, 50, 20})->set_help_text("Go on");
    button(content, "", {60, 0, 100, 20}, 2, "gear_icon.png");
    text_box(content, "", {0, 50, 100, 70});
    text_box(content, "", {0, 80, 100, 100});
    run_frame();
    EXPECT_EQ(run({"dump buttons"}), "Executing:     dump buttons\nNext: Go on\ngear_icon.png\n");
    EXPECT_EQ(run({"dump text_boxes"}),
              "Executing:     dump text_boxes\nSkipped 2 text boxes due to missing debug labels\n");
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
    for (const auto& c : cases)
        EXPECT_EQ(run({c.line}), "Executing:     " + c.line + "\n" + c.line + "\n" + c.report);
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
    commands.disabled_id = 7;
    label(content, "Title", {0, 50, 100, 70});
    run_frame();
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
    EXPECT_EQ(run({"wait text Later 2"}), "Executing:     wait text Later 2\n");
    advance(1.0);
    EXPECT_EQ(run({}), "") << "one second in: still waiting";
    advance(1.5);
    EXPECT_EQ(run({}), "wait text Later 2\nTest failed: expected text \"Later\" in the widget hierarchy, but found it "
                       "was missing after 2.0 seconds\n");

    // An exponent is no time-out: it waits on.
    EXPECT_EQ(run({"wait text Later 1e3"}), "Executing:     wait text Later 1e3\n");
    advance(5000);
    EXPECT_EQ(run({}), "");
    label(content, "Later on", {0, 0, 50, 20});
    run_frame();
    EXPECT_EQ(run({"wait ui Main"}), "Executing:     wait ui Main\n") << "both end quietly";
    EXPECT_TRUE(session->idle());
    EXPECT_EQ(run({"wait ui Other 0.5"}), "Executing:     wait ui Other 0.5\n");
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
        {"pop_out <string>", "Pops out the specified window, if supported"},
        {"dump text_boxes", "Prints the IDs of all text boxes currently in the widget hierarchy"},
        {"dump buttons", "Prints the button text and help text (where applicable) of all buttons currently in the "
                         "widget hierarchy"},
        {"label <string>", "Applies a label in the output to all future expect statements for the remainder of the "
                           "(sub)test or until the next label"},
        {"label <string> <float>", "Applies a label in the output, and also shows a big text version of the label "
                                   "onscreen for the number of seconds you specify"},
        {"test <string>", "Start a 'test' block"},
        {"subtest <string>", "Start a subtest with a test"},
        {"end", "End a test or subtest"},
        {"quit", "Exit the app"},
        {"script <string>", ""},
        {"mempool state", ""},
    };
    const auto& entries = CLI_registry();
    ASSERT_GE(entries.size(), std::size(rows));
    const std::size_t first = entries.size() - std::size(rows);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        tokens pattern;
        CLI_tokenize(rows[i].first, pattern);
        EXPECT_EQ(entries[first + i].tokens, pattern) << rows[i].first;
        EXPECT_EQ(entries[first + i].help, rows[i].second) << rows[i].first;
    }
}

} // namespace
