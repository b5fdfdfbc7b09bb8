// The world map's hit test on the real region images and on small synthetic
// masks, and its mouse handling through the toolkit's entry points: clicks,
// drags over the 15-pixel lattice, the release rule, cancel, the two
// buttons' commands and the selection totals recomputed after a change.
#include "app/Installer-f/ins_region_table.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_skin_images.h"
#include "core/installer/directory_fixture.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/ui/wmgr_fixture.h"
#include "support/log_capture.h"

#include "selected_regions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using hit_mask = scenery_picker_widget::hit_mask;

// Skin sheets of one size, drawn nowhere: the buttons are built without the
// GPU while it lives.
class sized_sheets : public gui_skin_images {
public:
    sized_sheets() { gui_set_skin_images(this); }
    ~sized_sheets() override { gui_set_skin_images(nullptr); }
    int width(const std::string&, int, int, int, int) override { return 48; }
    int height(const std::string&, int, int, int, int) override { return 96; }
    TEX_obj* texture(const std::string&) override { return nullptr; }
    gui_rect cell_rect(const gui_sliced_image& image) override { return image.rect; }
    void draw(OGL_draw_context&, const gui_sliced_image&) override {}
};

// A 540 x 210 mask with the given rectangles [x0, x1) x [y0, y1) opaque.
hit_mask mask_with(std::initializer_list<std::array<int, 4>> rectangles)
{
    hit_mask mask;
    mask.width = 540;
    mask.height = 210;
    mask.alpha.assign(540 * 210, 0);
    for (const auto& r : rectangles)
        for (int y = r[2]; y < r[3]; ++y)
            for (int x = r[0]; x < r[1]; ++x)
                mask.alpha[static_cast<std::size_t>(y) * 540 + x] = 255;
    return mask;
}

TEST(SceneryPickerHits, TheCentreOfEveryCoveredCellGivesTheLowestRegionCoveringIt)
{
    ins_build_region_masks();
    log_capture log;
    ins_region_selection selection;
    scenery_picker_widget picker(0, nullptr, &selection, {});
    for (int region = 0; region < ins_region_count; ++region)
        ASSERT_FALSE(picker.masks()[static_cast<std::size_t>(region)].empty()) << "region " << region;
    EXPECT_FALSE(log.contains("Missing resource"));
    picker.set_rect({0, 0, 540, 210});
    for (int column = 0; column < 36; ++column)
        for (int row = 3; row <= 16; ++row) {
            int lowest = ins_no_region;
            for (int region = ins_region_count - 1; region >= 0; --region)
                if (ins_region_masks[static_cast<std::size_t>(region)].test(ins_cell_index(column, row)))
                    lowest = region;
            if (lowest == ins_no_region)
                continue;
            EXPECT_EQ(picker.region_at(15.0f * column + 7, 15.0f * (row - 3) + 7), lowest) << column << ", " << row;
        }
    EXPECT_EQ(picker.region_at(15 * 21 + 7, 15 * 10 + 7), 10) << "(21, 13)";
    EXPECT_EQ(picker.region_at(15 * 20 + 7, 15 * 10 + 7), 9) << "(20, 13)";
    for (auto [x, y] : {std::pair{-1.0f, 50.0f}, {540.0f, 50.0f}, {100.0f, -1.0f}, {100.0f, 210.0f}})
        EXPECT_EQ(picker.region_at(x, y), ins_no_region) << x << ", " << y;
}

