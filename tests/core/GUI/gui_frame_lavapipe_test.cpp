// The widget tree drawn by gui_draw_frame on Mesa's software driver: a small
// tree of solid and rounded backgrounds, drawn into an offscreen target,
// read back and compared pixel by pixel with the colour table (and with its
// reference picture as a whole).
#include "core/GUI/gui_decorator.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/environment.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/thread/UTL_continuation.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

using gui_test::widget;
using palette_rgb = std::array<float, 3>;

constexpr int target_width = 96;
constexpr int target_height = 64;

palette_rgb palette(int index) { return OGL_palette_table().entries[static_cast<std::size_t>(index)]; }

// `top` at `alpha` over `under`, as the blended state mixes them.
palette_rgb over(const palette_rgb& top, float alpha, const palette_rgb& under)
{
    return {top[0] * alpha + under[0] * (1 - alpha), top[1] * alpha + under[1] * (1 - alpha),
            top[2] * alpha + under[2] * (1 - alpha)};
}

// The pixel whose lower left corner is (x, y), y upwards, within one step
// of each channel of the colour.
testing::AssertionResult pixel_is(const rgba_image& image, int x, int y, const palette_rgb& colour)
{
    const std::uint8_t* p = image.at(x, image.height - 1 - y);
    for (std::size_t k = 0; k < 3; ++k) {
        const int want = static_cast<int>(std::lround(colour[k] * 255.0f));
        if (std::abs(p[k] - want) > 1)
            return testing::AssertionFailure()
                   << "(" << x << ", " << y << ") is (" << int{p[0]} << ", " << int{p[1]} << ", " << int{p[2]}
                   << "), not (" << std::lround(colour[0] * 255) << ", " << std::lround(colour[1] * 255) << ", "
                   << std::lround(colour[2] * 255) << ")";
    }
    return testing::AssertionSuccess();
}

widget* add(widget* parent, const gui_rect& rect, int flags = 0)
{
    auto* w = new widget("", parent, nullptr, flags);
    w->set_rect(rect);
    return w;
}

void solid(gui_widget* w, int colour, float alpha = 1.0f)
{
    w->add_decorator(std::make_unique<gui_decorator_solid_bkgnd>(colour, alpha));
}

class WidgetTreeOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        state = OGL_thread_state_create();
        if (!s_device_drawn) {
            // The first frame on a device makes what the drawing layer then
            // keeps as long as the device: one frame before the count starts.
            prepare_drawing();
            gui_test::controller root("first", nullptr);
            auto* top = new widget("", nullptr);
            solid(top, 44);
            root.set_root_widget(top);
            gui_set_root_controller(&root, gui_root_mode_desktop);
            draw_frame({0, 0, 0});
            gui_set_root_controller(nullptr, gui_root_mode_desktop);
            release_drawing();
            settle();
            rebase_counts();
            s_device_drawn = true;
        }
        prepare_drawing();
    }
    void TearDown() override
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        if (device)
            release_drawing();
        vk_gpu_test::TearDown();
        OGL_thread_state_free();
    }

    // The target, the legacy 2D pipelines for it (as start-up builds them
    // for the main window) and the white texture the backgrounds draw with.
    void prepare_drawing()
    {
        target = make_target(target_width, target_height);
        auto subscription = OGL_subscribe_render_passes.fill_for_test(
                [pass = target.pass.get()](int mask, OGL_render_pass_builder builder, const std::string&,
                                           UTL_continuation_group* g) {
                    if (mask & OGL_pass_category::ui)
                        builder(OGL_pass_category::ui, {&pass, 1}, g);
                });
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        OGL_legacy_shader_2d::queue_build(group.get());
        UTL_drain_until_group_done_and_release(std::move(group));
        white = make_white_texture();
        OGL_ui_draw_context().set_white_texture(white.get());
        // Every draw binds the environment constants, as start-up makes them.
        environment_ubo_init_once();
    }
    void release_drawing()
    {
        OGL_ui_draw_context().set_white_texture(nullptr);
        white.reset();
        target = {};
        environment_ubo_release();
        OGL_release_legacy_programs();
    }

    // "white.png" as the texture manager's start-up installs it: a 1 x 1
    // white texture uploaded in band.
    std::unique_ptr<TEX_obj> make_white_texture()
    {
        gfx_texture_desc desc;
        desc.format = gfx_render_surface_format::rgba8;
        desc.width = desc.height = 1;
        desc.usage = gfx_texture_usage::sampled;
        gfx_object_handle<gfx_texture> texture = device->create_texture(desc, {}, "white", nullptr, 0);
        const std::uint32_t texel = 0xffffffffu;
        texture->begin_specify(gfx_specify_in_band);
        texture->specify_level(&texel, 0, 0, gfx_render_surface_format::rgba8);
        texture->end_specify();
        auto object = std::make_unique<TEX_obj>(0, "white.png", std::span<const std::uint8_t>{}, 1, 0x02002802, 3, 2,
                                                nullptr, 0, false);
        TEX_obj_image image;
        image.texture = texture;
        object->install_result(1, image, 1, 1, 2, 0);
        return object;
    }

    // One frame as the shell runs it (layout, the projection, the draw,
    // update) into the target cleared to `clear`; the picture read back.
    rgba_image draw_frame(const palette_rgb& clear)
    {
        const gui_rect bounds{0, 0, target_width, target_height};
        gui_layout_frame(bounds);
        begin_commands();
        device->push_command_buffer(commands.get());
        gfx_render_pass_begin_desc begin;
        const float colour[4] = {clear[0], clear[1], clear[2], 1.0f};
        std::copy(std::begin(colour), std::end(colour), begin.clear_colors[0]);
        gfx_cmd_begin_render_pass(target.pass.get(), target.framebuffer.get(), begin, "widget tree");
        OGL_push_projection();
        OGL_set_ortho(0, target_width, 0, target_height, -1, 1);
        OGL_reset_transforms();
        gui_draw_frame(bounds, bounds, 0);
        OGL_pop_projection();
        gfx_cmd_end_render_pass();
        device->pop_command_buffer();
        gui_frame_update();
        rgba_image picture = read_back(target);
        // A new frame for the streaming memory of the next draw.
        device->end_frame();
        device->begin_frame();
        return picture;
    }

    static inline bool s_device_drawn = false;
    data_home home; // the pipeline caches
    OGL_thread_state* state = nullptr;
    vk_offscreen_target target;
    std::unique_ptr<TEX_obj> white;
};

