// The UASTC block codec against ARM's ASTC codec (libastcenc, the reference
// decoder of the ASTC blocks it writes) and against the encoder that made the
// test files: every block of the UASTC test files, the format's published
// example blocks, blocks packed here field by field for what the files lack
// (mode 7, every partition pattern, every endpoint pair at every weight), and
// random and damaged blocks.
#include "core/TEX/TEX_uastc.h"

#include "core/TEX/TEX_astc_block.h"
#include "uastc_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace uastc_test {
namespace {

// The mode of a block, from its first byte (the format's prefix codes).
int mode_of(const std::uint8_t* block)
{
    static constexpr struct {
        std::uint8_t code, bits;
    } codes[20] = {{0x1, 4},  {0x35, 6}, {0x1D, 5}, {0x3, 5},  {0x13, 5}, {0xB, 5},  {0x1B, 5},
                   {0x7, 5},  {0x17, 5}, {0xF, 5},  {0x2, 3},  {0x0, 2},  {0x6, 3},  {0x1F, 5},
                   {0xD, 5},  {0x5, 7},  {0x15, 6}, {0x25, 6}, {0x9, 4},  {0x45, 7}};
    for (int m = 0; m < 20; ++m)
        if ((block[0] & ((1u << codes[m].bits) - 1)) == codes[m].code)
            return m;
    return -1;
}

std::string pixel_text(const std::uint8_t* rgba)
{
    std::string text;
    char one[16];
    for (int t = 0; t < 16; ++t) {
        std::snprintf(one, sizeof one, " %02x%02x%02x%02x", rgba[4 * t], rgba[4 * t + 1], rgba[4 * t + 2],
                      rgba[4 * t + 3]);
        text += one;
    }
    return text;
}

// Each block of `blocks` through both calls: the decoded pixels, the ASTC
// blocks, and whether each call took the block.
struct coded {
    bytes rgba, astc;
    std::vector<char> decoded, mapped;
};

coded code_blocks(const bytes& blocks)
{
    const std::size_t count = blocks.size() / 16;
    coded out{bytes(count * 64), bytes(count * 16), std::vector<char>(count), std::vector<char>(count)};
    for (std::size_t b = 0; b < count; ++b) {
        out.decoded[b] = TEX_uastc_decode_block(&blocks[16 * b], &out.rgba[64 * b]);
        out.mapped[b] = TEX_uastc_to_astc_block(&blocks[16 * b], &out.astc[16 * b]);
    }
    return out;
}

// --- the encoder's files ---------------------------------------------------

// The UASTC test files: the mixed picture stored raw and with Zstandard, a
// gradient, sides that are not multiples of 4, and the encoder's slowest and
// fastest levels, whose modes the others leave out.
const char* const uastc_files[] = {"uastc",          "uastc_zstd",       "uastc_zstd_rgb",    "uastc_zstd_13x7",
                                   "uastc_zstd_1x1", "uastc_level4_rgb", "uastc_level4_rgba", "uastc_level0"};

TEST(UastcFiles, EveryBlockDecodesToThePixelsOfTheEncodersAstcTranscode)
{
    astc_reference reference;
    for (const char* name : uastc_files) {
        SCOPED_TRACE(name);
        const auto uastc = ktx2_levels(read_file(ktx2_folder() + name + ".ktx2"));
        const auto encoders = ktx1_levels(read_file(ktx2_folder() + name + ".astc.ktx"));
        ASSERT_EQ(uastc.size(), encoders.size());
        for (std::size_t level = 0; level < uastc.size(); ++level) {
            const block_level& blocks = uastc[level];
            ASSERT_EQ(blocks.blocks.size(), encoders[level].blocks.size()) << "level " << level;
            const coded ours = code_blocks(blocks.blocks);
            const bytes expected = reference.decode(encoders[level].blocks.data(), encoders[level].block_count());
            const bytes mapped = reference.decode(ours.astc.data(), blocks.block_count());
            for (std::size_t b = 0; b < blocks.block_count(); ++b) {
                const std::size_t px = 64 * b;
                const bool decoded_right =
                    ours.decoded[b] && std::equal(&ours.rgba[px], &ours.rgba[px + 64], &expected[px]);
                const bool mapped_right =
                    ours.mapped[b] && std::equal(&mapped[px], &mapped[px + 64], &expected[px]);
                if (!decoded_right || !mapped_right) {
                    ADD_FAILURE() << "level " << level << " block (" << b % blocks.blocks_x() << ", "
                                  << b / blocks.blocks_x() << ") mode " << mode_of(&blocks.blocks[16 * b])
                                  << (decoded_right ? "" : ": decoded pixels differ")
                                  << (mapped_right ? "" : ": ASTC block differs")
                                  << "\n  encoder's ASTC:" << pixel_text(&expected[px])
                                  << "\n  decoded:       " << pixel_text(&ours.rgba[px])
                                  << "\n  our ASTC:      " << pixel_text(&mapped[px]);
                    break; // the first differing block of the level
                }
            }
        }
    }
}

// --- the format's published examples ---------------------------------------

TEST(UastcExamples, ThePublishedExampleBlocksDecodeToThePublishedPixels)
{
    const bytes text = read_file(SKYLOOM_TEST_DATA_DIR "/TEX/uastc_examples.txt");
    std::istringstream lines(std::string(text.begin(), text.end()));
    bytes blocks;
    std::vector<std::array<std::uint32_t, 16>> published;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string hex;
        fields >> hex;
        ASSERT_EQ(hex.size(), 32u);
        for (std::size_t i = 0; i < 16; ++i)
            blocks.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)));
        std::array<std::uint32_t, 16> pixels{};
        for (auto& p : pixels)
            fields >> std::hex >> p;
        published.push_back(pixels);
    }
    ASSERT_EQ(published.size(), 64u);

    astc_reference reference;
    const coded ours = code_blocks(blocks);
    const bytes mapped = reference.decode(ours.astc.data(), published.size());
    int valid = 0;
    for (std::size_t b = 0; b < published.size(); ++b) {
        SCOPED_TRACE("example " + std::to_string(b) + ", mode " + std::to_string(mode_of(&blocks[16 * b])));
        const bool invalid = std::all_of(published[b].begin(), published[b].end(),
                                         [](std::uint32_t p) { return p == 0xFFFF00FF; });
        EXPECT_EQ(ours.decoded[b], !invalid);
        EXPECT_EQ(ours.mapped[b], !invalid);
        if (invalid || !ours.decoded[b] || !ours.mapped[b])
            continue;
        ++valid;
        // The published pixels keep the top 8 bits of each interpolated
        // 16-bit channel; libastcenc (and so the decoder) rounds a half
        // float instead, which can differ by one.
        for (int t = 0; t < 16; ++t)
            for (int c = 0; c < 4; ++c) {
                const int want = static_cast<int>((published[b][t] >> (8 * c)) & 0xFF);
                const int got = ours.rgba[64 * b + static_cast<std::size_t>(4 * t + c)];
                EXPECT_LE(std::abs(got - want), 1) << "texel " << t << " channel " << c << ": " << got
                                                    << ", published " << want;
            }
        EXPECT_TRUE(std::equal(&mapped[64 * b], &mapped[64 * b + 64], &ours.rgba[64 * b]))
            << "ASTC:" << pixel_text(&mapped[64 * b]) << "\ndecoded:" << pixel_text(&ours.rgba[64 * b]);
    }
    EXPECT_EQ(valid, 61);
}