// Every region on the real images, which hold its land opaque and its water
// faint: a place on its land and a place on its water select it (the images
// are 1.5 pixels a degree from 180 degrees west and 60 degrees south). Each
// place lies in cells the region wins: where regions share a cell, the lower
// index has it. China & Mongolia shares all its open sea, so its water is the
// Bohai's, which lies in a cell of its own.
TEST(SceneryPickerHits, EveryRegionIsHitOnItsLandAndOnItsWater)
{
    struct place {
        const char* name;
        float longitude, latitude;
    };
    struct region_case {
        int region;
        place land, water;
    } cases[] = {
            {0, {"Kentucky", -85, 37.5f}, {"Atlantic off the Carolinas", -70, 33}},
            {1, {"Nevada", -117, 39}, {"Pacific off California", -125, 35}},
            {2, {"Greenland", -40, 72}, {"Labrador Sea", -55, 58}},
            {3, {"Alberta", -115, 55}, {"Gulf of Alaska", -145, 55}},
            {4, {"Honduras", -87, 14.5f}, {"Pacific off Mexico", -105, 15}},
            {5, {"Bolivia", -63, -17}, {"South Atlantic", -45, -45}},
            {6, {"Algeria", 5, 25}, {"Atlantic off Senegal", -25, 15}},
            {7, {"Zambia", 25, -15}, {"South Atlantic off the Cape", 5, -35}},
            {8, {"Saudi Arabia", 45, 25}, {"Arabian Sea", 62, 17}},
            {9, {"France", 2.5f, 46.5f}, {"Bay of Biscay", -15, 45}},
            {10, {"Ukraine", 32, 49}, {"Black Sea", 34, 43.3f}},
            {11, {"Sweden", 16, 63}, {"Norwegian Sea", 5, 68}},
            {12, {"the Urals", 60, 60}, {"Kara Sea", 70, 75}},
            {13, {"Yakutia", 120, 62}, {"Sea of Okhotsk", 150, 55}},
            {14, {"Uzbekistan", 65, 42}, {"Caspian Sea", 50.5f, 41.5f}},
            {15, {"Laos", 102, 16}, {"South China Sea", 113, 12}},
            {16, {"India", 78, 22}, {"Bay of Bengal", 88, 15}},
            {17, {"Sichuan", 105, 32}, {"Bohai Sea", 119.5f, 38.5f}},
            {18, {"Australia", 134, -25}, {"Great Australian Bight", 130, -40}},
            {19, {"the Galapagos", -91.1f, -0.6f}, {"East Pacific", -100, -20}},
            {20, {"Heard Island", 73.5f, -53.1f}, {"North Pacific", 170, 20}},
    };
    ins_build_region_masks();
    ins_region_selection selection;
    scenery_picker_widget picker(0, nullptr, &selection, {});
    picker.set_rect({0, 0, 540, 210});
    auto x_of = [](const place& p) { return (p.longitude + 180.0f) * 1.5f; };
    auto y_of = [](const place& p) { return (p.latitude + 60.0f) * 1.5f; };
    auto alpha_at = [&](int region, const place& p) {
        const hit_mask& mask = picker.masks()[static_cast<std::size_t>(region)];
        return static_cast<int>(mask.at(static_cast<int>(x_of(p) + 0.5f), static_cast<int>(y_of(p) + 0.5f)));
    };
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(ins_region_count));
    for (const region_case& c : cases) {
        ASSERT_FALSE(picker.masks()[static_cast<std::size_t>(c.region)].empty()) << c.region;
        // The places are what the image says: land drawn (islands may be
        // specks, not quite opaque), water faint but part of the mask.
        EXPECT_GT(alpha_at(c.region, c.land), 160) << c.land.name;
        EXPECT_GT(alpha_at(c.region, c.water), 0) << c.water.name;
        EXPECT_LT(alpha_at(c.region, c.water), 64) << c.water.name;
        EXPECT_EQ(picker.region_at(x_of(c.land), y_of(c.land)), c.region) << c.land.name;
        EXPECT_EQ(picker.region_at(x_of(c.water), y_of(c.water)), c.region) << c.water.name;
    }

    // South of 60 degrees south (rows 0 to 2) and north of 80 (row 17) the
    // map has no pixels: nothing, whatever the column.
    for (int column = 0; column < 36; ++column) {
        const float x = 15.0f * static_cast<float>(column) + 7.0f;
        for (float latitude : {-89.0f, -75.0f, -65.0f, -60.5f, 80.5f, 85.0f})
            EXPECT_EQ(picker.region_at(x, (latitude + 60.0f) * 1.5f), ins_no_region) << column << ", " << latitude;
    }
    // The cells that no region covers are in no image: a point there only
    // reaches a neighbouring region through the larger hit windows.
    for (auto [column, row] : {std::pair{13, 11}, {13, 12}, {14, 11}, {15, 7}, {15, 8}, {25, 7}, {26, 3}, {26, 4},
                               {26, 5}, {26, 6}, {26, 7}}) {
        int shape = 0;
        for (const hit_mask& mask : picker.masks())
            for (int y = 15 * (row - 3); y < 15 * (row - 2); ++y)
                for (int x = 15 * column; x < 15 * column + 15; ++x)
                    shape += mask.at(x, y) != 0;
        EXPECT_EQ(shape, 0) << column << ", " << row;
    }
}

