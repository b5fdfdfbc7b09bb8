/*
 * Builds the region table once from two constant lists, rectangles and single cells, each naming
 * its region by number. It also turns a region selection into values of the install engine's cell
 * grid. The names and image names are parallel arrays read by the same region numbers.
 */
#include "app/Installer-f/ins_region_table.h"

#include <algorithm>

// Empty until ins_build_region_masks runs; after that it holds one set per region, indexed by
// region number.
std::vector<ins_cell_set> ins_region_masks;

// Indexed by region number, the same numbers the rectangles and single cells below use for each
// region.
const std::array<std::string, ins_region_count> ins_region_names = {
        "Eastern United States",
        "Western United States",
        "Eastern Canada, Greenland, & Iceland",
        "Western Canada & Alaska",
        "Mexico & Northern South America",
        "Southern South America",
        "Northwestern Africa",
        "Southern Africa",
        "Middle East",
        "Western Europe",
        "Eastern Europe",
        "Scandinavia",
        "Western Russia",
        "Siberia",
        "West-Central Asia",
        "Southeast Asia",
        "Southwestern Asia",
        "China & Mongolia",
        "Australia & New Zealand",
        "Pacific Islands (Left)",
        "Pacific Islands (Right)",
};

const std::array<std::string, ins_region_count> ins_region_images = {
        "ins_map_region_eastern_us.png",
        "ins_map_region_western_us.png",
        "ins_map_region_eastern_canada.png",
        "ins_map_region_western_canada.png",
        "ins_map_region_central_america.png",
        "ins_map_region_south_america.png",
        "ins_map_region_northwest_africa.png",
        "ins_map_region_southern_africa.png",
        "ins_map_region_middle_east.png",
        "ins_map_region_western_europe.png",
        "ins_map_region_eastern_europe.png",
        "ins_map_region_scandinavia.png",
        "ins_map_region_western_russia.png",
        "ins_map_region_siberia.png",
        "ins_map_region_west_central_asia.png",
        "ins_map_region_southeast_asia.png",
        "ins_map_region_southwestern_asia.png",
        "ins_map_region_china_mongolia.png",
        "ins_map_region_australia.png",
        "ins_map_region_islands_left.png",
        "ins_map_region_islands_right.png",
};

namespace {

// Inclusive at both ends; a rectangle may reach past the region rows or the
// last column, where it marks nothing.
struct cell_rectangle {
    int region, first_column, first_row, last_column, last_row;
};
struct single_cell {
    int region, column, row;
};

// Each entry's first number is its region. {0, 8, 11, 12, 13} marks columns 8..12 of rows 11..13,
// which is 15 cells of region 0. Row 2 of {5, 9, 2, 14, 10} and column 36 of {15, 35, 6, 36, 7}
// lie outside the build loops and mark nothing.
constexpr cell_rectangle rectangles[] = {
        {0, 8, 11, 12, 13},
        {1, 5, 11, 8, 13},   {1, 1, 10, 3, 12},
        {2, 8, 13, 15, 16},  {2, 15, 15, 17, 16},
        {3, 1, 13, 8, 17},
        {4, 6, 9, 12, 11},   {4, 6, 12, 7, 12},
        {5, 9, 2, 14, 10},   {5, 15, 3, 15, 6},
        {6, 15, 9, 20, 12},  {6, 21, 9, 21, 11},  {6, 22, 10, 23, 10},
        {7, 16, 3, 24, 9},
        {8, 21, 10, 24, 12}, {8, 20, 11, 21, 12},
        {9, 14, 12, 20, 14},
        {10, 20, 12, 22, 14},
        {11, 18, 14, 22, 17},
        {12, 21, 14, 28, 17},
        {13, 28, 13, 35, 17}, {13, 0, 14, 1, 16},
        {14, 23, 12, 26, 14}, {14, 22, 13, 22, 14},
        {15, 27, 8, 33, 11}, {15, 34, 8, 35, 8},  {15, 30, 12, 35, 13}, {15, 35, 6, 36, 7},
        {16, 24, 8, 27, 12},
        {17, 26, 11, 30, 14}, {17, 25, 12, 25, 13},
        {18, 27, 3, 35, 7},  {18, 31, 8, 32, 8},  {18, 0, 3, 6, 10},
        {19, 0, 2, 4, 13},   {19, 7, 3, 9, 9},
        {20, 25, 3, 25, 6},  {20, 30, 11, 30, 12}, {20, 31, 9, 32, 13}, {20, 33, 6, 35, 14},
};

// These are set one by one with no bound check, so each must name a column 0..35 and a row 3..17.
// For example, {3, 0, 14} is cell index 0 * 18 + 14 = 14.
constexpr single_cell single_cells[] = {
        {3, 0, 14},  {6, 22, 9},  {6, 23, 9},  {8, 22, 13},  {9, 17, 15},  {12, 21, 13}, {12, 22, 13},
        {12, 26, 13}, {12, 28, 13}, {15, 33, 7}, {16, 28, 11}, {17, 31, 13}, {20, 32, 14},
};

} // namespace

bool ins_cells_empty(const ins_cell_set& cells)
{
    return std::all_of(cells.words.begin(), cells.words.end(), [](std::uint64_t w) { return w == 0; });
}

void ins_build_region_masks()
{
    // Builds only once: later calls, such as from a second world map, leave the table as it is.
    if (!ins_region_masks.empty())
        return;
    ins_region_masks.assign(ins_region_count, ins_cell_set{});
    // Tests every region cell against every rectangle, so a cell inside rectangles of several
    // regions is set in each of their masks.
    for (int column = 0; column < ins_longitude_bands; ++column)
        for (int row = ins_region_first_row; row <= ins_region_last_row; ++row)
            for (const cell_rectangle& r : rectangles)
                if (r.first_column <= column && column <= r.last_column && r.first_row <= row && row <= r.last_row)
                    ins_region_masks[static_cast<std::size_t>(r.region)].set(ins_cell_index(column, row));
    for (const single_cell& c : single_cells)
        ins_region_masks[static_cast<std::size_t>(c.region)].set(ins_cell_index(c.column, c.row));
}

void ins_regions_to_cells(const ins_region_selection& selection, const std::vector<ins_cell_set>& masks,
                          ins_cell_grid& grid)
{
    ins_cell_set wanted;
    // Unselected regions and numbers outside the table are skipped, and a region missing from the
    // selection counts as unselected.
    for (const auto& [region, selected] : selection)
        if (selected && region >= 0 && static_cast<std::size_t>(region) < masks.size())
            wanted |= masks[static_cast<std::size_t>(region)];
    // The union of all masks: the cells any selection could reach.
    ins_cell_set coverable;
    for (const ins_cell_set& mask : masks)
        coverable |= mask;
    for (int column = 0; column < ins_longitude_bands; ++column)
        for (int row = ins_region_first_row; row <= ins_region_last_row; ++row) {
            const int cell = ins_cell_index(column, row);
            // Cells outside every mask keep their value. A covered cell becomes 1 when a selected
            // region holds it and 0 otherwise, so deselecting region 3 clears its cells unless
            // another selected region shares them.
            if (coverable.test(cell))
                grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = wanted.test(cell) ? 1 : 0;
        }
}