// --- blocks packed here -----------------------------------------------------

// Where the format puts a mode's fields (bit offsets as it lists them).
struct mode_fields {
    int mode;
    std::uint32_t code;
    int code_bits;
    int pattern_at, pattern_bits; // 0 bits: one subset
    int groups_at;                // trit or quint group codes; -1 without
    int values_at, value_bits;    // each endpoint value's low bits
    int weights_at, weight_bits;
    int range;                    // endpoint range
    int subsets, values_per_subset, patterns;
};

constexpr mode_fields packed_modes[] = {
    {2, 0x1D, 5, 20, 5, -1, 25, 4, 73, 3, 8, 2, 6, 30},
    {3, 0x03, 5, 20, 4, 24, 53, 2, 89, 2, 7, 3, 6, 11},
    {4, 0x13, 5, 20, 5, 25, 53, 3, 89, 2, 12, 2, 6, 30},
    {5, 0x0B, 5, 0, 0, -1, 20, 8, 68, 3, 20, 1, 6, 1},
    {7, 0x07, 5, 20, 5, 25, 53, 3, 89, 2, 12, 2, 6, 19},
    {9, 0x0F, 5, 28, 5, -1, 33, 4, 97, 2, 8, 2, 8, 30},
    {15, 0x05, 7, 0, 0, -1, 30, 8, 62, 4, 20, 1, 4, 1},
    {16, 0x15, 6, 29, 5, -1, 34, 8, 98, 2, 20, 2, 4, 30},
    {18, 0x09, 4, 0, 0, -1, 19, 5, 49, 5, 11, 1, 6, 1},
};

