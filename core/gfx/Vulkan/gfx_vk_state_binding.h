#pragma once
// Draw-time state binding: the command buffer's cached state becomes Vulkan
// commands when a draw or dispatch needs it. Before a draw it resolves the
// bound shader's entry for the vertex layout, looks up and binds the
// pipeline of the pipeline key, writes and binds (or pushes) the per-draw
// constants set and the shader's own streaming set, binds the stale
// descriptor sets in contiguous runs (or the descriptor buffers and their
// offsets), sets viewports and scissors, and sets the dynamic depth and
// stencil state. Pipelines are looked up only when the pipeline is dirty;
// sets are bound only when they changed.
//
// The device holds one and installs it as its command seams' draw binding;
// all per-buffer state lives in the command buffer's cache.
//
// Threads: every operation runs on the recording thread of the command
// buffer it is given. The global constant buffer is refreshed by the
// recording threads in turn (one thread records in this program).
#include "core/gfx/Vulkan/gfx_vk_command_seams.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/utils/UTL_named_var.h"

#include <array>
#include <cstddef>
#include <memory>

class gfx_vk_logical_device;

extern UTL_named_var gfx_vk_descriptors_bind_count_sets;    // "gfx/vulkan/descriptors/bind_count/sets"
extern UTL_named_var gfx_vk_descriptors_bind_count_push;    // "gfx/vulkan/descriptors/bind_count/push"
extern UTL_named_var gfx_vk_descriptors_bind_count_buffers; // "gfx/vulkan/descriptors/bind_count/buffers"

// The Vulkan viewports and scissors of the bound state: each viewport
// flipped upright (y + h, height -h); scissors the viewports' own
// rectangles while scissoring is off, else the scissors, whose y counts from
// the other edge of the viewport of the same index unless the pass is y-up;
// one viewport is doubled on a device with viewport arrays.
struct gfx_vk_viewport_state {
    std::array<VkViewport, 16> viewports{};
    std::array<VkRect2D, 16> scissors{};
    std::uint32_t count = 0;
};
gfx_vk_viewport_state gfx_vk_make_viewport_state(const gfx_bound_state& bound, bool y_up, bool viewport_array);

class gfx_vk_state_binding final : public gfx_vk_draw_binding {
public:
    explicit gfx_vk_state_binding(gfx_vk_logical_device& device);
    ~gfx_vk_state_binding();

    gfx_vk_shader_facts describe_shader(gfx_shader* shader) override;
    // A streaming-set binding: the set goes to its set index (its pool's, or with descriptor
    // buffers its record's) and is bound again at the next draw.
    void bind_streaming_set(gfx_vk_command_buffer& command_buffer, gfx_descriptor_set_streaming* set) override;
    void prepare_draw(gfx_vk_command_buffer& command_buffer, gfx_primitive_type primitive) override;
    void take_compute_layouts(gfx_vk_command_buffer& command_buffer, gfx_shader* shader) override;
    void bind_descriptor_sets(gfx_vk_command_buffer& command_buffer, VkPipelineBindPoint bind_point) override;
    void flush_viewports(gfx_vk_command_buffer& command_buffer) override;
    // Writes and binds (or pushes) the per-draw constants set.
    void push_streaming_set(gfx_vk_command_buffer& command_buffer);
    // The dynamic topology, depth and stencil state that changed (with
    // extended dynamic state), and the stencil values while a stencil op is set.
    void set_dynamic_state(gfx_vk_command_buffer& command_buffer, gfx_primitive_type primitive);

private:
    void resolve_variant(gfx_vk_command_buffer& command_buffer);
    void bind_pipeline(gfx_vk_command_buffer& command_buffer);
    void write_shader_set(gfx_vk_command_buffer& command_buffer);
    void bind_sets(gfx_vk_command_buffer& command_buffer, VkPipelineBindPoint bind_point);
    void bind_descriptor_buffers(gfx_vk_command_buffer& command_buffer, VkPipelineBindPoint bind_point);
    gfx_vk_logical_device& m_device;
    // The slice of the global constants the per-draw set last got.
    gfx_memory_ref m_globals_bound;
};
