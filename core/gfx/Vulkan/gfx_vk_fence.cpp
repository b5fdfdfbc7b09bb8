/*
 * Creates one VkFence on the device's VkDevice, unsignalled because the create info sets no flags,
 * and names it for the debugger; the destructor destroys it through the VkDevice kept at
 * construction, with the same allocation callbacks.
 */
#include "core/gfx/Vulkan/gfx_vk_fence.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_fence::gfx_vk_fence(gfx_vk_logical_device* device, std::string name)
    : gfx_resource(device, std::move(name)), m_device(device->get_device())
{
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    gfx_vk_check_result(vkCreateFence(device->get_device(), &fence_info, g_vk_allocation_callbacks, &m_fence));
    device->set_debug_name(VK_OBJECT_TYPE_FENCE, reinterpret_cast<std::uint64_t>(m_fence), get_name());
}

gfx_vk_fence::~gfx_vk_fence() { vkDestroyFence(m_device, m_fence, g_vk_allocation_callbacks); }
