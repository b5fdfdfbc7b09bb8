#include "core/gfx/gfx_buffer_allocator.h"

#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A device whose buffers are aligned to `alignment` and which announces its
// memory reports on standard error (for the death tests).
class streaming_device : public gfx_recording_device {
public:
    explicit streaming_device(bool async_compute = false) : gfx_recording_device(setup_of(async_compute)) {}

    std::uint64_t get_buffer_alignment(std::uint32_t) override { return alignment; }
    void save_memory_report() override { std::fprintf(stderr, "memory report saved\n"); }

    // Begins and submits a command buffer on the queue: its submission
    // counter moves on; the GPU finishes it in complete().
    gfx_object_handle<gfx_command_buffer> submit(std::uint32_t type_bits)
    {
        gfx_object_handle<gfx_command_buffer> buffer = create_command_buffer(type_bits, "work");
        buffer->begin();
        buffer->end();
        buffer->submit();
        return buffer;
    }
    // The GPU finishes the buffer and its queue retires it.
    static void complete(const gfx_object_handle<gfx_command_buffer>& buffer)
    {
        buffer->mark_completed();
        buffer->get_queue()->retire_completed();
    }
    // `count` root-queue submissions that the GPU has finished.
    void run_root_work(int count)
    {
        for (int i = 0; i < count; ++i)
            complete(submit(gfx_queue_capability::graphics));
    }

    std::uint64_t alignment = 256;

private:
    static gfx_recording_setup setup_of(bool async_compute)
    {
        gfx_recording_setup setup;
        setup.async_compute_queue = async_compute;
        return setup;
    }
};

using allocator_handle = gfx_object_handle<gfx_recording_buffer_allocator>;

allocator_handle make_allocator(gfx_logical_device& device, std::uint32_t usage = gfx_buffer_usage::vertex)
{
    return allocator_handle(new gfx_recording_buffer_allocator(&device, usage));
}

std::vector<std::uint64_t> sizes_of(const std::vector<gfx_buffer_allocator::block_handle>& blocks)
{
    std::vector<std::uint64_t> sizes;
    for (const auto& block : blocks)
        sizes.push_back(block->size);
    return sizes;
}

TEST(GfxBufferAllocator, NameListsTheUsageWordsInTheirFixedOrder)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
            {gfx_buffer_usage::vertex, "Vertex Streaming Buffer"},
            {gfx_buffer_usage::vertex | gfx_buffer_usage::index, "Index Vertex Streaming Buffer"},
            {gfx_buffer_usage::constant, "Constant Streaming Buffer"},
            {gfx_buffer_usage::descriptor | gfx_buffer_usage::indirect | gfx_buffer_usage::storage,
             "Storage Indirect Descriptor Streaming Buffer"},
            {0x7f, "Index Vertex Storage Constant Indirect Descriptor Streaming Buffer"},
            {0, "Streaming Buffer"},
    };
    streaming_device device;
    for (const auto& [usage, name] : cases) {
        EXPECT_EQ(gfx_buffer_allocator::name_for(usage), name) << usage;
        EXPECT_EQ(make_allocator(device, usage)->get_name(), name);
    }
}

// Slices follow each other in the current block, each rounded up to the
// alignment; the reference carries the block's buffer and GPU address and the
// write pointer is the block's mapping at the slice's offset.
TEST(GfxBufferAllocator, SlicesAreRoundedToTheAlignmentAndFollowEachOther)
{
    struct slice_case {
        std::uint64_t request, size, offset;
    };
    const slice_case cases[] = {{1, 256, 0}, {256, 256, 256}, {257, 512, 512}, {0, 0, 1024}, {1000, 1024, 1024}};
    streaming_device device;
    allocator_handle allocator = make_allocator(device);
    for (const slice_case& c : cases) {
        gfx_buffer_slice slice = allocator->allocate(c.request);
        gfx_buffer_allocator::buffer_allocation* block = allocator->current_block();
        EXPECT_EQ(slice.ref, (gfx_memory_ref{1, c.size, c.offset, block->gpu_address})) << c.request;
        EXPECT_EQ(slice.data, block->mapping + c.offset) << c.request;
        EXPECT_EQ(slice.generation, 0u);
    }
    EXPECT_EQ(allocator->current_block()->used, 2048u);
    EXPECT_EQ(allocator->calls, (std::vector<std::string>{"create 1048576"})) << "one block serves them all";
}

