// The scenery picker screen drawn by the toolkit's frame on Mesa's software
// driver: the sea, the selected regions in the accent colour, the hovered
// region in its highlight (selected or not), a click that selects a region,
// read back pixel by pixel and compared as a whole with a reference picture;
// once through the toolkit's mouse calls into an offscreen target, once in
// the main window of an X server of the test's own, with the server's
// pointer moved and pressed (XTest) and the frames read back from the server.
#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_region_table.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_hooks.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_lavapipe_fixture.h"
#include "core/GUI/gui_mouse.h"
#include "core/OGL/OGL_drawing_state.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_init.h"
#include "core/ui/app_ui_hooks.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/window_mgr.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

using gui_lavapipe::at;
using gui_lavapipe::near;
using gui_lavapipe::rgb;

constexpr int map_width = 600;
constexpr int map_height = 430; // the map above the disk-space summary

const rgb selected{0, 129, 179}, sea{41, 47, 54}, hover_unselected{179, 188, 189}, hover_selected{6, 155, 206};

// The lower layers' fills that drawing needs, as the program's entry
// installs them (thread states, the "aa-lines" texture, the texture
// placeholder).
void install_drawing_hooks()
{
    gfx_install_hooks();
    OGL_install_hooks();
    TEX_install_hooks();
}

// Installed scenery fills Eastern United States (0) and Western Europe (9);
// the disk-space panel below the map shows a drive of a fixed size.
void select_regions_0_and_9()
{
    ins_set_disk_space_query([](const std::string&, std::uint64_t* total, std::uint64_t* free_bytes) {
        *total = 500000000000ull;
        *free_bytes = 120000000000ull;
        return FILE_result_code{0};
    });
    ins_selected_cells = {};
    for (int region : {0, 9})
        for (int column = 0; column < 36; ++column)
            for (int row = 0; row < 18; ++row)
                if (ins_region_masks[static_cast<std::size_t>(region)].test(ins_cell_index(column, row)))
                    ins_selected_cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = 1;
}

// The centre of a cell's block on the map, in UI units.
struct map_cells {
    scenery_picker_widget* picker;
    int x(int column) const { return picker->map_left() + 15 * column + 7; }
    int y(int row) const { return picker->map_bottom() + 15 * (row - 3) + 7; }
    rgb centre(const rgba_image& picture, int column, int row) const { return at(picture, x(column), y(row)); }
};

class SceneryPickerOnLavapipe : public gui_lavapipe::toolkit_on_lavapipe {
protected:
    SceneryPickerOnLavapipe() : toolkit_on_lavapipe(map_width, map_height) {}

    static void SetUpTestSuite()
    {
        install_drawing_hooks();
        toolkit_on_lavapipe::SetUpTestSuite();
    }

    // The first frame draws the screen: what the fonts keep for the process.
    void warm_up(OGL_draw_context&) override
    {
        ins_build_region_masks();
        ins_ui_scenery_picker first("enough", "not enough");
        draw_as_root(first);
    }
    void settle_after_warm_up() override { settle_with_streaming_blocks(); }

    void SetUp() override
    {
        // The desktop that the toolkit lays its root out on between frames:
        // made before the device is current, it has bounds but no framebuffer.
        desktop = wmgr_create_offscreen_target(map_width, map_height, "desktop");
        toolkit_on_lavapipe::SetUp();
        ins_build_region_masks();
    }
    void TearDown() override
    {
        ins_set_disk_space_query(nullptr);
        gui_reset_mouse_state();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        toolkit_on_lavapipe::TearDown();
        wmgr_destroy_all();
    }

    // One frame with the pointer at (x, y).
    rgba_image frame_with_pointer(float x, float y)
    {
        app_shell_ui().mouse.ui_x = x;
        app_shell_ui().mouse.ui_y = y;
        gui_mouse_hover(x, y);
        return frame();
    }

    wmgr_offscreen_target* desktop = nullptr;
};

