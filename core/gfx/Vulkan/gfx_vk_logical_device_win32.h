#pragma once
// The backend's device on this platform: the logical device that also makes
// the renderer's windows, each an X11 window with a Vulkan xcb surface in the
// surface format all windows share.
//
// Threads: main thread (windows are made by the window manager there).
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_window_images.h"

class gfx_vk_logical_device_win32 : public gfx_vk_logical_device {
public:
    explicit gfx_vk_logical_device_win32(gfx_vk_physical_device& physical_device);

    // A window whose client area is (x, y, width, height) on the screen, with
    // the size limits and the mode (0 fixed with a title bar, 1 resizable,
    // 2 borderless) and the title ("Weftcore" when none is given); shown at
    // once. None when no X window can be made. A surface without a usable
    // format is fatal.
    gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
                                                int max_width, int max_height, int mode, const char* title) override;

private:
    // The windows' part of the command executor (window acquires and presents).
    gfx_vk_surface_window_images m_window_images{*this};
};
