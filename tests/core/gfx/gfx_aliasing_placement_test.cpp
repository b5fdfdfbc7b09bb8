/*
 * Checks gfx_place_aliased_items against hand-worked descriptions and against random ones. Each
 * listed case builds items with the item helper and places them with a granularity. It then
 * compares the offset written into each item, and each returned group's memory type bits, block
 * size, block alignment and peak bytes. The random test checks invariants instead: each item lands
 * in one group only, offsets are aligned, items alive together never overlap, a group uses only
 * types its members allow, and block size stays bounded. Placement writes offsets into the items
 * vector it is given, so results are read back from that vector.
 */
#include "core/gfx/gfx_aliasing_placement.h"
#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Lifetime is given as a first pass and a pass count, so item(0, 2, ...) and item(2, 2, ...) are
// never alive together.
gfx_aliasing_item item(std::uint32_t first_pass, std::uint32_t pass_count, std::uint64_t size,
                       std::uint64_t alignment, std::uint32_t bits)
{
    gfx_aliasing_item result;
    result.first_pass = first_pass;
    result.pass_count = pass_count;
    result.size = size;
    result.alignment = alignment;
    result.memory_type_bits = bits;
    return result;
}

// Expectations are matched to returned groups by position, so the order of groups is part of each
// case.
struct expected_group {
    std::uint32_t bits;
    std::uint64_t block_size;
    std::uint64_t block_alignment;
    std::uint64_t peak;
};

// offsets[i] is the expected offset of items[i], and gfx_aliasing_unplaced marks an item placement
// must skip.
struct placement_case {
    std::string name;
    std::vector<gfx_aliasing_item> items;
    std::uint64_t granularity;
    std::vector<std::uint64_t> offsets;
    std::vector<expected_group> groups;
};

// gtest prints a failing parameter through this, so failures show the case name instead of raw
// bytes.
void PrintTo(const placement_case& c, std::ostream* os) { *os << c.name; }

class PlacementCases : public testing::TestWithParam<placement_case> {};

TEST_P(PlacementCases, OffsetsAndBlocks)
{
    // A copy, because placement writes offsets into the items and GetParam gives a const
    // reference.
    placement_case c = GetParam();
    std::vector<gfx_aliasing_group> groups = gfx_place_aliased_items(c.items, c.granularity);

    // Stops before the loop indexes offsets past its end when a case lists the wrong count.
    ASSERT_EQ(c.items.size(), c.offsets.size());
    for (std::size_t i = 0; i < c.items.size(); ++i)
        EXPECT_EQ(c.items[i].offset, c.offsets[i]) << "item " << i;
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].memory_type_bits, c.groups[g].bits) << "group " << g;
        EXPECT_EQ(groups[g].block_size, c.groups[g].block_size) << "group " << g;
        EXPECT_EQ(groups[g].block_alignment, c.groups[g].block_alignment) << "group " << g;
        EXPECT_EQ(groups[g].peak_bytes, c.groups[g].peak) << "group " << g;
    }
}

// Trace of the granularity case: the first object ends at 1000000, and rounding up to 65536 gives
// 16 * 65536 = MiB for the second. The block is then MiB + 500000, while the peak is 1500000, the
// sum of both sizes alive in pass 1. The last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Aliasing, PlacementCases,
    testing::Values(
        // Never alive together: both at 0 of one 1 MiB block.
        placement_case{"DisjointLifetimesShareOffsetZero",
                       {item(0, 2, MiB, 4096, 0x3), item(2, 2, MiB, 4096, 0x3)},
                       1024,
                       {0, 0},
                       {{0x3, MiB, 4096, MiB}}},
        // Alive together in pass 1: one at 0, the other behind it.
        placement_case{"OverlappingLifetimesStack",
                       {item(0, 2, MiB, 4096, 0x3), item(1, 2, MiB, 4096, 0x3)},
                       1024,
                       {0, MiB},
                       {{0x3, 2 * MiB, 4096, 2 * MiB}}},
        // The offset behind an object is rounded up to the granularity when
        // that is larger than the alignment.
        placement_case{"OverlappingLifetimesRoundUpToGranularity",
                       {item(0, 2, 1000000, 4096, 0x3), item(1, 2, 500000, 4096, 0x3)},
                       65536,
                       {0, MiB},
                       {{0x3, MiB + 500000, 4096, 1500000}}},
        placement_case{"OverlappingLifetimesRoundUpToAlignment",
                       {item(0, 2, MiB, 256, 0x1), item(0, 1, 100, 2 * MiB, 0x1)},
                       1,
                       {0, 2 * MiB},
                       {{0x1, 2 * MiB + 100, 2 * MiB, MiB + 100}}},
        // No memory type in common: a group and a block of its own.
        placement_case{"DisjointMemoryBitsStartANewGroup",
                       {item(0, 1, MiB, 256, 0x3), item(0, 1, 2 * MiB, 256, 0xc)},
                       1,
                       {0, 0},
                       {{0x3, MiB, 256, MiB}, {0xc, 2 * MiB, 256, 2 * MiB}}},
        // A superset of the group's types joins it unchanged; a partial match
        // joins the group sharing the most types and narrows it.
        placement_case{"SupersetJoinsAndPartialMatchNarrows",
                       {item(0, 1, 64, 64, 0x3), item(1, 1, 64, 64, 0xf), item(2, 1, 64, 64, 0x6)},
                       1,
                       {0, 0, 0},
                       {{0x2, 64, 64, 64}}},
        placement_case{"PartialMatchPicksTheGroupSharingMost",
                       {item(0, 1, 64, 64, 0x3), item(0, 1, 64, 64, 0x70), item(0, 1, 64, 64, 0x31)},
                       1,
                       {0, 0, 64},
                       {{0x3, 64, 64, 64}, {0x30, 128, 64, 128}}},
        // The block alignment covers the object behind offset 0 too.
        placement_case{"BlockAlignmentIsTheLargestOfTheGroup",
                       {item(0, 1, 1000, 256, 0x1), item(0, 1, 1000, 65536, 0x1)},
                       1,
                       {0, 65536},
                       {{0x1, 65536 + 1000, 65536, 2000}}},
        // The busiest pass is placed first, largest object first.
        placement_case{"BusiestPassPlacedFirstLargestFirst",
                       {item(0, 1, 300, 1, 0x1), item(1, 1, 100, 1, 0x1), item(1, 1, 200, 1, 0x1),
                        item(1, 1, 50, 1, 0x1)},
                       1,
                       {0, 200, 0, 300},
                       {{0x1, 350, 1, 350}}},
        // An alignment of 0 counts as 1; an object alive in no pass stays unplaced.
        placement_case{"ZeroAlignmentAndZeroPasses",
                       {item(0, 1, 10, 0, 0x1), item(0, 1, 10, 0, 0x1), item(5, 0, 10, 1, 0x1)},
                       1,
                       {0, 10, gfx_aliasing_unplaced},
                       {{0x1, 20, 1, 20}}}),
    [](const testing::TestParamInfo<placement_case>& info) { return info.param.name; });

