// The memory controller on the real driver of the test machine: buffers made
// with vkCreateBuffer get their memory through the controller and are bound
// to it, with the validation layer watching.
#include "core/gfx/Vulkan/gfx_vk_alloc_vulkan_memory.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A bare logical device on the picked adapter, one queue, for memory only.
// The program's own logical device takes its place once it exists.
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

    VkDevice device() const { return m_device; }
    gfx_vk_alloc_vulkan_memory* vulkan_memory = nullptr;

private:
    VkPhysicalDevice m_physical_device = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    facts m_facts;
};

class MemoryOnLavapipe : public testing::Test {
protected:
    void SetUp() override
    {
        if (!vk_test_gpu::available())
            GTEST_SKIP() << "needs an X display";
    }
};

TEST_F(MemoryOnLavapipe, a_thousand_small_buffers_share_a_few_device_allocations)
{
    vk_validation_watch watch;
    ASSERT_TRUE(vk_test_gpu::startup_status().is_acceptable());
    lavapipe_memory_device device;
    ASSERT_NE(device.device(), VK_NULL_HANDLE);
    gfx_vk_memory_controller controller(device);
    ASSERT_NE(device.vulkan_memory, nullptr);

    struct bound_buffer {
        VkBuffer buffer;
        gfx_vk_allocation* allocation;
    };
    std::vector<bound_buffer> buffers;
    for (int i = 0; i < 1000; ++i) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = 256 + 16 * (i % 64);
        info.usage = (i % 2 ? VK_BUFFER_USAGE_VERTEX_BUFFER_BIT : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) |
                     VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        VkBuffer buffer = VK_NULL_HANDLE;
        ASSERT_EQ(vkCreateBuffer(device.device(), &info, nullptr, &buffer), VK_SUCCESS);
        gfx_vk_memory_request request;
        gfx_vk_buffer_memory_requirements(request, device.device(), buffer);
        // Alternately device memory and host memory that stays mapped.
        request.usage = i % 2 ? gfx_vk_memory_usage_gpu_only : gfx_vk_memory_usage_cpu_only;
        request.allocation_flags = i % 2 ? 0 : std::uint32_t(gfx_vk_alloc_mapped);
        gfx_vk_allocation* allocation = controller.allocate_now(request, false);
        ASSERT_NE(allocation, nullptr);
        allocation->bind_buffer(buffer);
        if (i % 2 == 0) {
            ASSERT_NE(allocation->mapped_data(), nullptr);
            std::memset(allocation->mapped_data(), i & 0xff, info.size);
        }
        buffers.push_back({buffer, allocation});
    }
    // Counted at the driver: one vkAllocateMemory per block, not per buffer.
    EXPECT_LE(device.vulkan_memory->allocation_calls(), 4u);
    EXPECT_EQ(controller.allocator().device_memory_count(), device.vulkan_memory->allocation_calls());
    EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 1000u);

    for (const bound_buffer& bound : buffers) {
        vkDestroyBuffer(device.device(), bound.buffer, nullptr);
        controller.free(bound.allocation);
    }
    EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 0u);
}

} // namespace
