#pragma once
// The staging buffer of uploads and read-backs: a persistently mapped host
// buffer, made only by the transfer coordinator (create_transfer_buffer).
// Kind 1 is written by the GPU and read by the host (it gets the
// transfer-destination usage); any other kind is upload staging, which the
// GPU only reads.
//
// Threads: made on any thread; the host writes (or reads) its bytes on one
// thread at a time, around the transfers that use it.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_buffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

class gfx_vk_transfer_buffer final : public gfx_transfer_buffer {
public:
    // `device` must outlive the buffer.
    gfx_vk_transfer_buffer(const gfx_vk_buffer_device& device, std::string name, std::uint32_t usage,
                           std::uint32_t kind, std::uint64_t size);
    // The buffer and its memory go once the GPU work submitted so far is done.
    ~gfx_vk_transfer_buffer() override;

    std::byte* mapped_address(std::uint64_t offset) override { return m_mapped + offset; }
    void invalidate_mapped() override { m_allocation->invalidate_mapped(); }
    VkBuffer vk_buffer() const { return m_buffer; }

private:
    const gfx_vk_buffer_device& m_device;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    gfx_vk_allocation* m_allocation = nullptr;
    std::byte* m_mapped = nullptr;
};
