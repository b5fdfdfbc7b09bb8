#pragma once
// Frames of a Vulkan window recorded into one raw command buffer, for tests
// and benchmarks that present before the backend's command buffers exist:
// the surface's acquire, a clear of the image, the present preparation, one
// submission with the frame's semaphores and a fence, the present, and a
// wait for the fence. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"

#include <functional>
#include <vector>

// A frame recorded into one raw command buffer of the test: barriers are
// recorded when flushed, semaphores go into the submission, completions run
// once the test has waited for the fence.
class raw_frame : public gfx_vk_frame_recording {
public:
    raw_frame(VkDevice device, VkCommandBuffer command_buffer) : m_command_buffer(command_buffer) {}

    void add_wait_semaphore(VkSemaphore semaphore, VkPipelineStageFlags stages, std::uint64_t) override
    {
        waits.push_back(semaphore);
        wait_stages.push_back(stages);
    }
    void add_signal_semaphore(VkSemaphore semaphore, std::uint64_t) override { signals.push_back(semaphore); }
    void add_image_barrier(const VkImageMemoryBarrier& barrier, VkPipelineStageFlags source,
                           VkPipelineStageFlags destination) override
    {
        barriers.push_back(barrier);
        source_stages |= source;
        destination_stages |= destination;
    }
    void flush_barriers() override
    {
        if (barriers.empty())
            return;
        vkCmdPipelineBarrier(m_command_buffer, source_stages, destination_stages, 0, 0, nullptr, 0, nullptr,
                             static_cast<std::uint32_t>(barriers.size()), barriers.data());
        barriers.clear();
        source_stages = destination_stages = 0;
    }
    void when_completed(std::function<void()> work) override { completions.push_back(std::move(work)); }

    std::vector<VkSemaphore> waits, signals;
    std::vector<VkPipelineStageFlags> wait_stages;
    std::vector<VkImageMemoryBarrier> barriers;
    VkPipelineStageFlags source_stages = 0, destination_stages = 0;
    std::vector<std::function<void()>> completions;

private:
    VkCommandBuffer m_command_buffer;
};

// The command pool, buffer and fence of the frames on the device's generic queue.
class raw_frame_runner {
public:
    explicit raw_frame_runner(gfx_vk_logical_device& device) : m_device(device.get_device())
    {
        VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool_info.queueFamilyIndex = device.generic_queue()->get_queue_family_index();
        vkCreateCommandPool(m_device, &pool_info, nullptr, &m_pool);
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = m_pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = 1;
        vkAllocateCommandBuffers(m_device, &allocate, &command_buffer);
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        vkCreateFence(m_device, &fence_info, nullptr, &fence);
        queues.present_queue = device.presentation_queue()->get_queue();
        queues.present_lock = &device.presentation_queue()->lock();
        queues.graphics_family = device.generic_queue()->get_queue_family_index();
        queues.present_family = device.presentation_queue()->get_queue_family_index();
    }
    ~raw_frame_runner()
    {
        vkDeviceWaitIdle(m_device);
        vkDestroyFence(m_device, fence, nullptr);
        vkDestroyCommandPool(m_device, m_pool, nullptr);
    }
    raw_frame_runner(const raw_frame_runner&) = delete;
    raw_frame_runner& operator=(const raw_frame_runner&) = delete;

    // One frame: acquire, clear the image to the colour, prepare, submit, present.
    raw_frame run(gfx_vk_surface& surface, float red, float green, float blue)
    {
        VkDevice vk = m_device;
        raw_frame frame(vk, command_buffer);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        check(vkBeginCommandBuffer(command_buffer, &begin));
        surface.acquire_image(frame);
        if (surface.image_acquired()) {
            frame.flush_barriers();
            surface.swapchain()->attachment()->get_current_image()->clear(
                command_buffer, red, green, blue, 1.0f, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        }
        surface.prepare_present(frame, queues);
        frame.flush_barriers();
        check(vkEndCommandBuffer(command_buffer));
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.waitSemaphoreCount = static_cast<std::uint32_t>(frame.waits.size());
        submit.pWaitSemaphores = frame.waits.data();
        submit.pWaitDstStageMask = frame.wait_stages.data();
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &command_buffer;
        submit.signalSemaphoreCount = static_cast<std::uint32_t>(frame.signals.size());
        submit.pSignalSemaphores = frame.signals.data();
        check(vkQueueSubmit(queues.present_queue, 1, &submit, fence));
        surface.present(queues);
        check(vkWaitForFences(vk, 1, &fence, VK_TRUE, UINT64_MAX));
        check(vkResetFences(vk, 1, &fence));
        for (auto& work : frame.completions)
            work();
        return frame;
    }


    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    gfx_vk_present_queues queues;
    // The Vulkan calls that did not succeed.
    int failures = 0;

private:
    void check(VkResult result)
    {
        if (result != VK_SUCCESS)
            ++failures;
    }

    VkDevice m_device;
    VkCommandPool m_pool = VK_NULL_HANDLE;
};
