#pragma once
// The 2D draw context: the recorder every widget draws into. Drawing calls do
// not touch the GPU: texture, colour and transform changes become state
// commands, geometry goes into the context's immediate batch (written in
// place through the pointer a reservation returns), and text becomes runs
// queued per layer and per (font, colour index, alpha, second colour index).
// A flush replays the commands in order on the current command buffer, then
// draws the queued text. Setters compare with a cache first, so repeating a
// state records nothing and does not split the batch.
//
// Also the clip rectangle (scissor) with OGL_clip_scope for nested clipping,
// the legacy 2D render state the context draws with, the rounded frame and
// the GUI colour table through which widgets name colours by number.
//
//     OGL_draw_context& dc = OGL_ui_draw_context();
//     dc.bind_texture(texture); // a TEX_obj

//     dc.set_color_index(23, 1.0f);
//     float* v = dc.begin_vertices(gfx_primitive_type::triangle_strip, 4);
//     ... four vertices (x, y, u, v) ...
//     dc.end_vertices(0);
//
// Threads: the context and the colour table are used by the thread that
// draws the user interface (the main thread); no locks.
#include "core/OGL/OGL_imm_batch.h"
#include "core/OGL/OGL_transform.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class gfx_bindable_image;
class TEX_obj;

// What the draw context asks of a font to draw the runs queued for it: one
// batch per key, every run of the key inside it. The font type derives from it.
class OGL_font_batcher {
public:
    virtual void begin_batch(int color_index, int second_color_index, float alpha, bool depth_test) = 0;
    // Returns the y of the line after the last line drawn.
    virtual float draw_run(int color_index, int second_color_index, float x, float y, const char* begin,
                           const char* end, float character_advance, float wrap_width, int alignment, float alpha,
                           float pivot_x, float pivot_y, float angle) = 0;
    virtual void end_batch() = 0;

protected:
    ~OGL_font_batcher() = default;
};

// ---- The GUI colour table ----

constexpr int OGL_palette_size = 100;

struct OGL_palette {
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f}; // multiplies entries 0-9
    std::array<std::array<float, 3>, OGL_palette_size> entries{};
};

// The process's table, filled with its defaults during static initialisation.
OGL_palette& OGL_palette_table();
void OGL_palette_init_defaults();
// Entry `index` (0-99) := (r, g, b).
void OGL_palette_set_color(int index, float r, float g, float b);

// ---- The draw context ----

// Where text runs are queued: ordered by font address, colour index, alpha,
// second colour index, then the two colour-table entries as they stood when
// the text was queued. Text is drawn in those colours, not in what the
// entries hold at the flush: a shared entry that is set again for each
// line (a table's selected and plain cells) keeps each line's colour.
struct OGL_text_key {
    const OGL_font_batcher* font = nullptr;
    std::int32_t color_index = 0;
    float alpha = 1.0f;
    std::int32_t second_color_index = 0;
    std::array<float, 3> color_entry{};
    std::array<float, 3> second_color_entry{};

    friend bool operator<(const OGL_text_key& a, const OGL_text_key& b)
    {
        if (a.font != b.font)
            return a.font < b.font;
        if (a.color_index != b.color_index)
            return a.color_index < b.color_index;
        if (a.alpha != b.alpha)
            return a.alpha < b.alpha;
        if (a.second_color_index != b.second_color_index)
            return a.second_color_index < b.second_color_index;
        if (a.color_entry != b.color_entry)
            return a.color_entry < b.color_entry;
        return a.second_color_entry < b.second_color_entry;
    }
};

struct OGL_text_run {
    float x = 0.0f;
    float y = 0.0f;
    float character_advance = 0.0f; // 0: the font's own advances
    float wrap_width = 9999.0f;     // 9999: no limit
    std::int32_t alignment = 0;     // 0 left, 1 centred on x, 2 right-aligned at x
    std::string text;
};

using OGL_text_layer = std::map<OGL_text_key, std::vector<OGL_text_run>>;

// The recorded state commands, one struct per kind.
// Holds a reference: a texture object may swap its image (a reload) before
// the flush replays the bind.
struct OGL_bind_texture_command {
    gfx_object_handle<gfx_bindable_image> texture;
};
struct OGL_color_command {
    std::array<float, 4> rgba;
};
struct OGL_transform_command {
    OGL_mat44d modelview;
};
// Draw records [first, first + count) of the context's draw list.
struct OGL_batch_command {
    std::uint32_t first;
    std::uint32_t count;
};
using OGL_state_command =
        std::variant<OGL_bind_texture_command, OGL_color_command, OGL_transform_command, OGL_batch_command>;

// Render-state variants: 0 draws textured and blended without depth (the
// draw context's own); any other value selects the depth-tested one.
class OGL_draw_context {
public:
    enum clip_mode : std::int32_t { clip_undetermined = -1, clip_off = 0, clip_on = 1 };

    OGL_draw_context();
    // Out of line: users need not see the bound image's type.
    ~OGL_draw_context();
    OGL_draw_context(const OGL_draw_context&) = delete;
    OGL_draw_context& operator=(const OGL_draw_context&) = delete;

