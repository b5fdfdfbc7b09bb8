/*
 * Hands out primary command buffers from sets of transient Vulkan command pools and takes them
 * back. A set's lease scans its pools for one with a free buffer, and makes a new pool of
 * buffers_per_pool buffers when none has one. The pool moves the buffer's entry from m_free to
 * m_in_use and holds the owner. Release, under the same set lock, moves the entry to m_retired.
 * Once a pool has nothing free or in use, it resets the whole VkCommandPool and every retired
 * entry becomes free again.
 */
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_named_var.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

const char* const source_name = "core/gfx/Vulkan/gfx_vk_command_pool";

// Live pools, live command buffers, and buffers between lease and release, all starting at zero.
UTL_named_var pools_count("gfx/vulkan/command_pools/count", 0, 0.0f);
UTL_named_var buffers_count("gfx/vulkan/command_buffers/count", 0, 0.0f);
UTL_named_var buffers_executing("gfx/vulkan/command_buffers/executing", 0, 0.0f);

// The counters are shared by every pool set (one per queue and thread),
// each of which changes them under its own lock only.
std::mutex counters_lock;

// The values are floats, so removals pass negative amounts, such as -10 for a pool of ten buffers.
void count(UTL_named_var& counter, float change)
{
    std::lock_guard guard(counters_lock);
    counter.value += change;
}

} // namespace

// m_entries owns the entries and the three lists only point into them. Every entry starts in
// m_free, and lease, release and the reset only move it between lists, so each entry is in exactly
// one of them.
gfx_vk_command_pool::gfx_vk_command_pool(gfx_vk_command_pool_set& set, std::uint32_t buffer_count,
                                         std::uint8_t pool_flag)
    : m_set(set), m_pool_flag(pool_flag)
{
    VkDevice device = set.get_device().get_device();
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Without the reset-command-buffer flag, a buffer can't be reset on its own; buffers are
    // recycled only by the whole-pool reset in release_locked.
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = set.get_queue().get_queue_family_index();
    gfx_vk_check_result(vkCreateCommandPool(device, &pool_info, g_vk_allocation_callbacks, &m_command_pool));

    std::vector<VkCommandBuffer> buffers(buffer_count);
    VkCommandBufferAllocateInfo allocate_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate_info.commandPool = m_command_pool;
    allocate_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate_info.commandBufferCount = buffer_count;
    gfx_vk_check_result(vkAllocateCommandBuffers(device, &allocate_info, buffers.data()));

    for (VkCommandBuffer buffer : buffers) {
        auto entry = std::make_unique<gfx_vk_pooled_command_buffer>();
        entry->command_buffer = buffer;
        entry->fence = gfx_object_handle<gfx_vk_fence>(new gfx_vk_fence(&set.get_device(), "command buffer fence"));
        m_free.push_back(entry.get());
        m_entries.push_back(std::move(entry));
    }
    count(pools_count, 1.0f);
    count(buffers_count, static_cast<float>(buffer_count));
}

gfx_vk_command_pool::~gfx_vk_command_pool()
{
    VkDevice device = m_set.get_device().get_device();
    m_entries.clear(); // the fences go first
    vkDestroyCommandPool(device, m_command_pool, g_vk_allocation_callbacks);
    count(pools_count, -1.0f);
    count(buffers_count, -static_cast<float>(m_free.size() + m_in_use.size() + m_retired.size()));
}

// Needs the set's lock and a non-empty m_free; lease calls it only after has_free, or on a new
// pool. The owner is retained before the entry's handle takes it, and release_locked resets that
// handle.
gfx_vk_submission gfx_vk_command_pool::lease_locked(gfx_vk_submitted_buffer* owner)
{
    gfx_vk_pooled_command_buffer* entry = m_free.back();
    m_free.pop_back();
    if (owner)
        gfx_object::retain(owner);
    entry->owner = gfx_object_handle<gfx_command_buffer>(owner); // a previous owner is released
    m_in_use.push_back(entry);
    count(buffers_executing, 1.0f);
    return {entry->command_buffer, entry->fence.get(), this, entry, owner};
}

void gfx_vk_command_pool::release(const gfx_vk_submission& submission)
{
    UTL_spin_lock_guard guard(&m_set.m_lock);
    release_locked(submission.entry);
}

void gfx_vk_command_pool::release_locked(gfx_vk_pooled_command_buffer* entry)
{
    auto at = std::find(m_in_use.begin(), m_in_use.end(), entry);
    if (at == m_in_use.end())
        gfx_abort(source_name, __LINE__, "Couldn't find associated command buffer");
    entry->owner.reset();
    m_retired.push_back(entry);
    m_in_use.erase(at);
    // Only a pool whose every buffer has come back is reset: one reset
    // recycles all of them instead of one reset per buffer.
    if (m_in_use.empty() && m_free.empty()) {
        gfx_vk_check_result(vkResetCommandPool(m_set.get_device().get_device(), m_command_pool,
                                               VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT));
        // m_free is empty here, so the swap frees every retired entry and leaves m_retired empty.
        // With ten buffers, the tenth release resets the pool and all ten become free.
        std::swap(m_free, m_retired);
    }
    count(buffers_executing, -1.0f);
}

gfx_vk_command_pool_set::gfx_vk_command_pool_set(gfx_vk_queue& queue, std::uint8_t pool_flag,
                                                 std::uint32_t buffers_per_pool)
    : m_queue(queue), m_device(*queue.get_device()), m_buffers_per_pool(buffers_per_pool), m_pool_flag(pool_flag)
{
}

gfx_vk_command_pool_set::~gfx_vk_command_pool_set() = default;

// Lease and release of one set are serialised by m_lock, and the lock stays held while a new pool
// is created.
gfx_vk_submission gfx_vk_command_pool_set::lease(gfx_vk_submitted_buffer* owner)
{
    UTL_spin_lock_guard guard(&m_lock);
    for (const std::unique_ptr<gfx_vk_command_pool>& pool : m_pools) {
        if (pool->has_free())
            return pool->lease_locked(owner);
    }
    m_pools.push_back(std::make_unique<gfx_vk_command_pool>(*this, m_buffers_per_pool, m_pool_flag));
    gfx_vk_submission submission = m_pools.back()->lease_locked(owner);
    // The newest pool is tried first next time: it is the one with free buffers.
    std::swap(m_pools.front(), m_pools.back());
    return submission;
}

// The pointers are a snapshot taken under the lock; counts read through them afterwards are not
// locked.
std::vector<const gfx_vk_command_pool*> gfx_vk_command_pool_set::pools() const
{
    UTL_spin_lock_guard guard(&m_lock);
    std::vector<const gfx_vk_command_pool*> list;
    for (const std::unique_ptr<gfx_vk_command_pool>& pool : m_pools)
        list.push_back(pool.get());
    return list;
}

gfx_vk_command_pool_set* gfx_vk_queue::make_command_pool_set(std::uint8_t pool_flag)
{
    UTL_spin_lock_guard guard(&lock());
    m_command_pool_sets.push_back(std::make_unique<gfx_vk_command_pool_set>(*this, pool_flag));
    return m_command_pool_sets.back().get();
}
