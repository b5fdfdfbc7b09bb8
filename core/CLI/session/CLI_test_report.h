#pragma once
// How test commands report: the pass and fail lines, the failure alert, the
// skip to the end of the failing test block with a screenshot, and the test
// state those read (test, subtest, label). The outcome of the whole run
// (a script line that did not parse, a failed test) becomes the program's
// exit status. Main thread only.
#include "core/CLI/CLI_base.h"

#include <string>
#include <vector>

class CLI_output_pipe;

// Where failures report their source (the alert's file).
inline constexpr const char* CLI_testing_source = "core/CLI/CLI_testing";

// The text with a double quote before and after it.
std::string CLI_quote(const std::string& text);

// Passed: "Test succeeded: found <found>". Failed: the failure line (with
// the label and the seconds when there are any), the "In file" line for a
// line above 0, a level-1 alert and, while a script session exists and
// "--dont_skip_tests" is not given, a skip of the script session to its next
// "test", "subtest", "end" or "quit" with a screenshot named after the
// expected text first.
void CLI_test_report(CLI_output_pipe* pipe, const std::string& expected, const std::string& found, bool passed,
                     double seconds, const std::string& file, int line);
// For command bodies run once: prints the tokens joined by single spaces,
// then reports with the file and line of the running command.
void CLI_report_with_tokens(CLI_output_pipe* pipe, const std::vector<std::string>& tokens,
                            const std::string& expected, const std::string& found, bool passed, double seconds);
// For command classes: prints the command's text, then reports with its own
// file and line.
void CLI_report(CLI_command& command, const std::string& expected, const std::string& found, bool passed,
                double seconds);

// The test state: names of the test and subtest blocks and the label that
// failure reports quote.
const std::string& CLI_test_name();
const std::string& CLI_subtest_name();
const std::string& CLI_current_label();
void CLI_set_label(const std::string& label);
// "test <string>" and "subtest <string>" (a first token containing "sub"
// names the subtest); both clear the label.
void CLI_test_begin(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
// "end": closes the subtest when one is open, else the test; clears the label.
void CLI_test_end(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
// Empties the test state (the command interface's shut-down).
void CLI_clear_test_state();

// The run's outcome as the program's exit status: 2 once a script line did
// not parse, else 1 once any test failed, else 0. Forgotten when the command
// interface starts.
int CLI_run_exit_status();
void CLI_note_script_parse_failure();
void CLI_reset_run_outcome();
