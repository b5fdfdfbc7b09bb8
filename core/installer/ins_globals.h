#pragma once
// Process-wide state of the install engine that the entry and the installer's screens set.
// Written on the main thread only, and never while a pipeline or scan runs;
// pipeline threads read it while they run.
#include <array>
#include <cstdint>
#include <string>

// The installation folder being worked on, ending in '/'.
extern std::string ins_destination;
// The system whose files are downloaded: 0 all, 1 macOS, 2 Windows (the default), 3 Linux ("--os").
extern int ins_target_os;
// The system temporary folder, ending in '/', where the server list and the
// install directory are downloaded.
extern std::string ins_temp_folder;
// Index of the chosen server in the parsed server list; 0 at every start.
extern int ins_server_index;
// The two totals of the selected download sizes, in bytes; zeroed at every start.
extern std::array<std::uint64_t, 2> ins_download_size_totals;
// The machine identifier ("XX:XX:XX:XX:XX:XX"; empty when no adapter gives
// one), sent with server requests and analytics.
extern std::string ins_machine_id;
