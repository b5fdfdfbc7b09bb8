/*
 * Keeps a managed buffer's contents in a mapped host copy for its whole life and, when asked, in a
 * device-local copy as well. Specifying writes the mapped host memory and republishes the host
 * copy. transfer_to_device makes the device copy, copies into it and switches the published
 * storage. release_device_copy switches back and frees the device copy once the usage probe of the
 * switch has completed. Each move holds a reference from retain_self until the probe releases it,
 * and m_device_buffer, m_device_allocation and the residency change only under the buffer's lock.
 */
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/gfx/gfx_transfer_encoder.h"
#include "core/thread/UTL_threadpool.h"

namespace {

constexpr VkBufferUsageFlags transfer_bits = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Every copy can be a copy source and a copy destination, so both transfer bits are added to the
// caller's usage; the device-address bit is added only when the device has device addresses.
VkBufferUsageFlags copy_usage(const gfx_vk_buffer_device& device, VkBufferUsageFlags usage)
{
    return usage | transfer_bits | (device.device_addresses ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT : 0);
}

} // namespace

gfx_vk_managed_buffer::gfx_vk_managed_buffer(const gfx_vk_buffer_device& device, std::string name,
                                             gfx_managed_buffer_manager* manager, std::uint64_t size,
                                             VkBufferUsageFlags usage)
    : gfx_managed_buffer(device.device, std::move(name), manager, gfx_vk_buffer_usage_bits(usage), size),
      m_device(device), m_vk_usage(usage)
{
    // The host copy gets the same usage bits as the device copy, so contents can be copied either
    // way between them.
    VkBufferCreateInfo buffer_info = gfx_vk_shared_buffer_info(device, size, copy_usage(device, usage));
    gfx_vk_check_result(vkCreateBuffer(device.vk_device, &buffer_info, g_vk_allocation_callbacks, &m_host_buffer));
    gfx_vk_name_buffer(device, m_host_buffer, get_name() + " - host");

    gfx_vk_memory_request request;
    gfx_vk_buffer_memory_requirements(request, device.vk_device, m_host_buffer);
    // One page of mapped, CPU-only memory, whose mapped pointer begin_specify hands out directly.
    // allocate_now is called non-quietly, so a failure ends the process in report_failure instead
    // of returning null to bind_buffer.
    request.single_page = true;
    request.pool = 0;
    request.allocation_flags = gfx_vk_alloc_mapped;
    request.usage = gfx_vk_memory_usage_cpu_only;
    request.tracked = true;
    m_host_allocation = device.memory->allocate_now(request, false);
    m_host_allocation->bind_buffer(m_host_buffer);
}

gfx_vk_managed_buffer::~gfx_vk_managed_buffer()
{
    // The host copy always exists here; the device copy exists only between keep_device_copy and
    // release_device_copy.
    m_device.release_storage(m_host_buffer, m_host_allocation);
    if (m_device_buffer != VK_NULL_HANDLE)
        m_device.release_storage(m_device_buffer, m_device_allocation);
}

VkBuffer gfx_vk_managed_buffer::device_buffer()
{
    UTL_spin_lock_guard guard(&buffer_lock());
    return m_device_buffer;
}

gfx_memory_ref gfx_vk_managed_buffer::reference_of(VkBuffer buffer) const
{
    // The VkBuffer handle serves as the reference's id, covering the whole buffer from offset 0
    // and carrying the buffer's device address.
    return {reinterpret_cast<std::uint64_t>(buffer), get_size(), 0, gfx_vk_buffer_address(m_device, buffer)};
}

void* gfx_vk_managed_buffer::begin_specify() { return m_host_allocation->mapped_data(); }

void gfx_vk_managed_buffer::end_specify()
{
    // Only a suballocated allocation is flushed, page by page; a dedicated one skips the flush.
    // The host copy is then published again with the new contents.
    if (!m_host_allocation->dedicated())
        m_host_allocation->allocator->flush(m_host_allocation->pages);
    publish_host_copy();
}

void gfx_vk_managed_buffer::provide_storage() { publish_host_copy(); }

void gfx_vk_managed_buffer::publish_host_copy()
{
    set_storage(reference_of(m_host_buffer));
    {
        UTL_spin_lock_guard guard(&buffer_lock());
        set_residency(residency_host);
    }
    // mark_done runs only on the first publish; later publishes only switch the storage and the
    // residency.
    if (!is_done())
        mark_done();
}

