/*
 * Tests the movie capture pipeline stage by stage. It covers the size and quality settings, the
 * pacer that chooses which drawn frames to capture, the BGRA to YCbCr conversion and JPEG
 * compression, and the reorder slots that return frames compressed out of order to index order. It
 * also covers the AVI output, which moves to a new file when one is full and stops on write
 * errors. Frames are decoded back with the helpers from movie_test_support and compared with the
 * captured data.
 */
#include "core/ui/movie_frame_encoding.h"
#include "core/ui/movie_output.h"
#include "core/ui/movie_settings.h"

#include "movie_test_support.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace movie_test {
namespace {

TEST(MovieSettings, SizeFollowsTheWindowEvenAndWithinIt)
{
    const struct {
        int width, window_width, window_height;
        int expected_width, expected_height;
    } cases[] = {
        {640, 1920, 1080, 640, 360},
        {10, 1920, 1080, 32, 18},       // at least 32 wide
        {641, 1920, 1080, 642, 362},    // both rounded up to even
        {1000, 999, 1200, 999, 1200},   // never above the window
        {2000, 1280, 720, 1280, 720},
        {640, 1080, 1920, 640, 1138},   // a tall window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " on " << c.window_width << "x" << c.window_height);
        movie_settings settings;
        settings.width = c.width;
        // The height follows the window's shape and both sides are made even: 642 × 1080 / 1920 is
        // 361.1, which becomes 362. The window limit wins over evenness, so a 999-wide window
        // keeps 999.
        movie_fit_size(settings, c.window_width, c.window_height);
        EXPECT_EQ(settings.width, c.expected_width);
        EXPECT_EQ(settings.height, c.expected_height);
    }
}

TEST(MovieSettings, QualityLevelGivesJpegQuality)
{
    // Levels are clamped, so below 0 acts as 0 and above 2 acts as 2. The default level gives
    // quality 100.
    const int cases[][2] = {{-1, 10}, {0, 10}, {1, 55}, {2, 100}, {7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(movie_jpeg_quality(c[0]), c[1]) << "level " << c[0];
    EXPECT_EQ(movie_jpeg_quality(movie_settings{}.quality_level), 100);
}

// Frames taken in one second of drawing at `drawn_per_second`.
int frames_taken(const movie_settings& settings, int drawn_per_second, double fixed_step)
{
    // A fresh pacer sees one simulated second of frames, each 1/drawn_per_second long. Every due
    // frame is marked taken.
    movie_frame_pacer pacer;
    int taken = 0;
    for (int frame = 0; frame < drawn_per_second; ++frame)
        if (pacer.frame_due(1.0f / static_cast<float>(drawn_per_second), fixed_step, settings)) {
            pacer.frame_taken();
            ++taken;
        }
    return taken;
}

TEST(MovieSettings, PacingTakesFramesAtTheMovieRate)
{
    movie_settings settings; // 20 frames per second
    // About 20 of 60 drawn frames are taken; the ±1 allows for float accumulation.
    int taken = frames_taken(settings, 60, 0.0);
    EXPECT_GE(taken, 19);
    EXPECT_LE(taken, 21);
    // A divisor of 2 halves the rate to about 10 frames.
    settings.frame_rate_divisor = 2;
    taken = frames_taken(settings, 60, 0.0);
    EXPECT_GE(taken, 9);
    EXPECT_LE(taken, 11);
    // A fixed frame step takes every drawn frame.
    EXPECT_EQ(frames_taken(movie_settings{}, 60, 1.0 / 60), 60);
}

TEST(MovieSettings, DueFrameThatFindsNoTaskIsRetriedOnTheNextDrawnFrame)
{
    const movie_settings settings;
    movie_frame_pacer pacer;
    const float sixtieth = 1.0f / 60;
    int drawn = 1;
    // At 20 frames per second a frame is due every 3 sixtieths, so the first due frame comes on
    // the 3rd or 4th drawn frame.
    while (!pacer.frame_due(sixtieth, 0.0, settings))
        ++drawn;
    EXPECT_GE(drawn, 3);
    EXPECT_LE(drawn, 4);
    // Every task busy: the frame is dropped, the next one is due at once.
    EXPECT_TRUE(pacer.frame_due(sixtieth, 0.0, settings));
    pacer.frame_taken();
    EXPECT_FALSE(pacer.frame_due(sixtieth, 0.0, settings));
}

TEST(MovieFrames, BgraPixelsBecomeYCbCrBytes)
{
    // B, G, R, ignored.
    const std::vector<std::uint8_t> bgra = {
        255, 255, 255, 0,   // white
        0,   0,   0,   255, // black
        0,   0,   255, 7,   // red
        0,   255, 0,   0,   // green
        255, 0,   0,   0,   // blue
        64,  128, 192, 0,
    };
    const std::vector<std::uint8_t> expected = {
        255, 128, 128, //
        0,   128, 128, //
        76,  85,  255, //
        149, 44,  21,  //
        28,  255, 108, //
        140, 85,  165,
    };
    // One guard byte past the 3 bytes per pixel must stay 0xEE, showing nothing is written beyond
    // the output.
    std::vector<std::uint8_t> ycbcr(expected.size() + 1, 0xEE);
    movie_bgra_to_ycbcr(bgra.data(), bgra.size() / 4, ycbcr.data());
    EXPECT_EQ(std::vector<std::uint8_t>(ycbcr.begin(), ycbcr.end() - 1), expected);
    EXPECT_EQ(ycbcr.back(), 0xEE);
}

std::vector<std::uint8_t> compress_frame(const jpeg_frame_compressor& compressor, const std::vector<std::uint8_t>& bgra)
{
    std::vector<std::uint8_t> ycbcr(compressor.capacity() + 2);
    movie_bgra_to_ycbcr(bgra.data(), bgra.size() / 4, ycbcr.data());
    std::vector<std::uint8_t> jpeg(compressor.capacity());
    // compress returns the JPEG's size, or 0 when it did not fit. A negative value is treated as 0
    // before the vector is trimmed to the bytes written.
    int size = compressor.compress(ycbcr.data(), jpeg.data());
    jpeg.resize(static_cast<std::size_t>(size > 0 ? size : 0));
    return jpeg;
}

TEST(MovieFrames, CompressedFrameDecodesToTheCapturedColours)
{
    // Quality level 2 is the best quality, which keeps the decoded colours within the tolerance
    // checked below.
    const jpeg_frame_compressor compressor{64, 48, movie_jpeg_quality(2), 1};
    const std::vector<std::uint8_t> bgra = ramp_frame(64, 48, 40);
    const std::vector<std::uint8_t> jpeg = compress_frame(compressor, bgra);
    ASSERT_GT(jpeg.size(), 2u);
    const decoded_image image = decode_jpeg(jpeg.data(), jpeg.size());
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    int worst = 0;
    for (std::size_t pixel = 0; pixel < 64 * 48; ++pixel)
        for (int channel = 0; channel < 3; ++channel) {
            int captured = bgra[pixel * 4 + 2 - static_cast<std::size_t>(channel)]; // R, G, B from B, G, R
            worst = std::max(worst, std::abs(captured - image.rgb[pixel * 3 + static_cast<std::size_t>(channel)]));
        }
    EXPECT_LE(worst, 8); // the integer colour conversion and the lossy coding
}

TEST(MovieFrames, JpegThatDoesNotFitIsReportedAndNotWrittenPastTheBuffer)
{
    // 8 x 8 pixels leave 192 bytes: less than the JPEG's own tables.
    const jpeg_frame_compressor compressor{8, 8, 100, 1};
    std::vector<std::uint8_t> ycbcr(8 * 8 * 3, 128);
    // 64 guard bytes of 0xEE past the capacity show whether a failed compression wrote too far.
    std::vector<std::uint8_t> jpeg(compressor.capacity() + 64, 0xEE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(compressor.compress(ycbcr.data(), jpeg.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: JPEG compressor ran out of buffer space\n");
    // Every guard byte must be unchanged after the failure.
    for (std::size_t i = compressor.capacity(); i < jpeg.size(); ++i)
        ASSERT_EQ(jpeg[i], 0xEE) << "byte " << i;
}

TEST(MovieWriter, ReorderSlotsReleaseFramesInIndexOrder)
{
    // With 4 slots: 2 is held, then 0 is written, 3 is held, and 1 releases 1, 2 and 3. After that
    // 5 is held and 4 releases 4 and 5, leaving next_frame at 6.
    movie_reorder_slots<std::string> slots(4);
    std::vector<std::string> written;
    auto write = [&](std::string frame) { written.push_back(std::move(frame)); };
    const int arrivals[] = {2, 0, 3, 1, 5, 4};
    for (int frame : arrivals) {
        ASSERT_TRUE(slots.put(frame, "frame " + std::to_string(frame)));
        // drain writes every frame that is ready in order, so it is called after each put.
        slots.drain(write);
    }
    EXPECT_EQ(written, (std::vector<std::string>{"frame 0", "frame 1", "frame 2", "frame 3", "frame 4", "frame 5"}));
    EXPECT_EQ(slots.next_frame(), 6);

    // More frames in flight than slots: the extra one is refused, not lost silently.
    movie_reorder_slots<int> two(2);
    EXPECT_TRUE(two.put(1, 1));
    EXPECT_TRUE(two.put(2, 2));
    // Frame 0 is still missing and the two held frames fill both slots, so put returns false for
    // frame 3.
    EXPECT_FALSE(two.put(3, 3));
}

TEST(MovieWriter, FramesCompressedOutOfOrderAreWrittenInIndexOrderAndDecode)
{
    scratch_dir dir;
    const jpeg_frame_compressor compressor{64, 48, 55, 1};
    std::vector<std::vector<std::uint8_t>> compressed;
    for (int frame = 0; frame < 6; ++frame)
        compressed.push_back(compress_frame(compressor, ramp_frame(64, 48, static_cast<std::uint8_t>(frame * 40))));
    {
        // The output takes the width, height and frame rate, plus a path maker it calls for each
        // file it opens.
        movie_output output({64, 48, 20.0f}, [&] { return dir / "movie.avi"; });
        movie_reorder_slots<int> slots(4);
        for (int frame : {1, 3, 0, 2, 5, 4}) {
            slots.put(frame, frame);
            slots.drain([&](int ready) {
                output.write_frame(compressed[static_cast<std::size_t>(ready)].data(),
                                   static_cast<int>(compressed[static_cast<std::size_t>(ready)].size()));
            });
        }
        EXPECT_EQ(output.close(), 0);
        // Everything fit in one file, so only the first path was used.
        EXPECT_EQ(output.files(), std::vector<std::string>{dir / "movie.avi"});
    }
    // The frames read from the AVI are the compressed bytes in index order, not in the order they
    // were compressed.
    const std::vector<std::string> frames = movie_frames(scratch_read_file(dir / "movie.avi"));
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t frame = 0; frame < 6; ++frame) {
        EXPECT_EQ(frames[frame], std::string(compressed[frame].begin(), compressed[frame].end())) << frame;
        const decoded_image image =
            decode_jpeg(reinterpret_cast<const std::uint8_t*>(frames[frame].data()), frames[frame].size());
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, 48);
    }
}

TEST(MovieWriter, FullFileContinuesInTheNextAndErrorsEndTheWriting)
{
    scratch_dir dir;
    const std::string frame(100000, 'j');
    // 16384 x 16383 pixels leave 131072 bytes below 2 GiB: each frame fills a file.
    const std::string large(140000, 'j');
    {
        int made = 0;
        movie_output output({16384, 16383, 20.0f}, [&] { return dir / ("part " + std::to_string(made++) + ".avi"); });
        // Each 140000-byte frame is larger than the 131072 bytes left, so every write fills a file
        // and the next file is opened. The third frame therefore leaves an empty fourth file.
        for (int i = 0; i < 3; ++i)
            output.write_frame(large.data(), static_cast<int>(large.size()));
        EXPECT_EQ(output.close(), 0);
        // All four files are listed, and filling them is not an error.
        EXPECT_EQ(output.files().size(), 4u);
        EXPECT_EQ(output.error(), 0);
    }
    for (int part = 0; part < 4; ++part)
        EXPECT_EQ(movie_frames(scratch_read_file(dir / ("part " + std::to_string(part) + ".avi"))).size(),
                  part < 3 ? 1u : 0u)
            << part;

    // A full device: the close reports it, nothing more is opened.
    {
        // The device opens, but writing fails with ENOSPC.
        movie_output output({64, 48, 20.0f}, [] { return std::string("/dev/full"); });
        output.write_frame(frame.data(), static_cast<int>(frame.size()));
        // The first failed write stops the writing. The second frame is ignored, and no new file
        // is asked for.
        EXPECT_FALSE(output.writing());
        output.write_frame(frame.data(), static_cast<int>(frame.size()));
        EXPECT_EQ(output.error(), ENOSPC);
        EXPECT_EQ(output.files().size(), 1u);
    }
    // A file that cannot be opened: frames are dropped.
    movie_output output({64, 48, 20.0f}, [&] { return dir / "missing/movie.avi"; });
    // Opening fails in the constructor with ENOENT, so no file is being written.
    EXPECT_FALSE(output.writing());
    EXPECT_EQ(output.error(), ENOENT);
    output.write_frame(frame.data(), static_cast<int>(frame.size()));
    // Frames are dropped without error, and close still returns 0 because nothing was open.
    EXPECT_EQ(output.close(), 0);
}

} // namespace
} // namespace movie_test
