/*
 * Hands out ranges of device memory blocks for one memory type, plus whole dedicated allocations
 * for large requests outside pools. allocate takes the first block whose metadata finds a place,
 * or else builds a block through new_block_size and create_block, then fills a pooled record and
 * places it. free reverses this: it first cancels any planned defragmentation move, then gives
 * empty blocks back to the allocator. Records come from gfx_vk_alloc_record_pool, whose chunks
 * keep their addresses for the list's life. m_mutex guards the blocks, the dedicated set and the
 * records, while dedicated device memory is obtained and released outside it.
 */
#include "core/gfx/Vulkan/gfx_vk_alloc_block_list.h"

#include "core/gfx/Vulkan/gfx_vk_alloc_defragmentation.h"

#include <algorithm>
#include <cassert>

// Pops the head of the free list, first threading a new chunk onto it when the list is empty.
// Chunk sizes go 64, 128, 256 and so on, and stay at 4096. The record is reset before it is
// returned, so fields from its last use, next_free included, never reach a new allocation.
gfx_vk_alloc_allocation_record* gfx_vk_alloc_record_pool::acquire()
{
    if (m_free == nullptr) {
        auto chunk = std::make_unique<gfx_vk_alloc_allocation_record[]>(m_next_chunk_size);
        // Elements are pushed in array order, so the chunk's last element becomes the head.
        for (std::size_t i = 0; i < m_next_chunk_size; ++i) {
            chunk[i].next_free = m_free;
            m_free = &chunk[i];
        }
        // Chunks are never released before the pool dies, so a record that is given back and
        // reacquired keeps one address.
        m_chunks.push_back(std::move(chunk));
        m_next_chunk_size = std::min<std::size_t>(m_next_chunk_size * 2, 4096);
    }
    gfx_vk_alloc_allocation_record* record = m_free;
    m_free = record->next_free;
    *record = gfx_vk_alloc_allocation_record{};
    return record;
}

// Clears the record before linking it, so a stale block, pending move or reservation flag never
// sits in the free list. A caller still holding the pointer afterwards sees a blank record.
void gfx_vk_alloc_record_pool::give_back(gfx_vk_alloc_allocation_record* record)
{
    *record = gfx_vk_alloc_allocation_record{};
    record->next_free = m_free;
    m_free = record;
}

// A block_size of 0 means the allocator's preferred size for the memory type.
// m_explicit_block_size remembers that a size was given, so new_block_size never shrinks it.
gfx_vk_alloc_block_list::gfx_vk_alloc_block_list(gfx_vk_alloc_allocator& allocator, std::uint32_t memory_type,
                                                 bool linear, VkDeviceSize block_size, bool pool)
    : m_allocator(allocator),
      m_memory_type(memory_type),
      m_linear(linear),
      m_block_size(block_size != 0 ? block_size : allocator.preferred_block_size(memory_type)),
      m_explicit_block_size(block_size != 0),
      m_pool(pool)
{
}

// Returns each block's memory and each dedicated allocation to the allocator. Record storage goes
// with m_records, as a whole and not record by record.
gfx_vk_alloc_block_list::~gfx_vk_alloc_block_list()
{
    for (auto& block : m_blocks)
        m_allocator.free_device_memory(m_memory_type, block->metadata.size(), block->memory);
    for (gfx_vk_alloc_allocation_record* record : m_dedicated)
        m_allocator.free_device_memory(m_memory_type, record->size, record->dedicated_memory);
}

// Sets the fields shared by block, dedicated and reservation records. block and offset are left to
// place, and dedicated_memory to allocate_dedicated.
void gfx_vk_alloc_block_list::fill_record(gfx_vk_alloc_allocation_record* record, VkDeviceSize size,
                                          VkDeviceSize alignment, std::uint32_t flags, gfx_vk_alloc_kind kind)
{
    record->list = this;
    record->size = size;
    record->alignment = alignment;
    record->flags = flags;
    record->kind = kind;
}

// Expects an offset that find_place gave for this block with no change since. The range stores the
// record as its owner, so statistics and defragmentation can walk from a range back to its record.
void gfx_vk_alloc_block_list::place(gfx_vk_alloc_block& block, VkDeviceSize offset,
                                    gfx_vk_alloc_allocation_record* record)
{
    block.metadata.take(offset, record->size, record->kind, record);
    record->block = &block;
    record->offset = offset;
    m_allocator.count_allocation(m_memory_type, record->size, +1);
}

