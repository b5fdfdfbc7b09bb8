/*
 * Connects the command executor's window acquire and present records to the Vulkan surface of a
 * window. Each call wraps the given command buffer in a short-lived frame adapter, so the surface
 * can add its semaphore waits and signals, image barriers and completion work to that command
 * buffer without knowing its type. It then hands the surface the device's present queues. When the
 * device presents on a queue other than its graphics queue, those queues carry a take-over that
 * submits a separate command buffer on the present queue to finish the image's hand-over between
 * queue families.
 */
#include "core/gfx/Vulkan/gfx_vk_window_images.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/thread/UTL_threadpool.h"

namespace {

// The surface's part of a frame, recorded into the Vulkan command buffer.
class command_buffer_frame final : public gfx_vk_frame_recording {
public:
    // Holds only a reference: the adapter lives on the stack of one acquire or prepare_present
    // call and must not outlive that command buffer.
    explicit command_buffer_frame(gfx_vk_command_buffer& command_buffer) : m_command_buffer(command_buffer) {}

    void add_wait_semaphore(VkSemaphore semaphore, VkPipelineStageFlags stages, std::uint64_t value) override
    {
        m_command_buffer.add_wait(semaphore, stages, value);
    }
    void add_signal_semaphore(VkSemaphore semaphore, std::uint64_t value) override
    {
        m_command_buffer.add_signal(semaphore, value);
    }
    void add_image_barrier(const VkImageMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                           VkPipelineStageFlags destination_stages) override
    {
        m_command_buffer.barriers().add_image_barrier(barrier, source_stages, destination_stages);
    }
    void flush_barriers() override { m_command_buffer.flush_barriers(); }
    void when_completed(std::function<void()> work) override
    {
        // The work becomes a continuation of this command buffer, so it runs only after the
        // command buffer has completed.
        m_command_buffer.add_continuation(UTL_make_continuation(job_system::ctx_immediate, std::move(work)));
    }

private:
    gfx_vk_command_buffer& m_command_buffer;
};

// Precondition: the window must really be a gfx_vk_window_win32; the static_cast does not check
// it.
gfx_vk_surface& surface_of(gfx_window* window) { return *static_cast<gfx_vk_window_win32*>(window); }

} // namespace

gfx_vk_present_queues gfx_vk_present_queues_of(gfx_vk_logical_device& device)
{
    gfx_vk_present_queues queues;
    queues.present_queue = device.presentation_queue()->get_queue();
    queues.present_lock = &device.presentation_queue()->lock();
    queues.graphics_family = device.generic_queue()->get_queue_family_index();
    queues.present_family = device.presentation_queue()->get_queue_family_index();
    // Queues are compared by pointer. When one queue serves both roles, take_over stays empty and
    // the surface needs no second submission.
    if (device.presentation_queue() != device.generic_queue())
        queues.take_over = [&device](const VkImageMemoryBarrier& barrier, VkSemaphore render_finished) {
            gfx_vk_submit_present_take_over(device, barrier, render_finished);
        };
    return queues;
}

void gfx_vk_submit_present_take_over(gfx_vk_logical_device& device, const VkImageMemoryBarrier& barrier,
                                     VkSemaphore render_finished)
{
    gfx_object_handle<gfx_vk_command_buffer> present(
        new gfx_vk_command_buffer(device.thread_command_pools(*device.presentation_queue()), "Present"));
    present->begin();
    // The acquire must follow the graphics queue's release: the frame's
    // semaphore is waited on here and signalled again for the present.
    present->add_wait(render_finished, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0);
    present->barriers().add_image_barrier(barrier, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                          VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    present->end();
    present->add_signal(render_finished, 0);
    present->submit_with(true);
}

void gfx_vk_surface_window_images::acquire(gfx_vk_command_buffer& command_buffer, gfx_window* window)
{
    command_buffer_frame frame(command_buffer);
    surface_of(window).acquire_image(frame);
}

void gfx_vk_surface_window_images::prepare_present(gfx_vk_command_buffer& command_buffer, gfx_window* window)
{
    command_buffer_frame frame(command_buffer);
    // The present queues are rebuilt from the device on every call, so nothing about them is
    // cached between frames.
    surface_of(window).prepare_present(frame, gfx_vk_present_queues_of(m_device));
}

void gfx_vk_surface_window_images::present(gfx_window* window) { surface_of(window).present(gfx_vk_present_queues_of(m_device)); }
