#pragma once
// The Vulkan managed buffer: a host copy in mapped host memory for its whole
// life, and a device copy in device-local memory while the device's
// managed-buffer manager wants one. This class makes the copies, moves the
// contents and switches the published reference; the manager decides when.
//
// Threads: specified by one thread at a time; the device copy's memory
// arrives on a memory-controller thread, copies complete on the thread that
// sees the transfer execute, probes fire where the queues retire. A reference
// held across each step keeps the buffer alive.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_managed_buffer.h"

#include <cstdint>
#include <functional>
#include <string>

class gfx_transfer_encoder;

class gfx_vk_managed_buffer final : public gfx_managed_buffer {
public:
    // `usage`: Vulkan usage flags without transfer or device-address bits.
    // `device` must outlive the buffer.
    gfx_vk_managed_buffer(const gfx_vk_buffer_device& device, std::string name, gfx_managed_buffer_manager* manager,
                          std::uint64_t size, VkBufferUsageFlags usage);
    // Both copies go to the deferred release.
    ~gfx_vk_managed_buffer() override;

    void* begin_specify() override;
    void end_specify() override;
    void provide_storage() override;
    void transfer_to_device(const gfx_memory_ref& source) override;
    void release_device_copy(const gfx_memory_ref& device_copy) override;

    VkBuffer host_buffer() const { return m_host_buffer; }

    // For the memory defragmenter. A device-resident buffer whose device copy
    // has one page of its own memory is held (residency 3, the manager leaves
    // it alone) and its allocation answered; otherwise none.
    gfx_vk_allocation* hold_for_defragmentation();
    // How the device copy's VkBuffer is made (a moved copy is made alike).
    VkBufferCreateInfo device_copy_create_info() const;
    // The moved device copy, bound at the allocation's new place, is
    // published (storage, address) and named; the old VkBuffer is the
    // caller's to destroy once the GPU is done with it.
    void replace_device_buffer(VkBuffer buffer);
    // The allocation's place read again after the allocator moved it.
    void refresh_device_allocation();
    // Device-resident again once the defragmentation has ended.
    void end_defragmentation();
    // Null while the buffer has no device copy.
    VkBuffer device_buffer();

private:
    using device_copy_ready = std::function<void(VkBuffer, gfx_vk_allocation*)>;

    // Creates the device copy's VkBuffer and asks for its memory; `ready`
    // runs once it is bound.
    void create_device_copy(device_copy_ready ready);
    // The device copy exists: the copy on the transfer batch, switched after it executed.
    void transfer_to_device_later(const gfx_memory_ref& source, VkBuffer buffer);
    // A large buffer: switched at once, copied on the graphics batch.
    void transfer_to_device_right_meow(const gfx_memory_ref& source, VkBuffer buffer);
    // The copy into the device copy, keeping the buffer alive with the encoder.
    void record_copy(gfx_transfer_encoder* encoder, const gfx_memory_ref& source, VkBuffer buffer);
    // The device copy is published: device-resident once the probe of the
    // switch completes (the GPU no longer reads the host copy); drops the
    // move's reference.
    void settle_on_device(const gfx_memory_ref& ref, gfx_object_handle<gfx_usage_probe> switched);
    void keep_device_copy(VkBuffer buffer, gfx_vk_allocation* allocation);
    void publish_host_copy();
    gfx_memory_ref reference_of(VkBuffer buffer) const;
    void retain_self();
    void release_self();

    const gfx_vk_buffer_device& m_device;
    gfx_vk_allocation* m_host_allocation = nullptr;
    gfx_vk_allocation* m_device_allocation = nullptr; // under the buffer's lock
    VkBuffer m_host_buffer = VK_NULL_HANDLE;
    VkBuffer m_device_buffer = VK_NULL_HANDLE; // under the buffer's lock
    VkBufferUsageFlags m_vk_usage;
};
