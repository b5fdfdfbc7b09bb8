/*
 * Implements the Vulkan static, aliasing and readback buffers. A static buffer in host memory, or
 * on an integrated GPU, gets its VkBuffer and mapped memory in the constructor and is written in
 * place. A device-local buffer on a discrete GPU is written into a staging transfer buffer, and
 * end_specify then either asks the memory controller for storage or queues a background copy. The
 * memory callback, the upload's main-thread continuation and readers of the reference share
 * m_buffer, m_allocation, m_ref and the request flags under m_lock. Each asynchronous step holds a
 * retain_self reference until it finishes. An aliasing buffer is bound to memory owned elsewhere
 * and aborts if specified. A readback buffer wraps a host-memory static buffer and records a
 * barrier and a copy into it.
 */
#include "core/gfx/Vulkan/gfx_vk_buffer.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/UTL_threadpool.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_buffer";

// Only gpu_to_cpu and cpu_only report host memory to the base class; every other usage, cpu_to_gpu
// included, is reported as device memory.
bool is_host_memory(std::uint32_t memory_usage)
{
    return memory_usage == gfx_vk_memory_usage_cpu_only || memory_usage == gfx_vk_memory_usage_gpu_to_cpu;
}

constexpr VkBufferUsageFlags transfer_bits = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Transfer source and destination bits are added to whatever usage was asked. This lets the buffer
// receive the staging copy and serve as a copy source.
VkBufferCreateInfo shared_buffer_info(const gfx_vk_buffer_device& device, std::uint64_t size, std::uint32_t usage)
{
    return gfx_vk_shared_buffer_info(device, size, gfx_vk_buffer_usage_flags(usage, device.device_addresses) |
                                                           transfer_bits);
}

} // namespace

gfx_vk_buffer_static::gfx_vk_buffer_static(const gfx_vk_buffer_device& device, std::string name, const void* owner,
                                           std::uint64_t size, std::uint32_t usage, std::uint32_t memory_usage,
                                           std::uint32_t pool)
    : gfx_buffer_static(device.device, std::move(name), owner, usage, size,
                        is_host_memory(memory_usage) ? gfx_memory_host : gfx_memory_device),
      m_device(device), m_memory_usage(memory_usage), m_pool(pool),
      m_defragmentable(memory_usage == gfx_vk_memory_usage_gpu_only && !(usage & gfx_buffer_usage::dynamic) &&
                       !device.sparse_memory)
{
    // Device-local memory of a discrete GPU is filled through staging: the
    // buffer waits for its contents.
    if (memory_usage == gfx_vk_memory_usage_gpu_only && !device.integrated)
        return;

    // This is the immediate path: memory is allocated synchronously with the mapped flag, bound
    // and published here. mapped_data() is therefore non-null, and begin_specify hands out the
    // buffer's own memory.
    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = size;
    buffer_info.usage = gfx_vk_buffer_usage_flags(usage, device.device_addresses) | transfer_bits;
    buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    gfx_vk_check_result(vkCreateBuffer(device.vk_device, &buffer_info, g_vk_allocation_callbacks, &m_buffer));
    gfx_vk_memory_request request = storage_request(false, gfx_vk_alloc_mapped);
    gfx_vk_buffer_memory_requirements(request, device.vk_device, m_buffer);
    m_allocation = device.memory->allocate_now(request, false);
    m_allocation->bind_buffer(m_buffer);
    // This release store pairs with the acquire load in mapped_data(). A thread that reads the
    // pointer also sees the allocation bound before it.
    m_mapped.store(m_allocation->mapped_data(), std::memory_order_release);
    publish(m_buffer);
}

gfx_vk_buffer_static::~gfx_vk_buffer_static()
{
    // A deferred buffer whose memory never arrived has no VkBuffer and nothing to release.
    if (m_buffer != VK_NULL_HANDLE)
        m_device.release_storage(m_buffer, m_allocation);
}

