#pragma once
// The process-wide command-line option map. Filled once by the main thread
// before any other thread exists; read from any thread without a lock after.
#include <map>
#include <string>

struct UTL_cmdline_options {
    std::map<std::string, std::string> options; // name (dashes included) -> value
};

// The one option map of the process.
extern UTL_cmdline_options UTL_cmdline;

// Fills the map from the command-line text, then runs the early options
// ("--version", "--help", ...), which print and end the process.
void UTL_cmdline_parse(UTL_cmdline_options& options, const char* command_line);
void UTL_cmdline_early_options(UTL_cmdline_options& options);

bool UTL_cmdline_has_option(const UTL_cmdline_options& options, const char* name);
std::string UTL_cmdline_get_value(const UTL_cmdline_options& options, const char* name);
void UTL_cmdline_copy_options(const UTL_cmdline_options& options, std::map<std::string, std::string>& target);
bool UTL_is_automation_run(const UTL_cmdline_options& options);
bool UTL_automation_query(const UTL_cmdline_options& options, int kind);
