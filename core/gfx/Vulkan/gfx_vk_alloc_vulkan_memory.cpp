/*
 * Forwards each device-memory request of the allocator to the matching Vulkan call on the device
 * it was built with, passing the instance's allocation callbacks to allocation and free. Two
 * options switch features on: device_addresses tags every allocation for buffer device addresses,
 * and memory_budget permits the budget query. The only state it changes is an atomic count of
 * allocate calls.
 */
#include "core/gfx/Vulkan/gfx_vk_alloc_vulkan_memory.h"

#include "core/gfx/Vulkan/gfx_vk_instance.h"

gfx_vk_alloc_vulkan_memory::gfx_vk_alloc_vulkan_memory(VkPhysicalDevice physical_device, VkDevice device,
                                                       options chosen)
    : m_physical_device(physical_device), m_device(device), m_options(chosen)
{
}

VkResult gfx_vk_alloc_vulkan_memory::allocate(std::uint32_t memory_type, VkDeviceSize size, VkDeviceMemory* memory)
{
    // Relaxed order is enough because the count is only a tally and orders no other memory access.
    m_allocation_calls.fetch_add(1, std::memory_order_relaxed);
    // A buffer that gives out its device address must sit in memory that was
    // allocated for addresses; blocks hold any buffer, so every block is.
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The flags struct is chained only when the option is set, since the device-address allocate
    // flag needs the bufferDeviceAddress feature enabled on the device.
    info.pNext = m_options.device_addresses ? &flags : nullptr;
    info.allocationSize = size;
    info.memoryTypeIndex = memory_type;
    return vkAllocateMemory(m_device, &info, g_vk_allocation_callbacks, memory);
}

void gfx_vk_alloc_vulkan_memory::free(VkDeviceMemory memory) { vkFreeMemory(m_device, memory, g_vk_allocation_callbacks); }

VkResult gfx_vk_alloc_vulkan_memory::map(VkDeviceMemory memory, void** data)
{
    // Offset 0 with VK_WHOLE_SIZE maps the entire object, so callers add their own offset to the
    // returned pointer.
    return vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, data);
}

namespace {

// Offset and size pass through unchanged, so keeping them within the limits Vulkan sets for
// flushing non-coherent memory is up to the caller.
VkMappedMemoryRange mapped_range(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size)
{
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = memory;
    range.offset = offset;
    range.size = size;
    return range;
}

} // namespace

VkResult gfx_vk_alloc_vulkan_memory::flush(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size)
{
    const VkMappedMemoryRange range = mapped_range(memory, offset, size);
    return vkFlushMappedMemoryRanges(m_device, 1, &range);
}

VkResult gfx_vk_alloc_vulkan_memory::invalidate(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size)
{
    const VkMappedMemoryRange range = mapped_range(memory, offset, size);
    return vkInvalidateMappedMemoryRanges(m_device, 1, &range);
}

VkResult gfx_vk_alloc_vulkan_memory::bind_buffer(VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset)
{
    return vkBindBufferMemory(m_device, buffer, memory, offset);
}

VkResult gfx_vk_alloc_vulkan_memory::bind_image(VkImage image, VkDeviceMemory memory, VkDeviceSize offset)
{
    return vkBindImageMemory(m_device, image, memory, offset);
}

bool gfx_vk_alloc_vulkan_memory::query_budgets(std::uint32_t heap_count, VkDeviceSize* usage, VkDeviceSize* budget)
{
    // Without the extension the output arrays are left untouched, so callers must not read them
    // after a false return.
    if (!m_options.memory_budget)
        return false;
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budgets{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2};
    properties.pNext = &budgets;
    vkGetPhysicalDeviceMemoryProperties2(m_physical_device, &properties);
    // The copy stops at whichever is smaller, heap_count or VK_MAX_MEMORY_HEAPS (16), so a
    // heap_count of 20 writes entries 0 to 15 only.
    for (std::uint32_t heap = 0; heap < heap_count && heap < VK_MAX_MEMORY_HEAPS; ++heap) {
        usage[heap] = budgets.heapUsage[heap];
        budget[heap] = budgets.heapBudget[heap];
    }
    return true;
}
