/*
 * Keeps the byte layout of a block in two trees. m_ranges maps each range's offset to its size,
 * kind and owner, covering the block without gaps. m_free_by_size orders the free ranges by size,
 * then offset, for the best-fit search. find_place asks fit whether a free range can hold a
 * request after alignment and granularity padding, and take then splits that range. release frees
 * a range and merges it with free neighbours, and set_owner hands a taken range to another record;
 * take and release update both trees together.
 */
#include "core/gfx/Vulkan/gfx_vk_alloc_block_metadata.h"

#include <cassert>
#include <iterator>

const char* gfx_vk_alloc_kind_name(gfx_vk_alloc_kind kind)
{
    switch (kind) {
    case gfx_vk_alloc_kind::linear: return "LINEAR";
    case gfx_vk_alloc_kind::optimal: return "OPTIMAL";
    case gfx_vk_alloc_kind::unknown: break;
    }
    return "UNKNOWN";
}

// Equal known kinds never conflict. Unknown conflicts with every kind, unknown included, so an
// unknown resource never shares a page with a neighbour.
bool gfx_vk_alloc_kinds_conflict(gfx_vk_alloc_kind a, gfx_vk_alloc_kind b)
{
    return a == gfx_vk_alloc_kind::unknown || b == gfx_vk_alloc_kind::unknown || a != b;
}

// A granularity of 0 becomes 1, which makes the page mask all ones and turns off the page checks
// in fit. The block starts as one free range at offset 0.
gfx_vk_alloc_block_metadata::gfx_vk_alloc_block_metadata(VkDeviceSize size, VkDeviceSize granularity, bool linear)
    : m_size(size), m_granularity(granularity < 1 ? 1 : granularity), m_linear(linear)
{
    m_ranges.emplace(0, range{size, gfx_vk_alloc_kind::unknown, nullptr});
    m_free_by_size.emplace(size, 0);
}

// Compares page numbers by masking off the low bits. With a granularity of 4096, bytes 4095 and
// 4096 lie on different pages, while bytes 4096 and 8191 share one.
bool gfx_vk_alloc_block_metadata::on_same_page(VkDeviceSize last_byte, VkDeviceSize first_byte) const
{
    VkDeviceSize page_mask = ~(m_granularity - 1);
    return (last_byte & page_mask) == (first_byte & page_mask);
}

// Pads start up to a granularity boundary when the taken range before it shares a page with a
// conflicting kind. A conflict with the range after never shifts the allocation; it refuses this
// free range instead. Example with granularity 4096 and alignment 256: a free range at 5000, after
// a conflicting range ending at byte 4999, gives start 5120. That is on page 4096, so start moves
// to 8192.
std::optional<VkDeviceSize> gfx_vk_alloc_block_metadata::fit(range_iterator free_range, VkDeviceSize size,
                                                             VkDeviceSize alignment, gfx_vk_alloc_kind kind) const
{
    VkDeviceSize free_offset = free_range->first;
    VkDeviceSize free_end = free_offset + free_range->second.size;
    VkDeviceSize start = gfx_vk_alloc_align_up(free_offset, alignment);
    if (m_granularity > 1 && free_range != m_ranges.begin()) {
        const auto& before = *std::prev(free_range);
        VkDeviceSize before_last = before.first + before.second.size - 1;
        if (gfx_vk_alloc_kinds_conflict(before.second.kind, kind) && on_same_page(before_last, start))
            start = gfx_vk_alloc_align_up(start, m_granularity);
    }
    // start >= free_end is tested first, so the unsigned subtraction cannot wrap.
    if (start >= free_end || free_end - start < size)
        return std::nullopt;
    VkDeviceSize end = start + size;
    auto after = std::next(free_range);
    if (m_granularity > 1 && after != m_ranges.end() && gfx_vk_alloc_kinds_conflict(kind, after->second.kind) &&
        on_same_page(end - 1, after->first))
        return std::nullopt;
    return start;
}

// In linear mode only the last range can serve, and only while it is free. Otherwise the search
// begins at the first free range of at least size bytes. Equal sizes go to the lower offset, since
// entries are ordered by {size, offset}.
std::optional<VkDeviceSize> gfx_vk_alloc_block_metadata::find_place(VkDeviceSize size, VkDeviceSize alignment,
                                                                    gfx_vk_alloc_kind kind) const
{
    assert(size > 0 && alignment > 0 && (alignment & (alignment - 1)) == 0);
    if (m_linear) {
        auto last = std::prev(m_ranges.end());
        if (last->second.owner != nullptr)
            return std::nullopt;
        return fit(last, size, alignment, kind);
    }
    // Smallest free ranges first: alignment and granularity may still refuse
    // one that is large enough, so the search goes on upwards.
    for (auto it = m_free_by_size.lower_bound({size, 0}); it != m_free_by_size.end(); ++it) {
        if (auto offset = fit(m_ranges.find(it->second), size, alignment, kind))
            return offset;
    }
    return std::nullopt;
}