// A new block is the default 1 MiB, or the aligned request rounded up to
// 4096 bytes when it is larger; the block it replaces is retired.
TEST(GfxBufferAllocator, ABlockIsTheDefaultSizeOrTheRequestRoundedTo4096)
{
    struct block_case {
        std::uint64_t request, block;
    };
    const block_case cases[] = {
            {1, MiB}, {MiB, MiB}, {MiB + 1, MiB + 4096}, {3 * MiB + 4097, 3 * MiB + 8192}, {5 * MiB, 5 * MiB}};
    for (const block_case& c : cases) {
        streaming_device device;
        allocator_handle allocator = make_allocator(device);
        allocator->allocate(c.request);
        EXPECT_EQ(allocator->current_block()->size, c.block) << c.request;
    }

    streaming_device device;
    allocator_handle allocator = make_allocator(device);
    allocator->allocate(MiB / 2);
    allocator->allocate(MiB / 2);
    EXPECT_TRUE(allocator->retired_blocks().empty()) << "exactly full";
    gfx_buffer_slice slice = allocator->allocate(1);
    EXPECT_EQ(sizes_of(allocator->retired_blocks()), (std::vector<std::uint64_t>{MiB}));
    EXPECT_EQ(slice.ref.buffer, 2u);
    EXPECT_EQ(slice.ref.offset, 0u);
}

// When memory is short the size is halved, never below the aligned request,
// and only the request's own size failing is fatal.
TEST(GfxBufferAllocator, ShortMemoryHalvesTheBlockDownToTheRequest)
{
    struct halving_case {
        std::uint64_t request, limit;
        std::vector<std::string> calls;
    };
    const halving_case cases[] = {
            {100, MiB / 4, {"refuse 1048576", "refuse 524288", "create 262144"}},
            {100, 300, {"refuse 1048576", "refuse 524288", "refuse 262144", "refuse 131072", "refuse 65536",
                        "refuse 32768", "refuse 16384", "refuse 8192", "refuse 4096", "refuse 2048", "refuse 1024",
                        "refuse 512", "create 256"}},
            {MiB + 1, MiB + 256, {"refuse 1052672", "create 1048832"}},
    };
    for (const halving_case& c : cases) {
        streaming_device device;
        allocator_handle allocator = make_allocator(device);
        allocator->limit = c.limit;
        allocator->allocate(c.request);
        EXPECT_EQ(allocator->calls, c.calls) << c.request << " under " << c.limit;
    }
}

TEST(GfxBufferAllocatorDeathTest, NoBlockEvenAtTheRequestSizeSavesAMemoryReportAndAborts)
{
    EXPECT_DEATH(
            {
                gfx_mark_usable();
                gfx_test_alerts_to_stderr();
                streaming_device device;
                allocator_handle allocator = make_allocator(device);
                allocator->limit = 1000;
                allocator->allocate(1001); // 1024 aligned: 1 MiB ... 2048, 1024 refused
            },
            "memory report saved\n"
            "ALERT 5 core/gfx/gfx_buffer_allocator:330 unusable=1\n"
            "\\[Failed to allocate a streaming GPU buffer\\]\n"
            "\\[This is most likely due to running out of GPU host memory\\]\n"
            "\\[Try running Skyloom with lower rendering settings.\\]\n"
            "\\[See the Log.txt file for detailed error information.\\]");
}

