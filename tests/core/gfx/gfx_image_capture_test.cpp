// Image captures on the recording device: what each way records where and
// when the host copy is taken, the wait for a free buffer, the buffer
// textures' usage, and the fatal block-size check.
#include "core/gfx/gfx_image_capture.h"

#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/utils/UTL_mem_reserve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using format = gfx_render_surface_format;

// Three capture formats. rgba_bc3 uses 4×4 blocks of 16 bytes, and the death test depends on that.
gfx_recording_setup capture_formats()
{
    gfx_recording_setup setup;
    setup.formats = {{.format = format::rgba8, .channels = 4, .block_bytes = 4},
                     {.format = format::bgra8, .channels = 4, .block_bytes = 4},
                     {.format = format::rgba_bc3, .channels = 4, .block_width = 4, .block_height = 4, .block_bytes = 16}};
    return setup;
}

// A 4×2 bgra8 source. Target none is resolved to the source format, as the async test shows, and
// the buffer holds 4 × 2 × 4 = 32 bytes.
gfx_image_capture_desc capture_desc(bool async, format target = format::none)
{
    gfx_image_capture_desc desc;
    desc.source_format = format::bgra8;
    desc.width = 4;
    desc.height = 2;
    desc.target_format = target;
    desc.async = async ? 1 : 0;
    return desc;
}

// The calls that name a transfer operation, without the transfer numbers'
// finishing lines.
std::vector<std::string> operations(const std::vector<std::string>& calls)
{
    // Keeps only calls containing ": " and cuts each one after " on ". Recorded operations then
    // read as "frame: ..." or "Transfers: ...".
    std::vector<std::string> result;
    for (const std::string& call : calls)
        if (call.find(": ") != std::string::npos)
            result.push_back(call.substr(call.find(" on ") + 4));
    return result;
}

// The GPU runs the frame, then the background copies it led to.
void run_gpu_work(gfx_recording_device& device, gfx_command_buffer& frame)
{
    // Completing the frame records the background copies. flush submits them, and every submitted
    // batch not yet done is then completed.
    frame.mark_done();
    device.get_transfer_coordinator()->flush();
    for (auto& submitted : device.submitted)
        if (!submitted->is_done())
            submitted->mark_done();
}

struct capture_fixture {
    capture_fixture() : device(capture_formats())
    {
        // The transfer coordinator is created before any capture, because async captures record
        // their copy into its batch.
        device.create_transfer_coordinator();
        source = gfx_object_handle<gfx_recording_texture>(new gfx_recording_texture(&device, "window image", true));
        commands = device.create_command_buffer(gfx_queue_capability::graphics, "frame");
    }

    // What the GPU would have written into the staging buffer.
    static void fill_staging(gfx_image_capture_buffer& buffer, std::uint8_t value)
    {
        // Writes the staging bytes directly, as if the GPU copy had landed.
        auto* staging = static_cast<gfx_recording_transfer_buffer*>(buffer.get_staging());
        std::fill(staging->bytes.begin(), staging->bytes.end(), std::byte{value});
    }

    gfx_recording_device device;
    gfx_object_handle<gfx_recording_texture> source;
    gfx_object_handle<gfx_command_buffer> commands;
};

TEST(GfxImageCapture, AnAsyncCaptureBlitsInTheFrameAndCopiesInTheBackgroundOnceTheFrameHasRun)
{
    capture_fixture f;
    gfx_object_handle<gfx_image_capture> capture = f.device.create_image_capture(capture_desc(true), 1, "shot", nullptr);
    EXPECT_EQ(capture->get_desc().target_format, format::bgra8);
    // 32 bytes is the full 4×2 image at 4 bytes per pixel, not the 2×2 capture region.
    EXPECT_EQ(capture->get_buffer_size(), 32u);
    f.device.calls.clear();

    gfx_object_handle<gfx_image_capture_buffer> buffer = capture->capture(f.commands.get(), f.source.get(), {1, 0, 2, 2});
    EXPECT_EQ(operations(f.device.calls),
              (std::vector<std::string>{"frame: blit_image window image -> shot 1 regions, filter 1"}));
    f.device.calls.clear();
    bool continued = false;
    buffer->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { continued = true; }));

    // The frame has run: the copy into the staging buffer goes to the background batch.
    f.commands->mark_done();
    EXPECT_EQ(operations(f.device.calls),
              (std::vector<std::string>{"Transfers: copy_image_to_buffer shot -> " +
                                        std::to_string(buffer->get_staging()->get_memory_ref().buffer) +
                                        " 0 1 regions"}));
    EXPECT_FALSE(continued);
    // flush turns the recorded background copy into one submitted batch. Completing that batch
    // runs the continuation.
    f.device.get_transfer_coordinator()->flush();
    ASSERT_EQ(f.device.submitted.size(), 1u);
    capture_fixture::fill_staging(*buffer, 0x5A);
    f.device.submitted[0]->mark_done();

    EXPECT_TRUE(continued);
    EXPECT_TRUE(buffer->is_ready());
    EXPECT_TRUE(buffer->get_event()->is_set()) << "set from the host";
    // One invalidation of the staging memory before the host read the pixels.
    EXPECT_EQ(static_cast<gfx_recording_transfer_buffer*>(buffer->get_staging())->invalidations, 1);
    ASSERT_EQ(buffer->get_size(), 32u);
    for (std::uint64_t i = 0; i < buffer->get_size(); ++i)
        ASSERT_EQ(buffer->get_pixels()[i], std::byte{0x5A}) << i;
    // Recycling clears the ready, done and event states so the buffer can be reused.
    capture->recycle_buffer(buffer.get());
    EXPECT_FALSE(buffer->is_ready());
    EXPECT_FALSE(buffer->is_done());
    EXPECT_FALSE(buffer->get_event()->is_set());
}

