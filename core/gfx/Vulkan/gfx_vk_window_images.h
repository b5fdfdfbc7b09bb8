#pragma once
// The window images of the command executor for the Vulkan windows: a window
// acquire record acquires the window's next image, a window present record
// prepares it for presentation, and after the submission the image is
// presented. The device installs one in its command seams.
//
// Threads: the recording thread of the window's frame (the main thread).
#include "core/gfx/Vulkan/gfx_vk_command_seams.h"

#include "core/gfx/Vulkan/gfx_vk_volk.h"

class gfx_vk_logical_device;
struct gfx_vk_present_queues;

// The device's present queue and the families of its graphics and present
// queues; with a present queue of another family, the take-over below.
gfx_vk_present_queues gfx_vk_present_queues_of(gfx_vk_logical_device& device);

// Takes a presented image over on the device's present queue when that is
// not the graphics queue: a command buffer "Present" from the calling
// thread's pools for that queue holds the barrier (the acquire half of the
// hand-over), waits on the frame's render-finished semaphore and signals it
// again for the present, and is submitted and released.
void gfx_vk_submit_present_take_over(gfx_vk_logical_device& device, const VkImageMemoryBarrier& barrier,
                                     VkSemaphore render_finished);

class gfx_vk_surface_window_images final : public gfx_vk_window_images {
public:
    explicit gfx_vk_surface_window_images(gfx_vk_logical_device& device) : m_device(device) {}

    void acquire(gfx_vk_command_buffer& command_buffer, gfx_window* window) override;
    void prepare_present(gfx_vk_command_buffer& command_buffer, gfx_window* window) override;
    void present(gfx_window* window) override;

private:
    gfx_vk_logical_device& m_device;
};
