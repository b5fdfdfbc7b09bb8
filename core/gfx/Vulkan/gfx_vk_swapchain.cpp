/*
 * Builds and drives one window's Vulkan swapchain. query_surface reads and logs the surface once
 * and asserts on missing usage or opaque alpha. While m_recreate is set, acquire first runs
 * recreate, which picks the extent, image count and best-ranked present mode, replaces the
 * VkSwapchainKHR, rebuilds the semaphore-and-fence slots when the image count changed, and wraps
 * the images in a fresh attachment. acquire walks the slots round-robin, waits until a slot's
 * previous acquire and frame have finished, then acquires the next image into it; the setters only
 * raise m_recreate.
 */
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"

#include <algorithm>
#include <cstdint>

namespace {

// Scores a present mode for the descending sort below. With vsync, FIFO (5) beats FIFO_RELAXED (3)
// and MAILBOX (2); without it, MAILBOX (5) beats IMMEDIATE (3). Every other mode scores 0 and ties
// with the rest at 0.
int rank(VkPresentModeKHR mode, bool vsync)
{
    switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR: return vsync ? 5 : 0;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return vsync ? 3 : 0;
    case VK_PRESENT_MODE_MAILBOX_KHR: return vsync ? 2 : 5;
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return vsync ? 0 : 3;
    default: return 0;
    }
}

// The graphics-layer format of the first table row with this Vulkan format.
gfx_render_surface_format format_of(VkFormat format)
{
    for (const gfx_format_info& info : gfx_vk_format_table()) {
        if (info.vk_format == static_cast<std::uint32_t>(format))
            return info.format;
    }
    return gfx_render_surface_format::none;
}

std::string pointer_text(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

} // namespace

gfx_vk_swapchain_attachment::gfx_vk_swapchain_attachment(const gfx_vk_buffer_device& resources,
                                                         const gfx_texture_desc& desc, std::span<const VkImage> images)
    : gfx_vk_framebuffer_attachment(resources, "Swapchain attachment", desc, swapchain_attachment)
{
    // Each VkImage is wrapped as its own image, named by index ("Swapchain Attachment (0)", ...)
    // and starting undefined, so rendering can address whichever image an acquire returns.
    for (std::size_t i = 0; i < images.size(); ++i)
        m_images.emplace_back(new gfx_vk_image(resources, "Swapchain Attachment (" + std::to_string(i) + ")", desc,
                                               images[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED, false));
    const gfx_format_info& info = gfx_vk_find_format_info(desc.format);
    // The recorded size is images × width × height × bytes per block, e.g. 3 × 1920 × 1080 × 4 =
    // 24,883,200. The 64-bit casts keep larger products from wrapping.
    set_memory_size(static_cast<std::uint64_t>(images.size()) * static_cast<std::uint64_t>(desc.width) *
                    static_cast<std::uint64_t>(desc.height) * info.block_bytes);
}

gfx_vk_swapchain::gfx_vk_swapchain(const gfx_vk_swapchain_context& context, VkSurfaceKHR surface,
                                   VkSurfaceFormatKHR format, std::uint32_t mode, std::uint32_t width,
                                   std::uint32_t height)
    : m_context(context), m_device(context.resources->vk_device), m_surface(surface), m_format(format), m_mode(mode),
      m_width(width), m_height(height)
{
}

gfx_vk_swapchain::~gfx_vk_swapchain()
{
    // The device must be idle before the slots' semaphores and fences and the swapchain go. The
    // attachment is dropped before the swapchain whose images it wraps.
    if (m_device)
        gfx_vk_check_result(vkDeviceWaitIdle(m_device));
    destroy_slots();
    m_attachment = {};
    if (m_swapchain)
        vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
}

void gfx_vk_swapchain::destroy_slots()
{
    for (auto& slot : m_slots) {
        // An acquire's fence is no queue submission: waiting for the device
        // does not cover it.
        if (slot->fence_pending)
            gfx_vk_check_result(vkWaitForFences(m_device, 1, &slot->fence, VK_TRUE, UINT64_MAX));
        vkDestroySemaphore(m_device, slot->render_finished, nullptr);
        vkDestroySemaphore(m_device, slot->image_available, nullptr);
        vkDestroyFence(m_device, slot->fence, nullptr);
    }
    m_slots.clear();
}

const char* gfx_vk_swapchain::present_mode_name(VkPresentModeKHR mode)
{
    switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "VK_PRESENT_MODE_IMMEDIATE_KHR";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "VK_PRESENT_MODE_MAILBOX_KHR";
    case VK_PRESENT_MODE_FIFO_KHR: return "VK_PRESENT_MODE_FIFO_KHR";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "VK_PRESENT_MODE_FIFO_RELAXED_KHR";
    case VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR: return "VK_PRESENT_MODE_SHARED_DEMAND_REFRESH_KHR";
    case VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR: return "VK_PRESENT_MODE_SHARED_CONTINUOUS_REFRESH_KHR";
    default: return "Unhandled VkPresentModeKHR";
    }
}

