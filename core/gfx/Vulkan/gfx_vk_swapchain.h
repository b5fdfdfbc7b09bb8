#pragma once
// The swapchain of one window surface: the VkSwapchainKHR, one set of
// synchronisation objects per image (the slots used to acquire and present),
// and the attachment through which the graphics layer renders into the
// current image. It picks the image count, extent and present mode, is
// re-created lazily (on the next acquire) when the window's size, mode or
// vsync changed or the surface reported itself out of date, and acquires the
// next image.
//
// Threads: acquire and re-creation run on the thread that records the
// window's frame (the main thread). A slot's busy flag is released by the
// completion of the command buffer that waited on its image, possibly on
// another thread.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_bindable_image.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// What the swapchain needs of its device.
struct gfx_vk_swapchain_context {
    const gfx_vk_buffer_device* resources = nullptr; // wraps the swapchain images
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    // One step of the device's poll: lets finished work release busy slots.
    std::function<void()> poll;
};

struct gfx_vk_swapchain_sync {
    VkSemaphore render_finished = VK_NULL_HANDLE; // signalled by the frame, waited by the present
    VkSemaphore image_available = VK_NULL_HANDLE; // signalled by the acquire, waited by the frame
    VkFence fence = VK_NULL_HANDLE;               // signalled by the acquire
    bool fence_pending = false;
    std::uint32_t image_index = 0;
    std::atomic<std::int32_t> busy{0}; // from the acquire until the frame's buffer completed
};

// The render target of the swapchain's current image, and every image by
// index. Its images belong to the swapchain: it has no memory of its own.
class gfx_vk_swapchain_attachment final : public gfx_vk_framebuffer_attachment {
public:
    gfx_vk_swapchain_attachment(const gfx_vk_buffer_device& resources, const gfx_texture_desc& desc,
                                std::span<const VkImage> images);

    bool has_storage() override { return true; }
    std::uint64_t memory_size() override { return 0; }
    void create_storage(UTL_continuation_group*) override {}
    gfx_vk_image* get_image() override { return get_current_image(); }
    std::uint32_t current_image_index() const override { return m_current; }
    gfx_vk_image* get_current_image() const { return m_images[m_current].get(); }
    gfx_vk_image* get_image(std::uint32_t index) const { return m_images[index].get(); }
    std::uint32_t image_count() const { return static_cast<std::uint32_t>(m_images.size()); }
    std::uint32_t current_index() const { return m_current; }
    void set_current_index(std::uint32_t index) { m_current = index; }

protected:
    gfx_vk_image* image_for_view(std::uint32_t image_index) override { return get_image(image_index); }

private:
    std::vector<gfx_object_handle<gfx_vk_image>> m_images;
    std::uint32_t m_current = 0;
};

class gfx_vk_swapchain {
public:
    // Nothing is made yet: create_swapchain queries the surface, then re-creates.
    gfx_vk_swapchain(const gfx_vk_swapchain_context& context, VkSurfaceKHR surface, VkSurfaceFormatKHR format,
                     std::uint32_t mode, std::uint32_t width, std::uint32_t height);
    // Waits for the device, then destroys the slots and the swapchain.
    ~gfx_vk_swapchain();
    gfx_vk_swapchain(const gfx_vk_swapchain&) = delete;
    gfx_vk_swapchain& operator=(const gfx_vk_swapchain&) = delete;

    // Reads the capabilities and present modes once (and logs them); unusable
    // usage flags or no opaque alpha are fatal.
    void query_surface();
    // (Re)creates the Vulkan swapchain at the current size and everything
    // that depends on it; a 0 x 0 extent keeps the old one.
    void recreate();
    // The slot of the acquired image, or -1 when none could be acquired.
    int acquire(int retries);

    // Store the value; a change asks for a re-creation.
    void set_mode(std::uint32_t mode);
    void set_vsync(bool on);
    // The window's client size; a change asks for a re-creation.
    void set_current_size(std::uint32_t width, std::uint32_t height);
    void request_recreation() { m_recreate = true; }
    bool recreation_requested() const { return m_recreate; }

    VkSwapchainKHR handle() const { return m_swapchain; }
    gfx_vk_swapchain_sync& slot(std::uint32_t index) { return *m_slots[index]; }
    std::uint32_t slot_count() const { return static_cast<std::uint32_t>(m_slots.size()); }
    std::int32_t current_slot() const { return m_current_slot; }
    gfx_vk_swapchain_attachment* attachment() const { return m_attachment.get(); }
    VkPresentModeKHR present_mode() const { return m_present_mode; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    const std::vector<VkPresentModeKHR>& present_modes() const { return m_present_modes; }

    // The rules, as pure functions.
    static void rank_present_modes(std::vector<VkPresentModeKHR>& modes, bool vsync);
    static std::uint32_t image_count(const VkSurfaceCapabilitiesKHR& capabilities);
    static VkExtent2D extent(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t width, std::uint32_t height);
    static const char* present_mode_name(VkPresentModeKHR mode);

private:
    void sort_present_modes();
    void destroy_slots();

    gfx_vk_swapchain_context m_context;
    VkDevice m_device;
    VkSurfaceKHR m_surface;
    VkSurfaceFormatKHR m_format;
    std::uint32_t m_mode;
    std::uint32_t m_width, m_height; // the window's client size at the last creation (or as set since)
    std::vector<VkPresentModeKHR> m_present_modes;
    VkSurfaceCapabilitiesKHR m_capabilities{};
    VkSurfaceTransformFlagBitsKHR m_pre_transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    const VkImageUsageFlags m_usage_flags =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    VkPresentModeKHR m_present_mode = VK_PRESENT_MODE_FIFO_KHR;
    std::vector<std::unique_ptr<gfx_vk_swapchain_sync>> m_slots;
    gfx_object_handle<gfx_vk_swapchain_attachment> m_attachment;
    std::int32_t m_current_slot = -1;
    bool m_vsync = false;
    bool m_recreate = true;
};
