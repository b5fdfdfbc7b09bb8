/*
 * Writes one error line to the installer log and flushes it at once, skipping records with no
 * error and the cancelled code, which equals the (4u << 28) | 105u value the disc reader sets.
 */
#include "core/debug/UTL_log.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/ins_error.h"

void ins_error::log() const
{
    if (code == 0 || code == 0x40000069u) // cancelled downloads are not worth a line
        return;
    UTL_log_printf(UTL_log_error, "INS", "Error processing %s: %s (%s:%d)", subject.c_str(),
                   UTL_error_code_to_text(code).c_str(), source_file.c_str(), source_line);
    UTL_log_flush();
}
