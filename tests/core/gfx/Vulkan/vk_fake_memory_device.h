#pragma once
// A logical device for the memory controller without a GPU: heaps and memory
// types as a test lays them out, and a device memory that counts its objects
// and can run out (fake_device_memory). Test thread only.
#include "core/gfx/Vulkan/fake_device_memory.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_test_support.h"

#include <algorithm>
#include <memory>
#include <vector>

inline constexpr VkDeviceSize GiB = 1ull << 30;

inline constexpr VkMemoryPropertyFlags DL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
inline constexpr VkMemoryPropertyFlags HV = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
inline constexpr VkMemoryPropertyFlags HC = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
inline constexpr VkMemoryPropertyFlags CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

struct heap_layout {
    std::vector<VkMemoryHeap> heaps;
    std::vector<VkMemoryType> types; // {propertyFlags, heapIndex}
};

inline VkPhysicalDeviceMemoryProperties properties_of(const heap_layout& layout)
{
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryHeapCount = static_cast<std::uint32_t>(layout.heaps.size());
    std::copy(layout.heaps.begin(), layout.heaps.end(), properties.memoryHeaps);
    properties.memoryTypeCount = static_cast<std::uint32_t>(layout.types.size());
    std::copy(layout.types.begin(), layout.types.end(), properties.memoryTypes);
    return properties;
}

// A discrete GPU: 8 GiB of device memory, a 256 MiB window of it the host
// can map, 16 GiB of host memory.
inline heap_layout discrete_gpu()
{
    return {{{8 * GiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {256 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {16 * GiB, 0}},
            {{DL, 0}, {HV | HC, 2}, {HV | HC | CACHED, 2}, {DL | HV | HC, 1}}};
}

class fake_memory_device final : public gfx_vk_memory_device {
public:
    explicit fake_memory_device(const heap_layout& layout = discrete_gpu())
        : state(std::make_shared<fake_device_memory_state>())
    {
        known.device = reinterpret_cast<VkDevice>(0x5eed);
        known.memory_properties = properties_of(layout);
        state->properties = known.memory_properties;
    }

    facts memory_facts() override { return known; }
    std::unique_ptr<gfx_vk_alloc_device_memory> make_allocator_memory() override
    {
        return std::make_unique<fake_device_memory>(state);
    }
    void wait_idle() override
    {
        ++wait_idle_calls;
        idle = true;
    }
    bool is_idle() override { return idle; }
    void flush_sparse_binds() override { ++sparse_flushes; }

    facts known;
    std::shared_ptr<fake_device_memory_state> state;
    int wait_idle_calls = 0;
    bool idle = true;
    int sparse_flushes = 0;
};

