#pragma once
// Process-wide state of the install engine that the entry and the installer's screens set.
// Written on the main thread only, and never while a pipeline or scan runs;
// pipeline threads read it while they run.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class ins_analytics_recorder;

// The installation folder being worked on, ending in '/'.
extern std::string ins_destination;
// The system whose files are downloaded: 0 all, 1 macOS, 2 Windows (the default), 3 Linux ("--os").
extern int ins_target_os;
// The system temporary folder, ending in '/', where the server list and the
// install directory are downloaded.
extern std::string ins_temp_folder;
// Index of the chosen server in the parsed server list; 0 at every start.
extern int ins_server_index;
// The machine identifier ("XX:XX:XX:XX:XX:XX"; empty when no adapter gives
// one), sent with server requests and analytics.
extern std::string ins_machine_id;
// The disc the download scheduler reads from: -1 the network, 0 and up a disc.
extern int ins_current_disc;
// The analytics option: 0 at start; the licence-agreement step turns it on,
// the user may switch it there. A closed session is uploaded only while it is on.
extern int ins_send_analytics;
// The one analytics recorder, made by the entry and freed at shut-down
// without sending what it holds.
extern std::unique_ptr<ins_analytics_recorder> ins_analytics;

// Which files of the install directory this installation wants at all
// (ins_set_package_filter, ins_package_wanted).
struct ins_package_filter_flags {
    int simulator_files = 1;
    int scenery_files = 1;
    int extras_0x10 = 0;
    int extras_0x20 = 0;
};
extern ins_package_filter_flags ins_package_filter;

// Scenery cells of 10 by 10 degrees: [longitude band][latitude band], 0 or 1.
// Longitude band n covers -180 + 10n to -170 + 10n degrees, latitude band m
// covers -90 + 10m to -80 + 10m degrees.
inline constexpr int ins_longitude_bands = 36;
inline constexpr int ins_latitude_bands = 18;
using ins_cell_grid = std::array<std::array<int, ins_latitude_bands>, ins_longitude_bands>;
// The cells the user selected (the world map writes them; the comparison reads them).
extern ins_cell_grid ins_selected_cells;
// The cells that some scenery file of the install directory covers.
extern ins_cell_grid ins_available_cells;
// The cells for which an installed scenery package holds tile data.
extern ins_cell_grid ins_installed_cells;

// What the current selection means, for the disk-space and summary screens.
struct ins_selection_totals_record {
    double download_size = 0.0;  // kilobytes of the files to download
    double installed_size = 0.0; // kilobytes they take once installed
    int selected_count = 0;      // files to download
    int delete_count = 0;        // installed files to delete
};
extern ins_selection_totals_record ins_selection_totals;
// Bytes per second of the last full-product install directory download: the
// disk-space summary's estimate of the download time. 0 until measured.
extern float ins_transfer_rate;
