/*
 * Carries one window's swapchain through a frame. acquire_image gets an image and records the wait
 * and the layout change. prepare_present records the move to present layout and the signal.
 * present then does the optional queue hand-over and presents. The last two do nothing unless the
 * latest acquire got an image, and m_slot and m_released_layout carry state from one step to the
 * next, so the three must run in that order within a frame. The Win32 window supplies the size
 * from its frame and forwards mode and vsync changes to the swapchain.
 */
#include "core/gfx/Vulkan/gfx_vk_surface.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

gfx_vk_surface::~gfx_vk_surface() = default;

void gfx_vk_surface::destroy_swapchain() { m_swapchain.reset(); }

// Vsync is set before the surface query and re-creation, so the first Vulkan swapchain already
// uses it.
void gfx_vk_surface::create_swapchain(const gfx_vk_swapchain_context& context, std::uint32_t mode,
                                      VkSurfaceKHR surface, VkSurfaceFormatKHR format, bool vsync)
{
    std::uint32_t width = 0, height = 0;
    get_size(width, height);
    m_swapchain = std::make_unique<gfx_vk_swapchain>(context, surface, format, mode, width, height);
    m_swapchain->set_vsync(vsync);
    m_swapchain->query_surface();
    m_swapchain->recreate();
}

void gfx_vk_surface::acquire_image(gfx_vk_frame_recording& recording)
{
    std::uint32_t width = 0, height = 0;
    get_size(width, height);
    // The current size goes in before the acquire, so a changed size can ask for re-creation
    // first.
    m_swapchain->set_current_size(width, height);
    // A result of -1 means no image. In that case nothing is recorded, and prepare_present and
    // present later skip as well.
    int slot = m_swapchain->acquire(1);
    m_image_acquired = slot != -1;
    if (!m_image_acquired)
        return;
    m_slot = static_cast<std::uint32_t>(slot);
    gfx_vk_swapchain_sync& sync = m_swapchain->slot(m_slot);
    recording.add_wait_semaphore(sync.image_available, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0);

    gfx_vk_image* image = m_swapchain->attachment()->get_current_image();
    // An undefined old layout discards the image's previous contents, which matches the undefined
    // layout that prepare_present leaves behind.
    const gfx_vk_image_transition to_attachment{.image = image->image(),
                                                .old_layout = VK_IMAGE_LAYOUT_UNDEFINED,
                                                .new_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    // Every stage as the source: the change of layout waits for the image's
    // semaphore, which the frame waits for at the colour output.
    recording.add_image_barrier(gfx_vk_image_memory_barrier(to_attachment), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // The tracked layout follows the barrier, so later barriers start from colour attachment.
    image->set_layout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

    // The pointer is captured because the completion may run on any thread after this call
    // returns. The slot's flag is cleared with release ordering once the GPU finishes the frame.
    std::atomic<std::int32_t>* busy = &sync.busy;
    recording.when_completed([busy] { busy->store(0, std::memory_order_release); });
}

void gfx_vk_surface::prepare_present(gfx_vk_frame_recording& recording, const gfx_vk_present_queues& queues)
{
    if (!m_image_acquired)
        return;
    gfx_vk_image* image = m_swapchain->attachment()->get_current_image();
    // The barrier starts from whatever layout the frame left, for example colour attachment when
    // it only drew. Its source stages come from that layout's masks.
    const VkImageLayout layout = image->layout();
    gfx_vk_image_transition to_present{.image = image->image(),
                                       .old_layout = layout,
                                       .new_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR};
    if (queues.present_family != queues.graphics_family) {
        // The release half of the hand-over to the present queue (present()
        // records the acquire half there). Its source masks are the frame's
        // writes: without them nothing makes those writes available before
        // the image changes owner.
        to_present.source_queue_family = queues.graphics_family;
        to_present.destination_queue_family = queues.present_family;
    }
    recording.add_image_barrier(gfx_vk_image_memory_barrier(to_present), gfx_vk_layout_masks_of(layout).source_stages,
                                VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    // This is the frame's last record, so the pending barrier is recorded now, ahead of the
    // signal.
    m_released_layout = layout;
    recording.flush_barriers();
    recording.add_signal_semaphore(m_swapchain->slot(m_slot).render_finished, 0);
    // The next use of the image starts from undefined contents.
    image->set_layout(VK_IMAGE_LAYOUT_UNDEFINED);
}

void gfx_vk_surface::present(const gfx_vk_present_queues& queues)
{
    if (!m_image_acquired)
        return;
    gfx_vk_swapchain_sync& sync = m_swapchain->slot(m_slot);
    // The hand-over runs whenever take_over is set. Deciding on the queue families is the caller's
    // job.
    if (queues.take_over) {
        // The present queue takes the image over from the graphics family
        // (the release was the frame's last barrier). Both halves name the
        // same change of layout, or they are no pair. An acquire has no
        // source scope (the release made the writes available), and the
        // present family may know no colour attachments: its masks stay 0.
        const gfx_vk_image_transition take_over{
            .image = m_swapchain->attachment()->get_current_image()->image(),
            .old_layout = m_released_layout,
            .new_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            .source_queue_family = queues.graphics_family,
            .destination_queue_family = queues.present_family};
        const VkImageMemoryBarrier barrier = gfx_vk_image_memory_barrier(take_over, 0, 0);
        queues.take_over(barrier, sync.render_finished);
    }
    VkSwapchainKHR swapchain = m_swapchain->handle();
    // The present waits on the semaphore the frame's submission signals and uses the image index
    // stored in the slot.
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &sync.render_finished;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &sync.image_index;
    VkResult result;
    {
        // The lock orders this present against submissions made under the same lock.
        UTL_spin_lock_guard guard(queues.present_lock);
        result = vkQueuePresentKHR(queues.present_queue, &info);
    }
    handle_present_result(result);
}

void gfx_vk_surface::handle_present_result(VkResult result)
{
    // An out-of-date swapchain is not an error here: it only asks for re-creation.
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        m_swapchain->request_recreation();
        return;
    }
    // Suboptimal is logged only on the first of a run, and any other result resets the flag.
    if (result == VK_SUBOPTIMAL_KHR) {
        if (!m_suboptimal_reported)
            UTL_log_printf(UTL_log_info, "GFX/VK", "Surface presentation was suboptimal.");
        m_suboptimal_reported = true;
        return;
    }
    m_suboptimal_reported = false;
    if (result != VK_SUCCESS)
        gfx_vk_report_result(result, "result", gfx_vk_source_path(__FILE__), __LINE__);
}

gfx_vk_window_win32::gfx_vk_window_win32(gfx_vk_logical_device* device, int min_width, int min_height, int max_width,
                                         int max_height, int mode, std::unique_ptr<platform::x11_window> window,
                                         const gfx_vk_window_desc& desc)
    : gfx_window_win32(device, min_width, min_height, max_width, max_height, mode, std::move(window)), m_desc(desc)
{
    gfx_vk_swapchain_context context;
    context.resources = &device->buffer_device();
    context.physical_device = device->get_physical_device_vk().get_device();
    // Gives the swapchain a way to poll the device.
    context.poll = [device] { device->poll(); };
    create_swapchain(context, static_cast<std::uint32_t>(mode), desc.surface, desc.surface_format, false);
}

gfx_vk_window_win32::~gfx_vk_window_win32()
{
    destroy_swapchain();
    // The surface is destroyed after the swapchain built on it, and only while the instance still
    // exists.
    if (m_desc.surface && g_vk_instance)
        vkDestroySurfaceKHR(g_vk_instance->get_instance(), m_desc.surface, nullptr);
}

void gfx_vk_window_win32::set_mode(int mode)
{
    gfx_window_win32::set_mode(mode);
    if (swapchain())
        swapchain()->set_mode(static_cast<std::uint32_t>(mode));
}

void gfx_vk_window_win32::set_vsync(int on)
{
    m_vsync = on != 0;
    if (swapchain())
        swapchain()->set_vsync(on != 0);
}

gfx_bindable_image* gfx_vk_window_win32::get_swapchain_attachment()
{
    return swapchain() ? swapchain()->attachment() : nullptr;
}

void gfx_vk_window_win32::get_size(std::uint32_t& width, std::uint32_t& height)
{
    gfx_window_rect frame = get_frame();
    // A non-positive width or height becomes 0; for example, a frame 3 wide by -2 high gives 3 by
    // 0.
    width = static_cast<std::uint32_t>(frame.width() > 0 ? frame.width() : 0);
    height = static_cast<std::uint32_t>(frame.height() > 0 ? frame.height() : 0);
}
