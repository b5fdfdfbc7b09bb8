// The scenery picker screen drawn by the toolkit's frame on Mesa's software
// driver: the sea, the selected regions in the accent colour, the hovered
// region in its highlight (selected or not), a click that selects a region,
// read back pixel by pixel and compared as a whole with a reference picture.
#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_region_table.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/ins_ui_world_map.h"
#include "app/Installer-f/scenery_picker_widget.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_mouse.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_drawing_state.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/environment.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/window_mgr.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using fmt = gfx_render_surface_format;
using rgb = std::array<int, 3>;

constexpr int width = 600;
constexpr int height = 430; // the map above the disk-space summary

const char* const builtin_names[] = {"blank_gray", "blank_gray_array", "black.png",  "black_opaque.png",
                                     "white.png",  "new_HUD.png",      "checkerboard.png", "black_arr.png",
                                     "mirror",     "dither_4x4",       "aa-lines"};

// The pixel at (x, y) up from the bottom left.
rgb at(const rgba_image& image, int x, int y)
{
    const std::uint8_t* p = image.at(x, image.height - 1 - y);
    return {p[0], p[1], p[2]};
}

testing::AssertionResult near(const rgb& got, const rgb& want, int tolerance = 2)
{
    for (std::size_t k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
            return testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not ("
                                               << want[0] << ", " << want[1] << ", " << want[2] << ")";
    return testing::AssertionSuccess();
}

// The window manager's part: the test's one kind of target.
struct ui_targets {
    gfx_render_pass* pass = nullptr;
};
ui_targets s_targets;

class SceneryPickerOnLavapipe : public vk_gpu_test {
protected:
    SceneryPickerOnLavapipe() : vk_gpu_test(2, 1) {}

    // The legacy pipelines, the fonts and the texture manager's built-ins,
    // made for the program's device as start-up makes them.
    static void SetUpTestSuite()
    {
        // The lower layers' fills that drawing needs, as the program's entry
        // installs them (thread states, the "aa-lines" texture, the
        // texture placeholder).
        gfx_install_hooks();
        OGL_install_hooks();
        TEX_install_hooks();
        if (!vk_test_gpu::available() || !vk_test_gpu::startup_status().is_acceptable())
            return;
        vk_test_device* shared = shared_device();
        if (!shared || !shared->is_created())
            return;
        job_test::session building{2, 1};
        volkLoadDevice(shared->get_device());
        shared->make_current();
        if (!shared->get_transfer_coordinator())
            shared->create_transfer_coordinator();
        shared->max_texture_size = 16384;
        OGL_thread_state_create();
        {
            const vk_offscreen_target for_build = make_drawing_target(*shared);
            s_targets.pass = for_build.pass.get();
            auto subscription = OGL_subscribe_render_passes.fill_for_test(
                    [](int mask, OGL_render_pass_builder builder, const std::string&, UTL_continuation_group* g) {
                        if (s_targets.pass && (mask & OGL_pass_category::ui))
                            builder(OGL_pass_category::ui, {&s_targets.pass, 1}, g);
                    });
            UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
            OGL_legacy_shaders_queue_build(group.get());
            OGL_font::init_once(group.get());
            UTL_drain_until_group_done_and_release(std::move(group));
            s_targets.pass = nullptr;
        }
        tman().TEX_init();
        environment_ubo_init_once();
        OGL_thread_state_free();
        settle(*shared);
        shared->clear_current();
        settle(*shared);
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        vk_test_device* shared = shared_device();
        if (shared && s_ready) {
            job_test::session releasing{1, 1};
            shared->make_current();
            TEX_obj(0, "none", {}, 1, 0x02, 0, 0, nullptr, 0, false).make_placeholder();
            for (const char* name : builtin_names)
                TEX_release(tman().builtin(name));
            environment_ubo_release();
            OGL_release_legacy_programs();
            OGL_font::release_program();
            settle(*shared);
            shared->clear_current();
            settle(*shared);
        }
        s_ready = false;
        s_drawn = false;
    }

    void SetUp() override
    {
        // The desktop that the toolkit lays its root out on between frames:
        // made before the device is current, it has bounds but no framebuffer.
        desktop = wmgr_create_offscreen_target(width, height, "desktop");
        vk_gpu_test::SetUp();
        if (!device || !s_ready)
            return;
        ins_build_region_masks();
        OGL_ui_draw_context().set_white_texture(tman().builtin("white.png"));
        if (!s_drawn) {
            // The first frame on the device makes what the drawing layer then
            // keeps for it (the fonts' atlases, the draw context's streams):
            // the screen is drawn once before the counts start.
            state = OGL_thread_state_create();
            target = make_drawing_target(*device);
            {
                ins_ui_scenery_picker first("enough", "not enough");
                gui_set_root_controller(&first, gui_root_mode_desktop);
                frame_with_pointer(-50, -50);
                gui_set_root_controller(nullptr, gui_root_mode_desktop);
            }
            gui_release_images();
            target = {};
            OGL_thread_state_free();
            // Counted as the base counts at the end: with the thread's
            // streaming blocks given back.
            settle();
            device->managed_buffers().update();
            settle();
            device->clear_current();
            settle();
            rebase_counts();
            device->make_current();
            s_drawn = true;
        }
        state = OGL_thread_state_create();
        target = make_drawing_target(*device);
    }
    void TearDown() override
    {
        ins_set_disk_space_query(nullptr);
        gui_reset_mouse_state();
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        EXPECT_FALSE(log.contains("Unsupported pipeline:"));
        if (device) {
            gui_release_images();
            OGL_ui_draw_context().set_white_texture(nullptr);
            settle();
            rebase_descriptor_counts();
            device->wait_idle();
            OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
            target = {};
        }
        OGL_thread_state_free();
        vk_gpu_test::TearDown();
        wmgr_destroy_all();
    }

    static vk_offscreen_target make_drawing_target(vk_test_device& device)
    {
        OGL_render_target_spec spec;
        spec.color_format = fmt::bridge_rgba;
        spec.depth_format = device.get_depth_format();
        spec.width = width;
        spec.height = height;
        spec.samples = 1;
        spec.clear = 1;
        OGL_render_pass_desc desc;
        OGL_make_render_pass_desc(desc, spec);
        desc.images.color[0].image.usage |= gfx_texture_usage::copy_source;
        gfx_object_handle<gfx_storage_provider> provider = device.create_storage_provider();
        vk_offscreen_target out;
        out.pass = device.create_render_pass(desc.pass, "scenery picker target");
        out.framebuffer = device.create_framebuffer(desc.images, provider.get(), "scenery picker target");
        out.width = width;
        out.height = height;
        out.format = fmt::bridge_rgba;
        provider->commit_immediately();
        return out;
    }

    // One frame as the shell runs it, with the pointer at (x, y): layout
    // (the controllers' prepare step first), the tree drawn into the target
    // cleared to black, the update; the picture read back.
    rgba_image frame_with_pointer(float x, float y)
    {
        app_shell_ui().mouse.ui_x = x;
        app_shell_ui().mouse.ui_y = y;
        gui_mouse_hover(x, y);
        const gui_rect bounds{0, 0, width, height};
        gui_layout_frame(bounds);
        begin_commands();
        device->push_command_buffer(commands.get());
        gfx_render_pass_begin_desc begin;
        const float clear[4] = {0, 0, 0, 1};
        std::memcpy(begin.clear_colors[0], clear, sizeof clear);
        gfx_cmd_begin_render_pass(target.pass.get(), target.framebuffer.get(), begin, "scenery picker");
        OGL_push_projection();
        OGL_set_ortho(0, width, 0, height, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context::init(OGL_ui_draw_context());
        OGL_ui_draw_context().reset_to_default_state();
        gui_draw_frame(bounds, bounds, 0);
        OGL_pop_projection();
        gfx_cmd_end_render_pass();
        device->pop_command_buffer();
        gui_frame_update();
        rgba_image picture = read_back(target);
        device->end_frame();
        device->begin_frame();
        return picture;
    }

    static inline bool s_ready = false;
    static inline bool s_drawn = false;
    data_home home;
    log_capture log;
    OGL_thread_state* state = nullptr;
    vk_offscreen_target target;
    wmgr_offscreen_target* desktop = nullptr;
};

TEST_F(SceneryPickerOnLavapipe, SelectedAndHoveredRegionsTakeTheirColoursAndAClickSelectsOne)
{
    if (!device || !s_ready)
        GTEST_SKIP() << "no software Vulkan device";
    // Installed scenery fills Eastern United States (0) and Western Europe (9).
    ins_selected_cells = {};
    for (int region : {0, 9})
        for (int column = 0; column < 36; ++column)
            for (int row = 0; row < 18; ++row)
                if (ins_region_masks[static_cast<std::size_t>(region)].test(ins_cell_index(column, row)))
                    ins_selected_cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] = 1;
    // The disk-space panel below the map shows a drive of a fixed size.
    ins_set_disk_space_query([](const std::string&, std::uint64_t* total, std::uint64_t* free_bytes) {
        *total = 500000000000ull;
        *free_bytes = 120000000000ull;
        return FILE_result_code{0};
    });
    ins_ui_scenery_picker screen("enough", "not enough");
    gui_set_root_controller(&screen, gui_root_mode_desktop);
    gui_layout_frame({0, 0, width, height});
    scenery_picker_widget* picker = screen.world_map()->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_GT(picker->rect().right - picker->rect().left, 540);
    ASSERT_GT(picker->rect().top - picker->rect().bottom, 210);
    auto cell_x = [&](int column) { return picker->map_left() + 15 * column + 7; };
    auto cell_y = [&](int row) { return picker->map_bottom() + 15 * (row - 3) + 7; };
    auto centre = [&](const rgba_image& picture, int column, int row) {
        return at(picture, cell_x(column), cell_y(row));
    };
    const rgb selected{0, 129, 179}, sea{41, 47, 54}, hover_unselected{179, 188, 189}, hover_selected{6, 155, 206};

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

} // namespace
