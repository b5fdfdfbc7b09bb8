#pragma once
// The Vulkan side of the streaming-buffer allocator: blocks are VkBuffers
// with memory from the memory controller, bound whole. Host-written
// allocators keep their blocks persistently mapped, so streaming writes never
// map or unmap; GPU-only allocators hand out references the host must not
// write through. The graphics layer (gfx_buffer_allocator) decides when
// blocks are made, reused and freed.
//
// Threads: as gfx_buffer_allocator (one thread per allocator); memory comes
// through the controller's immediate path, which has its own locks.
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/gfx_buffer_allocator.h"

#include <cstdint>

class gfx_vk_buffer_allocator final : public gfx_buffer_allocator {
public:
    enum class writer {
        host, // mapped blocks, for the streaming buffers
        gpu,  // unmapped device-local blocks
    };

    // `device` must outlive the allocator.
    gfx_vk_buffer_allocator(const gfx_vk_buffer_device& device, std::uint32_t usage, writer written_by);
    ~gfx_vk_buffer_allocator() override;

    // Memory usage of host-written blocks: device-local host-visible memory
    // when the data is constants or descriptors or the device has resizable
    // BAR, else host-visible memory avoiding device-local.
    static std::uint32_t host_written_memory_usage(std::uint32_t usage, bool rebar);

    std::uint32_t memory_usage() const { return m_memory_usage; }
    bool unmapped() const { return m_unmapped; }

    void flush_range(const gfx_memory_ref& ref, std::uint64_t bytes) override;

protected:
    block_handle create_block(std::uint64_t size) override;
    void destroy_block(block_handle block) override;

private:
    class block;

    const gfx_vk_buffer_device& m_device;
    bool m_unmapped;
    std::uint32_t m_memory_usage;
    std::uint32_t m_allocation_flags;
};