VkBuffer gfx_vk_buffer_static::vk_buffer() const
{
    // m_buffer may be written by the memory controller's callback on another thread, so even this
    // read takes the lock.
    UTL_spin_lock_guard guard(&m_lock);
    return m_buffer;
}

gfx_memory_ref gfx_vk_buffer_static::get_memory_ref()
{
    UTL_spin_lock_guard guard(&m_lock);
    return m_ref;
}

bool gfx_vk_buffer_static::may_delete_now()
{
    // The base class must agree first. Without a resource pool the buffer goes at once; otherwise
    // the pool decides from m_registered.
    if (!gfx_buffer_static::may_delete_now())
        return false;
    if (m_device.resources == nullptr)
        return true;
    return m_device.resources->may_delete_now(gfx_vk_pool_list::buffers, static_cast<gfx_memory_resource*>(this),
                                              m_registered);
}

void gfx_vk_buffer_static::register_for_defragmentation()
{
    // The m_registered check makes repeated calls harmless. Both the provide path and every upload
    // continuation call this.
    if (m_defragmentable && m_device.resources != nullptr && !m_registered)
        m_device.resources->register_object(gfx_vk_pool_list::buffers, static_cast<gfx_memory_resource*>(this),
                                            m_registered);
}

void* gfx_vk_buffer_static::begin_specify()
{
    // With mapped memory the caller writes the buffer directly, and no staging is made.
    if (void* mapped = mapped_data())
        return mapped;
    if (get_usage() & gfx_buffer_usage::dynamic) {
        // Specified again and again: one staging buffer for its life, and not
        // ready until the next upload.
        if (!m_staging)
            m_staging = m_device.transfers->create_transfer_buffer(get_usage(), 0, get_size(), get_name());
        reset();
    } else {
        // A non-dynamic buffer gets a fresh staging buffer on each specify. An earlier one still
        // needed by a pending upload lives on in that upload's capture.
        m_staging = m_device.transfers->create_transfer_buffer(get_usage(), 0, get_size(), get_name());
    }
    return m_staging->mapped_address(0);
}

void gfx_vk_buffer_static::end_specify()
{
    // Non-dedicated allocations are flushed through their allocator's pages; dedicated ones are
    // not flushed here. Either way the buffer is ready at once, with no upload.
    if (mapped_data() != nullptr) {
        gfx_vk_allocation* allocation = m_allocation;
        if (!allocation->dedicated())
            allocation->allocator->flush(allocation->pages);
        mark_ready();
        return;
    }
    // There are three cases. With no VkBuffer and no request yet, request_storage(false) is
    // submitted, and its callback uploads. With memory already on its way, the claim records that
    // an upload is wanted, vk_buffer() is still null and nothing happens now. Once the buffer
    // exists, the upload is queued here.
    if (claim_storage_request(true))
        request_storage(false);
    else if (vk_buffer() != VK_NULL_HANDLE)
        upload();
}

void gfx_vk_buffer_static::invalidate_mapped()
{
    UTL_spin_lock_guard guard(&m_lock);
    if (m_allocation != nullptr && mapped_data() != nullptr)
        m_allocation->invalidate_mapped();
}

void gfx_vk_buffer_static::provide_storage()
{
    // This is like end_specify but asks for no upload. Once storage exists the buffer is simply
    // marked ready.
    if (claim_storage_request(false))
        request_storage(true);
    else if (vk_buffer() != VK_NULL_HANDLE)
        mark_ready();
}

bool gfx_vk_buffer_static::claim_storage_request(bool upload)
{
    UTL_spin_lock_guard guard(&m_lock);
    // This check and the flags share the lock the memory callback takes to set m_buffer.
    // m_storage_requested is never cleared, so at most one request is ever submitted per buffer.
    if (m_buffer != VK_NULL_HANDLE)
        return false;
    if (m_storage_requested) {
        // The wish for an upload only ever turns on. A provide_storage after an end_specify does
        // not cancel the upload.
        m_upload_wanted = m_upload_wanted || upload;
        return false;
    }
    m_storage_requested = true;
    return true;
}