TEST_F(WidgetTreeOnLavapipe, DrawsBackgroundsInTreeOrderClippedAndBlended)
{
    // y upwards, in pixels of the 96 x 64 target.
    gui_test::controller root("root", nullptr);
    auto* top = new widget("", nullptr);
    solid(top, 29);
    // Child 0 overlaps child 1 and is drawn on top of it.
    solid(add(top, {8, 8, 40, 40}), 42);
    auto* rounded = add(top, {24, 24, 56, 56});
    rounded->add_decorator(std::make_unique<gui_decorator_rounded_solid_bkgnd>(6, 23, 1.0f));
    // A clipping widget keeps its child inside; a plain one does not.
    solid(add(add(top, {64, 8, 80, 24}, gui_flag_clip), {56, 0, 96, 32}), 37);
    solid(add(add(top, {84, 8, 92, 24}), {82, 4, 94, 28}), 47);
    // A half-transparent parent: it and its child blend at half their alpha.
    auto* half = add(top, {64, 36, 88, 60});
    half->set_alpha(0.5f);
    solid(half, 44);
    solid(add(half, {72, 44, 80, 52}), 23);
    // A transparent parent hides its whole subtree.
    auto* hidden = add(top, {2, 44, 18, 60});
    hidden->set_alpha(0.0f);
    solid(hidden, 71);
    solid(add(hidden, {6, 48, 14, 56}), 58);
    root.set_root_widget(top);
    gui_set_root_controller(&root, gui_root_mode_desktop);

    const palette_rgb clear{0.0f, 0.0f, 0.0f};
    const rgba_image picture = draw_frame(clear);
    const palette_rgb back = palette(29);

    EXPECT_TRUE(pixel_is(picture, 1, 1, back));
    EXPECT_TRUE(pixel_is(picture, 12, 12, palette(42)));
    EXPECT_TRUE(pixel_is(picture, 32, 32, palette(42))) << "child 0 is drawn over child 1";
    EXPECT_TRUE(pixel_is(picture, 48, 48, palette(23)));
    EXPECT_TRUE(pixel_is(picture, 55, 41, palette(23)));
    EXPECT_TRUE(pixel_is(picture, 24, 55, back)) << "the rounded corner leaves the background";
    EXPECT_TRUE(pixel_is(picture, 55, 55, back));
    EXPECT_TRUE(pixel_is(picture, 39, 39, palette(42))) << "the solid corner is square";
    // Clipped to (64, 8)-(80, 24), although the child covers (56, 0)-(96, 32).
    EXPECT_TRUE(pixel_is(picture, 64, 8, palette(37)));
    EXPECT_TRUE(pixel_is(picture, 79, 23, palette(37)));
    EXPECT_TRUE(pixel_is(picture, 60, 16, back));
    EXPECT_TRUE(pixel_is(picture, 70, 28, back));
    EXPECT_TRUE(pixel_is(picture, 70, 4, back));
    EXPECT_TRUE(pixel_is(picture, 80, 16, back));
    // Without the clip flag the child draws beyond its parent.
    EXPECT_TRUE(pixel_is(picture, 88, 26, palette(47)));
    EXPECT_TRUE(pixel_is(picture, 93, 5, palette(47)));
    // Half alpha: the parent over the background, the child over the parent.
    const palette_rgb half_white = over(palette(44), 0.5f, back);
    EXPECT_TRUE(pixel_is(picture, 66, 38, half_white));
    EXPECT_TRUE(pixel_is(picture, 76, 48, over(palette(23), 0.5f, half_white)));
    // Neither the transparent parent nor its opaque child.
    EXPECT_TRUE(pixel_is(picture, 3, 45, back));
    EXPECT_TRUE(pixel_is(picture, 10, 52, back));

    EXPECT_TRUE(golden_matches("GUI/widget_tree", picture));
}

TEST_F(WidgetTreeOnLavapipe, DrawsNothingWithoutARoot)
{
    gui_test::controller root("root", nullptr);
    auto* top = new widget("", nullptr);
    solid(top, 42);
    root.set_root_widget(top);
    gui_set_root_controller(&root, gui_root_mode_desktop);
    const palette_rgb clear{0.2f, 0.4f, 0.6f};
    EXPECT_TRUE(pixel_is(draw_frame(clear), 30, 30, palette(42)));

    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    const rgba_image picture = draw_frame(clear);
    for (int y = 0; y < target_height; y += 7)
        for (int x = 0; x < target_width; x += 7)
            ASSERT_TRUE(pixel_is(picture, x, y, clear));
}

} // namespace
