#pragma once
// Command records: what the drawing calls hand to a command buffer's
// encode_command. A record starts with its type byte; the payload follows in
// natural alignment. Records live on the caller's stack for the duration of
// the call; the pointers in them are borrowed. Plain data: any thread.
#include "core/gfx/gfx_memory_ref.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>
#include <span>
#include <vector>

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_descriptor_set;
class gfx_descriptor_set_streaming;
class gfx_framebuffer;
class gfx_memory_resource;
class gfx_query;
class gfx_render_pass;
class gfx_shader;
class gfx_window;

enum class gfx_command_type : std::uint8_t {
    acquire_window = 0,
    present_window = 1,
    bind_vertex_buffer = 2,
    bind_index_buffer = 3,
    bind_vertex_and_index_buffers = 4,
    bind_storage_buffer = 5,
    bind_streaming_descriptor_set = 6,
    bind_shader = 7,
    bind_descriptor_set = 8,
    call_object = 9,
    begin_compute_pass = 10,
    end_compute_pass = 11,
    transition_resources = 12,
    dispatch_groups = 13,
    dispatch_threads = 14,
    begin_render_pass = 15,
    end_render_pass = 16,
    set_cull_enable = 17,
    set_cull_face = 18,
    set_alpha_to_coverage = 19,
    set_depth_mode = 20,
    set_depth_bias = 21,
    set_blend_mode = 22,
    set_blend_enable = 23,
    set_blend_constants = 24,
    set_polygon_mode = 25,
    set_stencil = 26,
    set_stencil_write_mask = 27,
    set_viewport = 28,
    set_viewports = 29,
    set_scissor = 30,
    enable_scissor = 31,
    set_color_mask = 32,
    // 33 and 34 are reserved.
    clear_stencil = 35,
    clear_depth = 36,
    draw = 37,
    draw_indexed = 38,
    draw_indirect = 39,
    draw_indexed_indirect = 40,
    // 41 and 42 are reserved.
    end_rendering = 43,
    bridge_render_pass = 44,
    begin_label = 45,
    end_label = 46,
    bind_texture = 47,
    // 48 and above have no effect.
};

// Component counts of the vertex attributes in 4-bit fields (bits 0-3
// position, 4-7 normal, 8-11 colour, 12-15 and 16-19 texture coordinates 0
// and 1; it also selects the shader variant), and in `formats` the component
// format of each in the same positions (0 float32, 1 int16).
struct gfx_vertex_layout {
    std::uint32_t components = 0;
    std::uint32_t formats = 0;

    friend bool operator==(const gfx_vertex_layout&, const gfx_vertex_layout&) = default;
};

enum class gfx_primitive_type : std::uint32_t {
    points = 0,
    lines = 1,
    line_strip = 2,
    triangles = 3,
    triangle_strip = 4,
    triangle_fan = 5,
    quads = 6,
    quad_strip = 7,
};

// The pipeline state word: the first half of the pipeline key.
namespace gfx_state_word {
constexpr std::uint32_t primitive_shift = 0, primitive_mask = 0x7u << primitive_shift;
constexpr std::uint32_t cull_face_shift = 3, cull_face_mask = 0x3u << cull_face_shift;
constexpr std::uint32_t blend_mode_shift = 5, blend_mode_mask = 0x1fu << blend_mode_shift;
constexpr std::uint32_t depth_mode_shift = 10, depth_mode_mask = 0x3u << depth_mode_shift;
constexpr std::uint32_t stencil_op_shift = 12, stencil_op_mask = 0xfu << stencil_op_shift;
constexpr std::uint32_t polygon_mode_shift = 16, polygon_mode_mask = 0x1u << polygon_mode_shift;
constexpr std::uint32_t color_mask_shift = 17, color_mask_mask = 0xfu << color_mask_shift;
constexpr std::uint32_t alpha_to_coverage_shift = 21, alpha_to_coverage_mask = 0x1u << alpha_to_coverage_shift;

// What a command buffer holds before its first begin: colour mask rgba only.
constexpr std::uint32_t constructed = 0x1e0000;
// The recording defaults: triangles, back faces culled, blending, rgba.
constexpr std::uint32_t recording_default = 0x1e0033;

constexpr std::uint32_t with_field(std::uint32_t word, std::uint32_t mask, std::uint32_t shift, std::uint32_t value)
{
    return (word & ~mask) | ((value << shift) & mask);
}
} // namespace gfx_state_word

struct gfx_viewport {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float min_depth = 0.0f;
    float max_depth = 1.0f;

    friend bool operator==(const gfx_viewport&, const gfx_viewport&) = default;
};

// x, y, width, height.
struct gfx_rect2d {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const gfx_rect2d&, const gfx_rect2d&) = default;
};

