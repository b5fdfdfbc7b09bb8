#pragma once
// Graphics pipeline keys: the 8-byte description of a pipeline's fixed-function
// state, the set of states a shader program allows (and every key it allows),
// the reduction of a key to what one render target can use, and the texts
// that name keys and vertex layouts in logs and reports.
//
// Threads: values and pure functions; any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The state word (bit layout of gfx_state_word in gfx_command_record.h) and
// the vertex component formats (4 bits per attribute: 0 float32, 1 int16).
// Compared and hashed as a whole.
struct gfx_graphics_pipeline_desc {
    std::uint32_t state = 0;
    std::uint32_t vertex_formats = 0;

    friend bool operator==(const gfx_graphics_pipeline_desc&, const gfx_graphics_pipeline_desc&) = default;

    // The key as one target uses it: `first_color_format` 0 means no colour
    // attachment, `depth_format` is the low nibble of the target's
    // depth/stencil byte, `no_vertex_input` tells that the shader variant
    // feeds no attribute.
    static gfx_graphics_pipeline_desc adapt_to_target(const gfx_graphics_pipeline_desc& key,
                                                      std::uint8_t first_color_format, std::uint8_t depth_format,
                                                      bool read_only_depth, bool multisampled, bool no_vertex_input);

    // Nine labelled lines; a value without a name ends the program.
    std::string to_string() const;
};
static_assert(sizeof(gfx_graphics_pipeline_desc) == 8);

// Depth and stencil formats of a target's depth/stencil nibble.
bool gfx_is_depth_format(std::uint8_t format);
bool gfx_is_stencil_format(std::uint8_t format);

// "<none>" for 0, else "v%u" followed by the non-zero "_n", "_c", "_t", "_tt"
// counts of a vertex layout's component word.
std::string gfx_vertex_layout_name(std::uint32_t components);
// "v=float32/n=float32/c=float32/t0=float32/t1=float32" for a formats word.
std::string gfx_vertex_formats_name(std::uint32_t formats);

// The pipeline states a shader program allows: one bit per allowed value in
// words 0-7 (primitive type, cull face, blend mode, depth mode, stencil op,
// polygon mode, colour mask, alpha to coverage) and in word 8 the vertex
// component formats copied into every key.
struct gfx_graphics_pipeline_allowed_state {
    std::array<std::uint32_t, 9> words{};

    void allow_primitive_type(std::uint8_t n) { allow(0, n); }
    void allow_cull_face(std::uint8_t n) { allow(1, n); }
    void allow_blend_mode(std::uint8_t n) { allow(2, n); }
    void allow_depth_mode(std::uint8_t n) { allow(3, n); }
    void allow_stencil_op(std::uint8_t n) { allow(4, n); }
    void allow_polygon_mode(std::uint8_t n) { allow(5, n); }
    void allow_color_mask(std::uint8_t n) { allow(6, n); }
    void allow_alpha_mode(std::uint8_t n) { allow(7, n); }

    // Appends every allowed key: primitive type changes least often, alpha to
    // coverage most often, each from its lowest allowed value up. Nothing
    // when any of words 0-7 allows nothing.
    void enumerate(std::vector<gfx_graphics_pipeline_desc>& out) const;
    // Empties `out`, reserves every combination and appends the allowed keys
    // the filter accepts, in the same order.
    void enumerate_filtered(std::vector<gfx_graphics_pipeline_desc>& out,
                            const std::function<bool(const gfx_graphics_pipeline_desc&)>& filter) const;
    // The product of the allowed-value counts of words 0-7.
    std::uint64_t count_combinations() const;

private:
    // A value that does not fit its word ends the program.
    void allow(std::size_t word, std::uint8_t n);
};
