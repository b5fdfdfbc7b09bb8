/*
 * Defines the UI test commands that scripts use and registers each with its pattern and help text.
 * Waiting commands are cli_await_predicate objects that poll a lambda until it holds or until an
 * optional timeout, taken from the fourth token, passes. Expectations are plain functions: they
 * look up windows by debug name or widgets by text, build the expected and found texts, and report
 * through CLI_report_with_tokens. Several patterns share one handler, which tells them apart by
 * the tokens it gets. Click, typing, checkbox and key-press commands are registered from their own
 * command classes.
 */
#include "core/CLI/session/CLI_ui_test_commands.h"

#include "core/CLI/session/CLI_key_names.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/CLI/session/cli_click.h"
#include "core/CLI/session/cli_keyboard.h"
#include "core/CLI/session/CLI_widget_queries.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_string.h"

#include <cstdlib>
#include <iostream>

namespace {

using tokens_t = std::vector<std::string>;

// An index past the end gives an empty string, so a handler can read tokens that a shorter pattern
// lacks: for "expect ui x", token(tokens, 3) is "".
std::string token(const tokens_t& tokens, std::size_t index) { return index < tokens.size() ? tokens[index] : ""; }

// Only a four-token line such as "wait ui main 2.5" has a timeout, 2.5 here; "wait ui main" gives
// -1, which is_done takes to mean no timeout.
double timeout_of(const tokens_t& tokens)
{
    if (tokens.size() != 4 || !str_is_number(tokens[3]))
        return -1.0;
    return static_cast<float>(std::strtod(tokens[3].c_str(), nullptr));
}

// The window of the first controller of that name, or null.
gui_widget_controller* window_named(const std::string& name)
{
    CLI_controller_list found = find_controllers_by_name(name);
    return found.empty() ? nullptr : find_window_controller(found.front());
}

template <class Command>
std::unique_ptr<CLI_command_factory> simple()
{
    // Each call makes its own factory object, so one command class can be registered under several
    // patterns.
    return std::make_unique<CLI_simple_factory<Command>>();
}

} // namespace

cli_await_predicate::cli_await_predicate(CLI_output_pipe* pipe, const tokens_t& tokens,
                                         std::function<bool()> predicate, std::string expected)
    : CLI_command(pipe, tokens, 1), m_predicate(std::move(predicate)), m_timeout(timeout_of(tokens)),
      m_expected(std::move(expected))
{
}

bool cli_await_predicate::is_done()
{
    // The time is measured on the real clock from start_wall_time and is checked before the
    // predicate, so a predicate that holds only after the limit still fails. The failure reports
    // the timeout as its seconds ("after 2.5 seconds"), and returning true ends the command.
    if (m_timeout != -1.0 && CLI_real_seconds() - start_wall_time > m_timeout) {
        CLI_report(*this, m_expected, m_found, false, m_timeout);
        return true;
    }
    // With no timeout the command waits as long as it takes; once the predicate holds it ends
    // without printing anything.
    return m_predicate();
}

// The name is captured by value, so the lambda does not depend on the token list outliving the
// constructor.
cli_wait_screen::cli_wait_screen(CLI_output_pipe* pipe, const tokens_t& tokens)
    : cli_await_predicate(
          pipe, tokens, [name = token(tokens, 2)] { return !find_controllers_by_name(name).empty(); },
          "Screen " + CLI_quote(token(tokens, 2)) + " visible")
{
}

// Passes an empty container, as CLI_expect_text does when no trailing "in <string>" is given.
cli_wait_text::cli_wait_text(CLI_output_pipe* pipe, const tokens_t& tokens)
    : cli_await_predicate(
          pipe, tokens, [text = token(tokens, 2)] { return !get_widgets_by_text(text, "").empty(); },
          "text " + CLI_quote(token(tokens, 2)) + " in the widget hierarchy")
{
}

void CLI_expect_ui(CLI_output_pipe* pipe, const tokens_t& tokens)
{
    const std::string name = CLI_quote(token(tokens, 2));
    // Three tokens ("expect ui x") means visible is wanted; with a fourth token only "visible"
    // wants visible, so "hidden" wants hidden.
    const bool want_visible = tokens.size() == 3 || token(tokens, 3) == "visible";
    gui_widget_controller* window = window_named(token(tokens, 2));
    // A window that is not found counts as not visible, so "hidden" passes for a missing name,
    // while the found text then reads "not in WC hierarchy".
    const bool visible = window && gui_window_mgr().is_window_visible(window);
    const std::string expected = name + (want_visible ? " visible" : " hidden");
    const std::string found = window ? name + (visible ? " visible" : " hidden") : name + " not in WC hierarchy";
    CLI_report_with_tokens(pipe, tokens, expected, found, visible == want_visible, 0.0);
}

