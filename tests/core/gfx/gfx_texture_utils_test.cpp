/*
 * Tests the texture utilities: format names, resolving generic compressed formats, image and
 * mip-chain sizes from a format record, half-float conversion in both directions, texel conversion
 * and copying, and block compression. Format records come from info, which fills square blocks and
 * only the fields these functions read. Block compression is checked by decoding the produced BC1,
 * BC3, BC4 and BC5 blocks with the small decoders here, then bounding the error against a linear
 * ramp image. Death tests cover unsupported formats; each child prints its alert to standard error
 * before the fatal call, so the pattern can match it.
 */
#include "core/gfx/gfx_texture_utils.h"

#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using format = gfx_render_surface_format;

// Records as the backend's table holds them (the fields these tests read).
gfx_format_info info(format f, std::uint32_t channels, std::uint32_t block, std::uint64_t bytes)
{
    // block_width and block_height both take block, so 1 means one texel per block and 4 means a
    // 4×4 block of block_bytes.
    return {.format = f, .channels = channels, .block_width = block, .block_height = block, .block_bytes = bytes};
}

TEST(GfxTextureFormats, NamesOfEveryKindOfValue)
{
    struct {
        int value;
        const char* name;
    } const cases[] = {{0, "none"},     {14, "rgb10a2"},  {15, "??????"},        {16, "??????"},
                       {17, "??????"},  {18, "r16f"},     {30, "bridge_rgba"},   {39, "depth32f_x8"},
                       {45, "srgba_comp"}, {55, "rg_bc5"}, {56, "??????"},       {60, "??????"},
                       {255, "??????"}};
    // Named values print their name. Unnamed ones, whether inside the range like 15 to 17 or past
    // it like 56, 60 and 255, print six question marks.
    for (const auto& c : cases)
        EXPECT_STREQ(gfx_render_surface_format_name(static_cast<format>(c.value)), c.name) << c.value;
}

TEST(GfxTextureFormats, GenericCompressedFormatsResolveToBlocksAndPixels)
{
    struct {
        format in, block, pixels;
    } const pairs[] = {{format::r_comp, format::r_bc4, format::r8},
                       {format::rg_comp, format::rg_bc5, format::rg8},
                       {format::rgb_comp, format::rgb_bc1, format::rgb8},
                       {format::srgb_comp, format::srgb_bc1, format::srgb8},
                       {format::rgba_comp, format::rgba_bc3, format::rgba8},
                       {format::srgba_comp, format::srgba_bc3, format::srgba8}};
    for (const auto& p : pairs) {
        // pixels starts as none so the test can see that it was written.
        format f = p.in, pixels = format::none;
        EXPECT_TRUE(gfx_resolve_compressed_format(f, &pixels));
        EXPECT_EQ(f, p.block) << gfx_render_surface_format_name(p.in);
        EXPECT_EQ(pixels, p.pixels) << gfx_render_surface_format_name(p.in);
    }
    format f = format::srgb_comp;
    EXPECT_TRUE(gfx_resolve_compressed_format(f)) << "the pixel format is optional";
    EXPECT_EQ(f, format::srgb_bc1);
    // Plain, already block-compressed and none formats are not generic. The call returns false and
    // leaves both the format and the pixel output untouched.
    for (format other : {format::rgba8, format::rgba_bc3, format::none}) {
        format kept = other, pixels = format::none;
        EXPECT_FALSE(gfx_resolve_compressed_format(kept, &pixels));
        EXPECT_EQ(kept, other);
        EXPECT_EQ(pixels, format::none);
    }
}

