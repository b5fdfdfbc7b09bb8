#pragma once
// The user's and the process's special folders on Linux. Any thread.
// Folders are returned without a trailing '/'.
#include <string>

namespace platform {

// $HOME, else the home folder of the user's password entry; "/" when neither is known.
std::string home_folder();

// $XDG_DESKTOP_DIR, else ~/Desktop when it exists, else the home folder.
std::string desktop_folder();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string data_home_folder();

// The process's private temporary folder: made with mode 0700 under $TMPDIR
// (else /tmp) on first use and removed with its contents when the process
// exits normally. Empty when it could not be made.
const std::string& private_temp_folder();

// The full path of the running program; empty when it cannot be read.
std::string executable_path();

} // namespace platform