void gfx_vk_swapchain::rank_present_modes(std::vector<VkPresentModeKHR>& modes, bool vsync)
{
    // std::sort is not stable, so equally ranked modes end in no particular order. Without vsync,
    // {FIFO, MAILBOX, IMMEDIATE} becomes {MAILBOX, IMMEDIATE, FIFO}; with vsync, FIFO comes first.
    std::sort(modes.begin(), modes.end(),
              [vsync](VkPresentModeKHR a, VkPresentModeKHR b) { return rank(a, vsync) > rank(b, vsync); });
}

std::uint32_t gfx_vk_swapchain::image_count(const VkSurfaceCapabilitiesKHR& capabilities)
{
    // A maxImageCount of 0 (no upper limit) is replaced by the minimum, and three images are used
    // when the range allows. Min 2, max 8 gives 3; min 4, max 8 gives 4; min 2, max 0 gives 2.
    std::uint32_t maximum = capabilities.maxImageCount == 0 ? capabilities.minImageCount : capabilities.maxImageCount;
    return std::max(capabilities.minImageCount, std::min(3u, maximum));
}

VkExtent2D gfx_vk_swapchain::extent(const VkSurfaceCapabilitiesKHR& capabilities, std::uint32_t width,
                                    std::uint32_t height)
{
    // Clamps each axis of the window's client size into the surface's range. A surface reporting a
    // 0 x 0 maximum clamps any size to 0 x 0, which recreate treats as minimised.
    return {std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
            std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

void gfx_vk_swapchain::sort_present_modes()
{
    std::uint32_t count = 0;
    // This is a two-call enumeration: first the count, then the modes. The second resize trims the
    // vector if fewer modes were written than first reported.
    gfx_vk_check_result(vkGetPhysicalDeviceSurfacePresentModesKHR(m_context.physical_device, m_surface, &count,
                                                                   nullptr));
    m_present_modes.resize(count);
    gfx_vk_check_result(vkGetPhysicalDeviceSurfacePresentModesKHR(m_context.physical_device, m_surface, &count,
                                                                   m_present_modes.data()));
    m_present_modes.resize(count);
    rank_present_modes(m_present_modes, m_vsync);
}

void gfx_vk_swapchain::query_surface()
{
    gfx_vk_check_result(
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_context.physical_device, m_surface, &m_capabilities));
    // This turns a 0 (unlimited) maximum into a finite number for the log below. recreate reads
    // the capabilities again and applies image_count's own rule.
    if (m_capabilities.maxImageCount < m_capabilities.minImageCount)
        m_capabilities.maxImageCount = m_capabilities.minImageCount;
    sort_present_modes();

    UTL_log_printf(UTL_log_info, "GFX/VK", "Surface %s:", pointer_text(m_surface).c_str());
    UTL_log_printf(UTL_log_info, "GFX/VK", "\tminImageCount %i:", static_cast<int>(m_capabilities.minImageCount));
    UTL_log_printf(UTL_log_info, "GFX/VK", "\tmaxImageCount %i:", static_cast<int>(m_capabilities.maxImageCount));
    UTL_log_printf(UTL_log_info, "GFX/VK", "\tsupportedUsageFlags %x:", m_capabilities.supportedUsageFlags);
    UTL_log_printf(UTL_log_info, "GFX/VK", "\tsupportedTransforms: %s",
                   gfx_vk_surface_transform_text(m_capabilities.supportedTransforms).c_str());
    UTL_log_printf(UTL_log_info, "GFX/VK", "\tcurrentTransform: %s",
                   gfx_vk_surface_transform_text(m_capabilities.currentTransform).c_str());
    UTL_log_printf(UTL_log_info, "GFX/VK", "\tsupported modes:");
    for (VkPresentModeKHR mode : m_present_modes)
        UTL_log_printf(UTL_log_info, "GFX/VK", "\t\t%s:", present_mode_name(mode));

    // Transfer source, transfer destination and colour attachment usage must all be supported;
    // lacking any one of them trips the assertion.
    if ((m_capabilities.supportedUsageFlags & m_usage_flags) != m_usage_flags)
        gfx_assert_msg("(m_capabilities.supportedUsageFlags & m_usage_flags) == m_usage_flags",
                       gfx_vk_source_path(__FILE__), __LINE__, "Swapchain doesn't support required usage flags!");
    if (!(m_capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR))
        gfx_assert_msg("m_capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR",
                       gfx_vk_source_path(__FILE__), __LINE__, "Swapchain doesn't support opaque alpha mode");
    // Without identity support, the surface's current transform becomes the pre-transform.
    // m_pre_transform is not reset here, so every later re-creation keeps it.
    if (!(m_capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)) {
        m_pre_transform = m_capabilities.currentTransform;
        UTL_log_printf(UTL_log_error, "GFX/VK", "\tSwapchain doesn't support transformation - display will be "
                                                "incorrect.");
    }
}

void gfx_vk_swapchain::recreate()
{
    // Full-screen exclusive mode is a Windows extension; this platform always
    // reads the plain capabilities.
    gfx_vk_check_result(
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_context.physical_device, m_surface, &m_capabilities));
    VkExtent2D size = extent(m_capabilities, m_width, m_height);
    // Returning here leaves m_recreate set, so each acquire tries again. Before the first
    // successful creation there are no slots, and acquire then returns -1.
    if (size.width == 0 && size.height == 0)
        return; // minimised: keep the old swapchain and the re-creation flag
    const std::uint32_t count = image_count(m_capabilities);
    sort_present_modes();
    // Modes are re-read and re-ranked with the current vsync setting on each re-creation. An empty
    // list falls back to FIFO, which Vulkan requires every surface to support.
    m_present_mode = m_present_modes.empty() ? VK_PRESENT_MODE_FIFO_KHR : m_present_modes.front();

    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = m_surface;
    info.minImageCount = count;
    info.imageFormat = m_format.format;
    info.imageColorSpace = m_format.colorSpace;
    info.imageExtent = size;
    info.imageArrayLayers = 1;
    info.imageUsage = m_usage_flags;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = m_pre_transform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = m_present_mode;
    info.clipped = VK_TRUE;
    // The current handle is passed as oldSwapchain for the hand-over. The old one is destroyed
    // only once the device is idle, because frames in flight may still use its images.
    info.oldSwapchain = m_swapchain;
    VkSwapchainKHR old = m_swapchain;
    gfx_vk_check_result(vkCreateSwapchainKHR(m_device, &info, nullptr, &m_swapchain));
    if (old) {
        gfx_vk_check_result(vkDeviceWaitIdle(m_device));
        UTL_log_printf(UTL_log_info, "GFX/VK", "Destroying old swapchain for %s", pointer_text(this).c_str());
        vkDestroySwapchainKHR(m_device, old, nullptr);
    }

    std::uint32_t images_count = 0;
    gfx_vk_check_result(vkGetSwapchainImagesKHR(m_device, m_swapchain, &images_count, nullptr));
    std::vector<VkImage> images(images_count);
    gfx_vk_check_result(vkGetSwapchainImagesKHR(m_device, m_swapchain, &images_count, images.data()));
    images.resize(images_count);

    // Slots are rebuilt only when the image count changed. Otherwise the existing semaphores and
    // fences carry over, including a pending acquire fence.
    if (images_count != m_slots.size()) {
        destroy_slots();
        for (std::uint32_t i = 0; i < images_count; ++i) {
            auto slot = std::make_unique<gfx_vk_swapchain_sync>();
            VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
            VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
            gfx_vk_check_result(vkCreateSemaphore(m_device, &semaphore, nullptr, &slot->image_available));
            gfx_vk_check_result(vkCreateSemaphore(m_device, &semaphore, nullptr, &slot->render_finished));
            gfx_vk_check_result(vkCreateFence(m_device, &fence, nullptr, &slot->fence));
            m_slots.push_back(std::move(slot));
        }
        // -1 makes the next acquire start at slot 0.
        m_current_slot = -1;
    }

    UTL_log_printf(UTL_log_info, "GFX/VK", "Created swapchain for %s with size { %ix%ix%i }. Mode: %s",
                   pointer_text(this).c_str(), static_cast<int>(size.width), static_cast<int>(size.height),
                   static_cast<int>(images_count), present_mode_name(m_present_mode));

    gfx_texture_desc desc;
    desc.type = 0;
    desc.format = format_of(m_format.format);
    desc.usage = gfx_texture_usage::render_target;
    desc.width = static_cast<std::int32_t>(size.width);
    desc.height = static_cast<std::int32_t>(size.height);
    m_attachment = gfx_object_handle<gfx_vk_swapchain_attachment>(
        new gfx_vk_swapchain_attachment(*m_context.resources, desc, images));
    m_width = size.width;
    m_height = size.height;
    m_recreate = false;
}