TEST(GfxTextureFormats, ImageAndMipChainSizes)
{
    const gfx_format_info rgb8 = info(format::rgb8, 3, 1, 3);
    const gfx_format_info rgba8 = info(format::rgba8, 4, 1, 4);
    const gfx_format_info bc3 = info(format::rgba_bc3, 4, 4, 16);
    const gfx_format_info bc1 = info(format::rgb_bc1, 3, 4, 8);
    const gfx_format_info r8 = info(format::r8, 1, 1, 1);
    // bc3 rounds 5×3 up to whole 4×4 blocks of 16 bytes. rgb8 has one texel per block, so 15
    // texels of 3 bytes give 45.
    EXPECT_EQ(bc3.image_size(5, 3), 32u) << "2 × 1 blocks";
    EXPECT_EQ(rgb8.image_size(5, 3), 45u);

    struct {
        const char* name;
        const gfx_format_info& record;
        std::uint32_t width, height, depth, levels, layers;
        std::uint64_t bytes;
    } const cases[] = {
        // 192, 48, 12 and 3 bytes; each level padded to 12: 192, 240, 252, 264.
        {"rgb8 8×8, 4 levels", rgb8, 8, 8, 1, 4, 1, 264},
        {"rgb8 8×8, 1 level", rgb8, 8, 8, 1, 1, 1, 192},
        {"no levels count as one", rgb8, 8, 8, 1, 0, 1, 192},
        // 5×5 texels of one byte: 25 → 28, then 2×2 → 32, then 1 → 36.
        {"r8 5×5, 3 levels", r8, 5, 5, 1, 3, 1, 36},
        {"rgba8 cube of 6 layers", rgba8, 4, 4, 1, 3, 6, (64 + 16 + 4) * 6},
        {"rgba8 4×4×4 volume", rgba8, 4, 4, 4, 3, 1, 256 + 32 + 4},
        // Blocks never shrink below one: 2×2, 1×1, 1×1, 1×1 blocks of 16 bytes.
        {"bc3 8×8 down to 1×1", bc3, 8, 8, 1, 4, 1, (4 + 1 + 1 + 1) * 16},
        {"bc1 odd size", bc1, 7, 3, 1, 2, 2, (2 + 1) * 8 * 2},
    };
    // Levels halve width, height and depth alike: the 4×4×4 volume gives 256, 32 and 4 bytes.
    // Layers multiply the whole chain, and 0 levels count as one. For bc1 7×3, level 0 is 2×1
    // blocks and level 1 one block: three of 8 bytes, times two layers.
    for (const auto& c : cases)
        EXPECT_EQ(c.record.mip_chain_size(c.width, c.height, c.depth, c.levels, c.layers), c.bytes) << c.name;
}

TEST(GfxHalfFloat, SingleToHalfRoundsTowardZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        float value;
        std::uint16_t half;
    } const cases[] = {
        {1.0f, 0x3C00},
        {-0.0f, 0x8000},
        {0.0f, 0x0000},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65505.0f, 0x7C00},
        {65520.0f, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        {nan, 0x7E00},
        {std::bit_cast<float>(0x7F800001u), 0x7C01}, // a payload the shift would lose
        {std::bit_cast<float>(0xFF802000u), 0xFC01},
        {std::ldexp(1.0f, -14), 0x0400},  // the smallest normal half
        {std::ldexp(1.0f, -24), 0x0001},  // the smallest subnormal
        {std::ldexp(1.5f, -24), 0x0001},  // truncated
        {std::ldexp(1.0f, -25), 0x0000},  // below every half
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {1.0f + std::ldexp(1.0f, -10), 0x3C01},
        {-3.999f, 0xC3FF},
    };
    // A NaN keeps a nonzero mantissa. 0xFF802000 shifts down to 0xFC01 directly, while 0x7F800001,
    // whose payload the shift drops, is still given mantissa 1 so it does not turn into infinity.
    for (const auto& c : cases)
        EXPECT_EQ(gfx_float_to_half(c.value), c.half) << std::hex << std::bit_cast<std::uint32_t>(c.value);
}

