// Streaming-buffer blocks, static buffers and aliasing buffers of the Vulkan
// backend on the test machine's driver, with the validation layer watching.
// The graphics layer's side of the device is the recording device.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_buffer.h"
#include "core/gfx/Vulkan/vk_test_draw.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_memory_device.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The buffer side of a device: the shared VkDevice with a memory controller
// of the test's own, whose released storage goes at once to the controller
// (nothing of it is ever submitted here), which frees it on a worker.
struct buffer_rig {
    // The rig hands out raw pointers to its own members (the recording device, the controller,
    // itself in the release callback), so it must outlive every allocator and buffer made from
    // `buffers`. `memory_device` is declared first and so exists before the body builds the
    // controller on it.
    explicit buffer_rig(gfx_vk_logical_device& shared) : memory_device(shared)
    {
        // The controller is made in the body, once `memory_device` is constructed. Members are
        // destroyed in reverse order, so the controller goes before the memory device it was built
        // on.
        controller = std::make_unique<gfx_vk_memory_controller>(memory_device);
        buffers.device = &device;
        buffers.vk_device = memory_device.device();
        buffers.memory = controller.get();
        // A single queue family, so `gfx_vk_shared_buffer_info` gives these buffers exclusive
        // sharing (the rule tested below).
        buffers.queue_family_indices = {memory_device.queue_family()};
        // Each release destroys the VkBuffer, hands the allocation to the controller (whose free
        // finishes on a worker) and counts the release. The tests check that count: 1 for a static
        // buffer, 0 for an aliasing one, one per transfer buffer.
        buffers.release_storage = [this](VkBuffer buffer, gfx_vk_allocation* allocation) {
            vkDestroyBuffer(memory_device.device(), buffer, nullptr);
            controller->free(allocation);
            ++released;
        };
    }

    // The allocations once the frees handed to workers have run.
    std::uint32_t live_allocations()
    {
        // Frees finish on a worker, so the count is read only after those jobs have run. Reading
        // earlier could still include allocations whose free is queued.
        controller->wait_for_background_jobs();
        return controller->allocator().calculate_statistics().total.statistics.allocation_count;
    }

    lavapipe_memory_device memory_device;
    gfx_recording_device device;
    std::unique_ptr<gfx_vk_memory_controller> controller;
    gfx_vk_buffer_device buffers;
    // Counts calls of `release_storage`, not allocations: streaming blocks freed by their
    // allocator may never pass through it.
    int released = 0;
};

using BuffersOnLavapipe = vk_gpu_test;

// Host-written vertex and index blocks get copy memory. Constants, or descriptors with storage,
// get CPU-to-GPU memory, and so does everything once resizable BAR is on.
TEST(GfxVkBufferAllocator, HostWrittenBlocksPreferDeviceLocalMemoryForConstantsDescriptorsAndResizableBar)
{
    struct row {
        std::uint32_t usage;
        bool rebar;
        std::uint32_t memory_usage;
    };
    // The last row differs from the first only in `rebar`, so that flag alone moves vertex blocks
    // to CPU-to-GPU memory.
    for (row r : {row{gfx_buffer_usage::vertex, false, gfx_vk_memory_usage_cpu_copy},
                  row{gfx_buffer_usage::index | gfx_buffer_usage::vertex, false, gfx_vk_memory_usage_cpu_copy},
                  row{gfx_buffer_usage::constant, false, gfx_vk_memory_usage_cpu_to_gpu},
                  row{gfx_buffer_usage::descriptor | gfx_buffer_usage::storage, false, gfx_vk_memory_usage_cpu_to_gpu},
                  row{gfx_buffer_usage::vertex, true, gfx_vk_memory_usage_cpu_to_gpu}})
        EXPECT_EQ(gfx_vk_buffer_allocator::host_written_memory_usage(r.usage, r.rebar), r.memory_usage)
            << r.usage << " rebar " << r.rebar;
}

