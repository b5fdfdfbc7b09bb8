#include "core/gfx/gfx_aliasing_placement.h"

#include <algorithm>
#include <bit>

namespace {

struct pass_slot {
    std::uint64_t total = 0;
    std::vector<std::size_t> items; // largest first once sorted
};

std::uint64_t round_up(std::uint64_t value, std::uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The first group whose memory types the item can all use; else the group
// sharing the most types with it (narrowed to the shared ones); else a new one.
gfx_aliasing_group& group_for(std::vector<gfx_aliasing_group>& groups, std::uint32_t bits)
{
    for (gfx_aliasing_group& group : groups) {
        if ((group.memory_type_bits & ~bits) == 0)
            return group;
    }
    gfx_aliasing_group* best = nullptr;
    int best_shared = 0;
    for (gfx_aliasing_group& group : groups) {
        int shared = std::popcount(group.memory_type_bits & bits);
        if (shared > best_shared) {
            best = &group;
            best_shared = shared;
        }
    }
    if (best) {
        best->memory_type_bits &= bits;
        return *best;
    }
    groups.push_back(gfx_aliasing_group{bits});
    return groups.back();
}

// The lowest offset, starting at 0 and then at multiples of `alignment`,
// where the item shares no bytes with a placed item alive in a common pass.
std::uint64_t first_free_offset(const std::vector<gfx_aliasing_item>& items, const gfx_aliasing_group& group,
                                const gfx_aliasing_item& item, std::uint64_t alignment)
{
    std::uint64_t candidate = 0;
    for (;;) {
        bool conflict = false;
        std::uint64_t conflict_end = 0;
        for (std::size_t other_index : group.items) {
            const gfx_aliasing_item& other = items[other_index];
            if (other.offset == gfx_aliasing_unplaced || !item.lifetime_overlaps(other))
                continue;
            std::uint64_t other_end = other.offset + other.size;
            if (other.offset < candidate + item.size && candidate < other_end) {
                conflict = true;
                conflict_end = std::max(conflict_end, other_end);
            }
        }
        if (!conflict)
            return candidate;
        candidate = round_up(conflict_end, alignment);
    }
}

void place_group(std::vector<gfx_aliasing_item>& items, gfx_aliasing_group& group, std::uint64_t last_pass,
                 std::uint64_t granularity)
{
    std::vector<pass_slot> slots(last_pass + 1);
    for (std::size_t index : group.items) {
        const gfx_aliasing_item& item = items[index];
        std::uint64_t end = std::uint64_t{item.first_pass} + item.pass_count;
        for (std::uint64_t pass = item.first_pass; pass < end; ++pass) {
            slots[pass].items.push_back(index);
            slots[pass].total += item.size;
        }
    }
    for (const pass_slot& slot : slots)
        group.peak_bytes = std::max(group.peak_bytes, slot.total);

    // The busiest passes first, and in each the largest objects first, so
    // that the big objects claim the low offsets.
    for (pass_slot& slot : slots) {
        std::stable_sort(slot.items.begin(), slot.items.end(),
                         [&items](std::size_t a, std::size_t b) { return items[a].size > items[b].size; });
    }
    std::stable_sort(slots.begin(), slots.end(), [](const pass_slot& a, const pass_slot& b) { return a.total > b.total; });

    for (const pass_slot& slot : slots) {
        for (std::size_t index : slot.items) {
            gfx_aliasing_item& item = items[index];
            if (item.offset != gfx_aliasing_unplaced)
                continue;
            std::uint64_t alignment = std::max({item.alignment, granularity, std::uint64_t{1}});
            item.offset = first_free_offset(items, group, item, alignment);
        }
    }

    // The block must satisfy the alignment of every member, not only of those
    // at offset 0: an offset is a multiple of its object's alignment only
    // relative to the block's start.
    for (std::size_t index : group.items) {
        const gfx_aliasing_item& item = items[index];
        group.block_alignment = std::max(group.block_alignment, item.alignment);
        if (item.offset != gfx_aliasing_unplaced)
            group.block_size = std::max(group.block_size, item.offset + item.size);
    }
}

} // namespace

bool gfx_aliasing_item::lifetime_overlaps(const gfx_aliasing_item& other) const
{
    if (pass_count == 0 || other.pass_count == 0)
        return false;
    std::uint64_t last = std::uint64_t{first_pass} + pass_count - 1;
    std::uint64_t other_last = std::uint64_t{other.first_pass} + other.pass_count - 1;
    return first_pass <= other_last && other.first_pass <= last;
}

std::vector<gfx_aliasing_group> gfx_place_aliased_items(std::vector<gfx_aliasing_item>& items,
                                                        std::uint64_t buffer_image_granularity)
{
    std::vector<gfx_aliasing_group> groups;
    std::uint64_t last_pass = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        gfx_aliasing_item& item = items[index];
        item.offset = gfx_aliasing_unplaced;
        if (item.pass_count != 0)
            last_pass = std::max(last_pass, std::uint64_t{item.first_pass} + item.pass_count - 1);
        group_for(groups, item.memory_type_bits).items.push_back(index);
    }
    for (gfx_aliasing_group& group : groups)
        place_group(items, group, last_pass, buffer_image_granularity);
    return groups;
}
