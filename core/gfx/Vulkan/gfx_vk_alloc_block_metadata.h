#pragma once
// The layout of one block of device memory: which byte ranges are taken by
// allocations and which are free. It only does the arithmetic of placing and
// releasing ranges; it never touches Vulkan. Not synchronised: the block list
// that owns the block holds its mutex around every call.
//
// The ranges cover the block without gaps. Neighbouring free ranges are always
// merged, so the range before or after a free range is taken. Two placement
// rules:
// - default: best fit over the free ranges, smallest that fits first;
// - linear: only the free range at the end of the block; space freed before
//   the last taken range is not reused until everything after it is free too.
//
// bufferImageGranularity: buffers and linear images ("linear") must not share
// a granularity page with optimally tiled images ("optimal"); a resource of an
// unknown kind shares a page with nothing. Placement keeps conflicting
// neighbours on different pages.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>

struct gfx_vk_alloc_allocation_record;

enum class gfx_vk_alloc_kind : std::uint8_t {
    unknown,
    linear,  // buffers, linear images
    optimal, // optimally tiled images
};

const char* gfx_vk_alloc_kind_name(gfx_vk_alloc_kind kind);

class gfx_vk_alloc_block_metadata {
public:
    struct range {
        VkDeviceSize size = 0;
        gfx_vk_alloc_kind kind = gfx_vk_alloc_kind::unknown;
        gfx_vk_alloc_allocation_record* owner = nullptr; // null: free
    };

    gfx_vk_alloc_block_metadata(VkDeviceSize size, VkDeviceSize granularity, bool linear);

    // The offset at which `size` bytes at `alignment` (a power of two) would go,
    // or none when they do not fit.
    std::optional<VkDeviceSize> find_place(VkDeviceSize size, VkDeviceSize alignment, gfx_vk_alloc_kind kind) const;
    // Takes the bytes at an offset that find_place gave (and nothing changed since).
    void take(VkDeviceSize offset, VkDeviceSize size, gfx_vk_alloc_kind kind, gfx_vk_alloc_allocation_record* owner);
    // Gives the taken range at `offset` a new owner (a move completing).
    void set_owner(VkDeviceSize offset, gfx_vk_alloc_allocation_record* owner);
    // Frees the taken range that starts at `offset`.
    void release(VkDeviceSize offset);

    VkDeviceSize size() const { return m_size; }
    VkDeviceSize taken_bytes() const { return m_taken_bytes; }
    std::uint32_t taken_count() const { return m_taken_count; }
    bool empty() const { return m_taken_count == 0; }
    std::uint32_t free_range_count() const { return static_cast<std::uint32_t>(m_free_by_size.size()); }
    bool linear() const { return m_linear; }

    // Every range in offset order, free ones included.
    const std::map<VkDeviceSize, range>& ranges() const { return m_ranges; }

private:
    using range_iterator = std::map<VkDeviceSize, range>::const_iterator;

    std::optional<VkDeviceSize> fit(range_iterator free_range, VkDeviceSize size, VkDeviceSize alignment,
                                    gfx_vk_alloc_kind kind) const;
    bool on_same_page(VkDeviceSize last_byte, VkDeviceSize first_byte) const;

    VkDeviceSize m_size;
    VkDeviceSize m_granularity;
    bool m_linear;
    VkDeviceSize m_taken_bytes = 0;
    std::uint32_t m_taken_count = 0;
    std::map<VkDeviceSize, range> m_ranges;
    std::set<std::pair<VkDeviceSize, VkDeviceSize>> m_free_by_size; // {size, offset}
};

// Kinds whose resources may not share a granularity page.
bool gfx_vk_alloc_kinds_conflict(gfx_vk_alloc_kind a, gfx_vk_alloc_kind b);

constexpr VkDeviceSize gfx_vk_alloc_align_up(VkDeviceSize value, VkDeviceSize alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}
