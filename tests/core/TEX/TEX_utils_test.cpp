/*
 * Unit tests for the TEX texture helpers, run with gtest on hand-built byte buffers. The size
 * tests check TEX_image_data_size for each format, for each mip level through its callback, and
 * against the Vulkan backend's format records. The flip tests build BC1 to BC5 blocks with small
 * helpers, then compare whole levels and chains after TEX_flip_level and TEX_flip_image. The
 * remaining tests cover box reduction, alpha bleeding, opacity checks, channel extraction,
 * height-to-normal conversion, rectangle blits and tail filling, comparing exact bytes and the
 * updated TEX_image_desc.
 */
#include "core/TEX/TEX_utils.h"

#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;
using bytes = std::vector<std::uint8_t>;

// Expected sizes are summed level by level. In the first case, BC1 at 5x3 rounds up to 2x1 blocks
// of 8 bytes, then the 2x1 and 1x1 levels take one block each, giving 32. The rgb10a2, r16,
// stencil8 and none cases and the zero width all expect a size of 0.
TEST(ImageDataSize, LevelsRowPaddingAndBlocks)
{
    struct {
        fmt format;
        int width, height, padding;
        bool mips;
        std::uint64_t expected;
    } const cases[] = {
        {fmt::rgba_bc1, 5, 3, 0, true, 16 + 8 + 8}, // 5x3, 2x1, 1x1
        {fmt::rgba8, 4, 4, 4, false, (16 + 4) * 4},
        {fmt::rgba8, 4, 2, 4, true, (16 + 4) * 2 + 8 + 4}, // padding on level 0 only
        {fmt::rgb8, 3, 1, 1, false, 10},
        {fmt::alpha8, 3, 2, 0, false, 6},
        {fmt::sbgr8, 2, 2, 0, true, 12 + 3},
        {fmt::depth16, 3, 3, 5, false, 18}, // depth texels carry no padding
        {fmt::depth24, 2, 1, 0, false, 6},
        {fmt::rgba16f, 2, 2, 0, false, 32},
        {fmt::rgba32f, 2, 2, 0, true, 64 + 16},
        {fmt::r_bc4, 8, 8, 0, true, 32 + 8 + 8 + 8},
        {fmt::rg_bc5, 5, 5, 0, false, 4 * 16},
        {fmt::srgba_bc3, 4, 4, 0, true, 16 + 16 + 16},
        {fmt::r_comp, 8, 8, 0, false, 64}, // generic formats as pixels unless resolved
        {fmt::rgba_comp, 2, 2, 2, false, 20},
        {fmt::none, 4, 4, 0, false, 0},
        {fmt::rgb10a2, 4, 4, 0, true, 0},
        {fmt::r16, 4, 4, 0, false, 0},
        {fmt::stencil8, 4, 4, 0, false, 0},
        {fmt::rgba8, 0, 4, 0, false, 0},
    };
    for (const auto& c : cases) {
        const TEX_image_desc desc{c.format, c.width, c.height, c.padding, c.mips};
        EXPECT_EQ(TEX_image_data_size(desc), c.expected)
            << gfx_render_surface_format_name(c.format) << " " << c.width << "x" << c.height;
    }
    // With the second argument true, r_comp is sized as 8-byte 4x4 blocks, so four blocks at 8x8
    // give 32. srgba_comp is sized as 16-byte blocks over 8x8, 4x4, 2x2 and 1x1. The cases above
    // count these generic formats as pixels: r_comp 8x8 at one byte each is 64.
    EXPECT_EQ(TEX_image_data_size({fmt::r_comp, 8, 8, 0, 0}, true), 4u * 8);
    EXPECT_EQ(TEX_image_data_size({fmt::srgba_comp, 8, 8, 0, 1}, true), 4u * 16 + 16 + 16 + 16);
}