VkBufferCreateInfo gfx_vk_buffer_static::buffer_create_info() const
{
    VkBufferCreateInfo create_info = shared_buffer_info(m_device, get_size(), get_usage());
    // On sparse-memory devices these buffers are made with sparse binding. A copy built from this
    // info matches that.
    if (m_device.sparse_memory)
        create_info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT;
    return create_info;
}

gfx_vk_allocation* gfx_vk_buffer_static::movable_allocation() const
{
    UTL_spin_lock_guard guard(&m_lock);
    if (m_buffer == VK_NULL_HANDLE || m_allocation == nullptr || m_allocation->dedicated() || m_ref.offset != 0 ||
        mapped_data() != nullptr)
        return nullptr;
    return m_allocation;
}

void gfx_vk_buffer_static::replace_buffer(VkBuffer buffer)
{
    // Naming and the address query run outside the lock; only the swap of handle and address is
    // done under it. get_memory_ref therefore sees either the old pair or the new one, and the
    // size and offset stay as they were.
    gfx_vk_name_buffer(m_device, buffer, get_name());
    VkDeviceAddress address = gfx_vk_buffer_address(m_device, buffer);
    UTL_spin_lock_guard guard(&m_lock);
    m_buffer = buffer;
    m_ref.buffer = reinterpret_cast<std::uint64_t>(buffer);
    m_ref.address = address;
    set_address(address);
}

void gfx_vk_buffer_static::refresh_allocation_info()
{
    UTL_spin_lock_guard guard(&m_lock);
    m_allocation->refresh_page_info();
}

void gfx_vk_buffer_static::request_storage(bool for_provide)
{
    VkBufferCreateInfo create_info = buffer_create_info();
    VkBuffer buffer = VK_NULL_HANDLE;
    // The VkBuffer is made first so its memory requirements can be queried. It stays local until
    // the callback stores it.
    gfx_vk_check_result(vkCreateBuffer(m_device.vk_device, &create_info, g_vk_allocation_callbacks, &buffer));

    gfx_vk_memory_request request =
            storage_request(for_provide, gfx_vk_alloc_mapped | gfx_vk_alloc_within_budget);
    // When only storage is provided, a sparse buffer may take several pages; otherwise one page.
    if (for_provide)
        request.single_page = !m_device.sparse_memory;
    gfx_vk_buffer_memory_requirements(request, m_device.vk_device, buffer);
    // This reference keeps the object alive while the request is pending, even if every user
    // reference drops. The callback releases it as its last step.
    retain_self();
    request.callback = [this, buffer, for_provide](gfx_vk_allocation* allocation) {
        // For sparse binding the pending flag is set before binding. Any publish in between then
        // writes address 0 until publish_address_when_bound fills the real one in.
        bool sparse = m_device.sparse_memory && m_device.bind_sparse;
        if (sparse) {
            UTL_spin_lock_guard guard(&m_lock);
            m_address_pending = true;
        }
        gfx_vk_bind_buffer_storage(m_device, static_cast<gfx_memory_resource*>(this), allocation, buffer);
        if (sparse)
            publish_address_when_bound(buffer);
        gfx_vk_name_buffer(m_device, buffer, get_name());
        bool upload_wanted;
        {
            // The handle is stored and m_upload_wanted is read in one locked section. A racing
            // end_specify is then either seen here, through the flag, or finds the buffer set and
            // uploads itself.
            UTL_spin_lock_guard guard(&m_lock);
            m_allocation = allocation;
            m_buffer = buffer;
            // A request made for end_specify always wants the contents uploaded.
            upload_wanted = m_upload_wanted || !for_provide;
        }
        // The provide path publishes at once, with a mapped pointer that is null unless the memory
        // is host-visible. The specify path publishes only in the upload's continuation.
        if (for_provide) {
            m_mapped.store(allocation->mapped_data(), std::memory_order_release);
            publish(buffer);
            register_for_defragmentation();
            mark_ready();
        }
        if (upload_wanted)
            upload();
        release_self();
    };
    m_device.memory->submit(std::move(request));
}

