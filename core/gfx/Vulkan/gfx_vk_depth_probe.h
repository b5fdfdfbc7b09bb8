#pragma once
// The Vulkan depth probe. A request remembers the point and the drawing
// thread's transform and registers itself on the current command buffer;
// when the pass that draws the scene ends, the command buffer has the probe
// copy the 4 x 4 depth block around the point into the entry's small,
// persistently mapped read-back buffer (a multisampled depth is resolved
// into the probe's own 4 x 4 target first). Reading waits until the GPU has
// run that command buffer and unprojects the depth.
//
// Threads: construction on the main thread (it waits, helping, until the
// depth resolve's pipeline exists); request_probe, record_copy and
// record_resolve on the recording thread of the current command buffer;
// read_probe on any thread (it only polls the device).
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_depth_probe.h"
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>
#include <memory>
#include <vector>

class gfx_bindable_image;
class gfx_command_buffer;
class gfx_framebuffer;
class gfx_texture_view;
class gfx_vk_allocation;
class gfx_vk_command_buffer;
class gfx_vk_depth_resolve_program;
class gfx_vk_logical_device;

// Column-major 4 x 4 matrices: out = a x b.
void mat44d_multiply(const double a[16], const double b[16], double out[16]);
// Element-wise, four at a time when the two do not overlap.
void mat44d_to_float(const double* in, float* out);

class gfx_vk_depth_probe final : public gfx_depth_probe {
public:
    enum entry_state : std::uint32_t {
        entry_free = 1,
        entry_requested = 2,
        entry_recorded = 3,
    };

    struct entry {
        float projection[16] = {};            // view 0's per-view matrix
        float model_view_projection[16] = {}; // projection x modelview
        std::int32_t viewport[4] = {};        // x, y, width, height
        std::int32_t offset_x = 0;            // the point inside its 4 x 4 block
        std::int32_t offset_y = 0;
        std::int32_t block_x = 0; // the point minus its offset
        std::int32_t block_y = 0;
        std::uint32_t reverse_depth = 0;
        VkBuffer m_buffer = VK_NULL_HANDLE; // 64 bytes
        gfx_vk_allocation* allocation = nullptr;
        float* mapped = nullptr; // 16 depths, row by row
        gfx_object_handle<gfx_command_buffer> command_buffer;
        std::uint32_t state = entry_free;
    };

    // `ring_length` entries, each with its buffer bound to host-visible
    // read-back memory, and the 4 x 4 resolve target.
    gfx_vk_depth_probe(gfx_vk_logical_device* device, std::uint32_t ring_length,
                       gfx_render_surface_format depth_format);
    // The buffers and their memory go once the GPU work submitted so far is done.
    ~gfx_vk_depth_probe() override;

    std::uint32_t request_probe(std::int32_t x, std::int32_t y) override;
    void read_probe(std::uint32_t index, float out[3]) override;

    // The copy of the 4 x 4 block at (x, y), clamped inside the image, into
    // the entry's buffer; `image` null: the probe's own resolve target.
    // A texture view is fatal.
    void record_copy(gfx_vk_command_buffer& command_buffer, std::int32_t x, std::int32_t y, gfx_bindable_image* image,
                     std::uint32_t index);
    // A multisampled depth image resolved into the probe's own target: each
    // target texel takes the mean of the samples of the source texel at
    // (x, y) plus its position (the block kept inside the image). Drawn
    // through the command records in a pass of its own, outside any other
    // pass; the buffer's recording state is the same afterwards. A texture
    // view is fatal.
    void record_resolve(gfx_vk_command_buffer& command_buffer, std::int32_t x, std::int32_t y,
                        gfx_bindable_image* image);

    const entry& get_entry(std::uint32_t index) const { return m_ring[index]; }
    gfx_framebuffer* get_resolve_framebuffer() const { return m_resolve_framebuffer.get(); }

private:
    gfx_vk_logical_device* m_device;
    gfx_object_handle<gfx_framebuffer> m_resolve_framebuffer; // "depth resolve fbo"
    const void* m_resolve_source = nullptr;                   // identity only, never dereferenced
    gfx_object_handle<gfx_texture_view> m_resolve_source_view;
    // The resolve's shader, pass, descriptor set and constant block.
    std::shared_ptr<gfx_vk_depth_resolve_program> m_resolve;
    std::vector<entry> m_ring;
    std::uint32_t m_next_entry = 0;
};
