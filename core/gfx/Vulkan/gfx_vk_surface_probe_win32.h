#pragma once
// The presentation test of start-up. Before any window exists, the physical
// devices ask a surface probe which of their queue families can present to the
// platform's windows. The probe lives only while the instance builds its
// physical devices (main thread, start-up).
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/platform/platform_x11_window.h"

#include <cstdint>
#include <memory>

class gfx_vk_surface_probe {
public:
    explicit gfx_vk_surface_probe(VkInstance instance) : m_instance(instance) {}
    virtual ~gfx_vk_surface_probe();
    gfx_vk_surface_probe(const gfx_vk_surface_probe&) = delete;
    gfx_vk_surface_probe& operator=(const gfx_vk_surface_probe&) = delete;

    // Whether the family of the adapter can present to the platform's windows
    // at all, without a surface.
    virtual bool supports_presentation(VkPhysicalDevice device, std::uint32_t family) const = 0;

    // A surface of a hidden window to test presentation against; null when no
    // window could be made.
    VkSurfaceKHR surface() const { return m_surface; }

protected:
    VkInstance m_instance;
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
};

// The X11 probe: a 128 x 128 window of the program's display connection that
// is never shown, with a Vulkan surface, and the presentation support of the
// screen the windows will be on. Without a display no family can present.
class gfx_vk_surface_probe_win32 : public gfx_vk_surface_probe {
public:
    explicit gfx_vk_surface_probe_win32(VkInstance instance);
    ~gfx_vk_surface_probe_win32() override;

    bool supports_presentation(VkPhysicalDevice device, std::uint32_t family) const override;

private:
    std::unique_ptr<platform::x11_window> m_window;
};
