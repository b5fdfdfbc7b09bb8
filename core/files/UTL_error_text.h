#pragma once
// Words for every FILE_result_code. Any thread: the tables are constant.
#include "core/files/FILE_result_code.h"

#include <string>

// The user's text of a result code: empty for 0; the program's own, 7-Zip,
// zip, errno and HTTP texts translated; libcurl's and the system's texts as
// they come; "Error <domain>:<value>" for a code without a text.
std::string UTL_error_code_to_text(FILE_result_code code);