TEST(ImageDataSize, AstcBlocksOfSixteenBytes)
{
    // 100 x 50 pixels in each block size, the unorm and the sRGB value alike.
    const std::uint64_t expected[14] = {5200, 4160, 3200, 2720, 2448, 2080, 1872,
                                        1456, 1600, 1440, 1120, 800,  720,  720};
    // Each expected value is the block count rounded up on both axes times 16 bytes; for 4x4 that
    // is 25 * 13 * 16 = 5200.
    for (int pair = 0; pair < 14; ++pair) {
        for (int srgb = 0; srgb < 2; ++srgb) {
            // Relies on the ASTC enumerators running in unorm then sRGB pairs from astc_4x4, so
            // pair p with sRGB s is astc_4x4 + 2p + s. Reordering that enum breaks this loop.
            const auto format = static_cast<fmt>(static_cast<int>(fmt::astc_4x4) + 2 * pair + srgb);
            EXPECT_EQ(TEX_image_data_size({format, 100, 50, 0, 0}), expected[pair]) << static_cast<int>(format);
        }
    }
    // With mips, 4x4 has levels 4x4, 2x2 and 1x1, each rounding up to one 16-byte block.
    EXPECT_EQ(TEX_image_data_size({fmt::astc_4x4, 4, 4, 0, 1}), 16u * 3);
    // A raw value cast to the format type is expected to size to 0.
    EXPECT_EQ(TEX_image_data_size({static_cast<fmt>(102), 4, 4, 0, 0}), 0u);
}

TEST(ImageDataSize, HandsEachLevelsSizeInOrder)
{
    std::vector<std::uint64_t> levels;
    // The callback gets 8x2 = 64, then 4x1 = 16, 2x1 = 8 and 1x1 = 4, in that order. The height
    // stays at 1 once halved to it, and the returned total is their sum, 92.
    const std::uint64_t total =
        TEX_image_data_size({fmt::rgba8, 8, 2, 0, 1}, false, [&](std::uint64_t size) { levels.push_back(size); });
    EXPECT_EQ(levels, (std::vector<std::uint64_t>{64, 16, 8, 4}));
    EXPECT_EQ(total, 92u);
}

TEST(ImageDataSize, AgreesWithTheBackendsFormatRecords)
{
    int compared = 0;
    for (const gfx_format_info& info : gfx_vk_format_table()) {
        for (auto [width, height] : {std::pair{1, 1}, {5, 3}, {64, 64}, {13, 7}}) {
            // As in the cases above, true sizes generic compressed formats as blocks rather than
            // pixels.
            const std::uint64_t ours = TEX_image_data_size({info.format, width, height, 0, 0}, true);
            const std::uint64_t backend = info.image_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
            // Pairs where either side reports 0 are skipped, so only formats both sides size are
            // compared.
            if (ours == 0 || backend == 0)
                continue;
            EXPECT_EQ(ours, backend) << gfx_render_surface_format_name(info.format) << " " << width << "x" << height;
            ++compared;
        }
    }
    // Demands at least 120 comparisons (four sizes over thirty formats). A size function that
    // returns 0 for most formats therefore still fails even though every compared pair matched.
    EXPECT_GE(compared, 4 * 30);
}

// ---------------------------------------------------------------------------
// Flips.

// A BC1 colour block: two colours and the index byte of each pixel row.
bytes colour_block(std::uint16_t colour0, std::uint16_t colour1, std::uint8_t r0, std::uint8_t r1, std::uint8_t r2,
                   std::uint8_t r3)
{
    // Each colour is written low byte first, followed by one index byte per pixel row in the order
    // given, making an 8-byte block.
    return {static_cast<std::uint8_t>(colour0), static_cast<std::uint8_t>(colour0 >> 8),
            static_cast<std::uint8_t>(colour1), static_cast<std::uint8_t>(colour1 >> 8),
            r0, r1, r2, r3};
}

// A BC3 alpha or BC4 block: two endpoints and four 12-bit rows of indices.
bytes alpha_block(std::uint8_t a0, std::uint8_t a1, std::uint16_t r0, std::uint16_t r1, std::uint16_t r2, std::uint16_t r3)
{
    // Packs the four 12-bit rows low row first into a 48-bit field. The loop below writes that
    // field as six bytes, low byte first, after the two endpoints, giving 8 bytes.
    const std::uint64_t field = std::uint64_t(r0) | std::uint64_t(r1) << 12 | std::uint64_t(r2) << 24 |
                                std::uint64_t(r3) << 36;
    bytes block = {a0, a1};
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    return block;
}

