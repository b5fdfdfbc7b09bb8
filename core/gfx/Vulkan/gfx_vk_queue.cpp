/*
 * Wraps one Vulkan queue. Ordinary submissions are kept with their fences in an in-flight list,
 * and retire_completed polls that list, handing signalled fences to a batch that resets and
 * releases them outside the spin lock. Sparse binds are queued per object and flushed in one
 * vkQueueBindSparse. Two timeline semaphores order those flushes against ordinary work: a flush
 * waits on the graphics timeline's current target, and the next submission waits on the flush's
 * sparse value while signalling a new graphics value. Objects in a flush live until its fence
 * signals; a background continuation then releases them and returns the fence to a free list.
 */
#include "core/gfx/Vulkan/gfx_vk_queue.h"

#include "core/gfx/Vulkan/gfx_vk_allocation.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_fatal.h"

#include <cstdint>

namespace {

// Source path used in the error reports of the fence calls in this file.
constexpr const char* fence_source = "core/gfx/Vulkan/gfx_vk_fence";

// Walks the pNext chain for the caller's timeline-semaphore values and returns null when the
// submission carries none.
const VkTimelineSemaphoreSubmitInfo* find_timeline_info(const void* chain)
{
    for (auto* next = static_cast<const VkBaseInStructure*>(chain); next; next = next->pNext)
        if (next->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO)
            return reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(next);
    return nullptr;
}

} // namespace