TEST(GfxImageCapture, AnInBandCaptureRecordsBlitCopyAndEventAndCopiesOnlyOnceTheFrameHasRun)
{
    capture_fixture f;
    gfx_object_handle<gfx_image_capture> capture =
            f.device.create_image_capture(capture_desc(false, format::rgba8), 1, "shot", nullptr);
    EXPECT_EQ(capture->get_desc().target_format, format::rgba8);
    f.device.calls.clear();

    // An in-band capture records blit, copy and event in the frame itself and adds no background
    // batch.
    gfx_object_handle<gfx_image_capture_buffer> buffer = capture->capture(f.commands.get(), f.source.get(), {0, 0, 4, 2});
    const std::string staging = std::to_string(buffer->get_staging()->get_memory_ref().buffer);
    EXPECT_EQ(operations(f.device.calls),
              (std::vector<std::string>{"frame: blit_image window image -> shot 1 regions, filter 1",
                                        "frame: copy_image_to_buffer shot -> " + staging + " 0 1 regions",
                                        "frame: set_event shot"}));
    // Recorded is not executed: the staging buffer holds nothing yet.
    EXPECT_FALSE(buffer->is_done());
    capture_fixture::fill_staging(*buffer, 0x33);
    f.commands->mark_done();
    EXPECT_TRUE(buffer->is_done());
    EXPECT_EQ(buffer->get_pixels()[31], std::byte{0x33});
    EXPECT_FALSE(buffer->get_event()->is_set()) << "the GPU sets it, not the host";
}

TEST(GfxImageCapture, ACaptureWithoutAFreeBufferPollsTheDeviceUntilAConsumerRecyclesOne)
{
    gfx_image_capture* target = nullptr;
    gfx_image_capture_buffer* held = nullptr;
    int polls = 0;
    gfx_recording_setup setup = capture_formats();
    // There is only one buffer. The second capture polls the device until the consumer recycles
    // the held buffer on the third poll, then takes that same buffer.
    setup.on_call = [&](const std::string& call) {
        // The consumer finishes with the held buffer during the third poll.
        if (call == "poll" && ++polls == 3)
            target->recycle_buffer(held);
    };
    gfx_recording_device device(setup);
    device.create_transfer_coordinator();
    gfx_object_handle<gfx_texture> source(new gfx_recording_texture(&device, "window image", true));
    gfx_object_handle<gfx_command_buffer> commands = device.create_command_buffer(gfx_queue_capability::graphics, "frame");
    gfx_object_handle<gfx_image_capture> capture = device.create_image_capture(capture_desc(true), 1, "shot", nullptr);
    target = capture.get();

    gfx_object_handle<gfx_image_capture_buffer> first = capture->capture(commands.get(), source.get(), {0, 0, 4, 2});
    EXPECT_EQ(polls, 0) << "a free buffer is taken at once";
    held = first.get();
    gfx_object_handle<gfx_image_capture_buffer> second = capture->capture(commands.get(), source.get(), {0, 0, 4, 2});
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(second.get(), first.get());
    run_gpu_work(device, *commands);
    EXPECT_TRUE(second->is_ready());
}

TEST(GfxImageCapture, BufferTexturesAreRenderTargetsTooOnADeviceWithoutTheCaptureCapability)
{
    // Without the capture capability, the buffer texture's usage gains the bit of value 2 (27
    // against 25).
    for (bool capable : {false, true}) {
        capture_fixture f;
        f.device.image_capture_avail = capable;
        gfx_object_handle<gfx_image_capture> capture =
                f.device.create_image_capture(capture_desc(true), 2, "shot", nullptr);
        gfx_object_handle<gfx_image_capture_buffer> buffer =
                capture->capture(f.commands.get(), f.source.get(), {0, 0, 4, 2});
        const gfx_texture_desc& desc = buffer->get_texture()->m_desc;
        EXPECT_EQ(desc.usage, capable ? 25u : 27u);
        EXPECT_EQ(desc.format, format::bgra8);
        EXPECT_EQ(desc.width, 4);
        EXPECT_EQ(desc.height, 2);
        EXPECT_EQ(desc.mipmapped, 0u);
        EXPECT_EQ(desc.samples, 1u);
        // Lets the frame and its copies finish within each iteration.
        run_gpu_work(f.device, *f.commands);
    }
}

TEST(GfxImageCapture, ABufferWithoutAHostCopyStillCompletesSoThatItIsHandedBack)
{
    capture_fixture f;
    // Allocation fails only while the capture is created, so the buffer has no host copy. The
    // malloc function is restored before capturing.
    UTL_mem_set_malloc_function([](std::size_t) -> void* { return nullptr; });
    gfx_object_handle<gfx_image_capture> capture =
            f.device.create_image_capture(capture_desc(false), 1, "shot", nullptr);
    UTL_mem_set_malloc_function(nullptr);
    gfx_object_handle<gfx_image_capture_buffer> buffer = capture->capture(f.commands.get(), f.source.get(), {0, 0, 4, 2});
    EXPECT_EQ(buffer->get_pixels(), nullptr);
    f.commands->mark_done();
    // Done even without pixels, so recycling returns the buffer and the free count is back to 1.
    EXPECT_TRUE(buffer->is_done());
    capture->recycle_buffer(buffer.get());
    EXPECT_EQ(capture->free_count(), 1u);
}

TEST(GfxImageCaptureDeathTest, ATargetFormatOfLargerBlocksIsFatal)
{
    // bc3's 4×4 blocks make the target block size larger than 1, which is fatal at creation.
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                capture_fixture f;
                f.device.create_image_capture(capture_desc(true, format::rgba_bc3), 1, "shot", nullptr);
            },
            "Block size of the target format must be 1");
}

} // namespace
