/*
 * Renders text with FreeType: faces come from embedded resources or mapped files, and glyphs are
 * rasterised on first use into one CPU atlas per font. The atlas keeps a fixed width, packs glyphs
 * in shelves and grows in height. Measuring and line breaking call get_glyph, so glyphs are cached
 * before drawing. Drawing only looks glyphs up. A batch binds a shader variant and palette
 * colours, uploads the atlas when it is dirty, and writes glyph quads into a quad stream shared by
 * the whole process. init_once must run on a current device before any batch, because setup_batch
 * asserts that the program exists. The FreeType library, the program and the font_tex_mem counter
 * are shared by every font.
 */
#include "core/OGL/OGL_font.h"

#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/GUI_RES.h"
#include "core/files/xmap_class.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texture.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_string.h"
#include "resources/shader_mapping_digests.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* const source_name = "core/OGL/OGL_font";

// The sum of the atlas heights (rows) of all fonts.
UTL_named_var font_tex_mem("font/tex_mem", 0, 0.0f);

// A function-local static runs the initialiser once, on first use. If FreeType fails, the alert is
// raised once and every later call returns null. load returns early on null, before it resets the
// atlas.
FT_Library library()
{
    static FT_Library made = [] {
        FT_Library handle = nullptr;
        if (FT_Init_FreeType(&handle) != 0) {
            UTL_alert("Unable to initialize freetype.", "", "", "", 4, source_name, __LINE__);
            return static_cast<FT_Library>(nullptr);
        }
        return handle;
    }();
    return made;
}

// The process's font program and glyph quad stream.
struct font_program {
    std::unique_ptr<gfx_shader_module> module;
    std::unique_ptr<OGL_quad_stream> quads;
};
// Filled by init_once and emptied by release_program. setup_batch asserts that both members exist,
// so no text can be drawn in between.
font_program& program()
{
    static font_program made;
    return made;
}

// gfx_cmd_set_blend_mode and depth-mode values the font draws with.
namespace blend_mode {
// These values must match the modes that font_allowed_states allows. setup_batch and close_batch
// fall back to them when the thread has no state.
constexpr std::uint8_t blend = 1, premultiply = 2;
}
constexpr std::uint8_t depth_none = 0, depth_tested = 1;

// A collection file (.ttc) holds several faces: the one opened is the face
// whose family name, without spaces, begins the file's own name (without
// '-' and '_'), e.g. "NotoSansCJK-SC-Regular.otf" opens "Noto Sans CJK SC".
FT_Long face_named_by_file(const FT_Byte* bytes, FT_Long size, const std::string& file)
{
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(library(), bytes, size, -1, &probe) != 0)
        return 0;
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    if (count <= 1)
        return 0;
    // With no '/', '\\' or ':', find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // name is kept.
    std::string name = file.substr(file.find_last_of("/\\:") + 1);
    std::erase_if(name, [](char c) { return c == '-' || c == '_'; });
    FT_Long best = 0;
    std::size_t best_length = 0;
    for (FT_Long index = 0; index < count; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library(), bytes, size, index, &face) != 0)
            continue;
        std::string family = face->family_name ? face->family_name : "";
        FT_Done_Face(face);
        std::erase(family, ' ');
        if (!family.empty() && family.size() > best_length && name.starts_with(family)) {
            best = index;
            best_length = family.size();
        }
    }
    return best;
}

} // namespace

// ---- Faces --------------------------------------------------------------------------------------------

struct OGL_font_face {
    float line_height = 0.0f; // pixels
    float descent = 0.0f;     // pixels, positive
    float ascent = 0.0f;      // pixels
    FT_Face face = nullptr;
    // FT_New_Memory_Face reads from the mapped bytes without copying them, so the mapping must
    // live as long as the face.
    std::unique_ptr<xmap_class> mapping; // null for embedded fonts

    OGL_font_face() = default;
    OGL_font_face(const OGL_font_face&) = delete;
    OGL_font_face& operator=(const OGL_font_face&) = delete;
    // The destructor body runs before members are destroyed. The face is therefore freed while the
    // mapping it reads is still open.
    ~OGL_font_face()
    {
        if (face)
            FT_Done_Face(face);
    }
};

// flip_rows passes every rasterised coverage byte through this table. Changing the exponent
// reshapes the edges of every glyph without touching the rasteriser.
const std::array<std::uint8_t, 256> font_coverage_table = [] {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255.0 * std::pow(i / 255.0, 1.0));
    return table;
}();

namespace {

// The text library's character steps over [begin, end), by pointer.
std::uint32_t next_code_point(const char*& p, const char* end)
{
    std::size_t pos = 0;
    const std::uint32_t c = utf8_next_code_point(std::string_view(p, static_cast<std::size_t>(end - p)), pos);
    p += pos;
    return c;
}

// The start of the character before `p` (> begin).
const char* utf8_previous(const char* begin, const char* p)
{
    return begin + utf8_prev_index(std::string_view(begin, static_cast<std::size_t>(p - begin)),
                                   static_cast<std::size_t>(p - begin));
}

// next_line treats these widths as "no wrapping". draw_run repeats the same test, inverted, to
// decide whether lines step down.
bool unlimited(float wrap_width) { return wrap_width <= 0.0f || wrap_width >= 9999.0f; }

} // namespace

