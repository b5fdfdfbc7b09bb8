/*
 * Checks the 24-bit bitmap reader and the reader that picks between bitmap and PNG for a path.
 * Each bitmap test builds a file in memory from a bmp_spec and maps it with exact_mapping. It then
 * runs the file through load_bmp, which calls TEX_read_bmp and copies out exactly the rows and row
 * padding that the returned description says were written. Expected pixels keep the file's
 * bottom-up row order, with the stored B, G, R bytes turned to R, G, B. A refused file must return
 * false, leave nothing allocated and raise exactly one alert, which alert_recorder captures.
 */
#include "core/TEX/TEX_bmp.h"

#include "core/TEX/TEX_image_file.h"
#include "core/TEX/TEX_png.h"
#include "core/files/GUI_RES.h"
#include "core/thread/job_test_support.h"
#include "support/scoped_temp_folder.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <climits>
#include <fstream>

namespace {

using fmt = gfx_render_surface_format;
using tex_test::bmp_file;
using tex_test::bmp_spec;
using tex_test::bytes;
using tex_test::exact_mapping;

// Result of one load: ok is TEX_read_bmp's answer, and desc and pixels only mean something when ok
// is true.
struct bmp_read {
    bool ok = false;
    TEX_image_desc desc;
    bytes pixels;
};

// row_width asks for rows of that many pixels, with 0 meaning the image width. power_of_two rounds
// both the row and the row count up to powers of two. The copy covers rows times (width times
// bytes per pixel plus row_padding), so a wrong description would show up as a wrong or over-long
// copy.
bmp_read load_bmp(const bytes& file, fmt format, int row_width = 0, bool power_of_two = false)
{
    exact_mapping mapping("picture.bmp", file);
    TEX_pixel_destination destination;
    bmp_read out;
    out.ok = TEX_read_bmp("picture.bmp", mapping.map(), destination, format, row_width, power_of_two, out.desc);
    if (out.ok) {
        // Only rgba8, rgb8 and alpha8 get a size here; bgra8 is refused before this branch, as the
        // alert test shows.
        const int bytes_per_pixel = format == fmt::rgba8 ? 4 : format == fmt::rgb8 ? 3 : 1;
        // With power_of_two the destination holds bit_ceil(height) rows, for example 3 rows become
        // 4, and those extra rows are part of the copy.
        const std::size_t rows = power_of_two ? std::bit_ceil(static_cast<unsigned>(out.desc.height))
                                              : static_cast<std::size_t>(out.desc.height);
        out.pixels.assign(destination.data(),
                          destination.data() + rows * (static_cast<std::size_t>(out.desc.width * bytes_per_pixel +
                                                                                out.desc.row_padding)));
    } else {
        // A refused file must leave the destination without a buffer.
        EXPECT_EQ(destination.allocated, nullptr);
    }
    return out;
}

// 3 x 2, bottom row first as the file stores it: rows of 9 bytes padded to 12.
bmp_spec three_by_two()
{
    // Width 3, height 2, 24 bits, compression 0. Each stored pixel is B, G, R, so 10, 20, 30 reads
    // back as 30, 20, 10.
    return {3, 2, 24, 0,
            {/* bottom */ 255, 0, 255, 10, 20, 30, 0, 0, 255, /* top */ 1, 2, 3, 4, 5, 6, 255, 255, 255}};
}

TEST(TexReadBmp, PixelsInEachFormatMagentaBecomesTransparent)
{
    const bytes file = bmp_file(three_by_two());
    struct {
        fmt format;
        bytes expected;
    } const cases[] = {
        {fmt::rgba8, {0, 0, 0, 0, 30, 20, 10, 255, 255, 0, 0, 255, 3, 2, 1, 255, 6, 5, 4, 255, 255, 255, 255, 255}},
        {fmt::rgb8, {255, 0, 255, 30, 20, 10, 255, 0, 0, 3, 2, 1, 6, 5, 4, 255, 255, 255}},
        {fmt::alpha8, {170, 20, 85, 2, 5, 255}},
    };
    // Magenta (255, 0, 255) becomes all zeros in rgba8 and stays as it is in rgb8. The alpha8
    // expectations equal the mean of each pixel's three channels: (255 + 0 + 255) / 3 = 170 and
    // (10 + 20 + 30) / 3 = 20.
    for (const auto& c : cases) {
        const bmp_read got = load_bmp(file, c.format);
        ASSERT_TRUE(got.ok) << gfx_render_surface_format_name(c.format);
        EXPECT_EQ(got.desc.format, c.format);
        EXPECT_EQ(got.desc.width, 3);
        EXPECT_EQ(got.desc.height, 2);
        EXPECT_EQ(got.desc.row_padding, 0);
        EXPECT_EQ(got.desc.has_mips, 0u);
        EXPECT_EQ(got.pixels, c.expected) << gfx_render_surface_format_name(c.format);
    }
}

TEST(TexReadBmp, ATopDownTwinReadsTheSamePixels)
{
    bmp_spec top_down = three_by_two();
    // A negative height marks top-down storage, so the pixels are listed top row first. The reader
    // must still report height 2 and give the same bottom-up output as the ordinary file.
    top_down.height = -2;
    top_down.pixels = {1, 2, 3, 4, 5, 6, 255, 255, 255, 255, 0, 255, 10, 20, 30, 0, 0, 255};
    const bmp_read a = load_bmp(bmp_file(three_by_two()), fmt::rgba8), b = load_bmp(bmp_file(top_down), fmt::rgba8);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.desc.height, 2);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(TexReadBmp, PaddingAndAShortFile)
{
    const bytes file = bmp_file(three_by_two());
    // With power_of_two in rgb8, the 3-pixel row grows to 4 pixels, or 12 bytes, so row_padding is
    // 12 - 9 = 3 zero bytes after each row. Height 2 is already a power of two.
    const bmp_read padded = load_bmp(file, fmt::rgb8, 0, true);
    ASSERT_TRUE(padded.ok);
    EXPECT_EQ(padded.desc.row_padding, 3);
    EXPECT_EQ(padded.pixels, (bytes{255, 0, 255, 30, 20, 10, 255, 0, 0, 0, 0, 0, 3, 2, 1, 6, 5, 4, 255, 255, 255, 0, 0, 0}));
    // A row_width of 5 in alpha8 gives 5 - 3 = 2 padding bytes. A row_width of 2, narrower than
    // the image, is refused.
    const bmp_read wide = load_bmp(file, fmt::alpha8, 5);
    ASSERT_TRUE(wide.ok);
    EXPECT_EQ(wide.desc.row_padding, 2);
    EXPECT_EQ(wide.pixels, (bytes{170, 20, 85, 0, 0, 2, 5, 255, 0, 0}));
    EXPECT_FALSE(load_bmp(file, fmt::alpha8, 2).ok);

    // Cut inside the top row: its whole pixels are read, the rest stays 0.
    const bytes cut(file.begin(), file.begin() + 54 + 12 + 5);
    const bmp_read partial = load_bmp(cut, fmt::rgb8);
    ASSERT_TRUE(partial.ok);
    EXPECT_EQ(partial.pixels, (bytes{255, 0, 255, 30, 20, 10, 255, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(TexReadBmp, FilesItDoesNotTakeRaiseTheirAlerts)
{
    // The third text shared by the depth alert and the compression alert.
    const std::string remedy =
        "You may need to remove the third-party add-on that caused this, or rerun the Skyloom installer.";
    bmp_spec eight_bit = three_by_two();
    eight_bit.bits_per_pixel = 8;
    bmp_spec compressed = three_by_two();
    compressed.compression = 1;
    const bytes good = bmp_file(three_by_two());
    struct {
        bytes file;
        fmt format;
        job_test::recorded_alert expected;
    } const cases[] = {
        {bmp_file(eight_bit), fmt::rgba8,
         {"Skyloom attempted to load a bitmap texture with the wrong color depth.", "We need 24-bit color.", remedy,
          "The problem file was: picture.bmp", 4, "core/TEX/TEX_bmp", 52}},
        {bmp_file(compressed), fmt::rgb8,
         {"Skyloom attempted to load a compressed bitmap texture.", "We do not support compressed bitmaps.", remedy,
          "The problem file was: picture.bmp", 4, "core/TEX/TEX_bmp", 53}},
        {good, fmt::bgra8, {"Illegal desired format for bmp.", "picture.bmp", "", "", 4, "core/TEX/TEX_bmp", 31}},
        {bytes(good.begin(), good.begin() + 40), fmt::rgb8,
         {"Trying to scan beyond the end of the file!", "picture.bmp", "", "", 1, "", 0}},
    };
    // Level 4 alerts also carry a third and fourth text plus the reporting source file and line,
    // and all of these are compared. The level 1 alert, raised for a file cut to 40 bytes (shorter
    // than the 54-byte header), is checked only on its two texts and level.
    for (const auto& c : cases) {
        // A fresh recorder for each case, so the count of one covers a single load.
        job_test::alert_recorder alerts;
        EXPECT_FALSE(load_bmp(c.file, c.format).ok) << c.expected.text1;
        ASSERT_EQ(alerts.alerts().size(), 1u) << c.expected.text1;
        const job_test::recorded_alert got = alerts.alerts()[0];
        EXPECT_EQ(got.text1, c.expected.text1);
        EXPECT_EQ(got.text2, c.expected.text2);
        EXPECT_EQ(got.level, c.expected.level);
        if (c.expected.level == 4) {
            EXPECT_EQ(got.text3, c.expected.text3);
            EXPECT_EQ(got.text4, c.expected.text4);
            EXPECT_EQ(got.source_file, c.expected.source_file);
            EXPECT_EQ(got.line, c.expected.line);
        }
    }
}

TEST(TexReadBmp, SizesItCannotHoldAreRefused)
{
    struct {
        int width, height;
    } const cases[] = {{0, 2}, {-3, 2}, {3, 0}, {3, INT_MIN}, {TEX_max_image_side + 1, 1}, {1, -TEX_max_image_side - 1}};
    for (const auto& c : cases) {
        bmp_spec spec = three_by_two();
        bytes file = bmp_file(spec);
        // Writes the width at offset 18 and the height at offset 22, least significant byte first.
        // The cases cover zero and negative widths and zero height. They also cover INT_MIN, which
        // has no positive counterpart, and each side one past TEX_max_image_side, the height as a
        // top-down value.
        for (int i = 0; i < 4; ++i) {
            file[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.width) >> (8 * i));
            file[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(c.height) >> (8 * i));
        }
        EXPECT_FALSE(load_bmp(file, fmt::rgba8).ok) << c.width << "x" << c.height;
    }
}

TEST(TexReadImageFile, BitmapsAndPngsFromDiskAndResources)
{
    scoped_temp_folder folder;
    const std::string bmp_path = folder.path() + "a.bmp", png_path = folder.path() + "a.png",
                      other_path = folder.path() + "a.txt";
    const bytes bmp = bmp_file(three_by_two());
    const bytes png = tex_test::png_file({1, 2, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6}});
    // Each temporary ofstream is closed at the end of its statement, before the reads below.
    std::ofstream(bmp_path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    std::ofstream(png_path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    std::ofstream(other_path) << "neither a bitmap nor a PNG";

    TEX_pixel_destination pixels;
    TEX_image_desc desc;
    // Only the first pixel is compared: the bottom row's magenta, kept byte for byte in rgb8.
    ASSERT_TRUE(TEX_read_image_file(bmp_path, pixels, fmt::rgb8, 0, TEX_png_match_asked, desc));
    EXPECT_EQ(bytes(pixels.data(), pixels.data() + 3), (bytes{255, 0, 255}));
    // The PNG's top row is 1, 2, 3 and its bottom row is 4, 5, 6, and the output must start with
    // the bottom one.
    ASSERT_TRUE(TEX_read_image_file(png_path, pixels, fmt::rgb8, 0, TEX_png_match_asked, desc));
    EXPECT_EQ(bytes(pixels.data(), pixels.data() + 6), (bytes{4, 5, 6, 1, 2, 3})); // bottom row first
    // A text file and a path that does not exist are both refused.
    EXPECT_FALSE(TEX_read_image_file(other_path, pixels, fmt::rgb8, 0, TEX_png_match_asked, desc));
    EXPECT_FALSE(TEX_read_image_file(folder.path() + "missing.png", pixels, fmt::rgb8, 0, TEX_png_match_asked, desc));

    // An embedded image, its size as its header says.
    int size = 0;
    // The resource is looked up directly to learn its real size. In a PNG the big-endian width and
    // height sit at bytes 16 and 20, after the 8-byte signature and the IHDR chunk's length and
    // type.
    const unsigned char* resource = GUI_RES_find("MC_HANDLE.PNG", &size);
    ASSERT_NE(resource, nullptr);
    // The RESOURCE: prefix reads from the embedded resources, not the disk. With
    // TEX_png_match_file in place of TEX_png_match_asked, the reported format is expected to be
    // rgba8.
    ASSERT_TRUE(TEX_read_image_file("RESOURCE:mc_handle.png", pixels, fmt::rgba8, 0, TEX_png_match_file, desc));
    EXPECT_EQ(static_cast<std::uint32_t>(desc.width), png_get_uint_32(resource + 16));
    EXPECT_EQ(static_cast<std::uint32_t>(desc.height), png_get_uint_32(resource + 20));
    EXPECT_EQ(desc.format, fmt::rgba8);
}

} // namespace
