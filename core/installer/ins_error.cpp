/*
 * Fills an error record from a failure, keeping only the short form of the reporting source path,
 * or an empty one when no path is given.
 */
#include "core/installer/ins_error.h"

#include "core/files/FILE_ops.h"

void ins_error::set(FILE_result_code failure, std::string failed_subject, int failure_origin, const char* file, int line)
{
    code = failure;
    subject = std::move(failed_subject);
    origin = failure_origin;
    source_file = file ? FILE_short_source_path(file) : std::string();
    source_line = line;
}
