#pragma once
// The path forms the file layer shares (the absolute form is in FILE_paths.h):
// UTF-16 for system calls, portable ('/') and native ('\') forms, the
// absolute-path test, file-name cleaning, and the DOS date and time.
// Any thread: every function works on its arguments only.
#include "core/files/FILE_paths.h"

#include <cstdint>
#include <string>

// The UTF-16 form of the absolute path, for calls that take wide paths.
void FILE_wide_path(const std::string& path, std::u16string& out);

// Makes the text valid UTF-8 (a text that is not is re-read as Windows-1252,
// the system code page the program's paths come from), then turns every '\'
// and ':' into '/', leaving a leading drive prefix such as "C:\" alone.
void FILE_make_portable_path(std::string& path);

// The portable form with every '/' and '\' turned into '\'.
void FILE_make_native_path(std::string& path);

// The UTF-8 rule of the string utilities (str_is_valid_utf8).
bool FILE_is_valid_utf8(const std::string& text);

// The text without '/', '\', NUL, '<', '>', ':', '"', '|', '?', '*' and '~'.
std::string FILE_remove_illegal_name_chars(std::string text);

// Broken-down time as the C library's struct tm holds it (month 0..11, year
// since 1900). Returns the DOS date and time, or 0 when a field is out of range.
std::uint32_t FILE_dos_date_time(std::int32_t seconds, std::int32_t minutes, std::int32_t hours,
                                 std::int32_t day_of_month, std::int32_t month, std::int32_t year);
