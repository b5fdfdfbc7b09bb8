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
//
// toolkit_in_real_window adds the program's main window on an X server of
// the suite's own: frames are presented into it and read back from the
// server, and the server's pointer and keyboard (XTest) reach the toolkit
// through the window's events as a user's do.
#include "core/GUI/gui_frame.h"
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
#include "core/platform/platform_events.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_render_passes.h"
#include "support/log_capture.h"
#include "support/x11_damage.h"
#include "support/x11_real_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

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

// The window manager's part: the test's kinds of target (the offscreen
// target's pass, and a real window's when the suite has one).
struct ui_targets {
    void subscribe(int mask, const OGL_render_pass_builder& builder, UTL_continuation_group* group)
    {
        if (!passes.empty() && (mask & OGL_pass_category::ui))
            builder(OGL_pass_category::ui, passes, group);
    }
    std::vector<gfx_render_pass*> passes;
};

class toolkit_on_lavapipe : public vk_gpu_test {
protected:
    toolkit_on_lavapipe(int target_width, int target_height)
        : vk_gpu_test(2, 1), m_width(target_width), m_height(target_height)
    {
    }

    // Draws what the suite's fonts must hold for the whole process.
    virtual void warm_up(OGL_draw_context& context) {}
    // After warm_up, before the counts: a fixture's own first frames.
    virtual void warm_up_outside_the_target() {}
    // What the warm-up handed over is done before the counts.
    virtual void settle_after_warm_up() { settle(); }
    // For suites whose warm-up ran whole frames of the widget tree: those
    // leave the thread's streaming blocks to the managed buffers, given
    // back here before the counts.
    void settle_with_streaming_blocks()
    {
        settle();
        device->managed_buffers().update();
        settle();
        device->clear_current();
        settle();
        device->make_current();
    }

    // The legacy pipelines and the texture manager's built-ins are made once
    // for the program's device, by workers of their own that end before the
    // first test counts, and kept until the suite ends.
    static void SetUpTestSuite() { set_up_suite({}); }

    // The same; `more_passes`, called with the device current before the
    // builds, makes what the suite draws into besides the offscreen target
    // and gives its passes.
    static void set_up_suite(const std::function<std::vector<gfx_render_pass*>()>& more_passes)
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
            s_targets.passes = {for_build.pass.get()};
            if (more_passes)
                for (gfx_render_pass* pass : more_passes())
                    s_targets.passes.push_back(pass);
            auto subscription = OGL_subscribe_render_passes.fill_for_test(
                    [](int mask, OGL_render_pass_builder builder, const std::string&, UTL_continuation_group* g) {
                        s_targets.subscribe(mask, builder, g);
                    });
            UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
            OGL_legacy_shaders_queue_build(group.get());
            OGL_font::init_once(group.get());
            UTL_drain_until_group_done_and_release(std::move(group));
            s_targets.passes.clear();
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
            warm_up_outside_the_target();
            gui_release_images();
            target = {};
            OGL_thread_state_free();
            settle_after_warm_up();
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
    static void TearDownTestSuite() { tear_down_suite({}); }

