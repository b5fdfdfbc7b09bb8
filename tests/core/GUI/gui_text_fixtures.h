#pragma once
// Fixtures of the text widgets and buttons: a font whose every character is
// 10 points wide, an image source with sheets of known sizes that logs what
// it draws, a text provider that logs what it is given, and the drawing
// layer on the recording device so that widgets can draw into a context.
#include "core/GUI/gui_font_metrics.h"
#include "core/GUI/gui_image_source.h"
#include "core/GUI/gui_providers.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"
#include "core/utils/UTL_string.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gui_text_test {

// Advance 10 per character, line spacing 20, ascent 14, descent 4.
class fixed_font : public gui_font_metrics, public OGL_font_batcher {
public:
    static constexpr float advance = 10.0f;

    float line_spacing() const override { return 20.0f; }
    float text_height() const override { return 18.0f; }
    float ascent() const override { return 14.0f; }
    float descent() const override { return 4.0f; }
    float overhang() const override { return 1.0f; }
    float effect_padding() const override { return 2.0f; }
    float baseline_for_center(float bottom, float top) const override
    {
        return std::floor((bottom + top) / 2.0f - (ascent() - descent()) / 2.0f);
    }
    float measure(std::string_view text) const override { return advance * static_cast<float>(characters(text)); }
    int fit(std::string_view text, float width) const override
    {
        std::size_t p = 0;
        float used = 0;
        while (p < text.size() && used + advance <= width) {
            p = std::min(utf8_next_index(text, p), text.size());
            used += advance;
        }
        return static_cast<int>(p);
    }
    std::string truncate_with_ellipsis(std::string_view text, float width) const override
    {
        if (measure(text) <= width)
            return std::string(text);
        return std::string(text.substr(0, static_cast<std::size_t>(fit(text, width - 3 * advance)))) + "...";
    }
    // Greedy word wrap of each "\n" line; a word wider than the width takes a line of its own.
    int count_lines(std::string_view text, float wrap_width) const override
    {
        int lines = 0;
        for (const std::string& paragraph : str_split(text, "\n")) {
            ++lines;
            float used = 0;
            for (const std::string& word : str_split(paragraph, " ")) {
                float w = measure(word);
                if (used > 0 && used + advance + w > wrap_width) {
                    ++lines;
                    used = w;
                } else {
                    used += (used > 0 ? advance : 0) + w;
                }
            }
        }
        return lines;
    }
    const OGL_font_batcher* batcher() const override { return this; }

    // OGL_font_batcher: the runs the draw context hands over when it flushes,
    // as "<text>@<x>,<y> colour <c> alpha <a>".
    void begin_batch(int, int, float, bool) override {}
    float draw_run(int color, int, float x, float y, const char* begin, const char* end, float, float, int,
                   float alpha, float, float, float) override
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s@%g,%g colour %d alpha %g", std::string(begin, end).c_str(),
                      static_cast<double>(x), static_cast<double>(y), color, static_cast<double>(alpha));
        runs.push_back(text);
        return y;
    }
    void end_batch() override {}

    std::vector<std::string> runs;

    static int characters(std::string_view text)
    {
        int n = 0;
        for (std::size_t p = 0; p < text.size(); p = utf8_next_index(text, p))
            ++n;
        return n;
    }
};

// Sheets by name with their logical sizes; every drawn cell is logged as
// "<name> row <r>/<rows> <h>,<v> fit <f> [l b r t] alpha <a>".
class sheet_images : public gui_image_source {
public:
    struct sheet {
        int width, height;
    };

    sheet_images() { gui_set_image_source(this); }
    ~sheet_images() override { gui_set_image_source(nullptr); }

    bool image_size(const std::string& name, int, int& width, int& height) override
    {
        auto found = sheets.find(name);
        if (found == sheets.end())
            return false;
        width = found->second.width;
        height = found->second.height;
        return true;
    }
    // Modes 3 and 4 fill the rectangle; 1 centres and 0 puts the cell at
    // the left (or bottom) at its own size.
    gui_rect cell_rect(const gui_image_source_cell& cell, const gui_rect& r) override
    {
        auto found = sheets.find(cell.name);
        if (found == sheets.end() || cell.rows <= 0 || cell.columns <= 0)
            return {};
        const int w = found->second.width / cell.columns, h = found->second.height / cell.rows;
        auto place = [](int mode, int low, int high, int size, int& out_low, int& out_high) {
            if (mode >= 3) {
                out_low = low;
                out_high = high;
            } else if (mode == 1) {
                out_low = (low + high - size) / 2;
                out_high = out_low + size;
            } else {
                out_low = low;
                out_high = low + size;
            }
        };
        gui_rect out;
        place(cell.horizontal_mode, r.left, r.right, w, out.left, out.right);
        place(cell.vertical_mode, r.bottom, r.top, h, out.bottom, out.top);
        return out;
    }
    void draw_cell(OGL_draw_context&, const gui_image_source_cell& cell, const gui_rect& r, int color, float alpha) override
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s row %d/%d %d,%d fit %d [%d %d %d %d] alpha %g", cell.name.c_str(),
                      cell.row, cell.rows, cell.horizontal_mode, cell.vertical_mode, cell.fit, r.left, r.bottom,
                      r.right, r.top, static_cast<double>(alpha));
        drawn.push_back(text);
    }
    // The drawn cells whose line starts with the name.
    std::vector<std::string> drawn_named(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const std::string& line : drawn)
            if (line.rfind(name + " ", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::map<std::string, sheet> sheets;
    std::vector<std::string> drawn;
};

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
        OGL_thread_state_free();
        while (device.get_current_command_buffer())
            device.pop_command_buffer();
        device.clear_current();
        OGL_imm_batch_instance().set_format(OGL_format_immediate_default);
        OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
    }
    drawing_layer(const drawing_layer&) = delete;
    drawing_layer& operator=(const drawing_layer&) = delete;

    gfx_recording_device device;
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
