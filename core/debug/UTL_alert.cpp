/*
 * Hands each alert to the installed handler first. When the handler does not take it (returns
 * false), the alert is logged as an error, copied to standard error as four lines, and then level
 * 5 or higher aborts, level 4 exits with status 1, and lower levels return.
 */
#include "core/debug/UTL_alert.h"

#include "core/debug/UTL_log.h"

#include <cstdio>
#include <cstdlib>

UTL_hook<bool(const std::string&, const std::string&, const std::string&, const std::string&, int, const char*, int)>
    UTL_alert_handler{"UTL_alert_handler", UTL_hook_default::nothing};

void UTL_alert(const std::string& text1, const std::string& text2, const std::string& text3, const std::string& text4,
               int level, const char* source_file, int line)
{
    if (UTL_alert_handler(text1, text2, text3, text4, level, source_file, line))
        return;
    // No shell yet: report where it can be read, and end the program for fatal levels.
    UTL_log_printf(UTL_log_error, "SYS", "Alert (level %d) at %s:%d: %s %s %s %s", level, source_file ? source_file : "",
                   line, text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str());
    // Flushed before the standard-error copy and any abort or exit, so the logged line is already
    // in the file if the process ends here.
    UTL_log_flush();
    std::fprintf(stderr, "%s\n%s\n%s\n%s\n", text1.c_str(), text2.c_str(), text3.c_str(), text4.c_str());
    if (level >= 5)
        std::abort();
    if (level == 4)
        std::exit(1);
}