    // The same; `before`, called with the device current, releases what the
    // suite made besides.
    static void tear_down_suite(const std::function<void()>& before)
    {
        vk_test_device* shared = shared_device();
        if (shared && s_ready) {
            job_test::session releasing{1, 1};
            shared->make_current();
            if (before)
                before();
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
        return render(colour_of(clear_entry), paint, {});
    }

    // One frame of the widget tree as the shell's main loop draws it, into
    // the target cleared to `clear`: the layout over the target (the
    // controllers' prepare step first), the tree drawn, the update; the
    // picture read back.
    rgba_image frame(const rgb& clear = {0, 0, 0})
    {
        const gui_rect bounds = ui_bounds();
        gui_layout_frame(bounds);
        return render(
                clear, [&](OGL_draw_context&) { gui_draw_frame(bounds, bounds, 0); }, [] { gui_frame_update(); });
    }

    // For warm_up: draws the controller once as the root over the target,
    // so that what its screen draws (its fonts' atlases) exists before the
    // first test counts.
    void draw_as_root(gui_widget_controller& controller)
    {
        gui_set_root_controller(&controller, gui_root_mode_desktop);
        const gui_rect bounds = ui_bounds();
        gui_layout_frame(bounds);
        gui_draw_frame(bounds, bounds, 0);
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
    }

    // The UI over the target as in a window at a UI scale: one unit is
    // `scale` target pixels, and the image cache takes the images it
    // resolves from now on at that scale. A suite that draws at a scale
    // other than 1 sets it before its first image is looked up (the cache
    // keeps a name's resolution for the process), so it runs by itself.
    void set_ui_scale(float scale)
    {
        m_ui_scale = scale;
        wmgr_set_ui_scale(scale);
    }
    gui_rect ui_bounds() const
    {
        return {0, 0, static_cast<int>(static_cast<float>(m_width) / m_ui_scale),
                static_cast<int>(static_cast<float>(m_height) / m_ui_scale)};
    }

    static inline bool s_ready = false;
    static inline bool s_drawn = false;
    static inline ui_targets s_targets;
    data_home home;
    log_capture log;
    OGL_thread_state* state = nullptr;
    vk_offscreen_target target;

private:
    rgba_image render(const rgb& clear, const std::function<void(OGL_draw_context&)>& paint,
                      const std::function<void()>& after_pass)
    {
        begin_commands();
        device->push_command_buffer(commands.get());
        gfx_render_pass_begin_desc begin;
        const float colour[4] = {clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, 1.0f};
        std::memcpy(begin.clear_colors[0], colour, sizeof colour);
        gfx_cmd_begin_render_pass(target.pass.get(), target.framebuffer.get(), begin, "images");
        OGL_push_projection();
        OGL_set_ortho(0, static_cast<float>(target.width) / m_ui_scale, 0,
                      static_cast<float>(target.height) / m_ui_scale, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context& context = OGL_ui_draw_context();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
        paint(context);
        context.flush_all();
        OGL_pop_projection();
        gfx_cmd_end_render_pass();
        device->pop_command_buffer();
        if (after_pass)
            after_pass();
        rgba_image picture = read_back(target);
        device->end_frame();
        device->begin_frame();
        return picture;
    }


    int m_width, m_height;
    float m_ui_scale = 1.0f;
};

// The toolkit in the main window (made by the window manager, with its
// swapchain) on an Xvfb of the suite's own, so that the real pointer and
// keyboard focus are the test's alone. The window lives as long as the
// suite; its pass gets the pipelines with the offscreen target's. A suite
// derives with the window's size and calls set_up_window_suite from its
// SetUpTestSuite (in a process of its own: the display must come before any
// connection to X).
class toolkit_in_real_window : public toolkit_on_lavapipe {
protected:
    toolkit_in_real_window(int width, int height) : toolkit_on_lavapipe(width, height) {}

    static void set_up_window_suite(int width, int height)
    {
        s_display = new x11_private_display();
        if (!s_display->running())
            return;
        set_up_suite([width, height] {
            s_window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, {0, 0, width, height}, 0, 0,
                                          0, 0, 0, 0, 0, false, "Main");
            if (!s_window || !s_window->platform_window())
                return std::vector<gfx_render_pass*>{};
            s_window->platform_window()->set_vsync(0);
            platform::pump_events(0);
            return std::vector<gfx_render_pass*>{wmgr_direct_present_pass()};
        });
    }
    static void TearDownTestSuite()
    {
        tear_down_suite([] { wmgr_destroy_all(); });
        s_window = nullptr;
        delete s_display;
        s_display = nullptr;
    }

    void SetUp() override
    {
        if (!s_display || !s_display->running())
            GTEST_SKIP() << "no Xvfb of our own";
        toolkit_on_lavapipe::SetUp();
    }
    // The window's first frame makes its framebuffer, kept while it lives.
    void warm_up_outside_the_target() override
    {
        if (s_window)
            window_frame();
    }
    void settle_after_warm_up() override { settle_with_streaming_blocks(); }
    void TearDown() override
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        toolkit_on_lavapipe::TearDown();
    }
    bool ready() const { return device && s_ready && s_window; }

    // The window's X id, for the server's pointer, keys and pictures.
    static std::uint32_t native_window()
    {
        return static_cast<std::uint32_t>(s_window->platform_window()->get_native_handle());
    }
    static wmgr_ui_rect window_bounds()
    {
        wmgr_ui_rect bounds;
        s_window->get_ui_bounds(bounds);
        return bounds;
    }
    // A point of the UI (y up, at the UI scale 1 of a small window) on the
    // screen (y down), for the server's pointer.
    static int screen_x(float ui_x) { return x11_window_frame(native_window())[0] + static_cast<int>(ui_x); }
    static int screen_y(float ui_y)
    {
        return x11_window_frame(native_window())[1] + window_bounds().top - static_cast<int>(ui_y);
    }

    // One frame as the shell's main loop runs it: the window's events first
    // (the server's pointer and keys reach the toolkit through them), the
    // layout over the window's UI bounds, the widget tree drawn into the
    // window's pass, the update, the frame presented.
    void window_frame()
    {
        platform::pump_events(0);
        const wmgr_ui_rect bounds = window_bounds();
        skyloom_window::begin_frame(s_window);
        gui_layout_frame(bounds);
        OGL_push_projection();
        OGL_set_ortho(static_cast<float>(bounds.left), static_cast<float>(bounds.right),
                      static_cast<float>(bounds.bottom), static_cast<float>(bounds.top), -1.0f, 1.0f);
        OGL_reset_transforms();
        OGL_draw_context::init(OGL_ui_draw_context());
        OGL_ui_draw_context().reset_to_default_state();
        gui_draw_frame(bounds, bounds, 0);
        OGL_pop_projection();
        gui_frame_update();
        skyloom_window::end_frame(s_window);
        OGL_swap_frame();
    }
    // A frame, and the window's picture as the X server holds it once the
    // frame has reached it.
    rgba_image presented_frame()
    {
        x11_damage_counter damage(native_window());
        window_frame();
        device->wait_idle();
        damage.reports_reaching(1);
        return x11_window_picture(native_window());
    }

    static inline x11_private_display* s_display = nullptr;
    static inline skyloom_window* s_window = nullptr;
};

} // namespace gui_lavapipe
