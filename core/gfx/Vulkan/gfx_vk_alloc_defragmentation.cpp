/*
 * Runs defragmentation passes over the allocator's default block lists. begin_pass has plan_list,
 * holding each list's mutex, move allocations out of emptier blocks into fuller ones. Each
 * destination is reserved as a placed record and tracked by a slot. The caller then copies or
 * ignores each move, and end_pass either hands the reserved range to the source or releases it,
 * then frees emptied blocks. m_slots runs parallel to the moves vector between the two calls, and
 * cancel_move lets a concurrent free drop a slot without removing it. An atomic compare-exchange
 * keeps at most one defragmentation registered with the allocator.
 */
#include "core/gfx/Vulkan/gfx_vk_alloc_defragmentation.h"

#include "core/gfx/Vulkan/gfx_vk_alloc_block_list.h"

#include <algorithm>
#include <cassert>

// The object is built before it is registered. When another defragmentation is already registered,
// the new object is destroyed on return, and its destructor's compare-exchange leaves the other's
// registration alone because the pointers differ.
std::unique_ptr<gfx_vk_alloc_defragmentation>
gfx_vk_alloc_allocator::begin_defragmentation(const gfx_vk_alloc_defrag_info& info)
{
    auto defragmentation = std::make_unique<gfx_vk_alloc_defragmentation>(*this, info);
    gfx_vk_alloc_defragmentation* none = nullptr;
    if (!m_defragmentation.compare_exchange_strong(none, defragmentation.get()))
        return nullptr; // another one runs; this one was never registered
    return defragmentation;
}

gfx_vk_alloc_defragmentation::gfx_vk_alloc_defragmentation(gfx_vk_alloc_allocator& allocator,
                                                           const gfx_vk_alloc_defrag_info& info)
    : m_allocator(allocator), m_info(info)
{
}

// An open pass is ended as if every move were ignored, which releases the reservations and returns
// the destination records. The allocator is then deregistered only if it still points here.
gfx_vk_alloc_defragmentation::~gfx_vk_alloc_defragmentation()
{
    if (!m_slots.empty()) {
        std::vector<gfx_vk_alloc_move> moves(m_slots.size());
        for (auto& move : moves)
            move.operation = gfx_vk_alloc_move_operation::ignore;
        end_pass(moves);
    }
    gfx_vk_alloc_defragmentation* self = this;
    m_allocator.m_defragmentation.compare_exchange_strong(self, nullptr);
}

// Zero limits mean no limit. Example: with max_bytes_per_pass at 64 MiB and 60 MiB already
// planned, an 8 MiB allocation is refused. The count limit refuses once that many slots exist.
bool gfx_vk_alloc_defragmentation::pass_full(VkDeviceSize next_size) const
{
    if (m_info.max_allocations_per_pass != 0 && m_slots.size() >= m_info.max_allocations_per_pass)
        return true;
    return m_info.max_bytes_per_pass != 0 && m_pass_bytes + next_size > m_info.max_bytes_per_pass;
}

bool gfx_vk_alloc_defragmentation::plan_list(gfx_vk_alloc_block_list& list, std::vector<gfx_vk_alloc_move>& moves)
{
    std::lock_guard lock(list.m_mutex);
    // With fewer than two blocks nothing can move; returning true lets begin_pass go on with the
    // next list.
    if (list.m_blocks.size() < 2)
        return true;
    struct ranked_block {
        gfx_vk_alloc_block* block;
        VkDeviceSize used;
    };
    std::vector<ranked_block> ranking;
    for (auto& block : list.m_blocks)
        ranking.push_back({block.get(), block->metadata.taken_bytes()});
    // Blocks are ranked by taken bytes, fullest first; stable_sort keeps creation order among
    // equal blocks.
    std::stable_sort(ranking.begin(), ranking.end(),
                     [](const ranked_block& a, const ranked_block& b) { return a.used > b.used; });

    // Emptiest blocks first, each allocation into the fullest block that
    // takes it and is at least as full as its own.
    for (std::size_t source_rank = ranking.size() - 1; source_rank > 0; --source_rank) {
        // Rank 0, the fullest block, is never a source. ranking holds at least two blocks here, so
        // the starting index cannot wrap.
        ranked_block& source = ranking[source_rank];
        // Candidates are skipped when they belong to another list, already have a pending move,
        // are reservations, or were marked immovable by an earlier pass.
        std::vector<gfx_vk_alloc_allocation_record*> candidates;
        for (const auto& [offset, range] : source.block->metadata.ranges()) {
            gfx_vk_alloc_allocation_record* record = range.owner;
            if (record != nullptr && record->list == &list && record->pending_move == nullptr &&
                !record->reservation && !m_immovable.contains(record))
                candidates.push_back(record);
        }
        for (gfx_vk_alloc_allocation_record* record : candidates) {
            // A full pass stops all planning, and returning false makes begin_pass skip the
            // remaining lists.
            if (pass_full(record->size))
                return false;
            for (std::size_t target_rank = 0; target_rank < source_rank; ++target_rank) {
                ranked_block& target = ranking[target_rank];
                // used changes as moves are planned, so a target must stay at least as full as the
                // source. For example, a target at 8 MiB is skipped for a source at 10 MiB.
                if (target.used < source.used)
                    continue;
                auto offset = target.block->metadata.find_place(record->size, record->alignment, record->kind);
                if (!offset)
                    continue;
                // The destination is a reservation record placed in the target block now, so later
                // allocations and plans cannot take that range. It counts in the heap figures
                // until end_pass.
                auto slot = std::make_unique<gfx_vk_alloc_move_slot>();
                slot->list = &list;
                slot->source = record;
                slot->destination = list.m_records.acquire();
                list.fill_record(slot->destination, record->size, record->alignment, record->flags, record->kind);
                slot->destination->reservation = true;
                list.place(*target.block, *offset, slot->destination);
                record->pending_move = slot.get();
                // moves and m_slots grow together, so end_pass matches them by index.
                moves.push_back({gfx_vk_alloc_move_operation::copy, record, slot->destination});
                m_slots.push_back(std::move(slot));
                m_pass_bytes += record->size;
                target.used += record->size;
                source.used -= record->size;
                break;
            }
        }
    }
    return true;
}