// A render pass's GPU timer slot: timestamps i (top of pipe) and i+1 (vertex
// stage) when it begins, i+2 (vertex stage) and i+3 (fragment stage) when it ends.
struct gfx_render_timer_slot {
    gfx_query* query = nullptr;
    std::uint32_t indices[4] = {};
};

// A compute pass's GPU timer slot: begin and end timestamps.
struct gfx_compute_timer_slot {
    gfx_query* query = nullptr;
    std::uint32_t begin_index = 0;
    std::uint32_t end_index = 0;
};

using gfx_render_timer_slots = UTL_small_vector<gfx_render_timer_slot, 4>;

// How a pass begins: target layer and level, clear values, render area.
struct gfx_render_pass_begin_desc {
    enum : std::uint32_t { mode_normal = 0, mode_bridge = 2 };

    std::uint32_t layer = 0; // ~0u counts as 0
    std::uint32_t mip_level = 0;
    std::uint32_t carried_word = 1; // passed through unchanged
    float clear_colors[6][4] = {};
    float depth_clear = 1.0f; // depth is reversed: the backend clears to 1.0 minus this
    std::uint32_t stencil_clear = 0;
    std::uint32_t render_width = 0; // 0: the framebuffer's size
    std::uint32_t render_height = 0;
    std::uint64_t skip_resolve = 0;
    gfx_render_timer_slots timer_slots;
    std::uint32_t mode = mode_normal; // bridge: the pass may be restarted in place
};

// ---- The records, one struct per payload shape ----

// Types without payload (11, 16, 35, 36, 43, 44, 46).
struct gfx_cmd_plain_record {
    gfx_command_type type;
    std::uint8_t unused = 0;
};

// Types 0 and 1.
struct gfx_cmd_window_record {
    gfx_command_type type;
    gfx_window* window;
};

// Type 2.
struct gfx_cmd_bind_vertex_buffer_record {
    gfx_command_type type = gfx_command_type::bind_vertex_buffer;
    gfx_vertex_layout layout;
    gfx_memory_ref vertices;
};

enum gfx_index_type : std::uint32_t { gfx_index_type_32 = 0, gfx_index_type_16 = 1 };

// Type 3.
struct gfx_cmd_bind_index_buffer_record {
    gfx_command_type type = gfx_command_type::bind_index_buffer;
    gfx_memory_ref indices;
    std::uint32_t index_type = gfx_index_type_32;
};

// Type 4.
struct gfx_cmd_bind_vertex_and_index_buffers_record {
    gfx_command_type type = gfx_command_type::bind_vertex_and_index_buffers;
    gfx_vertex_layout layout;
    std::uint32_t index_type = gfx_index_type_32;
    gfx_memory_ref vertices;
    gfx_memory_ref indices;
};

// Type 5.
struct gfx_cmd_bind_storage_buffer_record {
    gfx_command_type type = gfx_command_type::bind_storage_buffer;
    gfx_memory_ref buffer;
};

// Type 6.
struct gfx_cmd_bind_streaming_descriptor_set_record {
    gfx_command_type type = gfx_command_type::bind_streaming_descriptor_set;
    gfx_descriptor_set_streaming* set;
};

// Type 7.
struct gfx_cmd_bind_shader_record {
    gfx_command_type type = gfx_command_type::bind_shader;
    gfx_shader* shader;
};

// Type 8.
struct gfx_cmd_bind_descriptor_set_record {
    gfx_command_type type = gfx_command_type::bind_descriptor_set;
    gfx_descriptor_set* set;
    std::uint32_t set_index;
};

// An object that records its own commands (type 9).
class gfx_command_hook {
public:
    virtual void record_commands(gfx_command_buffer* command_buffer, std::uint32_t argument) = 0;

protected:
    ~gfx_command_hook() = default;
};

// Type 47: a texture (or view) for the shaders that sample the bound
// objects: entry `index` of the table type 8 also fills.
struct gfx_cmd_bind_texture_record {
    gfx_command_type type = gfx_command_type::bind_texture;
    gfx_bindable_image* image;
    std::uint32_t index;
};

// Type 9.
struct gfx_cmd_call_object_record {
    gfx_command_type type = gfx_command_type::call_object;
    gfx_command_hook* object;
    std::uint32_t argument;
};

// Type 10. The executor appends the pass's timer slot to `slots` and keeps
// the buffer's in-compute-pass flag set until type 11 (timestamps may only be
// written inside a pass).
struct gfx_cmd_begin_compute_pass_record {
    gfx_command_type type = gfx_command_type::begin_compute_pass;
    std::vector<gfx_compute_timer_slot>* slots;
    const char* label;
};

enum class gfx_image_layout : std::uint32_t;

