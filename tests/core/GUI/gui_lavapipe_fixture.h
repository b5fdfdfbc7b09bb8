#pragma once
// The toolkit drawn on Mesa's software driver: a suite fixture that makes
// the legacy pipelines, the font program and the texture manager's
// built-ins once for the program's shared device, and draws with the UI's
// draw context into an offscreen target made as the window manager makes
// one, read back for pixel checks and reference pictures.
//
// A suite derives with its target's size and warms what the fonts keep for
// the process (their atlases) in warm_up, so that the first test's counts
// of device objects do not see them as leaks.
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/environment.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/thread/UTL_continuation.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace gui_lavapipe {

using rgb = std::array<int, 3>;

inline const char* const builtin_names[] = {"blank_gray", "blank_gray_array", "black.png",   "black_opaque.png",
                                            "white.png",  "new_HUD.png",      "checkerboard.png", "black_arr.png",
                                            "mirror",     "dither_4x4",       "aa-lines"};

inline rgb colour_of(int entry)
{
    const auto& c = OGL_palette_table().entries[static_cast<std::size_t>(entry)];
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255))};
}

// The pixel at (x, y) up from the bottom left.
inline rgb at(const rgba_image& image, int x, int y)
{
    const std::uint8_t* p = image.at(x, image.height - 1 - y);
    return {p[0], p[1], p[2]};
}

inline testing::AssertionResult near(const rgb& got, const rgb& want, int tolerance = 2)
{
    for (std::size_t k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
            return testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not ("
                                               << want[0] << ", " << want[1] << ", " << want[2] << ")";
    return testing::AssertionSuccess();
}

inline int brightness(const rgb& c) { return c[0] + c[1] + c[2]; }

// The window manager's part: the test's one kind of target.
struct ui_targets {
    void subscribe(int mask, const OGL_render_pass_builder& builder, UTL_continuation_group* group)
    {
        if (pass && (mask & OGL_pass_category::ui))
            builder(OGL_pass_category::ui, {&pass, 1}, group);
    }
    gfx_render_pass* pass = nullptr;
};

class toolkit_on_lavapipe : public vk_gpu_test {
protected:
    toolkit_on_lavapipe(int target_width, int target_height)
        : vk_gpu_test(2, 1), m_width(target_width), m_height(target_height)
    {
    }

    // Draws what the suite's fonts must hold for the whole process.
    virtual void warm_up(OGL_draw_context& context) {}

    // The legacy pipelines and the texture manager's built-ins are made once
    // for the program's device, by workers of their own that end before the
    // first test counts, and kept until the suite ends.
    static void SetUpTestSuite()
    {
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
            // The pipelines fit any target of the same format.
            const vk_offscreen_target for_build = make_drawing_target(*shared, 16, 16);
            s_targets.pass = for_build.pass.get();
            auto subscription = OGL_subscribe_render_passes.fill_for_test(
                    [](int mask, OGL_render_pass_builder builder, const std::string&, UTL_continuation_group* g) {
                        s_targets.subscribe(mask, builder, g);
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

    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device || !s_ready)
            return;
        if (!s_drawn) {
            // The first frame on the device makes what the drawing layer
            // then keeps for it (the draw context's streams, the fonts'
            // atlases). The suite's first test draws too, so that the
            // thread's streaming blocks this frame leaves are in use when
            // the counts are compared: a warm-up draws little more than its
            // text.
            state = OGL_thread_state_create();
            target = make_drawing_target(*device, m_width, m_height);
            draw(31, [this](OGL_draw_context& context) {
                gui_draw_background_image(context, "white.png", gui_bkgnd_flood, 0, 0, 8, 8, 1.0f);
                warm_up(context);
            });
            gui_release_images();
            target = {};
            OGL_thread_state_free();
            settle();
            rebase_counts();
            s_drawn = true;
        }
        state = OGL_thread_state_create();
        target = make_drawing_target(*device, m_width, m_height);
        OGL_ui_draw_context().set_white_texture(tman().builtin("white.png"));
    }
    void TearDown() override
    {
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

    // A target as the window manager asks for one; its output is also a copy
    // source, for the read-back.
    static vk_offscreen_target make_drawing_target(vk_test_device& device, int width, int height)
    {
        OGL_render_target_spec spec;
        spec.color_format = gfx_render_surface_format::bridge_rgba;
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
        out.pass = device.create_render_pass(desc.pass, "images target");
        out.framebuffer = device.create_framebuffer(desc.images, provider.get(), "images target");
        out.width = width;
        out.height = height;
        out.format = gfx_render_surface_format::bridge_rgba;
        provider->commit_immediately();
        return out;
    }

    // Runs `paint` with the UI's draw context over the target cleared to the
    // colour-table entry, y upwards in target pixels; the picture read back.
    rgba_image draw(int clear_entry, const std::function<void(OGL_draw_context&)>& paint)
    {
        begin_commands();
        device->push_command_buffer(commands.get());
        gfx_render_pass_begin_desc begin;
        const rgb clear = colour_of(clear_entry);
        const float colour[4] = {clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f};
        std::memcpy(begin.clear_colors[0], colour, sizeof colour);
        gfx_cmd_begin_render_pass(target.pass.get(), target.framebuffer.get(), begin, "images");
        OGL_set_ortho(0, static_cast<float>(target.width), 0, static_cast<float>(target.height), -1, 1);
        OGL_reset_transforms();
        OGL_draw_context& context = OGL_ui_draw_context();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
        paint(context);
        context.flush_all();
        gfx_cmd_end_render_pass();
        device->pop_command_buffer();
        rgba_image picture = read_back(target);
        device->end_frame();
        device->begin_frame();
        return picture;
    }

    static inline bool s_ready = false;
    static inline bool s_drawn = false;
    static inline ui_targets s_targets;
    data_home home;
    log_capture log;
    OGL_thread_state* state = nullptr;
    vk_offscreen_target target;

private:
    int m_width, m_height;
};

} // namespace gui_lavapipe
