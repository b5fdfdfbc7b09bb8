/*
 * Wraps one VkEvent. The constructor creates it on the device's VkDevice, keeps that VkDevice for
 * later calls and names the event for the debugger. set, reset and is_set then act on the event
 * from the host, and each failing Vulkan result goes to the result checker with the call text and
 * source location.
 */
#include "core/gfx/Vulkan/gfx_vk_event.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_event::gfx_vk_event(gfx_vk_logical_device* device, std::string name)
    : gfx_event(device, std::move(name)), m_device(device->get_device())
{
    VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
    gfx_vk_check_result(vkCreateEvent(device->get_device(), &info, g_vk_allocation_callbacks, &m_event));
    device->set_debug_name(VK_OBJECT_TYPE_EVENT, reinterpret_cast<std::uint64_t>(m_event), get_name());
}

gfx_vk_event::~gfx_vk_event() { vkDestroyEvent(m_device, m_event, g_vk_allocation_callbacks); }

void gfx_vk_event::set()
{
    VkDevice device = m_device;
    gfx_vk_check_result_at(vkSetEvent(device, m_event), "vkSetEvent(device->get_device(), m_event)",
                           gfx_vk_source_path(__FILE__), __LINE__);
}

void gfx_vk_event::reset()
{
    VkDevice device = m_device;
    gfx_vk_check_result_at(vkResetEvent(device, m_event), "vkResetEvent(device->get_device(), m_event)",
                           gfx_vk_source_path(__FILE__), __LINE__);
}

bool gfx_vk_event::is_set()
{
    VkResult result = vkGetEventStatus(m_device, m_event);
    // vkGetEventStatus answers VK_EVENT_SET, VK_EVENT_RESET or a negative error; only errors reach
    // the checker, so a reset event returns false.
    if (result < 0)
        gfx_vk_check_result_at(result, "result", gfx_vk_source_path(__FILE__), __LINE__);
    return result == VK_EVENT_SET;
}
