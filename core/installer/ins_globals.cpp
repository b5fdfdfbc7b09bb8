/*
 * Defines the install engine's shared globals with their starting values; the cell grids and the
 * totals start zeroed, and no analytics recorder exists until one is assigned.
 */
#include "core/installer/ins_globals.h"

#include "core/installer/analytics_recorder.h"

std::string ins_destination;
int ins_target_os = 2;
std::string ins_temp_folder;
int ins_server_index = 0;
std::string ins_machine_id;
int ins_current_disc = -1;
int ins_send_analytics = 0;
std::unique_ptr<ins_analytics_recorder> ins_analytics;
ins_package_filter_flags ins_package_filter;
ins_cell_grid ins_selected_cells{};
ins_cell_grid ins_available_cells{};
ins_cell_grid ins_installed_cells{};
ins_selection_totals_record ins_selection_totals;
float ins_transfer_rate = 0.0f;