// Half to single is exact, so every half value comes back unchanged.
TEST(GfxHalfFloat, EveryHalfSurvivesTheRoundTrip)
{
    // All 65536 half patterns, NaNs and both zeros included, convert to single and back bit for
    // bit.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        float f = gfx_half_to_float(static_cast<std::uint16_t>(h));
        ASSERT_EQ(gfx_float_to_half(f), h) << std::hex << h;
    }
    EXPECT_EQ(gfx_half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(gfx_half_to_float(0x8001), -std::ldexp(1.0f, -24));
    EXPECT_EQ(gfx_half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(gfx_half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(gfx_half_to_float(0x7E00)));
    EXPECT_EQ(gfx_half_to_float(0x7BFF), 65504.0f);
}

template <class T, std::size_t N>
std::vector<std::uint8_t> bytes_of(const std::array<T, N>& values)
{
    // Raw bytes of the values in host order, for a byte-by-byte comparison with the converter's
    // output.
    std::vector<std::uint8_t> bytes(sizeof(T) * N);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> convert(const std::vector<std::uint8_t>& source, format from, format to, std::size_t count,
                                  std::size_t target_bytes)
{
    // The output starts filled with 0xEE, so bytes the conversion leaves unwritten show up. The
    // target record carries only the format, with channels and bytes 0.
    std::vector<std::uint8_t> out(target_bytes, 0xEE);
    gfx_convert_texels(source.data(), from, out.data(), info(to, 0, 1, 0), count);
    return out;
}

TEST(GfxTexelConversion, ChannelsAndValuesBetweenLayouts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0x80 read as unorm is 128/255; this is its half encoding, for the r8 to rgba16f case.
    const std::uint16_t red_half = gfx_float_to_half(128.0f / 255.0f);
    struct {
        const char* name;
        std::vector<std::uint8_t> source;
        format from, to;
        std::size_t count;
        std::vector<std::uint8_t> expected;
    } const cases[] = {
        {"r8 to rgba8", {0x80}, format::r8, format::rgba8, 1, {0x80, 0, 0, 255}},
        {"r8 to rgba32f", {0x80}, format::r8, format::rgba32f, 1,
         bytes_of(std::array<float, 4>{128.0f / 255.0f, 0.0f, 0.0f, 1.0f})},
        {"r8 to rgba16f", {0x80}, format::r8, format::rgba16f, 1,
         bytes_of(std::array<std::uint16_t, 4>{red_half, 0, 0, 0x3C00})},
        {"rgba32f to rgba8 clamps and truncates", bytes_of(std::array<float, 4>{2.0f, -1.0f, 0.5f, nan}),
         format::rgba32f, format::rgba8, 1, {255, 0, 127, 0}},
        {"r16f to r32f is exact", bytes_of(std::array<std::uint16_t, 3>{0x0001, 0x7C00, 0xFC00}), format::r16f,
         format::r32f, 3, bytes_of(std::array<float, 3>{std::ldexp(1.0f, -24), inf, -inf})},
        {"rgb8 to bgra8 keeps storage order", {1, 2, 3, 4, 5, 6}, format::rgb8, format::bgra8, 2,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"rgba8 to rg8 drops the rest", {1, 2, 3, 4, 5, 6, 7, 8}, format::rgba8, format::rg8, 2, {1, 2, 5, 6}},
        {"rg8 to rgb8 fills blue with 0", {9, 8}, format::rg8, format::rgb8, 1, {9, 8, 0}},
        {"rgba16f to rgba8", bytes_of(std::array<std::uint16_t, 4>{0x3C00, 0x3800, 0xBC00, 0x7E00}), format::rgba16f,
         format::rgba8, 1, {255, 127, 0, 0}},
        {"rg32f to r16f", bytes_of(std::array<float, 2>{1.0f, 7.0f}), format::rg32f, format::r16f, 1,
         bytes_of(std::array<std::uint16_t, 1>{0x3C00})},
        {"alpha8 like r8", {200}, format::alpha8, format::rg32f, 1,
         bytes_of(std::array<float, 2>{200.0f / 255.0f, 0.0f})},
        {"like to like copies", {7, 9, 11, 13}, format::srgba8, format::sbgra8, 1, {7, 9, 11, 13}},
    };
    // Channels the source lacks become 0, with alpha at full (255, 1.0 or 0x3C00); extra channels
    // are dropped. Float to 8-bit clamps to 0..1 and truncates, so 0.5 and half 0x3800 give 127
    // and NaN gives 0. rgb8 to bgra8 keeps storage order without swapping, and srgba8 to sbgra8
    // copies unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.source, c.from, c.to, c.count, c.expected.size()), c.expected) << c.name;
}

TEST(GfxTexelConversionDeathTest, FormatsOutsideTheLayoutsAreFatal)
{
    std::uint8_t texel[16] = {};
    // Each child installs the stderr alert handler itself. Both depth16 as a source and r_bc4 as a
    // target end in gfx_abort, with the format named.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_convert_texels(texel, format::depth16, texel, info(format::rgba8, 4, 1, 4), 1);
        },
        "\\[gfx_abort called\\]\n\\[Unsupported texture format depth16!\\]");
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_convert_texels(texel, format::rgba8, texel, info(format::r_bc4, 1, 4, 8), 1);
        },
        "\\[gfx_abort called\\]\n\\[Unsupported texture format r_bc4!\\]");
}

