#pragma once
// A piece of device memory as the buffers and images of the backend hold it:
// made and freed only by the memory controller (gfx_vk_memory_controller).
// Either pages of the allocator (one page unless a sparse resource asked for
// several), or dedicated memory that the request's own allocate function made.
//
// Threads: an allocation belongs to one resource; it is bound once, by the
// thread that received it, before anything records a use of the resource.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>

class gfx_vk_allocation {
public:
    // Binds the whole buffer (or image) to the allocation: dedicated memory at
    // offset 0, else the one page at its offset. Several pages are a fatal
    // assertion: such an allocation is bound with sparse binds.
    void bind_buffer(VkBuffer buffer);
    void bind_image(VkImage image);

    // The host address of page 0 of a mapped, host-visible allocation; null otherwise.
    void* mapped_data() const { return m_allocation_infos.empty() ? nullptr : m_allocation_infos[0].mapped_data; }
    bool dedicated() const { return pages.empty(); }

    std::uint32_t memory_type = 0;
    // Generation of its pool record when it was made (pools other than the main one).
    std::uint32_t generation = 0;
    VkDeviceMemory dedicated_memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    std::uint32_t pool = 0;
    UTL_small_vector<gfx_vk_alloc_allocation, 8> pages;
    UTL_small_vector<gfx_vk_alloc_allocation_info, 8> m_allocation_infos; // one per page, in page order
    gfx_vk_alloc_allocator* allocator = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    bool tracked = false;
};