// Concatenates the parts in order into one level buffer.
bytes join(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes flipped(fmt format, bytes level, int width, int height, bool* transparent = nullptr)
{
    // Works on the by-value copy, so callers keep their input. The size passed is the buffer's own
    // length, so tests can hand in levels shorter than their dimensions need. The return value,
    // whether a BC1 block draws its transparent index, goes out through the optional pointer.
    const bool used = TEX_flip_level(format, level.data(), width, height, level.size());
    if (transparent)
        *transparent = used;
    return level;
}

TEST(FlipLevel, BlockRowsSwapAndEachBlockTurnsOver)
{
    // 8 x 8: two rows of two blocks, colour0 above colour1 (four-colour mode).
    const bytes b00 = colour_block(0x1000, 0x0800, 0x01, 0x02, 0x03, 0x04);
    const bytes b01 = colour_block(0x1001, 0x0801, 0x11, 0x12, 0x13, 0x14);
    const bytes b10 = colour_block(0x1002, 0x0802, 0x21, 0x22, 0x23, 0x24);
    const bytes b11 = colour_block(0x1003, 0x0803, 0x31, 0x32, 0x33, 0x34);
    // Block row 1 (b10, b11) moves to the top, and each block's four index bytes reverse while its
    // colour endpoints stay.
    EXPECT_EQ(flipped(fmt::rgb_bc1, join({b00, b01, b10, b11}), 8, 8),
              join({colour_block(0x1002, 0x0802, 0x24, 0x23, 0x22, 0x21), colour_block(0x1003, 0x0803, 0x34, 0x33, 0x32, 0x31),
                    colour_block(0x1000, 0x0800, 0x04, 0x03, 0x02, 0x01),
                    colour_block(0x1001, 0x0801, 0x14, 0x13, 0x12, 0x11)}));

    // BC2: four 16-bit rows of explicit alpha reversed, then the colour block.
    auto bc2 = [](std::uint8_t tag) {
        // Each alpha row is stored as the pair (tag, row), so a moved block can be told apart and
        // its reversed rows read (tag, 4) down to (tag, 1).
        return join({{tag, 1, tag, 2, tag, 3, tag, 4}, colour_block(0x2000, 0x1000, tag, 5, 6, 7)});
    };
    auto bc2_turned = [](std::uint8_t tag) {
        return join({{tag, 4, tag, 3, tag, 2, tag, 1}, colour_block(0x2000, 0x1000, 7, 6, 5, tag)});
    };
    // BC2 blocks are 16 bytes, so an 8x8 level holds four; the A row and the B row trade places.
    EXPECT_EQ(flipped(fmt::rgba_bc2, join({bc2(0xA0), bc2(0xA1), bc2(0xB0), bc2(0xB1)}), 8, 8),
              join({bc2_turned(0xB0), bc2_turned(0xB1), bc2_turned(0xA0), bc2_turned(0xA1)}));

    // BC3: the endpoints stay, the 12-bit alpha rows and the colour rows reverse.
    auto bc3 = [](std::uint8_t tag) {
        return join({alpha_block(tag, 9, 0x123, 0x456, 0x789, 0xABC), colour_block(0x3000, 0x1000, 1, 2, 3, tag)});
    };
    auto bc3_turned = [](std::uint8_t tag) {
        return join({alpha_block(tag, 9, 0xABC, 0x789, 0x456, 0x123), colour_block(0x3000, 0x1000, tag, 3, 2, 1)});
    };
    // The blocks tagged 3 and 4 come up from the second block row.
    EXPECT_EQ(flipped(fmt::rgba_bc3, join({bc3(1), bc3(2), bc3(3), bc3(4)}), 8, 8),
              join({bc3_turned(3), bc3_turned(4), bc3_turned(1), bc3_turned(2)}));

    // BC4 by the BC3 alpha rule, BC5 as two BC4 halves.
    auto bc4 = [](std::uint8_t tag) { return alpha_block(tag, 0, 0x001, 0x002, 0x003, 0x004); };
    auto bc4_turned = [](std::uint8_t tag) { return alpha_block(tag, 0, 0x004, 0x003, 0x002, 0x001); };
    // BC4 at 4x8 is one column of two 8-byte blocks. BC5 at 4x8 holds two 16-byte blocks, built
    // here from pairs of BC4 halves, so bc4(1)+bc4(2) is the top block and each half turns on its
    // own.
    EXPECT_EQ(flipped(fmt::r_bc4, join({bc4(1), bc4(2)}), 4, 8), join({bc4_turned(2), bc4_turned(1)}));
    EXPECT_EQ(flipped(fmt::rg_bc5, join({bc4(1), bc4(2), bc4(3), bc4(4)}), 4, 8),
              join({bc4_turned(3), bc4_turned(4), bc4_turned(1), bc4_turned(2)}));
}

TEST(FlipLevel, BlockRowsCountWholeBlocksOfEveryWidth)
{
    auto block = [](std::uint8_t tag) { return colour_block(0x2000, 0x1000, tag, 1, 2, 3); };
    auto turned = [](std::uint8_t tag) { return colour_block(0x2000, 0x1000, 3, 2, 1, tag); };
    struct {
        int width, height;
        bytes level, expected;
    } const cases[] = {
        // Fewer than two block rows: nothing moves.
        {4, 4, block(1), block(1)},
        {8, 7, join({block(1), block(2), block(3), block(4)}), join({block(1), block(2), block(3), block(4)})},
        // A block column for a level narrower than a block.
        {2, 8, join({block(1), block(2)}), join({turned(2), turned(1)})},
        {1, 16, join({block(1), block(2), block(3), block(4)}), join({turned(4), turned(3), turned(2), turned(1)})},
        {12, 8, join({block(1), block(2), block(3), block(4), block(5), block(6)}),
         join({turned(4), turned(5), turned(6), turned(1), turned(2), turned(3)})},
        // The middle row of an odd count stays as it is.
        {4, 12, join({block(1), block(2), block(3)}), join({turned(3), block(2), turned(1)})},
    };
    // Block rows are whole blocks of height, so 8x7 has one and is left untouched. Block columns
    // round up, so widths 1 and 2 still hold one block per row.
    for (const auto& c : cases)
        EXPECT_EQ(flipped(fmt::rgba_bc1, c.level, c.width, c.height), c.expected) << c.width << "x" << c.height;

    // A level smaller than its blocks is left alone.
    const bytes short_level = join({block(1), block(2)});
    // BC1 at 8x8 needs four 8-byte blocks, 32 bytes; given only 16, the level comes back
    // unchanged.
    EXPECT_EQ(flipped(fmt::rgba_bc1, short_level, 8, 8), short_level);
}

TEST(FlipLevel, ReportsABc1BlockThatDrawsItsTransparentIndex)
{
    const bytes opaque = colour_block(0x2000, 0x1000, 0xFF, 0xFF, 0xFF, 0xFF); // four-colour mode
    // colour0 below colour1 is BC1's three-colour mode, but this block uses only index 0, so it is
    // not reported.
    const bytes three_colour = colour_block(0x1000, 0x2000, 0x00, 0x00, 0x00, 0x00);
    // Equal endpoints also select three-colour mode, where index 3 is the transparent one.
    const bytes transparent = colour_block(0x1000, 0x1000, 0x00, 0x00, 0xC0, 0x00); // index 3 in row 2
    struct {
        bytes level;
        bool expected;
    } const cases[] = {
        {join({opaque, opaque}), false},
        {join({three_colour, opaque}), false},
        {join({opaque, transparent}), true},
        {join({transparent, three_colour}), true},
    };
    for (const auto& c : cases) {
        bool used = false;
        flipped(fmt::rgb_bc1, c.level, 4, 8, &used);
        EXPECT_EQ(used, c.expected);
    }
    // Over a whole chain (the loader then labels the image rgba_bc1).
    // Levels 4 x 8, 2 x 4, 1 x 2 and 1 x 1: one block each below level 0.
    bytes chain = join({opaque, transparent, opaque, opaque, opaque});
    // The transparent block is level 0's second, and TEX_flip_image is expected to pass the flag
    // back for the chain.
    EXPECT_TRUE(TEX_flip_image({fmt::rgb_bc1, 4, 8, 0, 1}, chain.data()));
}

TEST(FlipLevel, RowsOfPixelFormatsSwapWithTheirPadding)
{
    // rgb8 1 x 3 with two bytes of padding after each row.
    EXPECT_EQ(flipped(fmt::rgb8, {1, 2, 3, 0xE1, 0xE1, 4, 5, 6, 0xE2, 0xE2, 7, 8, 9, 0xE3, 0xE3}, 1, 3),
              (bytes{7, 8, 9, 0xE3, 0xE3, 4, 5, 6, 0xE2, 0xE2, 1, 2, 3, 0xE1, 0xE1}));
    // At 1x2, four-byte and three-byte pixel formats simply swap their two rows.
    for (fmt format : {fmt::rgba8, fmt::srgba8, fmt::bgra8})
        EXPECT_EQ(flipped(format, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 2), (bytes{5, 6, 7, 8, 1, 2, 3, 4}));
    for (fmt format : {fmt::rgb8, fmt::srgb8, fmt::bgr8})
        EXPECT_EQ(flipped(format, {1, 2, 3, 4, 5, 6}, 1, 2), (bytes{4, 5, 6, 1, 2, 3}));
    // alpha8 has one byte per row here, so the flip reverses the bytes.
    EXPECT_EQ(flipped(fmt::alpha8, {1, 2, 3}, 1, 3), (bytes{3, 2, 1}));
}

TEST(FlipImage, TurnsEveryLevelOfTheChain)
{
    // rgb8 2 x 4, then 1 x 2 and 1 x 1.
    bytes chain = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, // level 0
                   5, 5, 5, 6, 6, 6,                                                     // level 1
                   7, 7, 7};                                                             // level 2
    // Level 0's four 6-byte rows reverse and level 1's two 3-byte rows swap. The 1x1 level 2 has a
    // single row and stays.
    TEX_flip_image({fmt::rgb8, 2, 4, 0, 1}, chain.data());
    EXPECT_EQ(chain, (bytes{4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 6, 6, 6, 5, 5, 5,
                            7, 7, 7}));
    // Without has_mips only level 0 turns.
    bytes single = {1, 1, 1, 2, 2, 2, 9, 9, 9};
    // With has_mips 0, the 1x2 level is the whole image; the trailing 9s lie past it and stay.
    TEX_flip_image({fmt::rgb8, 1, 2, 0, 0}, single.data());
    EXPECT_EQ(single, (bytes{2, 2, 2, 1, 1, 1, 9, 9, 9}));
}