// ---- Construction and loading -------------------------------------------------------------------------

void OGL_font::atlas_free::operator()(std::uint8_t* p) const { std::free(p); }

// The mode sets the atlas width factor in load and which characters are rasterised in advance.
OGL_font::OGL_font(int charset_mode) : m_mode(charset_mode) {}

OGL_font::~OGL_font()
{
    font_tex_mem.float_value() -= static_cast<float>(m_atlas_height);
}

// m_slant must be set before open_face, because the face's shear is built from it. The effect
// index is clamped to 0..3 so the table lookup stays in range. The effect is set even when
// FreeType is unavailable.
void OGL_font::load(const std::string& file, int effect_index, float effect_parameter, float slant, float size,
                    float ui_scale)
{
    m_size = size;
    m_scale = ui_scale;
    m_slant = slant;
    const int pixel_size = static_cast<int>(size * ui_scale);
    m_effect = OGL_font_effect_table[static_cast<std::size_t>(std::clamp(effect_index, 0, 3))];
    if (m_effect.init)
        m_effect.init(m_effect, effect_parameter, pixel_size);
    if (!library())
        return;

    // The old height is removed before being reset to 0, so a reload is not counted twice.
    // grow_atlas adds the new rows back as they are appended.
    font_tex_mem.float_value() -= static_cast<float>(m_atlas_height);
    // Example: mode 1, size 12, scale 1 gives n = 768. The width doubles up to 1024, the first
    // power of two that is at least 768. Mode 0 at the same size gives n = 120 and a width of 128.
    // Results are kept within 64..1024.
    const int factor = m_mode == 0 ? 10 : m_mode == 1 ? 64 : 200;
    const int n = static_cast<int>(size * ui_scale * static_cast<float>(factor));
    int width = 64;
    if (n > 1) {
        width = 1;
        while (width < n && width < 1024)
            width <<= 1;
        width = std::clamp(width, 64, 1024);
    }
    m_atlas_width = width;
    m_atlas_height = 0;
    m_dirty = false;
    m_glyphs.clear();
    m_atlas.reset();
    m_faces.clear();
    // Packing starts one pixel in from the edge. Every cell is followed by a one-pixel gap, and
    // every new shelf by a one-pixel gap, so neighbouring cells never touch.
    m_pen_x = m_pen_y = 1;
    m_shelf_height = 0;
    m_too_wide_logged = false;

    // If the primary face fails to open, m_faces stays empty. Every glyph then goes missing and
    // the metrics return -1.
    auto face = std::make_unique<OGL_font_face>();
    if (open_face(*face, file, size * ui_scale))
        m_faces.push_back(std::move(face));

    // Mode 0 rasterises punctuation and digits in advance, but no letters and no space. Modes 1
    // and 2 rasterise all of 32..126. Everything else is rasterised on demand.
    auto render = [this](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t c = first; c <= last; ++c)
            get_glyph(c);
    };
    if (m_mode == 0) {
        render(33, 64);
        render(91, 96);
        render(123, 126);
    } else if (m_mode == 1 || m_mode == 2) {
        render(32, 126);
    }
}

// Uses the scale and slant from the last load, so call it after load. Fallbacks are searched in
// the order they were added, after the primary face. Metrics still come from the primary face
// only.
void OGL_font::add_fallback_face(const std::string& file, float size)
{
    auto face = std::make_unique<OGL_font_face>();
    if (open_face(*face, file, size * m_scale))
        m_faces.push_back(std::move(face));
}

// On any failure the caller drops the record, and its destructor frees a face that was already
// opened.
bool OGL_font::open_face(OGL_font_face& record, const std::string& file, float pixel_size)
{
    std::string name = file;
    const FT_Byte* bytes = nullptr;
    FT_Long size = 0;
    // Embedded resources are read in place and get no mapping. The stripped name is also the one
    // used to match a family in a collection.
    if (GUI_RES_strip_prefix(name)) {
        int found = 0;
        bytes = GUI_RES_find(name, &found);
        size = found;
        if (!bytes) {
            UTL_alert("Error: unable to make font from file", file,
                      "(We could not open the file and read its contents.)", "", 4, source_name, __LINE__);
            return false;
        }
    } else {
        record.mapping = std::make_unique<xmap_class>(file);
        if (!record.mapping->is_open()) {
            UTL_alert("Error: unable to make font from file", file,
                      "(We could not open the file and read its contents.)", "", 4, source_name, __LINE__);
            return false;
        }
        bytes = reinterpret_cast<const FT_Byte*>(record.mapping->begin());
        size = static_cast<FT_Long>(record.mapping->end() - record.mapping->begin());
    }
    const FT_Long index = face_named_by_file(bytes, size, name);
    if (FT_New_Memory_Face(library(), bytes, size, index, &record.face) != 0) {
        record.face = nullptr;
        UTL_alert("Error: unable to make font from file", file, "(Free-type could not process the .ttf file.)", "",
                  4, source_name, __LINE__);
        return false;
    }
    // At 72 dpi one point equals one pixel. The size is given in 26.6 fixed point, so 12 pixels
    // becomes 768.
    if (FT_Set_Char_Size(record.face, 0, static_cast<FT_F26Dot6>(pixel_size * 64.0f), 72, 72) != 0) {
        UTL_alert("Error: unable to set char size for font", file, "", "", 4, source_name, __LINE__);
        return false;
    }
    // 16.16 shear: x' = x + slant·y. A slant of 0.2 moves a point 10 pixels above the baseline 2
    // pixels to the right.
    FT_Matrix shear{0x10000, static_cast<FT_Fixed>(m_slant * 65536.0f), 0, 0x10000};
    FT_Set_Transform(record.face, &shear, nullptr);
    const FT_Size_Metrics& metrics = record.face->size->metrics;
    // The metrics are 26.6 fixed point, hence the division by 64. The descender is negative in
    // FreeType, so it is negated to make descent positive.
    record.line_height = static_cast<float>(metrics.height) / 64.0f;
    record.descent = -static_cast<float>(metrics.descender) / 64.0f;
    record.ascent = static_cast<float>(metrics.ascender) / 64.0f;
    return true;
}