void CLI_expect_popped_out(CLI_output_pipe* pipe, const tokens_t& tokens)
{
    const std::string name = CLI_quote(token(tokens, 2));
    gui_floating_window_mgr& manager = gui_window_mgr();
    gui_widget_controller* window = window_named(token(tokens, 2));
    const bool visible = window && manager.is_window_visible(window);
    // Passes only when the window exists, is visible and is popped out.
    const bool passed = visible && manager.is_popped_out(window);
    const std::string expected = name + " popped out";
    std::string found = expected;
    // A missing window and a hidden window both read "not visible".
    if (!passed)
        found = name + (visible ? " visible, but not popped out" : " not visible");
    CLI_report_with_tokens(pipe, tokens, expected, found, passed, 0.0);
}

void CLI_expect_text(CLI_output_pipe* pipe, const tokens_t& tokens)
{
    const std::string text = token(tokens, 2);
    const std::string form = token(tokens, 3);
    // Every form except "hidden" wants the text present, including "in" (from "expect text x in
    // y") and the empty form of "expect text x".
    const bool want_present = form != "hidden";
    const bool want_enabled = form == "enabled", want_disabled = form == "disabled";
    // The container comes only from a trailing "in <name>" on a line of at least five tokens: both
    // "expect text OK in dlg" and "expect text OK enabled in dlg" give "dlg".
    const std::string container = tokens.size() >= 5 && tokens[tokens.size() - 2] == "in" ? tokens.back() : "";

    CLI_widget_list found = get_widgets_by_text(text, container);
    // Presence is decided first; the enabled or disabled check then looks only at the first match.
    bool passed = want_present == !found.empty();
    if (passed && (want_enabled || want_disabled)) {
        // Only a button tells whether it is enabled; anything else keeps the result.
        if (auto* button = dynamic_cast<gui_basic_button*>(found.front()))
            passed = button->is_enabled() == want_enabled;
    }

    std::string place = container.empty() ? "widget hierarchy" : container;
    // On a pass with matches, the place names the first match as "<controller debug
    // name>-><description>", or its description alone when it has no controller; "unnamed widget"
    // covers an empty description.
    if (passed && !found.empty()) {
        gui_widget* first = found.front();
        gui_widget_controller* controller = first->get_controller();
        place = controller ? controller->debug_name() + "->" + first->describe() : first->describe();
        if (place.empty())
            place = "unnamed widget";
    }
    if (!passed) {
        // On a failure the number of matches and each match's address go to standard output, not
        // to the command's pipe.
        std::cout << "Found " << found.size() << " matching widgets\n";
        for (gui_widget* widget : found)
            std::cout << static_cast<const void*>(widget) << "\n";
        std::cout.flush();
    }
    const std::string quoted = CLI_quote(text);
    // A passing hidden check on "Save" with no container reads "\"Save\" not in widget hierarchy",
    // since the place keeps its default when nothing matched.
    const std::string found_text = quoted + (found.empty() ? " not" : "") + " in " + place;
    std::string expected = quoted + (want_present ? " visible" : " hidden");
    if (want_enabled)
        expected += " and enabled";
    if (want_disabled)
        expected += " and disabled";
    CLI_report_with_tokens(pipe, tokens, expected, found_text, passed, 0.0);
}

void CLI_pop_out(CLI_output_pipe* pipe, const tokens_t& tokens)
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    gui_widget_controller* window = window_named(token(tokens, 1));
    // Only a visible window is popped out, and that prints nothing; a hidden window gets the same
    // failure text as a missing one.
    if (window && manager.is_window_visible(window)) {
        manager.set_window_positioning_mode(window, gui_window_popped_out, -1);
        return;
    }
    const std::string name = CLI_quote(token(tokens, 1));
    CLI_report_with_tokens(pipe, tokens, name + " visible", name + " missing from the widget hierarchy", false, 0.0);
}