TEST(FlipLevelDeathTest, OtherFormatsAreFatal)
{
    for (fmt format : {fmt::astc_4x4, fmt::r8, fmt::srgba_bc1, fmt::rgba16f}) {
        bytes level(64, 0);
        // Each format must abort with the message Illegal format!, which EXPECT_DEATH checks in a
        // child process.
        EXPECT_DEATH(TEX_flip_level(format, level.data(), 4, 4, level.size()), "Illegal format!")
            << gfx_render_surface_format_name(format);
    }
    job_test::alert_recorder alerts;
    bytes level(16, 0);
    // astc_8x8 is expected not to abort but to raise exactly one alert. The test pins that alert's
    // level, source file and line, so edits that shift that statement in TEX_utils break these
    // checks.
    TEX_flip_level(fmt::astc_8x8, level.data(), 8, 8, level.size());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].level, 5);
    EXPECT_EQ(alerts.alerts()[0].source_file, "core/TEX/TEX_utils");
    EXPECT_EQ(alerts.alerts()[0].line, 766);
}

// ---------------------------------------------------------------------------
// Pixel utilities.

TEST(BoxReduce, BlockMeansKeepTheRowPadding)
{
    // rgb8 4 x 2 with two bytes of padding.
    bytes pixels = {10, 0, 1, 20, 0, 2, 30, 100, 3, 50, 100, 4, 0xEE, 0xEE,
                    11, 0, 1, 21, 0, 2, 33, 100, 3, 55, 101, 4, 0xEE, 0xEE};
    TEX_image_desc desc{fmt::rgb8, 4, 2, 2, 0};
    // Reducing by 2x2 turns the 4x2 desc into 2x1, and the means are written packed from the start
    // of the buffer.
    ASSERT_TRUE(TEX_box_reduce(desc, pixels.data(), 2, 2));
    EXPECT_EQ(desc.width, 2);
    EXPECT_EQ(desc.height, 1);
    // (10+20+11+21)/4 = 15, 0, (1+2+1+2)/4 = 1; (30+50+33+55)/4 = 42, (100+100+100+101)/4 = 100, 3.
    EXPECT_EQ(bytes(pixels.begin(), pixels.begin() + 6), (bytes{15, 0, 1, 42, 100, 3}));

    bytes grey = {1, 2, 3, 4, 5, 6, 7, 9};
    TEX_image_desc grey_desc{fmt::alpha8, 8, 1, 0, 0};
    // (5+6+7+9)/4 = 6.75 becomes 6, so the means truncate.
    ASSERT_TRUE(TEX_box_reduce(grey_desc, grey.data(), 4, 1));
    EXPECT_EQ(bytes(grey.begin(), grey.begin() + 2), (bytes{2, 6}));
    EXPECT_EQ(grey_desc.width, 2);

    TEX_image_desc half{fmt::rgba16f, 2, 2, 0, 0};
    // rgba16f is refused with false.
    EXPECT_FALSE(TEX_box_reduce(half, grey.data(), 2, 2));
}

