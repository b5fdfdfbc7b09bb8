#pragma once
// Static and aliasing buffers of the Vulkan backend.
//
// A static buffer is written between begin_specify and end_specify (or only
// given storage by provide_storage) and then used through its published
// memory reference; its waitable (the UTL_continuable part) completes when
// the contents are usable. Host-visible buffers are written in place.
// Device-local buffers on a discrete GPU are filled from a staging transfer
// buffer by a background upload (transfer execution 1); their VkBuffer and
// memory are made only when contents or storage are first asked for, the
// memory arriving asynchronously, and their reference names no buffer until
// the first upload has executed.
//
// An aliasing buffer lies in memory that somebody else owns (an aliasing
// storage view); it is bound at construction and can only be used, never
// specified.
//
// Threads: made and specified by one thread at a time; the memory arrives on
// a memory-controller thread and the upload completes on the main run loop,
// each keeping the buffer alive with a reference. get_memory_ref may be
// called on any thread.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_buffer.h"
#include "core/platform/UTL_spin_lock.h"

#include <atomic>
#include <cstdint>
#include <string>

class gfx_vk_buffer_static final : public gfx_buffer_static {
public:
    // `memory_usage`: a gfx_vk_memory_usage value; 2 and 4 are host memory.
    // `device` must outlive the buffer.
    gfx_vk_buffer_static(const gfx_vk_buffer_device& device, std::string name, const void* owner, std::uint64_t size,
                         std::uint32_t usage, std::uint32_t memory_usage, std::uint32_t pool);
    // Releases the VkBuffer and its memory after the GPU work submitted so far.
    ~gfx_vk_buffer_static() override;

    gfx_memory_ref get_memory_ref() override;
    // A buffer registered for defragmentation is not deleted by its last
    // release: it goes to the resource pool's pending release.
    bool may_delete_now() override;
    void* begin_specify() override;
    void end_specify() override;
    void provide_storage() override;

    // Device-local, not specified again and again, not sparse: the memory
    // defragmenter may move it.
    bool defragmentable() const { return m_defragmentable; }
    // The gfx_vk_memory_usage value the buffer's memory was asked with.
    std::uint32_t memory_usage() const { return m_memory_usage; }
    // In the resource pool's buffer registry (guarded by the pool's lock).
    bool registered() const { return m_registered; }
    VkBuffer vk_buffer() const;
    // For the memory defragmenter: the allocation of a buffer that may move
    // now (its own memory, unmapped, a VkBuffer at offset 0), else none.
    gfx_vk_allocation* movable_allocation() const;
    // How the buffer's VkBuffer was made (a copy is made alike).
    VkBufferCreateInfo buffer_create_info() const;
    // The VkBuffer that now holds the contents (bound at the allocation's new
    // place): published with its address and named. The old one is the
    // caller's to destroy once the GPU is done with it.
    void replace_buffer(VkBuffer buffer);
    // Reads the allocation's place again after the allocator moved it.
    void refresh_allocation_info();
    // The host address of the buffer's memory when it is host-visible and
    // mapped; null otherwise.
    void* mapped_data() const { return m_mapped.load(std::memory_order_acquire); }
    // Before the host reads what the GPU wrote into its mapped memory.
    void invalidate_mapped();

private:
    // True when memory must be asked for now; else the buffer exists, or
    // memory is on its way (`upload` then marks an upload as wanted).
    bool claim_storage_request(bool upload);
    void request_storage(bool for_provide);
    gfx_vk_memory_request storage_request(bool for_buffer, std::uint32_t flags) const;
    void publish(VkBuffer buffer);
    void publish_address_when_bound(VkBuffer buffer);
    void mark_ready();
    void register_for_defragmentation();
    void upload();
    void retain_self();
    void release_self();

    const gfx_vk_buffer_device& m_device;
    std::uint32_t m_memory_usage;
    std::uint32_t m_pool;
    std::atomic<void*> m_mapped{nullptr};
    gfx_object_handle<gfx_transfer_buffer> m_staging;
    bool m_defragmentable;
    bool m_registered = false; // changed under the resource pool's lock

    // Between the specifying thread, the memory controller's thread that
    // delivers deferred memory, the main thread that publishes uploads, and
    // readers of the reference.
    mutable UTL_spin_lock m_lock;
    gfx_vk_allocation* m_allocation = nullptr;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    gfx_memory_ref m_ref;
    // Memory was asked for and has not arrived: what is asked meanwhile is
    // done on its arrival (an upload of the newest contents).
    bool m_storage_requested = false;
    bool m_upload_wanted = false;
    // Sparse binds are queued and not yet submitted on every queue.
    bool m_address_pending = false;
};

class gfx_vk_aliasing_buffer_static final : public gfx_buffer_static {
public:
    // Binds a new VkBuffer to `memory` at `offset`.
    gfx_vk_aliasing_buffer_static(const gfx_vk_buffer_device& device, std::string name, const void* owner,
                                  std::uint64_t size, std::uint32_t usage, VkDeviceMemory memory,
                                  VkDeviceSize offset);
    // Destroys the VkBuffer at once: the memory belongs to the view.
    ~gfx_vk_aliasing_buffer_static() override;

    gfx_memory_ref get_memory_ref() override { return m_ref; }
    // Fatal: an aliasing buffer is never specified nor given storage.
    void* begin_specify() override;
    void end_specify() override;
    void provide_storage() override;

    VkBuffer vk_buffer() const { return m_buffer; }

private:
    const gfx_vk_buffer_device& m_device;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    gfx_memory_ref m_ref;
};

// Host memory that receives a copy of a GPU buffer range: an inner static
// buffer in host memory (cached for reading when it has usage bits), made,
// bound and mapped at construction.
class gfx_vk_readback_buffer final : public gfx_readback_buffer {
public:
    // `device` must outlive the buffer.
    gfx_vk_readback_buffer(const gfx_vk_buffer_device& device, std::string name, std::uint64_t size,
                           std::uint32_t usage);

    gfx_memory_ref get_memory_ref() override { return m_buffer->get_memory_ref(); }
    // Records, on a Vulkan command buffer being recorded, a barrier after
    // every earlier write and the copy of this buffer's size from `source`
    // at `source_offset`; `done` runs when the command buffer has completed.
    // The command buffer keeps this buffer alive until then.
    void copy_from(gfx_command_buffer* command_buffer, gfx_buffer* source, std::uint64_t source_offset,
                   UTL_continuation&& done) override;
    // The copied bytes, made visible to the host first (memory that is not coherent).
    std::byte* get_mapped_data() override;

    std::uint64_t get_size() const { return m_size; }
    const gfx_vk_buffer_static& inner() const { return *m_buffer; }

private:
    std::uint64_t m_size;
    gfx_object_handle<gfx_vk_buffer_static> m_buffer;
};