void CLI_register_ui_test_commands()
{
    // The patterns with and without a trailing <float> register the same class; timeout_of tells
    // them apart by token count.
    CLI_register_command("wait ui <string>", simple<cli_wait_screen>(),
                         "Waits indefinitely for a screen with the given debug name to exist in the widget "
                         "hierarchy");
    CLI_register_command("wait ui <string> <float>", simple<cli_wait_screen>(),
                         "Waits up to the specified amount of time (in seconds) for a screen with the given debug "
                         "name to exist in the widget hierarchy");
    CLI_register_command("wait text <string>", simple<cli_wait_text>(),
                         "Waits indefinitely for the given text to exist in the widget hierarchy");
    CLI_register_command("wait text <string> <float>", simple<cli_wait_text>(),
                         "Waits up to the specified amount of time (in seconds) for the given text to exist in the "
                         "widget hierarchy");
    // A lambda, so that each of the three patterns below gets its own factory.
    const auto expect_ui = [] { return CLI_make_callable_factory(&CLI_expect_ui); };
    CLI_register_command("expect ui <string>", expect_ui(), "ALIAS expect ui <string> visible");
    CLI_register_command("expect ui <string> visible", expect_ui(),
                         "Fails if there is no visible widget controller with the specified debug name");
    CLI_register_command("expect ui <string> hidden", expect_ui(),
                         "Succeeds if there is no visible widget controller in the hierarchy with the specified "
                         "debug name");
    CLI_register_command("expect ui <string> popped_out", CLI_make_callable_factory(&CLI_expect_popped_out),
                         "Succeeds if there is a popout window that has a widget controller with the specified "
                         "debug name");
    // All ten patterns map to CLI_expect_text, which reads the form from the fourth token and the
    // container from a trailing "in <string>".
    const std::pair<const char*, const char*> expect_text_rows[] = {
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
    };
    for (const auto& [pattern, help] : expect_text_rows)
        CLI_register_command(pattern, CLI_make_callable_factory(&CLI_expect_text), help);
    CLI_register_command("click <string>", simple<cli_click_text>(),
                         "Clicks the UI element with the specified text; if no UI element matches, we fall back to "
                         "searching the help (a.k.a. hover/mouseover/popover) text");
    CLI_register_command("click_if_exists <string>", simple<cli_click_text_if_exists>(),
                         "Clicks the UI element with the specified text if it exists; if no UI element matches, we "
                         "fall back to searching the help (a.k.a. hover/mouseover/popover) text. If we then still "
                         "don't find the widget, no error is raised");
    CLI_register_command("double_click <string>", std::make_unique<cli_double_click_text_factory>(),
                         "Double-clicks the UI element with the specified text; if no UI element matches, we fall "
                         "back to searching the help (a.k.a. hover/mouseover/popover) text");
    CLI_register_command("click at <int> <int> for <float>", simple<cli_click_raw>(),
                         "Clicks the UI at a given location for a given amount of time.");
    // "check" and "uncheck" share one class, which must tell them apart from the first token.
    CLI_register_command("check <string>", simple<cli_checkbox>(),
                         "Checks the checkbox with the specified text if and only if that box was previously "
                         "un-checked");
    CLI_register_command("uncheck <string>", simple<cli_checkbox>(),
                         "Un-checks the checkbox with the specified text if and only if that box was previously "
                         "checked");
    CLI_register_command("type <string>", simple<cli_type>(),
                         "Simulates typing the indicated text, one keypress every other frame");
    // The help text is built from the class's own shortest and longest lengths, so it follows any
    // change to them.
    CLI_register_command("mash keyboard", simple<cli_mash_keyboard>(),
                         string_printf("Simulates typing a random string of ASCII characters, between %d and %d "
                                    "characters long (inclusive)",
                                    cli_mash_keyboard::shortest, cli_mash_keyboard::longest));
    CLI_register_command("mash keyboard <int>", simple<cli_mash_keyboard>(),
                         "Simulates typing a random string of a fixed number of ASCII characters");
    CLI_register_command("pop_out <string>", CLI_make_callable_factory(&CLI_pop_out),
                         "Pops out the specified window, if supported");
    // Two patterns for each key name, "press <name>" and "press <name> <int>", both on
    // cli_special_key.
    for (const CLI_key_name& key : CLI_key_names()) {
        const char* name = key.name.c_str();
        CLI_register_command(string_printf("press %s", name), simple<cli_special_key>(),
                             string_printf("Simulates pressing the %s key/shortcut", name));
        CLI_register_command(string_printf("press %s <int>", name), simple<cli_special_key>(),
                             string_printf("Simulates pressing the %s key/shortcut a number of times", name));
    }
    CLI_register_command("dump text_boxes", CLI_make_callable_factory(&CLI_dump_text_boxes),
                         "Prints the IDs of all text boxes currently in the widget hierarchy");
    CLI_register_command("dump buttons", CLI_make_callable_factory(&CLI_dump_buttons),
                         "Prints the button text and help text (where applicable) of all buttons currently in the "
                         "widget hierarchy");
}
