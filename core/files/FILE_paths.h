#pragma once
// Absolute paths against the program's base folder.
//
// The base folder is the program record's; start-up hands it down here once,
// before other threads exist (the program record lives in a higher folder).
// After that, every function here may be called from any thread.
#include <string>

// Sets the folder that relative paths are taken from (ending in '/', or empty
// to leave relative paths relative to the working folder). Start-up only.
void FILE_set_base_folder(const std::string& folder);
const std::string& FILE_base_folder();

// True when the path begins with a separator, or with a drive, ':' and '\'
// ("C:\"): longer than 2 bytes with ':' and '\' at bytes 1 and 2.
bool FILE_is_absolute_path(const std::string& path);

// Prefixes a relative path with the base folder; absolute paths stay.
void FILE_make_path_absolute(std::string& path);
