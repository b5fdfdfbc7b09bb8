/*
 * Keeps the test state (test, subtest and label names) and the run's outcome in function-local
 * statics, and turns each expectation's result into report lines. CLI_report and
 * CLI_report_with_tokens print the command's text, then hand over to CLI_test_report. On a failure
 * it marks the run failed, prints a line shaped by whether there is a label and a nonzero time,
 * raises an alert whose location line comes from the test and subtest names, and skips the script
 * session past the failing block. CLI_test_begin and CLI_test_end set and clear those names, and
 * CLI_run_exit_status reads the outcome flags.
 */
#include "core/CLI/session/CLI_test_report.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_script_runner.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/cli_take_screenshot.h"
#include "core/debug/UTL_alert.h"
#include "core/utils/UTL_cmdline.h"

#include <algorithm>

namespace {

// Test and subtest are set by CLI_test_begin and cleared one level at a time by CLI_test_end; the
// label is set by CLI_set_label and cleared by both.
struct test_state {
    std::string test;
    std::string subtest;
    std::string label;
};

// A function-local static is built on its first call, so it is ready no matter when other files'
// statics are set up.
test_state& state()
{
    static test_state names;
    return names;
}

// During a run both flags only ever go from false to true; CLI_reset_run_outcome puts them back to
// false.
struct run_outcome {
    bool parse_failed = false;
    bool test_failed = false;
};

run_outcome& outcome()
{
    static run_outcome value;
    return value;
}

// One space between tokens and none at either end: {"expect", "ui", "x"} gives "expect ui x", and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& tokens)
{
    std::string line;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += tokens[i];
    }
    return line;
}

// Takes a screenshot named after the failed expectation, then goes on at
// the end of the failing block. The screenshot prints on the script
// session's own pipe: the reporting command's pipe may be gone by then.
void skip_failed_block(const std::string& expected)
{
    CLI_session* session = CLI_script_session();
    // With no script session there is nothing to skip, and "--dont_skip_tests" keeps the script
    // running straight on after a failure.
    if (!session || UTL_cmdline_has_option(UTL_cmdline, "--dont_skip_tests"))
        return;
    std::string name = "Expected " + expected;
    // Slashes and backslashes are removed, so expected "a/b" gives the screenshot name "Expected
    // ab".
    std::erase_if(name, [](char c) { return c == '/' || c == '\\'; });
    CLI_command_list insert;
    insert.push_back(std::make_unique<cli_take_screenshot>(session->pipe(), name));
    // The screenshot command is inserted so that it runs first once the session reaches the next
    // of these block keywords.
    session->skip_to({"test", "subtest", "end", "quit"}, std::move(insert));
}

} // namespace

std::string CLI_quote(const std::string& text) { return "\"" + text + "\""; }

void CLI_test_report(CLI_output_pipe* pipe, const std::string& expected, const std::string& found, bool passed,
                     double seconds, const std::string& file, int line)
{
    if (passed) {
        CLI_printf(pipe, "Test succeeded: found %s\n", found.c_str());
        return;
    }
    outcome().test_failed = true;
    const test_state& names = state();
    const bool labelled = !names.label.empty();
    const bool timed = seconds != 0.0; // a NaN is timed too
    if (labelled && timed)
        CLI_printf(pipe, "Test failed: during \"%s\", expected %s, but found %s after %.1f seconds.\n",
                   names.label.c_str(), expected.c_str(), found.c_str(), seconds);
    else if (labelled)
        CLI_printf(pipe, "Test failed: during \"%s\", expected %s, but found %s\n", names.label.c_str(),
                   expected.c_str(), found.c_str());
    else if (timed)
        CLI_printf(pipe, "Test failed: expected %s, but found %s after %.1f seconds\n", expected.c_str(),
                   found.c_str(), seconds);
    else
        CLI_printf(pipe, "Test failed: expected %s, but found %s\n", expected.c_str(), found.c_str());
    // A line of 0 or below means the report has no source position, so no "In file" line is
    // printed.
    if (line > 0)
        CLI_printf(pipe, "Test failed: In file '%s', line %d\n", file.c_str(), line);
    if (pipe)
        pipe->flush();

    std::string title = "Test failed";
    // With the label "load" the title reads Test failed during "load"!, and with no label it is
    // just Test failed!.
    title += labelled ? " during " + CLI_quote(names.label) + "!" : "!";
    std::string where;
    // Stays empty outside a test; with test "a" and subtest "b" it reads "In test: a > b".
    if (!names.test.empty()) {
        where = "In test: " + names.test;
        if (!names.subtest.empty())
            where += " > " + names.subtest;
    }
    UTL_alert(title, "Expected " + expected, "But found " + found, where, 1, CLI_testing_source, __LINE__);
    skip_failed_block(expected);
}

void CLI_report_with_tokens(CLI_output_pipe* pipe, const std::vector<std::string>& tokens,
                            const std::string& expected, const std::string& found, bool passed, double seconds)
{
    CLI_printf(pipe, "%s\n", joined(tokens).c_str());
    CLI_test_report(pipe, expected, found, passed, seconds, CLI_current_file(), CLI_current_line());
}

void CLI_report(CLI_command& command, const std::string& expected, const std::string& found, bool passed,
                double seconds)
{
    CLI_printf(command.pipe, "%s\n", command.text.c_str());
    CLI_test_report(command.pipe, expected, found, passed, seconds, command.file, command.line);
}

const std::string& CLI_test_name() { return state().test; }
const std::string& CLI_subtest_name() { return state().subtest; }
const std::string& CLI_current_label() { return state().label; }
void CLI_set_label(const std::string& label) { state().label = label; }

void CLI_test_begin(CLI_output_pipe*, const std::vector<std::string>& tokens)
{
    test_state& names = state();
    // With only the keyword, the name is empty; "test" and "subtest" both come here and are told
    // apart by "sub" in the first token.
    const std::string name = tokens.size() >= 2 ? tokens[1] : "";
    if (!tokens.empty() && tokens[0].find("sub") != std::string::npos)
        names.subtest = name;
    else
        names.test = name;
    names.label.clear();
}

void CLI_test_end(CLI_output_pipe*, const std::vector<std::string>&)
{
    test_state& names = state();
    // Closes one level only: while a subtest is open, "end" clears just the subtest, and a second
    // "end" clears the test.
    if (!names.subtest.empty())
        names.subtest.clear();
    else
        names.test.clear();
    names.label.clear();
}

void CLI_clear_test_state() { state() = {}; }

int CLI_run_exit_status()
{
    if (outcome().parse_failed)
        return 2;
    return outcome().test_failed ? 1 : 0;
}

void CLI_note_script_parse_failure() { outcome().parse_failed = true; }

void CLI_reset_run_outcome() { outcome() = {}; }
