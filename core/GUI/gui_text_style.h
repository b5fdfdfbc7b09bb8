#pragma once
// Text styles and the GUI font table. Widgets never name font files or
// colours: they name a font by its index in the table (0-16) and, more
// often, a text style (0-57), a small record that picks a font, two colour
// indexes of the GUI colour table, an alpha and an optional shadow run.
// Fonts are made the first time they are asked for, at the UI scale of that
// moment, and live until the process ends.
//
//     gui_text_style style;
//     gui_get_text_style(3, style);
//     gui_draw_styled_string(OGL_ui_draw_context(), style, x, y, "Skyloom", 0, 120, 0, 1.0f);
//
// Threads: main thread only (the font slots fill without locks).
#include <string>
#include <string_view>

class OGL_draw_context;
class OGL_font;

constexpr int gui_font_count = 17;
constexpr int gui_text_style_count = 58;

struct gui_text_style {
    int font = -1;
    int color = 51;
    int second_color = 51;
    float alpha = 1.0f;
    int shadow_font = -1; // -1: no shadow run
    int shadow_color = 51;
    int shadow_second_color = 51;
    float shadow_alpha = 0.0f;
    float shadow_offset_x = 0.0f;
    float shadow_offset_y = 0.0f;
    OGL_font* main_font_cache = nullptr;   // filled by get_font or a styled draw
    OGL_font* shadow_font_cache = nullptr; // filled by a styled draw

    // The main font, resolved through gui_get_font on first use.
    OGL_font* get_font();
};

// The font of the table row, made on first use; null outside 0-16.
OGL_font* gui_get_font(int index);

// Fills every field of style 0-57 and clears the caches; for another index
// only the caches are cleared.
gui_text_style& gui_get_text_style(int index, gui_text_style& out);
// The same into a record of its own.
gui_text_style gui_get_text_style(int index);

// Queues the style's runs of a UTF-8 range: the shadow run on text layer 0
// (when the style has a shadow font), the main run on layer 1.
void gui_draw_styled_text(OGL_draw_context& context, gui_text_style& style, float x, float y, const char* begin,
                          const char* end, float character_advance, float wrap_width, int alignment, float alpha);
// One line: a width of 0 or at least 9999 draws the whole string; any other
// width cuts it with "..." to fit.
void gui_draw_styled_string(OGL_draw_context& context, gui_text_style& style, float x, float y,
                            std::string_view text, float character_advance, float width, int alignment, float alpha);

// The string cut to the width with "..." at its end, removing whole UTF-8
// characters; "..." alone when nothing else fits.
std::string truncate_with_ellipsis(std::string_view text, OGL_font& font, float width);

// The width of the string in the table's font `font_index` (0 without a font).
float OGL_measure_text_in_style(std::string_view text, int font_index);
