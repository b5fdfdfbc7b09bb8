/*
 * Builds and names graphics pipeline keys. walk recurses through the eight allowed-value words in
 * the order of the fields table, puts one chosen value per field into a state word and emits a key
 * at the leaf. adapt_to_target clears or lowers the fields a target cannot use. The name functions
 * turn the fields of a key into text and abort on values without a name.
 */
#include "core/gfx/gfx_graphics_pipeline.h"

#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_fatal.h"

#include <cstdio>

namespace {

constexpr const char* source_name = "core/gfx/gfx_graphics_pipeline";

using namespace gfx_state_word;

// The state-word field of each allowed-state word, in enumeration order.
struct field {
    std::uint32_t shift;
    std::uint32_t mask;
};
// Indexed like the allowed-state words, so word n of gfx_graphics_pipeline_allowed_state selects
// values of fields[n].
constexpr std::array<field, 8> fields = {{
    {primitive_shift, primitive_mask},
    {cull_face_shift, cull_face_mask},
    {blend_mode_shift, blend_mode_mask},
    {depth_mode_shift, depth_mode_mask},
    {stencil_op_shift, stencil_op_mask},
    {polygon_mode_shift, polygon_mode_mask},
    {color_mask_shift, color_mask_mask},
    {alpha_to_coverage_shift, alpha_to_coverage_mask},
}};

std::uint32_t get(std::uint32_t word, std::uint32_t mask, std::uint32_t shift) { return (word & mask) >> shift; }

// Walks the allowed values of words `level`..7 below the fields already set.
template <class Emit>
void walk(const std::array<std::uint32_t, 9>& words, std::size_t level, std::uint32_t state, const Emit& emit)
{
    // All eight fields are chosen; word 8 supplies the vertex formats unchanged.
    if (level == fields.size()) {
        emit(gfx_graphics_pipeline_desc{state, words[8]});
        return;
    }
    // bits &= bits - 1 drops the lowest set bit, so values are visited from the lowest up. A word
    // of 0b1010 gives 1, then 3, and a word of 0 ends this branch with no key.
    for (std::uint32_t bits = words[level]; bits != 0; bits &= bits - 1) {
        const auto value = static_cast<std::uint32_t>(__builtin_ctz(bits));
        walk(words, level + 1, with_field(state, fields[level].mask, fields[level].shift, value), emit);
    }
}

const char* primitive_name(std::uint32_t value)
{
    static const char* const names[] = {"points",    "lines",         "line_strip", "triangles",
                                        "triangle_strip", "triangle_fan", "quads",      "quad_strip"};
    return names[value];
}

const char* cull_face_name(std::uint32_t value)
{
    static const char* const names[] = {"none", "front", "back"};
    if (value > 2)
        gfx_abort(source_name, __LINE__, "Unknown cull face %u", value);
    return names[value];
}

const char* blend_mode_name(std::uint32_t value)
{
    // 4 has no name.
    static const char* const names[] = {"none",     "blend", "premultiply",                "additive",
                                        nullptr,    "add",   "constant_color_nightvision", "replace_alpha"};
    // Value 4 has a null entry, so it aborts like an out-of-range value.
    if (value > 7 || !names[value])
        gfx_abort(source_name, __LINE__, "Unknown blend mode %u", value);
    return names[value];
}

const char* depth_mode_name(std::uint32_t value)
{
    static const char* const names[] = {"none", "test", "test_and_write"};
    if (value > 2)
        gfx_abort(source_name, __LINE__, "Unknown depth mode %u", value);
    return names[value];
}

const char* stencil_op_name(std::uint32_t value)
{
    static const char* const names[] = {"none",          "always",          "write_zpass",
                                        "write_zfail",   "clear_zfail",     "zfail_inc_dec",
                                        "test_ref_is_less", "test_ref_is_eq", "test_ref_is_neq"};
    if (value > 8)
        gfx_abort(source_name, __LINE__, "Unknown stencil op %u", value);
    return names[value];
}

const char* color_mask_name(std::uint32_t value)
{
    static const char* const names[] = {"none", "red", "green", "rg",  "blue", "rb",  "gb",  "rgb",
                                        "alpha", "ra", "ga",    "rga", "ba",   "rba", "gba", "rgba"};
    return names[value];
}

} // namespace

// Formats 4 and 5 pass both this test and the stencil test; formats 1-3 and 39 pass this one only.
bool gfx_is_depth_format(std::uint8_t format) { return (format >= 1 && format <= 5) || format == 39; }

bool gfx_is_stencil_format(std::uint8_t format)
{
    return format == 4 || format == 5 || format == 6 || format == 37 || format == 38;
}

