#include "core/installer/ins_error.h"

#include <cstring>

std::string ins_short_source_path(const char* path)
{
    if (!path)
        return {};
    std::string text = path;
    auto last = text.find_last_of("/\\");
    if (last == std::string::npos || last == 0)
        return text;
    auto before = text.find_last_of("/\\", last - 1);
    return before == std::string::npos ? text : text.substr(before + 1);
}

void ins_error::set(FILE_result_code failure, std::string failed_subject, int failure_origin, const char* file, int line)
{
    code = failure;
    subject = std::move(failed_subject);
    origin = failure_origin;
    source_file = ins_short_source_path(file);
    source_line = line;
}
