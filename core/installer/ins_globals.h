#pragma once
// Process-wide state of the install engine that the installer's screens set.
// Written on the main thread only, and never while a pipeline or scan runs;
// pipeline threads read it while they run.
#include <string>

// The installation folder being worked on, ending in '/'.
extern std::string ins_destination;
// The system whose files are downloaded: 0 all, 1 macOS, 2 Windows (the default), 3 Linux ("--os").
extern int ins_target_os;
// The system temporary folder, ending in '/', where the server list and the
// install directory are downloaded.
extern std::string ins_temp_folder;