// Fewer bytes written than mapped: the newest slice of the current block
// gives its unwritten tail back (to the alignment); an older slice only gets
// the smaller size; a slice of a block that is no longer current keeps it.
TEST(GfxBufferAllocator, FinishingAWriteGivesBackTheTailOfTheNewestSliceOnly)
{
    streaming_device device;
    allocator_handle allocator = make_allocator(device);
    gfx_memory_ref older = allocator->allocate(1024).ref;
    gfx_memory_ref newest = allocator->allocate(1024).ref;

    gfx_memory_ref all = newest;
    allocator->finish_allocation(all, 0);
    EXPECT_EQ(all, newest) << "0 means everything mapped";
    EXPECT_EQ(allocator->current_block()->used, 2048u);

    allocator->finish_allocation(older, 300);
    EXPECT_EQ(older.size, 300u);
    EXPECT_EQ(allocator->current_block()->used, 2048u) << "an older slice gives nothing back";

    allocator->finish_allocation(newest, 300);
    EXPECT_EQ(newest.size, 512u);
    EXPECT_EQ(allocator->current_block()->used, 1536u);
    EXPECT_EQ(allocator->allocate(1).ref.offset, 1536u) << "the tail is allocated again";

    gfx_memory_ref retired = allocator->allocate(MiB - 1792).ref;
    allocator->allocate(256); // a new block: the last one is retired
    allocator->finish_allocation(retired, 100);
    EXPECT_EQ(retired.size, MiB - 1792);
    ASSERT_FALSE(allocator->retired_blocks().empty());
    EXPECT_EQ(allocator->retired_blocks().front()->used, MiB);
}

TEST(GfxBufferAllocatorDeathTest, FinishingMoreBytesThanTheSliceHoldsIsFatal)
{
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                streaming_device device;
                allocator_handle allocator = make_allocator(device);
                gfx_memory_ref ref = allocator->allocate(256).ref;
                allocator->finish_allocation(ref, 257);
            },
            "Wrote 257 bytes into a streaming slice of 256 bytes");
}

// A block retired within a frame goes in flight at the frame's end and comes
// back only when the GPU has completed what both queues had been given by
// then; its fill mark is reset when it becomes free.
TEST(GfxBufferAllocator, RecyclingWaitsForBothQueuesToComplete)
{
    streaming_device device(true);
    allocator_handle allocator = make_allocator(device);
    auto graphics = device.submit(gfx_queue_capability::graphics);
    auto compute = device.submit(gfx_queue_capability::compute);
    allocator->allocate(MiB);
    allocator->allocate(1); // retires the full block

    allocator->recycle_blocks();
    EXPECT_TRUE(allocator->retired_blocks().empty());
    ASSERT_EQ(allocator->in_flight_blocks().size(), 1u);
    EXPECT_EQ(allocator->in_flight_blocks().front()->stamps[0], 1u);
    EXPECT_EQ(allocator->in_flight_blocks().front()->stamps[1], 1u);

    streaming_device::complete(graphics);
    allocator->recycle_blocks();
    EXPECT_EQ(allocator->in_flight_blocks().size(), 1u) << "the compute queue has not completed";

    auto later = device.submit(gfx_queue_capability::graphics);
    streaming_device::complete(compute);
    allocator->recycle_blocks();
    EXPECT_TRUE(allocator->in_flight_blocks().empty()) << "work begun after the frame does not hold it back";
    ASSERT_EQ(allocator->free_blocks().size(), 1u);
    EXPECT_EQ(allocator->free_blocks().front()->used, 0u);
    EXPECT_EQ(allocator->free_blocks().front()->stamps[0], 2u) << "stamped again when freed";
    EXPECT_EQ(allocator->get_generation(), 3u);
    streaming_device::complete(later);
}

