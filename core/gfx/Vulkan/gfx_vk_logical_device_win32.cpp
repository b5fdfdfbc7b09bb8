/*
 * Makes the renderer's windows for this device. Each window is an X11 window, shown at once, with
 * a Vulkan xcb surface whose format choose_surface_format must accept. The constructor connects
 * the window-image member to the command executor, and it installs the memory defragmenter when
 * the device has a memory controller, so both are in place before any window is made.
 * create_window returns an empty handle when the X window does not open, and it treats a surface
 * without a compatible format as fatal.
 */
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_window_sizing.h"

gfx_vk_logical_device_win32::gfx_vk_logical_device_win32(gfx_vk_physical_device& physical_device)
    : gfx_vk_logical_device(physical_device)
{
    // The command executor's window part points at this device's own member, so it stays valid
    // exactly as long as the device does.
    command_seams().windows = &m_window_images;
    if (gfx_vk_memory_controller* memory = memory_controller())
        gfx_vk_memory_defragmenter::install(*this, *memory);
}

gfx_object_handle<gfx_window> gfx_vk_logical_device_win32::create_window(int x, int y, int width, int height,
                                                                         int min_width, int min_height, int max_width,
                                                                         int max_height, int mode, const char* title)
{
    auto window = std::make_unique<platform::x11_window>(platform::x11_rect{x, y, width, height},
                                                         title ? title : "Weftcore", win32_window_style(mode));
    if (!window->is_open())
        return {};
    window->show();

    gfx_vk_window_desc desc;
    desc.width = static_cast<std::uint32_t>(width);
    desc.height = static_cast<std::uint32_t>(height);
    VkXcbSurfaceCreateInfoKHR surface_info{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    surface_info.connection = window->connection();
    surface_info.window = window->id();
    gfx_vk_check_result(vkCreateXcbSurfaceKHR(g_vk_instance->get_instance(), &surface_info, nullptr, &desc.surface));

    bool found_compatible_format = choose_surface_format(desc.surface, desc.surface_format);
    if (!found_compatible_format) {
        // The surface is destroyed before the fatal assert so that it is not left behind.
        vkDestroySurfaceKHR(g_vk_instance->get_instance(), desc.surface, nullptr);
        gfx_assert_msg("found_compatible_format", gfx_vk_source_path(__FILE__), __LINE__,
                       "Couldn't find a compatible surface format! Please make sure that your monitor is plugged "
                       "into your graphics card");
    }
    // The window takes over the X window and the surface in desc; desc's width and height are the
    // requested ones, cast to unsigned.
    return gfx_object_handle<gfx_window>(new gfx_vk_window_win32(this, min_width, min_height, max_width, max_height,
                                                                 mode, std::move(window), desc));
}
