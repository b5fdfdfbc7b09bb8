// The package filter and the scenery cell grids: which files an installation
// wants, which cells the directory offers, which an installation holds.
#include "core/installer/ins_scenery_cells.h"

#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "directory_fixture.h"
#include "install_test_support.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Adds up every entry of the grid, so for grids of 0 and 1 it gives the number of marked cells.
int count_cells(const ins_cell_grid& grid)
{
    int count = 0;
    for (const auto& band : grid)
        for (int cell : band)
            count += cell;
    return count;
}

using ins_scenery_cells = directory_fixture;

// The six entries are numbered 0 to 5 in the order listed. The fifth field picks the system a file
// is for, and the cases show 0 means every system. The sixth field marks an extra, and the seventh
// marks scenery.
TEST_F(ins_scenery_cells, the_package_filter_decides_by_kind_extras_and_system)
{
    set_fixture_directory({
        {"sim.txt"},
        {"scenery.dsf", "", false, {}, 0, 0, true},
        {"extra10.txt", "", false, {}, 0, 0x10},
        {"extra20.dsf", "", false, {}, 0, 0x20, true},
        {"windows.txt", "", false, {}, 2},
        {"mac.txt", "", false, {}, 1},
    });
    // Each case sets the three filter switches and the target system, then lists in entry order
    // whether ins_package_wanted should accept each file. For example, with {0,1,1,2} the
    // simulator files are off, so extra10.txt is refused while extra20.dsf is accepted as scenery.
    struct filter_case {
        int simulator, scenery, extras, target_os;
        int wanted[6];
        bool includes_scenery;
    } cases[] = {
        {1, 1, 0, 2, {1, 1, 0, 0, 1, 0}, true},
        {1, 1, 1, 2, {1, 1, 1, 1, 1, 0}, true},
        {0, 1, 1, 2, {0, 1, 0, 1, 0, 0}, true}, // extras are files of their kind too
        {1, 0, 1, 2, {1, 0, 1, 0, 1, 0}, false},
        {1, 1, 0, 1, {1, 1, 0, 0, 0, 1}, true},
        {1, 1, 0, 0, {1, 1, 0, 0, 0, 0}, true}, // every system: only files for every system
    };
    // The filter and ins_target_os are globals, so each case sets both before it queries. The
    // failure message names the file, the three switches and the system.
    for (const filter_case& c : cases) {
        ins_set_package_filter(c.simulator, c.scenery, c.extras);
        ins_target_os = c.target_os;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ins_package_wanted(i), c.wanted[i])
                << fixture_version(i).path << " with " << c.simulator << c.scenery << c.extras << " os "
                << c.target_os;
        // In these cases the answer follows the scenery switch alone, whatever the other switches
        // and the system are.
        EXPECT_EQ(ins_filter_includes_scenery(), c.includes_scenery);
    }
}

TEST_F(ins_scenery_cells, tile_folders_and_demo_areas)
{
    // The first index is longitude and the second is latitude, each in 10-degree steps from -180
    // and -90. For (10,13): 13*10-90 = +40 and 10*10-180 = -80, which gives "+40-080/".
    EXPECT_EQ(ins_tile_folder_name(10, 13), "+40-080/");
    EXPECT_EQ(ins_tile_folder_name(0, 0), "-90-180/");
    EXPECT_EQ(ins_tile_folder_name(35, 17), "+80+170/");
    EXPECT_EQ(ins_tile_folder_name(22, 5), "-40+040/");

    // Stale marks show that the demo scan replaces the selection and empties the installed grid,
    // rather than adding to them.
    ins_selected_cells[0][0] = 1;
    ins_installed_cells[0][0] = 1;
    ins_scan_installed_scenery(true);
    EXPECT_EQ(count_cells(ins_selected_cells), 69) << "40 + 9 + 20 cells";
    EXPECT_EQ(count_cells(ins_installed_cells), 0);
    // Cells inside the demo areas are checked first, then cells just outside their edges.
    for (auto [longitude, latitude] : {std::pair{5, 12}, {12, 16}, {17, 13}, {19, 15}, {29, 5}, {33, 8}})
        EXPECT_EQ(ins_selected_cells[longitude][latitude], 1) << longitude << "," << latitude;
    for (auto [longitude, latitude] : {std::pair{4, 12}, {13, 16}, {5, 17}, {20, 14}, {29, 9}})
        EXPECT_EQ(ins_selected_cells[longitude][latitude], 0) << longitude << "," << latitude;

    // Clearing the region table also drops every selected cell.
    ins_clear_region_table();
    EXPECT_EQ(count_cells(ins_selected_cells), 0);
}

