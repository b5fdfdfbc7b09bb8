#pragma once
// Command pools: each thread records into command buffers leased from its own
// set of pools per queue, so recording never contends with other threads. A
// pool holds ten primary command buffers, each with its fence; a lease takes
// one for one submission, the queue gives it back once its fence has
// signalled, and a pool is reset as a whole (releasing its resources) only
// when all ten have come back.
//
// Threads: lease and release run on any thread under the set's spin lock
// (leases on the recording thread, releases on the thread that retires the
// queue). The counters are updated under that lock.
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/platform/UTL_spin_lock.h"

#include <cstdint>
#include <memory>
#include <vector>

class gfx_vk_logical_device;

// Buffers allocated at once in every new pool.
inline constexpr std::uint32_t gfx_vk_buffers_per_pool = 10;

// One primary command buffer of a pool.
struct gfx_vk_pooled_command_buffer {
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    gfx_object_handle<gfx_vk_fence> fence; // "command buffer fence"
    gfx_object_handle<gfx_command_buffer> owner; // the command buffer leasing it, if any
};

// A lease hands out a gfx_vk_submission: the buffer, its fence, the pool and
// the entry, and the leasing command buffer as owner.
class gfx_vk_command_pool : public gfx_vk_submission_pool {
public:
    // Creates the VkCommandPool (transient) on the set's queue family and its
    // buffers, all free.
    gfx_vk_command_pool(gfx_vk_command_pool_set& set, std::uint32_t buffer_count, std::uint8_t pool_flag);
    // Destroys the pool with its buffers and fences; none may be in flight.
    virtual ~gfx_vk_command_pool();
    gfx_vk_command_pool(const gfx_vk_command_pool&) = delete;
    gfx_vk_command_pool& operator=(const gfx_vk_command_pool&) = delete;

    // Gives a leased buffer back (the queue calls it once the buffer's fence
    // has signalled). Fatal for a buffer that is not leased from this pool.
    void release(const gfx_vk_submission& submission) override;

    gfx_vk_command_pool_set& get_set() const { return m_set; }
    VkCommandPool get_command_pool() const { return m_command_pool; }
    std::uint8_t get_pool_flag() const { return m_pool_flag; }
    std::size_t free_count() const { return m_free.size(); }
    std::size_t in_use_count() const { return m_in_use.size(); }
    std::size_t retired_count() const { return m_retired.size(); }

private:
    friend class gfx_vk_command_pool_set;

    // Under the set's lock.
    bool has_free() const { return !m_free.empty(); }
    gfx_vk_submission lease_locked(gfx_vk_submitted_buffer* owner);
    void release_locked(gfx_vk_pooled_command_buffer* entry);

    gfx_vk_command_pool_set& m_set;
    VkCommandPool m_command_pool = VK_NULL_HANDLE;
    std::vector<std::unique_ptr<gfx_vk_pooled_command_buffer>> m_entries;
    std::vector<gfx_vk_pooled_command_buffer*> m_free;
    std::vector<gfx_vk_pooled_command_buffer*> m_in_use;
    std::vector<gfx_vk_pooled_command_buffer*> m_retired;
    std::uint8_t m_pool_flag;
};

// The pools of one thread on one queue (owned by the queue).
class gfx_vk_command_pool_set {
public:
    // Pool flag: 0 for command buffers of the factory and the present path, 1
    // for the transfer coordinator's.
    gfx_vk_command_pool_set(gfx_vk_queue& queue, std::uint8_t pool_flag,
                            std::uint32_t buffers_per_pool = gfx_vk_buffers_per_pool);
    ~gfx_vk_command_pool_set();
    gfx_vk_command_pool_set(const gfx_vk_command_pool_set&) = delete;
    gfx_vk_command_pool_set& operator=(const gfx_vk_command_pool_set&) = delete;

    // A free buffer for `owner` (which it keeps a reference to until the
    // release): from the first pool that has one, else from a new pool that
    // goes to the front of the list.
    gfx_vk_submission lease(gfx_vk_submitted_buffer* owner);

    gfx_vk_queue& get_queue() const { return m_queue; }
    gfx_vk_logical_device& get_device() const { return m_device; }
    std::uint8_t get_pool_flag() const { return m_pool_flag; }
    std::uint32_t buffers_per_pool() const { return m_buffers_per_pool; }
    // The pools, in the order leases try them.
    std::vector<const gfx_vk_command_pool*> pools() const;

private:
    friend class gfx_vk_command_pool;

    gfx_vk_queue& m_queue;
    gfx_vk_logical_device& m_device;
    std::uint32_t m_buffers_per_pool;
    std::uint8_t m_pool_flag;
    mutable UTL_spin_lock m_lock;
    std::vector<std::unique_ptr<gfx_vk_command_pool>> m_pools; // guarded by m_lock
};
