#pragma once
// The image side of the transfer encoder: copies between buffers and images
// and between images. Each moves its images into the transfer layouts (the
// pending barriers are recorded before the copy), records the copy, and puts
// the images back into the layouts they had (an image that had none takes
// its final layout). Uploads leave their last layout change to the queue
// that uses the image (apply_deferred_transitions), with an ownership
// transfer when a render target was filled on another queue.
//
// Threads: the thread that runs the transfer's callback (the encoder's).
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_encoder.h"

#include <vector>

class gfx_vk_texture_transfers final : public gfx_vk_image_transfers {
public:
    // Keeps no state: one serves every device.
    static gfx_vk_texture_transfers& instance();

    void copy_buffer_to_image(gfx_vk_transfer_encoder& encoder, const gfx_memory_ref& source, gfx_texture* destination,
                              const std::vector<gfx_buffer_image_region>& regions) override;
    void copy_image_to_buffer(gfx_vk_transfer_encoder& encoder, gfx_texture* source, const gfx_memory_ref& destination,
                              const std::vector<gfx_buffer_image_region>& regions) override;
    void copy_image(gfx_vk_transfer_encoder& encoder, gfx_texture* source, gfx_texture* destination,
                    const std::vector<gfx_image_copy_region>& regions) override;
    void blit_image(gfx_vk_transfer_encoder& encoder, gfx_bindable_image* source, gfx_texture* destination,
                    const std::vector<gfx_blit_region>& regions, gfx_blit_filter filter) override;
    void apply_deferred_transitions(gfx_vk_transfer_encoder& encoder, gfx_vk_command_buffer& command_buffer) override;
};

// The buffer-to-image copy on a given image (the texture upload path): no
// object is kept alive.
void gfx_vk_copy_buffer_to_vk_image(gfx_vk_transfer_encoder& encoder, const gfx_memory_ref& source,
                                    gfx_vk_image& image, const std::vector<gfx_buffer_image_region>& regions);
// Back to `previous`, or to the image's final layout when that is UNDEFINED;
// added to the pending barriers.
void gfx_vk_restore_image_layout(gfx_vk_transfer_encoder& encoder, gfx_vk_image& image, VkImageLayout previous);
// The blit of a region into a destination of the given level-0 size: the
// destination box runs to the level's full size, mirrored vertically with flip.
VkImageBlit gfx_vk_blit_of(const gfx_blit_region& region, const gfx_texture_desc& destination);
