// The transfer coordinator and encoder of the Vulkan backend on Mesa's
// software driver, with the validation layer on: fills and copies read back,
// a device-local static buffer uploaded through staging, the closing barrier
// of an encoder, and flushes that submit only what was enqueued.
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_coordinator.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_draw.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Counts the Vulkan calls the checks are about, through volk's pointers.
struct call_counter {
    // The counts are static because the replacement entry points below are captureless lambdas,
    // which is what lets them convert to plain Vulkan function pointers, so they can reach only
    // static state.
    static inline int barriers = 0;
    static inline int submits = 0;
    // The entry points that were installed before the counter, and that the wrappers forward to,
    // so the real driver and the validation layer still see every call.
    static inline PFN_vkCmdPipelineBarrier real_barrier = nullptr;
    static inline PFN_vkQueueSubmit real_submit = nullptr;

    // Zeroes both counts and then swaps volk's global pointers for counting wrappers. Only calls
    // made after construction are counted, which is why tests make their buffers before making a
    // counter.
    call_counter()
    {
        barriers = submits = 0;
        real_barrier = vkCmdPipelineBarrier;
        real_submit = vkQueueSubmit;
        // Counts first, then forwards every argument unchanged, so each recorded barrier still
        // reaches the driver.
        vkCmdPipelineBarrier = [](VkCommandBuffer commands, VkPipelineStageFlags source, VkPipelineStageFlags target,
                                  VkDependencyFlags flags, std::uint32_t memory_count, const VkMemoryBarrier* memory,
                                  std::uint32_t buffer_count, const VkBufferMemoryBarrier* buffers,
                                  std::uint32_t image_count, const VkImageMemoryBarrier* images) {
            ++barriers;
            real_barrier(commands, source, target, flags, memory_count, memory, buffer_count, buffers, image_count,
                         images);
        };
        // Counts one per vkQueueSubmit call, not one per VkSubmitInfo in it, and passes the
        // driver's result back.
        vkQueueSubmit = [](VkQueue queue, std::uint32_t count, const VkSubmitInfo* infos, VkFence fence) {
            ++submits;
            return real_submit(queue, count, infos, fence);
        };
    }
    // Puts back the pointers saved at construction, so calls after the counter is gone are neither
    // counted nor sent through the wrappers.
    ~call_counter()
    {
        vkCmdPipelineBarrier = real_barrier;
        vkQueueSubmit = real_submit;
    }
};

class TransfersOnLavapipe : public vk_gpu_test {
protected:
    // Submits what was enqueued and waits until the GPU has run it and its
    // completions have run.
    void flush_and_wait()
    {
        // Submits the enqueued transfers. waits until the device is idle, and only then polls, so
        // the completions that poll runs find their work finished.
        transfers->flush();
        device->wait_idle();
        device->poll();
    }

    // Tests read this buffer on the CPU through mapped_address(0), so what the GPU wrote can be
    // compared word by word after flush_and_wait.
    gfx_object_handle<gfx_transfer_buffer> read_back_buffer(std::uint64_t size)
    {
        return transfers->create_transfer_buffer(gfx_buffer_usage::storage, 1, size, "Read back");
    }

    // Copies the first count 32-bit words from the mapping; count * 4 bytes must fit in the
    // buffer.
    static std::vector<std::uint32_t> words_of(gfx_transfer_buffer& buffer, std::size_t count)
    {
        std::vector<std::uint32_t> words(count);
        std::memcpy(words.data(), buffer.mapped_address(0), count * 4);
        return words;
    }
};

// Three frames, each writing a full-screen triangle of one colour into the streaming buffer,
// drawing it and checking that every pixel has that colour.
TEST_F(TransfersOnLavapipe, StreamingVertexDataOfTheThreadsAllocatorIsDrawnFrameAfterFrame)
{
    // The allocation count before the test, so the check at the end sees only what the streaming
    // buffer added.
    const std::uint32_t before = live_allocations();
    gfx_vk_queue* queue = device->generic_queue();
    vk_test_triangle_draw target(device->get_physical_device_vk().get_device(), device->get_device(),
                                 queue->get_queue(), queue->get_queue_family_index());
    gfx_buffer_streaming vertices(device, gfx_buffer_usage::vertex, vk_test_triangle_draw::vertex_stride);
    struct frame {
        float r, g, b;
        std::uint32_t pixel; // RGBA8 as a little-endian word
    };
    // The expected pixel is the colour as RGBA8 bytes read as a little-endian word: red {1, 0, 0}
    // gives bytes ff 00 00 ff, which is 0xff0000ff.
    for (frame f : {frame{1, 0, 0, 0xff0000ffu}, frame{0, 1, 0, 0xff00ff00u}, frame{1, 1, 1, 0xffffffffu}}) {
        device->begin_frame();
        // Each begin_frame makes the previous frame's data stale until it is written again.
        EXPECT_FALSE(vertices.is_current()) << "a new frame needs new data";
        // Corners at (-1,-1), (3,-1) and (-1,3) form one triangle that covers the whole -1..1
        // square, so every pixel takes the colour. Each vertex is six floats, with the frame's r,
        // g, b after its two coordinates.
        const float triangle[3][6] = {{-1, -1, f.r, f.g, f.b, 1}, {3, -1, f.r, f.g, f.b, 1}, {-1, 3, f.r, f.g, f.b, 1}};
        // Room for three vertices; sizeof triangle is 3 * 6 * 4 = 72 bytes.
        std::memcpy(vertices.map(3), triangle, sizeof triangle);
        vertices.unmap();
        EXPECT_TRUE(vertices.is_current());
        gfx_memory_ref ref = vertices.get_memory_ref();
        // The draw reads from the buffer and offset that the memory ref names for this frame.
        std::vector<std::uint32_t> pixels = target.draw(reinterpret_cast<VkBuffer>(ref.buffer), ref.offset);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(pixels.size(), f.pixel));
        device->end_frame();
    }
    // Three frames of data and one new allocation: the same block served every frame.
    EXPECT_EQ(live_allocations() - before, 1u) << "one block served every frame";
}