const mode_fields& fields_of(int mode)
{
    for (const auto& f : packed_modes)
        if (f.mode == mode)
            return f;
    throw std::logic_error("no fields for mode " + std::to_string(mode));
}

// Each partition's first texel, as the format publishes them.
constexpr std::uint8_t anchors_two[30][2] = {
    {0, 2}, {0, 3},  {1, 0}, {0, 3}, {7, 0}, {0, 2}, {3, 0}, {7, 0}, {0, 11}, {2, 0},
    {0, 7}, {11, 0}, {3, 0}, {8, 0}, {0, 4}, {12, 0}, {1, 0}, {8, 0}, {0, 1}, {0, 2},
    {0, 4}, {8, 0},  {1, 0}, {0, 2}, {4, 0}, {0, 1}, {4, 0}, {1, 0}, {4, 0}, {1, 0}};
constexpr std::uint8_t anchors_three[11][3] = {{0, 8, 10}, {8, 0, 12}, {4, 0, 12}, {8, 0, 4}, {3, 0, 2}, {0, 1, 3},
                                               {0, 2, 1},  {1, 9, 0},  {1, 2, 0},  {4, 0, 8}, {0, 6, 2}};
constexpr std::uint8_t anchors_two_of_three[19][2] = {{0, 4}, {0, 2}, {2, 0}, {0, 7}, {8, 0}, {0, 1}, {0, 3},
                                                      {0, 1}, {2, 0}, {0, 1}, {0, 8}, {2, 0}, {0, 1}, {0, 7},
                                                      {12, 0}, {2, 0}, {9, 0}, {0, 2}, {4, 0}};

std::vector<int> anchors_of(const mode_fields& f, int pattern)
{
    // A pattern index past the table (a block that is refused) gets texel 0.
    if (f.subsets == 1 || pattern >= f.patterns)
        return {0};
    const auto p = static_cast<std::size_t>(pattern);
    if (f.subsets == 3)
        return {anchors_three[p][0], anchors_three[p][1], anchors_three[p][2]};
    if (f.mode == 7)
        return {anchors_two_of_three[p][0], anchors_two_of_three[p][1]};
    return {anchors_two[p][0], anchors_two[p][1]};
}

void put(bytes& block, int at, int count, std::uint32_t value)
{
    for (int i = 0; i < count; ++i)
        if ((value >> i) & 1)
            block[static_cast<std::size_t>((at + i) / 8)] |= static_cast<std::uint8_t>(1u << ((at + i) % 8));
}

