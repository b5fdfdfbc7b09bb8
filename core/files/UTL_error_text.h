#pragma once
// Words for every FILE_result_code. Any thread: the tables are constant
// (the libcurl hook is installed before start-up).
#include "core/files/FILE_result_code.h"
#include "core/platform/UTL_hook.h"

#include <string>

// The user's text of a result code: empty for 0; the program's own, 7-Zip,
// zip, errno and HTTP texts translated; libcurl's and the system's texts as
// they come; "Error <domain>:<value>" for a code without a text.
std::string UTL_error_code_to_text(FILE_result_code code);

// The texts of libcurl's result codes come from the HTTP client, which lives
// above this folder and installs its text function; uninstalled (or without a
// text), a libcurl code reads "Error 1:<value>".
extern UTL_hook<const char*(int value)> UTL_curl_error_text;
