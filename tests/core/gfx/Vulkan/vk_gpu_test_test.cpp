// The GPU test base and its golden images: the comparison's tolerance, the
// pictures it writes, the switch that rewrites references, and, on the
// software driver, an offscreen target read back in two formats and the
// settling of released resources.
#include "core/gfx/Vulkan/vk_gpu_test.h"

#include "core/gfx/gfx_texture.h"
#include "support/environment_value.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A picture of horizontal bands, different enough from pixel to pixel that a
// swapped channel or a shifted row shows.
rgba_image bands(int width, int height)
{
    rgba_image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.at(x, y);
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<std::uint8_t>((x + y) % 2 ? 200 : 40);
            p[3] = 255;
        }
    return image;
}

// `count` pixels from the top left changed by `by` in green.
rgba_image with_changed_pixels(rgba_image image, int count, int by)
{
    for (int i = 0; i < count; ++i) {
        std::uint8_t* p = image.at(i % image.width, i / image.width);
        p[1] = static_cast<std::uint8_t>(p[1] >= 128 ? p[1] - by : p[1] + by);
    }
    return image;
}

TEST(GoldenImages, TheToleranceAllowsFewSmallDifferencesAndNoLargeOne)
{
    const rgba_image reference = bands(40, 50); // 2000 pixels: 0.5% is 10
    struct row {
        const char* name;
        rgba_image actual;
        bool within;
    } const rows[] = {
        {"identical", reference, true},
        {"every pixel off by the threshold", with_changed_pixels(reference, 2000, 8), true},
        {"0.5% of the pixels beyond the threshold", with_changed_pixels(reference, 10, 30), true},
        {"one pixel more", with_changed_pixels(reference, 11, 30), false},
        {"one pixel off by the largest allowed", with_changed_pixels(reference, 1, 48), true},
        {"one pixel off by more", with_changed_pixels(reference, 1, 49), false},
        {"another size", bands(40, 49), false},
    };
    for (const row& r : rows) {
        const golden_difference difference = golden_compare(reference, r.actual, golden_tolerance{});
        EXPECT_EQ(difference.within(golden_tolerance{}), r.within) << r.name << ": " << difference.describe({});
    }
}

class GoldenFiles : public testing::Test {
protected:
    rgba_image written(const std::string& name) const { return png_read_rgba(folders.output + name); }

    scratch_dir scratch;
    golden_folders folders{scratch.path() + "data/", scratch.path() + "out/"};
};

TEST_F(GoldenFiles, AMatchingPictureIsWrittenBesideNoDifference)
{
    const rgba_image picture = bands(16, 8);
    ASSERT_TRUE(png_write_rgba(folders.references + "gfx/bands.png", picture));
    EXPECT_TRUE(golden_matches("gfx/bands", picture, {}, folders));
    const rgba_image out = written("gfx/bands.png");
    EXPECT_EQ(out.pixels, picture.pixels) << "the PNG keeps every byte";
    EXPECT_FALSE(scratch_exists(folders.output + "gfx/bands.diff.png"));
}

TEST_F(GoldenFiles, ACorruptedReferenceFailsAndWritesTheDifference)
{
    const rgba_image picture = bands(16, 8);
    rgba_image corrupted = picture;
    for (int x = 4; x < 8; ++x)
        corrupted.at(x, 2)[0] ^= 0x80; // four pixels of one row, far off in red
    ASSERT_TRUE(png_write_rgba(folders.references + "bands.png", corrupted));

    const testing::AssertionResult result = golden_matches("bands", picture, {}, folders);
    EXPECT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("4 of 128 pixels"), std::string::npos) << message;
    EXPECT_NE(message.find("first at (4, 2)"), std::string::npos) << message;
    EXPECT_NE(message.find(folders.output + "bands.diff.png"), std::string::npos) << message;

    const rgba_image difference = written("bands.diff.png");
    ASSERT_EQ(difference.width, 16);
    ASSERT_EQ(difference.height, 8);
    for (int x = 0; x < 16; ++x) {
        const std::uint8_t* p = difference.at(x, 2);
        const bool changed = x >= 4 && x < 8;
        EXPECT_EQ(p[1] == 0 && p[2] == 0 && p[0] > 96, changed) << "pixel " << x;
    }
    EXPECT_EQ(written("bands.png").pixels, picture.pixels);

    // The next run that matches removes the stale difference picture.
    ASSERT_TRUE(png_write_rgba(folders.references + "bands.png", picture));
    EXPECT_TRUE(golden_matches("bands", picture, {}, folders));
    EXPECT_FALSE(scratch_exists(folders.output + "bands.diff.png"));
}

TEST_F(GoldenFiles, AMissingReferenceFailsUnlessTheSwitchAsksToWriteIt)
{
    const rgba_image picture = bands(8, 8);
    const testing::AssertionResult missing = golden_matches("new/picture", picture, {}, folders);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("SKYLOOM_UPDATE_GOLDEN=1"), std::string::npos) << missing.message();
    EXPECT_FALSE(scratch_exists(folders.references + "new/picture.png"));

    {
        environment_value update("SKYLOOM_UPDATE_GOLDEN", "1");
        EXPECT_TRUE(golden_matches("new/picture", picture, {}, folders));
        // A reference that no longer matches is rewritten too.
        EXPECT_TRUE(golden_matches("new/picture", with_changed_pixels(picture, 64, 100), {}, folders));
    }
    EXPECT_EQ(png_read_rgba(folders.references + "new/picture.png").pixels,
              with_changed_pixels(picture, 64, 100).pixels);
    EXPECT_FALSE(golden_matches("new/picture", picture, {}, folders)) << "the switch is off again";
}

class GpuTestBase : public vk_gpu_test {};

// The same picture drawn into targets of two byte orders reads back as the
// same RGBA8 picture.
TEST_F(GpuTestBase, TargetsOfEitherByteOrderReadBackAsRgba)
{
    rgba_image pictures[2];
    const gfx_render_surface_format formats[2] = {gfx_render_surface_format::rgba8, gfx_render_surface_format::bgra8};
    for (int i = 0; i < 2; ++i) {
        vk_offscreen_target target = make_target(24, 10, formats[i]);
        begin_commands();
        begin_pass(target, {1.0f, 0.5f, 0.0f, 1.0f});
        commands->end_render_pass();
        pictures[i] = read_back(target);
        ASSERT_EQ(pictures[i].width, 24);
        ASSERT_EQ(pictures[i].height, 10);
    }
    const std::uint8_t* orange = pictures[1].at(23, 9);
    EXPECT_EQ(orange[0], 255);
    EXPECT_NEAR(orange[1], 128, 1);
    EXPECT_EQ(orange[2], 0);
    EXPECT_EQ(orange[3], 255);
    EXPECT_EQ(pictures[0].pixels, pictures[1].pixels);
}

// Released images go through the deferred release, which waits for the GPU
// and then runs on a worker; settle() returns once they have gone.
TEST_F(GpuTestBase, SettlingWaitsForTheReleasesOfEverythingTheTestDropped)
{
    const std::uint32_t before = live_allocations();
    {
        vk_offscreen_target target = make_target(256, 256);
        begin_commands();
        begin_pass(target, {0.0f, 0.0f, 0.0f, 1.0f});
        commands->end_render_pass();
        commands->end();
        commands->submit();
        EXPECT_GT(live_allocations(), before);
        commands = {};
    }
    // The GPU may still be using the image: nothing is freed before it is done.
    settle();
    EXPECT_EQ(live_allocations(), before);
    EXPECT_TRUE(device->deferred_releases().none());
}

} // namespace
