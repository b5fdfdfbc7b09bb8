#pragma once
// An image that can be bound, rendered into or transferred: textures, their
// views and framebuffer attachments. The backend makes the native image,
// answers whether it has memory yet and fills the native slots below.
//
// Threads: made and released on any thread; layout changes are recorded by
// the thread that records the command buffer.
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture_desc.h"

#include <cstdint>

class gfx_command_buffer;

// The layout an image is asked to take before a use.
enum class gfx_image_layout : std::uint32_t {
    sampled = 0,
    sampled_keep_general = 1,
    render_target = 2,
    present = 3,
    copy_source = 4,
    copy_destination = 5,
    general = 6,
    discard = 7, // the contents are not needed: only marks the layout undefined
};

// What the backend reads to find the native image behind a bindable image.
enum gfx_image_kind : std::int32_t {
    gfx_image_texture = 0,
    gfx_image_texture_view = 1,
    gfx_image_framebuffer_attachment = 2,
};

class gfx_bindable_image : public gfx_memory_resource {
public:
    gfx_bindable_image(gfx_logical_device* device, std::string name, const void* owner, gfx_memory_kind kind,
                       const gfx_texture_desc& desc, gfx_image_kind image_kind)
        : gfx_memory_resource(device, std::move(name), owner, gfx_memory_device, kind), m_desc(desc),
          m_image_kind(image_kind)
    {
    }

    // True once device memory is bound to the image.
    virtual bool has_storage() = 0;
    // Records a change to `layout` on the command buffer.
    virtual void transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout, bool keep_contents) = 0;

    gfx_image_kind get_image_kind() const { return m_image_kind; }
    gfx_sampler* get_sampler() const { return m_sampler.get(); }

    // The backend's slots: the native view and image of the current image
    // and its layout (opaque to this layer, copied into views), and the
    // sampler of a sampled image (a counted reference, released with the image).
    std::uint64_t m_native_view = 0;
    gfx_object_handle<gfx_sampler> m_sampler;
    std::uint32_t m_native_layout = 0;
    std::uint64_t m_native_image = 0;
    gfx_texture_desc m_desc;

private:
    gfx_image_kind m_image_kind;
};
