#pragma once
// Defragmentation of the allocator's default block lists, in passes:
//
//   begin_pass: plans moves and reserves their new places. VK_SUCCESS means
//     nothing is left to move; VK_INCOMPLETE hands out moves.
//   The caller copies each moved resource to a new resource bound to the
//     move's destination (allocator bind_buffer/bind_image with it), or marks
//     the move `ignore` when it cannot move that allocation.
//   end_pass: a copied allocation takes over its new place and its old range
//     is freed; an ignored one stays where it is and is never proposed again.
//     Blocks left empty are freed. VK_INCOMPLETE when another pass may find
//     more to do.
//
// Planning: per memory type, blocks are ranked by their taken bytes; an
// allocation moves only from a block into a block at least as full, so every
// move packs memory tighter and the passes come to an end.
//
// One thread drives the passes. Other threads may allocate and free meanwhile;
// freeing an allocation that has a planned move cancels that move.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"

#include <memory>
#include <unordered_set>
#include <vector>

enum class gfx_vk_alloc_move_operation : std::uint8_t {
    copy,   // the caller copied the resource to the destination
    ignore, // the allocation stays where it is
};

struct gfx_vk_alloc_move {
    gfx_vk_alloc_move_operation operation = gfx_vk_alloc_move_operation::copy;
    gfx_vk_alloc_allocation source = nullptr;
    // The new place, reserved for this pass; bind the new resource to it.
    gfx_vk_alloc_allocation destination = nullptr;
};

struct gfx_vk_alloc_defrag_stats {
    VkDeviceSize bytes_moved = 0;
    VkDeviceSize bytes_freed = 0;
    std::uint32_t allocations_moved = 0;
    std::uint32_t device_memory_blocks_freed = 0;
};

struct gfx_vk_alloc_move_slot {
    gfx_vk_alloc_block_list* list = nullptr;
    gfx_vk_alloc_allocation_record* source = nullptr;
    gfx_vk_alloc_allocation_record* destination = nullptr;
    bool cancelled = false;
};

class gfx_vk_alloc_defragmentation {
public:
    gfx_vk_alloc_defragmentation(gfx_vk_alloc_allocator& allocator, const gfx_vk_alloc_defrag_info& info);
    // Ends an open pass with every move ignored.
    ~gfx_vk_alloc_defragmentation();
    gfx_vk_alloc_defragmentation(const gfx_vk_alloc_defragmentation&) = delete;
    gfx_vk_alloc_defragmentation& operator=(const gfx_vk_alloc_defragmentation&) = delete;

    VkResult begin_pass(std::vector<gfx_vk_alloc_move>& moves);
    // `moves` is the vector begin_pass filled, with the operations set.
    VkResult end_pass(const std::vector<gfx_vk_alloc_move>& moves);
    const gfx_vk_alloc_defrag_stats& stats() const { return m_stats; }

    // Called by the block list, with its mutex held, when a source of a
    // planned move is freed.
    static void cancel_move(gfx_vk_alloc_block_list& list, gfx_vk_alloc_allocation_record* source);

private:
    bool plan_list(gfx_vk_alloc_block_list& list, std::vector<gfx_vk_alloc_move>& moves);
    bool pass_full(VkDeviceSize next_size) const;

    gfx_vk_alloc_allocator& m_allocator;
    gfx_vk_alloc_defrag_info m_info;
    std::vector<std::unique_ptr<gfx_vk_alloc_move_slot>> m_slots;
    VkDeviceSize m_pass_bytes = 0;
    std::unordered_set<const gfx_vk_alloc_allocation_record*> m_immovable;
    gfx_vk_alloc_defrag_stats m_stats;
};
