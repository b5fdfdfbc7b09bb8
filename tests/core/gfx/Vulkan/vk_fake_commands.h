#pragma once
// A recording fake of the Vulkan commands that image barriers, mip chains
// and clears record, installed through volk's function pointers for the life
// of the scope. Each call becomes one entry. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <string>
#include <vector>

struct vk_fake_command {
    std::string name; // "barrier", "blit", "clear_color", "clear_depth_stencil"
    VkPipelineStageFlags source_stages = 0, destination_stages = 0;
    std::vector<VkImageMemoryBarrier> image_barriers;
    VkImageBlit blit{};
    VkFilter filter = VK_FILTER_NEAREST;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkClearColorValue color{};
    VkClearDepthStencilValue depth_stencil{};
    VkImageSubresourceRange range{};
};

class vk_fake_commands {
public:
    vk_fake_commands();
    ~vk_fake_commands();
    vk_fake_commands(const vk_fake_commands&) = delete;
    vk_fake_commands& operator=(const vk_fake_commands&) = delete;

    std::vector<vk_fake_command> commands;
    // A made-up command buffer handle.
    VkCommandBuffer handle() const { return reinterpret_cast<VkCommandBuffer>(0x1234); }

private:
    PFN_vkCmdPipelineBarrier m_barrier;
    PFN_vkCmdBlitImage m_blit;
    PFN_vkCmdClearColorImage m_clear_color;
    PFN_vkCmdClearDepthStencilImage m_clear_depth_stencil;
};
