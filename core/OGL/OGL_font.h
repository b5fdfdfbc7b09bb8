#pragma once
// Fonts: UTF-8 text turned into textured quads. A font owns its FreeType
// faces (the primary face, then fallback faces tried in order), a glyph
// cache keyed by code point and one glyph atlas: a CPU buffer of fixed
// width that grows in height, uploaded to the "Font atlas" texture whenever
// a glyph was added. It is rasterised at its size in points times the UI
// scale in force when it was loaded; every metric it returns is in points.
// A glyph effect (OGL_font_effect.h) decides how glyphs go into the atlas.
//
// Measuring (widest line, prefix or suffix that fits, wrapped lines) and
// drawing share one line-breaking rule, so that a text measured at a width
// is drawn in the lines it was counted with: a line breaks before a space,
// or after '/' or '\', and where a word is longer than the width, inside it.
//
//     OGL_font font(2);
//     font.load("RESOURCE:Roboto-Regular.ttf", 0, 0.0f, 0.0f, 14.0f, 1.0f);
//     float width = font.measure_string("Skyloom");
//
// Set-up failures (a file that cannot be read or that FreeType rejects) are
// fatal: they raise a level-4 UTL_alert.
//
// Threads: fonts, the FreeType library, the font program and the glyph quad
// stream belong to the thread that draws the user interface (the main
// thread); nothing is locked.
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font_effect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class gfx_shader_module;
class gfx_texture;
class UTL_continuation_group;
struct OGL_font_face;

// One rasterised code point.
struct OGL_font_glyph {
    std::uint32_t glyph_index = 0;
    const OGL_font_face* face = nullptr; // null for the missing record
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the cell in the atlas, pixels
    float offset_x = 0.0f, offset_y = 0.0f; // pen (baseline origin, y up) to the cell's lower left, pixels
    float advance = 0.0f;                // pixels
    int missing = 0;                     // 0 drawable; else the last FreeType error, or 17: no face holds it
};

// The byte each coverage value is stored as (the identity ramp).
extern const std::array<std::uint8_t, 256> font_coverage_table;

// Where a line of text ends and the next begins.
struct OGL_font_line {
    const char* end = nullptr;  // end of what the line draws
    const char* next = nullptr; // where the next line starts
    float width = 0.0f;         // pixels
};

class OGL_font final : public OGL_font_batcher {
public:
    static constexpr std::uint32_t replacement_character = 0xFFFD;
    static constexpr int no_face_holds_it = 17;

    explicit OGL_font(int charset_mode);
    ~OGL_font();
    OGL_font(const OGL_font&) = delete;
    OGL_font& operator=(const OGL_font&) = delete;

    // (Re)initialises the font with `file` (a path, or "RESOURCE:" and an
    // embedded asset's name) as its only face.
    void load(const std::string& file, int effect_index, float effect_parameter, float slant, float size,
              float ui_scale);
    // Appends a face tried after those before it, at size x the font's scale.
    void add_fallback_face(const std::string& file, float size);

    // The glyph's advance in pixels, rasterised on first use. A tab is four
    // spaces; a code point no face holds is measured as U+FFFD.
    float get_glyph(std::uint32_t code_point);

    // Widths in points; texts are UTF-8 byte ranges [begin, end).
    float measure_text(const char* begin, const char* end);
    float measure_string(std::string_view text);
    const char* fit_text(const char* begin, const char* end, float width, bool break_at_space);
    const char* fit_text_from_end(const char* begin, const char* end, float width);
    int count_wrapped_lines(const char* begin, const char* end, float width);
    int count_lines(const char* begin, const char* end, float width);
    int count_string_lines(std::string_view text, float width);

    // The line that starts at `begin` at a wrap width in points (at most 0
    // or at least 9999: no limit); what draw_run draws and the counts count.
    OGL_font_line next_line(const char* begin, const char* end, float wrap_width, float character_advance);

    // Metrics of the primary face, in points.
    float get_ascent() const;
    float get_descent() const;
    float get_line_spacing() const;
    float get_text_height() const;
    float get_overhang() const;
    float get_effect_padding() const;
    float baseline_for_center(float y0, float y1) const;

    // Drawing (OGL_font_batcher).
    void begin_batch(int color_index, int second_color_index, float alpha, bool depth_test) override;
    float draw_run(int color_index, int second_color_index, float x, float y, const char* begin, const char* end,
                   float character_advance, float wrap_width, int alignment, float alpha, float pivot_x,
                   float pivot_y, float angle) override;
    void end_batch() override;

    // Makes the "font" program on the current device and subscribes its
    // pipeline builds to the user interface's render passes (joined to `group`).
    static void init_once(UTL_continuation_group* group);
    static gfx_shader_module* shader_module();
    // Drops the program and the quad stream before their device goes.
    static void release_program();

    // What the font holds (tests, the benchmark, diagnostics).
    int atlas_width() const { return m_atlas_width; }
    int atlas_height() const { return m_atlas_height; }
    int bytes_per_pixel() const { return m_effect.two_channels ? 2 : 1; }
    const std::uint8_t* atlas_pixels() const { return m_atlas.get(); }
    std::size_t atlas_bytes() const
    {
        return static_cast<std::size_t>(m_atlas_width) * static_cast<std::size_t>(m_atlas_height) *
               static_cast<std::size_t>(bytes_per_pixel());
    }
    const OGL_font_glyph* find_glyph(std::uint32_t code_point) const;
    std::size_t cached_glyphs() const { return m_glyphs.size(); }
    std::size_t face_count() const { return m_faces.size(); }
    std::string face_family(std::size_t index) const;
    // The face that supplies the code point now, or -1.
    int face_holding(std::uint32_t code_point) const;
    const OGL_font_effect& effect() const { return m_effect; }
    float ui_scale() const { return m_scale; }
    float size() const { return m_size; }
    int charset_mode() const { return m_mode; }
    gfx_texture* atlas_texture() const { return m_texture.get(); }

private:
    struct atlas_free {
        void operator()(std::uint8_t* p) const;
    };

    bool open_face(OGL_font_face& face, const std::string& file, float pixel_size);
    float missing_glyph(std::uint32_t code_point, int error);
    void grow_atlas(int new_height);
    void setup_batch(int color_index, int second_color_index, float alpha, bool depth_test);
    void close_batch();
    void upload_atlas_if_dirty();
    float emit_glyph_quad(std::uint32_t code_point, float pen_x, float pen_y, float pivot_x, float pivot_y,
                          float angle);

    int m_mode = 0;
    int m_batch_depth = 0;
    bool m_batch_two_channels = false;
    int m_atlas_width = 1024;
    int m_atlas_height = 0;
    bool m_dirty = false;
    int m_pen_x = 1, m_pen_y = 1;
    int m_shelf_height = 0;
    bool m_too_wide_logged = false;
    std::vector<std::unique_ptr<OGL_font_face>> m_faces;
    std::unordered_map<std::uint32_t, OGL_font_glyph> m_glyphs;
    std::unique_ptr<std::uint8_t, atlas_free> m_atlas;
    float m_scale = 1.0f;
    float m_size = 0.0f;
    float m_slant = 0.0f;
    OGL_font_effect m_effect = OGL_font_effect_table[0];
    gfx_object_handle<gfx_texture> m_texture;
};
