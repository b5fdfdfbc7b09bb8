/*
 * Writes one framed error block to the log under `tag`, using printf formats from the caller for
 * the heading and subject lines.
 */
#include "core/installer/ins_stage_log.h"

#include "core/debug/UTL_log.h"
#include "core/files/UTL_error_text.h"

#include <string>

void ins_log_file_failure(const char* tag, const char* heading, const char* subject_label, const ins_error& error)
{
    static const char dashes[] = "-------------------------------------------------------------";
    UTL_log_printf(UTL_log_error, tag, "%s", dashes);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The heading is a format string from the caller, hence the suppressed warning; it must take
    // an int, a value and a string, in that order.
    UTL_log_printf(UTL_log_error, tag, heading, static_cast<int>(FILE_result_domain_of(error.code)),
                   FILE_result_value_of(error.code), UTL_error_code_to_text(error.code).c_str());
    UTL_log_printf(UTL_log_error, tag, subject_label, error.subject.c_str());
#pragma GCC diagnostic pop
    UTL_log_printf(UTL_log_error, tag, "At: %s:%d", error.source_file.c_str(), error.source_line);
    UTL_log_printf(UTL_log_error, tag, "%s", dashes);
}
