/*
 * Checks the PNG writer and reader against libpng itself. TEX_write_png output is read back by
 * read_png, which applies no transformations, so colour type, sRGB and gamma chunks, the Software
 * text and the stored bytes can be compared exactly. Read tests build files with png_file, map
 * them through exact_mapping and call TEX_read_png via load_png, which copies out exactly the rows
 * and stride the returned descriptor claims. Log and alert captures check what each refusal
 * reports, and the last test feeds written files back to the reader so both directions agree.
 */
#include "core/TEX/TEX_png.h"

#include "core/TEX/TEX_utils.h"

#include "core/thread/job_test_support.h"
#include "core/types/app_info.h"
#include "support/log_capture.h"
#include "support/scoped_temp_folder.h"
#include "tex_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;
using bytes = std::vector<std::uint8_t>;

// What a written file holds, read back with libpng without transformations.
struct written_png {
    // Set true only once libpng has finished the whole read; a libpng error jumps past that step
    // and leaves it false, which the tests assert on.
    bool read = false;
    int width = 0, height = 0, color_type = -1, bit_depth = 0;
    bool srgb = false;
    double gamma = 0;
    std::string software;
    bytes pixels; // rows top to bottom, packed
};

written_png read_png(const std::string& path)
{
    written_png out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened returns the defaults, so read stays false.
    if (!file)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here with a nonzero result, so the body runs only on
    // the first pass; after a failure control resumes below it, and the cleanup still destroys the
    // structs and closes the file.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // The identity transform keeps palette indices, bit depth and channel order as stored, so
        // pixels are the file's own bytes, not an expanded image.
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
        // png_read_png has already read every row into memory; rows runs top to bottom, each
        // row_bytes long, so appending them gives a packed image.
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
    // For the bgra formats each pixel's first and third bytes trade places, so 1,2,3,4 is stored
    // as 3,2,1,4; rgb formats keep the buffer's order, and s-prefixed formats differ only by
    // carrying an sRGB chunk.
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
    // The writer's Software text must equal this installer name.
    get_app_info().installer_name(software, true);
    for (const row& r : rows) {
        const std::string name = path(std::string(gfx_render_surface_format_name(r.format)) + ".png");
        // The descriptor reads as format, width, height, row padding and a last field left 0;
        // false as the last argument writes the buffer's first row first.
        ASSERT_TRUE(TEX_write_png(name, {r.format, 2, 2, 0, 0}, r.buffer.data(), false)) << name;
        written_png file = read_png(name);
        ASSERT_TRUE(file.read) << name;
        EXPECT_EQ(file.width, 2);
        EXPECT_EQ(file.height, 2);
        EXPECT_EQ(file.bit_depth, 8);
        EXPECT_EQ(file.color_type, r.color_type) << name;
        EXPECT_EQ(file.srgb, r.srgb) << name;
        // Every file carries a gAMA of 1/2.2 whatever the format, sRGB or not.
        EXPECT_NEAR(file.gamma, 1.0 / 2.2, 1e-5) << name;
        EXPECT_EQ(file.software, software);
        EXPECT_EQ(file.pixels, r.file_pixels) << name;
    }
}

