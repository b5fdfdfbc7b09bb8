#pragma once
// The process-wide command-line option map. Filled once by the main thread
// before any other thread exists; read from any thread without a lock after.
// The command listing's hooks are installed before the command line is parsed.
#include "core/platform/UTL_hook.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct UTL_cmdline_options {
    std::map<std::string, std::string> options; // name (dashes included) -> value
};

// The one option map of the process.
extern UTL_cmdline_options UTL_cmdline;

// Fills the map from the command-line text, then runs the early options
// ("--version", "--help", ...), which print and end the process.
void UTL_cmdline_parse(UTL_cmdline_options& options, const char* command_line);
void UTL_cmdline_early_options(UTL_cmdline_options& options);
// The first half of UTL_cmdline_parse: fills the map, runs no early option.
void UTL_cmdline_tokenize(UTL_cmdline_options& options, const char* command_line);

// One token of a command line as the tokenizer splits it: its bytes
// [begin, end) in the text, and its option name (empty for a dropped token).
struct UTL_cmdline_token {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string name;
    std::string value;
};
std::vector<UTL_cmdline_token> UTL_cmdline_tokens(const char* command_line);

// The text that the first early option present prints, or nothing when no
// early option applies and start-up goes on.
std::optional<std::string> UTL_cmdline_early_option_text(const UTL_cmdline_options& options);

bool UTL_cmdline_has_option(const UTL_cmdline_options& options, const char* name);
std::string UTL_cmdline_get_value(const UTL_cmdline_options& options, const char* name);
void UTL_cmdline_copy_options(const UTL_cmdline_options& options, std::map<std::string, std::string>& target);
bool UTL_is_automation_run(const UTL_cmdline_options& options);
bool UTL_automation_query(const UTL_cmdline_options& options, int kind);

// The named commands as "--cmnds" lists them. The command registry sits above
// this folder and installs these; uninstalled, there are no commands to list.
struct UTL_cmdline_named_command {
    std::string name;
    std::string description;
};
// Every named command in id order.
extern UTL_hook<std::vector<UTL_cmdline_named_command>()> UTL_cmdline_named_commands;
// Name completion of the registry for a prefix, in any order.
extern UTL_hook<std::vector<std::string>(const std::string& prefix)> UTL_cmdline_complete_command;

// The full "--help" text.
const std::string& UTL_cmdline_help_text();
