#pragma once
// One Vulkan queue the device uses (generic, transfer, asynchronous compute,
// presentation), with the family it was chosen from and the spin lock that
// serialises every use of its VkQueue.
//
// Threads: made on the main thread with the device; the VkQueue is used
// under the queue's lock from any thread.
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_queue.h"
#include "core/thread/UTL_semaphore.h"

#include <cstdint>

class gfx_vk_logical_device;

class gfx_vk_queue : public gfx_queue {
public:
    gfx_vk_queue(gfx_vk_logical_device* device, const gfx_vk_queue_family& family);

    const gfx_vk_queue_family& descriptor() const { return m_descriptor; }
    std::uint32_t get_queue_family_index() const { return m_descriptor.family_index; }
    VkQueueFlags get_queue_flags() const { return m_descriptor.properties.queueFlags; }
    bool can_present() const { return m_descriptor.can_present; }
    gfx_vk_logical_device* get_device() const { return m_device; }

    VkQueue get_queue() const { return m_queue; }
    // Set once, when the device has fetched its queues.
    void set_queue(VkQueue queue) { m_queue = queue; }

    // Held around every use of the VkQueue.
    UTL_spin_lock& lock() { return m_lock; }

private:
    gfx_vk_logical_device* m_device;
    gfx_vk_queue_family m_descriptor;
    VkQueue m_queue = VK_NULL_HANDLE;
    UTL_spin_lock m_lock;
};
