#pragma once
// The Vulkan window: the renderer's platform window joined with the Vulkan
// surface the device's window factory made for it and the surface format all
// windows share. Presenting to it (the swapchain) builds on this.
//
// Threads: main thread only.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_window.h"

#include <cstdint>
#include <memory>

class gfx_vk_logical_device;

// What the window factory hands the Vulkan window.
struct gfx_vk_window_desc {
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSurfaceFormatKHR surface_format{};
    std::uint32_t width = 0; // the client size asked for
    std::uint32_t height = 0;
};

class gfx_vk_window_win32 : public gfx_window_win32 {
public:
    // Takes over the platform window and the surface.
    gfx_vk_window_win32(gfx_vk_logical_device* device, int min_width, int min_height, int max_width, int max_height,
                        int mode, std::unique_ptr<platform::x11_window> window, const gfx_vk_window_desc& desc);
    // Destroys the surface before the platform window it belongs to.
    ~gfx_vk_window_win32() override;

    void set_vsync(int on) override { m_vsync = on != 0; }
    bool vsync() const { return m_vsync; }
    const gfx_vk_window_desc& description() const { return m_desc; }

private:
    gfx_vk_window_desc m_desc;
    bool m_vsync = false;
};