TEST(AlphaBleed, TransparentPixelsTakeTheMeanOfTheirOpaqueNeighbours)
{
    auto pixel = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return bytes{r, g, b, a}; };
    const bytes empty = pixel(9, 9, 9, 0);
    // 8 x 1: opaque at both ends; each window reaches two pixels either side.
    bytes row = join({pixel(100, 0, 0, 255), empty, empty, empty, empty, empty, empty, pixel(0, 60, 30, 255)});
    // Alpha 0 marks an empty pixel; a filled pixel takes the colour but keeps its alpha of 0.
    TEX_alpha_bleed({fmt::rgba8, 8, 1, 0, 0}, row.data());
    EXPECT_EQ(row, join({pixel(100, 0, 0, 255), pixel(100, 0, 0, 0), pixel(100, 0, 0, 0),
                         empty, empty, // filled pixels do not count: nothing opaque within two
                         pixel(0, 60, 30, 0), pixel(0, 60, 30, 0), pixel(0, 60, 30, 255)}));

    // 3 x 3 with two opaque corners: the integer mean, on both axes.
    bytes square = join({pixel(10, 21, 30, 255), empty, empty, empty, empty, empty, empty, empty, pixel(20, 40, 61, 1)});
    // The corner with alpha 1 counts as opaque, so any nonzero alpha does. The centre is within
    // two pixels of both corners and gets (10+20)/2 = 15, (21+40)/2 = 30 and (30+61)/2 = 45,
    // truncated.
    TEX_alpha_bleed({fmt::rgba8, 3, 3, 0, 0}, square.data());
    EXPECT_EQ(bytes(square.begin() + 16, square.begin() + 20), pixel(15, 30, 45, 0));
}

