// The scenery picker screen drawn by the toolkit's frame on Mesa's software
// driver: the sea, the land with its coasts and borders, the selected
// regions in the accent colour on their land and faintly over their water,
// the hovered region in its highlight (selected or not), a click that
// selects a region, read back pixel by pixel and compared as a whole with
// reference pictures (nothing selected, one region, two, all, a hovered
// region); once through the toolkit's mouse calls into an offscreen target,
// at the UI scale 1 and at 1.25, once in the main window of an X server of
// the test's own, with the server's pointer moved and pressed (XTest) and
// the frames read back from the server.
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
#include "support/step_until.h"

#include "selected_regions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

using gui_lavapipe::at;
using gui_lavapipe::near;
using gui_lavapipe::rgb;

constexpr int map_width = 600;
constexpr int map_height = 430; // the map above the disk-space summary

const rgb selected{0, 129, 179}, sea{41, 47, 54}, hover_unselected{179, 188, 189}, hover_selected{6, 155, 206};

// What the map images hold (tools/make_world_map_images.py): the land image
// is opaque, drawn in the land's colour; a region image is opaque on its land
// and at 40 of 255 over its water.
const rgb land{73, 80, 87};
constexpr int water_tint = 40;

// A tint over the sea as a target blends it: the offscreen target in the
// values it stores, the main window (an sRGB swapchain) in linear light.
struct map_colours {
    bool linear;

    rgb on_water(const rgb& tint) const
    {
        const double a = water_tint / 255.0;
        rgb out;
        for (std::size_t k = 0; k < 3; ++k) {
            const double b = sea[k] / 255.0, t = tint[k] / 255.0;
            const double v = linear ? to_srgb(to_linear(b) * (1 - a) + to_linear(t) * a) : b * (1 - a) + t * a;
            out[k] = static_cast<int>(std::lround(v * 255.0));
        }
        return out;
    }
    static double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
    static double to_srgb(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }
};
constexpr map_colours offscreen{false}, in_window{true};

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

// A place (longitude, latitude) on the map.
struct place {
    float longitude, latitude;
};
// Land and water of the regions the tests look at, each in a cell its
// region wins, and open sea that no region covers.
constexpr place kentucky{-85, 37.5f}, off_the_carolinas{-70, 33}; // region 0
constexpr place france{2.5f, 46.5f};                              // region 9
constexpr place bolivia{-63, -17}, south_atlantic{-45, -45};      // region 5
constexpr place australia{134, -25};                              // region 18
constexpr place japan{139.5f, 36.5f};                             // Honshu, region 15
constexpr place indian_ocean{85, -35};                            // in no region

// Places on the map, in UI units.
struct map_places {
    scenery_picker_widget* picker;
    int x(const place& p) const { return picker->map_left() + static_cast<int>((p.longitude + 180.0f) * 1.5f); }
    int y(const place& p) const { return picker->map_bottom() + static_cast<int>((p.latitude + 60.0f) * 1.5f); }
    // The colour at a place of a picture `scale` pixels a unit.
    rgb at(const rgba_image& picture, const place& p, float scale = 1.0f) const
    {
        return gui_lavapipe::at(picture, static_cast<int>(static_cast<float>(x(p)) * scale),
                                static_cast<int>(static_cast<float>(y(p)) * scale));
    }
};

class SceneryPickerOnLavapipe : public gui_lavapipe::toolkit_on_lavapipe {
protected:
    // The UI is map_width x map_height units, drawn `scale` pixels a unit.
    explicit SceneryPickerOnLavapipe(float scale = 1.0f)
        : toolkit_on_lavapipe(static_cast<int>(map_width * scale), static_cast<int>(map_height * scale)),
          m_scale(scale)
    {
        set_ui_scale(scale);
    }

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
        screen.reset();
        toolkit_on_lavapipe::TearDown();
        wmgr_destroy_all();
        set_ui_scale(1.0f);
    }

    // One frame with the pointer at (x, y).
    rgba_image frame_with_pointer(float x, float y)
    {
        app_shell_ui().mouse.ui_x = x;
        app_shell_ui().mouse.ui_y = y;
        gui_mouse_hover(x, y);
        return frame();
    }
    rgba_image frame_with_pointer_at(const map_places& map, const place& p)
    {
        return frame_with_pointer(static_cast<float>(map.x(p)), static_cast<float>(map.y(p)));
    }
    rgba_image frame_with_pointer_away() { return frame_with_pointer(-50, -50); }
    static void click(float x, float y)
    {
        gui_mouse_down({x, y, 0, 1, 0.0, 1}, 1);
        gui_mouse_up({x, y, 0, 1, 0.0, 1});
    }

    // The screen, with Eastern United States and Western Europe installed,
    // as the root, laid out once; its map.
    scenery_picker_widget* open_screen()
    {
        select_regions_0_and_9();
        screen = std::make_unique<ins_ui_scenery_picker>("enough", "not enough");
        gui_set_root_controller(screen.get(), gui_root_mode_desktop);
        gui_layout_frame(ui_bounds());
        scenery_picker_widget* picker = screen->world_map()->picker();
        if (picker) {
            EXPECT_GT(picker->rect().right - picker->rect().left, 540);
            EXPECT_GT(picker->rect().top - picker->rect().bottom, 210);
        }
        return picker;
    }

    wmgr_offscreen_target* desktop = nullptr;
    std::unique_ptr<ins_ui_scenery_picker> screen;
    float m_scale;
};

