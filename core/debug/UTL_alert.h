#pragma once
// The one alert entry of the program. Any thread.
//
// Lower folders raise alerts through UTL_alert; the application shell installs
// the handler that shows them (alert box, message box, queuing for the main
// thread). Without a handler (or when it leaves the alert), an alert is logged
// and written to standard error, and levels 4 and 5 end the process.
#include "core/platform/UTL_hook.h"

#include <string>

// Levels: 1 to 3 inform, 4 ends the program in order without saving, 5 aborts.
void UTL_alert(const std::string& text1, const std::string& text2, const std::string& text3, const std::string& text4,
               int level, const char* source_file, int line);

// The shell's handler, with UTL_alert's arguments; true when it took the alert.
extern UTL_hook<bool(const std::string& text1, const std::string& text2, const std::string& text3,
                     const std::string& text4, int level, const char* source_file, int line)>
    UTL_alert_handler;
