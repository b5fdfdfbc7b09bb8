#pragma once
// A framebuffer: the images a pass renders into, the description it is made
// from, and the attachments the backend makes for it. The backend keeps the
// attachments; the graphics layer asks for them by slot.
//
// Threads: made and released on any thread; immutable after construction
// and commit, read by recording threads. Reference counts are atomic.
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_render_pass.h"

#include <cstdint>

class gfx_texture_view;

// An image a framebuffer renders into: an offscreen image of its own or a
// window's swapchain images. Deleted at its last release.
class gfx_framebuffer_attachment : public gfx_bindable_image {
public:
    gfx_framebuffer_attachment(gfx_logical_device* device, std::string name, const gfx_texture_desc& desc,
                               gfx_memory_kind kind)
        : gfx_bindable_image(device, std::move(name), nullptr, kind, desc, gfx_image_framebuffer_attachment)
    {
    }

    // A view of a range of the image's levels and layers, to sample what was
    // rendered (or render into one level): the arguments are those of
    // gfx_texture::create_view. Another format than the image's needs an
    // image made with gfx_texture_usage::mutable_format.
    virtual gfx_object_handle<gfx_texture_view> create_view(gfx_render_surface_format format, std::uint32_t swizzle,
                                                            std::uint32_t base_mip, std::int32_t mip_count,
                                                            std::uint32_t base_layer, std::int32_t layer_count,
                                                            bool array, std::uint32_t usage) = 0;
};

// What an attachment record asks of the pass that renders into it.
struct gfx_attachment_flags {
    // After a pass that stores it for sampling (store op 1), levels 1 and up
    // are made from level 0.
    static constexpr std::uint8_t generate_mips = 1;
    // A multisampled attachment is resolved by a copy after the pass instead
    // of by the rendering itself.
    static constexpr std::uint8_t manual_resolve = 2;
};

// One attachment of a framebuffer description: the image to make (or an
// existing attachment to render into) and the sampler it is read with.
struct gfx_attachment_desc {
    gfx_texture_desc image;
    gfx_sampler_desc sampler;
    gfx_object_handle<gfx_framebuffer_attachment> attachment; // none: the framebuffer makes the image
    std::uint8_t flags = 0;                                   // gfx_attachment_flags
};

// The description a framebuffer is made from. Colour records stop at the
// first without an image (format none and no attachment).
struct gfx_render_pass_desc {
    gfx_attachment_desc color[k_gfx_color_attachments];
    gfx_attachment_desc resolve[k_gfx_color_attachments]; // targets of the colour attachments of the same index
    gfx_attachment_desc depth;
    std::uint8_t per_layer = 0; // one rendering target per array layer
    std::uint8_t per_level = 0; // one rendering target per mip level
};

// Width, height and layer count of a framebuffer.
struct gfx_framebuffer_extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 0;
};

class gfx_framebuffer : public gfx_resource {
public:
    static constexpr int color_slots = k_gfx_color_attachments;

    using gfx_resource::gfx_resource;

    // Colour slot 0-5: its resolve attachment when there is one, else its
    // colour attachment, else none.
    virtual gfx_bindable_image* get_output_attachment(int index) = 0;
    virtual gfx_bindable_image* get_depth_attachment() = 0;
    virtual gfx_bindable_image* get_color_attachment(int index) = 0;
    // Makes every sampled attachment ready for sampling before anything
    // rendered into it (cleared, in a shader-read layout).
    virtual void make_available_for_consumption() = 0;
    virtual gfx_framebuffer_extent get_extent() = 0;

    // {0, 0, smallest width, smallest height} over the output and depth
    // attachments; without attachments both sizes are the largest unsigned
    // 32-bit value.
    gfx_rect2d get_render_area();
    // The size of get_output_attachment(0); 0 without one.
    std::uint32_t get_width();
    std::uint32_t get_height();
};
