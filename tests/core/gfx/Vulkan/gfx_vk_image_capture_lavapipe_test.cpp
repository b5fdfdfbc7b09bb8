// Image captures on Mesa's software driver, with the validation layer on:
// buffer sizes and textures, the captured rectangle in the row order asked
// for (asynchronous and in band, stretched), and a capture that must wait
// until a consumer recycles a buffer.
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_image_capture.h"
#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using format = gfx_render_surface_format;

class CaptureOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        // The capability record, as the hardware check fills it at start-up.
        if (device)
            device->detect_capabilities(*device);
    }

    // An 8 x 8 RGBA8 texture whose texel (x, y) is 0xAA00yyxx, except the
    // 4 x 4 block at the origin, which is one colour (`block_colour`).
    gfx_object_handle<gfx_texture> make_source()
    {
        gfx_texture_desc desc;
        desc.format = format::rgba8;
        desc.width = 8;
        desc.height = 8;
        desc.usage = gfx_texture_usage::sampled | gfx_texture_usage::copy_source;
        gfx_object_handle<gfx_texture> texture = device->create_texture(desc, {}, "Capture source", nullptr, 0);
        std::vector<std::uint32_t> texels(64);
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; ++x)
                texels[y * 8 + x] = source_texel(x, y);
        texture->begin_specify(gfx_specify_in_band);
        texture->specify_level(texels.data(), 0, 0, format::rgba8);
        texture->end_specify();
        return texture;
    }
    static constexpr std::uint32_t block_colour = 0xFF336699u;
    static std::uint32_t texel(std::uint32_t x, std::uint32_t y) { return 0xAA000000u | (y << 8) | x; }
    static std::uint32_t source_texel(std::int32_t x, std::int32_t y)
    {
        return x < 4 && y < 4 ? block_colour : texel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }

    // Records the capture on a command buffer of its own and submits it.
    gfx_object_handle<gfx_image_capture_buffer> capture(gfx_image_capture& target, gfx_bindable_image* source,
                                                        const gfx_rect2d& rect)
    {
        gfx_object_handle<gfx_command_buffer> commands =
                device->create_command_buffer(gfx_queue_capability::graphics, "Capture");
        device->push_command_buffer(commands.get());
        commands->begin();
        gfx_object_handle<gfx_image_capture_buffer> buffer = target.capture(commands.get(), source, rect);
        commands->end();
        commands->submit();
        device->pop_command_buffer();
        return buffer;
    }

    // Lets the GPU finish and the completions run: the buffer then holds
    // its capture.
    bool wait_until_ready(gfx_image_capture_buffer& buffer)
    {
        settle();
        return buffer.is_done();
    }

    static std::vector<std::uint32_t> words_of(const gfx_image_capture_buffer& buffer)
    {
        std::vector<std::uint32_t> words(buffer.get_size() / 4);
        std::memcpy(words.data(), buffer.get_pixels(), words.size() * 4);
        return words;
    }
};

TEST_F(CaptureOnLavapipe, AFullHdCaptureHasBuffersOfItsImageSizeWithTexturesThatHaveStorageAtOnce)
{
    gfx_image_capture_desc desc;
    desc.source_format = format::rgba8;
    desc.width = 1920;
    desc.height = 1080;
    gfx_object_handle<gfx_image_capture> capture =
            device->create_image_capture(desc, 2, "Window screenshot capture", nullptr);
    EXPECT_EQ(capture->get_desc().target_format, format::rgba8) << "target 0 is the source format";
    EXPECT_EQ(capture->get_buffer_size(), 8294400u);
    EXPECT_EQ(capture->get_buffer_count(), 2u);
    EXPECT_EQ(capture->free_count(), 2u);

    // Both buffers, taken by two captures of a small source into the full size.
    gfx_object_handle<gfx_texture> source = make_source();
    gfx_object_handle<gfx_image_capture_buffer> buffers[] = {
            this->capture(*capture, source.get(), {0, 0, 8, 8}), this->capture(*capture, source.get(), {0, 0, 8, 8})};
    for (const auto& buffer : buffers) {
        const gfx_texture_desc& texture = buffer->get_texture()->m_desc;
        EXPECT_EQ(texture.format, format::rgba8);
        EXPECT_EQ(texture.width, 1920);
        EXPECT_EQ(texture.height, 1080);
        EXPECT_EQ(texture.usage, 25u) << "sampled, copy source and destination";
        EXPECT_TRUE(buffer->get_texture()->has_storage());
        EXPECT_EQ(buffer->get_size(), 8294400u);
        EXPECT_EQ(buffer->get_staging()->get_size(), 8294400u);
        ASSERT_NE(buffer->get_pixels(), nullptr);
        ASSERT_TRUE(wait_until_ready(*buffer));
        // The stretched source: the corner block's colour at the top left.
        EXPECT_EQ(words_of(*buffer)[0], block_colour);
    }
    EXPECT_NE(buffers[0].get(), buffers[1].get());
    EXPECT_EQ(capture->free_count(), 0u);
    for (const auto& buffer : buffers)
        capture->recycle_buffer(buffer.get());
    EXPECT_EQ(capture->free_count(), 2u);
}

