/*
 * Works the 36 by 18 scenery cell grids. It turns a scenery file's region into a clamped box of
 * cells and names a cell's tile folder. It fills the available grid from the install directory,
 * and the selected and installed grids from the tile folders found under the installation's
 * scenery packages. ins_mark_scenery_cells reads the loaded directory; ins_scan_installed_scenery
 * reads ins_destination.
 */
#include "core/installer/ins_scenery_cells.h"

#include "core/files/FILE_ops.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The demo areas in cells, inclusive.
constexpr ins_cell_box demo_areas[] = {
    {5, 12, 12, 16},  // longitudes -130 to -50, latitudes +30 to +80
    {17, 13, 19, 15}, // longitudes -10 to +20, latitudes +40 to +70
    {29, 5, 33, 8},   // longitudes +110 to +160, latitudes -40 to 0
};

bool in_box(const ins_cell_box& box, int longitude_band, int latitude_band)
{
    return longitude_band >= box.first_longitude && longitude_band <= box.last_longitude &&
           latitude_band >= box.first_latitude && latitude_band <= box.last_latitude;
}

bool has_entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::vector<int> kinds;
    // True only when the listing returns a positive count; entries of any kind count.
    return FILE_list_directory(folder, FILE_kind_any, names, kinds) > 0;
}

} // namespace

ins_cell_box ins_cell_box_of(const UTL_installer_file_version& version)
{
    ins_cell_box box;
    // A longitude region of -2 to 40 becomes bands 0 to 35. A region starting at 40 gives a first
    // band of 40 past a last of 35, an empty box that every loop skips.
    box.first_longitude = std::max(version.region[0], 0);
    box.first_latitude = std::max(version.region[1], 0);
    box.last_longitude = std::min(version.region[2], ins_longitude_bands - 1);
    box.last_latitude = std::min(version.region[3], ins_latitude_bands - 1);
    return box;
}

bool ins_cell_box_meets(const ins_cell_grid& grid, const ins_cell_box& box)
{
    // Stops at the first set cell; an empty box never enters the loop and gives false.
    for (int longitude = box.first_longitude; longitude <= box.last_longitude; ++longitude)
        for (int latitude = box.first_latitude; latitude <= box.last_latitude; ++latitude)
            if (grid[longitude][latitude])
                return true;
    return false;
}

std::string ins_tile_folder_name(int longitude_band, int latitude_band)
{
    char name[32];
    // Bands 0 and 0 give "-90-180/": the sign is always printed and the field widths include it.
    std::snprintf(name, sizeof name, "%+03d%+04d/", -90 + 10 * latitude_band, -180 + 10 * longitude_band);
    return name;
}

bool ins_is_demo_cell(int longitude_band, int latitude_band)
{
    return std::any_of(std::begin(demo_areas), std::end(demo_areas),
                       [&](const ins_cell_box& area) { return in_box(area, longitude_band, latitude_band); });
}

void ins_clear_region_table() { ins_selected_cells = {}; }

void ins_mark_scenery_cells()
{
    ins_selection_totals = {};
    ins_available_cells = {};
    UTL_installer_directory& directory = ins_directory();
    for (int index = 0; index < static_cast<int>(directory.files.size()); ++index) {
        const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        if (!version.scenery)
            continue;
        const ins_cell_box box = ins_cell_box_of(version);
        // Each covered cell is set to 1; overlapping files just set it again.
        for (int longitude = box.first_longitude; longitude <= box.last_longitude; ++longitude)
            for (int latitude = box.first_latitude; latitude <= box.last_latitude; ++latitude)
                ins_available_cells[longitude][latitude] = 1;
    }
}

void ins_scan_installed_scenery(bool demo)
{
    for (int longitude = 0; longitude < ins_longitude_bands; ++longitude)
        for (int latitude = 0; latitude < ins_latitude_bands; ++latitude) {
            // Every cell is rewritten here, so nothing from an earlier selection survives; outside
            // a demo all cells start unselected.
            ins_selected_cells[longitude][latitude] = demo && ins_is_demo_cell(longitude, latitude) ? 1 : 0;
            ins_installed_cells[longitude][latitude] = 0;
        }
    if (demo)
        return;

    const std::string scenery_folder = ins_destination + "Global Scenery/";
    std::vector<std::string> packages;
    std::vector<int> kinds;
    FILE_list_directory(scenery_folder, FILE_kind_any, packages, kinds);
    for (std::size_t i = 0; i < packages.size(); ++i) {
        // Only folders are scanned, and the demo-areas and airports packages are passed over, so
        // their tiles neither select a cell nor count as installed.
        if (kinds[i] != FILE_kind_folder || packages[i] == "Skyloom 12 Demo Areas" || packages[i] == "Global Airports")
            continue;
        const std::string tiles = scenery_folder + packages[i] + "/Earth nav data/";
        for (int longitude = 0; longitude < ins_longitude_bands; ++longitude)
            for (int latitude = 0; latitude < ins_latitude_bands; ++latitude)
                if (has_entries(tiles + ins_tile_folder_name(longitude, latitude))) {
                    ins_selected_cells[longitude][latitude] = 1;
                    ins_installed_cells[longitude][latitude] = 1;
                }
    }
}