TEST_F(TransfersOnLavapipe, AFilledRangeReadsBackAsTheByteInEveryByte)
{
    // 256 bytes zeroed first, so every byte outside the filled range must still read 0 afterwards.
    auto target = read_back_buffer(256);
    std::memset(target->mapped_address(0), 0, 256);
    gfx_memory_ref middle = target->get_memory_ref();
    // Offset 64 and size 128 cover bytes 64 to 191, which are words 16 to 47; the check below
    // expects 0xABABABAB only there.
    middle.offset = 64;
    middle.size = 128;
    transfers->enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
        encoder->fill_buffer(middle, 0xAB);
    });
    // Enqueueing only records the work; it stays pending until a flush.
    EXPECT_TRUE(transfers->has_pending_transfers());
    flush_and_wait();
    EXPECT_FALSE(transfers->has_pending_transfers());
    std::vector<std::uint32_t> words = words_of(*target, 64);
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], (i >= 16 && i < 48) ? 0xABABABABu : 0u) << "word " << i;
}

// A GPU-only static buffer that is filled through staging. Its memory ref stays empty until the
// upload has run and the main run loop has published it.
TEST_F(TransfersOnLavapipe, ADeviceLocalStaticBufferIsPublishedOnlyOnceItsUploadHasRun)
{
    const std::uint64_t size = 4096;
    // No initial data, so the buffer's contents come only from begin_specify and end_specify.
    gfx_object_handle<gfx_vk_buffer_static> buffer(new gfx_vk_buffer_static(
            device->buffer_device(), "Uploaded", nullptr, size, gfx_buffer_usage::storage,
            gfx_vk_memory_usage_gpu_only, 0));
    // Before it has memory, the buffer's ref names no buffer.
    EXPECT_EQ(buffer->get_memory_ref().buffer, gfx_memory_ref::no_buffer);
    std::vector<std::uint32_t> pattern(size / 4);
    // Each word is derived from its index, so a copy that lost or shifted words would not match.
    for (std::uint32_t i = 0; i < pattern.size(); ++i)
        pattern[i] = i * 2654435761u;
    // begin_specify returns CPU memory that takes the contents; end_specify hands it over for
    // upload.
    std::memcpy(buffer->begin_specify(), pattern.data(), size);
    buffer->end_specify();

    // The memory arrives on a worker, which enqueues the upload.
    run_background_work();
    // After the background work the VkBuffer exists and its upload is enqueued, but it is not yet
    // published.
    ASSERT_NE(buffer->vk_buffer(), VK_NULL_HANDLE);
    ASSERT_TRUE(transfers->has_pending_transfers());
    EXPECT_EQ(buffer->get_memory_ref().buffer, gfx_memory_ref::no_buffer);
    EXPECT_FALSE(buffer->is_done());
    flush_and_wait();
    // Executed; the publication runs on the main run loop.
    EXPECT_EQ(buffer->get_memory_ref().buffer, gfx_memory_ref::no_buffer);
    // Runs main run loop tasks until none is left, which includes the publication.
    while (UTL_runloop_run_one()) {
    }
    ASSERT_TRUE(buffer->is_done());
    gfx_memory_ref ref = buffer->get_memory_ref();
    // The published ref is the VkBuffer handle stored as an integer, covering the whole 4096
    // bytes.
    EXPECT_EQ(ref.buffer, reinterpret_cast<std::uint64_t>(buffer->vk_buffer()));
    EXPECT_EQ(ref.size, size);

    auto copy = read_back_buffer(size);
    // Copies the published buffer into a readable one to check that the upload carried the
    // pattern.
    transfers->enqueue(gfx_transfer_with_graphics,
                       [&](gfx_transfer_encoder* encoder) { encoder->copy_buffer(ref, copy->get_memory_ref(), size); });
    flush_and_wait();
    EXPECT_EQ(words_of(*copy, pattern.size()), pattern);

    // Uploaded device-local memory may be moved by the defragmenter: the
    // buffer is registered, and its last release waits for the device's
    // next maintenance pass.
    EXPECT_TRUE(buffer->registered());
    // Nothing awaits release before the last reference goes.
    EXPECT_EQ(device->resource_pool().pending_count(), 0u);
    buffer.reset();
    // Dropping the last reference queues the registered buffer instead of freeing it.
    EXPECT_EQ(device->resource_pool().pending_count(), 1u);
    // The device's poll runs the pass that releases it.
    device->poll();
    EXPECT_EQ(device->resource_pool().pending_count(), 0u);
}

