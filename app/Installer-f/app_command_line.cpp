/*
 * Rebuilds one command-line text from argv, skipping the program's name and quoting option values
 * that hold blanks.
 */
#include "app/Installer-f/app_command_line.h"

#include <cstring>

namespace {
bool has_blank(const std::string& text) { return text.find_first_of(" \t\n\v\f\r") != std::string::npos; }
} // namespace

std::string app_command_line_text(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        size_t equals = argument.find('=');
        // For example, --dir=My Folder becomes --dir="My Folder". An argument that already holds a
        // double quote is left as it is.
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos && has_blank(argument) &&
            argument.find('"') == std::string::npos)
            argument = argument.substr(0, equals + 1) + "\"" + argument.substr(equals + 1) + "\"";
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}
