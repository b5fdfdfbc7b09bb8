#include "core/TEX/TEX_png.h"

#include "core/thread/job_test_support.h"
#include "core/types/app_info.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;
using bytes = std::vector<std::uint8_t>;

// What a written file holds, read back with libpng without transformations.
struct png_file {
    bool read = false;
    int width = 0, height = 0, color_type = -1, bit_depth = 0;
    bool srgb = false;
    double gamma = 0;
    std::string software;
    bytes pixels; // rows top to bottom, packed
};

png_file read_png(const std::string& path)
{
    png_file out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        out.width = static_cast<int>(png_get_image_width(png, info));
        out.height = static_cast<int>(png_get_image_height(png, info));
        out.color_type = png_get_color_type(png, info);
        out.bit_depth = png_get_bit_depth(png, info);
        out.srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
        png_get_gAMA(png, info, &out.gamma);
        png_textp texts = nullptr;
        int count = png_get_text(png, info, &texts, nullptr);
        for (int i = 0; i < count; ++i) {
            if (std::string(texts[i].key) == "Software")
                out.software = texts[i].text;
        }
        png_bytepp rows = png_get_rows(png, info);
        const std::size_t row_bytes = png_get_rowbytes(png, info);
        for (int y = 0; y < out.height; ++y)
            out.pixels.insert(out.pixels.end(), rows[y], rows[y] + row_bytes);
        out.read = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

class TexWritePng : public testing::Test {
protected:
    std::string path(const std::string& name) const { return folder.path() + name; }
    scoped_temp_folder folder;
};

TEST_F(TexWritePng, FormatsBecomeTheirColourTypesWithBgrSwappedBack)
{
    // Two pixels by two rows; the bytes as the buffer holds them.
    struct row {
        fmt format;
        bytes buffer;
        int color_type;
        bool srgb;
        bytes file_pixels;
    };
    const bytes bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const bytes rgba_of_bgra = {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16};
    const bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const bytes rgb_of_bgr = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    const row rows[] = {
        {fmt::rgba8, bgra, PNG_COLOR_TYPE_RGB_ALPHA, false, bgra},
        {fmt::srgba8, bgra, PNG_COLOR_TYPE_RGB_ALPHA, true, bgra},
        {fmt::bgra8, bgra, PNG_COLOR_TYPE_RGB_ALPHA, false, rgba_of_bgra},
        {fmt::sbgra8, bgra, PNG_COLOR_TYPE_RGB_ALPHA, true, rgba_of_bgra},
        {fmt::rgb8, bgr, PNG_COLOR_TYPE_RGB, false, bgr},
        {fmt::srgb8, bgr, PNG_COLOR_TYPE_RGB, true, bgr},
        {fmt::bgr8, bgr, PNG_COLOR_TYPE_RGB, false, rgb_of_bgr},
        {fmt::sbgr8, bgr, PNG_COLOR_TYPE_RGB, true, rgb_of_bgr},
        {fmt::alpha8, {7, 8, 9, 10}, PNG_COLOR_TYPE_GRAY, false, {7, 8, 9, 10}},
    };
    std::string software;
    get_app_info().installer_name(software, true);
    for (const row& r : rows) {
        const std::string name = path(std::string(gfx_render_surface_format_name(r.format)) + ".png");
        ASSERT_TRUE(TEX_write_png(name, {r.format, 2, 2, 0, 0}, r.buffer.data(), false)) << name;
        png_file file = read_png(name);
        ASSERT_TRUE(file.read) << name;
        EXPECT_EQ(file.width, 2);
        EXPECT_EQ(file.height, 2);
        EXPECT_EQ(file.bit_depth, 8);
        EXPECT_EQ(file.color_type, r.color_type) << name;
        EXPECT_EQ(file.srgb, r.srgb) << name;
        EXPECT_NEAR(file.gamma, 1.0 / 2.2, 1e-5) << name;
        EXPECT_EQ(file.software, software);
        EXPECT_EQ(file.pixels, r.file_pixels) << name;
    }
}

TEST_F(TexWritePng, RowPaddingIsSkippedAndUpsideDownStartsAtTheLastRow)
{
    // 1 x 3 rgb8 rows, each followed by 2 padding bytes.
    const bytes buffer = {1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 0xEE, 0xEE};
    ASSERT_TRUE(TEX_write_png(path("down.png"), {fmt::rgb8, 1, 3, 2, 0}, buffer.data(), false));
    EXPECT_EQ(read_png(path("down.png")).pixels, (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(TEX_write_png(path("up.png"), {fmt::rgb8, 1, 3, 2, 0}, buffer.data(), true));
    EXPECT_EQ(read_png(path("up.png")).pixels, (bytes{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

TEST_F(TexWritePng, AFileThatCannotBeOpenedGivesFalse)
{
    const bytes pixel = {1, 2, 3, 4};
    EXPECT_FALSE(TEX_write_png(path("missing/shot.png"), {fmt::rgba8, 1, 1, 0, 0}, pixel.data(), false));
    EXPECT_FALSE(TEX_write_png("/dev/full", {fmt::rgba8, 1, 1, 0, 0}, pixel.data(), false));
}

TEST_F(TexWritePng, AFormatItCannotWriteIsTheFatalAlert)
{
    job_test::alert_recorder alerts;
    const bytes pixel(16, 0);
    EXPECT_FALSE(TEX_write_png(path("half.png"), {fmt::rgba16f, 1, 1, 0, 0}, pixel.data(), false));
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text1, "Illegal pixel format for png-write.");
    EXPECT_EQ(alerts.alerts()[0].text2, path("half.png"));
    EXPECT_EQ(alerts.alerts()[0].level, 5);
    EXPECT_EQ(alerts.alerts()[0].source_file, "core/TEX/TEX_png");
    EXPECT_EQ(alerts.alerts()[0].line, 282);
    EXPECT_FALSE(std::ifstream(path("half.png")).good());
}

} // namespace
