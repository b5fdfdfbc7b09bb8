#include "vk_fake_commands.h"

namespace {

vk_fake_commands* active = nullptr;

VKAPI_ATTR void VKAPI_CALL barrier(VkCommandBuffer, VkPipelineStageFlags source, VkPipelineStageFlags destination,
                                   VkDependencyFlags, uint32_t, const VkMemoryBarrier*, uint32_t,
                                   const VkBufferMemoryBarrier*, uint32_t count, const VkImageMemoryBarrier* images)
{
    vk_fake_command c;
    c.name = "barrier";
    c.source_stages = source;
    c.destination_stages = destination;
    c.image_barriers.assign(images, images + count);
    active->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL blit(VkCommandBuffer, VkImage, VkImageLayout source_layout, VkImage, VkImageLayout,
                                uint32_t, const VkImageBlit* regions, VkFilter filter)
{
    vk_fake_command c;
    c.name = "blit";
    c.blit = regions[0];
    c.filter = filter;
    c.layout = source_layout;
    active->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL clear_color(VkCommandBuffer, VkImage, VkImageLayout layout, const VkClearColorValue* color,
                                       uint32_t, const VkImageSubresourceRange* ranges)
{
    vk_fake_command c;
    c.name = "clear_color";
    c.layout = layout;
    c.color = *color;
    c.range = ranges[0];
    active->commands.push_back(c);
}

VKAPI_ATTR void VKAPI_CALL clear_depth_stencil(VkCommandBuffer, VkImage, VkImageLayout layout,
                                               const VkClearDepthStencilValue* value, uint32_t,
                                               const VkImageSubresourceRange* ranges)
{
    vk_fake_command c;
    c.name = "clear_depth_stencil";
    c.layout = layout;
    c.depth_stencil = *value;
    c.range = ranges[0];
    active->commands.push_back(c);
}

} // namespace

vk_fake_commands::vk_fake_commands()
    : m_barrier(vkCmdPipelineBarrier), m_blit(vkCmdBlitImage), m_clear_color(vkCmdClearColorImage),
      m_clear_depth_stencil(vkCmdClearDepthStencilImage)
{
    active = this;
    vkCmdPipelineBarrier = &barrier;
    vkCmdBlitImage = &blit;
    vkCmdClearColorImage = &clear_color;
    vkCmdClearDepthStencilImage = &clear_depth_stencil;
}

vk_fake_commands::~vk_fake_commands()
{
    vkCmdPipelineBarrier = m_barrier;
    vkCmdBlitImage = m_blit;
    vkCmdClearColorImage = m_clear_color;
    vkCmdClearDepthStencilImage = m_clear_depth_stencil;
    active = nullptr;
}
