#pragma once
// Fixtures of the text widgets and buttons: a text provider that logs what
// it is given, and the drawing layer on the recording device so that widgets
// can draw into a context, with the text runs they queue. Their images come
// from test_skin_images.h; their fonts are the font table's own.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gui_text_test {

// One text for every id, editable or not, logging "set <text>"; an optional
// normaliser changes what it is given.
class logging_text_provider : public gui_text_provider {
public:
    void get_text(int, std::string& out) override { out = text; }
    bool set_text(int, const std::string& given) override
    {
        log.push_back("set " + given);
        text = normalise ? normalise(given) : given;
        return true;
    }
    bool is_editable(int) override { return editable; }
    void watch_text(int, UTL_listener* listener, std::int64_t, std::int64_t) override { watchers.push_back(listener); }
    // Tells the watchers, as a controller's poll does.
    void changed(const std::string& now)
    {
        text = now;
        for (UTL_listener* listener : watchers)
            listener->receive(0, 0);
    }

    std::string text;
    bool editable = true;
    std::function<std::string(const std::string&)> normalise;
    std::vector<std::string> log;
    std::vector<UTL_listener*> watchers;
};

// The drawing layer on the recording device, in a begun pass with the
// legacy 2D program, so that widgets can draw into a context of the test's
// own and flush it.
class drawing_layer {
public:
    drawing_layer()
    {
        UTL_register_main_thread();
        device.make_current();
        command_buffer = device.create_command_buffer(gfx_queue_capability::graphics, "frame");
        command_buffer->begin();
        device.push_command_buffer(command_buffer.get());
        state = OGL_thread_state_create();
        framebuffer->color[0] = color.get();
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        OGL_legacy_shader_2d::queue_build(group.get());
        // A clip change draws the queued text: the fonts' program too.
        OGL_font::init_once(group.get());
        OGL_palette_init_defaults();
        gfx_rendering_pipeline_info info{};
        info.color_formats[0] = static_cast<std::uint8_t>(gfx_render_surface_format::rgba8);
        info.flags = 0x2;
        pass = gfx_object_handle<gfx_recording_render_pass>(new gfx_recording_render_pass(&device, "pass", info));
        gfx_render_pass_begin_desc desc;
        gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), desc, "pass");
        OGL_set_ortho(0, 400, 0, 300, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
    }
    ~drawing_layer()
    {
        OGL_release_legacy_programs();
        OGL_font::release_program();
        OGL_thread_state_free();
        while (device.get_current_command_buffer())
            device.pop_command_buffer();
        device.clear_current();
        OGL_imm_batch_instance().set_format(OGL_format_immediate_default);
        OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
    }
    drawing_layer(const drawing_layer&) = delete;
    drawing_layer& operator=(const drawing_layer&) = delete;

    // Draws the widget over its rectangle into a context of its own and
    // returns the text runs it queued, layer by layer, as "<text>@<x>,<y>
    // colour <c> alpha <a>". The geometry goes to the device; the text is
    // not drawn (the font program is made only on a real device).
    std::vector<std::string> draw(gui_widget& widget)
    {
        OGL_draw_context drawing;
        OGL_draw_context::init(drawing);
        drawing.reset_to_default_state();
        widget.draw(drawing, widget.rect(), widget.rect());
        std::vector<std::string> runs;
        for (const OGL_text_layer& layer : drawing.text_layers())
            for (const auto& [key, queued] : layer)
                for (const OGL_text_run& run : queued) {
                    char text[256];
                    std::snprintf(text, sizeof text, "%s@%g,%g colour %d alpha %g", run.text.c_str(),
                                  static_cast<double>(run.x), static_cast<double>(run.y), key.color_index,
                                  static_cast<double>(key.alpha));
                    runs.push_back(text);
                }
        drawing.flush_geometry();
        drawing.flush(false, true);
        return runs;
    }

    // The fonts' atlases are one- and two-channel textures.
    static gfx_recording_setup with_font_formats()
    {
        gfx_recording_setup setup;
        setup.formats = {{gfx_render_surface_format::r8, 0, 1, 1, 1, 1, 0},
                         {gfx_render_surface_format::rg8, 0, 2, 1, 1, 2, 0}};
        return setup;
    }
    gfx_recording_device device{with_font_formats()};
    gfx_object_handle<gfx_command_buffer> command_buffer;
    OGL_thread_state* state = nullptr;
    gfx_object_handle<gfx_recording_image> color{new gfx_recording_image(&device, "color", 400, 300)};
    gfx_object_handle<gfx_recording_framebuffer> framebuffer{new gfx_recording_framebuffer(&device, "fb")};
    gfx_object_handle<gfx_recording_render_pass> pass;
    // No pass registered: the legacy module is made and nothing is built.
    decltype(OGL_subscribe_render_passes)::test_scope subscriptions = OGL_subscribe_render_passes.fill_for_test(
            [](int, OGL_render_pass_builder, const std::string&, UTL_continuation_group*) {});
    OGL_draw_context context;
};

} // namespace gui_text_test
