/*
 * Adapts the shared logical device to the memory-controller interface: the constructor copies
 * handles and limits once into m_facts, memory_facts() returns that copy, and
 * make_allocator_memory() builds a fresh allocator on each call. wait_idle waits on the whole
 * device, while is_idle and flush_sparse_binds do no work.
 */
#pragma once
// The memory side of the test program's shared device (its VkDevice and
// generic queue) for tests that run a memory controller of their own over
// it: the controller's blocks are its own and go with it. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_alloc_vulkan_memory.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"

#include <memory>

class lavapipe_memory_device final : public gfx_vk_memory_device {
public:
    explicit lavapipe_memory_device(gfx_vk_logical_device& shared)
        : m_physical_device(shared.get_physical_device_vk().get_device()),
          m_device(shared.get_device()),
          m_queue(shared.generic_queue()->get_queue()),
          m_queue_family(shared.generic_queue()->get_queue_family_index())
    {
        const VkPhysicalDeviceLimits& limits = shared.get_physical_device_vk().properties().limits;
        // The memory types and heaps are filled in here and never refreshed, so later
        // memory_facts() calls all see this one snapshot.
        vkGetPhysicalDeviceMemoryProperties(m_physical_device, &m_facts.memory_properties);
        m_facts.device = m_device;
        m_facts.buffer_image_granularity = limits.bufferImageGranularity;
        m_facts.non_coherent_atom_size = limits.nonCoherentAtomSize;
    }

    facts memory_facts() override { return m_facts; }
    std::unique_ptr<gfx_vk_alloc_device_memory> make_allocator_memory() override
    {
        auto memory = std::make_unique<gfx_vk_alloc_vulkan_memory>(m_physical_device, m_device,
                                                                   gfx_vk_alloc_vulkan_memory::options{});
        // Ownership passes to the caller through the returned unique_ptr; vulkan_memory only
        // points at the latest allocator and is not reset when that allocator is freed.
        vulkan_memory = memory.get();
        return memory;
    }
    void wait_idle() override { vkDeviceWaitIdle(m_device); }
    // Reports idle without asking the device.
    bool is_idle() override { return true; }
    void flush_sparse_binds() override {}

    VkPhysicalDevice physical_device() const { return m_physical_device; }
    VkDevice device() const { return m_device; }
    VkQueue queue() const { return m_queue; }
    std::uint32_t queue_family() const { return m_queue_family; }
    gfx_vk_alloc_vulkan_memory* vulkan_memory = nullptr;

private:
    VkPhysicalDevice m_physical_device;
    VkDevice m_device;
    VkQueue m_queue;
    std::uint32_t m_queue_family;
    facts m_facts;
};