TEST(GfxTexelCopy, EqualFormatsCopyBlocksOthersConvert)
{
    const gfx_format_info bc5 = info(format::rg_bc5, 2, 4, 16);
    std::vector<std::uint8_t> blocks(16);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<std::uint8_t>(i + 1);
    std::vector<std::uint8_t> out(20, 0xEE);
    // Equal block formats copy whole blocks. 4×4 texels of bc5 are one 16-byte block, so byte 16
    // keeps its 0xEE.
    gfx_copy_texels(blocks.data(), bc5, out.data(), bc5, 4, 4, 1);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), out.begin()));
    EXPECT_EQ(out[16], 0xEE) << "one 4×4 block of 16 bytes, no more";

    std::vector<std::uint8_t> rgb(4 * 4 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> rgba(4 * 4 * 4 + 1, 0xEE);
    // Different formats convert texel by texel: each of the 16 rgb8 texels gains alpha 255 in
    // rgba8.
    gfx_copy_texels(rgb.data(), info(format::rgb8, 3, 1, 3), rgba.data(), info(format::rgba8, 4, 1, 4), 4, 4, 1);
    for (int texel = 0; texel < 16; ++texel) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgba[texel * 4 + c], rgb[texel * 3 + c]);
        EXPECT_EQ(rgba[texel * 4 + 3], 255);
    }
    EXPECT_EQ(rgba[64], 0xEE) << "16 texels converted, no more";
}

// ---------------------------------------------------------------------------
// Block compression, checked by decoding the blocks again.

using rgba = std::array<int, 4>;

// A BC4 block: two end points, then 3-bit indices, texel 0 first.
void decode_single_channel(const std::uint8_t* block, int out[16])
{
    // When a0 > a1, the palette holds six steps between the end points; otherwise it holds four
    // steps, plus 0 and 255 in entries 6 and 7.
    int a0 = block[0], a1 = block[1];
    int palette[8] = {a0, a1};
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i)
            palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    std::uint64_t bits = 0;
    // The 48 index bits lie little-endian in bytes 2 to 7, and texel i uses bits 3i to 3i + 2.
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    for (int texel = 0; texel < 16; ++texel)
        out[texel] = palette[(bits >> (3 * texel)) & 7];
}

// A BC1 colour block: two 5:6:5 end points, then 2-bit indices.
void decode_colour(const std::uint8_t* block, bool four_colours_always, rgba out[16])
{
    auto expand = [](int c) {
        // The 5, 6 and 5-bit channels are scaled to 0..255 by integer division, so 31 and 63
        // become 255.
        return rgba{((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
    };
    int c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    rgba palette[4] = {expand(c0), expand(c1)};
    for (int ch = 0; ch < 3; ++ch) {
        // A BC3 colour block always uses four colours. A BC1 block with c0 <= c1 uses the midpoint
        // for entry 2 and 0 channels for entry 3.
        if (c0 > c1 || four_colours_always) {
            palette[2][ch] = (2 * palette[0][ch] + palette[1][ch]) / 3;
            palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch]) / 3;
        } else {
            palette[2][ch] = (palette[0][ch] + palette[1][ch]) / 2;
            palette[3][ch] = 0;
        }
    }
    palette[2][3] = palette[3][3] = 255;
    std::uint32_t bits = block[4] | block[5] << 8 | block[6] << 16 | static_cast<std::uint32_t>(block[7]) << 24;
    for (int texel = 0; texel < 16; ++texel)
        out[texel] = palette[(bits >> (2 * texel)) & 3];
}

// The decoded image of a block format as RGBA values (channels the format
// lacks are 0, alpha 255).
std::vector<rgba> decode(const std::uint8_t* blocks, format f, int width, int height)
{
    std::vector<rgba> image(static_cast<std::size_t>(width) * height);
    int columns = (width + 3) / 4, rows = (height + 3) / 4;
    // BC1 and BC4 blocks are 8 bytes; BC3 and BC5 blocks are 16, as two 8-byte halves.
    int block_bytes = f == format::rgb_bc1 || f == format::r_bc4 ? 8 : 16;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t* block = blocks + (row * columns + column) * block_bytes;
            rgba texels[16];
            int first[16], second[16];
            switch (f) {
            case format::rgb_bc1: decode_colour(block, false, texels); break;
            case format::srgba_bc3:
                // A BC3 block holds its alpha as a single-channel block in the first 8 bytes and
                // its colour in the last 8.
                decode_colour(block + 8, true, texels);
                decode_single_channel(block, first);
                for (int i = 0; i < 16; ++i)
                    texels[i][3] = first[i];
                break;
            case format::r_bc4:
                decode_single_channel(block, first);
                for (int i = 0; i < 16; ++i)
                    texels[i] = {first[i], 0, 0, 255};
                break;
            // Any other format is decoded as BC5: red and then green, each a single-channel block.
            default: // rg_bc5
                decode_single_channel(block, first);
                decode_single_channel(block + 8, second);
                for (int i = 0; i < 16; ++i)
                    texels[i] = {first[i], second[i], 0, 255};
                break;
            }
            // Texels of an edge block that fall outside the image are dropped.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    if (column * 4 + x < width && row * 4 + y < height)
                        image[(row * 4 + y) * width + column * 4 + x] = texels[y * 4 + x];
        }
    }
    return image;
}