// Placing and releasing reuse the nodes of the two trees where they can, so
// that the common cases allocate at most one node.
void gfx_vk_alloc_block_metadata::take(VkDeviceSize offset, VkDeviceSize size, gfx_vk_alloc_kind kind,
                                       gfx_vk_alloc_allocation_record* owner)
{
    // upper_bound gives the first range after offset, so its predecessor is the free range that
    // contains offset.
    auto it = std::prev(m_ranges.upper_bound(offset));
    VkDeviceSize free_offset = it->first;
    VkDeviceSize free_end = free_offset + it->second.size;
    VkDeviceSize end = offset + size;
    assert(it->second.owner == nullptr && end <= free_end);
    // The free range's set entry is taken out and reused for whichever part stays free, so no set
    // node is allocated for that part.
    auto free_entry = m_free_by_size.extract({it->second.size, free_offset});
    // Example: taking 256 bytes at 128 from free [0, 1000) leaves free [0, 128), taken [128, 384)
    // and free [384, 1000). The front part keeps the old map node and set entry, and the tail gets
    // new nodes in both trees.
    if (offset > free_offset) {
        // The part before stays free in its own node.
        it->second.size = offset - free_offset;
        free_entry.value() = {offset - free_offset, free_offset};
        m_free_by_size.insert(std::move(free_entry));
        it = m_ranges.emplace_hint(std::next(it), offset, range{size, kind, owner});
    } else {
        // When the free range starts exactly at offset, its map node becomes the taken range. A
        // leftover tail then reuses the set entry; an entry left unused is destroyed at scope end.
        it->second = range{size, kind, owner};
    }
    if (end < free_end) {
        m_ranges.emplace_hint(std::next(it), end, range{free_end - end, gfx_vk_alloc_kind::unknown, nullptr});
        if (free_entry) {
            free_entry.value() = {free_end - end, end};
            m_free_by_size.insert(std::move(free_entry));
        } else {
            m_free_by_size.emplace(free_end - end, end);
        }
    }
    m_taken_bytes += size;
    ++m_taken_count;
}

// Only the owner changes. The range keeps the size and kind it was taken with, and the taken
// totals stay as they are.
void gfx_vk_alloc_block_metadata::set_owner(VkDeviceSize offset, gfx_vk_alloc_allocation_record* owner)
{
    auto it = m_ranges.find(offset);
    assert(it != m_ranges.end() && it->second.owner != nullptr);
    it->second.owner = owner;
}

// Example: freeing [128, 384) between free [0, 128) and free [384, 1000) merges all three into [0,
// 1000) under the map node at 0. One set entry is reused and the other is destroyed.
void gfx_vk_alloc_block_metadata::release(VkDeviceSize offset)
{
    auto it = m_ranges.find(offset);
    assert(it != m_ranges.end() && it->second.owner != nullptr);
    m_taken_bytes -= it->second.size;
    --m_taken_count;
    it->second.owner = nullptr;
    it->second.kind = gfx_vk_alloc_kind::unknown;
    // Free neighbours merge into one range; the set entry of a merged
    // neighbour is kept for the merged range.
    decltype(m_free_by_size)::node_type free_entry;
    if (it != m_ranges.begin()) {
        auto before = std::prev(it);
        if (before->second.owner == nullptr) {
            free_entry = m_free_by_size.extract({before->second.size, before->first});
            before->second.size += it->second.size;
            m_ranges.erase(it);
            it = before;
        }
    }
    auto after = std::next(it);
    if (after != m_ranges.end() && after->second.owner == nullptr) {
        auto after_entry = m_free_by_size.extract({after->second.size, after->first});
        // The front neighbour's entry is preferred; an unneeded entry from the range after is
        // destroyed when it leaves scope.
        if (!free_entry)
            free_entry = std::move(after_entry);
        it->second.size += after->second.size;
        m_ranges.erase(after);
    }
    if (free_entry) {
        free_entry.value() = {it->second.size, it->first};
        m_free_by_size.insert(std::move(free_entry));
    } else {
        m_free_by_size.emplace(it->second.size, it->first);
    }
}