// Free blocks are sorted device memory first, then by size, so a request
// reuses the smallest adequate block, preferring device memory.
TEST(GfxBufferAllocator, FreeBlocksAreOrderedDeviceMemoryFirstThenSmallestFirst)
{
    streaming_device device;
    allocator_handle allocator = make_allocator(device);
    allocator->in_host_memory = [](std::uint64_t size) { return size % (2 * MiB) == 0; };
    for (std::uint64_t mib : {3, 4, 1, 2, 5, 6})
        allocator->allocate(mib * MiB); // each request retires the block before it
    allocator->recycle_blocks();        // in flight; the queues are idle
    allocator->recycle_blocks();        // free
    std::vector<std::pair<bool, std::uint64_t>> order;
    for (const auto& block : allocator->free_blocks())
        order.emplace_back(block->in_host_memory, block->size / MiB);
    EXPECT_EQ(order, (std::vector<std::pair<bool, std::uint64_t>>{{false, 1}, {false, 3}, {false, 5}, {true, 2},
                                                                   {true, 4}}));

    allocator->allocate(7 * MiB); // retires the 6 MiB block
    allocator->allocate(4 * MiB); // the 5 MiB device block, not the host one of 4 MiB
    EXPECT_EQ(allocator->current_block()->size, 5 * MiB);
    EXPECT_FALSE(allocator->current_block()->in_host_memory);
    EXPECT_EQ(allocator->current_block()->used, 4 * MiB);
}

// A free block is released once the root queue has completed 45 submissions
// since it became free, and only while more than one block is free.
TEST(GfxBufferAllocator, LongUnusedFreeBlocksAreTrimmedWhileMoreThanOneIsFree)
{
    struct trim_case {
        int free_blocks;
        int submissions;
        std::size_t kept;
    };
    const trim_case cases[] = {{2, 44, 2}, {2, 45, 0}, {3, 60, 0}, {1, 200, 1}};
    for (const trim_case& c : cases) {
        streaming_device device;
        allocator_handle allocator = make_allocator(device);
        for (int i = 0; i <= c.free_blocks; ++i)
            allocator->allocate(MiB);
        allocator->recycle_blocks();
        allocator->recycle_blocks();
        ASSERT_EQ(allocator->free_blocks().size(), std::size_t(c.free_blocks));
        device.run_root_work(c.submissions);
        allocator->recycle_blocks();
        EXPECT_EQ(allocator->free_blocks().size(), c.kept) << c.free_blocks << " after " << c.submissions;
        EXPECT_EQ(allocator->calls.size(), std::size_t(c.free_blocks + 1 + c.free_blocks - c.kept))
                << "destroyed through the backend";
    }
}

TEST(GfxBufferAllocator, ReleasingAllBlocksDestroysEveryListAndTheCurrentBlock)
{
    streaming_device device;
    allocator_handle allocator = make_allocator(device);
    for (int i = 0; i < 3; ++i)
        allocator->allocate(MiB); // blocks 1 and 2 retired, 3 current
    allocator->recycle_blocks();  // 1 and 2 in flight
    allocator->recycle_blocks();  // free
    allocator->allocate(MiB);     // 3 retired, free block 1 current again
    allocator->allocate(MiB);     // 1 retired, 2 current
    EXPECT_TRUE(allocator->release_all_blocks());
    EXPECT_EQ(std::vector<std::string>(allocator->calls.begin() + 3, allocator->calls.end()),
              (std::vector<std::string>{"destroy 3", "destroy 1", "destroy 2"}));
    EXPECT_EQ(allocator->current_block(), nullptr);
    EXPECT_TRUE(allocator->retired_blocks().empty());
}

TEST(GfxThreadBufferAllocators, TheFirstAllocatorCoveringTheUsageServesIt)
{
    streaming_device device;
    std::vector<std::string> made;
    auto maker = [&](const char* list) {
        return [&device, &made, list](std::uint32_t usage) {
            made.push_back(std::string(list) + " " + std::to_string(usage));
            return gfx_object_handle<gfx_buffer_allocator>(new gfx_recording_buffer_allocator(&device, usage));
        };
    };
    gfx_thread_buffer_allocators allocators(maker("host"), maker("gpu"));
    gfx_buffer_allocator* both = allocators.get_buffer_allocator(3);
    EXPECT_EQ(allocators.get_buffer_allocator(1), both);
    EXPECT_EQ(allocators.get_buffer_allocator(2), both);
    gfx_buffer_allocator* constant = allocators.get_buffer_allocator(16);
    EXPECT_NE(constant, both);
    gfx_buffer_allocator* gpu = allocators.get_streaming_buffer_allocator(1);
    EXPECT_NE(gpu, both) << "the lists are apart";
    EXPECT_EQ(made, (std::vector<std::string>{"host 3", "host 16", "gpu 1"}));

    both->allocate(MiB);
    both->allocate(1);
    gpu->allocate(1);
    allocators.recycle_blocks();
    EXPECT_EQ(both->get_generation(), 1u);
    EXPECT_EQ(constant->get_generation(), 1u);
    EXPECT_EQ(gpu->get_generation(), 1u);
    EXPECT_EQ(both->in_flight_blocks().size(), 1u);
}