TEST_F(SceneryPickerOnLavapipe, SelectedAndHoveredRegionsTakeTheirColoursOnTheirLandAndAClickSelectsOne)
{
    if (!device || !s_ready)
        GTEST_SKIP() << "no software Vulkan device";
    scenery_picker_widget* picker = open_screen();
    ASSERT_NE(picker, nullptr);
    const map_places map{picker};
    ins_ui_world_map& world = *screen->world_map();

    // Two regions selected, the pointer elsewhere: the tint lies on their
    // land and faintly over their water; other land is lighter than the sea.
    const rgba_image still = frame_with_pointer_away();
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker", still));
    EXPECT_TRUE(near(map.at(still, kentucky), selected)) << "region 0's land";
    EXPECT_TRUE(near(map.at(still, off_the_carolinas), offscreen.on_water(selected))) << "region 0's water";
    EXPECT_TRUE(near(map.at(still, france), selected)) << "region 9's land";
    EXPECT_TRUE(near(map.at(still, australia), land)) << "region 18, unselected";
    EXPECT_TRUE(near(map.at(still, indian_ocean), sea)) << "in no region";

    // Over Bolivia: Southern South America (5), unselected, lights up whole.
    const rgba_image hovered = frame_with_pointer_at(map, bolivia);
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_hovered", hovered));
    EXPECT_EQ(picker->hovered_region(), 5);
    EXPECT_TRUE(near(map.at(hovered, bolivia), hover_unselected));
    EXPECT_TRUE(near(map.at(hovered, south_atlantic), offscreen.on_water(hover_unselected))) << "region 5's water";
    EXPECT_TRUE(near(map.at(hovered, kentucky), selected)) << "region 0 keeps its colour";

    // Over Kentucky: region 0, selected.
    const rgba_image over_0 = frame_with_pointer_at(map, kentucky);
    EXPECT_TRUE(near(map.at(over_0, kentucky), hover_selected));
    EXPECT_TRUE(near(map.at(over_0, france), selected));
    EXPECT_TRUE(near(map.at(over_0, bolivia), land));

    // A click on the open South Pacific of cell (5, 5), water of Australia &
    // New Zealand (18) only, selects that region.
    const float x = static_cast<float>(picker->map_left() + 15 * 5 + 7);
    const float y = static_cast<float>(picker->map_bottom() + 15 * 2 + 7);
    click(x, y);
    EXPECT_TRUE(world.selection().at(18));
    const rgba_image clicked = frame_with_pointer(x, y);
    EXPECT_TRUE(near(gui_lavapipe::at(clicked, static_cast<int>(x), static_cast<int>(y)),
                     offscreen.on_water(hover_selected)))
            << "under the pointer";
    EXPECT_TRUE(near(map.at(clicked, australia), hover_selected));
    const rgba_image left = frame_with_pointer_away();
    EXPECT_TRUE(near(map.at(left, australia), selected)) << "once the pointer leaves";
    EXPECT_TRUE(near(map.at(left, indian_ocean), sea));

    // Nothing selected: the bare map, land and sea.
    world.run_command(ins_ui_world_map::command_select_none);
    const rgba_image none = frame_with_pointer_away();
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_none", none));
    for (const place& p : {kentucky, france, bolivia, australia, japan})
        EXPECT_TRUE(near(map.at(none, p), land)) << p.longitude << ", " << p.latitude;
    for (const place& p : {off_the_carolinas, south_atlantic, indian_ocean})
        EXPECT_TRUE(near(map.at(none, p), sea)) << p.longitude << ", " << p.latitude;

    // One region: Australia's land, clicked.
    click(static_cast<float>(map.x(australia)), static_cast<float>(map.y(australia)));
    const rgba_image one = frame_with_pointer_away();
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_one", one));
    EXPECT_EQ(selected_regions(world.selection()), std::set<int>{18});
    EXPECT_TRUE(near(map.at(one, australia), selected));

    // Every region drawn: each image and the boundary image are found.
    world.run_command(ins_ui_world_map::command_select_all);
    const rgba_image all = frame_with_pointer_away();
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_all", all));
    for (const place& p : {kentucky, france, bolivia, australia, japan})
        EXPECT_TRUE(near(map.at(all, p), selected)) << p.longitude << ", " << p.latitude;
    EXPECT_TRUE(near(map.at(all, south_atlantic), offscreen.on_water(selected)));
    EXPECT_TRUE(near(map.at(all, indian_ocean), sea));
    EXPECT_FALSE(log.contains("Missing resource")) << log.text();
}