// A block of mode `f` with pattern index `pattern`, endpoint integers
// `values` (ASTC order) and one weight per texel; transcoding hints stay 0.
bytes pack(const mode_fields& f, int pattern, const std::vector<int>& values, const std::array<int, 16>& weights)
{
    bytes block(16, 0);
    put(block, 0, f.code_bits, f.code);
    if (f.pattern_bits)
        put(block, f.pattern_at, f.pattern_bits, static_cast<std::uint32_t>(pattern));
    const int count = static_cast<int>(values.size());
    for (int i = 0; i < count; ++i)
        put(block, f.values_at + i * f.value_bits, f.value_bits, static_cast<std::uint32_t>(values[i]));
    if (f.groups_at >= 0) {
        const bool trits = TEX_astc_ranges[f.range].trits != 0;
        const int per_group = trits ? 5 : 3, base = trits ? 3 : 5;
        static constexpr int trit_bits[6] = {0, 2, 4, 5, 7, 8}, quint_bits[4] = {0, 3, 5, 7};
        int at = f.groups_at;
        for (int first = 0; first < count; first += per_group) {
            const int k = std::min(per_group, count - first);
            std::uint32_t code = 0;
            for (int i = k - 1; i >= 0; --i)
                code = code * static_cast<std::uint32_t>(base) +
                       static_cast<std::uint32_t>(values[first + i] >> f.value_bits);
            const int bits = trits ? trit_bits[k] : quint_bits[k];
            put(block, at, bits, code);
            at += bits;
        }
    }
    const auto anchors = anchors_of(f, pattern);
    int at = f.weights_at;
    for (int t = 0; t < 16; ++t) {
        const bool anchor = std::find(anchors.begin(), anchors.end(), t) != anchors.end();
        const int bits = f.weight_bits - (anchor ? 1 : 0);
        put(block, at, bits, static_cast<std::uint32_t>(weights[t]));
        at += bits;
    }
    return block;
}

// The endpoint integer that unquantizes to 255: all ones, or 1 under a trit
// or quint.
int full_value(int range)
{
    const TEX_astc_range& r = TEX_astc_ranges[range];
    return r.trits || r.quints ? 1 : (1 << r.bits) - 1;
}

// Checks that the blocks decode as libastcenc decodes their ASTC blocks.
void expect_astc_agrees(const bytes& blocks, const std::string& what)
{
    const coded ours = code_blocks(blocks);
    astc_reference reference;
    const bytes mapped = reference.decode(ours.astc.data(), blocks.size() / 16);
    for (std::size_t b = 0; b < blocks.size() / 16; ++b) {
        ASSERT_TRUE(ours.decoded[b] && ours.mapped[b]) << what << ", block " << b;
        ASSERT_TRUE(std::equal(&mapped[64 * b], &mapped[64 * b + 64], &ours.rgba[64 * b]))
            << what << ", block " << b << "\n  ASTC:   " << pixel_text(&mapped[64 * b])
            << "\n  decoded:" << pixel_text(&ours.rgba[64 * b]);
    }
}

