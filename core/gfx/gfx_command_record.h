#pragma once
// Command records: what the drawing calls hand to a command buffer. Each kind
// of record is a type of its own, and gfx_command_record holds any one of
// them; the backend's executor visits it with one overload per kind, so a
// kind it does not handle does not compile. Adding a kind: its struct below,
// its place in gfx_command_record, and its execute overload in the backend
// (a draw kind also joins the checkpoints' gfx_vk_draw_command, whose
// printer then needs its overload too).
// Records live on the caller's stack for the duration of the call; the
// pointers in them are borrowed. Plain data: any thread.
#include "core/gfx/gfx_memory_ref.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>
#include <span>
#include <variant>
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

// ---- The records, one struct per kind ----

// The window's next swapchain image is acquired.
struct gfx_cmd_acquire_window_record {
    gfx_window* window;
};

// The window's image is prepared for presentation; it is presented after
// the buffer's submission.
struct gfx_cmd_present_window_record {
    gfx_window* window;
};

struct gfx_cmd_bind_vertex_buffer_record {
    gfx_vertex_layout layout;
    gfx_memory_ref vertices;
};

enum gfx_index_type : std::uint32_t { gfx_index_type_32 = 0, gfx_index_type_16 = 1 };

struct gfx_cmd_bind_index_buffer_record {
    gfx_memory_ref indices;
    std::uint32_t index_type = gfx_index_type_32;
};

struct gfx_cmd_bind_vertex_and_index_buffers_record {
    gfx_vertex_layout layout;
    std::uint32_t index_type = gfx_index_type_32;
    gfx_memory_ref vertices;
    gfx_memory_ref indices;
};

struct gfx_cmd_bind_storage_buffer_record {
    gfx_memory_ref buffer;
};

struct gfx_cmd_bind_streaming_descriptor_set_record {
    gfx_descriptor_set_streaming* set;
};

struct gfx_cmd_bind_shader_record {
    gfx_shader* shader;
};

struct gfx_cmd_bind_descriptor_set_record {
    gfx_descriptor_set* set;
    std::uint32_t set_index;
};

// An object that records its own commands (gfx_cmd_call_object_record).
class gfx_command_hook {
public:
    virtual void record_commands(gfx_command_buffer* command_buffer, std::uint32_t argument) = 0;

protected:
    ~gfx_command_hook() = default;
};

// A texture (or view) for the shaders that sample the bound objects: entry
// `index` of the table the descriptor-set bindings also fill.
struct gfx_cmd_bind_texture_record {
    gfx_bindable_image* image;
    std::uint32_t index;
};

struct gfx_cmd_call_object_record {
    gfx_command_hook* object;
    std::uint32_t argument;
};

// The executor appends the pass's timer slot to `slots` and keeps the
// buffer's in-compute-pass flag set until the pass ends (timestamps may
// only be written inside a pass).
struct gfx_cmd_begin_compute_pass_record {
    std::vector<gfx_compute_timer_slot>* slots;
    const char* label;
};

struct gfx_cmd_end_compute_pass_record {};

enum class gfx_image_layout : std::uint32_t;

// An image and the layout it is to take.
struct gfx_image_transition {
    gfx_bindable_image* image;
    gfx_image_layout layout;
};

// Every image keeps its contents; images go, in list order, to their own
// layout, to sampled_keep_general, to general (two lists) and to sampled.
// Any entry of `memory` asks for a full memory barrier first. The lists are
// borrowed for the call.
struct gfx_cmd_transition_resources_record {
    std::span<const gfx_image_transition> images;
    std::span<gfx_bindable_image* const> sampled_keep_general;
    std::span<gfx_bindable_image* const> storage_general;
    std::span<gfx_bindable_image* const> other_general;
    std::span<gfx_bindable_image* const> sampled;
    std::span<gfx_memory_resource* const> memory;
};

// Work-group counts.
struct gfx_cmd_dispatch_groups_record {
    std::uint32_t x, y, z;
};

// Thread counts, rounded up to whole work groups of the bound shader.
struct gfx_cmd_dispatch_threads_record {
    std::uint32_t x, y, z;
};

struct gfx_cmd_begin_render_pass_record {
    static constexpr std::size_t label_size = 32;

    gfx_render_pass* pass;
    gfx_framebuffer* framebuffer;
    gfx_render_pass_begin_desc desc;
    char label[label_size] = {};
};

struct gfx_cmd_end_render_pass_record {};

// The fields of the pipeline state word (gfx_state_word) and the enable
// bytes of the bound state.
struct gfx_cmd_set_cull_enable_record {
    bool enable;
};

struct gfx_cmd_set_cull_face_record {
    std::uint32_t face;
};

struct gfx_cmd_set_alpha_to_coverage_record {
    std::uint32_t enable;
};

struct gfx_cmd_set_depth_mode_record {
    std::uint32_t mode; // 0 none, 1 test, 2 test and write
};

struct gfx_cmd_set_depth_bias_record {
    float constant_factor;
    float slope_factor;
};

struct gfx_cmd_set_blend_mode_record {
    std::uint32_t mode;
};

