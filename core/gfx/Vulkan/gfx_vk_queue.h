#pragma once
// One Vulkan queue the device uses (generic, transfer, asynchronous compute,
// presentation), with the family it was chosen from and the spin lock that
// serialises every use of its VkQueue.
//
// Submissions carry one fence each. Finished work is found by polling those
// fences (never by waiting, except in wait_idle): the scan runs under the
// queue's lock and collects what it found into a fence batch, which the
// retiring thread finishes after the lock was left (resetting the fences,
// running their continuations, completing the command buffers). A command
// buffer completed by one retire leaves the queue's list, and the usage
// probes waiting for it complete, only at the next retire.
//
// With sparse binding on, memory binds are collected and submitted with
// vkQueueBindSparse before the next ordinary submission; two timeline
// semaphores order them against each other.
//
// Threads: made on the main thread with the device; the VkQueue, the
// in-flight lists, the sparse lists and the free fences are used under the
// queue's lock from any thread.
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_queue.h"
#include "core/thread/UTL_semaphore.h"
#include "core/utils/UTL_small_vector.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class gfx_vk_allocation;
class gfx_vk_fence;
class gfx_vk_logical_device;
class gfx_vk_submission_pool;
class gfx_vk_timeline_semaphore;
class gfx_vk_command_pool_set;
struct gfx_vk_pooled_command_buffer;

// The memory binds of a sparse resource backed by `allocation`: one per page,
// in page order, each at the resource offset where the pages before it end.
UTL_small_vector<VkSparseMemoryBind, 8> gfx_vk_sparse_memory_binds(const gfx_vk_allocation& allocation);

// The part of a Vulkan command buffer that its queue completes. A buffer is
// submitted once per lease and starts with one outstanding submission; the
// fence batch completes it when the last one has finished.
class gfx_vk_submitted_buffer : public gfx_command_buffer {
public:
    using gfx_command_buffer::gfx_command_buffer;

    void add_outstanding_submission() { m_outstanding.fetch_add(1, std::memory_order_acq_rel); }
    // One submission finished; the last one completes the buffer
    // (continuations, then state 4). True when it did.
    bool finish_submission();

private:
    std::atomic<std::int32_t> m_outstanding{1};
};

// What a command buffer hands to its queue's submit: the leased VkCommandBuffer,
// the fence of the lease, the pool that takes the lease back once the fence
// has signalled, the pool's record of the lease, and the buffer that owns it.
struct gfx_vk_submission {
    VkCommandBuffer command_buffer = VK_NULL_HANDLE;
    gfx_vk_fence* fence = nullptr;
    gfx_vk_submission_pool* pool = nullptr; // none: nothing to give back
    gfx_vk_pooled_command_buffer* entry = nullptr;
    gfx_vk_submitted_buffer* owner = nullptr;
};

// The command pool side of a submission: takes a finished lease back (and
// drops the lease's reference on its owner). Called by the retiring thread
// under the queue's lock.
class gfx_vk_submission_pool {
public:
    virtual void release(const gfx_vk_submission& submission) = 0;

protected:
    ~gfx_vk_submission_pool() = default;
};

// Finished work found by one scan. Collected under a queue's lock, finished
// after it was left; a local value of one thread. Up to 8 fences and 8
// command buffers without allocating.
class gfx_vk_fence_batch {
public:
    gfx_vk_fence_batch() = default;
    ~gfx_vk_fence_batch() { finish(); }
    gfx_vk_fence_batch(const gfx_vk_fence_batch&) = delete;
    gfx_vk_fence_batch& operator=(const gfx_vk_fence_batch&) = delete;

    void set_device(gfx_vk_logical_device* device) { m_device = device; }
    // The batch takes over one reference the caller holds.
    void adopt_fence(gfx_vk_fence* fence) { m_fences.push_back(fence); }
    // The batch takes over one reference the caller holds; finishing also
    // drops the reference the buffer took for its flight.
    void adopt_command_buffer(gfx_vk_submitted_buffer* buffer) { m_command_buffers.push_back(buffer); }
    // Resets the fences (one call for all), completes and re-arms their
    // waitables, then completes the command buffers. Empty afterwards.
    void finish();

    std::size_t fence_count() const { return m_fences.size(); }
    std::size_t command_buffer_count() const { return m_command_buffers.size(); }

private:
    gfx_vk_logical_device* m_device = nullptr;
    UTL_small_vector<gfx_vk_fence*, 8> m_fences;
    UTL_small_vector<gfx_vk_submitted_buffer*, 8> m_command_buffers;
};

class gfx_vk_queue : public gfx_queue {
public:
    gfx_vk_queue(gfx_vk_logical_device* device, const gfx_vk_queue_family& family);
    // Frees only memory; the Vulkan objects belong to the device.
    ~gfx_vk_queue() override;

    const gfx_vk_queue_family& descriptor() const { return m_descriptor; }
    std::uint32_t get_queue_family_index() const { return m_descriptor.family_index; }
    VkQueueFlags get_queue_flags() const { return m_descriptor.properties.queueFlags; }
    bool can_present() const { return m_descriptor.can_present; }
    gfx_vk_logical_device* get_device() const { return m_device; }

