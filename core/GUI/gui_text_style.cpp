/*
 * Makes fonts from a fixed table of file, size, effect and charset rows, each built once into a
 * slot that lives for the process, and fills text style records from a table of font and colour
 * indexes. A style record resolves its fonts lazily through gui_get_font and keeps them in its own
 * caches. The draw functions queue a shadow run and a main run on a draw context, and the one-line
 * variant first cuts the text with an ellipsis through truncate_with_ellipsis.
 */
#include "core/GUI/gui_text_style.h"

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/files/FILE_folders.h"
#include "core/files/GUI_RES.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_string.h"

#include <array>
#include <memory>

namespace {

// One font slot's recipe: a file name (with the resource prefix, or relative to the program
// folder), the size, the effect and its parameter, and the charset mode handed to the font.
struct font_row {
    const char* file;
    float size;
    int effect;
    float parameter;
    int charset_mode;
};

// Font 16 is a file beside the program rather than an embedded asset.
constexpr std::array<font_row, gui_font_count> font_table{{
        {"RESOURCE:DejaVuSans.ttf", 10.5f, 0, 0.0f, 2},
        {"RESOURCE:DejaVuSansBold.ttf", 10.5f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Regular.ttf", 42.0f, 1, 0.01f, 1},
        {"RESOURCE:Roboto-Regular.ttf", 12.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Regular.ttf", 13.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Regular.ttf", 14.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Regular.ttf", 16.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Regular.ttf", 18.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Regular.ttf", 24.0f, 0, 0.0f, 2},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 13.0f, 0, 0.0f, 2},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 18.0f, 0, 0.0f, 2},
        {"RESOURCE:RobotoCondensed-Regular.ttf", 24.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Light.ttf", 12.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Light.ttf", 24.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Bold.ttf", 13.0f, 0, 0.0f, 2},
        {"RESOURCE:Roboto-Bold.ttf", 14.0f, 0, 0.0f, 2},
        {"Resources/fonts/Roboto-Bold.ttf", 16.0f, 0, 0.0f, 2},
}};

// Every font made here gets this face as its fallback, at the font's own size.
const char* const fallback_face = "RESOURCE:NotoSansCJK-SC-Regular.otf";

// The lazily filled font slots.
class font_manager {
public:
    // Returns the slot's font if it has been made, else null; it never makes one.
    OGL_font* made(int slot) const { return m_slots[static_cast<std::size_t>(slot)].get(); }

    OGL_font* get_font(int slot, const std::string& file, float size, int effect, float parameter, float slant,
                       int charset_mode)
    {
        std::unique_ptr<OGL_font>& font = m_slots[static_cast<std::size_t>(slot)];
        // The arguments only matter the first time a slot is filled. A later call returns the
        // existing font whatever it passes, so a UI scale change after creation does not reach
        // that font.
        if (!font) {
            font = std::make_unique<OGL_font>(charset_mode);
            font->load(file, effect, parameter, slant, size, wmgr_get_ui_scale());
            font->add_fallback_face(fallback_face, size);
        }
        return font.get();
    }

private:
    std::array<std::unique_ptr<OGL_font>, gui_font_count> m_slots;
};

font_manager& fonts()
{
    // Never destroyed: fonts live until the process ends.
    static font_manager* manager = new font_manager();
    return *manager;
}

// A style row: font, colour, second colour, alpha, shadow colour, shadow second colour.
struct style_row {
    int font, color, second_color;
    float alpha;
    int shadow_color, shadow_second_color;
};

// Rows shared by several style indexes below.
constexpr style_row s3{5, 51, 22, 1.0f, 51, 51};
constexpr style_row s13{3, 51, 22, 1.0f, 51, 51};
constexpr style_row s17{3, 24, 22, 1.0f, 24, 51};
constexpr style_row s28{5, 24, 22, 1.0f, 24, 51};
constexpr style_row s2{5, 22, 51, 1.0f, 51, 51};

// Indexed by style number; each entry's font field is a row of font_table.
constexpr std::array<style_row, gui_text_style_count> style_table{{
        /* 0 */ {0, 51, 22, 1.0f, 51, 51},
        /* 1 */ {0, 75, 51, 1.0f, 75, 51},
        /* 2 */ s2,
        /* 3 */ s3,
        /* 4 */ {5, 37, 22, 1.0f, 37, 51},
        /* 5 */ {5, 64, 22, 1.0f, 64, 51},
        /* 6 */ {5, 98, 22, 1.0f, 98, 51},
        /* 7 */ {5, 51, 22, 0.5f, 51, 51},
        /* 8 */ s3,
        /* 9 */ {5, 51, 51, 0.5f, 51, 51},
        /* 10 */ {5, 51, 22, 0.5f, 24, 51},
        /* 11 */ {3, 51, 22, 0.5f, 24, 51},
        /* 12 */ {3, 37, 22, 1.0f, 37, 51},
        /* 13 */ s13,
        /* 14 */ {6, 24, 22, 1.0f, 24, 51},
        /* 15 */ {6, 51, 22, 0.5f, 24, 51},
        /* 16 */ s13,
        /* 17 */ s17,
        /* 18 */ {16, 51, 22, 1.0f, 51, 51},
        /* 19 */ s3,
        /* 20 */ s3,
        /* 21 */ s17,
        /* 22 */ s13,
        /* 23 */ {11, 51, 22, 1.0f, 51, 51},
        /* 24 */ {10, 51, 22, 1.0f, 51, 51},
        /* 25 */ {13, 51, 22, 1.0f, 51, 51},
        /* 26 */ {12, 51, 22, 1.0f, 51, 51},
        /* 27 */ {8, 51, 22, 1.0f, 51, 51},
        /* 28 */ s28,
        /* 29 */ {7, 51, 22, 1.0f, 51, 51},
        /* 30 */ s17,
        /* 31 */ {15, 51, 22, 0.5f, 24, 51},
        /* 32 */ {15, 51, 22, 1.0f, 51, 51},
        /* 33 */ {15, 24, 22, 1.0f, 24, 51},
        /* 34 */ {14, 24, 22, 1.0f, 24, 51},
        /* 35 */ {10, 51, 22, 1.0f, 51, 51},
        /* 36 */ {10, 51, 22, 0.5f, 24, 51},
        /* 37 */ s3,
        /* 38 */ {5, 51, 22, 1.0f, 75, 75},
        /* 39 */ {5, 51, 22, 0.3f, 75, 75},
        /* 40 */ {7, 51, 22, 1.0f, 75, 75},
        /* 41 */ {3, 51, 22, 1.0f, 75, 75},
        /* 42 */ {3, 51, 22, 1.0f, 75, 75},
        /* 43 */ s28,
        /* 44 */ s3,
        /* 45 */ s28,
        /* 46 */ s28,
        /* 47 */ s3,
        /* 48 */ s13,
        /* 49 */ s3,
        /* 50 */ s2,
        /* 51 */ s13,
        /* 52 */ s3,
        /* 53 */ s2,
        /* 54 */ {3, 22, 51, 1.0f, 22, 51},
        /* 55 */ {5, 51, 22, 1.0f, 22, 22},
        /* 56 */ {7, 51, 22, 1.0f, 51, 51},
        /* 57 */ {2, 51, 75, 1.0f, 51, 51},
}};

} // namespace

OGL_font* gui_get_font(int index)
{
    if (index < 0 || index >= gui_font_count)
        return nullptr;
    if (OGL_font* font = fonts().made(index))
        return font;
    const font_row& row = font_table[static_cast<std::size_t>(index)];
    std::string file = row.file;
    std::string name = file;
    // A row with the resource prefix goes to the loader as written, prefix included; the stripped
    // copy serves only for the test. Other rows get the program folder in front, with a '/' added
    // when it is missing, so a folder of "/opt/app" gives "/opt/app/Resources/fonts/...".
    if (!GUI_RES_strip_prefix(name)) {
        // A file of the program's own, never of the working folder.
        std::string folder = FILE_get_os_dir(FILE_dir_program_folder);
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        file = folder + file;
    }
    return fonts().get_font(index, file, row.size, row.effect, row.parameter, 0.0f, row.charset_mode);
}

OGL_font* gui_text_style::get_font()
{
    // A null result (font -1 or out of range) is not remembered, so the lookup repeats on each
    // call.
    if (!main_font_cache)
        main_font_cache = gui_get_font(font);
    return main_font_cache;
}

gui_text_style& gui_get_text_style(int index, gui_text_style& out)
{
    // Table styles never set a shadow font and leave the shadow alpha at 0, so a shadow run exists
    // only once a caller sets these fields.
    if (index >= 0 && index < gui_text_style_count) {
        const style_row& row = style_table[static_cast<std::size_t>(index)];
        out.font = row.font;
        out.color = row.color;
        out.second_color = row.second_color;
        out.alpha = row.alpha;
        out.shadow_font = -1;
        out.shadow_color = row.shadow_color;
        out.shadow_second_color = row.shadow_second_color;
        out.shadow_alpha = 0.0f;
        out.shadow_offset_x = out.shadow_offset_y = 0.0f;
    }
    // The caches are cleared in every case, since the font field may have just changed.
    out.main_font_cache = nullptr;
    out.shadow_font_cache = nullptr;
    return out;
}

gui_text_style gui_get_text_style(int index)
{
    gui_text_style style;
    return gui_get_text_style(index, style);
}

void gui_draw_styled_text(OGL_draw_context& context, gui_text_style& style, float x, float y, const char* begin,
                          const char* end, float character_advance, float wrap_width, int alignment, float alpha)
{
    // With shadow_font at -1, gui_get_font returns null, so the cache stays empty and no shadow
    // run is queued.
    if (!style.shadow_font_cache)
        style.shadow_font_cache = gui_get_font(style.shadow_font);
    // The shadow run goes first, moved by the shadow offsets, at the caller's alpha times the
    // shadow alpha. The main run follows at the caller's alpha times the style's alpha.
    if (style.shadow_font_cache)
        context.draw_text(0, style.shadow_font_cache, style.shadow_color, style.shadow_second_color,
                          x + style.shadow_offset_x, y + style.shadow_offset_y, begin, end, character_advance,
                          wrap_width, alignment, alpha * style.shadow_alpha);
    if (OGL_font* font = style.get_font())
        context.draw_text(1, font, style.color, style.second_color, x, y, begin, end, character_advance, wrap_width,
                          alignment, alpha * style.alpha);
}

void gui_draw_styled_string(OGL_draw_context& context, gui_text_style& style, float x, float y,
                            std::string_view text, float character_advance, float width, int alignment, float alpha)
{
    // A width of 0, or one of 9999 or more, draws the full string with a wrap width of 9999.
    if (width == 0.0f || width >= 9999.0f) {
        gui_draw_styled_text(context, style, x, y, text.data(), text.data() + text.size(), character_advance,
                             9999.0f, alignment, alpha);
        return;
    }
    OGL_font* font = style.get_font();
    if (!font)
        return;
    // The cut string is drawn with the width as its wrap width.
    const std::string cut = truncate_with_ellipsis(text, *font, width);
    gui_draw_styled_text(context, style, x, y, cut.data(), cut.data() + cut.size(), character_advance, width,
                         alignment, alpha);
}

std::string truncate_with_ellipsis(std::string_view text, OGL_font& font, float width)
{
    // Text that already fits comes back whole, without an ellipsis.
    if (font.measure_string(text) <= width)
        return std::string(text);
    // Whole characters come off the end, never single bytes of one.
    auto drop_last_character = [](std::string& s, std::size_t end) {
        // utf8_prev_index gives the start of the character that ends at end, so a multi-byte
        // character is erased as a whole.
        const std::size_t start = utf8_prev_index(std::string_view(s).substr(0, end), end);
        s.erase(start, end - start);
    };
    // Take a font where every character is equally wide and the width holds six characters.
    // "abcdefgh" loses its last character and becomes "abcdefg...". It then loses characters
    // before the "..." until "abc..." fits.
    std::string cut(text);
    if (!cut.empty())
        drop_last_character(cut, cut.size());
    cut += "...";
    // The size check protects the "..." itself: once only the ellipsis is left, the loop stops
    // even if it is still too wide.
    while (cut.size() > 3 && font.measure_string(cut) > width)
        drop_last_character(cut, cut.size() - 3);
    return cut;
}

float OGL_measure_text_in_style(std::string_view text, int font_index)
{
    OGL_font* font = gui_get_font(font_index);
    return font ? font->measure_string(text) : 0.0f;
}