TEST(GfxVkBufferUsage, FlagsFollowTheUsageBitsAndTheDeviceAddresses)
{
    // With device addresses on, the shader-device-address bit is added. The `dynamic` bit adds no
    // Vulkan flag of its own: the expected set has no flag for it.
    EXPECT_EQ(gfx_vk_buffer_usage_flags(gfx_buffer_usage::vertex | gfx_buffer_usage::index, false),
              VkBufferUsageFlags(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT));
    EXPECT_EQ(gfx_vk_buffer_usage_flags(gfx_buffer_usage::storage | gfx_buffer_usage::constant |
                                                gfx_buffer_usage::indirect | gfx_buffer_usage::dynamic,
                                        true),
              VkBufferUsageFlags(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                 VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT));
    // One descriptor usage bit asks for both the sampler and the resource descriptor-buffer bits.
    EXPECT_EQ(gfx_vk_buffer_usage_flags(gfx_buffer_usage::descriptor, false),
              VkBufferUsageFlags(VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT |
                                 VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT));
}

TEST(GfxVkBufferUsage, UsageBitsComeBackFromTheFlagsEitherDescriptorBitGivingTheDescriptorBit)
{
    struct row {
        VkBufferUsageFlags flags;
        std::uint32_t usage;
    };
    // Going back, either descriptor-buffer bit alone yields the descriptor bit. Transfer and
    // device-address bits have no usage bit and yield 0.
    for (row r : {row{VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                      gfx_buffer_usage::vertex | gfx_buffer_usage::index},
                  row{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                              VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
                      gfx_buffer_usage::storage | gfx_buffer_usage::constant | gfx_buffer_usage::indirect},
                  row{VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT, gfx_buffer_usage::descriptor},
                  row{VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT, gfx_buffer_usage::descriptor},
                  row{VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                              VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                      0}})
        EXPECT_EQ(gfx_vk_buffer_usage_bits(r.flags), r.usage) << r.flags;
}