TEST(SceneryPickerHits, WindowsGrowUntilARegionHasPixelsAndTheLargestCountWins)
{
    std::array<hit_mask, ins_region_count> masks;
    // Region 2 and region 5 meet at x = 100 around y = 100; region 7 lies
    // 7 pixels right of a point; region 9 ties with region 11.
    masks[2] = mask_with({{60, 100, 80, 120}});
    masks[5] = mask_with({{100, 140, 80, 120}});
    masks[7] = mask_with({{307, 320, 0, 210}});
    masks[9] = mask_with({{400, 410, 0, 210}});
    masks[11] = mask_with({{410, 420, 0, 210}});
    masks[12] = mask_with({}); // a mask without shape never wins
    ins_region_selection selection;
    scenery_picker_widget picker(0, nullptr, &selection, {}, std::move(masks));
    picker.set_rect({0, 0, 540, 210});

    struct hit_case {
        const char* what;
        float x, y;
        int region;
    } cases[] = {
            {"inside one shape", 120, 100, 5},
            {"more pixels of region 5 in the 8-window", 101, 100, 5},
            {"more pixels of region 2", 98, 100, 2},
            {"equal counts: the lower index", 100, 100, 2},
            {"nothing in 8, region 7 in 16", 300, 100, 7},
            {"nothing in 16, region 7 in 24", 296, 100, 7},
            {"nothing within 24", 290, 100, ins_no_region},
            {"a tie of two regions", 410, 100, 9},
            {"nothing at all", 500, 30, ins_no_region},
    };
    for (const hit_case& c : cases)
        EXPECT_EQ(picker.region_at(c.x, c.y), c.region) << c.what;

    // Placement: the map centred in the widget, truncated toward zero; the
    // point rounded half away from zero.
    picker.set_rect({-1, -1, 540, 210});
    EXPECT_EQ(picker.map_left(), 0) << "-0.5 truncates to 0, not -1";
    EXPECT_EQ(picker.map_bottom(), 0);
    picker.set_rect({100, 50, 741, 262});
    EXPECT_EQ(picker.map_left(), 150);
    EXPECT_EQ(picker.map_bottom(), 51);
    EXPECT_EQ(picker.region_at(150 + 120, 51 + 100), 5);
    EXPECT_EQ(picker.region_at(149.4f, 100), ins_no_region);
    picker.set_rect({0, 0, 540, 210});
    EXPECT_EQ(picker.region_at(-0.4f, 100), ins_no_region) << "rounds to 0: on the map, but nothing near";
    EXPECT_EQ(picker.region_at(64.6f, 100), 2) << "rounds to 65";
}

// The world map as the root of the toolkit, laid out larger than the map.
class WorldMapMouse : public directory_fixture {
protected:
    void SetUp() override
    {
        ins_build_region_masks();
        ins_selected_cells = {};
        // The desktop the toolkit lays its root out on: an 800 x 400 target
        // of the recording device.
        wmgr_test_device();
        ASSERT_NE(wmgr_create_offscreen_target(800, 400, "map"), nullptr);
        map = std::make_unique<ins_ui_world_map>();
        gui_set_root_controller(map.get(), gui_root_mode_desktop);
        gui_layout_frame({0, 0, 800, 400});
        picker = map->picker();
        ASSERT_GT(picker->rect().right - picker->rect().left, 540);
        ASSERT_GT(picker->rect().top - picker->rect().bottom, 210);
    }
    void TearDown() override
    {
        gui_reset_mouse_state();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        map.reset();
        wmgr_destroy_all();
        directory_fixture::TearDown();
    }