gfx_vk_memory_request gfx_vk_buffer_static::storage_request(bool for_buffer, std::uint32_t flags) const
{
    gfx_vk_memory_request request;
    request.single_page = true;
    request.for_buffer = for_buffer;
    request.pool = m_pool;
    request.allocation_flags = flags;
    request.usage = m_memory_usage;
    request.tracked = true;
    return request;
}

void gfx_vk_buffer_static::publish(VkBuffer buffer)
{
    UTL_spin_lock_guard guard(&m_lock);
    // A sparse buffer's address is given out only once its binds have been
    // submitted on every queue (publish_address_when_bound).
    VkDeviceAddress address = m_address_pending ? 0 : gfx_vk_buffer_address(m_device, buffer);
    // The reference covers the whole buffer from offset 0 and carries the address, which is 0
    // while sparse binds are pending.
    m_ref = {reinterpret_cast<std::uint64_t>(buffer), get_size(), 0, address};
    set_address(address);
}

void gfx_vk_buffer_static::publish_address_when_bound(VkBuffer buffer)
{
    retain_self();
    m_device.when_sparse_binds_flushed([this, buffer] {
        VkDeviceAddress address = gfx_vk_buffer_address(m_device, buffer);
        {
            UTL_spin_lock_guard guard(&m_lock);
            m_address_pending = false;
            // replace_buffer may have swapped the VkBuffer in the meantime. The address is written
            // only when the reference still names the buffer it was queried for.
            if (m_ref.buffer == reinterpret_cast<std::uint64_t>(buffer)) {
                m_ref.address = address;
                set_address(address);
            }
        }
        release_self();
    });
}

void gfx_vk_buffer_static::mark_ready()
{
    // Both the provide path and the upload path end here. The is_done check lets whichever comes
    // second do nothing.
    if (!is_done())
        mark_done();
}

void gfx_vk_buffer_static::upload()
{
    // The staging buffer travels with the upload: a later begin_specify may
    // replace m_staging before this copy has run.
    gfx_object_handle<gfx_transfer_buffer> staging = m_staging;
    // The handle is read once, now; the copy and the continuation use this value, not whatever
    // m_buffer holds later.
    VkBuffer buffer = vk_buffer();
    retain_self();
    m_device.transfers->enqueue(gfx_transfer_background, [this, staging, buffer](gfx_transfer_encoder* encoder) {
        gfx_memory_ref target{reinterpret_cast<std::uint64_t>(buffer), get_size(), 0, 0};
        encoder->copy_buffer(staging->get_memory_ref(), target, get_size());
        // The encoder keeps this buffer and the staging buffer alive until the copy has run.
        // retain_self separately covers the main-thread continuation.
        encoder->keep_alive(static_cast<gfx_memory_resource*>(this));
        encoder->keep_alive(static_cast<gfx_memory_resource*>(staging.get()));
        encoder->add_continuation(UTL_make_continuation(job_system::ctx_main_thread, [this, buffer, used = staging.get()] {
            publish(buffer);
            // Only the staging buffer of this upload: a newer one holds newer contents.
            if (!(get_usage() & gfx_buffer_usage::dynamic) && m_staging.get() == used)
                m_staging.reset();
            register_for_defragmentation();
            mark_ready();
            release_self();
        }));
    });
}

void gfx_vk_buffer_static::retain_self() { gfx_object::retain(static_cast<gfx_memory_resource*>(this)); }

void gfx_vk_buffer_static::release_self() { gfx_object::release(static_cast<gfx_memory_resource*>(this)); }

