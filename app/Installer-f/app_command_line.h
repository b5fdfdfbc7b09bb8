#pragma once
// The command-line text that the installer's entry reads. Main thread.
#include <string>

// Joins the arguments after the program's name with blanks, as one text.
// An option ("--name=value") whose value holds white space gets its value
// in double quotes, so that the option map reads it back whole.
std::string app_command_line_text(int argc, const char* const* argv);