TEST(GfxVkBufferUsage, BuffersAreSharedConcurrentlyOnlyBetweenSeveralQueueFamilies)
{
    // Only `queue_family_indices` is set; a default device is enough for building the create info.
    gfx_vk_buffer_device device;
    device.queue_family_indices = {0};
    VkBufferCreateInfo one = gfx_vk_shared_buffer_info(device, 4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    EXPECT_EQ(one.sharingMode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_EQ(one.size, 4096u);
    EXPECT_EQ(one.usage, VkBufferUsageFlags(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT));

    // Two families switch the info to concurrent sharing. Its index pointer is read while `device`
    // is still in scope.
    device.queue_family_indices = {0, 2};
    VkBufferCreateInfo two = gfx_vk_shared_buffer_info(device, 4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    EXPECT_EQ(two.sharingMode, VK_SHARING_MODE_CONCURRENT);
    ASSERT_EQ(two.queueFamilyIndexCount, 2u);
    EXPECT_EQ(two.pQueueFamilyIndices[1], 2u);
}

TEST_F(BuffersOnLavapipe, StreamingSlicesShareMappedBlocksThatGoBackToTheController)
{
    buffer_rig rig(*device);
    {
        // A host writer's blocks are mapped, and its name comes from its usage.
        gfx_vk_buffer_allocator host(rig.buffers, gfx_buffer_usage::vertex, gfx_vk_buffer_allocator::writer::host);
        EXPECT_EQ(host.get_name(), "Vertex Streaming Buffer");
        EXPECT_EQ(host.memory_usage(), std::uint32_t(gfx_vk_memory_usage_cpu_copy));
        std::vector<gfx_buffer_slice> slices;
        // 100 slices of 1000 bytes make 100000 bytes, well under one default block. Each slice is
        // filled with its own index so the mapping can be checked byte by byte.
        for (int i = 0; i < 100; ++i) {
            gfx_buffer_slice slice = host.allocate(1000);
            ASSERT_NE(slice.data, nullptr);
            std::memset(slice.data, i, 1000);
            slices.push_back(slice);
        }
        // One 1 MiB block holds them all, one buffer, back to back.
        EXPECT_EQ(rig.live_allocations(), 1u);
        ASSERT_NE(host.current_block(), nullptr);
        EXPECT_EQ(host.current_block()->size, gfx_buffer_allocator::default_block_size);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(slices[i].ref.buffer, slices[0].ref.buffer);
            // Slice i starts at i * 1000, e.g. slice 3 at 3000: no padding lies between 1000-byte
            // vertex slices.
            EXPECT_EQ(slices[i].ref.offset, std::uint64_t(i) * 1000);
            // Reads slice i's last byte through the block's own mapping, which shows that each
            // slice's `data` points into that mapping.
            EXPECT_EQ(std::to_integer<int>(host.current_block()->mapping[i * 1000 + 999]), i);
        }
        EXPECT_NE(slices[0].ref.buffer, gfx_memory_ref::no_buffer);

        // A slice above the block size gets a block of its own, rounded to 4096 bytes.
        gfx_buffer_slice large = host.allocate(0x180001);
        EXPECT_NE(large.ref.buffer, slices[0].ref.buffer);
        // The oversized block becomes the current block, and a second allocation is live.
        EXPECT_EQ(host.current_block()->size, 0x181000u);
        EXPECT_EQ(rig.live_allocations(), 2u);

        // A GPU writer's blocks have no mapping: slices carry a buffer reference but a null
        // `data`.
        gfx_vk_buffer_allocator gpu(rig.buffers, gfx_buffer_usage::storage, gfx_vk_buffer_allocator::writer::gpu);
        EXPECT_TRUE(gpu.unmapped());
        gfx_buffer_slice gpu_slice = gpu.allocate(256);
        EXPECT_EQ(gpu_slice.data, nullptr); // the host never writes these
        EXPECT_FALSE(gpu_slice.ref.is_empty());
        EXPECT_EQ(rig.live_allocations(), 3u);
    }
    // Destroying the allocators releases every block's buffer and memory.
    EXPECT_EQ(rig.live_allocations(), 0u);
}

// `gfx_memory_ref::buffer` holds the VkBuffer handle as a 64-bit integer.
VkBuffer vk_buffer_of(const gfx_memory_ref& ref) { return reinterpret_cast<VkBuffer>(ref.buffer); }

// A triangle that covers the whole 4 x 4 target, in one colour.
void write_covering_triangle(std::byte* data, float r, float g, float b)
{
    // Six floats per vertex: x, y and an RGBA colour with alpha 1. Corners at (-1,-1), (3,-1) and
    // (-1,3) enclose the whole [-1,1] clip square, so every pixel gets the colour.
    const float vertices[3][6] = {{-1, -1, r, g, b, 1}, {3, -1, r, g, b, 1}, {-1, 3, r, g, b, 1}};
    std::memcpy(data, vertices, sizeof vertices);
}

TEST_F(BuffersOnLavapipe, StreamingVertexDataIsDrawnFrameAfterFrame)
{
    buffer_rig rig(*device);
    vk_test_triangle_draw target(rig.memory_device.physical_device(), rig.memory_device.device(),
                                 rig.memory_device.queue(), rig.memory_device.queue_family());
    gfx_vk_buffer_allocator allocator(rig.buffers, gfx_buffer_usage::vertex, gfx_vk_buffer_allocator::writer::host);
    // Three vertices at the draw helper's stride.
    const std::uint64_t triangle_bytes = 3 * vk_test_triangle_draw::vertex_stride;
    struct frame {
        float r, g, b;
        std::uint32_t pixel; // RGBA8 as a little-endian word
    };
    // Red (1,0,0) becomes bytes ff,00,00,ff in memory, which is 0xff0000ff read as a little-endian
    // word. Green and blue follow the same way.
    for (frame f : {frame{1, 0, 0, 0xff0000ffu}, frame{0, 1, 0, 0xff00ff00u}, frame{0, 0, 1, 0xffff0000u}}) {
        gfx_buffer_slice other = allocator.allocate(100); // the drawn slice does not start the block
        std::memset(other.data, 0xee, 100);
        allocator.finish_allocation(other.ref, 0);
        gfx_buffer_slice slice = allocator.allocate(triangle_bytes);
        ASSERT_NE(slice.data, nullptr);
        write_covering_triangle(slice.data, f.r, f.g, f.b);
        allocator.finish_allocation(slice.ref, 0);
        // The 100-byte slice precedes the triangle in the block, so its offset is past 0.
        EXPECT_GT(slice.ref.offset, 0u);
        // The draw binds the buffer at the slice's offset. A wrong offset would read the 0xee
        // filler instead of the triangle, and the pixels would not match.
        std::vector<std::uint32_t> pixels = target.draw(vk_buffer_of(slice.ref), slice.ref.offset);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(pixels.size(), f.pixel));
        rig.device.end_frame(); // recycles the thread's allocators: this one is the test's own
        // Recycling is done by hand, since `end_frame` does not reach this allocator. The next
        // frame then allocates from recycled blocks.
        allocator.recycle_blocks();
    }
}

TEST_F(BuffersOnLavapipe, AHostVisibleStaticBufferIsWrittenInPlaceAndReadyAtEndSpecify)
{
    buffer_rig rig(*device);
    {
        // A CPU-copy static buffer has its VkBuffer and mapping from construction on.
        gfx_object_handle<gfx_vk_buffer_static> buffer(new gfx_vk_buffer_static(
                rig.buffers, "Host static", nullptr, 4096, gfx_buffer_usage::vertex, gfx_vk_memory_usage_cpu_copy,
                gfx_memory_pool_main));
        EXPECT_NE(buffer->vk_buffer(), VK_NULL_HANDLE);
        EXPECT_EQ(buffer->get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer->vk_buffer()));
        EXPECT_EQ(buffer->get_memory_ref().size, 4096u);
        // The buffer is not done until `end_specify`.
        EXPECT_FALSE(buffer->is_done());
        // `begin_specify` hands back the persistent mapping itself, so the contents are written in
        // place.
        void* contents = buffer->begin_specify();
        ASSERT_EQ(contents, buffer->mapped_data());
        std::memset(contents, 0x5a, 4096);
        buffer->end_specify();
        EXPECT_TRUE(buffer->is_done());
        // The buffer reports the device region even though its memory is CPU copy memory.
        EXPECT_EQ(buffer->get_region(), gfx_memory_device);
        EXPECT_FALSE(buffer->defragmentable());
    }
    // Dropping the handle releases the storage through the rig exactly once.
    EXPECT_EQ(rig.released, 1);
    EXPECT_EQ(rig.live_allocations(), 0u);
}