TEST_F(TexWritePng, RowPaddingIsSkippedAndUpsideDownStartsAtTheLastRow)
{
    // 1 x 3 rgb8 rows, each followed by 2 padding bytes.
    const bytes buffer = {1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 0xEE, 0xEE};
    // With a padding of 2 the writer steps 1*3+2 = 5 bytes per row and writes only the first 3, so
    // no 0xEE byte may reach the file.
    ASSERT_TRUE(TEX_write_png(path("down.png"), {fmt::rgb8, 1, 3, 2, 0}, buffer.data(), false));
    EXPECT_EQ(read_png(path("down.png")).pixels, (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Upside down, the last buffer row (7,8,9) becomes the file's top row.
    ASSERT_TRUE(TEX_write_png(path("up.png"), {fmt::rgb8, 1, 3, 2, 0}, buffer.data(), true));
    EXPECT_EQ(read_png(path("up.png")).pixels, (bytes{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

TEST_F(TexWritePng, AFileThatCannotBeOpenedGivesFalse)
{
    const bytes pixel = {1, 2, 3, 4};
    // A folder that does not exist makes the open fail; /dev/full opens but refuses every write
    // for lack of space, so the writer must also notice a failure after opening.
    EXPECT_FALSE(TEX_write_png(path("missing/shot.png"), {fmt::rgba8, 1, 1, 0, 0}, pixel.data(), false));
    EXPECT_FALSE(TEX_write_png("/dev/full", {fmt::rgba8, 1, 1, 0, 0}, pixel.data(), false));
}

TEST_F(TexWritePng, AFormatItCannotWriteIsTheFatalAlert)
{
    job_test::alert_recorder alerts;
    const bytes pixel(16, 0);
    // rgba16f has no PNG layout here: the write returns false, raises one alert at level 5 naming
    // the path, and leaves no file behind.
    EXPECT_FALSE(TEX_write_png(path("half.png"), {fmt::rgba16f, 1, 1, 0, 0}, pixel.data(), false));
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text1, "Illegal pixel format for png-write.");
    EXPECT_EQ(alerts.alerts()[0].text2, path("half.png"));
    EXPECT_EQ(alerts.alerts()[0].level, 5);
    EXPECT_EQ(alerts.alerts()[0].source_file, "core/TEX/TEX_png");
    EXPECT_EQ(alerts.alerts()[0].line, 282);
    EXPECT_FALSE(std::ifstream(path("half.png")).good());
}

// ---------------------------------------------------------------------------
// Reading.

using tex_test::exact_mapping;
using tex_test::png_file;
using tex_test::png_spec;

// What a read gave: the descriptor, the kind and the buffer's bytes.
struct png_read {
    bool ok = false;
    TEX_image_desc desc;
    int kind = 0;
    bytes pixels;
    bool allocated = false;
};

// Defaults read with match asked, rows turned over (bottom row first), no row width and no
// power-of-two rounding; the destination starts empty, so the reader allocates its own buffer.
png_read load_png(const bytes& file, fmt format, int match = TEX_png_match_asked, bool upside_down = true,
              const std::string& name = "image.png", int row_width = 0, bool power_of_two = false)
{
    exact_mapping mapping(name, file);
    TEX_pixel_destination destination;
    png_read out;
    out.ok = TEX_read_png(name, mapping.map(), destination, format, row_width, power_of_two, match, out.desc,
                          &out.kind, upside_down);
    // Recorded before the success check so that refusals can be shown to leave no buffer behind.
    out.allocated = destination.allocated != nullptr;
    if (out.ok) {
        // With power_of_two the buffer holds the height rounded up to a power of two, e.g. 200
        // rows become 256; each row is width times the format's bytes per pixel plus the reported
        // padding.
        const std::size_t rows = power_of_two ? std::bit_ceil(static_cast<unsigned>(out.desc.height))
                                              : static_cast<std::size_t>(out.desc.height);
        const std::size_t stride = static_cast<std::size_t>(out.desc.width) *
                                       static_cast<std::size_t>(TEX_bytes_per_pixel8(out.desc.format)) +
                                   static_cast<std::size_t>(out.desc.row_padding);
        out.pixels.assign(destination.data(), destination.data() + rows * stride);
    }
    return out;
}

// A chunk inserted after IHDR, its CRC right or wrong.
bytes with_chunk(const bytes& png, const char* type, const bytes& data, bool good_crc = true)
{
    // The chunk length is big-endian and counts the data alone: data.size() split into four bytes,
    // high byte first.
    bytes chunk = {static_cast<std::uint8_t>(data.size() >> 24), static_cast<std::uint8_t>(data.size() >> 16),
                   static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, hence skipping the first four bytes;
    // flipping the low bit makes it wrong without changing anything else.
    uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    if (!good_crc)
        crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<std::uint8_t>(crc >> shift));
    // Copied into a vector of the final size: GCC 12 at -O3 reports false
    // overflows for the inserts that would grow it.
    bytes out(png.size() + chunk.size());
    // 33 bytes are the 8-byte signature plus IHDR's 4 length, 4 type, 13 data and 4 CRC bytes, so
    // the new chunk lands right after IHDR.
    const auto after_header = std::copy(png.begin(), png.begin() + 33, out.begin()); // signature and IHDR
    std::copy(png.begin() + 33, png.end(), std::copy(chunk.begin(), chunk.end(), after_header));
    return out;
}

// Two rows of two pixels in each layout; rows top first in the file.
png_spec grey() { return {2, 2, PNG_COLOR_TYPE_GRAY, 8, false, {10, 20, 30, 40}}; }
png_spec rgb() { return {2, 2, PNG_COLOR_TYPE_RGB, 8, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}; }
png_spec rgba()
{
    return {2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {1, 2, 3, 50, 4, 5, 6, 60, 7, 8, 9, 70, 10, 11, 12, 80}};
}

TEST(TexReadPng, FileLayoutsBecomeTheFormatAskedFor)
{
    png_spec rgb_trns = rgb();
    // tRNS for an RGB file gives one 16-bit sample per channel, here 4,5,6, so only the pixel
    // equal to it, the second of the top row, gets alpha 0 and every other pixel 255.
    rgb_trns.trns = bytes{0, 4, 0, 5, 0, 6}; // the second pixel is transparent
    png_spec grey_alpha = {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {100, 7, 200, 9}};
    // Indices 1 then 0; tRNS holds one entry, so only index 0 becomes 128 transparent and index 1
    // stays opaque.
    png_spec palette = {2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {1, 0}};
    palette.palette = {10, 20, 30, 40, 50, 60};
    palette.trns = bytes{128};
    // Two bits per index, high bits first: 10, 01, 00 pick entries 2, 1 and 0, read back as 3,3,3
    // then 2,2,2 then 1,1,1.
    png_spec small_palette = {3, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {0b10'01'00'00}};
    small_palette.palette = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    // Sixteen-bit samples keep their high bytes: the top row's 0x1234, 0x5678, 0x9ABC become 0x12,
    // 0x56, 0x9A and the second row's 0x0102, 0x0304, 0x0506 become 1, 3, 5, listed first because
    // rows are turned over.
    png_spec deep = {1, 2, PNG_COLOR_TYPE_RGB, 16, false, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 1, 2, 3, 4, 5, 6}};
    // One bit per pixel, 1,0,1, expands to full white, black and white in each rgb channel.
    png_spec one_bit = {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0b101'00000}};
    png_spec greys = {2, 1, PNG_COLOR_TYPE_RGB, 8, false, {100, 100, 100, 7, 7, 7}};

    struct {
        const char* name;
        png_spec spec;
        fmt asked;
        int match;
        fmt format;
        bytes pixels; // bottom row first
        int kind;
    } const cases[] = {
        {"grey as the file says", grey(), fmt::rgb8, TEX_png_match_file, fmt::alpha8, {30, 40, 10, 20}, 1},
        {"grey as rgb8", grey(), fmt::rgb8, TEX_png_match_asked, fmt::rgb8,
         {30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20}, 2},
        {"grey as rgba8", grey(), fmt::rgba8, TEX_png_match_asked, fmt::rgba8,
         {30, 30, 30, 255, 40, 40, 40, 255, 10, 10, 10, 255, 20, 20, 20, 255}, 2},
        {"tRNS makes rgb8 rgba8", rgb_trns, fmt::rgb8, TEX_png_match_alpha, fmt::rgba8,
         {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 0}, 2},
        {"no alpha makes rgba8 rgb8", rgb(), fmt::rgba8, TEX_png_match_alpha, fmt::rgb8,
         {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}, 2},
        {"alpha stripped", rgba(), fmt::rgb8, TEX_png_match_asked, fmt::rgb8, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}, 2},
        {"opaque filler", rgb(), fmt::rgba8, TEX_png_match_asked, fmt::rgba8,
         {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}, 2},
        {"rgba as the file says", rgba(), fmt::alpha8, TEX_png_match_file, fmt::rgba8,
         {7, 8, 9, 70, 10, 11, 12, 80, 1, 2, 3, 50, 4, 5, 6, 60}, 2},
        {"colour as the file says", rgb(), fmt::alpha8, TEX_png_match_file, fmt::rgb8,
         {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}, 2},
        {"grey alpha as alpha8", grey_alpha, fmt::alpha8, TEX_png_match_asked, fmt::alpha8, {100, 200}, 1},
        {"colour as r8", greys, fmt::r8, TEX_png_match_asked, fmt::r8, {100, 7}, 2},
        {"rg8 keeps two of three", rgb(), fmt::rg8, TEX_png_match_asked, fmt::rg8, {7, 8, 10, 11, 1, 2, 4, 5}, 2},
        {"palette with tRNS", palette, fmt::rgba8, TEX_png_match_asked, fmt::rgba8, {40, 50, 60, 255, 10, 20, 30, 128}, 2},
        {"two-bit palette", small_palette, fmt::rgb8, TEX_png_match_asked, fmt::rgb8, {3, 3, 3, 2, 2, 2, 1, 1, 1}, 2},
        {"16-bit channels", deep, fmt::rgb8, TEX_png_match_asked, fmt::rgb8, {1, 3, 5, 0x12, 0x56, 0x9A}, 2},
        {"one-bit grey", one_bit, fmt::rgb8, TEX_png_match_asked, fmt::rgb8, {255, 255, 255, 0, 0, 0, 255, 255, 255}, 2},
    };
    // match_file keeps the file's layout whatever was asked (grey becomes alpha8, kind 1);
    // match_alpha picks rgb8 or rgba8 by whether the file has alpha, a tRNS chunk counting;
    // match_asked converts to the asked format, filling alpha with 255 or dropping channels, as
    // grey alpha kept as its grey values shows.
    for (const auto& c : cases) {
        const png_read got = load_png(png_file(c.spec), c.asked, c.match);
        ASSERT_TRUE(got.ok) << c.name;
        EXPECT_EQ(got.desc.format, c.format) << c.name;
        EXPECT_EQ(got.desc.width, c.spec.width) << c.name;
        EXPECT_EQ(got.desc.height, c.spec.height) << c.name;
        EXPECT_EQ(got.desc.row_padding, 0) << c.name;
        EXPECT_EQ(got.pixels, c.pixels) << c.name;
        EXPECT_EQ(got.kind, c.kind) << c.name;
    }
    // Top row first unless asked to turn the rows over.
    EXPECT_EQ(load_png(png_file(grey()), fmt::alpha8, TEX_png_match_asked, false).pixels, (bytes{10, 20, 30, 40}));
}

TEST(TexReadPng, InterlacedFilesReadLikeTheirPlainTwins)
{
    png_spec plain = {13, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}};
    // Sizes of 13 by 9 leave the interlace passes uneven at the edges, and i*7 wrapping in a byte
    // varies the bytes, so a misplaced pass would show.
    for (int i = 0; i < 13 * 9 * 4; ++i)
        plain.rows.push_back(static_cast<std::uint8_t>(i * 7));
    png_spec interlaced = plain;
    interlaced.interlaced = true;
    const png_read a = load_png(png_file(plain), fmt::rgba8), b = load_png(png_file(interlaced), fmt::rgba8);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(TexReadPng, TheFirstNonEmptyCommentDecidesTheKind)
{
    using texts = std::vector<std::pair<std::string, std::string>>;
    struct {
        texts entries;
        int kind;
    } const cases[] = {
        {{}, 2},
        {{{"Comment", "NORMAL_METALNESS"}}, 6},
        {{{"COMMENT", "made with NORMAL_SEPARATE_ALPHA"}}, 3},
        {{{"comment", "NORMAL_HIGH_PRECISION NORMAL_METALNESS"}}, 4},
        {{{"cOmMeNt", ""}, {"Comment", "NORMAL_METALNESS"}}, 6},
        {{{"Comment", "plain"}, {"Comment", "NORMAL_METALNESS"}}, 2},
        {{{"Title", "NORMAL_METALNESS"}, {"Comments", "NORMAL_METALNESS"}}, 2},
    };
    // The key must be "comment" in any letter case and nothing longer; the first such entry with
    // non-empty text decides by the markers in it: NORMAL_METALNESS gives 6, NORMAL_SEPARATE_ALPHA
    // 3, NORMAL_HIGH_PRECISION with NORMAL_METALNESS 4, and other text or no comment 2, even when
    // a later comment has a marker.
    for (const auto& c : cases) {
        png_spec spec = rgb();
        spec.texts = c.entries;
        EXPECT_EQ(load_png(png_file(spec), fmt::rgb8).kind, c.kind) << c.entries.size();
    }
    // An alpha8 result is kind 1 whatever the comment says.
    png_spec spec = grey();
    spec.texts = {{"Comment", "NORMAL_METALNESS"}};
    EXPECT_EQ(load_png(png_file(spec), fmt::alpha8).kind, 1);
}

TEST(TexReadPng, GammaFurtherThanAThousandthFromTheUsualIsReported)
{
    log_capture log;
    struct {
        const char* name;
        std::optional<double> gamma;
        fmt format;
        bool reported;
    } const cases[] = {
        {"no_gamma.png", std::nullopt, fmt::rgb8, false},
        {"usual.png", 1.0 / 2.2, fmt::rgb8, false},
        {"near.png", 0.4554, fmt::rgb8, false},
        {"beyond.png", 0.4556, fmt::rgb8, true},
        {"linear.png", 1.0, fmt::rgb8, true},
        {"linear_alpha.png", 1.0, fmt::alpha8, false},
    };
    // The usual gamma is 1/2.2, about 0.454545: 0.4554 is 0.00085 away and passes, 0.4556 is
    // 0.00105 away and is logged; an alpha8 read is not reported even at gamma 1.0.
    for (const auto& c : cases) {
        png_spec spec = grey();
        spec.gamma = c.gamma;
        const png_read got = load_png(png_file(spec), c.format, TEX_png_match_asked, true, c.name);
        EXPECT_TRUE(got.ok) << c.name;
        EXPECT_EQ(log.contains(std::string("W/TEX: BAD GAMMA: ") + c.name), c.reported) << c.name;
    }
}

TEST(TexReadPng, WarningsAreLoggedExceptAboutIccProfiles)
{
    log_capture log;
    // An ICC profile too short to be one, compressed as the chunk wants it.
    bytes profile(20, 7), packed(64);
    uLongf packed_size = packed.size();
    ASSERT_EQ(compress(packed.data(), &packed_size, profile.data(), profile.size()), Z_OK);
    // iCCP data is a name ended by a zero byte, a compression method byte (0 for zlib) and the
    // compressed profile.
    bytes iccp = {'p', 0, 0};
    iccp.insert(iccp.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
    const bytes text = {'T', 'i', 't', 'l', 'e', 0, 'x'};

    // The short profile makes libpng warn, yet nothing naming profile.png may be logged; the bad
    // CRC on an ancillary tEXt chunk is logged with the file name, and both reads still succeed.
    EXPECT_TRUE(load_png(with_chunk(png_file(rgb()), "iCCP", iccp), fmt::rgb8, 0, true, "profile.png").ok);
    EXPECT_TRUE(load_png(with_chunk(png_file(rgb()), "tEXt", text, false), fmt::rgb8, 0, true, "crc.png").ok);
    const std::string lines = log.text();
    EXPECT_EQ(lines.find("profile.png"), std::string::npos) << lines;
    EXPECT_NE(lines.find("W/TEX: PNG warning loading crc.png: tEXt: CRC error"), std::string::npos) << lines;
}

TEST(TexReadPng, PaddedRowsAndPowerOfTwoSidesAreZeroFilled)
{
    png_spec spec = {300, 200, PNG_COLOR_TYPE_RGB, 8, false, {}};
    // Values run from 1 to 200 and never hit 0, so every zero counted below is padding written by
    // the reader.
    for (int i = 0; i < 300 * 200 * 3; ++i)
        spec.rows.push_back(static_cast<std::uint8_t>(1 + i % 200));
    const bytes file = png_file(spec);

    const png_read padded = load_png(file, fmt::rgb8, TEX_png_match_asked, false, "big.png", 0, true);
    ASSERT_TRUE(padded.ok);
    EXPECT_EQ(padded.desc.width, 300);
    EXPECT_EQ(padded.desc.height, 200);
    // Width 300 rounds up to 512, so each row carries (512-300)*3 = 636 zero bytes after its 900
    // data bytes; the 200 rows round up to 256, and the last 56 rows are all zero.
    EXPECT_EQ(padded.desc.row_padding, (512 - 300) * 3);
    ASSERT_EQ(padded.pixels.size(), 512u * 256 * 3);
    for (std::size_t row = 0; row < 256; ++row) {
        const auto start = padded.pixels.begin() + static_cast<std::ptrdiff_t>(row * 512 * 3);
        if (row < 200) {
            const auto source = spec.rows.begin() + static_cast<std::ptrdiff_t>(row * 900);
            ASSERT_TRUE(std::equal(start, start + 900, source)) << row;
            ASSERT_EQ(std::count(start + 900, start + 1536, 0), 636) << row;
        } else {
            ASSERT_EQ(std::count(start, start + 1536, 0), 1536) << row;
        }
    }

    // A row width pads each row only.
    const png_read wide = load_png(file, fmt::rgb8, TEX_png_match_asked, false, "big.png", 310);
    ASSERT_TRUE(wide.ok);
    // A row width of 310 pads each row by (310-300)*3 = 30 bytes and leaves the height at 200; a
    // row width of 299, narrower than the image, is refused.
    EXPECT_EQ(wide.desc.row_padding, 30);
    EXPECT_EQ(wide.pixels.size(), 310u * 3 * 200);
    EXPECT_FALSE(load_png(file, fmt::rgb8, TEX_png_match_asked, false, "big.png", 299).ok);
}

TEST(TexReadPng, AnyBufferOfTheCallersMustHoldTheImage)
{
    const bytes file = png_file(rgba());
    // A 2 by 2 rgba8 image needs exactly 16 bytes: the caller's buffer is used as it is, never
    // replaced by an allocation, and a 15-byte buffer makes the read fail.
    for (std::size_t size : {std::size_t(16), std::size_t(15)}) {
        exact_mapping mapping("mine.png", file);
        bytes buffer(size, 0xEE);
        TEX_pixel_destination destination{buffer};
        TEX_image_desc desc;
        // The kind pointer is null here, so the reader must cope with having nowhere to report the
        // kind.
        const bool ok = TEX_read_png("mine.png", mapping.map(), destination, fmt::rgba8, 0, false, 0, desc, nullptr, true);
        EXPECT_EQ(ok, size == 16);
        EXPECT_EQ(destination.allocated, nullptr);
        if (ok) {
            EXPECT_EQ(buffer, (bytes{7, 8, 9, 70, 10, 11, 12, 80, 1, 2, 3, 50, 4, 5, 6, 60}));
        }
    }
}

TEST(TexReadPng, RefusalsSayWhyAndKeepNothing)
{
    log_capture log;
    const bytes good = png_file(rgb());
    const bytes not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    // Dropping the last 20 bytes cuts off the file's end, so libpng runs past the mapped bytes
    // mid-read.
    const bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 20));

    struct {
        const char* name;
        bytes file;
        fmt format;
        const char* line;
    } const cases[] = {
        {"gif.png", not_png, fmt::rgb8, "E/TEX: PNG file error: gif.png is not a PNG file"},
        {"tiny.png", bytes(good.begin(), good.begin() + 7), fmt::rgb8, "E/TEX: PNG file error: tiny.png is not a PNG file"},
        {"bgra.png", good, fmt::bgra8, "E/TEX: Illegal bits per pixel requested for file bgra.png"},
        {"srgb.png", good, fmt::srgba8, "E/TEX: Illegal bits per pixel requested for file srgb.png"},
        {"cut.png", cut, fmt::rgba8, "E/TEX: PNG error loading cut.png: PNG Read Error, overran end of buffer!"},
    };
    for (const auto& c : cases) {
        const png_read got = load_png(c.file, c.format, TEX_png_match_asked, true, c.name);
        EXPECT_FALSE(got.ok) << c.name;
        EXPECT_FALSE(got.allocated) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.text();
    }
    // A libpng failure logs two lines: the error with libpng's message, then a bare file error
    // naming the file.
    EXPECT_TRUE(log.contains("E/TEX: PNG file error: cut.png\n"));

    // A default-constructed mapping maps nothing, and a read from it must fail.
    xmap_class closed;
    TEX_pixel_destination destination;
    TEX_image_desc desc;
    EXPECT_FALSE(TEX_read_png("closed.png", closed, destination, fmt::rgb8, 0, false, 0, desc, nullptr, true));
}

TEST_F(TexWritePng, WhatItWritesReadsBack)
{
    const bytes bgra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct {
        fmt written;
        bytes pixels;
        fmt read_as;
        bytes expected;
    } const cases[] = {
        {fmt::bgra8, bgra, fmt::rgba8, {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
        {fmt::srgba8, bgra, fmt::rgba8, bgra},
        {fmt::rgb8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, fmt::rgb8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {fmt::alpha8, {9, 8, 7, 6}, fmt::alpha8, {9, 8, 7, 6}},
    };
    for (const auto& c : cases) {
        const std::string name = path(std::string(gfx_render_surface_format_name(c.written)) + ".png");
        // Written upside down and turned over again by the read, rows come back in buffer order;
        // bgra8 bytes come back swapped because the file stores them as RGB, while srgba8 is
        // stored as given.
        ASSERT_TRUE(TEX_write_png(name, {c.written, 2, 2, 0, 0}, c.pixels.data(), true));
        xmap_class mapping(name);
        TEX_pixel_destination destination;
        TEX_image_desc desc;
        ASSERT_TRUE(TEX_read_png(name, mapping, destination, c.read_as, 0, false, TEX_png_match_asked, desc, nullptr,
                                 true));
        EXPECT_EQ(bytes(destination.data(), destination.data() + c.expected.size()), c.expected)
            << gfx_render_surface_format_name(c.written);
    }
}

} // namespace
