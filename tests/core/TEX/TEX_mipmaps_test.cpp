#include "core/TEX/TEX_mipmaps.h"

#include "core/TEX/TEX_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;
using bytes = std::vector<std::uint8_t>;

fmt format_of(int channels)
{
    static const fmt formats[] = {fmt::r8, fmt::rg8, fmt::rgb8, fmt::rgba8};
    return formats[channels - 1];
}

bytes chain_of(const TEX_image_desc& desc, std::uint32_t mode, const bytes& source, int first = 0, int last = -1)
{
    bytes out(TEX_mipmaps_size(desc, first, last));
    EXPECT_TRUE(TEX_make_mipmaps(desc, mode, source.data(), out, first, last));
    return out;
}

// What the sRGB-aware mode makes of one block of source pixels, written out
// from the transfer functions directly.
double to_linear(std::uint8_t byte)
{
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::exp(2.4 * std::log(v * 0.9478673 + 0.0521327));
}

std::uint8_t to_srgb(double linear)
{
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 0.41666) - 0.055;
    return static_cast<std::uint8_t>(std::clamp(v * 255.0, 0.0, 255.0));
}

// Every level from the source's own pixels, block by block in row order.
bytes srgb_reference(const TEX_image_desc& desc, const bytes& source)
{
    const int channels = TEX_bytes_per_pixel8(desc.format);
    bytes out(source);
    const int levels = std::bit_width(static_cast<unsigned>(std::max(desc.width, desc.height)));
    for (int level = 1; level < levels; ++level) {
        const int width = std::max(desc.width >> level, 1), height = std::max(desc.height >> level, 1);
        const int block_w = desc.width / width, block_h = desc.height / height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double sums[4] = {};
                std::uint64_t integer[4] = {};
                for (int by = 0; by < block_h; ++by) {
                    for (int bx = 0; bx < block_w; ++bx) {
                        const std::uint8_t* pixel =
                            &source[static_cast<std::size_t>(((y * block_h + by) * desc.width + x * block_w + bx) * channels)];
                        for (int c = 0; c < channels; ++c) {
                            sums[c] += c < 3 ? to_linear(pixel[c]) : pixel[c];
                            integer[c] += pixel[c];
                        }
                    }
                }
                const int count = block_w * block_h;
                for (int c = 0; c < channels; ++c) {
                    std::uint8_t value = 0;
                    if (channels == 2)
                        value = static_cast<std::uint8_t>(integer[c] / static_cast<std::uint64_t>(count));
                    else if (c < 3)
                        value = to_srgb(sums[c] / count);
                    else
                        value = static_cast<std::uint8_t>(sums[c] / count);
                    out.push_back(value);
                }
            }
        }
    }
    return out;
}

// Every level of a four-channel normal map from the source's own pixels,
// block by block in row order: the normalised mean vector, the plain mean of
// channel 2 and the gloss widened by the vectors' spread.
bytes normal_map_reference(const TEX_image_desc& desc, const bytes& source)
{
    bytes out(source);
    const int levels = std::bit_width(static_cast<unsigned>(std::max(desc.width, desc.height)));
    for (int level = 1; level < levels; ++level) {
        const int width = std::max(desc.width >> level, 1), height = std::max(desc.height >> level, 1);
        const int block_w = desc.width / width, block_h = desc.height / height;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double vx = 0, vy = 0, vz = 0, roughness = 0;
                int blue = 0;
                for (int by = 0; by < block_h; ++by) {
                    for (int bx = 0; bx < block_w; ++bx) {
                        const std::uint8_t* pixel =
                            &source[static_cast<std::size_t>(((y * block_h + by) * desc.width + x * block_w + bx) * 4)];
                        const double nx = pixel[0] / 255.0 * 2 - 1, ny = pixel[1] / 255.0 * 2 - 1;
                        vx += nx;
                        vy += ny;
                        vz += std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
                        blue += pixel[2];
                        roughness += 1 - pixel[3] / 255.0;
                    }
                }
                const int count = block_w * block_h;
                const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
                const double spread = length / count;
                const double kappa = spread < 1 ? (3 * spread - spread * spread * spread) / (1 - spread * spread) : 10000;
                const double mean_roughness = roughness / count;
                const double gloss = std::max(0.0, 1 - std::sqrt(mean_roughness * mean_roughness + 1 / kappa));
                out.push_back(static_cast<std::uint8_t>((vx / length * 0.5 + 0.5) * 255));
                out.push_back(static_cast<std::uint8_t>((vy / length * 0.5 + 0.5) * 255));
                out.push_back(static_cast<std::uint8_t>(blue / count)); // the exact mean, truncated
                out.push_back(static_cast<std::uint8_t>(gloss * 255));
            }
        }
    }
    return out;
}