TEST_F(CaptureOnLavapipe, ACaptureHoldsTheRectangleInTheRowOrderAskedForAndStretchedToTheCaptureSize)
{
    gfx_object_handle<gfx_texture> source = make_source();
    struct row {
        bool async;
        bool flip_y;
        gfx_rect2d rect;
        std::int32_t width, height;
    };
    const row rows[] = {
            {true, false, {2, 3, 5, 4}, 5, 4}, {true, true, {2, 3, 5, 4}, 5, 4},
            {false, false, {2, 3, 5, 4}, 5, 4}, {false, true, {2, 3, 5, 4}, 5, 4},
            // The single-colour block, two texels of it stretched over 4 x 4.
            {true, false, {1, 1, 2, 2}, 4, 4}, {false, true, {1, 1, 2, 2}, 4, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "async " << r.async << " flip " << r.flip_y << " rect " << r.rect.width
                                        << "x" << r.rect.height);
        gfx_image_capture_desc desc;
        desc.source_format = format::rgba8;
        desc.width = r.width;
        desc.height = r.height;
        desc.flip_y = r.flip_y ? 1 : 0;
        desc.async = r.async ? 1 : 0;
        gfx_object_handle<gfx_image_capture> capture = device->create_image_capture(desc, 1, "capture", nullptr);
        std::atomic<bool> continued{false};
        gfx_object_handle<gfx_image_capture_buffer> buffer = this->capture(*capture, source.get(), r.rect);
        buffer->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { continued = true; }));
        ASSERT_TRUE(wait_until_ready(*buffer));
        EXPECT_TRUE(continued);
        EXPECT_TRUE(buffer->is_ready());
        EXPECT_EQ(buffer->get_event()->is_set(), true) << "set by the GPU in band, by the host otherwise";

        std::vector<std::uint32_t> words = words_of(*buffer);
        ASSERT_EQ(words.size(), static_cast<std::size_t>(r.width * r.height));
        for (std::int32_t y = 0; y < r.height; ++y) {
            for (std::int32_t x = 0; x < r.width; ++x) {
                const std::int32_t source_row = r.flip_y ? r.rect.y + r.rect.height - 1 - y : r.rect.y + y;
                const std::uint32_t expected =
                        r.rect.width == r.width ? source_texel(r.rect.x + x, source_row) : block_colour;
                ASSERT_EQ(words[static_cast<std::size_t>(y * r.width + x)], expected) << "x " << x << " y " << y;
            }
        }
        capture->recycle_buffer(buffer.get());
    }
}

TEST_F(CaptureOnLavapipe, AThirdCaptureOfTwoBuffersWaitsUntilAConsumerRecyclesOne)
{
    gfx_image_capture_desc desc;
    desc.source_format = format::rgba8;
    desc.width = 8;
    desc.height = 8;
    desc.async = 1;
    gfx_object_handle<gfx_image_capture> capture = device->create_image_capture(desc, 2, "capture", nullptr);
    gfx_object_handle<gfx_texture> source = make_source();

    // The consumer of the first capture hands its buffer back once it holds
    // the pixels, as the window manager's does; the second one keeps its own.
    gfx_object_handle<gfx_image_capture_buffer> first = this->capture(*capture, source.get(), {0, 0, 8, 8});
    std::atomic<int> recycled{0};
    first->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&, raw = first.get()] {
        EXPECT_EQ(words_of(*raw)[8 * 8 - 1], texel(7, 7));
        capture->recycle_buffer(raw);
        recycled += 1;
    }));
    gfx_object_handle<gfx_image_capture_buffer> second = this->capture(*capture, source.get(), {0, 0, 8, 8});
    EXPECT_EQ(capture->free_count(), 0u);
    EXPECT_EQ(recycled, 0) << "nothing has been submitted to the GPU's end yet";

    // The third capture keeps the device going until the first buffer is back.
    gfx_object_handle<gfx_image_capture_buffer> third = this->capture(*capture, source.get(), {4, 4, 4, 4});
    EXPECT_EQ(recycled, 1);
    EXPECT_EQ(third.get(), first.get());
    EXPECT_FALSE(third->is_ready()) << "a recycled buffer waits for its next capture";

    std::atomic<bool> next{false};
    third->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { next = true; }));
    EXPECT_FALSE(next);
    ASSERT_TRUE(wait_until_ready(*third));
    EXPECT_TRUE(next);
    // A stretch of the lower right quarter: its last texel in the corner.
    EXPECT_EQ(words_of(*third)[8 * 8 - 1], texel(7, 7));
    ASSERT_TRUE(wait_until_ready(*second));
    capture->recycle_buffer(second.get());
    capture->recycle_buffer(third.get());
}

} // namespace