// Random descriptions with a fixed seed: every invariant of a placement holds.
TEST(AliasingPlacement, RandomDescriptionsNeverOverlapAndStayAligned)
{
    // A fixed seed makes a failing round repeatable, and the round number is in the failure
    // message.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 200; ++round) {
        // Pass counts start at 1, so every object is alive somewhere and must be placed, and type
        // masks start at 1, so none is empty.
        std::uniform_int_distribution<int> count_of(1, 24);
        std::uniform_int_distribution<std::uint32_t> first_of(0, 12), passes_of(1, 6), bits_of(1, 15);
        std::uniform_int_distribution<std::uint64_t> size_of(1, 300000);
        std::uniform_int_distribution<int> shift_of(0, 16);
        std::uint64_t granularity = std::uint64_t{1} << std::uniform_int_distribution<int>(0, 12)(random);

        std::vector<gfx_aliasing_item> items;
        int count = count_of(random);
        for (int i = 0; i < count; ++i) {
            items.push_back(item(first_of(random), passes_of(random), size_of(random),
                                 std::uint64_t{1} << shift_of(random), bits_of(random)));
        }
        std::vector<gfx_aliasing_group> groups = gfx_place_aliased_items(items, granularity);

        // Counts how many groups list each item, and each count must end at exactly 1.
        std::vector<int> seen(items.size(), 0);
        for (const gfx_aliasing_group& group : groups) {
            ASSERT_NE(group.memory_type_bits, 0u);
            std::uint64_t sum = 0;
            for (std::size_t index : group.items) {
                const gfx_aliasing_item& a = items[index];
                ++seen[index];
                sum += a.size;
                ASSERT_NE(a.offset, gfx_aliasing_unplaced);
                // The group's mask must be a subset of the item's mask, since the shared block
                // serves every member.
                EXPECT_EQ(group.memory_type_bits & ~a.memory_type_bits, 0u) << "group uses a type the object cannot";
                EXPECT_EQ(a.offset % a.alignment, 0u);
                // The block itself must start aligned for every member, or an aligned offset would
                // not give an aligned address.
                EXPECT_EQ(group.block_alignment % a.alignment, 0u);
                EXPECT_LE(a.offset + a.size, group.block_size);
                // Offset 0 is the block's start and follows no other object, so only nonzero
                // offsets are held to the granularity.
                if (a.offset != 0) {
                    EXPECT_EQ(a.offset % granularity, 0u);
                }
                // Ranges are half-open, so one object may begin exactly where another ends.
                for (std::size_t other_index : group.items) {
                    const gfx_aliasing_item& b = items[other_index];
                    if (other_index == index || !a.lifetime_overlaps(b))
                        continue;
                    bool disjoint = a.offset + a.size <= b.offset || b.offset + b.size <= a.offset;
                    EXPECT_TRUE(disjoint) << "round " << round << ": items " << index << " and " << other_index;
                }
            }
            EXPECT_LE(group.peak_bytes, group.block_size);
            // A loose bound: the members' sizes plus one pad per item of the largest rounding
            // possible here, max(granularity, 65536), where 65536 is the largest alignment drawn.
            EXPECT_LE(group.block_size, sum + group.items.size() * std::max<std::uint64_t>(granularity, 65536));
        }
        // Each item must appear in exactly one group.
        for (int s : seen)
            EXPECT_EQ(s, 1);
    }
}

} // namespace
