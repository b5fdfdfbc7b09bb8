#pragma once
// A bare logical device on the test GPU (the picked adapter, one queue of its
// first family) that gives the memory controller what it needs. Tests of
// memory and buffers use it until the program's own logical device runs
// queues. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_alloc_vulkan_memory.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"

#include <gtest/gtest.h>

#include <memory>

class lavapipe_memory_device final : public gfx_vk_memory_device {
public:
    lavapipe_memory_device()
    {
        gfx_vk_physical_device& adapter = vk_test_gpu::instance().pick_physical_device();
        m_physical_device = adapter.get_device();
        float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queue.queueFamilyIndex = adapter.queue_families()[0].family_index;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queue;
        EXPECT_EQ(vkCreateDevice(m_physical_device, &info, nullptr, &m_device), VK_SUCCESS);
        volkLoadDevice(m_device);
        vkGetPhysicalDeviceMemoryProperties(m_physical_device, &m_facts.memory_properties);
        m_facts.device = m_device;
        m_facts.buffer_image_granularity = adapter.properties().limits.bufferImageGranularity;
        m_facts.non_coherent_atom_size = adapter.properties().limits.nonCoherentAtomSize;
        vkGetDeviceQueue(m_device, queue.queueFamilyIndex, 0, &m_queue);
        m_queue_family = queue.queueFamilyIndex;
    }
    ~lavapipe_memory_device() { vkDestroyDevice(m_device, nullptr); }

    facts memory_facts() override { return m_facts; }
    std::unique_ptr<gfx_vk_alloc_device_memory> make_allocator_memory() override
    {
        auto memory = std::make_unique<gfx_vk_alloc_vulkan_memory>(m_physical_device, m_device,
                                                                   gfx_vk_alloc_vulkan_memory::options{});
        vulkan_memory = memory.get();
        return memory;
    }
    void wait_idle() override { vkDeviceWaitIdle(m_device); }
    bool is_idle() override { return true; }
    void flush_sparse_binds() override {}

    VkPhysicalDevice physical_device() const { return m_physical_device; }
    VkDevice device() const { return m_device; }
    VkQueue queue() const { return m_queue; }
    std::uint32_t queue_family() const { return m_queue_family; }
    gfx_vk_alloc_vulkan_memory* vulkan_memory = nullptr;

private:
    VkPhysicalDevice m_physical_device = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    std::uint32_t m_queue_family = 0;
    facts m_facts;
};