// Only default lists are planned, not pools. VK_SUCCESS means no moves were planned; VK_INCOMPLETE
// hands the moves to the caller.
VkResult gfx_vk_alloc_defragmentation::begin_pass(std::vector<gfx_vk_alloc_move>& moves)
{
    assert(m_slots.empty());
    moves.clear();
    m_pass_bytes = 0;
    for (auto& list : m_allocator.m_default_lists) {
        if (list && !plan_list(*list, moves))
            break;
    }
    return moves.empty() ? VK_SUCCESS : VK_INCOMPLETE;
}

// Called from free under the list's mutex. The slot stays in m_slots, marked cancelled, so indices
// still match the caller's moves, and end_pass skips it whatever operation was set.
void gfx_vk_alloc_defragmentation::cancel_move(gfx_vk_alloc_block_list& list, gfx_vk_alloc_allocation_record* source)
{
    gfx_vk_alloc_move_slot* slot = source->pending_move;
    list.unplace(slot->destination);
    list.m_records.give_back(slot->destination);
    slot->destination = nullptr;
    slot->source = nullptr;
    slot->cancelled = true;
    source->pending_move = nullptr;
}

// Each slot is resolved under its own list's mutex. touched collects each list once for the block
// clean-up after the loop.
VkResult gfx_vk_alloc_defragmentation::end_pass(const std::vector<gfx_vk_alloc_move>& moves)
{
    assert(moves.size() == m_slots.size());
    std::vector<gfx_vk_alloc_block_list*> touched;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        gfx_vk_alloc_move_slot& slot = *m_slots[i];
        gfx_vk_alloc_block_list& list = *slot.list;
        std::lock_guard lock(list.m_mutex);
        if (std::find(touched.begin(), touched.end(), &list) == touched.end())
            touched.push_back(&list);
        if (slot.cancelled)
            continue;
        gfx_vk_alloc_allocation_record* source = slot.source;
        gfx_vk_alloc_allocation_record* destination = slot.destination;
        source->pending_move = nullptr;
        // An ignored move releases its reservation and marks the source immovable, so later passes
        // of this defragmentation never propose it again.
        if (i >= moves.size() || moves[i].operation == gfx_vk_alloc_move_operation::ignore) {
            list.unplace(destination);
            list.m_records.give_back(destination);
            m_immovable.insert(source);
            continue;
        }
        // The source takes over the reserved place; its old range comes free.
        list.unplace(source);
        destination->block->metadata.set_owner(destination->offset, source);
        source->block = destination->block;
        source->offset = destination->offset;
        list.m_records.give_back(destination);
        // A mapped allocation needs its new block mapped; map_block maps a block only the first
        // time.
        if ((source->flags & gfx_vk_alloc_mapped) != 0)
            list.map_block(*source->block);
        m_stats.bytes_moved += source->size;
        m_stats.allocations_moved += 1;
    }
    // Any slot, including cancelled or ignored ones, yields VK_INCOMPLETE, so the caller runs
    // passes until one plans nothing.
    bool moved_any = !m_slots.empty();
    m_slots.clear();
    for (gfx_vk_alloc_block_list* list : touched) {
        std::lock_guard lock(list->m_mutex);
        VkDeviceSize bytes_before = 0;
        for (const auto& block : list->m_blocks)
            bytes_before += block->metadata.size();
        std::size_t count_before = list->m_blocks.size();
        // Every empty block goes and none is kept. Block counts and byte totals taken before and
        // after give the freed figures.
        list->free_empty_blocks(false);
        VkDeviceSize bytes_after = 0;
        for (const auto& block : list->m_blocks)
            bytes_after += block->metadata.size();
        m_stats.device_memory_blocks_freed += static_cast<std::uint32_t>(count_before - list->m_blocks.size());
        m_stats.bytes_freed += bytes_before - bytes_after;
    }
    return moved_any ? VK_INCOMPLETE : VK_SUCCESS;
}
