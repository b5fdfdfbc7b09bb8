#pragma once
// The Vulkan timeline semaphore: a VkSemaphore of the timeline type starting
// at 0, with host signal, host wait and value query. GPU waits and signals
// are recorded by command buffers and by the queues, which advance the
// target value: the value that covers all work scheduled so far, running
// ahead of the counter while that work is pending. Its VkSemaphore outlives
// the object until the GPU work submitted before the destruction is done.
//
// Threads: host operations on any thread. The target is a plain value: its
// advances happen under the owning queue's lock or on the recording thread,
// and two threads must not schedule signals of one semaphore at once.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_timeline_semaphore.h"

#include <atomic>
#include <cstdint>
#include <string>

class gfx_vk_logical_device;

class gfx_vk_timeline_semaphore : public gfx_timeline_semaphore {
public:
    static gfx_object_handle<gfx_vk_timeline_semaphore> create(gfx_vk_logical_device* device, std::string name);
    // Hands the VkSemaphore to a deferred release on the device's queues.
    ~gfx_vk_timeline_semaphore() override;

    // Stores the value as the target, then signals it from the host.
    void signal(std::uint64_t value) override;
    // Blocks until the counter reaches `value` or `timeout_ns` passed.
    bool wait(std::uint64_t value, std::uint64_t timeout_ns) override;
    std::uint64_t get_value() override;

    VkSemaphore get_semaphore() const { return m_semaphore; }
    std::uint64_t get_target() const { return m_target.load(std::memory_order_acquire); }
    // Schedules one more signal: the new target.
    std::uint64_t advance_target() { return m_target.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // VkSemaphore handles made by this class and not yet destroyed, process-wide.
    static std::int64_t live_handles();

private:
    gfx_vk_timeline_semaphore(gfx_vk_logical_device* device, std::string name);
    gfx_vk_logical_device* vk_device() const;

    VkSemaphore m_semaphore = VK_NULL_HANDLE;
    std::atomic<std::uint64_t> m_target{0};
};