    // Binds the context to the calling thread's drawing state and marks the
    // caches undetermined.
    static void init(OGL_draw_context& context);
    // The drawing state of the thread that draws (set again at every UI pass).
    void set_drawing_state(OGL_thread_state* state) { m_state = state; }

    // Pass control.
    void reset_to_default_state();
    void flush_geometry();
    void flush(bool draw_text, bool reset_caches);
    void flush_text();
    void flush_all();

    // State.
    // The image to sample now; null binds nothing (the backend's placeholder).
    void bind_texture(gfx_bindable_image* texture);
    // What the texture object answers now (its image or the placeholder).
    void bind_texture(TEX_obj* texture);
    void set_color(float r, float g, float b, float a);
    // Entry `index` (0-99) of the colour table, times the tint below 10.
    void set_color_index(int index, float alpha);
    void set_pipeline_variant(int variant);
    void set_vertex_format(OGL_vertex_format format) { m_batch.set_format(format); }

    // Geometry: reserve, write in place, close with the counts used (0: all).
    float* begin_vertices(gfx_primitive_type primitive, std::int32_t count);
    OGL_indexed_reservation begin_indexed(gfx_primitive_type primitive, std::int32_t vertex_count,
                                          std::int32_t index_count);
    void end_vertices(std::int32_t used) { m_batch.close_vertices(used); }
    void end_indexed(std::int32_t used_vertices, std::int32_t used_indices)
    {
        m_batch.close_indexed(used_vertices, used_indices);
    }

    // Clipping, in the current transform's coordinates.
    void set_clip_rect(float x, float y, float w, float h);
    void clear_clip_rect();

    // Text. A null `end` ends the text at its first zero byte; an empty text
    // queues nothing.
    void draw_text(int layer, const OGL_font_batcher* font, int color_index, int second_color_index, float x, float y,
                   const char* begin, const char* end, float character_advance, float wrap_width, int alignment,
                   float alpha);
    void draw_string(int layer, const OGL_font_batcher* font, int color_index, int second_color_index, float x,
                     float y, std::string_view text, float character_advance, float wrap_width, int alignment,
                     float alpha);

    // A filled rounded rectangle {x0, y0, x1, y1}: a fan of 44 vertices in
    // the colour-table colour, over the white texture object when one is set.
    void draw_rounded_frame(const std::array<std::int32_t, 4>& rect, int radius, int color_index, float alpha);
    // The texture object the rounded frame draws with (the texture manager's
    // "white.png", set by start-up); null keeps the bound texture.
    void set_white_texture(TEX_obj* texture) { m_white_texture = texture; }
    // Binds that texture (keeps the bound one while none is known): what
    // shapes and backgrounds in plain colour draw with.
    void bind_white_texture()
    {
        if (m_white_texture)
            bind_texture(m_white_texture);
    }

    // What the context holds (for its users' tests and diagnostics).
    const std::vector<OGL_state_command>& commands() const { return m_commands; }
    const std::vector<OGL_draw_record>& draws() const { return m_draws; }
    const std::vector<OGL_text_layer>& text_layers() const { return m_text_layers; }
    const OGL_imm_batch& batch() const { return m_batch; }
    clip_mode get_clip_mode() const { return m_clip_mode; }
    const std::array<float, 4>& clip_rect() const { return m_clip_rect; }
    int pipeline_variant() const { return m_pipeline_variant; }
    OGL_thread_state* drawing_state() const { return m_state; }

private:
    friend class OGL_clip_scope;

    void mark_undetermined();
    void record_transform_if_changed();
    void apply_variant();
    void replay(const OGL_state_command& command);
    void draw_queued_text();

    std::vector<OGL_text_layer> m_text_layers;
    OGL_thread_state* m_state = nullptr;
    gfx_object_handle<gfx_bindable_image> m_bound_texture; // a reference: text drawing binds it again
    std::array<float, 4> m_cached_color{-1.0f, -1.0f, -1.0f, -1.0f};
    bool m_transform_recorded = false;
    std::vector<OGL_state_command> m_commands;
    std::vector<OGL_draw_record> m_draws;
    clip_mode m_clip_mode = clip_undetermined;
    std::array<float, 4> m_clip_rect{};
    int m_pipeline_variant = 0;
    TEX_obj* m_white_texture = nullptr;
    OGL_imm_batch m_batch;
};

// The user interface's context, made during static initialisation.
OGL_draw_context& OGL_ui_draw_context();

// Clips to the rectangle (intersected with the clip already set) while it
// lives, and restores the context's clip when it ends.
class OGL_clip_scope {
public:
    OGL_clip_scope(OGL_draw_context& context, float x, float y, float w, float h);
    ~OGL_clip_scope();
    OGL_clip_scope(const OGL_clip_scope&) = delete;
    OGL_clip_scope& operator=(const OGL_clip_scope&) = delete;

private:
    OGL_draw_context& m_context;
    OGL_draw_context::clip_mode m_mode;
    std::array<float, 4> m_rect;
};

// A drop shadow behind a window frame: drawn by a registered drop-shadow
// program; this program registers none, so nothing is drawn.
void OGL_draw_drop_shadow(float x, float y, float w, float h, float corner_radius, float softness);
