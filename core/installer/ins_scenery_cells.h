#pragma once
// The scenery cell grids (ins_globals.h): the cells the install directory
// offers, the cells an installation holds, and the preset selection of a
// demo. Main thread.
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"

#include <string>

// The cells a scenery file covers: its four region integers in file order
// (first longitude band, first latitude band, last longitude band, last
// latitude band, inclusive), limited to the grid. The integers come from the
// install directory: bands outside the grid cover nothing.
struct ins_cell_box {
    int first_longitude = 0;
    int first_latitude = 0;
    int last_longitude = -1;
    int last_latitude = -1;

    bool empty() const { return first_longitude > last_longitude || first_latitude > last_latitude; }
};
ins_cell_box ins_cell_box_of(const UTL_installer_file_version& version);

// Some cell of the box is set in the grid.
bool ins_cell_box_meets(const ins_cell_grid& grid, const ins_cell_box& box);

// The tile folder of a cell: "%+03d%+04d/" of its latitude and longitude
// (latitude 40, longitude -80: "+40-080/").
std::string ins_tile_folder_name(int longitude_band, int latitude_band);

// The cell lies in one of the three demo areas.
bool ins_is_demo_cell(int longitude_band, int latitude_band);

// Clears every cell of ins_selected_cells.
void ins_clear_region_table();

// Zeroes ins_selection_totals and ins_available_cells, then sets every cell
// that a scenery file of the install directory covers.
void ins_mark_scenery_cells();

// Fills ins_selected_cells and ins_installed_cells. A demo selects the demo
// areas and counts nothing as installed. Otherwise every cell for which a
// package folder of ins_destination + "Global Scenery/" (other than "Global
// Airports" and "Skyloom 12 Demo Areas") holds a non-empty tile folder under
// "Earth nav data/" is set in both grids, and nothing else.
void ins_scan_installed_scenery(bool demo);