TEST_F(BuffersOnLavapipe, DeviceLocalStorageWaitsForItsFirstUseOnADiscreteGpuOnly)
{
    buffer_rig rig(*device);
    struct row {
        bool integrated;
        std::uint32_t usage;
        bool made_at_construction;
        bool defragmentable;
    };
    for (row r : {row{false, gfx_buffer_usage::storage, false, true},
                  row{false, gfx_buffer_usage::storage | gfx_buffer_usage::dynamic, false, false},
                  row{true, gfx_buffer_usage::storage, true, true}}) {
        // `rig.buffers` is shared by every row. The flag is read when the buffer is constructed,
        // so it is set before each one.
        rig.buffers.integrated = r.integrated;
        gfx_object_handle<gfx_vk_buffer_static> buffer(new gfx_vk_buffer_static(
                rig.buffers, "Device static", nullptr, 65536, r.usage, gfx_vk_memory_usage_gpu_only, 0));
        // On a discrete GPU (`integrated` false) neither a VkBuffer nor a buffer reference exists
        // before `provide_storage`. An integrated GPU makes the buffer at construction.
        EXPECT_EQ(buffer->vk_buffer() != VK_NULL_HANDLE, r.made_at_construction);
        EXPECT_EQ(buffer->get_memory_ref().buffer == gfx_memory_ref::no_buffer, !r.made_at_construction);
        // The `dynamic` usage bit makes the buffer non-defragmentable.
        EXPECT_EQ(buffer->defragmentable(), r.defragmentable);
        EXPECT_FALSE(buffer->is_done());
        // Storage without contents: the memory arrives (on a worker) and
        // the reference is published.
        buffer->provide_storage();
        // The storage arrives on a worker, so the test waits for background jobs before checking
        // `is_done` and the reference.
        rig.controller->wait_for_background_jobs();
        EXPECT_TRUE(buffer->is_done());
        EXPECT_NE(buffer->vk_buffer(), VK_NULL_HANDLE);
        EXPECT_EQ(buffer->get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(buffer->vk_buffer()));
        // One allocation at a time: the previous row's handle went out of scope at the end of its
        // iteration, and `live_allocations` waits for its free.
        EXPECT_EQ(rig.live_allocations(), 1u);
    }
    EXPECT_EQ(rig.live_allocations(), 0u);
}