gfx_vk_aliasing_buffer_static::gfx_vk_aliasing_buffer_static(const gfx_vk_buffer_device& device, std::string name,
                                                             const void* owner, std::uint64_t size,
                                                             std::uint32_t usage, VkDeviceMemory memory,
                                                             VkDeviceSize offset)
    : gfx_buffer_static(device.device, std::move(name), owner, usage, size), m_device(device)
{
    VkBufferCreateInfo info = shared_buffer_info(device, size, usage);
    // Neither result is examined: the memory is the view's, already made.
    vkCreateBuffer(device.vk_device, &info, g_vk_allocation_callbacks, &m_buffer);
    vkBindBufferMemory(device.vk_device, m_buffer, memory, offset);
    // The reference is whole-buffer at offset 0 with its device address. Nothing is deferred, so
    // get_memory_ref reads it without a lock.
    m_ref = {reinterpret_cast<std::uint64_t>(m_buffer), size, 0, gfx_vk_buffer_address(device, m_buffer)};
    set_address(m_ref.address);
}

gfx_vk_aliasing_buffer_static::~gfx_vk_aliasing_buffer_static()
{
    // Only the VkBuffer is destroyed here; the memory it was bound to is not freed by this class.
    vkDestroyBuffer(m_device.vk_device, m_buffer, g_vk_allocation_callbacks);
}

void* gfx_vk_aliasing_buffer_static::begin_specify()
{
    gfx_abort(source_name, __LINE__, "begin_specify() can't be called on an aliased buffer");
}

void gfx_vk_aliasing_buffer_static::end_specify()
{
    gfx_abort(source_name, __LINE__, "end_specify() can't be called on an aliased buffer");
}

void gfx_vk_aliasing_buffer_static::provide_storage()
{
    gfx_abort(source_name, __LINE__, "provide_storage() can't be called on an aliased buffer");
}

gfx_vk_readback_buffer::gfx_vk_readback_buffer(const gfx_vk_buffer_device& device, std::string name,
                                               std::uint64_t size, std::uint32_t usage)
    : gfx_readback_buffer(device.device, name, nullptr), m_size(size),
      m_buffer(new gfx_vk_buffer_static(device, std::move(name), static_cast<gfx_memory_resource*>(this), size, usage,
                                        usage != 0 ? gfx_vk_memory_usage_gpu_to_cpu : gfx_vk_memory_usage_cpu_only,
                                        gfx_vk_memory_pool_temporary))
{
    set_memory_size(size);
    // The inner buffer is never specified or uploaded, so it is marked done here; nothing else
    // would complete it.
    if (!m_buffer->is_done())
        m_buffer->mark_done();
}

std::byte* gfx_vk_readback_buffer::get_mapped_data()
{
    // The invalidation runs on every call, so each read sees what the latest copy wrote.
    m_buffer->invalidate_mapped();
    return static_cast<std::byte*>(m_buffer->mapped_data());
}

void gfx_vk_readback_buffer::copy_from(gfx_command_buffer* command_buffer, gfx_buffer* source,
                                       std::uint64_t source_offset, UTL_continuation&& done)
{
    auto& commands = static_cast<gfx_vk_command_buffer&>(*command_buffer);
    const gfx_memory_ref from = source->get_memory_ref();
    const gfx_memory_ref to = m_buffer->get_memory_ref();

    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Every earlier stage: a top-of-pipe source would not wait for the writes
    // the copy is meant to see.
    commands.barriers().add_memory_barrier(barrier, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                           VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The copy below is recorded straight with vkCmdCopyBuffer, outside the batch. The barrier
    // must be recorded before it.
    commands.flush_barriers();

    // The readback's full size is copied. For example, with from.offset 256, source_offset 64 and
    // m_size 1024, source bytes 320 to 1343 land at to.offset, so the source must hold that range.
    VkBufferCopy region{from.offset + source_offset, to.offset, m_size};
    vkCmdCopyBuffer(commands.get_vk_command_buffer(), reinterpret_cast<VkBuffer>(from.buffer),
                    reinterpret_cast<VkBuffer>(to.buffer), 1, &region);
    // Its memory goes through the deferred release, which waits only for
    // work already submitted: a release before this buffer is submitted
    // would free the destination of the copy.
    command_buffer->keep_alive(static_cast<gfx_memory_resource*>(this));
    command_buffer->add_continuation(std::move(done));
}
