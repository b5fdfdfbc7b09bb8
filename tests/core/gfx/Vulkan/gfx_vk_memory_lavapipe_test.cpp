// The memory controller on the real driver of the test machine: buffers made
// with vkCreateBuffer get their memory through the controller and are bound
// to it, with the validation layer watching.
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_memory_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MemoryOnLavapipe = vk_gpu_test;

TEST_F(MemoryOnLavapipe, a_thousand_small_buffers_share_a_few_device_allocations)
{
    lavapipe_memory_device memory(*device);
    gfx_vk_memory_controller controller(memory);
    ASSERT_NE(memory.vulkan_memory, nullptr);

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
        ASSERT_EQ(vkCreateBuffer(memory.device(), &info, nullptr, &buffer), VK_SUCCESS);
        gfx_vk_memory_request request;
        gfx_vk_buffer_memory_requirements(request, memory.device(), buffer);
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
    EXPECT_LE(memory.vulkan_memory->allocation_calls(), 4u);
    EXPECT_EQ(controller.allocator().device_memory_count(), memory.vulkan_memory->allocation_calls());
    EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 1000u);

    for (const bound_buffer& bound : buffers) {
        vkDestroyBuffer(memory.device(), bound.buffer, nullptr);
        controller.free(bound.allocation);
    }
    controller.wait_for_background_jobs(); // frees run on a worker
    EXPECT_EQ(controller.allocator().calculate_statistics().total.statistics.allocation_count, 0u);
}

} // namespace