// ---- Streaming buffers ----

TEST(GfxBufferStreaming, VertexStrideSumsTheAttributesRoundedToFourBytes)
{
    struct stride_case {
        std::uint32_t components, formats;
        std::uint64_t stride;
    };
    const stride_case cases[] = {
            {0x00000, 0x00000, 0},  {0x00003, 0x00000, 12}, {0x00003, 0x00001, 8},
            {0x00001, 0x00001, 4},  {0x00433, 0x00000, 40}, {0x22433, 0x11000, 48},
            {0x00030, 0x00010, 8},  {0x10000, 0x10000, 4},  {0x00402, 0xff0f0, 24}, // formats of absent attributes
    };
    for (const stride_case& c : cases)
        EXPECT_EQ(gfx_vertex_buffer_streaming::stride_of({c.components, c.formats}), c.stride)
                << std::hex << c.components << " " << c.formats;
}

TEST(GfxBufferStreamingDeathTest, AnUnknownComponentFormatIsFatal)
{
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_vertex_buffer_streaming::stride_of({0x30, 0x20});
            },
            "Unknown vertex component format 2 of attribute 1");
}

// A streaming buffer maps from the calling thread's allocator for its usage,
// writes through the slice's pointer and is current until the end of frame.
TEST(GfxBufferStreaming, MapsAFreshSliceThatStaysCurrentUntilTheFrameEnds)
{
    streaming_device device;
    device.alignment = 16;
    gfx_vertex_buffer_streaming vertices({0x3, 0x0}, &device, gfx_buffer_usage::vertex);
    gfx_index_buffer_streaming indices(&device, gfx_buffer_usage::index);
    gfx_constant_buffer_streaming constants(&device, gfx_buffer_usage::constant);
    EXPECT_FALSE(vertices.is_current());
    EXPECT_EQ(vertices.get_memory_ref().buffer, gfx_memory_ref::no_buffer);

    std::byte* data = vertices.map(3);
    for (int i = 0; i < 36; ++i)
        data[i] = std::byte(i);
    vertices.unmap(2);
    EXPECT_TRUE(vertices.is_current());
    EXPECT_EQ(vertices.get_memory_ref().size, 32u) << "two vertices of 12 bytes, aligned to 16";

    indices.map(5);
    indices.unmap();
    EXPECT_EQ(indices.get_memory_ref().size, 32u) << "unmap(0) keeps the mapped 20 bytes aligned";
    constants.map(40);
    constants.unmap(3);
    EXPECT_EQ(constants.get_memory_ref().size, 16u);

    device.end_frame();
    EXPECT_FALSE(vertices.is_current());
    EXPECT_FALSE(constants.is_current());
    vertices.map(1);
    vertices.unmap();
    EXPECT_TRUE(vertices.is_current());
}

// A streaming buffer kept longer than the allocator set of the thread that
// mapped it (the thread left the device): its slice is no longer current, and
// the next map takes a slice from the thread's new set.
TEST(GfxBufferStreaming, ASliceOfAFreedThreadAllocatorSetIsNotCurrent)
{
    streaming_device device;
    gfx_constant_buffer_streaming constants(&device, gfx_buffer_usage::constant);
    constants.map(192);
    constants.unmap();

    device.free_thread_allocators();
    EXPECT_FALSE(constants.is_current());

    constants.map(192);
    constants.unmap();
    EXPECT_TRUE(constants.is_current());
    device.end_frame();
    EXPECT_FALSE(constants.is_current()) << "the new set is recycled with the frame";
}

} // namespace