// Every pattern of every partitioned mode: each partition gets a colour of
// its own in one channel (found again in the pixels), another channel runs
// from 0 to 255 (reversed in odd partitions, whose ASTC endpoints are then
// swapped against blue contraction) and shows each texel's weight. Mode 7
// is in none of the test files and only checked here.
TEST(UastcPacked, EveryPartitionPatternDecodesItsPartitionsAndWeights)
{
    astc_reference reference;
    for (const int mode : {2, 3, 4, 7, 9, 16}) {
        const mode_fields& f = fields_of(mode);
        const bool luminance = f.values_per_subset == 4;
        // Luminance (R = G = B) carries the partition and alpha the weight in
        // the LA mode; red and green otherwise.
        const int partition_channel = 0, weight_channel = luminance ? 3 : 1;
        const int levels = 1 << f.weight_bits;
        const std::uint8_t* unquantized = TEX_astc_endpoint_values[static_cast<std::size_t>(f.range)].data();
        for (int pattern = 0; pattern < f.patterns; ++pattern) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " pattern " + std::to_string(pattern));
            std::vector<int> values;
            for (int s = 0; s < f.subsets; ++s) {
                const int lo = s % 2 ? full_value(f.range) : 0, hi = s % 2 ? 0 : full_value(f.range);
                if (luminance)
                    values.insert(values.end(), {s, s, lo, hi});
                else
                    values.insert(values.end(), {s, s, lo, hi, 0, 0});
                if (f.values_per_subset == 8)
                    values.insert(values.end(), {full_value(f.range), full_value(f.range)});
            }
            const auto anchors = anchors_of(f, pattern);
            std::array<int, 16> weights{};
            for (int t = 0; t < 16; ++t) {
                weights[t] = (t * 7 + pattern) % levels;
                if (std::find(anchors.begin(), anchors.end(), t) != anchors.end())
                    weights[t] &= levels / 2 - 1;
            }
            const bytes block = pack(f, pattern, values, weights);
            std::uint8_t rgba[64], astc[16];
            ASSERT_TRUE(TEX_uastc_decode_block(block.data(), rgba));
            ASSERT_TRUE(TEX_uastc_to_astc_block(block.data(), astc));
            const bytes mapped = reference.decode(astc, 1);
            EXPECT_TRUE(std::equal(mapped.begin(), mapped.end(), rgba))
                << "ASTC:" << pixel_text(mapped.data()) << "\ndecoded:" << pixel_text(rgba);

            std::vector<int> first_texel(static_cast<std::size_t>(f.subsets), -1);
            for (int t = 0; t < 16; ++t) {
                int s = 0;
                while (s < f.subsets && rgba[4 * t + partition_channel] != unquantized[s])
                    ++s;
                ASSERT_LT(s, f.subsets) << "texel " << t << " has no partition's colour";
                if (first_texel[s] < 0)
                    first_texel[s] = t;
                const int w = TEX_astc_unquantize_weight(f.weight_bits, static_cast<unsigned>(weights[t]));
                const int lo = s % 2 ? 255 : 0;
                EXPECT_EQ(rgba[4 * t + weight_channel],
                          TEX_astc_interpolate(static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(255 - lo),
                                               static_cast<std::uint8_t>(w)))
                    << "texel " << t;
            }
            EXPECT_EQ(first_texel, anchors);
        }
    }
}

// Interpolation is where a decoder's rounding shows: every 8-bit endpoint
// pair at every weight of 1 to 4 bits (mode 15's luminance and alpha; mode 5
// for the 3-bit weights), and every 5-bit endpoint pair at every 5-bit
// weight (mode 18). Modes 5 and 18 get RGB endpoints of both orders, so half
// of their ASTC blocks have swapped endpoints and inverted weights.
TEST(UastcPacked, EveryEndpointPairAtEveryWeightDecodesAsLibastcenc)
{
    std::array<int, 16> ramp{};
    for (int t = 0; t < 16; ++t)
        ramp[t] = t;
    // Weights 0..7, and 0..31 over three blocks (texel 0, its partition's
    // first, has one bit fewer).
    std::array<int, 16> ramp8{}, ramp_high{}, sixteen{};
    for (int t = 0; t < 16; ++t) {
        ramp8[t] = t % 8;
        ramp_high[t] = t ? 16 + t : 0;
        sixteen[t] = t ? 16 : 0;
    }
    bytes la, rgb, five_bits;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const bytes one = pack(fields_of(15), 0, {a, b, b, a}, ramp);
            la.insert(la.end(), one.begin(), one.end());
            const bytes other = pack(fields_of(5), 0, {a, b, b, a, b, a}, ramp8);
            rgb.insert(rgb.end(), other.begin(), other.end());
        }
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b)
            for (const auto& weights : {ramp, ramp_high, sixteen}) {
                const bytes one = pack(fields_of(18), 0, {a, b, b, a, b, a}, weights);
                five_bits.insert(five_bits.end(), one.begin(), one.end());
            }
    expect_astc_agrees(la, "mode 15");
    expect_astc_agrees(rgb, "mode 5");
    expect_astc_agrees(five_bits, "mode 18");
}

