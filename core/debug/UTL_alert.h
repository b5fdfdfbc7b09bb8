#pragma once
// The one alert entry of the program. Any thread.
//
// Lower folders raise alerts through UTL_alert; the application shell installs
// the handler that shows them (alert box, message box, queuing for the main
// thread). Until a handler is installed, an alert is logged and written to
// standard error, and levels 4 and 5 end the process.
#include <functional>
#include <string>

// Levels: 1 to 3 inform, 4 ends the program in order without saving, 5 aborts.
void UTL_alert(const std::string& text1, const std::string& text2, const std::string& text3, const std::string& text4,
               int level, const char* source_file, int line);

using UTL_alert_handler = std::function<void(const std::string&, const std::string&, const std::string&,
                                             const std::string&, int, const char*, int)>;
// Installed once by the shell at start-up, before other threads exist.
void UTL_alert_set_handler(UTL_alert_handler handler);