// A dynamic buffer, specified twice with different bytes. It keeps the same staging memory across
// rounds and, unlike the static buffer above, it is never registered.
TEST_F(TransfersOnLavapipe, BuffersSpecifiedAgainAndAgainKeepTheirStagingAndAreNeverRegistered)
{
    gfx_object_handle<gfx_vk_buffer_static> buffer(new gfx_vk_buffer_static(
            device->buffer_device(), "Dynamic", nullptr, 256, gfx_buffer_usage::storage | gfx_buffer_usage::dynamic,
            gfx_vk_memory_usage_gpu_only, 0));
    // Round 1 fills bytes with 0x01 and round 2 with 0x02, so every word must read 0x01010101 *
    // round.
    for (std::uint8_t round : {1, 2}) {
        void* staging = buffer->begin_specify();
        // Specifying again takes the buffer back out of the done state.
        EXPECT_FALSE(buffer->is_done()) << "not ready again until the next upload";
        std::memset(staging, round, 256);
        buffer->end_specify();
        run_background_work();
        ASSERT_TRUE(transfers->has_pending_transfers());
        flush_and_wait();
        // Drains the run loop so that the publication has run before is_done is checked.
        while (UTL_runloop_run_one()) {
        }
        ASSERT_TRUE(buffer->is_done());
        auto copy = read_back_buffer(256);
        transfers->enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
            encoder->copy_buffer(buffer->get_memory_ref(), copy->get_memory_ref(), 256);
        });
        flush_and_wait();
        EXPECT_EQ(words_of(*copy, 64), std::vector<std::uint32_t>(64, 0x01010101u * round));
        // begin_specify hands back the staging pointer from this round's first call.
        EXPECT_EQ(buffer->begin_specify(), staging) << "the same staging memory";
        buffer->end_specify(); // the same contents once more
        // This flush and the run loop drain below let the second upload finish before the next
        // round specifies again.
        flush_and_wait();
        while (UTL_runloop_run_one()) {
        }
    }
    EXPECT_FALSE(buffer->registered());
}

// A fill, a copy and a fill in one encoding produce no barrier while the encoding runs, and one
// barrier once it ends.
TEST_F(TransfersOnLavapipe, FillsAndCopiesOfOneEncoderShareOneClosingBarrier)
{
    auto first = read_back_buffer(1024);
    auto second = read_back_buffer(1024);
    // Made after the buffers, so barriers from their creation are not counted.
    call_counter calls;
    transfers->enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
        encoder->fill_buffer(first->get_memory_ref(), 0x11);
        auto* vk_encoder = static_cast<gfx_vk_transfer_encoder*>(encoder);
        // The encoder notes that a barrier is owed without recording it yet.
        EXPECT_TRUE(vk_encoder->barrier_pending());
        encoder->copy_buffer(first->get_memory_ref(), second->get_memory_ref(), 512);
        encoder->fill_buffer(second->get_memory_ref(), 0x22);
        EXPECT_EQ(call_counter::barriers, 0) << "nothing between the fill and the copy";
    });
    // The encoding has already run inside enqueue, because the closing barrier is counted before
    // any flush.
    EXPECT_EQ(call_counter::barriers, 1) << "one closing barrier when the encoding finished";
    flush_and_wait();
    // Flushing adds no barrier of its own.
    EXPECT_EQ(call_counter::barriers, 1);
    // The second buffer's first word holds the byte of the last fill.
    EXPECT_EQ(words_of(*second, 1)[0], 0x22222222u);
}

// Flushes with nothing enqueued submit nothing. Work of both executions goes out in one submit, an
// unknown execution's callback never runs, and a flush after that submits nothing.
TEST_F(TransfersOnLavapipe, AFlushSubmitsOnlyWhatWasEnqueued)
{
    call_counter calls;
    transfers->flush();
    transfers->flush_first_batch();
    // Neither kind of flush submits anything when nothing was enqueued.
    EXPECT_EQ(call_counter::submits, 0);

    auto target = read_back_buffer(64);
    // No dedicated transfer queue here: both executions share one buffer.
    for (gfx_transfer_execution execution : {gfx_transfer_with_graphics, gfx_transfer_background})
        transfers->enqueue(execution, [&](gfx_transfer_encoder* encoder) {
            encoder->fill_buffer(target->get_memory_ref(), 0x5A);
        });
    // An execution value outside the two above: the test fails if its callback is ever called.
    transfers->enqueue(static_cast<gfx_transfer_execution>(7), [](gfx_transfer_encoder*) { ADD_FAILURE(); });
    flush_and_wait();
    // Both fills went out in a single submit, and the unknown execution added none.
    EXPECT_EQ(call_counter::submits, 1);
    transfers->flush();
    // What was submitted is not submitted again.
    EXPECT_EQ(call_counter::submits, 1);
}

} // namespace