TEST(OpaqueLevel0, OnlyFullAlphaInEveryPixelOrNoAlphaAtAll)
{
    // 2 x 2 rgba8 rows of 8 bytes plus 4 bytes of padding, which never count.
    const bytes opaque = {1, 2, 3, 255, 4, 5, 6, 255, 0, 0, 0, 0, 7, 8, 9, 255, 1, 1, 1, 255, 0, 0, 0, 0};
    bytes last_short = opaque;
    // Byte 19 is the alpha of the second pixel of row 1: the first row takes 12 bytes (8 of pixels
    // plus 4 of padding), and 12 + 4 + 3 = 19.
    last_short[19] = 254;
    const bytes three = {1, 2, 3, 4, 5, 6};
    const struct {
        const char* what;
        TEX_image_desc desc;
        const std::uint8_t* pixels;
        bool want;
    } cases[] = {
        {"rgba8, every alpha 255", {fmt::rgba8, 2, 2, 4, 0}, opaque.data(), true},
        {"bgra8 likewise", {fmt::bgra8, 2, 2, 4, 0}, opaque.data(), true},
        {"the last pixel's alpha 254", {fmt::srgba8, 2, 2, 4, 0}, last_short.data(), false},
        {"rgb8 has no alpha", {fmt::rgb8, 2, 1, 0, 0}, three.data(), true},
        {"alpha8 is all alpha", {fmt::alpha8, 2, 1, 0, 0}, three.data(), false},
        {"a compressed format", {fmt::rgba_bc3, 4, 4, 0, 0}, opaque.data(), false},
        {"no pixels", {fmt::rgba8, 2, 2, 4, 0}, nullptr, false},
        {"an empty image", {fmt::rgba8, 0, 2, 0, 0}, opaque.data(), false},
    };
    // rgb8 counts as opaque since it has no alpha. alpha8, compressed formats, null pixels and
    // zero-size images all report false.
    for (const auto& c : cases)
        EXPECT_EQ(TEX_level0_opaque(c.desc, c.pixels), c.want) << c.what;
}

