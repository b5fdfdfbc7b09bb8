#pragma once
// The UI test commands that wait and check: waits for a screen or a text,
// expectations that a screen is visible, hidden or popped out and that a
// text is visible, hidden, enabled or disabled, "pop_out" and the two
// listings, registered in the order of the command table. Each searches the
// live widget tree at most once per frame and reports through
// CLI_test_report: the expectations both outcomes, the others failures only.
// Main thread only.
#include "core/CLI/CLI_base.h"

#include <functional>
#include <string>
#include <vector>

// Waits until its predicate holds; with a time-out (seconds of real time
// since it started) it fails with the time-out as the report's seconds.
class cli_await_predicate : public CLI_command {
public:
    bool is_done() override;

    double timeout() const { return m_timeout; }

protected:
    // The time-out is the fourth token when the line has four and it is a
    // plain number (digits, signs, at most one point), else none (-1).
    cli_await_predicate(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, std::function<bool()> predicate,
                        std::string expected);

private:
    std::function<bool()> m_predicate;
    double m_timeout;
    std::string m_expected;
    std::string m_found = "it was missing";
};

// "wait ui <string> [<float>]": a controller of that debug name exists
// (ignoring case; visible or not).
class cli_wait_screen final : public cli_await_predicate {
public:
    cli_wait_screen(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
};

// "wait text <string> [<float>]": the text search finds a widget.
class cli_wait_text final : public cli_await_predicate {
public:
    cli_wait_text(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
};

// The bodies of "expect ui", "expect ui ... popped_out", "expect text" and
// "pop_out" (pipe, all tokens of the line).
void CLI_expect_ui(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
void CLI_expect_popped_out(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
void CLI_expect_text(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
void CLI_pop_out(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);

// Registers the table, in its order.
void CLI_register_ui_test_commands();