TEST(UastcPacked, ReservedModesAndPatternsPastTheirTablesAreRefused)
{
    std::vector<bytes> refused;
    // Mode 19's code: reserved.
    bytes reserved(16, 0x5A);
    reserved[0] = 0x45;
    refused.push_back(reserved);
    for (const auto& f : packed_modes)
        for (int pattern = f.patterns; f.pattern_bits && pattern < (1 << f.pattern_bits); ++pattern)
            refused.push_back(
                pack(f, pattern, std::vector<int>(static_cast<std::size_t>(f.subsets * f.values_per_subset)), {}));
    EXPECT_EQ(refused.size(), 1u + 2 + 5 + 2 + 13 + 2 + 2);
    for (const bytes& block : refused) {
        std::uint8_t rgba[64], astc[16];
        EXPECT_FALSE(TEX_uastc_decode_block(block.data(), rgba)) << "mode " << mode_of(block.data());
        EXPECT_FALSE(TEX_uastc_to_astc_block(block.data(), astc)) << "mode " << mode_of(block.data());
    }
}

// --- any bytes ----------------------------------------------------------------

// Both calls take or refuse the same blocks, and every block taken decodes
// through its ASTC block as directly (so its ASTC block is valid: no error
// colour where the pixels are not magenta). Returns the blocks taken per mode.
std::array<int, 20> expect_safe_and_agreeing(const bytes& blocks)
{
    std::array<int, 20> taken{};
    const coded ours = code_blocks(blocks);
    astc_reference reference;
    const bytes mapped = reference.decode(ours.astc.data(), blocks.size() / 16);
    int reported = 0;
    for (std::size_t b = 0; b < blocks.size() / 16; ++b) {
        EXPECT_EQ(ours.decoded[b], ours.mapped[b]) << "block " << b;
        if (!ours.decoded[b] || !ours.mapped[b])
            continue;
        ++taken[static_cast<std::size_t>(mode_of(&blocks[16 * b]))];
        if (!std::equal(&mapped[64 * b], &mapped[64 * b + 64], &ours.rgba[64 * b]) && reported++ < 5) {
            char hex[40];
            for (int i = 0; i < 16; ++i)
                std::snprintf(hex + 2 * i, 3, "%02x", blocks[16 * b + static_cast<std::size_t>(i)]);
            ADD_FAILURE() << "block " << hex << " (mode " << mode_of(&blocks[16 * b]) << ")\n  ASTC:   "
                          << pixel_text(&mapped[64 * b]) << "\n  decoded:" << pixel_text(&ours.rgba[64 * b]);
        }
    }
    return taken;
}

TEST(UastcRobustness, RandomBlocksAreDecodedSafelyAndAsTheirAstcBlocks)
{
    std::mt19937 random(20240611);
    bytes blocks(50000 * 16);
    for (auto& byte : blocks)
        byte = static_cast<std::uint8_t>(random());
    const auto taken = expect_safe_and_agreeing(blocks);
    // Random bytes reach every mode (mode 19 is reserved).
    for (int mode = 0; mode < 19; ++mode)
        EXPECT_GT(taken[mode], 0) << "mode " << mode;
    EXPECT_EQ(taken[19], 0);
}

TEST(UastcRobustness, DamagedBlocksOfTheFilesAreDecodedSafelyAndAsTheirAstcBlocks)
{
    std::mt19937 random(7);
    bytes blocks;
    for (const char* name : uastc_files)
        for (const block_level& level : ktx2_levels(read_file(ktx2_folder() + name + ".ktx2")))
            for (int copy = 0; copy < 8; ++copy)
                for (std::size_t b = 0; b < level.block_count(); ++b) {
                    bytes block(level.blocks.begin() + static_cast<std::ptrdiff_t>(16 * b),
                                level.blocks.begin() + static_cast<std::ptrdiff_t>(16 * b + 16));
                    const int flips = 1 + static_cast<int>(random() % 3);
                    for (int i = 0; i < flips; ++i) {
                        const unsigned bit = random() % 128;
                        block[bit / 8] = static_cast<std::uint8_t>(block[bit / 8] ^ (1u << (bit % 8)));
                    }
                    blocks.insert(blocks.end(), block.begin(), block.end());
                }
    expect_safe_and_agreeing(blocks);
}

} // namespace
} // namespace uastc_test
