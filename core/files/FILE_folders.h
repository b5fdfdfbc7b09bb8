#pragma once
// The program's own path, the special folders and the two path splitters.
// Any thread. Paths use '/'; folders handed out here end in '/'.
#include <string>

// Kinds of FILE_get_os_dir.
enum FILE_os_dir_kind : int {
    FILE_dir_program_folder = 0,
    FILE_dir_program_file = 1,
    FILE_dir_desktop = 2,
    FILE_dir_temp = 3,
    FILE_dir_local_app_data = 4,
    FILE_dir_home = 5,
};

// Kind 2: the program's folder (ending in '/'); any other kind: its file.
std::string get_program_path(int kind);

// 0 program folder, 1 program file, 2 desktop, 3 the private per-run
// temporary folder (empty when it could not be made), 4 local application data ("<data home>/Skyloom/",
// made with mode 0700 when missing), 5 the user's home folder (where a new
// installation goes by default); any other kind gives the file-system root "/".
std::string FILE_get_os_dir(int kind);

// The program's own files live under "Output/" (shader caches, screenshots,
// reports): such a relative path is resolved against the local application
// data folder, never the working folder. Other paths come back unchanged.
std::string FILE_resolve_output_path(const std::string& path);

// Everything up to and including the last separator ('/' or '\'); a single
// separator at the very end does not count, so a folder gives its parent. A
// bare drive ("C:", "C:/") is returned whole; no separator gives "".
std::string path_folder_part(const std::string& path);

// What follows the last separator, by the same rule (a folder keeps its
// trailing '/'); a path without separator is returned whole.
std::string FILE_last_path_component(const std::string& path);
