#pragma once
// Placement of aliased objects: objects whose lifetimes, counted in passes,
// never overlap may share bytes, so each memory group gets one block whose
// size approaches the most bytes alive in any one pass instead of the sum of
// all objects. Pure arithmetic on one thread's data: any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint64_t gfx_aliasing_unplaced = ~std::uint64_t{0};

// One object to place: its lifetime and what the device requires of its memory.
struct gfx_aliasing_item {
    std::uint32_t first_pass = 0;
    std::uint32_t pass_count = 0;
    std::uint64_t size = 0;
    std::uint64_t alignment = 1;
    std::uint32_t memory_type_bits = 0;
    std::uint64_t offset = gfx_aliasing_unplaced; // the result

    bool alive_in(std::uint32_t pass) const { return pass >= first_pass && pass - first_pass < pass_count; }
    bool lifetime_overlaps(const gfx_aliasing_item& other) const;
};

// Objects that share one block of memory, allocated from the memory types of
// `memory_type_bits` (every member can live in all of them).
struct gfx_aliasing_group {
    std::uint32_t memory_type_bits = 0;
    std::vector<std::size_t> items; // indices into the placed items, in group order
    std::uint64_t peak_bytes = 0;   // most bytes alive in one pass
    std::uint64_t block_size = 0;
    std::uint64_t block_alignment = 1;
};

// Groups the items by memory type and gives each an offset inside its group's
// block, so that items alive in a common pass never share bytes; offsets of
// items placed behind others are multiples of max(alignment, granularity).
// An item alive in no pass (pass count 0) is left unplaced.
std::vector<gfx_aliasing_group> gfx_place_aliased_items(std::vector<gfx_aliasing_item>& items,
                                                        std::uint64_t buffer_image_granularity);