// A ramp along one line through colour space, as block encoders are made
// for: every channel a linear function of the texel's position.
std::vector<std::uint8_t> ramp_image(int width, int height, int channels)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // t counts texels in row order. For 8×8 it reaches 63, so 40 + 3t reaches 229 and 250
            // - 3t falls to 61, all within a byte.
            int t = x + width * y;
            const int values[4] = {40 + 3 * t, 60 + 2 * t, 200 - 2 * t, 250 - 3 * t};
            for (int c = 0; c < channels; ++c)
                pixels.push_back(static_cast<std::uint8_t>(values[c]));
        }
    }
    return pixels;
}

TEST(GfxBlockCompression, RoundTripStaysWithinTheEncodersError)
{
    // Colour end points are stored as 5:6:5 and the four colours between them
    // interpolated; single channels keep 8-bit end points and eight steps, so
    // a block spanning 81 values is off by at most 81 / 14 and rounding.
    struct {
        format source, target;
        int channels;
        int colour_error, alpha_error;
    } const cases[] = {
        {format::rgb8, format::rgb_bc1, 3, 10, 0},
        {format::srgba8, format::srgba_bc3, 4, 10, 7},
        {format::r8, format::r_bc4, 1, 7, 0},
        {format::rg8, format::rg_bc5, 2, 7, 0},
    };
    // An 8×8 image gives 2×2 blocks per case.
    const int width = 8, height = 8;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> pixels = ramp_image(width, height, c.channels);
        std::unique_ptr<std::uint8_t[]> blocks = gfx_compress_blocks(pixels.data(), width, height, c.source, c.target);
        std::vector<rgba> decoded = decode(blocks.get(), c.target, width, height);
        int worst_colour = 0, worst_alpha = 0;
        for (int texel = 0; texel < width * height; ++texel) {
            for (int ch = 0; ch < 4; ++ch) {
                // Channels the source lacks are compared with what decode fills in: 0 for colour,
                // 255 for alpha.
                int original = ch < c.channels ? pixels[texel * c.channels + ch] : ch == 3 ? 255 : 0;
                int error = std::abs(decoded[texel][ch] - original);
                if (ch == 3)
                    worst_alpha = std::max(worst_alpha, error);
                else
                    worst_colour = std::max(worst_colour, error);
            }
        }
        EXPECT_LE(worst_colour, c.colour_error) << gfx_render_surface_format_name(c.target);
        EXPECT_LE(worst_alpha, c.alpha_error) << gfx_render_surface_format_name(c.target);
    }
}

// Blocks that reach past the image see zero texels there: a 6×6 image makes
// the same four blocks as an 8×8 image that is zero outside the 6×6 corner.
TEST(GfxBlockCompression, EdgeBlocksSeeZerosOutsideTheImage)
{
    std::vector<std::uint8_t> small = ramp_image(6, 6, 4);
    // Each of the six rows copies 24 bytes into a 32-byte row, leaving the rest zero.
    std::vector<std::uint8_t> padded(8 * 8 * 4, 0);
    for (int y = 0; y < 6; ++y)
        std::memcpy(&padded[y * 8 * 4], &small[y * 6 * 4], 6 * 4);
    // 6×6 rounds up to 2×2 blocks, the same as 8×8, so both outputs hold four blocks.
    auto from_small = gfx_compress_blocks(small.data(), 6, 6, format::rgba8, format::rgba_bc3);
    auto from_padded = gfx_compress_blocks(padded.data(), 8, 8, format::rgba8, format::rgba_bc3);
    EXPECT_EQ(std::memcmp(from_small.get(), from_padded.get(), 64), 0) << "four blocks of 16 bytes";
}

TEST(GfxBlockCompressionDeathTest, UnknownSourcesAndTargetsAreFatal)
{
    std::uint8_t pixels[64] = {};
    // An rgba16f source and the generic rgba_comp as a target each abort, with different messages.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_compress_blocks(pixels, 4, 4, format::rgba16f, format::rgba_bc3);
        },
        "\\[gfx_abort called\\]\n\\[Unknown render surface format\\]");
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_compress_blocks(pixels, 4, 4, format::rgba8, format::rgba_comp);
        },
        "\\[gfx_abort called\\]\n\\[Invalid compressed texture format\\]");
}

} // namespace
