#pragma once
// The debug log: one call for every line, from any thread.
// Every function here may be called from any thread; its hooks are installed
// once at start-up before other threads exist.
#include "core/platform/UTL_hook.h"

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

// Levels of UTL_log_printf; printed as "D/", "I/", "W/", "E/".
enum UTL_log_level : int { UTL_log_debug = 0, UTL_log_info = 1, UTL_log_warning = 2, UTL_log_error = 3 };

// One line: "%d:%02d:%06.3f %s%s: " (running time, level prefix, category tag),
// then the message; cut to 8192 bytes and ended by a newline.
void UTL_log_printf(int level, const char* category, const char* format, ...) __attribute__((format(printf, 3, 4)));
void UTL_log_vprintf(int level, const char* category, const char* format, va_list args);

// Hands every stored byte to the file at once.
void UTL_log_flush();
void UTL_log_flush_now();

// Takes the log lock; unless lock_only, opens "Skyloom Installer Log.txt" in
// the folder (created anew) with its staging buffers.
void UTL_log_open_files(const char* folder, bool lock_only);
// Writes the header (program, build, start time, system, memory, folders).
void UTL_log_write_header();
// Flushes and closes the file; later lines are dropped.
void UTL_log_close();

// The log file's stream, for the few lines written without the line prefix.
// Write to it through UTL_log_write_unprefixed, which takes the log's lock.
extern std::ofstream UTL_log_stream;

// Writes text into the log file as it is (no prefix) and flushes it.
void UTL_log_write_unprefixed(std::string_view text);

// The full path of the log file, empty until it was opened.
std::string UTL_log_file_path();

// The folder that a log path names: everything up to and including its last
// '/', or the whole path when it has none (a folder named without a trailing
// '/' therefore selects the folder above it).
std::string UTL_log_folder_from_path(const std::string& path);

// Running time of the line prefix, in seconds: the frame timer's elapsed time;
// uninstalled, every line shows 0:00:00.000.
extern UTL_hook<double()> UTL_log_elapsed_seconds;

// Whether every line also goes to standard output (the shell's
// "debug/log_2_printf" setting); uninstalled, lines go to the file only.
extern UTL_hook<bool()> UTL_log_echo_to_stdout;

// The system record that the header reads and fills, owned by core/utils;
// uninstalled, the processor description is empty, the file system counts as
// case-insensitive and the record is not updated.
extern UTL_hook<std::string()> UTL_log_processor_description;
extern UTL_hook<void(bool is_64bit, const std::string& os_text)> UTL_log_set_operating_system;
extern UTL_hook<void(int memory_class)> UTL_log_set_memory_class;
extern UTL_hook<bool()> UTL_log_file_system_case_sensitive;

// Memory class of the header for a physical memory size in whole megabytes:
// 1, 2, 3, 4, 6, 8, 16, 32, 64 or 128; 0 above 131072 (the class stays as it was).
int UTL_log_memory_class(std::uint64_t megabytes);