TEST(Mipmaps, SrgbAwareModeAveragesLightAndAlphaAsItIs)
{
    // 2 x 2 rgba8: red 0, 0, 255, 255 averages to linear 0.5, encoded 187.
    const bytes source = {0, 10, 0, 0, 0, 10, 0, 0, 255, 10, 0, 255, 255, 10, 0, 254};
    const bytes chain = chain_of({fmt::rgba8, 2, 2, 0, 0}, 0, source);
    ASSERT_EQ(chain.size(), 20u);
    EXPECT_EQ(bytes(chain.begin(), chain.begin() + 16), source);
    EXPECT_EQ(chain[16], 187);
    EXPECT_EQ(chain[17], 10);
    EXPECT_EQ(chain[18], 0);
    EXPECT_EQ(chain[19], 127); // (255 + 254) / 4, truncated
}

TEST(Mipmaps, OnePassEqualsEachLevelMadeFromTheSource)
{
    std::mt19937 random(1234);
    const std::pair<int, int> sizes[] = {{8, 8}, {16, 4}, {4, 16}, {32, 2}, {2, 32}, {8, 1}, {1, 8}, {64, 64}};
    for (int channels = 1; channels <= 4; ++channels) {
        for (auto [width, height] : sizes) {
            const TEX_image_desc desc{format_of(channels), width, height, 0, 0};
            bytes source(static_cast<std::size_t>(width * height * channels));
            for (std::uint8_t& byte : source)
                byte = static_cast<std::uint8_t>(random());
            EXPECT_EQ(chain_of(desc, 0, source), srgb_reference(desc, source))
                << channels << " channels, " << width << "x" << height;
        }
    }
}

TEST(Mipmaps, LinearModeGoesLevelByLevelWithTruncatedMeans)
{
    // rg8 4 x 4 whose 2 x 2 blocks mean 0, 0, 1, 1 (truncated): level 2 is
    // 0 from level 1, but 1 from all sixteen pixels at once.
    const std::uint8_t blocks[4][4] = {{1, 1, 1, 0}, {1, 1, 1, 0}, {2, 2, 2, 1}, {2, 2, 2, 1}};
    bytes source(4 * 4 * 2);
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < 4; ++i) {
            const int x = (block % 2) * 2 + i % 2, y = (block / 2) * 2 + i / 2;
            source[static_cast<std::size_t>((y * 4 + x) * 2)] = blocks[block][i];
            source[static_cast<std::size_t>((y * 4 + x) * 2 + 1)] = 200;
        }
    const TEX_image_desc desc{fmt::rg8, 4, 4, 0, 0};
    const bytes linear = chain_of(desc, TEX_mip_linear, source, 1);
    EXPECT_EQ(linear, (bytes{0, 200, 0, 200, 1, 200, 1, 200, 0, 200}));
    const bytes one_pass = chain_of(desc, 0, source, 1);
    EXPECT_EQ(one_pass, (bytes{0, 200, 0, 200, 1, 200, 1, 200, 1, 200}));
    // Normal maps of one channel take plain means level by level too.
    bytes grey(16);
    for (std::size_t i = 0; i < 16; ++i)
        grey[i] = source[2 * i];
    EXPECT_EQ(chain_of({fmt::r8, 4, 4, 0, 0}, TEX_mip_normal_map, grey, 1), (bytes{0, 0, 1, 1, 0}));
}