    // The centre of a cell's block on the screen.
    float cell_x(int column) const { return static_cast<float>(picker->map_left() + 15 * column + 7); }
    float cell_y(int row) const { return static_cast<float>(picker->map_bottom() + 15 * (row - 3) + 7); }
    static app_mouse_event at(float x, float y) { return {x, y, 0, 1, 0.0, 1}; }

    void press(float x, float y) { gui_mouse_down(at(x, y), 1); }
    void drag(float x, float y) { gui_mouse_drag(at(x, y)); }
    void release(float x, float y) { gui_mouse_up(at(x, y)); }
    void click(float x, float y)
    {
        press(x, y);
        release(x, y);
    }
    void select(std::set<int> regions)
    {
        map->run_command(ins_ui_world_map::command_select_none);
        for (int r : regions)
            const_cast<ins_region_selection&>(map->selection())[r] = true;
    }
    std::set<int> selected() const { return selected_regions(map->selection()); }

    sized_sheets sheets;
    std::unique_ptr<ins_ui_world_map> map;
    scenery_picker_widget* picker = nullptr;
};

TEST_F(WorldMapMouse, AClickTogglesOneRegionAndRecomputesTheTotalsFromTheNewSelection)
{
    // One missing scenery file in cell (5, 5), which only region 18 covers.
    fixture_file tile;
    tile.path = "Global Scenery/tile.dsf";
    tile.contents = "tile";
    tile.scenery = true;
    tile.region = {5, 5, 5, 5};
    set_fixture_directory({tile});
    fixture_version(0).installed_checksum = "NONE";
    ins_destination = "/install/";

    EXPECT_EQ(selected(), std::set<int>{});
    click(cell_x(5), cell_y(5));
    EXPECT_EQ(selected(), std::set<int>{18});
    EXPECT_EQ(ins_selected_cells[5][5], 1) << "written before the totals were computed";
    EXPECT_EQ(ins_selection_totals.selected_count, 1);
    click(cell_x(5), cell_y(5));
    EXPECT_EQ(selected(), std::set<int>{});
    EXPECT_EQ(ins_selection_totals.selected_count, 0);

    // Off the map (but on the widget) nothing changes.
    ASSERT_GT(picker->map_left(), picker->rect().left);
    click(static_cast<float>(picker->map_left() - 3), cell_y(10));
    click(cell_x(2), static_cast<float>(picker->map_bottom() + 212));
    EXPECT_EQ(selected(), std::set<int>{});
}

TEST_F(WorldMapMouse, DragsPaintTheLatticeWithTheOppositeOfTheFirstRegionsState)
{
    struct drag_case {
        const char* what;
        std::set<int> before;
        std::pair<int, int> from, to; // cells
        std::set<int> after;
    } cases[] = {
            // From Western Europe (9) east along row 13: the lattice meets
            // the cell centres of 9, 10, the Middle East's (22, 13) and 14.
            {"from an unselected region: selects", {}, {16, 13}, {24, 13}, {8, 9, 10, 14}},
            {"from a selected region: deselects", {0, 8, 9, 10, 14}, {16, 13}, {24, 13}, {0}},
    };
    for (const drag_case& c : cases) {
        select(c.before);
        press(cell_x(c.from.first), cell_y(c.from.second));
        drag(cell_x(c.to.first), cell_y(c.to.second));
        EXPECT_TRUE(picker->dragging());
        release(cell_x(c.to.first), cell_y(c.to.second));
        EXPECT_FALSE(picker->dragging());
        EXPECT_EQ(selected(), c.after) << c.what;
    }

    // From below the map: the first region met (x outer, y inner,
    // ascending) decides. Column 6 upwards meets Australia (18), selected:
    // every region met is deselected, Eastern United States (0) included.
    select({0, 18});
    press(cell_x(6), static_cast<float>(picker->map_bottom() - 20));
    drag(cell_x(10), cell_y(12));
    EXPECT_EQ(selected(), std::set<int>{});
    // Cancel restores the selection of the press.
    picker->mouse_cancel(0);
    gui_reset_mouse_state();
    EXPECT_EQ(selected(), (std::set<int>{0, 18}));
    EXPECT_FALSE(picker->dragging());
}