int gfx_vk_swapchain::acquire(int retries)
{
    if (m_recreate)
        recreate();
    if (m_slots.empty())
        return -1;
    const std::int32_t previous = m_current_slot;
    // The advance is computed unsigned so the -1 start maps to 0: with 3 slots, -1 → 0, 0 → 1, 2 →
    // 0. This is a slot index, not the driver's image index.
    m_current_slot = static_cast<std::int32_t>((static_cast<std::uint32_t>(m_current_slot + 1)) % m_slots.size());
    gfx_vk_swapchain_sync& sync = *m_slots[static_cast<std::size_t>(m_current_slot)];
    // A slot is reused only after its previous acquire's fence has signalled, and that fence is
    // reset here for this acquire.
    if (sync.fence_pending) {
        gfx_vk_check_result(vkWaitForFences(m_device, 1, &sync.fence, VK_TRUE, UINT64_MAX));
        gfx_vk_check_result(vkResetFences(m_device, 1, &sync.fence));
        // Spins until the frame that used this slot's image clears busy, polling so completions
        // can run on this thread. The exchange leaves busy at 1 when it returns 0, hence the store
        // of 0 afterwards.
        while (sync.busy.exchange(1, std::memory_order_acq_rel) == 1) {
            if (m_context.poll)
                m_context.poll();
        }
        sync.busy.store(0, std::memory_order_release);
        sync.fence_pending = false;
    }
    std::uint32_t index = 0;
    VkResult result = vkAcquireNextImageKHR(m_device, m_swapchain, UINT64_MAX, sync.image_available, sync.fence, &index);
    // A negative result marks the swapchain for re-creation, undoes the slot advance, and recurses
    // (re-creating first) up to retries more times. fence_pending stays false because a failed
    // acquire leaves the fence unsignalled.
    if (result < 0) {
        m_recreate = true;
        m_current_slot = previous;
        if (retries > 0)
            return acquire(retries - 1);
        return -1;
    }
    // VK_SUBOPTIMAL_KHR is a success: the image is used this frame, and the re-creation waits for
    // the next acquire.
    if (result == VK_SUBOPTIMAL_KHR)
        m_recreate = true;
    sync.fence_pending = true;
    sync.image_index = index;
    // busy stays 1 until the command buffer that waited on this image completes. The attachment
    // now points at the acquired image.
    sync.busy.store(1, std::memory_order_release);
    m_attachment->set_current_index(index);
    return m_current_slot;
}

void gfx_vk_swapchain::set_mode(std::uint32_t mode)
{
    // Only a changed value raises the flag; setting an equal value leaves an already pending
    // request in place.
    if (mode != m_mode)
        m_recreate = true;
    m_mode = mode;
}

void gfx_vk_swapchain::set_vsync(bool on)
{
    if (on != m_vsync)
        m_recreate = true;
    m_vsync = on;
}

void gfx_vk_swapchain::set_current_size(std::uint32_t width, std::uint32_t height)
{
    // Repeated resize events with an unchanged client size cause no re-creation.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    m_recreate = true;
}