VkBufferCreateInfo gfx_vk_managed_buffer::device_copy_create_info() const
{
    VkBufferCreateInfo create_info = gfx_vk_shared_buffer_info(m_device, get_size(), copy_usage(m_device, m_vk_usage));
    if (m_device.sparse_memory)
        create_info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
    return create_info;
}

gfx_vk_allocation* gfx_vk_managed_buffer::hold_for_defragmentation()
{
    UTL_spin_lock_guard guard(&buffer_lock());
    // Only a settled device copy qualifies. Mid-move residencies, a missing buffer or allocation,
    // and an allocation that cannot move all answer null, and the residency is left unchanged.
    if (get_residency() != residency_device || m_device_buffer == VK_NULL_HANDLE || !m_device_allocation ||
        !m_device_allocation->movable())
        return nullptr;
    set_residency(residency_defragmenting);
    return m_device_allocation;
}

void gfx_vk_managed_buffer::replace_device_buffer(VkBuffer buffer)
{
    gfx_vk_name_buffer(m_device, buffer, get_name());
    const gfx_memory_ref ref = reference_of(buffer);
    // The returned probe is let go at once: the old VkBuffer is the defragmenter's to destroy.
    set_storage(ref);
    UTL_spin_lock_guard guard(&buffer_lock());
    m_device_buffer = buffer;
    // Storage is switched before the lock is taken; only the member and the address change under
    // it.
    if (m_device.device_addresses)
        set_address(ref.address);
}

void gfx_vk_managed_buffer::refresh_device_allocation()
{
    UTL_spin_lock_guard guard(&buffer_lock());
    m_device_allocation->refresh_page_info();
}

void gfx_vk_managed_buffer::end_defragmentation()
{
    UTL_spin_lock_guard guard(&buffer_lock());
    set_residency(residency_device);
}

void gfx_vk_managed_buffer::create_device_copy(device_copy_ready ready)
{
    VkBufferCreateInfo create_info = device_copy_create_info();
    VkBuffer buffer = VK_NULL_HANDLE;
    gfx_vk_check_result(vkCreateBuffer(m_device.vk_device, &create_info, g_vk_allocation_callbacks, &buffer));
    gfx_vk_name_buffer(m_device, buffer, get_name());

    gfx_vk_memory_request request;
    gfx_vk_buffer_memory_requirements(request, m_device.vk_device, buffer);
    // Without sparse memory the device copy must fit one range; with it, allocate may back the
    // copy page by page. submit may still drop the within-budget flag for urgent requests, an
    // unenforced budget or pageable memory.
    request.single_page = !m_device.sparse_memory;
    request.for_buffer = true;
    request.pool = 0;
    request.allocation_flags = gfx_vk_alloc_within_budget;
    request.usage = gfx_vk_memory_usage_gpu_only;
    request.tracked = true;
    // The callback runs wherever the request is served: on the submitting thread, on a background
    // job, or as a queue continuation. It binds the memory first and then hands the same buffer to
    // ready.
    request.callback = [this, buffer, ready = std::move(ready)](gfx_vk_allocation* allocation) {
        // The device copy queues its sparse binds without waiting for them.
        gfx_vk_bind_buffer_storage(m_device, static_cast<gfx_memory_resource*>(this), allocation, buffer);
        ready(buffer, allocation);
    };
    m_device.memory->submit(std::move(request));
}

void gfx_vk_managed_buffer::keep_device_copy(VkBuffer buffer, gfx_vk_allocation* allocation)
{
    VkBuffer old_buffer;
    gfx_vk_allocation* old_allocation;
    {
        UTL_spin_lock_guard guard(&buffer_lock());
        // Both members are swapped under one lock, so device_buffer and hold_for_defragmentation
        // never see a buffer paired with the wrong allocation.
        old_buffer = std::exchange(m_device_buffer, buffer);
        old_allocation = std::exchange(m_device_allocation, allocation);
    }
    // A device copy left behind when new contents were specified while it was resident: its
    // contents are stale and nothing publishes it any more.
    if (old_buffer != VK_NULL_HANDLE)
        m_device.release_storage(old_buffer, old_allocation);
}

