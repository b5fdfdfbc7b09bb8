/*
 * Creates a hidden 128 x 128 X11 window with an XCB Vulkan surface, so start-up code can test
 * queue families for presentation. It also answers the plain presentation query against the
 * default screen's root visual. The base class holds the surface handle. The derived destructor
 * destroys the surface and nulls it before the window member is destroyed, so the base destructor
 * then finds nothing to destroy.
 */
#include "core/gfx/Vulkan/gfx_vk_surface_probe_win32.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/platform/platform_events.h"

gfx_vk_surface_probe::~gfx_vk_surface_probe()
{
    if (m_surface)
        vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
}

gfx_vk_surface_probe_win32::gfx_vk_surface_probe_win32(VkInstance instance) : gfx_vk_surface_probe(instance)
{
    auto window = std::make_unique<platform::x11_window>(platform::x11_rect{0, 0, 128, 128}, std::string(),
                                                         platform::x11_window_style::overlapped);
    // Without a display there is no screen to present to.
    if (!window->is_open())
        return;
    m_window = std::move(window);
    VkXcbSurfaceCreateInfoKHR surface_info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    surface_info.connection = m_window->connection();
    surface_info.window = m_window->id();
    gfx_vk_check_result(vkCreateXcbSurfaceKHR(m_instance, &surface_info, nullptr, &m_surface));
}

// The surface goes (base destructor) before its window.
gfx_vk_surface_probe_win32::~gfx_vk_surface_probe_win32()
{
    if (m_surface) {
        vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
        m_surface = VK_NULL_HANDLE;
    }
}

bool gfx_vk_surface_probe_win32::supports_presentation(VkPhysicalDevice device, std::uint32_t family) const
{
    xcb_screen_t* screen = platform::xcb_default_screen();
    // A missing window, a missing default screen or a loader without the XCB entry point all make
    // every family answer false.
    if (!m_window || !screen || !vkGetPhysicalDeviceXcbPresentationSupportKHR)
        return false;
    return vkGetPhysicalDeviceXcbPresentationSupportKHR(device, family, m_window->connection(), screen->root_visual) ==
           VK_TRUE;
}
