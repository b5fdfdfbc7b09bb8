#pragma once
// Absolute paths against the program's base folder (the program record's).
// Any thread (the program record is made during start-up).
#include <string>

// True when the path begins with a separator, or with a drive, ':' and '\'
// ("C:\"): longer than 2 bytes with ':' and '\' at bytes 1 and 2.
bool FILE_is_absolute_path(const std::string& path);

// Prefixes a relative path with the base folder; absolute paths stay. The
// base folder is empty unless the program record names one, so relative
// paths stay relative to the working folder.
void FILE_make_path_absolute(std::string& path);
