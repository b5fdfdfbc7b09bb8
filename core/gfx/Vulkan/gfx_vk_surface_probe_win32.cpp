#include "core/gfx/Vulkan/gfx_vk_surface_probe_win32.h"

gfx_vk_surface_probe::~gfx_vk_surface_probe()
{
    if (m_surface)
        vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
}

gfx_vk_surface_probe_win32::gfx_vk_surface_probe_win32(VkInstance instance) : gfx_vk_surface_probe(instance) {}

bool gfx_vk_surface_probe_win32::supports_presentation(VkPhysicalDevice device, std::uint32_t family) const
{
    if (!m_x11.is_open() || !vkGetPhysicalDeviceXcbPresentationSupportKHR)
        return false;
    return vkGetPhysicalDeviceXcbPresentationSupportKHR(device, family, m_x11.conn(), m_x11.screen()->root_visual) ==
           VK_TRUE;
}