// Leaves record->block and offset as they were; free still reads block after this call to see
// whether the block became empty.
void gfx_vk_alloc_block_list::unplace(gfx_vk_alloc_allocation_record* record)
{
    record->block->metadata.release(record->offset);
    m_allocator.count_allocation(m_memory_type, record->size, -1);
}

// Maps the whole block once and keeps the pointer. It returns null on a memory type that is not
// host visible or when mapping fails, and a failed map is tried again on the next call.
void* gfx_vk_alloc_block_list::map_block(gfx_vk_alloc_block& block)
{
    if (block.mapped == nullptr && m_allocator.host_visible(m_memory_type)) {
        void* data = nullptr;
        if (m_allocator.m_info.device_memory->map(block.memory, &data) == VK_SUCCESS)
            block.mapped = data;
    }
    return block.mapped;
}

// Example with a preferred 256 MiB and a 1 MiB request. With no blocks the loop steps through 128,
// 64 and 32 and gives 32 MiB. The next block stops at the shift where 32 is no longer larger than
// the largest block, giving 64, and later blocks get 128, then 256. A request above half of a
// candidate size stops the shrinking.
VkDeviceSize gfx_vk_alloc_block_list::new_block_size(VkDeviceSize request_size) const
{
    VkDeviceSize size = m_block_size;
    if (!m_explicit_block_size) {
        // The first blocks of a list start small (an eighth, a quarter, half
        // of the preferred size) so that a little use does not hold much memory.
        VkDeviceSize largest = 0;
        for (const auto& block : m_blocks)
            largest = std::max(largest, block->metadata.size());
        for (int shift = 1; shift <= 3; ++shift) {
            VkDeviceSize smaller = m_block_size >> shift;
            if (smaller > largest && smaller >= request_size * 2)
                size = smaller;
            else
                break;
        }
    }
    // With an explicit block size smaller than the request, the block is made the size of the
    // request.
    return std::max(size, request_size);
}

// Tries the computed size and halves it after each failure, clamped to the request. For example,
// 64 MiB for a 10 MiB request tries 64, 32, 16, then 10, and then gives up. result keeps the last
// failure code for the caller.
gfx_vk_alloc_block* gfx_vk_alloc_block_list::create_block(VkDeviceSize request_size, bool within_budget,
                                                          VkResult* result)
{
    // When memory is short, smaller blocks are tried down to the request itself.
    for (VkDeviceSize size = new_block_size(request_size);; size /= 2) {
        if (size < request_size)
            size = request_size;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        *result = m_allocator.allocate_device_memory(m_memory_type, size, within_budget, &memory);
        if (*result == VK_SUCCESS) {
            VkDeviceSize granularity = m_allocator.m_info.buffer_image_granularity;
            m_blocks.push_back(
                std::make_unique<gfx_vk_alloc_block>(memory, size, granularity, m_linear, m_next_block_id++));
            return m_blocks.back().get();
        }
        if (size == request_size)
            return nullptr;
    }
}

VkResult gfx_vk_alloc_block_list::allocate(VkDeviceSize size, VkDeviceSize alignment, std::uint32_t flags,
                                           gfx_vk_alloc_kind kind, gfx_vk_alloc_allocation_record** allocation)
{
    // The allocator adjusts the alignment for this memory type before any search. The adjusted
    // value is stored in the record, so defragmentation later places moves with it.
    alignment = m_allocator.alignment_for(m_memory_type, alignment);
    // Outside pools, requests above half the block size get their own memory, for example 129 MiB
    // with 256 MiB blocks. Everything else goes to the first block in creation order that has a
    // place, or else to a new block.
    if (!m_pool && size > m_block_size / 2)
        return allocate_dedicated(size, flags, kind, allocation);

    std::lock_guard lock(m_mutex);
    gfx_vk_alloc_block* target = nullptr;
    VkDeviceSize offset = 0;
    for (auto& block : m_blocks) {
        if (auto place_at = block->metadata.find_place(size, alignment, kind)) {
            target = block.get();
            offset = *place_at;
            break;
        }
    }
    if (target == nullptr) {
        VkResult result = VK_SUCCESS;
        target = create_block(size, (flags & gfx_vk_alloc_within_budget) != 0, &result);
        if (target == nullptr)
            return result;
        // A new block holds one free range from offset 0 that is at least as large as the request,
        // with no neighbours, so find_place does not refuse it here.
        offset = *target->metadata.find_place(size, alignment, kind);
    }
    gfx_vk_alloc_allocation_record* record = m_records.acquire();
    fill_record(record, size, alignment, flags, kind);
    place(*target, offset, record);
    // A failed map is not reported: the allocation still succeeds and the block stays unmapped.
    if ((flags & gfx_vk_alloc_mapped) != 0)
        map_block(*target);
    *allocation = record;
    return VK_SUCCESS;
}

