// The region table against the table the map images are drawn from, the
// selection written into the wanted-cells grid, and the search from
// installed cells to the cheapest cover of regions.
#include "app/Installer-f/ins_region_search.h"
#include "app/Installer-f/ins_region_table.h"
#include "core/installer/ins_scenery_cells.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <set>
#include <utility>

namespace {

using cell = std::pair<int, int>; // column, row

// Every column and row band is tested, turning a cell bit set into (column, row) pairs that print
// readably when a comparison fails.
std::set<cell> cells_of(const ins_cell_set& set)
{
    std::set<cell> out;
    for (int column = 0; column < ins_longitude_bands; ++column)
        for (int row = 0; row < ins_latitude_bands; ++row)
            if (set.test(ins_cell_index(column, row)))
                out.insert({column, row});
    return out;
}

// The grid is indexed [column][row] and value-initialized to zero; each listed cell becomes 1.
ins_cell_grid grid_of(const std::set<cell>& cells)
{
    ins_cell_grid grid{};
    for (auto [column, row] : cells)
        grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = 1;
    return grid;
}

// Both ranges are inclusive: block(5, 12, 12, 16) is 8 columns by 5 rows, 40 cells.
std::set<cell> block(int c0, int c1, int r0, int r1)
{
    std::set<cell> out;
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
            out.insert({c, r});
    return out;
}

class RegionTable : public testing::Test {
protected:
    // The masks are built before every test; since a build happens only once, later tests share
    // the first table.
    void SetUp() override { ins_build_region_masks(); }
};

TEST_F(RegionTable, MasksHoldTheirCellsAndLeaveTheKnownCellsUncovered)
{
    // Regions overlap: these sizes add up to 756, while the union covers 519 of the 540 cells in
    // rows 3 to 17.
    const std::vector<int> sizes = {15, 21, 36, 41, 23, 52, 31, 63, 15, 22, 9, 20, 36, 46, 14, 45, 21, 23, 103, 76, 44};
    ASSERT_EQ(ins_region_masks.size(), 21u);
    std::set<cell> covered;
    for (std::size_t region = 0; region < 21; ++region) {
        const std::set<cell> cells = cells_of(ins_region_masks[region]);
        EXPECT_EQ(static_cast<int>(cells.size()), sizes[region]) << "region " << region;
        EXPECT_EQ(ins_region_masks[region].count(), sizes[region]);
        for (auto [column, row] : cells)
            EXPECT_TRUE(row >= 3 && row <= 17) << "region " << region << " holds row " << row;
        covered.insert(cells.begin(), cells.end());
    }
    std::set<cell> uncovered;
    // block(0, 35, 3, 17) is the 36 by 15 cells that any region may hold.
    for (auto c : block(0, 35, 3, 17))
        if (!covered.count(c))
            uncovered.insert(c);
    // 7 single cells, 9 in row 17 and 5 in column 26 make 21 cells no region holds.
    std::set<cell> expected = {{0, 17}, {13, 11}, {13, 12}, {14, 11}, {15, 7}, {15, 8}, {25, 7}};
    for (int c = 9; c <= 17; ++c)
        expected.insert({c, 17});
    for (int r = 3; r <= 7; ++r)
        expected.insert({26, r});
    EXPECT_EQ(uncovered, expected);

    // Built once: a second call keeps the table.
    ins_region_masks[0].set(ins_cell_index(0, 0));
    ins_build_region_masks();
    EXPECT_TRUE(ins_region_masks[0].test(ins_cell_index(0, 0)));
    ins_region_masks[0].reset(ins_cell_index(0, 0));
}

TEST_F(RegionTable, TheProgramsTableIsTheOneTheImagesAreDrawnFrom)
{
    std::ifstream file(std::string(SKYLOOM_TOOLS_DIR) + "/world_map_regions.json");
    ASSERT_TRUE(file.good());
    Json::Value table;
    file >> table;
    const Json::Value& regions = table["regions"];
    ASSERT_EQ(regions.size(), 21u);
    for (Json::ArrayIndex region = 0; region < regions.size(); ++region) {
        const Json::Value& entry = regions[region];
        EXPECT_EQ(entry["name"].asString(), ins_region_names[region]);
        EXPECT_EQ(entry["image"].asString(), ins_region_images[region]);
        std::set<cell> cells;
        // Each rectangle is [c0, r0, c1, r1], inclusive, clipped to columns 0 to 35 and rows 3 to
        // 17.
        for (const Json::Value& r : entry["rectangles"])
            for (int c = std::max(r[0].asInt(), 0); c <= std::min(r[2].asInt(), 35); ++c)
                for (int row = std::max(r[1].asInt(), 3); row <= std::min(r[3].asInt(), 17); ++row)
                    cells.insert({c, row});
        // Single cells are added as listed, without clipping.
        for (const Json::Value& c : entry["cells"])
            cells.insert({c[0].asInt(), c[1].asInt()});
        EXPECT_EQ(cells_of(ins_region_masks[region]), cells) << "region " << region;
    }
}

TEST_F(RegionTable, SelectedRegionsWriteOnlyTheCellsSomeRegionCovers)
{
    ins_cell_grid grid{};
    // Starting from all 1s shows which cells the selection clears.
    for (auto& column : grid)
        column.fill(1);
    ins_region_selection selection;
    for (int region = 0; region < 21; ++region)
        selection[region] = region == 10;
    // Cells of selected regions become 1 and cells only unselected regions hold become 0; cells no
    // region holds are left as they were.
    ins_regions_to_cells(selection, ins_region_masks, grid);
    int set_count = 0;
    for (int column = 0; column < 36; ++column)
        for (int row = 0; row < 18; ++row) {
            const bool in_region = ins_region_masks[10].test(ins_cell_index(column, row));
            const bool coverable = [&] {
                for (const ins_cell_set& mask : ins_region_masks)
                    if (mask.test(ins_cell_index(column, row)))
                        return true;
                return false;
            }();
            const int value = grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
            // Rows 0..2 and the uncovered cells keep their 1; covered cells follow the selection.
            EXPECT_EQ(value, !coverable || in_region ? 1 : 0) << column << ", " << row;
            set_count += value;
        }
    // 108 cells in rows 0 to 2, the 21 uncovered cells and region 10's 9 cells.
    EXPECT_EQ(set_count, 36 * 3 + 21 + 9);
}

struct search_case {
    const char* what;
    std::set<cell> installed;
    std::vector<int> regions;
    int cost;
};

TEST_F(RegionTable, TheSearchFindsTheCheapestCoverFirstInDepthFirstOrder)
{
    // 40 + 9 + 20 = 69 default cells.
    std::set<cell> defaults = block(5, 12, 12, 16);
    defaults.merge(block(17, 19, 13, 15));
    defaults.merge(block(29, 33, 5, 8));
    // One cell of each region that has a cell no other region holds.
    std::set<cell> own_cells;
    for (int region = 0; region < 21; ++region)
        for (auto c : cells_of(ins_region_masks[static_cast<std::size_t>(region)])) {
            int holders = 0;
            for (const ins_cell_set& mask : ins_region_masks)
                holders += mask.test(ins_cell_index(c.first, c.second));
            // Only the first cell a region holds alone is taken, thanks to the break, so each such
            // region gives exactly one.
            if (holders == 1) {
                own_cells.insert(c);
                break;
            }
        }
    // The expected cover all_but_10 shows region 10 as the region without a cell of its own.
    ASSERT_EQ(own_cells.size(), 20u) << "every region but one has a cell of its own";
    std::set<cell> australia = cells_of(ins_region_masks[18]);
    std::set<cell> australia_and_uncovered = australia;
    // {26, 5} is one of the uncovered cells in column 26, so no region can take it and the cover
    // stays {18}.
    australia_and_uncovered.insert({26, 5});
    std::vector<int> all_but_10;
    for (int r = 0; r < 21; ++r)
        if (r != 10)
            all_but_10.push_back(r);

    const search_case cases[] = {
            {"the default cells of a new installation", defaults, {0, 1, 2, 3, 9, 11, 15, 18}, 203},
            {"exactly one region's cells", australia, {18}, 0},
            {"an uncovered cell beside them is left out", australia_and_uncovered, {18}, 0},
            {"rows 0-2 only", {{5, 0}, {20, 2}}, {}, 0},
            {"nothing", {}, {}, 0},
            {"tied covers: the first found stays", {{0, 14}, {23, 15}}, {3, 12}, 75},
            {"an own cell of every region that has one", own_cells, all_but_10, 499},
    };
    for (const search_case& c : cases) {
        // 21 is the region limit; the last test shows a limit of 7 returns no cover for the
        // defaults.
        const ins_region_cover cover = ins_find_region_cover(ins_installed_set(grid_of(c.installed)), 21);
        // The cost is compared only for non-empty covers.
        if (!c.regions.empty()) {
            EXPECT_EQ(cover.cost, c.cost) << c.what;
        }
        ins_region_set set = 0;
        for (int r : c.regions)
            set |= 1u << r;
        EXPECT_EQ(cover.regions, set) << c.what;
    }
    // The tie: {12, 13} costs the same as {3, 12}.
    const ins_cell_set tie = ins_installed_set(grid_of({{0, 14}, {23, 15}}));
    // Both covers cost 75, yet the search returned {3, 12}, the one found first.
    EXPECT_EQ(ins_region_set_cost((1u << 12) | (1u << 13), tie), 75);
    EXPECT_EQ(ins_region_set_cost((1u << 3) | (1u << 12), tie), 75);
}

TEST_F(RegionTable, TheDefaultCellsOfTheInstallEngineSelectTheirRegionsAndTheLimitStopsTheSearch)
{
    // The demo preset fills the grid with the default cells.
    ins_scan_installed_scenery(true);
    // The preset's cells need the same eight regions as the defaults case built by hand.
    EXPECT_EQ(ins_regions_for_cells(ins_selected_cells, 21), (std::vector<int>{0, 1, 2, 3, 9, 11, 15, 18}));
    // Eight regions are needed: a limit of seven finds no complete cover.
    EXPECT_TRUE(ins_regions_for_cells(ins_selected_cells, 7).empty());
    ins_clear_region_table();
}

TEST_F(RegionTable, NewCellsAreTheRegionsCellsStillToCover)
{
    ins_cell_set to_cover;
    // Only this cell lies in region 0, so the new cells are the region's mask intersected with
    // `to_cover`.
    to_cover.set(ins_cell_index(10, 12)); // in region 0 (8-12 x 11-13)
    to_cover.set(ins_cell_index(30, 5));  // not in region 0
    const std::set<cell> fresh = cells_of(ins_region_new_cells(0, to_cover));
    EXPECT_EQ(fresh, (std::set<cell>{{10, 12}}));
    // Region 10 holds neither cell, so its result is empty.
    EXPECT_TRUE(ins_cells_empty(ins_region_new_cells(10, to_cover)));
    // `to_cover` keeps its cells after both calls.
    EXPECT_FALSE(ins_cells_empty(to_cover));
}

} // namespace
