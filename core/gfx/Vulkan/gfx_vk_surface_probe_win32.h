#pragma once
// The presentation test of start-up. Before any window exists, the physical
// devices ask a surface probe which of their queue families can present to the
// platform's windows. The probe lives only while the instance builds its
// physical devices (main thread, start-up).
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/platform/platform_x11_client.h"

#include <cstdint>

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

// The X11 probe: presentation support of the X server's screen, through a
// private connection to the display. Without a display no family can present.
class gfx_vk_surface_probe_win32 : public gfx_vk_surface_probe {
public:
    explicit gfx_vk_surface_probe_win32(VkInstance instance);

    bool supports_presentation(VkPhysicalDevice device, std::uint32_t family) const override;

private:
    platform::x11_client m_x11;
};
