#include "core/gfx/Vulkan/gfx_vk_surface.h"

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_window_win32::gfx_vk_window_win32(gfx_vk_logical_device* device, int min_width, int min_height, int max_width,
                                         int max_height, int mode, std::unique_ptr<platform::x11_window> window,
                                         const gfx_vk_window_desc& desc)
    : gfx_window_win32(device, min_width, min_height, max_width, max_height, mode, std::move(window)), m_desc(desc)
{
}

gfx_vk_window_win32::~gfx_vk_window_win32()
{
    if (m_desc.surface && g_vk_instance)
        vkDestroySurfaceKHR(g_vk_instance->get_instance(), m_desc.surface, nullptr);
}
