#pragma once
// The allocator's device on Vulkan: vkAllocateMemory (tagged for device
// addresses when buffers use them), vkFreeMemory, vkMapMemory,
// vkFlushMappedMemoryRanges, vkInvalidateMappedMemoryRanges, vkBind*Memory, and the heap budgets of
// VK_EXT_memory_budget when the device enabled it.
//
// Any thread (Vulkan's own rules: the allocator never maps one memory object
// from two threads at once).
#include "core/gfx/Vulkan/gfx_vk_alloc_device_memory.h"

#include <atomic>
#include <cstdint>

class gfx_vk_alloc_vulkan_memory final : public gfx_vk_alloc_device_memory {
public:
    struct options {
        bool device_addresses = false; // bufferDeviceAddress is enabled
        bool memory_budget = false;    // VK_EXT_memory_budget is enabled
    };

    gfx_vk_alloc_vulkan_memory(VkPhysicalDevice physical_device, VkDevice device, options chosen);

    VkResult allocate(std::uint32_t memory_type, VkDeviceSize size, VkDeviceMemory* memory) override;
    void free(VkDeviceMemory memory) override;
    VkResult map(VkDeviceMemory memory, void** data) override;
    VkResult flush(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) override;
    VkResult invalidate(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) override;
    VkResult bind_buffer(VkBuffer buffer, VkDeviceMemory memory, VkDeviceSize offset) override;
    VkResult bind_image(VkImage image, VkDeviceMemory memory, VkDeviceSize offset) override;
    bool query_budgets(std::uint32_t heap_count, VkDeviceSize* usage, VkDeviceSize* budget) override;

    // vkAllocateMemory calls made so far (benchmarks and tests count them).
    std::uint64_t allocation_calls() const { return m_allocation_calls.load(std::memory_order_relaxed); }

private:
    VkPhysicalDevice m_physical_device;
    VkDevice m_device;
    options m_options;
    std::atomic<std::uint64_t> m_allocation_calls{0};
};