// Device memory and its mapping are obtained before the mutex is taken, which is held only for the
// bookkeeping. Alignment is recorded as 1 because the allocation starts its own memory.
VkResult gfx_vk_alloc_block_list::allocate_dedicated(VkDeviceSize size, std::uint32_t flags, gfx_vk_alloc_kind kind,
                                                     gfx_vk_alloc_allocation_record** allocation)
{
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkResult result = m_allocator.allocate_device_memory(m_memory_type, size,
                                                         (flags & gfx_vk_alloc_within_budget) != 0, &memory);
    if (result != VK_SUCCESS)
        return result;
    void* mapped = nullptr;
    // Mapping is tried only when it was requested and the type is host visible. A failed map
    // leaves dedicated_mapped null without failing the allocation.
    if ((flags & gfx_vk_alloc_mapped) != 0 && m_allocator.host_visible(m_memory_type) &&
        m_allocator.m_info.device_memory->map(memory, &mapped) != VK_SUCCESS)
        mapped = nullptr;

    std::lock_guard lock(m_mutex);
    gfx_vk_alloc_allocation_record* record = m_records.acquire();
    fill_record(record, size, 1, flags, kind);
    record->dedicated_memory = memory;
    record->dedicated_mapped = mapped;
    m_dedicated.insert(record);
    m_allocator.count_allocation(m_memory_type, size, +1);
    *allocation = record;
    return VK_SUCCESS;
}

// Dedicated memory is copied out under the lock because give_back clears the record. It is then
// released after the lock ends.
void gfx_vk_alloc_block_list::free(gfx_vk_alloc_allocation_record* allocation)
{
    VkDeviceMemory dedicated = VK_NULL_HANDLE;
    VkDeviceSize dedicated_size = 0;
    {
        std::lock_guard lock(m_mutex);
        // A planned move is cancelled first, so its reservation in the target block is released
        // before this record goes back to the pool.
        if (allocation->pending_move != nullptr)
            gfx_vk_alloc_defragmentation::cancel_move(*this, allocation);
        // block is null only for dedicated records.
        if (allocation->block == nullptr) {
            dedicated = allocation->dedicated_memory;
            dedicated_size = allocation->size;
            m_dedicated.erase(allocation);
            m_allocator.count_allocation(m_memory_type, allocation->size, -1);
        } else {
            unplace(allocation);
            // Under the heap's budget, one empty block is kept for later allocations; over budget,
            // every empty block in the list is freed.
            if (allocation->block->metadata.empty())
                free_empty_blocks(!m_allocator.over_budget(m_allocator.heap_of(m_memory_type)));
        }
        m_records.give_back(allocation);
    }
    if (dedicated != VK_NULL_HANDLE)
        m_allocator.free_device_memory(m_memory_type, dedicated_size, dedicated);
}

// Walks the blocks in order. With keep_one, the first empty block met survives, and non-empty
// blocks are always kept.
void gfx_vk_alloc_block_list::free_empty_blocks(bool keep_one)
{
    bool kept = false;
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        gfx_vk_alloc_block& block = **it;
        if (!block.metadata.empty() || (keep_one && !kept)) {
            kept = kept || block.metadata.empty();
            ++it;
            continue;
        }
        m_allocator.free_device_memory(m_memory_type, block.metadata.size(), block.memory);
        it = m_blocks.erase(it);
    }
}

// Takes no lock. Each dedicated allocation counts as a block of its own size holding one
// allocation and no unused range.
void gfx_vk_alloc_block_list::add_statistics(gfx_vk_alloc_detailed_statistics& statistics) const
{
    for (const auto& block : m_blocks) {
        statistics.statistics.block_count += 1;
        statistics.statistics.block_bytes += block->metadata.size();
        for (const auto& [offset, range] : block->metadata.ranges()) {
            if (range.owner != nullptr)
                statistics.add_allocation(range.size);
            else
                statistics.add_unused_range(range.size);
        }
    }
    for (const gfx_vk_alloc_allocation_record* record : m_dedicated) {
        statistics.statistics.block_count += 1;
        statistics.statistics.block_bytes += record->size;
        statistics.add_allocation(record->size);
    }
}