TEST(Mipmaps, NormalMapsAverageVectorsAndWidenTheGloss)
{
    // 2 x 2 rgba8 normal maps: channels 0 and 1 the normal, 2 a plain mean, 3 gloss.
    struct {
        bytes pixel_a, pixel_b; // two pixels each
        bytes expected;
    } const cases[] = {
        // x = y = 1 everywhere: the mean vector is longer than 1, so kappa is
        // 10000 and full gloss keeps 1 - sqrt(1 / 10000).
        {{255, 255, 10, 255}, {255, 255, 10, 255}, {217, 217, 10, 252}},
        // Flat and tilted normals: the mean vector is 0.7085 long.
        {{128, 128, 0, 255}, {255, 128, 100, 255}, {217, 128, 50, 119}},
        // The same spread with roughness 0.2 and 0.4.
        {{128, 128, 0, 204}, {255, 128, 100, 153}, {217, 128, 50, 99}},
    };
    for (const auto& c : cases) {
        bytes source;
        for (const bytes* pixel : {&c.pixel_a, &c.pixel_a, &c.pixel_b, &c.pixel_b})
            source.insert(source.end(), pixel->begin(), pixel->end());
        const bytes chain = chain_of({fmt::rgba8, 2, 2, 0, 0}, TEX_mip_normal_map, source, 1);
        EXPECT_EQ(chain, c.expected) << int(c.pixel_b[0]) << " " << int(c.pixel_b[3]);
    }
    // Larger four-channel maps sum their blocks in one pass, wide and tall alike.
    std::mt19937 random(77);
    for (auto [width, height] : {std::pair{8, 8}, {16, 4}, {4, 16}}) {
        const TEX_image_desc desc{fmt::rgba8, width, height, 0, 0};
        bytes source(static_cast<std::size_t>(width * height * 4));
        for (std::uint8_t& byte : source)
            byte = static_cast<std::uint8_t>(random());
        EXPECT_EQ(chain_of(desc, TEX_mip_normal_map, source), normal_map_reference(desc, source))
            << width << "x" << height;
    }
    // Two and three channels go level by level: the normal, then a plain mean.
    EXPECT_EQ(chain_of({fmt::rg8, 2, 1, 0, 0}, TEX_mip_normal_map, {255, 255, 255, 255}, 1), (bytes{217, 217}));
    EXPECT_EQ(chain_of({fmt::rgb8, 2, 1, 0, 0}, TEX_mip_normal_map, {255, 255, 10, 255, 255, 21}, 1),
              (bytes{217, 217, 15}));
}

TEST(Mipmaps, LevelRangeAndRowPaddingOfTheSource)
{
    // r8 4 x 2 with 3 bytes of padding: level 0 is copied packed.
    const bytes source = {10, 20, 30, 40, 9, 9, 9, 50, 60, 70, 80, 9, 9, 9};
    const TEX_image_desc desc{fmt::r8, 4, 2, 3, 0};
    EXPECT_EQ(chain_of(desc, TEX_mip_linear, source), (bytes{10, 20, 30, 40, 50, 60, 70, 80, 35, 55, 45}));
    // From level 1 only, and levels 1 to 1.
    EXPECT_EQ(chain_of(desc, TEX_mip_linear, source, 1), (bytes{35, 55, 45}));
    EXPECT_EQ(chain_of(desc, TEX_mip_linear, source, 1, 1), (bytes{35, 55}));
    // From level 2 of an 8 x 8 image: 2 x 2 blocks of 16 pixels, then 1 x 1.
    bytes big(64);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>((i % 8) < 4 ? 16 : 48);
    EXPECT_EQ(chain_of({fmt::r8, 8, 8, 0, 0}, TEX_mip_linear, big, 2), (bytes{16, 48, 16, 48, 32}));
}

TEST(Mipmaps, SidesThatAreNotPowersOfTwoStayInsideTheImage)
{
    // rgb8 6 x 3: levels 3 x 1 (blocks of 2 x 3) and 1 x 1.
    bytes source;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            source.insert(source.end(), {static_cast<std::uint8_t>(x * 10), 7, static_cast<std::uint8_t>(y)});
    const TEX_image_desc desc{fmt::rgb8, 6, 3, 0, 0};
    EXPECT_EQ(chain_of(desc, TEX_mip_linear, source, 1), (bytes{5, 7, 1, 25, 7, 1, 45, 7, 1, 25, 7, 1}));
    // Every mode reads only the image (the sanitizers watch) and keeps a flat colour.
    const bytes flat(5 * 3 * 4, 200);
    for (std::uint32_t mode : {0u, TEX_mip_normal_map, TEX_mip_linear}) {
        const bytes chain = chain_of({fmt::rgba8, 5, 3, 0, 0}, mode, flat);
        ASSERT_EQ(chain.size(), (15u + 2u + 1u) * 4u);
        if (mode == TEX_mip_normal_map)
            continue;
        for (std::uint8_t byte : chain)
            EXPECT_NEAR(byte, 200, 1) << mode;
    }
}

TEST(Mipmaps, RefusesWhatItCannotBuild)
{
    const bytes source(64, 0);
    bytes out(256);
    EXPECT_FALSE(TEX_make_mipmaps({fmt::rgba16f, 2, 2, 0, 0}, 0, source.data(), out, 0));
    EXPECT_FALSE(TEX_make_mipmaps({fmt::rgba8, 4, 4, 0, 0}, 0, source.data(), out, 3)); // past the last level
    EXPECT_FALSE(TEX_make_mipmaps({fmt::rgba8, 4, 4, 0, 0}, 0, source.data(), std::span(out).first(83), 0));
    EXPECT_TRUE(TEX_make_mipmaps({fmt::rgba8, 4, 4, 0, 0}, 0, source.data(), std::span(out).first(84), 0));
}

} // namespace