struct gfx_cmd_set_blend_enable_record {
    bool enable;
};

struct gfx_cmd_set_blend_constants_record {
    float constants[4];
};

struct gfx_cmd_set_polygon_mode_record {
    std::uint32_t mode;
};

struct gfx_cmd_set_stencil_record {
    std::uint32_t stencil_op;
    std::uint32_t reference;
    std::uint32_t compare_mask;
};

struct gfx_cmd_set_stencil_write_mask_record {
    std::uint32_t mask;
};

struct gfx_cmd_set_viewport_record {
    gfx_viewport viewport;
};

struct gfx_cmd_set_viewports_record {
    static constexpr std::uint32_t max_viewports = 4;

    gfx_viewport viewports[max_viewports];
    std::uint32_t count;
};

struct gfx_cmd_set_scissor_record {
    gfx_rect2d rect;
};

struct gfx_cmd_enable_scissor_record {
    bool enable;
};

struct gfx_cmd_set_color_mask_record {
    std::uint32_t mask; // bits r, g, b, a
};

// Clear the stencil or the depth of the pass's target within the first
// viewport (and scissor).
struct gfx_cmd_clear_stencil_record {};
struct gfx_cmd_clear_depth_record {};

struct gfx_cmd_draw_record {
    gfx_primitive_type primitive;
    std::uint32_t first_vertex;
    std::uint32_t vertex_count;
    std::uint32_t instance_count;
    std::uint32_t first_instance;
};

struct gfx_cmd_draw_indexed_record {
    gfx_primitive_type primitive;
    std::uint32_t first_index;
    std::uint32_t index_count;
    std::int32_t vertex_offset;
    std::uint32_t instance_count;
    std::uint32_t first_instance;
};

// Draws whose commands lie in GPU memory, `Stride` bytes each, from the
// reference's offset plus first_command strides.
template <std::uint32_t Stride>
struct gfx_cmd_indirect_draws {
    static constexpr std::uint32_t stride = Stride;

    gfx_primitive_type primitive;
    gfx_memory_ref commands;
    std::uint32_t first_command;
    std::uint32_t command_count;

    std::uint64_t first_offset() const { return commands.offset + std::uint64_t{first_command} * stride; }
};

// Draw commands: vertex count, instance count, first vertex, first instance.
using gfx_cmd_draw_indirect_record = gfx_cmd_indirect_draws<16>;
// Indexed draw commands: index count, instance count, first index, vertex
// offset, first instance.
using gfx_cmd_draw_indexed_indirect_record = gfx_cmd_indirect_draws<20>;

// Suspends the pass's rendering; the pass stays open.
struct gfx_cmd_end_rendering_record {};

// Restarts a bridge pass in place, or ends an ordinary pass early (its
// rendering suspended before).
struct gfx_cmd_bridge_render_pass_record {};

// Pushes the text on the buffer's label stack (and opens a debug label).
struct gfx_cmd_begin_label_record {
    const char* text;
};

struct gfx_cmd_end_label_record {};

// Any one record.
using gfx_command_record = std::variant<
    gfx_cmd_acquire_window_record, gfx_cmd_present_window_record, gfx_cmd_bind_vertex_buffer_record,
    gfx_cmd_bind_index_buffer_record, gfx_cmd_bind_vertex_and_index_buffers_record,
    gfx_cmd_bind_storage_buffer_record, gfx_cmd_bind_streaming_descriptor_set_record, gfx_cmd_bind_shader_record,
    gfx_cmd_bind_descriptor_set_record, gfx_cmd_bind_texture_record, gfx_cmd_call_object_record,
    gfx_cmd_begin_compute_pass_record, gfx_cmd_end_compute_pass_record, gfx_cmd_transition_resources_record,
    gfx_cmd_dispatch_groups_record, gfx_cmd_dispatch_threads_record, gfx_cmd_begin_render_pass_record,
    gfx_cmd_end_render_pass_record, gfx_cmd_set_cull_enable_record, gfx_cmd_set_cull_face_record,
    gfx_cmd_set_alpha_to_coverage_record, gfx_cmd_set_depth_mode_record, gfx_cmd_set_depth_bias_record,
    gfx_cmd_set_blend_mode_record, gfx_cmd_set_blend_enable_record, gfx_cmd_set_blend_constants_record,
    gfx_cmd_set_polygon_mode_record, gfx_cmd_set_stencil_record, gfx_cmd_set_stencil_write_mask_record,
    gfx_cmd_set_viewport_record, gfx_cmd_set_viewports_record, gfx_cmd_set_scissor_record,
    gfx_cmd_enable_scissor_record, gfx_cmd_set_color_mask_record, gfx_cmd_clear_stencil_record,
    gfx_cmd_clear_depth_record, gfx_cmd_draw_record, gfx_cmd_draw_indexed_record, gfx_cmd_draw_indirect_record,
    gfx_cmd_draw_indexed_indirect_record, gfx_cmd_end_rendering_record, gfx_cmd_bridge_render_pass_record,
    gfx_cmd_begin_label_record, gfx_cmd_end_label_record>;