gfx_graphics_pipeline_desc gfx_graphics_pipeline_desc::adapt_to_target(const gfx_graphics_pipeline_desc& key,
                                                                       std::uint8_t first_color_format,
                                                                       std::uint8_t depth_format, bool read_only_depth,
                                                                       bool multisampled, bool no_vertex_input)
{
    // Cleared fields read as value 0: none for cull face, blend, colour mask, depth, stencil and
    // alpha to coverage, and fill for polygon mode.
    gfx_graphics_pipeline_desc out = key;
    if (no_vertex_input)
        out.vertex_formats = 0;
    std::uint32_t& s = out.state;
    // Primitive types 0-2 are points, lines and line strips by primitive_name; for these, cull
    // face and polygon mode are cleared.
    if (get(s, primitive_mask, primitive_shift) <= 2)
        s &= ~(cull_face_mask | polygon_mode_mask);
    if (first_color_format == 0)
        s &= ~(blend_mode_mask | color_mask_mask);
    if (!multisampled)
        s &= ~alpha_to_coverage_mask;
    if (gfx_is_depth_format(depth_format)) {
        // On a read-only depth target, test_and_write (2) becomes test (1). For example, depth
        // format 4 with read-only depth keeps its stencil op and gets depth mode 1.
        if (read_only_depth && get(s, depth_mode_mask, depth_mode_shift) == 2)
            s = with_field(s, depth_mode_mask, depth_mode_shift, 1);
    } else {
        // A depth/stencil nibble that is no depth format drops the depth mode.
        s &= ~depth_mode_mask;
    }
    if (!gfx_is_stencil_format(depth_format))
        s &= ~stencil_op_mask;
    return out;
}

std::string gfx_graphics_pipeline_desc::to_string() const
{
    const std::uint32_t s = state;
    std::string text;
    const auto line = [&text](const char* label, const std::string& value) {
        text += label;
        text += value;
        text += '\n';
    };
    line("primitive_type: ", primitive_name(get(s, primitive_mask, primitive_shift)));
    line("cull_face: ", cull_face_name(get(s, cull_face_mask, cull_face_shift)));
    line("blend_mode: ", blend_mode_name(get(s, blend_mode_mask, blend_mode_shift)));
    line("depth_mode: ", depth_mode_name(get(s, depth_mode_mask, depth_mode_shift)));
    line("stencil_op: ", stencil_op_name(get(s, stencil_op_mask, stencil_op_shift)));
    // Polygon mode and alpha to coverage are named by zero or non-zero, so they never abort.
    line("polygon_mode: ", get(s, polygon_mode_mask, polygon_mode_shift) ? "line" : "fill");
    line("color_mask: ", color_mask_name(get(s, color_mask_mask, color_mask_shift)));
    line("alpha_mask: ", get(s, alpha_to_coverage_mask, alpha_to_coverage_shift) ? "alpha_to_coverage" : "none");
    line("vertex_components: ", gfx_vertex_formats_name(vertex_formats));
    return text;
}

std::string gfx_vertex_layout_name(std::uint32_t components)
{
    if (components == 0)
        return "<none>";
    char buffer[64];
    // The low nibble is the vertex count and nibbles 1-4 hold the n, c, t and tt counts, so 0x103
    // gives "v3_c1".
    int length = std::snprintf(buffer, sizeof buffer, "v%u", components & 0xFu);
    static const char* const formats[] = {"_n%d", "_c%d", "_t%d", "_tt%d"};
    for (int i = 0; i < 4; ++i) {
        const int count = static_cast<int>((components >> (4 * (i + 1))) & 0xFu);
        if (count != 0)
            length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), formats[i], count);
    }
    return buffer;
}

std::string gfx_vertex_formats_name(std::uint32_t formats)
{
    static const char* const keys[] = {"v", "n", "c", "t0", "t1"};
    std::string text;
    // Five 4-bit fields in the order v, n, c, t0, t1, joined by slashes; for example 0x10 gives
    // v=float32/n=int16/c=float32/t0=float32/t1=float32.
    for (int i = 0; i < 5; ++i) {
        if (i != 0)
            text += '/';
        // The backend reads every non-zero format as 16-bit components.
        const bool int16 = ((formats >> (4 * i)) & 0xFu) != 0;
        char part[32];
        std::snprintf(part, sizeof part, "%s=%s", keys[i], int16 ? "int16" : "float32");
        text += part;
    }
    return text;
}

void gfx_graphics_pipeline_allowed_state::allow(std::size_t word, std::uint8_t n)
{
    const field& f = fields[word];
    // The value shifted to its field must lie inside the field's mask and be below 32 so that it
    // has a bit in the word.
    if (!(((std::uint32_t{n} << f.shift) & ~f.mask) == 0 && n < 32))
        gfx_assert("value fits its field", source_name, __LINE__);
    words[word] |= 1u << n;
}

void gfx_graphics_pipeline_allowed_state::enumerate(std::vector<gfx_graphics_pipeline_desc>& out) const
{
    // Appends to out without clearing it.
    walk(words, 0, 0, [&out](const gfx_graphics_pipeline_desc& key) { out.push_back(key); });
}

void gfx_graphics_pipeline_allowed_state::enumerate_filtered(
    std::vector<gfx_graphics_pipeline_desc>& out,
    const std::function<bool(const gfx_graphics_pipeline_desc&)>& filter) const
{
    out.clear();
    // Reserves room for every combination, even those the filter rejects.
    out.reserve(count_combinations());
    walk(words, 0, 0, [&](const gfx_graphics_pipeline_desc& key) {
        if (filter(key))
            out.push_back(key);
    });
}

std::uint64_t gfx_graphics_pipeline_allowed_state::count_combinations() const
{
    std::uint64_t count = 1;
    // Any word that allows nothing makes the product 0; for example, 2 primitive types, 3 blend
    // modes and one value in each other word give 6.
    for (std::size_t i = 0; i < fields.size(); ++i)
        count *= static_cast<std::uint64_t>(__builtin_popcount(words[i]));
    return count;
}
