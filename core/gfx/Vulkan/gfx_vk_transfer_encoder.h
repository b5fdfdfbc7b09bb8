#pragma once
// The Vulkan transfer encoder: records the transfers of one callback (or of
// one batch) into a command buffer. Fills leave writes that later work must
// see: their closing memory barrier is collected and recorded once, when the
// encoding finishes, so that a fill followed by copies costs one barrier.
// Image transfers move images into the transfer layouts and back; they are
// the image layer's (gfx_vk_image_transfers), which the device installs on
// its transfer coordinator.
//
// Threads: used by the thread that runs the transfer's callback; the command
// buffer is recorded by that thread only meanwhile.
#include "core/gfx/Vulkan/gfx_vk_command_target.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_transfer_encoder.h"

#include <cstdint>
#include <vector>

class gfx_vk_command_buffer;
class gfx_vk_transfer_encoder;

// Transfers between buffers and images, and between images: the image
// layer records them (layout changes around the copy, region conversion,
// the textures kept alive) through the encoder's command buffer.
class gfx_vk_image_transfers {
public:
    virtual void copy_buffer_to_image(gfx_vk_transfer_encoder& encoder, const gfx_memory_ref& source,
                                      gfx_texture* destination, const std::vector<gfx_buffer_image_region>& regions) = 0;
    virtual void copy_image_to_buffer(gfx_vk_transfer_encoder& encoder, gfx_texture* source,
                                      const gfx_memory_ref& destination,
                                      const std::vector<gfx_buffer_image_region>& regions) = 0;
    virtual void copy_image(gfx_vk_transfer_encoder& encoder, gfx_texture* source, gfx_texture* destination,
                            const std::vector<gfx_image_copy_region>& regions) = 0;
    virtual void blit_image(gfx_vk_transfer_encoder& encoder, gfx_bindable_image* source, gfx_texture* destination,
                            const std::vector<gfx_blit_region>& regions, gfx_blit_filter filter) = 0;
    // The layout changes an encoder deferred to the queue that uses the images.
    virtual void apply_deferred_transitions(gfx_vk_transfer_encoder& encoder,
                                            gfx_vk_command_buffer& command_buffer) = 0;

protected:
    ~gfx_vk_image_transfers() = default;
};

class gfx_vk_image;

// A layout an upload leaves for the queue that uses the image to take.
struct gfx_vk_deferred_transition {
    gfx_vk_image* image;
    VkImageLayout layout;
};

class gfx_vk_transfer_encoder final : public gfx_transfer_encoder, public gfx_vk_command_target {
public:
    // `images`: the image layer's transfers, or none while there is no image layer.
    gfx_vk_transfer_encoder(gfx_vk_command_buffer& command_buffer, gfx_vk_image_transfers* images);

    void fill_buffer(const gfx_memory_ref& destination, std::uint8_t value) override;
    void copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, std::uint64_t size) override;
    void copy_buffer_to_image(const gfx_memory_ref& source, gfx_texture* destination,
                              const std::vector<gfx_buffer_image_region>& regions) override;
    void copy_image_to_buffer(gfx_texture* source, const gfx_memory_ref& destination,
                              const std::vector<gfx_buffer_image_region>& regions) override;
    void copy_image(gfx_texture* source, gfx_texture* destination,
                    const std::vector<gfx_image_copy_region>& regions) override;
    void blit_image(gfx_bindable_image* source, gfx_texture* destination, const std::vector<gfx_blit_region>& regions,
                    gfx_blit_filter filter) override;
    void set_event(gfx_event* event) override;

    // Appends the pending fill barrier to the command buffer's barriers, then
    // records every pending barrier (one vkCmdPipelineBarrier, none when empty).
    void finish_encoding() override;
    void apply_deferred_transitions(gfx_command_buffer* command_buffer) override;

    gfx_vk_command_buffer& command_buffer() const { return m_command_buffer; }
    // gfx_vk_command_target: work queued on the transfer coordinator (a
    // query reset) records into the batch's command buffer.
    VkCommandBuffer get_vk_command_buffer() const override;
    // Filled by uploads, applied by apply_deferred_transitions; the images
    // are kept alive by their owners, which the encoder keeps.
    std::vector<gfx_vk_deferred_transition>& deferred_transitions() { return m_deferred; }
    bool barrier_pending() const { return m_barrier_pending; }

private:
    gfx_vk_image_transfers& images();

    gfx_vk_command_buffer& m_command_buffer;
    gfx_vk_image_transfers* m_images;
    std::vector<gfx_vk_deferred_transition> m_deferred;
    bool m_barrier_pending = false;
    VkPipelineStageFlags m_source_stages = 0;
    VkPipelineStageFlags m_destination_stages = 0;
    VkAccessFlags m_source_access = 0;
    VkAccessFlags m_destination_access = 0;
};