// At the UI scale 1.25 the image cache takes the map's images as
// high-resolution ones; they still cover the map's 540 x 210 units, so the
// tint lies where the hit masks say and the map keeps its size.
class SceneryPickerAtUiScale125 : public SceneryPickerOnLavapipe {
protected:
    SceneryPickerAtUiScale125() : SceneryPickerOnLavapipe(1.25f) {}
};

TEST_F(SceneryPickerAtUiScale125, TheImagesCoverTheMapWhereItsHitsAre)
{
    if (!device || !s_ready)
        GTEST_SKIP() << "no software Vulkan device";
    scenery_picker_widget* picker = open_screen();
    ASSERT_NE(picker, nullptr);
    const map_places map{picker};
    const rgba_image hovered = frame_with_pointer_at(map, bolivia);
    ASSERT_EQ(hovered.width, static_cast<int>(map_width * m_scale));
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_ui_scale_1_25", hovered));
    EXPECT_EQ(picker->hovered_region(), 5);
    EXPECT_TRUE(near(map.at(hovered, bolivia, m_scale), hover_unselected));
    EXPECT_TRUE(near(map.at(hovered, kentucky, m_scale), selected));
    EXPECT_TRUE(near(map.at(hovered, france, m_scale), selected));
    EXPECT_TRUE(near(map.at(hovered, australia, m_scale), land));
    EXPECT_TRUE(near(map.at(hovered, indian_ocean, m_scale), sea));
    EXPECT_FALSE(log.contains("Missing resource")) << log.text();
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

    // Takes the window's events until the condition holds. Each XTest call
    // ends with a round trip, but the events it made still travel from the
    // server (a process of its own) to this window's connection, which a
    // loaded machine may take a while to let happen; other events may come
    // first, and each pump returns on any of them.
    static bool pump_until(const std::function<bool()>& done)
    {
        return step_until(std::chrono::seconds(20), done, [] { platform::pump_events(1); });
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
    const map_places map{picker};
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
    auto move_over = [&](const place& p) { return move_to(map.x(p), map.y(p)); };

    ASSERT_TRUE(move_off_the_map());
    const rgba_image still = presented_frame();
    ASSERT_EQ(still.width, map_width);
    EXPECT_TRUE(golden_matches("app/Installer-f/scenery_picker_in_window", still));
    EXPECT_TRUE(near(map.at(still, kentucky), selected)) << "region 0";
    EXPECT_TRUE(near(map.at(still, france), selected)) << "region 9";
    EXPECT_TRUE(near(map.at(still, australia), land)) << "region 18, unselected";
    EXPECT_TRUE(near(map.at(still, indian_ocean), sea)) << "in no region";

    // Over Bolivia: Southern South America (5), unselected, lights up whole.
    ASSERT_TRUE(move_over(bolivia));
    EXPECT_EQ(picker->hovered_region(), 5);
    const rgba_image over_5 = presented_frame();
    EXPECT_TRUE(near(map.at(over_5, bolivia), hover_unselected));
    EXPECT_TRUE(near(map.at(over_5, south_atlantic), in_window.on_water(hover_unselected))) << "region 5's water";
    EXPECT_TRUE(near(map.at(over_5, kentucky), selected)) << "region 0 keeps its colour";

    // Over Kentucky: region 0, selected.
    ASSERT_TRUE(move_over(kentucky));
    EXPECT_EQ(picker->hovered_region(), 0);
    const rgba_image over_0 = presented_frame();
    EXPECT_TRUE(near(map.at(over_0, kentucky), hover_selected));
    EXPECT_TRUE(near(map.at(over_0, france), selected));
    EXPECT_TRUE(near(map.at(over_0, bolivia), land));

    // A click of the server's button on Australia selects Australia & New Zealand (18).
    ASSERT_TRUE(move_over(australia));
    ASSERT_TRUE(pointer.button(1, true));
    ASSERT_TRUE(pointer.button(1, false));
    EXPECT_TRUE(pump_until([&] { return screen.world_map()->selection().at(18); }));
    const rgba_image clicked = presented_frame();
    EXPECT_TRUE(near(map.at(clicked, australia), hover_selected)) << "under the pointer";
    ASSERT_TRUE(move_off_the_map());
    const rgba_image left = presented_frame();
    EXPECT_TRUE(near(map.at(left, australia), selected)) << "once the pointer leaves";
    EXPECT_TRUE(near(map.at(left, indian_ocean), sea));
    EXPECT_TRUE(near(map.at(left, kentucky), selected));
    EXPECT_FALSE(log.contains("Missing resource")) << log.text();
}

} // namespace