void gfx_vk_managed_buffer::transfer_to_device(const gfx_memory_ref& source)
{
    // A bind before the contents were first specified finds no published reference;
    // the host copy exists from construction on.
    gfx_memory_ref from = source.is_empty() ? reference_of(m_host_buffer) : source;
    // This reference is held across the whole move and is dropped in settle_on_device once the
    // probe of the switch has completed.
    retain_self();
    create_device_copy([this, from](VkBuffer buffer, gfx_vk_allocation* allocation) {
        keep_device_copy(buffer, allocation);
        // A large buffer is switched at once and copied on the graphics batch. Any other buffer is
        // copied on the background transfer batch and switched only after that copy has executed.
        if (is_large())
            transfer_to_device_right_meow(from, buffer);
        else
            transfer_to_device_later(from, buffer);
    });
}

void gfx_vk_managed_buffer::transfer_to_device_later(const gfx_memory_ref& source, VkBuffer buffer)
{
    m_device.transfers->enqueue(gfx_transfer_background, [this, source, buffer](gfx_transfer_encoder* encoder) {
        record_copy(encoder, source, buffer);
        encoder->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [this, buffer] {
            gfx_memory_ref ref = reference_of(buffer);
            // The storage switches only after the copy has executed, so no reader meets the device
            // copy before it holds the contents.
            settle_on_device(ref, set_storage(ref));
        }));
    });
}

void gfx_vk_managed_buffer::transfer_to_device_right_meow(const gfx_memory_ref& source, VkBuffer buffer)
{
    // Switched before the copy runs: the copy is on the batch submitted
    // ahead of the graphics work that reads it.
    gfx_memory_ref ref = reference_of(buffer);
    // The probe of this switch travels with the copy, so settle_on_device waits on this switch and
    // not on a later one.
    gfx_object_handle<gfx_usage_probe> switched = set_storage(ref);
    m_device.transfers->enqueue(
            gfx_transfer_with_graphics, [this, source, buffer, ref, switched](gfx_transfer_encoder* encoder) {
                record_copy(encoder, source, buffer);
                encoder->then(UTL_make_continuation(job_system::ctx_immediate,
                                                    [this, ref, switched] { settle_on_device(ref, switched); }));
            });
}

void gfx_vk_managed_buffer::record_copy(gfx_transfer_encoder* encoder, const gfx_memory_ref& source, VkBuffer buffer)
{
    // The destination reference carries no device address; it names the buffer by handle and
    // covers the full size from offset 0. The buffer itself is passed to keep_alive along with the
    // copy.
    encoder->copy_buffer(source, {reinterpret_cast<std::uint64_t>(buffer), get_size(), 0, 0}, get_size());
    encoder->keep_alive(static_cast<gfx_memory_resource*>(this));
}

void gfx_vk_managed_buffer::settle_on_device(const gfx_memory_ref& ref, gfx_object_handle<gfx_usage_probe> switched)
{
    if (m_device.device_addresses)
        set_address(ref.address);
    // Until the switch's probe completes, the GPU may still read the previous storage, so the
    // residency changes only then. The retain taken in transfer_to_device is dropped last.
    gfx_usage_probe_ref probe{job_system::ctx_immediate, std::move(switched)};
    probe.then_release([this] {
        {
            UTL_spin_lock_guard guard(&buffer_lock());
            set_residency(residency_device);
        }
        release_self();
    });
}

void gfx_vk_managed_buffer::release_device_copy(const gfx_memory_ref&)
{
    // The buffer is held until the probe's release runs, so it outlives the deferred free below.
    retain_self();
    // The host copy is published first; the device copy is freed only after any work that may read
    // it has passed the probe.
    gfx_usage_probe_ref probe{job_system::ctx_immediate, set_storage(reference_of(m_host_buffer))};
    probe.then_release([this] {
        VkBuffer buffer;
        gfx_vk_allocation* allocation;
        {
            UTL_spin_lock_guard guard(&buffer_lock());
            // The device copy is read under the lock at probe time, so whichever copy is current
            // then is the one freed. If no copy is left, the members are null and nothing is
            // released.
            buffer = std::exchange(m_device_buffer, VK_NULL_HANDLE);
            allocation = std::exchange(m_device_allocation, nullptr);
            set_residency(residency_host);
        }
        if (buffer != VK_NULL_HANDLE)
            m_device.release_storage(buffer, allocation);
        release_self();
    });
}

// Retains and releases go through the gfx_memory_resource base, the same base that keep_alive and
// the bind receive.
void gfx_vk_managed_buffer::retain_self() { gfx_object::retain(static_cast<gfx_memory_resource*>(this)); }

void gfx_vk_managed_buffer::release_self() { gfx_object::release(static_cast<gfx_memory_resource*>(this)); }
