#pragma once
// The debug log: one call for every line, from any thread.
// Every function here may be called from any thread.
#include <cstdarg>
#include <fstream>
#include <string>

// Levels of UTL_log_printf; printed as "D/", "I/", "W/", "E/".
enum UTL_log_level : int { UTL_log_debug = 0, UTL_log_info = 1, UTL_log_warning = 2, UTL_log_error = 3 };

// One line: "%d:%02d:%06.3f %s%s: " (running time, level prefix, category tag),
// then the message; cut to 8192 bytes and ended by a newline.
void UTL_log_printf(int level, const char* category, const char* format, ...) __attribute__((format(printf, 3, 4)));
void UTL_log_vprintf(int level, const char* category, const char* format, va_list args);

// Hands every stored byte to the file at once.
void UTL_log_flush();
void UTL_log_flush_now();

// Opens "Skyloom Installer Log.txt" in the folder (created anew).
void UTL_log_open_files(const char* folder, bool lock_only);
void UTL_log_write_header();
void UTL_log_close();

// The log file's stream, for the few lines written without the line prefix.
extern std::ofstream UTL_log_stream;

// Writes text into UTL_log_stream as given (no line prefix) under the log's
// lock, so that it never tears a line another thread is writing.
void UTL_log_write_text(const std::string& text);