// Returns an empty string for an index out of range or a face with no family name.
std::string OGL_font::face_family(std::size_t index) const
{
    if (index >= m_faces.size() || !m_faces[index]->face->family_name)
        return {};
    return m_faces[index]->face->family_name;
}

// Searches faces in the same order as get_glyph. get_glyph can still pass over the face found here
// if loading the glyph from it fails.
int OGL_font::face_holding(std::uint32_t code_point) const
{
    for (std::size_t i = 0; i < m_faces.size(); ++i)
        if (FT_Get_Char_Index(m_faces[i]->face, code_point) != 0)
            return static_cast<int>(i);
    return -1;
}

// Never rasterises. Drawing depends on measuring or line breaking having cached the glyph first.
const OGL_font_glyph* OGL_font::find_glyph(std::uint32_t code_point) const
{
    const auto it = m_glyphs.find(code_point);
    return it == m_glyphs.end() ? nullptr : &it->second;
}

// ---- Glyphs and the atlas -----------------------------------------------------------------------------

namespace {

// A bitmap glyph's coverage, bottom row first, through the coverage table.
struct flipped_bitmap {
    std::vector<std::uint8_t> pixels;
    // Points into pixels. Moving the struct keeps the vector's buffer, but copying it would leave
    // bitmap pointing at the source's pixels.
    OGL_font_bitmap bitmap;
    OGL_font_box box;
};

// Row r of FreeType's top-down bitmap goes to row rows-1-r, so row 0 is the bottom row, as the
// atlas expects. For top = 10 and rows = 12, the box spans y from -2 to 10 around the baseline.
flipped_bitmap flip_rows(const FT_BitmapGlyph glyph)
{
    const FT_Bitmap& b = glyph->bitmap;
    flipped_bitmap out;
    const int rows = static_cast<int>(b.rows), width = static_cast<int>(b.width);
    out.pixels.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
    for (int r = 0; r < rows; ++r) {
        const unsigned char* from = b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch;
        std::uint8_t* to = out.pixels.data() + static_cast<std::ptrdiff_t>(rows - 1 - r) * width;
        for (int c = 0; c < width; ++c)
            to[c] = font_coverage_table[from[c]];
    }
    out.bitmap = {rows, width, out.pixels.data()};
    out.box = {glyph->left, glyph->top - rows, glyph->left + width, glyph->top};
    return out;
}

// Owning handles free each glyph copy on every early return in get_glyph.
struct glyph_deleter {
    void operator()(FT_Glyph g) const { FT_Done_Glyph(g); }
};
using glyph_handle = std::unique_ptr<std::remove_pointer_t<FT_Glyph>, glyph_deleter>;

} // namespace

// For a code point other than the replacement character, nothing is cached under c. Each later
// request for c searches the faces again and returns the replacement's advance. Only the
// replacement character gets a record, marked missing, which emit_glyph_quad skips.
float OGL_font::missing_glyph(std::uint32_t code_point, int error)
{
    if (code_point != replacement_character)
        return get_glyph(replacement_character);
    OGL_font_glyph record;
    record.missing = error != 0 ? error : no_face_holds_it;
    m_glyphs.emplace(code_point, record);
    return 0.0f;
}

// The width never changes, so existing rows keep their offsets when the old bytes are copied to
// the front. Only the new rows are zeroed.
void OGL_font::grow_atlas(int new_height)
{
    const std::size_t bpp = static_cast<std::size_t>(bytes_per_pixel());
    const std::size_t row = static_cast<std::size_t>(m_atlas_width) * bpp;
    auto* grown = static_cast<std::uint8_t*>(UTL_mem_alloc(row * static_cast<std::size_t>(new_height)));
    if (!grown)
        assert_failed("UTL_mem_alloc(atlas)", source_name, __LINE__);
    const std::size_t old_bytes = row * static_cast<std::size_t>(m_atlas_height);
    if (m_atlas)
        std::memcpy(grown, m_atlas.get(), old_bytes);
    std::memset(grown + old_bytes, 0, row * static_cast<std::size_t>(new_height) - old_bytes);
    m_atlas.reset(grown);
    font_tex_mem.float_value() += static_cast<float>(new_height - m_atlas_height);
    m_atlas_height = new_height;
}

