// The ASTC block writer against ARM's ASTC codec (libastcenc, the reference
// decoder): blocks of every weight range, with one and two weight planes,
// and of every two- and three-partition pattern, decode to the texels that
// the block tables say.
#include "core/TEX/TEX_astc_block.h"

#include "uastc_test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace astc_block_test {
namespace {

using uastc_test::astc_reference;
using uastc_test::bytes;

// The integer of endpoint range `range` whose value lies nearest to `value`.
std::uint8_t endpoint_near(int range, int value)
{
    const TEX_astc_range& r = TEX_astc_ranges[range];
    const unsigned count = (r.trits ? 3u : r.quints ? 5u : 1u) << r.bits;
    unsigned best = 0;
    for (unsigned v = 1; v < count; ++v)
        if (std::abs(TEX_astc_endpoint_values[static_cast<std::size_t>(range)][v] - value) <
            std::abs(TEX_astc_endpoint_values[static_cast<std::size_t>(range)][best] - value))
            best = v;
    return static_cast<std::uint8_t>(best);
}

int weight_count_of(int range)
{
    const TEX_astc_range& r = TEX_astc_ranges[range];
    return (r.trits ? 3 : r.quints ? 5 : 1) << r.bits;
}

// Every weight range with one RGBA plane and, where the block has room, with
// alpha on a second plane: each texel's channels are the endpoints
// interpolated at its weight (every value of the range in turn, the second
// plane running the other way), and adding the weights to the block written
// without them gives the same block.
TEST(TexAstcBlock, EveryWeightRangeOfOneAndTwoPlanesDecodesToItsWeights)
{
    astc_reference reference;
    int written = 0;
    for (int weight_range = 0; weight_range < TEX_astc_weight_range_count; ++weight_range)
        for (const bool dual_plane : {false, true}) {
            SCOPED_TRACE("weight range " + std::to_string(weight_range) + (dual_plane ? ", two planes" : ""));
            const int endpoint_range = TEX_astc_endpoint_range_for_weights(1, dual_plane, weight_range, 8);
            if (endpoint_range < 0) {
                // The weights alone take more than a block holds (or fewer
                // than it allows).
                EXPECT_TRUE(dual_plane || weight_range == 0) << "no endpoints";
                continue;
            }
            TEX_astc_block_fields fields;
            fields.cem = 12;
            fields.dual_plane = dual_plane;
            fields.ccs = 3;
            fields.weight_bits = TEX_astc_ranges[weight_range].bits;
            fields.weight_trits = TEX_astc_ranges[weight_range].trits;
            fields.weight_quints = TEX_astc_ranges[weight_range].quints;
            ASSERT_EQ(TEX_astc_weight_range(fields), weight_range);
            // Low ends darker than high ends (no blue contraction).
            const int low[4] = {10, 40, 70, 0}, high[4] = {250, 200, 160, 255};
            for (int c = 0; c < 4; ++c) {
                fields.endpoints[2 * c] = endpoint_near(endpoint_range, low[c]);
                fields.endpoints[2 * c + 1] = endpoint_near(endpoint_range, high[c]);
            }
            const int levels = weight_count_of(weight_range);
            std::uint8_t weights[32];
            for (int t = 0; t < 16; ++t) {
                const int first = t % levels, second = levels - 1 - (t * 3) % levels;
                if (dual_plane) {
                    weights[2 * t] = static_cast<std::uint8_t>(first);
                    weights[2 * t + 1] = static_cast<std::uint8_t>(second);
                } else {
                    weights[t] = static_cast<std::uint8_t>(first);
                }
            }
            std::uint8_t block[16], added[16];
            TEX_astc_write_block(fields, added);
            std::memcpy(fields.weights, weights, sizeof weights);
            TEX_astc_write_block(fields, block);
            TEX_astc_add_weights(weight_range, dual_plane, weights, added);
            EXPECT_EQ(bytes(block, block + 16), bytes(added, added + 16));

            const bytes texels = reference.decode(block, 1);
            for (int t = 0; t < 16; ++t)
                for (int c = 0; c < 4; ++c) {
                    const int value = dual_plane ? weights[2 * t + (c == 3 ? 1 : 0)] : weights[t];
                    const auto w = static_cast<std::uint8_t>(
                            TEX_astc_unquantize_weight_in_range(weight_range, static_cast<unsigned>(value)));
                    const std::uint8_t expected = TEX_astc_interpolate(
                            TEX_astc_endpoint_values[static_cast<std::size_t>(endpoint_range)][fields.endpoints[2 * c]],
                            TEX_astc_endpoint_values[static_cast<std::size_t>(endpoint_range)][fields.endpoints[2 * c + 1]],
                            w);
                    ASSERT_EQ(int(texels[static_cast<std::size_t>(4 * t + c)]), int(expected))
                            << "texel " << t << " channel " << c << " weight value " << value;
                }
            ++written;
        }
    // Eleven ranges of one plane, five of two.
    EXPECT_EQ(written, 16);
}

// Every seed of two and three partitions: each partition a constant colour of
// its own, so that the decoded texels name the partition the format's hash
// gives them.
TEST(TexAstcBlock, EveryPartitionPatternDecodesToItsPartitions)
{
    astc_reference reference;
    for (const int partitions : {2, 3}) {
        const int endpoint_range = TEX_astc_endpoint_range_for_weights(partitions, false, 2, 6 * partitions);
        ASSERT_GE(endpoint_range, 0);
        std::vector<std::uint8_t> blocks(1024 * 16);
        for (int seed = 0; seed < 1024; ++seed) {
            TEX_astc_block_fields fields;
            fields.partitions = partitions;
            fields.partition_seed = seed;
            fields.cem = 8;
            fields.weight_bits = 2;
            // Partition p: grey 0, 255 or about 128, the same at both ends.
            const int grey[3] = {0, 255, 128};
            for (int p = 0; p < partitions; ++p)
                for (int e = 0; e < 6; ++e)
                    fields.endpoints[6 * p + e] = endpoint_near(endpoint_range, grey[p]);
            TEX_astc_write_block(fields, &blocks[static_cast<std::size_t>(seed) * 16]);
        }
        const bytes texels = reference.decode(blocks.data(), 1024);
        for (int seed = 0; seed < 1024; ++seed)
            for (int t = 0; t < 16; ++t) {
                const int red = texels[static_cast<std::size_t>(64 * seed + 4 * t)];
                const int decoded = red < 64 ? 0 : red > 192 ? 1 : 2;
                ASSERT_EQ(decoded, TEX_astc_partition(seed, partitions, t % 4, t / 4))
                        << partitions << " partitions, seed " << seed << ", texel " << t;
            }
    }
}

} // namespace
} // namespace astc_block_test
