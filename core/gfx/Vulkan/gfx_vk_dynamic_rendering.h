#pragma once
// Passes as dynamic-rendering scopes: the device's pass rendering (the
// executor's seam for begin and end of a pass) and the attachment layout
// changes around them. A pass's end resolves multisampled attachments that
// ask for a copy, makes the mip chains of attachments that ask for one and
// leaves attachments stored for sampling in a shader-read layout.
//
// Threads: the recording thread of the command buffer given.
#include "core/gfx/Vulkan/gfx_vk_command_seams.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>

class gfx_bindable_image;
class gfx_vk_framebuffer;
class gfx_vk_framebuffer_attachment;
struct gfx_pass_description;

// Levels and layers of an image that one layout change covers.
struct gfx_vk_subresource_span {
    std::uint32_t base_mip = 0;
    std::uint32_t level_count = VK_REMAINING_MIP_LEVELS;
    std::uint32_t base_layer = 0;
    std::uint32_t layer_count = VK_REMAINING_ARRAY_LAYERS;
};

// The layer of a begin description (~0 counts as 0).
std::uint32_t gfx_vk_pass_layer(const gfx_render_pass_begin_desc& desc);
// What a pass on the description's layer and level moves of a colour
// attachment: one layer when the framebuffer renders single layers (else
// all), one level when it renders single levels (else all).
gfx_vk_subresource_span gfx_vk_color_target_span(const gfx_vk_framebuffer& framebuffer,
                                                 const gfx_render_pass_begin_desc& desc);
// The same for the depth attachment: all levels; one layer only when the
// framebuffer renders single layers and the depth image has several.
gfx_vk_subresource_span gfx_vk_depth_target_span(const gfx_vk_framebuffer& framebuffer,
                                                 const gfx_render_pass_begin_desc& desc);

// Adds a layout change of the span to the command buffer's pending batch;
// `discard` drops the contents (the change starts from UNDEFINED).
void gfx_vk_transition_span(gfx_vk_command_buffer& command_buffer, gfx_vk_image& image, VkImageLayout layout,
                            bool discard, const gfx_vk_subresource_span& span);

// The layout change of an image a described pass renders into: a view's
// image (kind 0 or 2) is moved whole, and a view that does not cover all of
// it never drops the contents; the view then keeps a copy of its image's
// layout. Another kind is fatal ("Unsupported image type").
void gfx_vk_transition_attachment(gfx_vk_command_buffer& command_buffer, gfx_bindable_image* image, bool discard,
                                  VkImageLayout layout);
// The view a described pass renders through: a texture's or an attachment's
// current image's, a view's own. Another kind is fatal ("Unknown image type").
VkImageView gfx_vk_attachment_view(gfx_bindable_image* image);

class gfx_vk_dynamic_rendering final : public gfx_vk_pass_rendering {
public:
    bool begin_rendering(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                         const gfx_render_pass_begin_desc& desc, bool resume) override;
    void end_pass(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                  const gfx_render_pass_begin_desc& desc, bool end_rendering) override;
    // The render area is the smallest width and height of the images, over
    // the smallest layer count; depth and stencil clear values and layouts
    // as for render passes (read-only with STORE_OP_NONE when the depth is
    // sampled). Load and store ops outside 0 to 2 are fatal.
    gfx_rect2d begin_described(gfx_vk_command_buffer& command_buffer, const gfx_pass_description& desc,
                               bool resume) override;
    void end_described(gfx_vk_command_buffer& command_buffer, const gfx_pass_description& desc) override;
};