// Tab is never cached. Its advance is four times the space's. Advances are returned in atlas
// pixels, and callers divide by m_scale to get layout units.
float OGL_font::get_glyph(std::uint32_t c)
{
    if (c == 9)
        return 4.0f * get_glyph(32);
    if (const auto it = m_glyphs.find(c); it != m_glyphs.end())
        return it->second.advance;

    OGL_font_face* source = nullptr;
    FT_UInt index = 0;
    int error = 0;
    // The first face that maps c and loads the glyph wins. A load error is kept and passed on if
    // no later face succeeds.
    for (const auto& face : m_faces) {
        const FT_UInt i = FT_Get_Char_Index(face->face, c);
        if (i == 0)
            continue;
        const FT_Error e = FT_Load_Glyph(face->face, i, FT_LOAD_TARGET_LIGHT);
        if (e != 0) {
            error = e;
            continue;
        }
        source = face.get();
        index = i;
        break;
    }
    if (!source)
        return missing_glyph(c, error);

    // The slot is overwritten by the next load, so the glyph is copied out of it. The outline copy
    // is kept for stroking.
    FT_Glyph copy = nullptr;
    if (FT_Get_Glyph(source->face->glyph, &copy) != 0)
        return missing_glyph(c, error);
    glyph_handle outline(copy);
    FT_Glyph bitmap_glyph = copy;
    FT_Glyph_Copy(copy, &bitmap_glyph);
    glyph_handle fill(bitmap_glyph);
    // The handle gives up ownership because FT_Glyph_To_Bitmap, with destroy set, replaces the
    // glyph it is given. The handle takes the bitmap back only after a successful conversion.
    FT_Glyph raster = fill.release();
    if (FT_Glyph_To_Bitmap(&raster, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
        FT_Done_Glyph(raster);
        return missing_glyph(c, error);
    }
    fill.reset(raster);
    const flipped_bitmap glyph = flip_rows(reinterpret_cast<FT_BitmapGlyph>(raster));

    glyph_handle stroked;
    flipped_bitmap stroke;
    OGL_font_box stroke_box{};
    // Only outline glyphs are stroked. The radius is the effect's fraction of the pixel size, in
    // 26.6 fixed point: size 12, scale 2 and factor 0.1 give 2.4 pixels, or 153 units.
    if (m_effect.stroke_factor > 0.0f && outline->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Stroker stroker = nullptr;
        FT_Stroker_New(library(), &stroker);
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(m_size * m_scale * 64.0f * m_effect.stroke_factor),
                       FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        // FT_Glyph_Stroke replaces the glyph it is given, so the outline handle gives up ownership
        // first.
        FT_Glyph s = outline.release();
        FT_Glyph_Stroke(&s, stroker, 1);
        FT_Stroker_Done(stroker);
        if (FT_Glyph_To_Bitmap(&s, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
            stroked.reset(s);
            stroke = flip_rows(reinterpret_cast<FT_BitmapGlyph>(s));
            stroke_box = stroke.box;
        } else {
            FT_Done_Glyph(s);
        }
    }

    OGL_font_box cell{};
    // The effect chooses the cell from the fill box and the stroke box. The stroke box stays all
    // zero when no stroke was made.
    m_effect.measure(m_effect, glyph.box, stroke_box, cell);
    const int w = cell.x1 - cell.x0, h = cell.y1 - cell.y0;
    // A cell wider than a row of the atlas cannot be packed: the glyph is
    // treated as missing instead of being written past the row.
    if (w + 2 > m_atlas_width) {
        if (!m_too_wide_logged) {
            UTL_log_printf(UTL_log_warning, "FONT",
                           "A glyph cell %d pixels wide does not fit the %d-pixel font atlas; drawn as missing", w,
                           m_atlas_width);
            m_too_wide_logged = true;
        }
        return missing_glyph(c, error);
    }
    // The earlier check for w + 2 guarantees that a cell fits once it moves to a new shelf.
    // Example: a 128-wide atlas with pen_x at 100 and a 30-wide cell starts a new shelf one pixel
    // below the current one.
    if (m_pen_x + w > m_atlas_width) {
        m_pen_x = 1;
        m_pen_y += m_shelf_height + 1;
        m_shelf_height = 0;
    }
    m_shelf_height = std::max(m_shelf_height, h);
    // The atlas grows only to the rows the current shelf needs, so each new shelf reallocates and
    // copies the whole atlas.
    if (m_pen_y + m_shelf_height > m_atlas_height)
        grow_atlas(m_pen_y + m_shelf_height);

    OGL_font_glyph record;
    record.glyph_index = index;
    record.face = source;
    record.x0 = m_pen_x;
    record.y0 = m_pen_y;
    record.x1 = m_pen_x + w;
    record.y1 = m_pen_y + h;
    record.offset_x = static_cast<float>(cell.x0);
    record.offset_y = static_cast<float>(cell.y0);
    record.advance = static_cast<float>(source->face->glyph->advance.x) / 64.0f;
    m_glyphs.emplace(c, record);

    const int bpp = bytes_per_pixel();
    const int pitch = m_atlas_width * bpp;
    std::uint8_t* at = m_atlas.get() + (static_cast<std::ptrdiff_t>(m_pen_y) * m_atlas_width + m_pen_x) * bpp;
    // Fill and stroke are placed relative to the cell's corner. For example, a fill box x0 of 1 in
    // a cell whose x0 is -1 lands two pixels into the cell.
    m_effect.render(m_effect, glyph.bitmap, glyph.box.x0 - cell.x0, glyph.box.y0 - cell.y0,
                    stroked ? &stroke.bitmap : nullptr, stroked ? stroke.box.x0 - cell.x0 : 0,
                    stroked ? stroke.box.y0 - cell.y0 : 0, at, bpp, pitch, w, h);
    m_pen_x += w + 1;
    m_dirty = true;
    return record.advance;
}

// ---- Measuring ----------------------------------------------------------------------------------------

float OGL_font::measure_text(const char* begin, const char* end)
{
    // Rasterises every character as a side effect. Returns the widest of the newline-separated
    // lines, in layout units. Null bounds give 0.
    if (!begin || !end)
        return 0.0f;
    float widest = 0.0f, line = 0.0f;
    for (const char* p = begin; p < end;) {
        const std::uint32_t c = next_code_point(p, end);
        if (c == 10) {
            widest = std::max(widest, line);
            line = 0.0f;
            continue;
        }
        line += get_glyph(c);
    }
    return std::max(widest, line) / m_scale;
}

float OGL_font::measure_string(std::string_view text)
{
    return text.empty() ? 0.0f : measure_text(text.data(), text.data() + text.size());
}

// Returns the first character whose advance pushes the sum past the limit. With break_at_space it
// returns the byte after the last space, so the whole word moves on. The result is end if
// everything fits.
const char* OGL_font::fit_text(const char* begin, const char* end, float width, bool break_at_space)
{
    if (begin == end)
        return end;
    const float limit = width * m_scale;
    float sum = 0.0f;
    const char* last_space = nullptr;
    for (const char* p = begin; p < end;) {
        const char* at = p;
        const std::uint32_t c = next_code_point(p, end);
        if (c == 32)
            last_space = at;
        sum += get_glyph(c);
        if (sum > limit) {
            if (break_at_space && last_space)
                return last_space + 1;
            return at;
        }
    }
    return end;
}

// Adds characters from the end back towards the start. Returns the start of the longest suffix
// that fits, or end if even the last character is too wide.
const char* OGL_font::fit_text_from_end(const char* begin, const char* end, float width)
{
    if (begin == end)
        return begin;
    const float limit = width * m_scale;
    float sum = 0.0f;
    const char* fitted = end;
    for (const char* p = end; p > begin;) {
        const char* at = utf8_previous(begin, p);
        const char* q = at;
        sum += get_glyph(next_code_point(q, end));
        if (sum > limit)
            break;
        fitted = at;
        p = at;
    }
    return fitted;
}

// A line may break before a space or after a slash, but never at its own first character.
// "dir/file" therefore keeps the slash on the first line. A CR or LF ends the line before it, and
// the next line starts after it. A non-zero character_advance counts every character as that
// width.
OGL_font_line OGL_font::next_line(const char* begin, const char* end, float wrap_width, float character_advance)
{
    const bool no_limit = unlimited(wrap_width);
    const float limit = wrap_width * m_scale;
    float width = 0.0f;
    const char* candidate = nullptr; // the last place the line may break before
    float width_at_candidate = 0.0f;
    bool after_slash = false;
    const char* p = begin;
    while (p < end) {
        const char* at = p;
        const std::uint32_t c = next_code_point(p, end);
        if (c == 10 || c == 13)
            return {at, p, width};
        if (at != begin && (c == 32 || after_slash)) {
            candidate = at;
            width_at_candidate = width;
        }
        after_slash = c == '/' || c == '\\';
        // Every character is rasterised here, so that drawing finds it cached.
        const float glyph_advance = get_glyph(c);
        const float advance = character_advance != 0.0f ? character_advance : glyph_advance;
        if (!no_limit && width + advance > limit) {
            OGL_font_line line;
            if (candidate) {
                line.end = candidate;
                line.width = width_at_candidate;
            } else if (at == begin) {
                // Not even the first character fits: it has the line alone.
                line.end = p;
                line.width = advance;
            } else {
                line.end = at;
                line.width = width;
            }
            // The next line starts after the spaces that end this one.
            line.next = line.end;
            while (line.next < end && *line.next == ' ')
                ++line.next;
            return line;
        }
        width += advance;
    }
    return {end, end, width};
}

// Returns at least 1, and calls next_line until a line's next reaches end.
int OGL_font::count_wrapped_lines(const char* begin, const char* end, float width)
{
    if (!begin || !end)
        return 0;
    int lines = 1;
    for (const char* p = begin; p < end;) {
        const OGL_font_line line = next_line(p, end, width, 0.0f);
        if (line.next >= end)
            break;
        p = line.next;
        ++lines;
    }
    return lines;
}

// Splits at every CR or LF byte. An empty piece between two separators counts as one line, and a
// trailing separator adds nothing. "a\n\nb" gives 3, and "a\n" gives 1.
int OGL_font::count_lines(const char* begin, const char* end, float width)
{
    if (!begin || !end)
        return 0;
    if (begin == end)
        return 1;
    int lines = 0;
    const char* piece = begin;
    for (const char* p = begin; p < end; ++p)
        if (*p == '\n' || *p == '\r') {
            lines += count_wrapped_lines(piece, p, width);
            piece = p + 1;
        }
    if (piece < end)
        lines += count_wrapped_lines(piece, end, width);
    return lines;
}

// An empty string counts as one line, the same as count_lines for an empty range.
int OGL_font::count_string_lines(std::string_view text, float width)
{
    if (text.empty())
        return 1;
    return count_lines(text.data(), text.data() + text.size(), width);
}

// ---- Metrics ------------------------------------------------------------------------------------------

float OGL_font::get_ascent() const { return m_faces.empty() ? -1.0f : m_faces.front()->ascent / m_scale; }
// Taken from the primary face only and converted to layout units. Without a face it returns -1,
// the same as the ascent.
float OGL_font::get_descent() const { return m_faces.empty() ? -1.0f : m_faces.front()->descent / m_scale; }
float OGL_font::get_line_spacing() const
{
    return m_faces.empty() ? -1.0f : m_faces.front()->line_height / m_scale;
}

float OGL_font::get_text_height() const
{
    if (m_faces.empty())
        return 0.0f;
    // Rounds each part up to whole units. Ascent 9.3 and descent 2.4 give ceil(11.7) + ceil(2.4) =
    // 15. With no face the result is 0, not -1.
    return std::ceil(get_ascent() + get_descent()) + std::ceil(get_descent());
}

float OGL_font::get_overhang() const
{
    // The slant times the taller side gives how far the shear pushes a glyph out. Slant 0.2 with
    // ascent 10 gives 2, plus the effect's own overhang.
    return std::max(get_ascent(), get_descent()) * m_slant + static_cast<float>(m_effect.overhang) / m_scale;
}

float OGL_font::get_effect_padding() const { return static_cast<float>(m_effect.padding) / m_scale; }

// Puts the middle of the ascent at the centre of the range, then rounds up to a whole pixel at the
// font's scale. For y0 = 0, y1 = 20, ascent 10 and scale 2 the result is 5.
float OGL_font::baseline_for_center(float y0, float y1) const
{
    const float m = (y0 + y1) / 2.0f;
    if (m_faces.empty())
        return std::ceil(m);
    return std::ceil((m - get_ascent() / 2.0f) * m_scale) / m_scale;
}

// ---- Drawing ------------------------------------------------------------------------------------------

namespace {

// The index is clamped to the palette. Alpha above 0.99 becomes exactly 1. Indices below 10,
// including negative ones, are multiplied by the palette tint.
std::array<float, 4> palette_color(int index, float alpha)
{
    const OGL_palette& palette = OGL_palette_table();
    const auto& entry = palette.entries[static_cast<std::size_t>(std::clamp(index, 0, OGL_palette_size - 1))];
    std::array<float, 4> rgba{entry[0], entry[1], entry[2], alpha > 0.99f ? 1.0f : alpha};
    if (index < 10)
        for (std::size_t k = 0; k < 3; ++k)
            rgba[k] *= palette.tint[k];
    return rgba;
}

// The order matches BORDER, then PHOTOMETRIC_AWARE, in font_module_desc. init_once builds all four
// combinations.
gfx_shader_variant_key font_key(bool border, bool photometric)
{
    gfx_shader_variant_key key;
    key.specializations = {border ? 1 : 0, photometric ? 1 : 0};
    return key;
}

} // namespace

// Batches nest by counting. Only the outermost call sets colours and state, and the colours passed
// to inner calls are ignored.
void OGL_font::begin_batch(int color_index, int second_color_index, float alpha, bool depth_test)
{
    if (m_batch_depth++ == 0)
        setup_batch(color_index, second_color_index, alpha, depth_test);
}

void OGL_font::end_batch()
{
    // Extra calls at depth 0 do nothing.
    if (m_batch_depth > 0 && --m_batch_depth == 0)
        close_batch();
}

// The border variant follows the effect's two-channel flag. The photometric variant is used only
// inside a render pass whose first colour target is photometric.
void OGL_font::setup_batch(int color_index, int second_color_index, float alpha, bool depth_test)
{
    font_program& p = program();
    if (!p.module || !p.quads)
        assert_failed("OGL_font::init_once made the font program", source_name, __LINE__);
    m_batch_two_channels = m_effect.two_channels != 0;
    bool photometric = false;
    if (gfx_cmd_in_render_pass())
        photometric = OGL_format_is_photometric(gfx_cmd_current_render_pipeline_info().color_formats[0]);
    gfx_shader* shader = p.module->get_shader(font_key(m_batch_two_channels, photometric), nullptr).first;
    gfx_cmd_bind_shader(shader, p.module->get_name());
    gfx_cmd_set_blend_enable(true);
    gfx_cmd_set_depth_mode(depth_test ? depth_tested : depth_none);
    if (photometric)
        gfx_set_env_constant(2, 12, 1.0f, 0.0f, 0.0f, 0.0f);

    const std::array<float, 4> color = palette_color(color_index, alpha);
    if (OGL_thread_state* state = OGL_current_state())
        state->current_color = color;
    OGL_set_color_uniform(2, color);
    // The second colour is zeroed unless the effect uses two channels and the two indices differ.
    if (m_batch_two_channels && color_index != second_color_index)
        OGL_set_color_uniform(7, palette_color(second_color_index, alpha));
    else
        OGL_set_color_uniform(7, 0.0f, 0.0f, 0.0f, 0.0f);

    p.quads->begin();
    // Two-channel text changes the blend mode and records it in text_blend_state. close_batch
    // restores the mode and resets the flag.
    if (m_batch_two_channels) {
        OGL_thread_state* state = OGL_current_state();
        gfx_cmd_set_blend_mode(static_cast<std::uint32_t>(state ? state->blend_choices[3] : blend_mode::premultiply));
        if (state)
            state->text_blend_state = 2;
    }
}

void OGL_font::close_batch()
{
    program().quads->finish();
    if (m_batch_two_channels) {
        OGL_thread_state* state = OGL_current_state();
        gfx_cmd_set_blend_mode(static_cast<std::uint32_t>(state ? state->blend_choices[2] : blend_mode::blend));
        if (state)
            state->text_blend_state = 0;
    }
}

// A new texture is made only when the size changes. Otherwise the whole atlas is sent again each
// time it is dirty. The texture is bound to unit 0 on every call, dirty or not.
void OGL_font::upload_atlas_if_dirty()
{
    if (m_dirty && m_atlas_height > 0) {
        m_dirty = false;
        const gfx_render_surface_format format =
                m_effect.two_channels ? gfx_render_surface_format::rg8 : gfx_render_surface_format::r8;
        gfx_texture_desc* now = m_texture ? &m_texture->m_desc : nullptr;
        if (!now || now->width != m_atlas_width || now->height != m_atlas_height) {
            // Quads already queued address the old height: they are drawn
            // with the old texture before the new one is bound.
            OGL_quad_stream* quads = program().quads.get();
            if (quads && quads->quad_count() > 0)
                quads->flush_full();
            gfx_texture_desc desc;
            desc.format = format;
            desc.width = m_atlas_width;
            desc.height = m_atlas_height;
            desc.usage = gfx_texture_usage::sampled;
            gfx_sampler_desc sampler;
            sampler.min_filter = sampler.mag_filter = 1;
            m_texture = gfx_get_current_device()->create_texture(desc, sampler, "Font atlas", nullptr, 0);
        }
        m_texture->begin_specify(gfx_specify_in_band);
        m_texture->specify_level(m_atlas.get(), 0, 0, format);
        m_texture->end_specify();
    }
    if (m_texture)
        OGL_bind_texture_unit(m_texture.get(), 0);
}

// Tab emits no quad and returns four space advances. An unknown code point uses the replacement
// character's record. No record, or a missing one, gives advance 0 and no quad.
float OGL_font::emit_glyph_quad(std::uint32_t code_point, float pen_x, float pen_y, float pivot_x, float pivot_y,
                                float angle)
{
    if (code_point == 9)
        return get_glyph(9);
    const OGL_font_glyph* g = find_glyph(code_point);
    if (!g)
        g = find_glyph(replacement_character);
    if (!g || g->missing)
        return 0.0f;
    // Cell offsets and sizes are in atlas pixels, divided by m_scale to get layout units. Texture
    // coordinates are normalised by the current atlas size.
    float gx0 = pen_x + g->offset_x / m_scale;
    float gy0 = pen_y + g->offset_y / m_scale;
    float gx1 = gx0 + static_cast<float>(g->x1 - g->x0) / m_scale;
    float gy1 = gy0 + static_cast<float>(g->y1 - g->y0) / m_scale;
    const float w = static_cast<float>(m_atlas_width), h = static_cast<float>(m_atlas_height);
    const float s0 = static_cast<float>(g->x0) / w, s1 = static_cast<float>(g->x1) / w;
    const float t0 = static_cast<float>(g->y0) / h, t1 = static_cast<float>(g->y1) / h;
    std::array<std::array<float, 2>, 4> corners{{{gx0, gy0}, {gx0, gy1}, {gx1, gy1}, {gx1, gy0}}};
    // The angle is in degrees. At 90, a corner one unit right of the pivot moves one unit below
    // it, so positive angles turn clockwise with y pointing up.
    if (angle != 0.0f) {
        const float a = angle * 0.017453294f;
        const float cs = std::cos(a), sn = std::sin(a);
        for (auto& [x, y] : corners) {
            const float dx = x - pivot_x, dy = y - pivot_y;
            x = pivot_x + cs * dx + sn * dy;
            y = pivot_y + cs * dy - sn * dx;
        }
    }
    const std::array<std::array<float, 2>, 4> st{{{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}}};
    OGL_quad_stream& quads = *program().quads;
    // Each vertex takes four floats: x, y, s, t. The corners run bottom-left, top-left, top-right,
    // bottom-right.
    float* v = quads.write_pointer();
    for (std::size_t i = 0; i < 4; ++i) {
        v[4 * i] = corners[i][0];
        v[4 * i + 1] = corners[i][1];
        v[4 * i + 2] = st[i][0];
        v[4 * i + 3] = st[i][1];
    }
    quads.add_quad();
    return g->advance;
}

// A null end means a NUL-terminated string. If no batch is open, this call opens and closes its
// own, without depth testing. Returns y after the last line stepped, so a caller can continue
// below.
float OGL_font::draw_run(int color_index, int second_color_index, float x, float y, const char* begin,
                         const char* end, float character_advance, float wrap_width, int alignment, float alpha,
                         float pivot_x, float pivot_y, float angle)
{
    if (!begin)
        return y;
    if (!end)
        end = begin + std::strlen(begin);
    if (begin == end)
        return y;
    const bool opened = m_batch_depth == 0;
    if (opened)
        setup_batch(color_index, second_color_index, alpha, false);

    const bool steps_down = wrap_width > 0.0f && wrap_width < 9999.0f;
    // Line widths are in pixels when glyph advances are used, so they are divided by the scale
    // when aligning. A fixed advance is used as it stands.
    const float v = character_advance == 0.0f ? m_scale : 1.0f;
    for (const char* line_start = begin; line_start < end;) {
        const OGL_font_line line = next_line(line_start, end, wrap_width, character_advance);
        if (line.end > line_start) {
            // Measuring may have added glyphs: the atlas goes up first.
            upload_atlas_if_dirty();
            float start = x;
            // Alignment 1 centres the line on x, and 2 ends it at x.
            if (alignment == 1)
                start = x - line.width / 2.0f / v;
            else if (alignment == 2)
                start = x - line.width / v;
            // The pen snaps to the pixel grid at the font's scale. x = 10.3 at scale 2 gives 10.
            float pen_x = std::floor(start * m_scale) / m_scale;
            const float pen_y = std::floor(y * m_scale) / m_scale;
            for (const char* p = line_start; p < line.end;) {
                const std::uint32_t c = next_code_point(p, line.end);
                const float advance = emit_glyph_quad(c, pen_x, pen_y, pivot_x, pivot_y, angle);
                if (character_advance != 0.0f) {
                    pen_x += character_advance;
                } else {
                    // Steps within 0.001 of a whole unit are rounded, so the rounding error does
                    // not build up along a line.
                    float step = advance / m_scale;
                    if (std::abs(step - std::round(step)) < 0.001f)
                        step = std::round(step);
                    pen_x += step;
                }
            }
        }
        // Lines step down only when the wrap width is a real limit, the inverse of unlimited.
        if (steps_down)
            y -= get_line_spacing();
        line_start = line.next;
    }
    if (opened) {
        m_batch_depth = 0;
        close_batch();
    }
    return y;
}

// ---- The program --------------------------------------------------------------------------------------

namespace {

// Lists the states that pipelines are built for. It must include both blend modes that setup_batch
// and close_batch may set.
gfx_graphics_pipeline_allowed_state font_allowed_states()
{
    gfx_graphics_pipeline_allowed_state allowed;
    allowed.allow_primitive_type(static_cast<std::uint8_t>(gfx_primitive_type::triangles));
    allowed.allow_blend_mode(blend_mode::blend);
    allowed.allow_blend_mode(blend_mode::premultiply);
    allowed.allow_depth_mode(depth_none);
    allowed.allow_depth_mode(depth_tested);
    for (std::uint8_t op : {0, 7, 8})
        allowed.allow_stencil_op(op);
    allowed.allow_color_mask(15);
    allowed.allow_alpha_mode(0);
    allowed.allow_polygon_mode(0);
    allowed.allow_cull_face(2);
    return allowed;
}

// Two specialisations with two values each give the four variants that init_once builds for every
// pass.
gfx_shader_module_desc font_module_desc()
{
    gfx_shader_module_desc desc;
    desc.name = "font";
    std::memcpy(desc.mapping_hash.data(), k_shader_mapping_digest_font, 16);
    desc.stages = {gfx_stage_vertex, gfx_stage_fragment};
    desc.specializations = {{"BORDER", 2}, {"PHOTOMETRIC_AWARE", 2}};
    // The glyph quads carry a position and one texture coordinate.
    desc.disabled_attributes = {"a_color", "a_texcoord1"};
    return desc;
}

} // namespace

// Must run with a current device before any text is drawn. For each subscribed pass, the callback
// builds pipelines for every border and photometric pair into the group it is given.
void OGL_font::init_once(UTL_continuation_group* group)
{
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        assert_failed("gfx_get_current_device()", source_name, __LINE__);
    font_program& p = program();
    p.module = device->create_shader_module(font_module_desc(), {});
    // The glyph stream lives with the program, on the program's device.
    p.quads = std::make_unique<OGL_quad_stream>();
    gfx_shader_module* module = p.module.get();
    // The user interface's passes, the tone-map pass and the 3D passes the
    // labels draw into.
    constexpr int font_pass_categories = 787;
    OGL_subscribe_render_passes(
            font_pass_categories,
            [module](int, std::span<gfx_render_pass* const> passes, UTL_continuation_group* built) {
                const gfx_graphics_pipeline_allowed_state allowed = font_allowed_states();
                for (gfx_render_pass* pass : passes)
                    for (bool border : {false, true})
                        for (bool photometric : {false, true}) {
                            gfx_shader_pipeline_desc desc;
                            desc.owner = reinterpret_cast<std::uintptr_t>(module);
                            desc.streaming_set_word = 1; // the atlas, from the bound objects
                            desc.targets.push_back(pass->get_rendering_info());
                            desc.key = font_key(border, photometric);
                            module->build_pipelines(allowed, desc, built->as_continuation());
                        }
            },
            "font shader", group);
}

// Null before init_once and after release_program.
gfx_shader_module* OGL_font::shader_module() { return program().module.get(); }

// After this, setup_batch asserts until init_once runs again.
void OGL_font::release_program()
{
    font_program& p = program();
    p.quads.reset();
    p.module.reset();
}