TEST_F(BuffersOnLavapipe, AnAliasingBufferLiesInMemoryItDoesNotOwnAndIsNeverSpecified)
{
    buffer_rig rig(*device);
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // 1 MiB of memory type 0. The buffer below lies at offset 65536, and its 4096 bytes fit well
    // inside.
    info.allocationSize = 1 << 20;
    info.memoryTypeIndex = 0;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateMemory(rig.memory_device.device(), &info, nullptr, &memory), VK_SUCCESS);
    {
        gfx_object_handle<gfx_vk_aliasing_buffer_static> buffer(new gfx_vk_aliasing_buffer_static(
                rig.buffers, "Alias", nullptr, 4096, gfx_buffer_usage::storage, memory, 65536));
        gfx_memory_ref ref = buffer->get_memory_ref();
        EXPECT_EQ(ref.buffer, reinterpret_cast<std::uint64_t>(buffer->vk_buffer()));
        EXPECT_EQ(ref.size, 4096u);
        // The reference's offset is within the VkBuffer, not the 65536 offset within the memory.
        EXPECT_EQ(ref.offset, 0u);
        // The alerts must reach standard error for `EXPECT_DEATH` to match their text.
        gfx_test_alerts_to_stderr();
        EXPECT_DEATH(buffer->begin_specify(), "begin_specify\\(\\) can't be called on an aliased buffer");
        EXPECT_DEATH(buffer->end_specify(), "end_specify\\(\\) can't be called on an aliased buffer");
        EXPECT_DEATH(buffer->provide_storage(), "provide_storage\\(\\) can't be called on an aliased buffer");
    }
    // The memory is freed only after the buffer bound into it has been destroyed at the end of the
    // scope above.
    vkFreeMemory(rig.memory_device.device(), memory, nullptr);
    EXPECT_EQ(rig.released, 0); // the memory is the owner's
}

TEST_F(BuffersOnLavapipe, TransferBuffersAreMappedHostMemoryReleasedWithTheirBuffer)
{
    buffer_rig rig(*device);
    // Both kind values are built the same way and must behave alike.
    for (std::uint32_t kind : {0u, 1u}) {
        gfx_object_handle<gfx_vk_transfer_buffer> staging(
                new gfx_vk_transfer_buffer(rig.buffers, "Staging", gfx_buffer_usage::vertex, kind, 1000));
        ASSERT_NE(staging->mapped_address(0), nullptr);
        // `mapped_address(n)` is `mapped_address(0)` advanced by n bytes.
        EXPECT_EQ(staging->mapped_address(10), staging->mapped_address(0) + 10);
        EXPECT_EQ(staging->get_memory_ref().buffer, reinterpret_cast<std::uint64_t>(staging->vk_buffer()));
        EXPECT_EQ(staging->get_region(), gfx_memory_host);
        std::memset(staging->mapped_address(0), 0xcd, 1000);
    }
    // One release per loop iteration: each handle goes out of scope at the end of its iteration.
    EXPECT_EQ(rig.released, 2);
    EXPECT_EQ(rig.live_allocations(), 0u);
}

} // namespace