bool gfx_vk_submitted_buffer::finish_submission()
{
    // fetch_sub returns the count before the decrement, so only the call that takes it from 1 to 0
    // marks the buffer completed and returns true.
    if (m_outstanding.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    mark_completed();
    return true;
}

void gfx_vk_fence_batch::finish()
{
    if (!m_fences.empty()) {
        VkDevice real_device = m_device->get_device();
        // A single fence is reset directly; several fences are gathered so that one vkResetFences
        // covers them all.
        if (m_fences.size() == 1) {
            VkFence fence = m_fences[0]->get_fence();
            gfx_vk_check_result_at(vkResetFences(real_device, 1, &fence), "vkResetFences(real_device, 1, &fence)",
                                   fence_source, __LINE__);
        } else {
            UTL_small_vector<VkFence, 8> real_fences;
            for (gfx_vk_fence* fence : m_fences)
                real_fences.push_back(fence->get_fence());
            gfx_vk_check_result_at(
                vkResetFences(real_device, static_cast<std::uint32_t>(real_fences.size()), real_fences.begin()),
                "vkResetFences(real_device, real_fences.size(), real_fences.data())", fence_source, __LINE__);
        }
        // A continuation added from now on waits for the fence's next signal.
        for (gfx_vk_fence* fence : m_fences) {
            fence->mark_done();
            fence->reset();
        }
        for (gfx_vk_fence* fence : m_fences)
            gfx_object::release(fence);
        m_fences.clear();
    }
    for (gfx_vk_submitted_buffer* buffer : m_command_buffers) {
        // The buffer's outstanding count drops by one per finished submission, and the buffer is
        // marked completed only when the last one finishes.
        buffer->finish_submission();
        gfx_object::release(buffer); // the flight's reference
        gfx_object::release(buffer); // the batch's
    }
    m_command_buffers.clear();
}

// Lays the allocation's pages back to back in the resource: pages of 64 KiB, 64 KiB and 128 KiB
// bind at resource offsets 0, 65536 and 131072, each with its own memory and offset and with no
// flags.
UTL_small_vector<VkSparseMemoryBind, 8> gfx_vk_sparse_memory_binds(const gfx_vk_allocation& allocation)
{
    UTL_small_vector<VkSparseMemoryBind, 8> binds;
    VkDeviceSize resource_offset = 0;
    for (const gfx_vk_alloc_allocation_info& page : allocation.m_allocation_infos) {
        binds.push_back({resource_offset, page.size, page.device_memory, page.offset, 0});
        resource_offset += page.size;
    }
    return binds;
}

gfx_vk_queue::gfx_vk_queue(gfx_vk_logical_device* device, const gfx_vk_queue_family& family)
    : gfx_queue(static_cast<gfx_queue_kind>(family.kind)), m_device(device), m_descriptor(family)
{
}

gfx_vk_queue::~gfx_vk_queue()
{
    // The device lives until the process ends; a device made for a while
    // (tests) has waited for the GPU, so the fences are free to go once the
    // workers have run the sparse continuations of the signalled ones.
    if (UTL_threadpool_instance())
        wait_for_retired_binds();
    // Each list or set holds exactly one reference per fence or kept object, and that reference is
    // released here.
    for (gfx_vk_fence* fence : m_free_fences)
        gfx_object::release(fence);
    for (gfx_vk_fence* fence : m_in_flight_sparse_fences)
        gfx_object::release(fence);
    for (const gfx_vk_submission& submission : m_in_flight)
        gfx_object::release(submission.fence);
    for (gfx_object* object : m_sparse_objects)
        gfx_object::release(object);
}

void gfx_vk_queue::enable_sparse_binding()
{
    // The sparse path of submit and the flush reached from bind_sparse both rely on these
    // semaphores being created here first.
    m_sparse_semaphore = gfx_vk_timeline_semaphore::create(m_device, "Sparse timeline semaphore");
    m_graphics_semaphore = gfx_vk_timeline_semaphore::create(m_device, "Graphics timeline semaphore");
    m_binds_flushed = std::make_unique<UTL_continuable>();
}

void gfx_vk_queue::release_sparse_semaphores()
{
    // Once the sparse semaphore is gone, submit takes the plain vkQueueSubmit path, because it
    // tests m_sparse_semaphore.
    m_sparse_semaphore.reset();
    m_graphics_semaphore.reset();
}

void gfx_vk_queue::submit(const VkSubmitInfo& info, const gfx_vk_submission& submission)
{
    // The lock serialises every vkQueueSubmit on this queue, which Vulkan requires to be
    // externally synchronised, and it also guards m_in_flight.
    UTL_spin_lock_guard guard(&m_lock);
    VkFence fence = submission.fence->get_fence();
    if (m_sparse_semaphore) {
        // Binds queued before this submission go first.
        submit_sparse_binds();
        submit_locked(info, fence);
    } else {
        gfx_vk_check_result_at(vkQueueSubmit(m_queue, 1, &info, fence),
                               "vkQueueSubmit(m_queue, 1, &info, data.fence->get_fence())",
                               gfx_vk_source_path(__FILE__), __LINE__);
    }
    // This retain is the reference that collect_finished later moves into the fence batch.
    gfx_object::retain(submission.fence);
    m_in_flight.push_back(submission);
}

void gfx_vk_queue::submit_locked(const VkSubmitInfo& info, VkFence fence)
{
    // The copy is what gets submitted, so the caller's VkSubmitInfo is never changed; only its
    // chained timeline record may be, and that record is restored.
    VkSubmitInfo submit = info;
    const VkTimelineSemaphoreSubmitInfo* given = find_timeline_info(info.pNext);
    VkTimelineSemaphoreSubmitInfo added{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    // The caller's own timeline record is pointed at the longer lists for the
    // call and given back unchanged afterwards; the caller waits on our lock.
    auto* timeline = const_cast<VkTimelineSemaphoreSubmitInfo*>(given);
    const VkTimelineSemaphoreSubmitInfo saved = given ? *given : added;
    std::vector<VkSemaphore> signals, waits;
    std::vector<std::uint64_t> signal_values, wait_values;
    std::vector<VkPipelineStageFlags> wait_stages;
    // -1 means no flush is waiting to be ordered; only the first submission after a flush adds the
    // semaphores, and it resets the value to -1 below.
    if (m_pending_sparse_value != -1) {
        if (!timeline) {
            added.pNext = info.pNext;
            submit.pNext = &added;
            timeline = &added;
        }
        for (std::uint32_t i = 0; i < info.signalSemaphoreCount; ++i) {
            signals.push_back(info.pSignalSemaphores[i]);
            // Binary semaphores have no value in the caller's record, so 0 fills their slots and
            // keeps the value arrays as long as the semaphore arrays; Vulkan ignores values for
            // binary semaphores.
            signal_values.push_back(given && i < given->signalSemaphoreValueCount ? given->pSignalSemaphoreValues[i]
                                                                                   : 0);
        }
        signals.push_back(m_graphics_semaphore->get_semaphore());
        // Signals the graphics timeline's next target, which the next sparse flush then waits for.
        signal_values.push_back(m_graphics_semaphore->advance_target());
        for (std::uint32_t i = 0; i < info.waitSemaphoreCount; ++i) {
            waits.push_back(info.pWaitSemaphores[i]);
            wait_stages.push_back(info.pWaitDstStageMask[i]);
            wait_values.push_back(given && i < given->waitSemaphoreValueCount ? given->pWaitSemaphoreValues[i] : 0);
        }
        waits.push_back(m_sparse_semaphore->get_semaphore());
        // All commands wait, since the flushed binds may back any resource the submission touches.
        wait_stages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        wait_values.push_back(static_cast<std::uint64_t>(m_pending_sparse_value));

        submit.signalSemaphoreCount = static_cast<std::uint32_t>(signals.size());
        submit.pSignalSemaphores = signals.data();
        submit.waitSemaphoreCount = static_cast<std::uint32_t>(waits.size());
        submit.pWaitSemaphores = waits.data();
        submit.pWaitDstStageMask = wait_stages.data();
        timeline->signalSemaphoreValueCount = static_cast<std::uint32_t>(signal_values.size());
        timeline->pSignalSemaphoreValues = signal_values.data();
        timeline->waitSemaphoreValueCount = static_cast<std::uint32_t>(wait_values.size());
        timeline->pWaitSemaphoreValues = wait_values.data();
        m_pending_sparse_value = -1;
    }
    VkResult result = vkQueueSubmit(m_queue, 1, &submit, fence);
    if (given)
        *const_cast<VkTimelineSemaphoreSubmitInfo*>(given) = saved;
    gfx_vk_check_result_at(result, "vkQueueSubmit(m_queue, 1, &submit, data.fence->get_fence())",
                           gfx_vk_source_path(__FILE__), __LINE__);
}

void gfx_vk_queue::collect_finished(gfx_vk_fence_batch& batch)
{
    // Set on each call so that finish has a device to reset fences with.
    batch.set_device(m_device);
    VkDevice device = m_device->get_device();
    for (auto it = m_in_flight.begin(); it != m_in_flight.end();) {
        VkResult result = vkGetFenceStatus(device, it->fence->get_fence());
        // VK_NOT_READY is positive and the submission is just skipped; only negative codes are
        // errors and get reported.
        if (result != VK_SUCCESS) {
            // Not ready yet: later submissions are still looked at.
            if (result < 0)
                gfx_vk_check_result_at(result, "result", fence_source, __LINE__);
            ++it;
            continue;
        }
        if (it->owner) {
            // This retain is the batch's reference, and finish releases it together with the one
            // the submission held.
            gfx_object::retain(it->owner);
            batch.adopt_command_buffer(it->owner);
        }
        batch.adopt_fence(it->fence); // the submission's reference moves to the batch
        if (it->pool)
            it->pool->release(*it);
        it = m_in_flight.erase(it);
    }
    for (auto it = m_in_flight_sparse_fences.begin(); it != m_in_flight_sparse_fences.end();) {
        VkResult result = vkGetFenceStatus(device, (*it)->get_fence());
        if (result != VK_SUCCESS) {
            if (result < 0)
                gfx_vk_check_result_at(result, "result", fence_source, __LINE__);
            ++it;
            continue;
        }
        // The list's reference stays with the fence's continuation, which
        // puts the fence back among the free ones.
        gfx_object::retain(*it);
        batch.adopt_fence(*it);
        it = m_in_flight_sparse_fences.erase(it);
    }
}

void gfx_vk_queue::retire_completed()
{
    // Collects under the lock but resets and releases afterwards, so other threads can submit
    // while the fences are being reset.
    gfx_vk_fence_batch batch;
    {
        UTL_spin_lock_guard guard(&m_lock);
        collect_finished(batch);
    }
    // Buffers this scan completes are retired by the next call.
    gfx_queue::retire_completed();
    batch.finish();
}

void gfx_vk_queue::wait_idle()
{
    UTL_spin_lock_guard guard(&m_lock);
    // Holding the lock keeps submits off the queue while it drains, because Vulkan requires queue
    // access to be externally synchronised.
    gfx_vk_check_result(vkQueueWaitIdle(m_queue));
}

void gfx_vk_queue::wait_idle_locked(gfx_vk_fence_batch& batch)
{
    // Takes no lock itself, so the caller must already hold m_lock; once the queue is idle every
    // in-flight fence has signalled, and collect_finished gathers them all.
    gfx_vk_check_result(vkQueueWaitIdle(m_queue));
    collect_finished(batch);
}

void gfx_vk_queue::bind_sparse(gfx_object* object, VkBuffer buffer, const VkSparseMemoryBind* binds,
                               std::uint32_t count)
{
    VkSparseBufferMemoryBindInfo info{};
    info.buffer = buffer;
    queue_binds(object, m_buffer_binds, info, binds, count);
}

void gfx_vk_queue::bind_sparse(gfx_object* object, VkImage image, const VkSparseMemoryBind* binds,
                               std::uint32_t count)
{
    VkSparseImageOpaqueMemoryBindInfo info{};
    info.image = image;
    queue_binds(object, m_image_binds, info, binds, count);
}

template <class Info>
void gfx_vk_queue::queue_binds(gfx_object* object, std::vector<Info>& infos, Info info,
                               const VkSparseMemoryBind* binds, std::uint32_t count)
{
    // Binding through a queue without sparse support trips an assert before anything is queued.
    if (!(m_descriptor.properties.queueFlags & VK_QUEUE_SPARSE_BINDING_BIT))
        gfx_assert_msg("m_descriptor.properties.queueFlags & VK_QUEUE_SPARSE_BINDING_BIT", "core/gfx/Vulkan/gfx_vk_queue",
                       __LINE__, "gfx_vk_queue::bind_sparse() called, but queue doesn't support sparse bindings");
    // Apart from the per-object rule below, a flush is forced once 20 or more binds are pending,
    // so this call then starts a fresh batch.
    UTL_spin_lock_guard guard(&m_lock);
    // One object's binds never share a flush with its earlier ones.
    if (m_sparse_objects.count(object) || m_sparse_binds.size() > 19)
        submit_sparse_binds();
    gfx_object::retain(object);
    info.bindCount = count;
    // The vector may reallocate as binds are appended, so pBinds holds the start index rather than
    // an address; with 3 binds already queued this info stores 3.
    info.pBinds = reinterpret_cast<const VkSparseMemoryBind*>(static_cast<std::uintptr_t>(m_sparse_binds.size()));
    m_sparse_binds.insert(m_sparse_binds.end(), binds, binds + count);
    infos.push_back(info);
    // The set keeps one reference per object, so a duplicate insert drops the extra retain taken
    // above.
    if (!m_sparse_objects.insert(object).second)
        gfx_object::release(object);
    m_sparse_binds_pending = true;
}

void gfx_vk_queue::submit_sparse_binds()
{
    // With nothing queued there is no bind call, no fence and no new pending value for the next
    // submission.
    if (!m_sparse_binds_pending)
        return;
    // m_sparse_binds stops growing until the clear below, so the stored indices become stable
    // pointers: an info holding 3 now points at data() + 3.
    for (VkSparseBufferMemoryBindInfo& info : m_buffer_binds)
        info.pBinds = m_sparse_binds.data() + reinterpret_cast<std::uintptr_t>(info.pBinds);
    for (VkSparseImageOpaqueMemoryBindInfo& info : m_image_binds)
        info.pBinds = m_sparse_binds.data() + reinterpret_cast<std::uintptr_t>(info.pBinds);

    // Waits for every ordinary submission so far, and the next one waits
    // for these binds.
    const std::uint64_t wait_value = m_graphics_semaphore->get_target();
    // advance_target yields the value this flush will signal; storing it makes submit_locked add a
    // wait for it to the next submission.
    const std::uint64_t signal_value = m_sparse_semaphore->advance_target();
    m_pending_sparse_value = static_cast<std::int64_t>(signal_value);
    VkSemaphore wait = m_graphics_semaphore->get_semaphore();
    VkSemaphore signal = m_sparse_semaphore->get_semaphore();
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    timeline.waitSemaphoreValueCount = 1;
    timeline.pWaitSemaphoreValues = &wait_value;
    timeline.signalSemaphoreValueCount = 1;
    timeline.pSignalSemaphoreValues = &signal_value;
    VkBindSparseInfo bind{VK_STRUCTURE_TYPE_BIND_SPARSE_INFO};
    bind.pNext = &timeline;
    bind.waitSemaphoreCount = 1;
    bind.pWaitSemaphores = &wait;
    bind.signalSemaphoreCount = 1;
    bind.pSignalSemaphores = &signal;
    bind.bufferBindCount = static_cast<std::uint32_t>(m_buffer_binds.size());
    bind.pBufferBinds = m_buffer_binds.data();
    bind.imageOpaqueBindCount = static_cast<std::uint32_t>(m_image_binds.size());
    bind.pImageOpaqueBinds = m_image_binds.data();

    gfx_vk_fence* fence = nullptr;
    // Reuses a fence that a continuation put back, otherwise creates a new one.
    if (!m_free_fences.empty()) {
        fence = m_free_fences.back();
        m_free_fences.pop_back();
    } else {
        fence = new gfx_vk_fence(m_device, "queue fence");
    }
    // The in-flight list holds the fence until collect_finished sees it signal.
    m_in_flight_sparse_fences.push_back(fence);
    vkQueueBindSparse(m_queue, 1, &bind, fence->get_fence());

    m_sparse_binds.clear();
    m_buffer_binds.clear();
    m_image_binds.clear();
    m_sparse_binds_pending = false;
    // mark_done followed by reset wakes whatever waits for a flush and rearms the continuable for
    // the next one.
    m_binds_flushed->mark_done();
    m_binds_flushed->reset();

    // The bound objects live until the binds have executed; the fence then
    // goes back among the free ones.
    std::vector<gfx_object*> kept(m_sparse_objects.begin(), m_sparse_objects.end());
    m_sparse_objects.clear();
    {
        std::lock_guard counting(m_sparse_run_lock);
        // Counted before the continuation is added, so wait_for_retired_binds sees it even if the
        // fence is finished soon after.
        ++m_sparse_continuations;
    }
    fence->add_continuation(UTL_make_continuation(job_system::ctx_background_back, [this, fence, kept] {
        for (gfx_object* object : kept)
            gfx_object::release(object);
        {
            UTL_spin_lock_guard guard(&m_lock);
            m_free_fences.push_back(fence);
        }
        // Told under the lock: a waiter that then destroys the queue takes
        // the lock after this continuation has let it go for good.
        std::lock_guard counting(m_sparse_run_lock);
        --m_sparse_continuations;
        m_sparse_run.notify_all();
    }));
}

void gfx_vk_queue::wait_for_retired_binds()
{
    std::unique_lock counting(m_sparse_run_lock);
    // Continuations of fences still in the in-flight list cannot have run yet, so the wait ends
    // once every other one has finished; with 3 counted and 1 fence in flight, it waits until the
    // count is 1.
    m_sparse_run.wait(counting, [this] {
        UTL_spin_lock_guard guard(&m_lock);
        return m_sparse_continuations <= static_cast<std::int64_t>(m_in_flight_sparse_fences.size());
    });
}

std::vector<gfx_vk_submitted_buffer*> gfx_vk_queue::pending_buffers_unlocked() const
{
    // Takes no lock, so the caller must hold m_lock; owners are copied as they are, null ones
    // included.
    std::vector<gfx_vk_submitted_buffer*> buffers;
    buffers.reserve(m_in_flight.size());
    for (const gfx_vk_submission& submission : m_in_flight)
        buffers.push_back(submission.owner);
    return buffers;
}