TEST_F(ins_scenery_cells, installed_scenery_marks_only_tiles_holding_data_in_real_packages)
{
    // A scenery cell counts only when it has a file under "Earth nav data" of a package folder.
    // The empty +50+050 folder, the Global Airports and demo packages, and a loose file in "Global
    // Scenery" all leave the grid untouched.
    scratch_dir install;
    ins_destination = install.path();
    ASSERT_NO_FATAL_FAILURE(write_tree(install.path(), {
                                   {"Global Scenery/P/Earth nav data/+40-080/f", "tile"},
                                   {"Global Scenery/Q/Earth nav data/-40+080/g", "tile"},
                                   {"Global Scenery/Q/Earth nav data/+40-080/h", "the same cell again"},
                                   {"Global Scenery/Global Airports/Earth nav data/+10+010/a", "airports"},
                                   {"Global Scenery/Skyloom 12 Demo Areas/Earth nav data/+20+020/d", "demo"},
                                   {"Global Scenery/a file, not a package", "x"},
                               }));
    std::filesystem::create_directories(install / "Global Scenery/P/Earth nav data/+50+050");
    ins_selected_cells[0][0] = 1; // a selection left from before goes
    ins_scan_installed_scenery(false);
    // +40-080 maps to [10][13] and -40+080 maps to [(80+180)/10][(-40+90)/10] = [26][5]. Q's
    // second +40-080 tile lands on a cell already marked, so the count stays at 2.
    EXPECT_EQ(count_cells(ins_installed_cells), 2);
    EXPECT_EQ(ins_installed_cells[10][13], 1);
    EXPECT_EQ(ins_installed_cells[26][5], 1);
    // The scan also copies the installed cells into the selection, which clears the stale [0][0].
    EXPECT_EQ(ins_selected_cells, ins_installed_cells);

    // Without a scenery folder nothing is installed.
    ins_destination = install / "nowhere/";
    // A destination with no scenery folder clears both grids.
    ins_scan_installed_scenery(false);
    EXPECT_EQ(count_cells(ins_installed_cells), 0);
    EXPECT_EQ(count_cells(ins_selected_cells), 0);
}

TEST_F(ins_scenery_cells, the_directory_marks_the_cells_its_scenery_covers)
{
    // The last field is {longitude, latitude, longitude, latitude} in cell indexes. Non-scenery
    // entries and bounds whose end comes before their start mark nothing.
    set_fixture_directory({
        {"a.dsf", "", false, {}, 0, 0, true, {10, 13, 11, 14}},
        {"b.dsf", "", false, {}, 0, 0, true, {0, 0, 0, 0}},
        {"not scenery.txt", "", false, {}, 0, 0, false, {20, 5, 21, 6}},
        {"reversed.dsf", "", false, {}, 0, 0, true, {30, 10, 29, 10}},
        // Bands from the directory that lie off the grid cover only what is on it.
        {"too wide.dsf", "", false, {}, 0, 0, true, {34, 16, 90, 40}},
        {"off the grid.dsf", "", false, {}, 0, 0, true, {-9, -9, -1, -1}},
    });
    // Stale state shows that marking starts again from an empty grid and resets the selected
    // count.
    ins_available_cells[5][5] = 1;
    ins_selection_totals.selected_count = 3;
    ins_mark_scenery_cells();
    EXPECT_EQ(ins_selection_totals.selected_count, 0);
    // a.dsf covers 2x2 cells, b.dsf covers one, and "too wide" is clipped to columns 34-35 and
    // rows 16-17, adding 4 more. "reversed", "not scenery" and "off the grid" add nothing.
    EXPECT_EQ(count_cells(ins_available_cells), 4 + 1 + 4);
    for (auto [longitude, latitude] : {std::pair{10, 13}, {11, 14}, {0, 0}, {34, 16}, {35, 17}})
        EXPECT_EQ(ins_available_cells[longitude][latitude], 1) << longitude << "," << latitude;
}

} // namespace
