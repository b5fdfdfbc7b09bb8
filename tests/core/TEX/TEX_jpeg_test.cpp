/*
 * Checks TEX_read_jpeg on images made by jpeg_file, which fills the top half with one colour and
 * the bottom half with another. Rows come back bottom-up, in rgb8 or in rgba8 with opaque alpha. A
 * grey image has its grey copied into all three colour channels. Any broken or unreadable input
 * must give a null buffer.
 */
#include "core/TEX/TEX_jpeg.h"

#include "tex_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using fmt = gfx_render_surface_format;
using tex_test::bytes;
using tex_test::exact_mapping;
using tex_test::jpeg_file;

// Every pixel of rows [first, last) within 2 of the colour.
void expect_rows(const std::uint8_t* pixels, int width, int bytes_per_pixel, int first, int last, const bytes& colour)
{
    // Pixel (x, y) starts at (y * width + x) * bytes_per_pixel, with no row padding. The tolerance
    // of 2 allows for lossy coding, and colour needs at least bytes_per_pixel entries.
    for (int y = first; y < last; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytes_per_pixel; ++c) {
                const int got = pixels[(y * width + x) * bytes_per_pixel + c];
                ASSERT_LE(std::abs(got - colour[static_cast<std::size_t>(c)]), 2)
                    << "row " << y << " x " << x << " channel " << c;
            }
}

TEST(TexReadJpeg, RowsComeBottomUpInRgbOrRgba)
{
    // Top half one colour, bottom half another; 16-row halves keep the
    // colours apart in the chroma blocks.
    const bytes top = {200, 40, 60}, bottom = {30, 90, 220};
    const bytes file = jpeg_file(24, 32, 3, top, bottom);
    for (bool no_alpha : {true, false}) {
        exact_mapping mapping("photo.jpg", file);
        TEX_image_desc desc;
        const TEX_pixel_buffer pixels = TEX_read_jpeg(mapping.map(), no_alpha, desc);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(desc.format, no_alpha ? fmt::rgb8 : fmt::rgba8);
        EXPECT_EQ(desc.width, 24);
        EXPECT_EQ(desc.height, 32);
        EXPECT_EQ(desc.row_padding, 0);
        const int bytes_per_pixel = no_alpha ? 3 : 4;
        bytes bottom_opaque = bottom, top_opaque = top;
        bottom_opaque.push_back(255);
        top_opaque.push_back(255);
        // Bottom-up output puts the bottom colour in rows 0 to 15 and the top colour in rows 16 to
        // 31. Rows 14 to 17, around the border where the coding blends the two colours, are
        // skipped.
        expect_rows(pixels.get(), 24, bytes_per_pixel, 0, 14, bottom_opaque);
        expect_rows(pixels.get(), 24, bytes_per_pixel, 18, 32, top_opaque);
    }
}

TEST(TexReadJpeg, GreyIsReplicatedIntoTheColourChannels)
{
    // 16 x 16 with one component. With no_alpha false, each output pixel is grey, grey, grey, 255,
    // and the first 8 rows (the image's bottom half) hold 60.
    const bytes file = jpeg_file(16, 16, 1, {180}, {60});
    exact_mapping mapping("grey.jpg", file);
    TEX_image_desc desc;
    const TEX_pixel_buffer pixels = TEX_read_jpeg(mapping.map(), false, desc);
    ASSERT_NE(pixels, nullptr);
    expect_rows(pixels.get(), 16, 4, 0, 8, {60, 60, 60, 255});
    expect_rows(pixels.get(), 16, 4, 8, 16, {180, 180, 180, 255});
}

TEST(TexReadJpeg, ShortOrBrokenFilesGiveNoPixels)
{
    const bytes good = jpeg_file(16, 16, 3, {1, 2, 3}, {4, 5, 6});
    ASSERT_GE(good.size(), 200u);
    // A second frame header after the image: libjpeg stops with an error
    // while finishing, after the pixels were allocated.
    bytes second_frame(good.begin(), good.end() - 2);
    // Walks the marker segments after the 2-byte start marker. Each big-endian length counts its
    // own two bytes, so the next marker is 2 + length further on. The first 0xC0 frame header is
    // appended after the image data, in place of the removed end marker, which is then put back.
    for (std::size_t at = 2; at + 4 <= good.size();) {
        const std::size_t length = std::size_t(good[at + 2]) << 8 | good[at + 3];
        if (good[at + 1] == 0xC0) {
            second_frame.insert(second_frame.end(), good.begin() + static_cast<std::ptrdiff_t>(at),
                                good.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
            break;
        }
        at += 2 + length;
    }
    second_frame.insert(second_frame.end(), {0xFF, 0xD9});
    bytes not_jpeg(300, 0x41);

    // Refused in turn: the file cut to 199 bytes, the file with a second frame header, and 300
    // identical bytes with no markers.
    for (const bytes& file : {bytes(good.begin(), good.begin() + 199), second_frame, not_jpeg}) {
        exact_mapping mapping("broken.jpg", file);
        TEX_image_desc desc;
        EXPECT_EQ(TEX_read_jpeg(mapping.map(), true, desc), nullptr) << file.size();
    }
    xmap_class closed;
    TEX_image_desc desc;
    // A default xmap_class maps nothing and must also give null.
    EXPECT_EQ(TEX_read_jpeg(closed, true, desc), nullptr);

    // Cut inside its headers a file is refused; cut inside the image data it
    // reads, the missing rows grey.
    const std::size_t header_end = tex_test::jpeg_header_end(good);
    exact_mapping in_header("cut.jpg", bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(header_end - 3)));
    EXPECT_EQ(TEX_read_jpeg(in_header.map(), true, desc), nullptr);
    exact_mapping in_data("cut.jpg", bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(header_end + 4)));
    EXPECT_NE(TEX_read_jpeg(in_data.map(), true, desc), nullptr);
}

} // namespace