TEST(ExtractChannels, KeepTheAskedBytesOfEveryLevel)
{
    // rgba8 2 x 1 with mips: 2 x 1 then 1 x 1.
    bytes chain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TEX_image_desc desc{fmt::rgba8, 2, 1, 0, 1};
    // Bytes 0 and 1 of every pixel in every level are packed from the start, so 12 bytes become 6,
    // and the desc's format turns to rg8.
    TEX_extract_rg(chain.data(), desc);
    EXPECT_EQ(desc.format, fmt::rg8);
    EXPECT_EQ(bytes(chain.begin(), chain.begin() + 6), (bytes{1, 2, 5, 6, 9, 10}));

    // rgb8 with row padding: byte 2 of each pixel, packed.
    bytes padded = {1, 2, 3, 4, 5, 6, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE};
    TEX_image_desc rgb{fmt::rgb8, 2, 2, 1, 0};
    // Byte 2 of each 3-byte pixel is packed with the padding dropped, so the desc's format becomes
    // r8 and its row_padding 0.
    TEX_extract_blue_alpha(padded.data(), rgb);
    EXPECT_EQ(rgb.format, fmt::r8);
    EXPECT_EQ(rgb.row_padding, 0);
    EXPECT_EQ(bytes(padded.begin(), padded.begin() + 4), (bytes{3, 6, 9, 12}));

    bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    TEX_image_desc rgba_desc{fmt::rgba8, 2, 1, 0, 0};
    // For rgba8 the blue and alpha bytes are 2 and 3, and the result is labelled rg8.
    TEX_extract_blue_alpha(rgba.data(), rgba_desc);
    EXPECT_EQ(rgba_desc.format, fmt::rg8);
    EXPECT_EQ(bytes(rgba.begin(), rgba.begin() + 4), (bytes{3, 4, 7, 8}));

    // A one-byte image has no bytes 0 and 1 to keep.
    bytes grey = {1, 2};
    TEX_image_desc grey_desc{fmt::alpha8, 2, 1, 0, 0};
    // alpha8 is left with its format unchanged.
    TEX_extract_rg(grey.data(), grey_desc);
    EXPECT_EQ(grey_desc.format, fmt::alpha8);
}

