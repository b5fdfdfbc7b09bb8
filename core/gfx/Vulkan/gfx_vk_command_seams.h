#pragma once
// What command recording asks of the parts of the backend that build on it:
// draw-time state binding (with what it knows of shaders), the dynamic
// rendering of passes, and window images. The device holds one of each
// (gfx_vk_logical_device::command_seams) once those parts are installed; a
// record that needs one that is missing stops the program.
//
// Threads: the operations run on the recording thread of the command buffer
// they are given. Install before any thread records.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_command_record.h"

#include <cstdint>

class gfx_vk_command_buffer;
struct gfx_pass_description;

// What the executor reads of a bound shader.
struct gfx_vk_shader_facts {
    bool compute = false;
    std::uint32_t local_size[3] = {1, 1, 1}; // compute shaders
    std::int32_t push_set_index = -1;        // -1: none
    std::uint32_t set_count = 0;
    bool has_streaming_set = false; // the shader binds its own streaming set before each draw
    VkPipelineLayout compute_pipeline_layout = VK_NULL_HANDLE;
    VkPipeline compute_pipeline = VK_NULL_HANDLE; // none while not built
};

// Draw-time state binding: turns the command buffer's cached state into
// Vulkan commands when a draw or dispatch needs it.
class gfx_vk_draw_binding {
public:
    virtual gfx_vk_shader_facts describe_shader(gfx_shader* shader) = 0;
    // A streaming-set binding record: binds the set at its set index.
    virtual void bind_streaming_set(gfx_vk_command_buffer& command_buffer, gfx_descriptor_set_streaming* set) = 0;
    // Before a draw, after the executor flushed the barriers and stored the
    // primitive: pipeline, descriptor sets, viewports, dynamic state.
    virtual void prepare_draw(gfx_vk_command_buffer& command_buffer, gfx_primitive_type primitive) = 0;
    // A compute pipeline was bound: takes the shader's set layouts.
    virtual void take_compute_layouts(gfx_vk_command_buffer& command_buffer, gfx_shader* shader) = 0;
    virtual void bind_descriptor_sets(gfx_vk_command_buffer& command_buffer, VkPipelineBindPoint bind_point) = 0;
    // Sets the viewports and scissors of the bound state.
    virtual void flush_viewports(gfx_vk_command_buffer& command_buffer) = 0;

protected:
    ~gfx_vk_draw_binding() = default;
};

// The Vulkan side of passes: the executor keeps the pass bookkeeping and the
// pass's GPU timers, this begins and ends the rendering itself (attachment
// layouts, resolves, mip chains).
class gfx_vk_pass_rendering {
public:
    // Begins rendering the pass on the framebuffer's target of the begin
    // description (`resume`: restarts a bridge pass in place, loading every
    // attachment); answers whether the pass renders y-up.
    virtual bool begin_rendering(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass,
                                 gfx_framebuffer* framebuffer, const gfx_render_pass_begin_desc& desc,
                                 bool resume) = 0;
    // Ends the pass (vkCmdEndRendering first when `end_rendering`), then
    // resolves, makes mip chains and leaves sampled attachments readable.
    virtual void end_pass(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                          const gfx_render_pass_begin_desc& desc, bool end_rendering) = 0;
    // Begins rendering a described pass (`resume`: restarts it in place,
    // loading every attachment, no layout changes); answers its render area.
    virtual gfx_rect2d begin_described(gfx_vk_command_buffer& command_buffer, const gfx_pass_description& desc,
                                       bool resume) = 0;
    // Ends the rendering of a described pass, makes the mip chains asked for
    // and leaves what is stored for sampling readable.
    virtual void end_described(gfx_vk_command_buffer& command_buffer, const gfx_pass_description& desc) = 0;

protected:
    ~gfx_vk_pass_rendering() = default;
};

// Window images: acquire (the window acquire record), prepare for
// presentation (the window present record), and the present after the
// submission.
class gfx_vk_window_images {
public:
    virtual void acquire(gfx_vk_command_buffer& command_buffer, gfx_window* window) = 0;
    virtual void prepare_present(gfx_vk_command_buffer& command_buffer, gfx_window* window) = 0;
    virtual void present(gfx_window* window) = 0;

protected:
    ~gfx_vk_window_images() = default;
};

struct gfx_vk_command_seams {
    gfx_vk_draw_binding* draw = nullptr;
    gfx_vk_pass_rendering* passes = nullptr;
    gfx_vk_window_images* windows = nullptr;
};