    VkQueue get_queue() const { return m_queue; }
    // Set once, when the device has fetched its queues.
    void set_queue(VkQueue queue) { m_queue = queue; }
    // Makes the two sparse timeline semaphores; the device calls it once
    // its VkDevice exists, when sparse binding is on.
    void enable_sparse_binding();
    // Hands the two semaphores to their deferred release while the device's
    // queues still exist (a device that goes away).
    void release_sparse_semaphores();

    // Held around every use of the VkQueue.
    UTL_spin_lock& lock() { return m_lock; }

    // gfx_queue: scans the fences, retires what the previous scans
    // completed, then finishes this scan's batch. Any thread.
    void retire_completed() override;
    // vkQueueWaitIdle under the queue's lock; nothing is retired.
    void wait_idle() override;

    // Submits one command buffer with the submission's fence; the buffer has
    // already taken its reference for the flight. Any thread.
    void submit(const VkSubmitInfo& info, const gfx_vk_submission& submission);
    // The fence scan; the caller holds the queue's lock.
    void collect_finished(gfx_vk_fence_batch& batch);
    // Waits for the VkQueue, then collects; the caller holds the queue's lock.
    void wait_idle_locked(gfx_vk_fence_batch& batch);

    // Queues memory binds of a sparse buffer or image (kept alive by the
    // queue until the binds have executed). Fatal on a queue whose family
    // cannot bind sparsely.
    void bind_sparse(gfx_object* object, VkBuffer buffer, const VkSparseMemoryBind* binds, std::uint32_t count);
    void bind_sparse(gfx_object* object, VkImage image, const VkSparseMemoryBind* binds, std::uint32_t count);
    // Submits the binds queued so far; the caller holds the queue's lock.
    void submit_sparse_binds();

    // A new set of command pools on this queue, owned by the queue (one per
    // thread and queue for the command-buffer factory; the present path and
    // the transfer coordinator make their own). Any thread.
    gfx_vk_command_pool_set* make_command_pool_set(std::uint8_t pool_flag);

    std::size_t in_flight_count() const { return m_in_flight.size(); }
    // The buffers of the submissions whose fences were not seen signalled,
    // oldest first. Read without the lock by the crash report only: the
    // device is lost, and a thread that held the lock may never let it go.
    std::vector<gfx_vk_submitted_buffer*> pending_buffers_unlocked() const;
    std::size_t pending_sparse_bind_count() const { return m_sparse_binds.size(); }
    std::int64_t pending_sparse_value() const { return m_pending_sparse_value; }
    gfx_vk_timeline_semaphore* sparse_semaphore() const { return m_sparse_semaphore.get(); }
    gfx_vk_timeline_semaphore* graphics_semaphore() const { return m_graphics_semaphore.get(); }
    // Completed (and re-armed) by every sparse flush; null without sparse binding.
    UTL_continuable* binds_flushed() const { return m_binds_flushed.get(); }
    // Waits (without spinning) until workers have run the continuations of
    // the sparse flushes whose fences a retire found signalled: their bound
    // objects are released and their fences free again. Any thread but a
    // worker; the worker pool must be running.
    void wait_for_retired_binds();

private:
    template <class Info>
    void queue_binds(gfx_object* object, std::vector<Info>& infos, Info info, const VkSparseMemoryBind* binds,
                     std::uint32_t count);
    void submit_locked(const VkSubmitInfo& info, VkFence fence);

    gfx_object_handle<gfx_vk_timeline_semaphore> m_sparse_semaphore; // "Sparse timeline semaphore"
    std::int64_t m_pending_sparse_value = -1;                          // next submission waits for it
    gfx_object_handle<gfx_vk_timeline_semaphore> m_graphics_semaphore; // "Graphics timeline semaphore"
    std::vector<VkSparseMemoryBind> m_sparse_binds;
    // Their bind pointers hold the index of their first bind until the flush.
    std::vector<VkSparseBufferMemoryBindInfo> m_buffer_binds;
    std::vector<VkSparseImageOpaqueMemoryBindInfo> m_image_binds;
    std::unordered_set<gfx_object*> m_sparse_objects; // one reference each
    bool m_sparse_binds_pending = false;
    std::unique_ptr<UTL_continuable> m_binds_flushed;

    gfx_vk_logical_device* m_device;
    gfx_vk_queue_family m_descriptor;
    VkQueue m_queue = VK_NULL_HANDLE;
    UTL_spin_lock m_lock;
    std::vector<gfx_vk_fence*> m_free_fences;   // one reference each
    std::vector<gfx_vk_submission> m_in_flight; // oldest first; a fence reference each
    std::vector<gfx_vk_fence*> m_in_flight_sparse_fences; // oldest first; one reference each
    // Continuations attached to sparse fences and not yet run; the
    // condition is told each time one has run.
    std::mutex m_sparse_run_lock;
    std::condition_variable m_sparse_run;
    std::int64_t m_sparse_continuations = 0;
    std::vector<std::unique_ptr<gfx_vk_command_pool_set>> m_command_pool_sets;
};