TEST(HeightToNormal, SlopesToTheNextPixelAndRowWrapAround)
{
    // 2 x 2 heights in byte 2: 0, 255 / 0, 0.
    bytes map = {0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Byte 0 stores (dx + 1) * 127 and byte 1 stores (dy + 1) * 127, truncated, so slopes 1, 0 and
    // -1 give 254, 127 and 0. Heights are read as byte 2 / 255, and byte 2 itself is kept.
    TEX_height_to_normal(map.data(), {fmt::rgba8, 2, 2, 0, 0}, 1.0f);
    // Pixel (0,0): dx = 1 - 0, dy = 0 - 0. Pixel (1,0): dx = 0 - 1, dy = 0 - 1.
    // Pixel (0,1): dx = 0, dy = 0 (wraps to row 0, height 0). Pixel (1,1): dx = 0, dy = 1 - 0.
    EXPECT_EQ(map, (bytes{254, 127, 0, 127, 0, 0, 255, 255, 127, 127, 0, 0, 127, 254, 0, 127}));

    bytes scaled = {0, 0, 51, 9, 9, 102};
    // Heights 51 and 102 are 0.2 and 0.4; 1.4 * 127 = 177.8 truncates to 177 and 0.6 * 127 = 76.2
    // to 76.
    TEX_height_to_normal(scaled.data(), {fmt::rgb8, 2, 1, 0, 0}, 2.0f);
    // dx = (0.4 - 0.2) * 2 = 0.4 and back -0.4; dy 0.
    EXPECT_EQ(scaled, (bytes{177, 127, 51, 76, 127, 102}));
}

TEST(BlitImageRect, CopiesRowsBetweenPitchesAndRefusesRectanglesOutside)
{
    // Source rgba8 3 x 2, destination 4 x 3 with 4 bytes of padding.
    bytes source(3 * 2 * 4);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i);
    bytes destination((4 * 4 + 4) * 3, 0);
    const TEX_image_desc source_desc{fmt::rgba8, 3, 2, 0, 0}, destination_desc{fmt::rgba8, 4, 3, 4, 0};
    // Copies a 2x2 rectangle from source (1, 0) to destination (2, 1). Destination rows are 20
    // bytes, so row 1 column 2 starts at 20 + 8. Source rows are 12 bytes, so (1, 0) is byte 4 and
    // (1, 1) is byte 16.
    ASSERT_TRUE(TEX_blit_image_rect(source_desc, destination_desc, source.data(), destination.data(), 1, 0, 2, 1, 2, 2));
    EXPECT_EQ(bytes(destination.begin() + 20 + 8, destination.begin() + 20 + 16), bytes(source.begin() + 4, source.begin() + 12));
    EXPECT_EQ(bytes(destination.begin() + 40 + 8, destination.begin() + 40 + 16),
              bytes(source.begin() + 16, source.begin() + 24));
    // Source bytes 4 to 23 are all nonzero, so this count shows that every destination byte
    // outside the two 8-byte runs, padding included, stayed 0.
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 0), static_cast<long>(destination.size() - 16));

    // Source x 2 plus width 2 passes the source width of 3.
    EXPECT_FALSE(TEX_blit_image_rect(source_desc, destination_desc, source.data(), destination.data(), 2, 0, 0, 0, 2, 1));
    // Destination x 3 plus width 2 passes the destination width of 4.
    EXPECT_FALSE(TEX_blit_image_rect(source_desc, destination_desc, source.data(), destination.data(), 0, 0, 3, 2, 2, 1));
    // A negative coordinate is refused.
    EXPECT_FALSE(TEX_blit_image_rect(source_desc, destination_desc, source.data(), destination.data(), -1, 0, 0, 0, 1, 1));
}

TEST(CopyWithTailFill, RepeatsTheLastCompleteLevelOverTheMissingBytes)
{
    const bytes file = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bytes out(16, 0);
    // The chain needs 16 bytes; the last complete level is bytes 6..9.
    ASSERT_TRUE(TEX_copy_with_tail_fill("cut.dds", file.data(), file.data() + file.size(), out.data(), out.size(),
                                        file.data() + 6, 4));
    // After the 10 source bytes, the 4-byte last level at offset 6 repeats until all 16 bytes are
    // filled, with the final copy cut to 2 bytes.
    EXPECT_EQ(out, (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8}));

    bytes whole(8, 0);
    // The output is smaller than the source, so only its 8 bytes are copied and no last level is
    // needed.
    ASSERT_TRUE(TEX_copy_with_tail_fill("whole.dds", file.data(), file.data() + file.size(), whole.data(), whole.size(),
                                        nullptr, 0));
    EXPECT_EQ(whole, bytes(file.begin(), file.begin() + 8));

    // A last level reaching past the source is refused.
    EXPECT_FALSE(TEX_copy_with_tail_fill("bad.dds", file.data(), file.data() + file.size(), out.data(), out.size(),
                                         file.data() + 8, 4));
}

} // namespace