TEST_F(WorldMapMouse, TheReleasePointGetsTheOppositeOfItsStateAtThePress)
{
    // A drag from region 0 (selected) to region 18 (not): the painting
    // deselects both, but the release on 18 gives it the opposite of its
    // state at the press.
    select({0});
    press(cell_x(10), cell_y(12)); // region 0
    drag(cell_x(5), cell_y(5));    // region 18
    EXPECT_EQ(selected(), std::set<int>{}) << "painted with the opposite of region 0's state";
    release(cell_x(5), cell_y(5));
    EXPECT_EQ(selected(), std::set<int>{18});
    // Released off the map: nothing flips at the end.
    select({});
    press(cell_x(10), cell_y(12));
    drag(static_cast<float>(picker->map_left() - 5), cell_y(12));
    release(static_cast<float>(picker->map_left() - 5), cell_y(12));
    EXPECT_TRUE(selected().count(0));
}

TEST_F(WorldMapMouse, SelectAllAndNoneAreEnabledWhileTheyWouldChangeSomething)
{
    select({});
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_all));
    EXPECT_FALSE(map->is_command_enabled(ins_ui_world_map::command_select_none));
    map->run_command(ins_ui_world_map::command_select_all);
    EXPECT_EQ(selected().size(), 21u);
    EXPECT_FALSE(map->is_command_enabled(ins_ui_world_map::command_select_all));
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_none));
    select({4});
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_all));
    EXPECT_TRUE(map->is_command_enabled(ins_ui_world_map::command_select_none));
    // The per-frame write: every cell of the selected regions, nothing else
    // that a region covers.
    map->prepare();
    EXPECT_EQ(ins_selected_cells[6][12], 1);
    EXPECT_EQ(ins_selected_cells[10][12], 0);
}

TEST(WorldMapLog, OpeningLogsTheInstalledCellsAndRegionsAndClosingTheFinalChoice)
{
    ins_build_region_masks();
    ins_scan_installed_scenery(true); // the default cells of a new installation
    ins_selected_cells[3][1] = 1;     // a cell south of 60 degrees is listed, though no region holds it
    log_capture log;
    sized_sheets sheets;
    {
        ins_ui_scenery_picker screen("enough", "not enough");
        ASSERT_NE(screen.world_map(), nullptr);
        EXPECT_EQ(selected_regions(screen.world_map()->selection()), (std::set<int>{0, 1, 2, 3, 9, 11, 15, 18}));
        const_cast<ins_region_selection&>(screen.world_map()->selection())[3] = false;
    }
    const std::string text = log.text();
    // 40 + 9 + 20 default cells and one of row 1: eight items a line.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = text.find("\t(", at)) != std::string::npos) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    ASSERT_EQ(lines.size(), 9u) << text;
    EXPECT_EQ(lines[0], "(03, 01)  (05, 12)  (05, 13)  (05, 14)  (05, 15)  (05, 16)  (06, 12)  (06, 13)  ");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 80u) << i;
    EXPECT_EQ(lines[8].size(), 60u);
    const std::string found = "Found some or all of the scenery tiles in the following 10x10 regions:";
    const std::string mapped = "Mapped those tiles to the following regions:";
    const std::string settled = "Scenery selection complete! User settled on the following regions:";
    ASSERT_NE(text.find(found), std::string::npos);
    ASSERT_NE(text.find(mapped), std::string::npos);
    ASSERT_NE(text.find(settled), std::string::npos);
    EXPECT_LT(text.find(found), text.find(mapped));
    const std::string after_mapped = text.substr(text.find(mapped), text.find(settled) - text.find(mapped));
    for (int region : {0, 1, 2, 3, 9, 11, 15, 18})
        EXPECT_NE(after_mapped.find("\t" + ins_region_names[static_cast<std::size_t>(region)] + "\n"), std::string::npos)
                << region;
    const std::string after_settled = text.substr(text.find(settled));
    EXPECT_EQ(after_settled.find("\tWestern Canada & Alaska\n"), std::string::npos) << "deselected before closing";
    EXPECT_NE(after_settled.find("\tWestern Europe\n"), std::string::npos);
    ins_clear_region_table();
}

} // namespace
