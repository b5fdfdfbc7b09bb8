// The add/remove-scenery wizard end to end through the real steps in the
// main window, against a local server standing in for the lookup service
// and the download server: the map opens on the regions of the installed
// scenery, a click on the map and Next delete or fetch exactly the files of
// the regions changed, scenery in cells no region covers stays, the last
// page says what happened, and an upgrade goes on to the simulator update.
#include "app/Installer-f/add_remove_scenery_wizard.h"

#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/net_update_wizard.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/utils/UTL_md5.h"

#include "ins_common/new_copy_checks.h"
#include "selected_regions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The scenery tile of a cell, as the install directory lists it.
std::string tile_of(int column, int row)
{
    return "Global Scenery/Skyloom 12 Global Scenery/Earth nav data/" + ins_tile_folder_name(column, row) + "tile.dsf";
}

// Cells of the region table: (10, 12) only region 0 covers, (16, 13) only
// region 9, (5, 5) only region 18, and (26, 5) none.
const std::string region_0 = tile_of(10, 12);
const std::string region_9 = tile_of(16, 13);
const std::string region_18 = tile_of(5, 5);
const std::string no_region = tile_of(26, 5);

const std::map<std::string, std::string> product = {
    {"Skyloom 12", "the simulator"},
    {"Resources/settings.txt", "settings"},
    {region_0, "tile 0"},
    {region_9, "tile 9"},
    {region_18, "tile 18"},
    {no_region, "tile nowhere"},
};

sample_packing packing()
{
    sample_packing p;
    p.scenery = {{region_0, {10, 12, 10, 12}},
                 {region_9, {16, 13, 16, 13}},
                 {region_18, {5, 5, 5, 5}},
                 {no_region, {26, 5, 26, 5}}};
    return p;
}

class SceneryWizard : public new_copy_checks::new_copy_test {
protected:
    void SetUp() override
    {
        new_copy_test::SetUp();
        serve(product, packing());
        copy = games.path() + "Skyloom 12/";
        write_tree(copy, {{"Skyloom 12", "the simulator"},
                          {"Resources/settings.txt", "settings"},
                          {region_0, "tile 0"},
                          {region_9, "tile 9"},
                          {no_region, "tile nowhere"}});
    }
    void close()
    {
        gui_reset_mouse_state();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
    }

    // From the welcome page to the map: Next, then frames while the
    // directory is fetched and the copy scanned.
    ins_ui_world_map* open_map(add_remove_scenery_wizard& wizard)
    {
        open(wizard.first_step());
        turn();
        window->handle_command(ins_main_next);
        wizard_func* map_step = wizard.steps()[3];
        if (!frames_until([&] { return window->current_step() == map_step || wizard.status() != 0; }) ||
            wizard.status() != 0) {
            ADD_FAILURE() << wizard.status_message() << " " << window->page().text;
            return nullptr;
        }
        turn();
        gui_layout_frame({0, 0, 1200, 800});
        auto* screen = dynamic_cast<ins_ui_scenery_picker*>(window->body());
        return screen ? screen->world_map() : nullptr;
    }

    // A press and release on the centre of the cell's block of the map.
    static void click_cell(ins_ui_world_map* map, int column, int row)
    {
        const scenery_picker_widget* picker = map->picker();
        app_mouse_event at;
        at.x = static_cast<float>(picker->map_left() + 15 * column + 7);
        at.y = static_cast<float>(picker->map_bottom() + 15 * (row - 3) + 7);
        at.button = 0;
        at.clicks = 1;
        gui_mouse_down(at, 1);
        gui_mouse_up(at);
    }

    // Next on the map, then frames until the last page.
    void install(add_remove_scenery_wizard& wizard)
    {
        window->handle_command(ins_main_next);
        EXPECT_TRUE(frames_until([&] { return window->current_step() == wizard.last_step(); }))
                << window->page().title << ": " << window->page().text;
        turn();
    }

    std::string copy;
};

TEST_F(SceneryWizard, AClickOnTheMapRemovesOrAddsExactlyThatRegionsScenery)
{
    {
        add_remove_scenery_wizard wizard(copy, 0, nullptr);
        ins_ui_world_map* map = open_map(wizard);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(selected_regions(map->selection()), (std::set<int>{0, 9}));
        click_cell(map, 16, 13);
        EXPECT_EQ(selected_regions(map->selection()), std::set<int>{0});
        install(wizard);
        EXPECT_EQ(wizard.status(), 0) << wizard.status_message();
        EXPECT_EQ(window->page().text, "Scenery has been removed to match your choices on the map.");
        EXPECT_EQ(window->page().choice_labels, (std::vector<std::string>{"Check for Updates", "Run Skyloom Now"}));
    }
    EXPECT_EQ(asked(), (std::vector<std::string>{"/_lookup_12_/server_list_12.txt", "/v12/directory.txt.zip"}));
    EXPECT_FALSE(fs::exists(copy + region_9));
    EXPECT_EQ(scratch_read_file(copy + region_0), "tile 0");
    EXPECT_EQ(scratch_read_file(copy + no_region), "tile nowhere") << "no region covers its cell";
    EXPECT_EQ(scratch_read_file(copy + "Skyloom 12"), "the simulator");
    EXPECT_EQ(scratch_read_file(copy + "Resources/settings.txt"), "settings");

    // Another run adds region 18.
    close();
    server->clear();
    add_remove_scenery_wizard again(copy, 0, nullptr);
    ins_ui_world_map* map = open_map(again);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(selected_regions(map->selection()), std::set<int>{0});
    click_cell(map, 5, 5);
    EXPECT_EQ(selected_regions(map->selection()), (std::set<int>{0, 18}));
    install(again);
    EXPECT_EQ(again.status(), 0) << again.status_message();
    EXPECT_EQ(window->page().text, "New scenery has been installed to match your choices on the map.");
    EXPECT_EQ(asked(), (std::vector<std::string>{"/_lookup_12_/server_list_12.txt", "/v12/directory.txt.zip",
                                                 "/v12/" + region_18}));
    EXPECT_EQ(md5_hex(scratch_read_file(copy + region_18)), md5_hex("tile 18"));
    EXPECT_FALSE(fs::exists(copy + region_9));
    EXPECT_EQ(scratch_read_file(copy + no_region), "tile nowhere");
}

// With the upgrade flag a successful run shows no last page of its own: the
// simulator update's welcome page follows at once.
TEST_F(SceneryWizard, AnUpgradeGoesOnToTheUpdatesWelcomePage)
{
    add_remove_scenery_wizard wizard(copy, 1, nullptr);
    ASSERT_NE(open_map(wizard), nullptr);
    window->handle_command(ins_main_next);
    auto* done = static_cast<dvd_done_scenery*>(wizard.last_step());
    ASSERT_TRUE(frames_until([&] { return done->update_wizard() != nullptr || wizard.status() != 0; }))
            << window->page().text;
    EXPECT_EQ(wizard.status(), 0) << wizard.status_message();
    ASSERT_NE(done->update_wizard(), nullptr);
    EXPECT_EQ(window->current_step(), done->update_wizard()->first_step());
    turn();
    EXPECT_EQ(window->page().title, "Skyloom 12 Web Updater");
    EXPECT_EQ(done->update_wizard()->path(), copy);
}

} // namespace
