#pragma once
// What the allocator layer asks of the device: pieces of device memory,
// mapping, flushing and invalidating, binding, and the driver's heap budgets. The program uses
// the Vulkan form (gfx_vk_alloc_vulkan_memory); GPU-free tests give the
// allocator a fake that hands out made-up handles and host memory.
//
// Any thread: the allocator calls it from whatever thread allocates, frees or
// binds, never twice at once for the same VkDeviceMemory's mapping.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>

class gfx_vk_alloc_device_memory {
public:
    virtual ~gfx_vk_alloc_device_memory() = default;

    virtual VkResult allocate(std::uint32_t memory_type, VkDeviceSize size, VkDeviceMemory* memory) = 0;
    // Freeing mapped memory also unmaps it.
    virtual void free(VkDeviceMemory memory) = 0;
    // Maps the whole memory object.
    virtual VkResult map(VkDeviceMemory memory, void** data) = 0;
    virtual VkResult flush(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) = 0;
    // Makes the device's writes to the range visible to host reads.
    virtual VkResult invalidate(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) = 0;
    virtual VkResult bind_buffer(VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset) = 0;
    virtual VkResult bind_image(VkImage image, VkDeviceMemory memory, VkDeviceSize offset) = 0;
    // The driver's usage and budget of each heap (VK_EXT_memory_budget);
    // false when the device does not report them.
    virtual bool query_budgets(std::uint32_t heap_count, VkDeviceSize* usage, VkDeviceSize* budget) = 0;
};
