#pragma once
// What records into a Vulkan command buffer: the backend's command buffers
// and its transfer encoders. Work handed to either (a query reset queued on
// the transfer coordinator, for instance) reaches the VkCommandBuffer through
// this. The recording thread of the target only.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

class gfx_vk_command_target {
public:
    // The buffer being recorded; none outside recording.
    virtual VkCommandBuffer get_vk_command_buffer() const = 0;

protected:
    ~gfx_vk_command_target() = default;
};