// An image and the layout it is to take.
struct gfx_image_transition {
    gfx_bindable_image* image;
    gfx_image_layout layout;
};

// Type 12. Every image keeps its contents; images go, in list order, to their
// own layout, to sampled_keep_general, to general (two lists) and to sampled.
// Any entry of `memory` asks for a full memory barrier first. The lists are
// borrowed for the call.
struct gfx_cmd_transition_resources_record {
    gfx_command_type type = gfx_command_type::transition_resources;
    std::span<const gfx_image_transition> images;
    std::span<gfx_bindable_image* const> sampled_keep_general;
    std::span<gfx_bindable_image* const> storage_general;
    std::span<gfx_bindable_image* const> other_general;
    std::span<gfx_bindable_image* const> sampled;
    std::span<gfx_memory_resource* const> memory;
};

// Types 13 and 14: group or thread counts.
struct gfx_cmd_dispatch_record {
    gfx_command_type type;
    std::uint32_t x, y, z;
};

// Type 15.
struct gfx_cmd_begin_render_pass_record {
    static constexpr std::size_t label_size = 32;

    gfx_command_type type = gfx_command_type::begin_render_pass;
    gfx_render_pass* pass;
    gfx_framebuffer* framebuffer;
    gfx_render_pass_begin_desc desc;
    char label[label_size] = {};
};

// Types 17, 23 and 31: one flag byte right after the type.
struct gfx_cmd_flag_record {
    gfx_command_type type;
    std::uint8_t enable;
};

// Types 18, 19, 20, 22, 25, 27 and 32: one 32-bit value.
struct gfx_cmd_value_record {
    gfx_command_type type;
    std::uint32_t value;
};

// Type 21.
struct gfx_cmd_set_depth_bias_record {
    gfx_command_type type = gfx_command_type::set_depth_bias;
    float constant_factor;
    float slope_factor;
};

// Type 24.
struct gfx_cmd_set_blend_constants_record {
    gfx_command_type type = gfx_command_type::set_blend_constants;
    float constants[4];
};

// Type 26.
struct gfx_cmd_set_stencil_record {
    gfx_command_type type = gfx_command_type::set_stencil;
    std::uint32_t stencil_op;
    std::uint32_t reference;
    std::uint32_t compare_mask;
};

// Type 28.
struct gfx_cmd_set_viewport_record {
    gfx_command_type type = gfx_command_type::set_viewport;
    gfx_viewport viewport;
};

// Type 29.
struct gfx_cmd_set_viewports_record {
    static constexpr std::uint32_t max_viewports = 4;

    gfx_command_type type = gfx_command_type::set_viewports;
    gfx_viewport viewports[max_viewports];
    std::uint32_t count;
};

// Type 30.
struct gfx_cmd_set_scissor_record {
    gfx_command_type type = gfx_command_type::set_scissor;
    gfx_rect2d rect;
};

// Type 37.
struct gfx_cmd_draw_record {
    gfx_command_type type = gfx_command_type::draw;
    gfx_primitive_type primitive;
    std::uint32_t first_vertex;
    std::uint32_t vertex_count;
    std::uint32_t instance_count;
    std::uint32_t first_instance;
};

// Type 38.
struct gfx_cmd_draw_indexed_record {
    gfx_command_type type = gfx_command_type::draw_indexed;
    gfx_primitive_type primitive;
    std::uint32_t first_index;
    std::uint32_t index_count;
    std::int32_t vertex_offset;
    std::uint32_t instance_count;
    std::uint32_t first_instance;
};

// Types 39 and 40: commands of 16 (draw) or 20 (indexed) bytes from the
// reference's offset plus first_command times that stride.
struct gfx_cmd_draw_indirect_record {
    gfx_command_type type;
    gfx_primitive_type primitive;
    gfx_memory_ref commands;
    std::uint32_t first_command;
    std::uint32_t command_count;
};

// Type 45 is the type byte followed at once by the NUL-terminated label text.

static_assert(sizeof(gfx_cmd_plain_record) == 2);
static_assert(sizeof(gfx_cmd_flag_record) == 2);
static_assert(sizeof(gfx_cmd_value_record) == 8);
static_assert(sizeof(gfx_cmd_window_record) == 16);
static_assert(sizeof(gfx_cmd_bind_shader_record) == 16);
static_assert(sizeof(gfx_cmd_bind_descriptor_set_record) == 24);
static_assert(sizeof(gfx_cmd_bind_vertex_buffer_record) == 48);
static_assert(sizeof(gfx_cmd_bind_vertex_and_index_buffers_record) == 80);
static_assert(sizeof(gfx_cmd_set_scissor_record) == 20);
static_assert(sizeof(gfx_cmd_draw_record) == 24);
static_assert(sizeof(gfx_cmd_draw_indexed_record) == 28);