TEST_F(SceneryPickerOnLavapipe, SelectedAndHoveredRegionsTakeTheirColoursAndAClickSelectsOne)
{
    if (!device || !s_ready)
        GTEST_SKIP() << "no software Vulkan device";
    select_regions_0_and_9();
    ins_ui_scenery_picker screen("enough", "not enough");
    gui_set_root_controller(&screen, gui_root_mode_desktop);
    gui_layout_frame({0, 0, map_width, map_height});
    scenery_picker_widget* picker = screen.world_map()->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_GT(picker->rect().right - picker->rect().left, 540);
    ASSERT_GT(picker->rect().top - picker->rect().bottom, 210);
    const map_cells cells{picker};
    auto cell_x = [&](int column) { return cells.x(column); };
    auto cell_y = [&](int row) { return cells.y(row); };
    auto centre = [&](const rgba_image& picture, int column, int row) { return cells.centre(picture, column, row); };

    // The pointer elsewhere.
    const rgba_image still = frame_with_pointer(-50, -50);
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker", still));
    EXPECT_TRUE(near(centre(still, 10, 12), selected)) << "region 0";
    EXPECT_TRUE(near(centre(still, 16, 13), selected)) << "region 9";
    EXPECT_TRUE(near(centre(still, 5, 5), sea)) << "region 18, unselected";
    EXPECT_TRUE(near(centre(still, 26, 5), sea)) << "a cell no region covers";

    // Over (10, 3): Southern South America (5), unselected, lights up whole.
    const rgba_image over_5 = frame_with_pointer(static_cast<float>(cell_x(10)), static_cast<float>(cell_y(3)));
    EXPECT_EQ(picker->hovered_region(), 5);
    EXPECT_TRUE(near(centre(over_5, 10, 3), hover_unselected));
    EXPECT_TRUE(near(centre(over_5, 12, 8), hover_unselected)) << "another cell of region 5";
    EXPECT_TRUE(near(centre(over_5, 10, 12), selected)) << "region 0 keeps its colour";

    // Over (10, 12): region 0, selected.
    const rgba_image over_0 = frame_with_pointer(static_cast<float>(cell_x(10)), static_cast<float>(cell_y(12)));
    EXPECT_TRUE(near(centre(over_0, 10, 12), hover_selected));
    EXPECT_TRUE(near(centre(over_0, 16, 13), selected));
    EXPECT_TRUE(near(centre(over_0, 10, 3), sea));

    // A click on (5, 5) selects Australia & New Zealand (18).
    const float x = static_cast<float>(cell_x(5)), y = static_cast<float>(cell_y(5));
    gui_mouse_down({x, y, 0, 1, 0.0, 1}, 1);
    gui_mouse_up({x, y, 0, 1, 0.0, 1});
    EXPECT_TRUE(screen.world_map()->selection().at(18));
    const rgba_image clicked = frame_with_pointer(x, y);
    EXPECT_TRUE(near(centre(clicked, 5, 5), hover_selected)) << "under the pointer";
    const rgba_image left = frame_with_pointer(-50, -50);
    EXPECT_TRUE(near(centre(left, 5, 5), selected)) << "once the pointer leaves";
    EXPECT_TRUE(near(centre(left, 26, 5), sea));

    // Every region drawn: each image and the boundary image are found.
    screen.world_map()->run_command(ins_ui_world_map::command_select_all);
    const rgba_image all = frame_with_pointer(-50, -50);
    for (auto [column, row] : {std::pair{0, 14}, {10, 3}, {22, 16}, {33, 10}, {25, 4}})
        EXPECT_TRUE(near(centre(all, column, row), selected)) << column << ", " << row;
    EXPECT_TRUE(near(centre(all, 26, 5), sea));
    EXPECT_FALSE(log.contains("Missing resource")) << log.text();
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

// The screen in the program's main window on an X server of its own: the
// server's pointer, moved and pressed through XTest, reaches the map through
// the window's events; each frame is presented and read back from the server.
class SceneryPickerInAWindow : public gui_lavapipe::toolkit_in_real_window {
protected:
    SceneryPickerInAWindow() : toolkit_in_real_window(map_width, map_height) {}

    // As the offscreen suite's: the screen drawn once before the counts.
    void warm_up(OGL_draw_context&) override
    {
        ins_build_region_masks();
        ins_ui_scenery_picker first("enough", "not enough");
        draw_as_root(first);
    }

    static void SetUpTestSuite()
    {
        install_drawing_hooks();
        // The window's pointer events reach the toolkit through its hooks.
        s_toolkit_hooks = new hook_install_scope();
        gui_install_hooks();
        set_up_window_suite(map_width, map_height);
    }
    static void TearDownTestSuite()
    {
        toolkit_in_real_window::TearDownTestSuite();
        delete s_toolkit_hooks;
        s_toolkit_hooks = nullptr;
    }
    void SetUp() override
    {
        toolkit_in_real_window::SetUp();
        ins_build_region_masks();
        saved_state = app_shell_ui().app_state;
        app_shell_ui().app_state = app_state_running;
    }
    void TearDown() override
    {
        ins_set_disk_space_query(nullptr);
        gui_reset_mouse_state();
        toolkit_in_real_window::TearDown();
        app_shell_ui().app_state = saved_state;
    }

    // Takes the window's events until the condition holds (the server has
    // sent them: each XTest call ends with a round trip).
    static bool pump_until(const std::function<bool()>& done)
    {
        for (int i = 0; i < 100 && !done(); ++i)
            platform::pump_events(1);
        return done();
    }

    static inline hook_install_scope* s_toolkit_hooks = nullptr;
    int saved_state = 0;
};

TEST_F(SceneryPickerInAWindow, TheServersPointerHighlightsRegionsAndItsClickSelectsOne)
{
    if (!ready())
        GTEST_SKIP() << "no software Vulkan device";
    select_regions_0_and_9();
    ins_ui_scenery_picker screen("enough", "not enough");
    gui_set_root_controller(&screen, gui_root_mode_desktop);
    gui_layout_frame(window_bounds());
    scenery_picker_widget* picker = screen.world_map()->picker();
    ASSERT_NE(picker, nullptr);
    const map_cells cells{picker};
    x11_xtest_sender pointer;
    ASSERT_TRUE(pointer.available());
    // The server's pointer to a point of the UI, until the window has told the toolkit.
    auto move_to = [&](int x, int y) {
        const app_mouse_input& mouse = app_shell_ui().mouse;
        return pointer.move_pointer(screen_x(static_cast<float>(x)), screen_y(static_cast<float>(y))) &&
               pump_until([&] { return mouse.ui_x == static_cast<float>(x) && mouse.ui_y == static_cast<float>(y); });
    };
    // The window's lower left corner, off the map.
    auto move_off_the_map = [&] { return move_to(2, 2); };
    auto move_over = [&](int column, int row) { return move_to(cells.x(column), cells.y(row)); };

    ASSERT_TRUE(move_off_the_map());
    const rgba_image still = presented_frame();
    ASSERT_EQ(still.width, map_width);
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_in_window", still));
    EXPECT_TRUE(near(cells.centre(still, 10, 12), selected)) << "region 0";
    EXPECT_TRUE(near(cells.centre(still, 16, 13), selected)) << "region 9";
    EXPECT_TRUE(near(cells.centre(still, 5, 5), sea)) << "region 18, unselected";
    EXPECT_TRUE(near(cells.centre(still, 26, 5), sea)) << "a cell no region covers";

    // Over (10, 3): Southern South America (5), unselected, lights up whole.
    ASSERT_TRUE(move_over(10, 3));
    EXPECT_EQ(picker->hovered_region(), 5);
    const rgba_image over_5 = presented_frame();
    EXPECT_TRUE(near(cells.centre(over_5, 10, 3), hover_unselected));
    EXPECT_TRUE(near(cells.centre(over_5, 12, 8), hover_unselected)) << "another cell of region 5";
    EXPECT_TRUE(near(cells.centre(over_5, 10, 12), selected)) << "region 0 keeps its colour";

    // Over (10, 12): region 0, selected.
    ASSERT_TRUE(move_over(10, 12));
    EXPECT_EQ(picker->hovered_region(), 0);
    const rgba_image over_0 = presented_frame();
    EXPECT_TRUE(near(cells.centre(over_0, 10, 12), hover_selected));
    EXPECT_TRUE(near(cells.centre(over_0, 16, 13), selected));
    EXPECT_TRUE(near(cells.centre(over_0, 10, 3), sea));

    // A click of the server's button on (5, 5) selects Australia & New Zealand (18).
    ASSERT_TRUE(move_over(5, 5));
    ASSERT_TRUE(pointer.button(1, true));
    ASSERT_TRUE(pointer.button(1, false));
    EXPECT_TRUE(pump_until([&] { return screen.world_map()->selection().at(18); }));
    const rgba_image clicked = presented_frame();
    EXPECT_TRUE(near(cells.centre(clicked, 5, 5), hover_selected)) << "under the pointer";
    ASSERT_TRUE(move_off_the_map());
    const rgba_image left = presented_frame();
    EXPECT_TRUE(near(cells.centre(left, 5, 5), selected)) << "once the pointer leaves";
    EXPECT_TRUE(near(cells.centre(left, 26, 5), sea));
    EXPECT_TRUE(near(cells.centre(left, 10, 12), selected));
    EXPECT_FALSE(log.contains("Missing resource")) << log.text();
}

} // namespace
