/*
 * Serves the allocator's public calls by checking each request and routing it to the memory type's
 * default block list or to a named pool, while keeping per-heap counters in atomics that the block
 * lists update through allocate_device_memory, free_device_memory and count_allocation. Budgets
 * come from the driver when set_current_frame_index gets figures, and otherwise from 80% of each
 * heap's limit. Flush and invalidate widen each non-coherent allocation to whole atoms before
 * passing it to the device-memory interface. Statistics visit every block list under its own
 * mutex, sum by memory type, then fold those sums into heaps and a total.
 */
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"

#include "core/gfx/Vulkan/gfx_vk_alloc_block_list.h"
#include "core/gfx/Vulkan/gfx_vk_alloc_defragmentation.h"

#include <algorithm>
#include <bit>

namespace {

// Block size used for heaps larger than small_heap_size when the create info gives none.
constexpr VkDeviceSize default_large_heap_block_size = 256ull << 20;
// Heaps of this size or smaller get blocks of an eighth of the heap instead of the large-heap
// size.
constexpr VkDeviceSize small_heap_size = 1ull << 30;

// An alignment of 0 counts as 1, which is a power of two. The memory type must be in range and set
// in memoryTypeBits: with bits 0b0110, types 1 and 2 pass and type 0 fails.
bool valid_request(const VkMemoryRequirements& requirements, std::uint32_t memory_type, std::uint32_t type_count)
{
    return requirements.size > 0 && std::has_single_bit(requirements.alignment == 0 ? 1 : requirements.alignment) &&
           memory_type < type_count && (requirements.memoryTypeBits & (1u << memory_type)) != 0;
}

} // namespace

void gfx_vk_alloc_detailed_statistics::add_allocation(VkDeviceSize size)
{
    statistics.allocation_bytes += size;
    // The min field starts at 0, so the first allocation seeds it: sizes 64 then 16 give 64, then
    // 16.
    allocation_size_min = statistics.allocation_count == 0 ? size : std::min(allocation_size_min, size);
    allocation_size_max = std::max(allocation_size_max, size);
    statistics.allocation_count += 1;
}

void gfx_vk_alloc_detailed_statistics::add_unused_range(VkDeviceSize size)
{
    unused_range_size_min = unused_range_count == 0 ? size : std::min(unused_range_size_min, size);
    unused_range_size_max = std::max(unused_range_size_max, size);
    unused_range_count += 1;
}

// A side with no entries has zero min fields. Those are only taken from `other` when it has
// entries, so merging an empty side never drags a min down to 0. Counts are added last because the
// min checks read this side's counts from before the merge.
void gfx_vk_alloc_detailed_statistics::add(const gfx_vk_alloc_detailed_statistics& other)
{
    if (other.statistics.allocation_count > 0) {
        allocation_size_min = statistics.allocation_count == 0
                                  ? other.allocation_size_min
                                  : std::min(allocation_size_min, other.allocation_size_min);
        allocation_size_max = std::max(allocation_size_max, other.allocation_size_max);
    }
    if (other.unused_range_count > 0) {
        unused_range_size_min = unused_range_count == 0 ? other.unused_range_size_min
                                                        : std::min(unused_range_size_min, other.unused_range_size_min);
        unused_range_size_max = std::max(unused_range_size_max, other.unused_range_size_max);
    }
    statistics.block_count += other.statistics.block_count;
    statistics.allocation_count += other.statistics.allocation_count;
    statistics.block_bytes += other.statistics.block_bytes;
    statistics.allocation_bytes += other.statistics.allocation_bytes;
    unused_range_count += other.unused_range_count;
}

gfx_vk_alloc_allocator::gfx_vk_alloc_allocator(gfx_vk_alloc_create_info info) : m_info(std::move(info))
{
    // Zero values become 1, so later `atom - 1` masks and std::bit_ceil work on a valid
    // power-of-two base.
    if (m_info.buffer_image_granularity == 0)
        m_info.buffer_image_granularity = 1;
    if (m_info.non_coherent_atom_size == 0)
        m_info.non_coherent_atom_size = 1;
    const VkPhysicalDeviceMemoryProperties& properties = m_info.memory_properties;
    for (std::uint32_t heap = 0; heap < properties.memoryHeapCount; ++heap) {
        VkDeviceSize size = properties.memoryHeaps[heap].size;
        VkDeviceSize limit = m_info.heap_size_limits[heap];
        // A limit of 0, or one above the heap size, leaves the heap size. The own budget divides
        // before it multiplies: a limit of 1,000,000,005 gives 800,000,000.
        m_heaps[heap].limit = limit != 0 && limit < size ? limit : size;
        // Without the driver's figures a heap may be used to 80%.
        m_heaps[heap].own_budget = m_heaps[heap].limit / 10 * 8;
    }
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
        m_default_lists[type] = std::make_unique<gfx_vk_alloc_block_list>(*this, type, false, 0, false);
    // Queries the driver once so that m_have_driver_budget is settled before the first allocation.
    set_current_frame_index(0);
}

gfx_vk_alloc_allocator::~gfx_vk_alloc_allocator()
{
    // Pools are cleared first, then the default lists are reset here explicitly, so both are gone
    // while m_info and its device-memory object still exist.
    m_pools.clear();
    for (auto& list : m_default_lists)
        list.reset();
}

std::uint32_t gfx_vk_alloc_allocator::heap_of(std::uint32_t memory_type) const
{
    return m_info.memory_properties.memoryTypes[memory_type].heapIndex;
}

bool gfx_vk_alloc_allocator::host_visible(std::uint32_t memory_type) const
{
    return (m_info.memory_properties.memoryTypes[memory_type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) !=
           0;
}

// Example: a requested alignment of 16 with an atom size of 96 becomes bit_ceil(96) = 128 on
// host-visible non-coherent memory. Other types keep 16, and 0 becomes 1.
VkDeviceSize gfx_vk_alloc_allocator::alignment_for(std::uint32_t memory_type, VkDeviceSize alignment) const
{
    alignment = std::max<VkDeviceSize>(alignment, 1);
    VkMemoryPropertyFlags flags = m_info.memory_properties.memoryTypes[memory_type].propertyFlags;
    // Flushes of non-coherent memory cover whole atoms: neighbours must not
    // share one.
    if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0 && (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0)
        alignment = std::max(alignment, std::bit_ceil(m_info.non_coherent_atom_size));
    return alignment;
}

VkDeviceSize gfx_vk_alloc_allocator::preferred_block_size(std::uint32_t memory_type) const
{
    VkDeviceSize heap_size = m_info.memory_properties.memoryHeaps[heap_of(memory_type)].size;
    // A 512 MiB heap gives 64 MiB blocks, and a heap of exactly 1 GiB gives 128 MiB. An 8 GiB heap
    // takes the configured size or 256 MiB.
    if (heap_size <= small_heap_size)
        return gfx_vk_alloc_align_up(std::max<VkDeviceSize>(heap_size / 8, 1), 32);
    return m_info.preferred_large_heap_block_size != 0 ? m_info.preferred_large_heap_block_size
                                                       : default_large_heap_block_size;
}

VkResult gfx_vk_alloc_allocator::allocate_device_memory(std::uint32_t memory_type, VkDeviceSize size,
                                                        bool within_budget, VkDeviceMemory* memory)
{
    std::uint32_t heap = heap_of(memory_type);
    heap_state& state = m_heaps[heap];
    // Reserve the bytes first so that two lists of one heap cannot both pass
    // the limit check.
    VkDeviceSize before = state.block_bytes.load();
    // On failure, compare_exchange_weak reloads `before`, so the limit check reruns against the
    // current total. The test is written as before > limit - size so that before + size is never
    // formed past the limit: with limit 1000, before 900 and size 200, 900 > 800 fails.
    do {
        if (size > state.limit || before > state.limit - size)
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    } while (!state.block_bytes.compare_exchange_weak(before, before + size));
    if (within_budget) {
        VkDeviceSize usage = heap_usage(heap); // already counts the reservation
        if (usage > heap_budget(heap)) {
            // The reservation is already in block_bytes, so every failure path after it takes the
            // bytes back out.
            state.block_bytes -= size;
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        }
    }
    VkResult result = m_info.device_memory->allocate(memory_type, size, memory);
    if (result != VK_SUCCESS) {
        state.block_bytes -= size;
        return result;
    }
    // block_count only moves once the device memory really exists. Blocks and dedicated memory
    // both come through here, and device_memory_count sums this counter.
    state.block_count += 1;
    return VK_SUCCESS;
}

// The size must be the one passed to allocate_device_memory, or the heap's block bytes drift.
void gfx_vk_alloc_allocator::free_device_memory(std::uint32_t memory_type, VkDeviceSize size, VkDeviceMemory memory)
{
    m_info.device_memory->free(memory);
    heap_state& state = m_heaps[heap_of(memory_type)];
    state.block_bytes -= size;
    state.block_count -= 1;
}

void gfx_vk_alloc_allocator::count_allocation(std::uint32_t memory_type, VkDeviceSize size, int sign)
{
    heap_state& state = m_heaps[heap_of(memory_type)];
    // Any sign that is not positive subtracts.
    if (sign > 0) {
        state.allocation_bytes += size;
        state.allocation_count += 1;
    } else {
        state.allocation_bytes -= size;
        state.allocation_count -= 1;
    }
}

VkDeviceSize gfx_vk_alloc_allocator::heap_usage(std::uint32_t heap) const
{
    // The block bytes are read before the budget lock is taken, so they can be newer than the
    // snapshot.
    VkDeviceSize block_bytes = m_heaps[heap].block_bytes.load();
    std::lock_guard lock(m_budget_mutex);
    if (!m_have_driver_budget)
        return block_bytes;
    // The driver's figure at the last refresh, moved by what we took or gave
    // back since.
    VkDeviceSize usage = m_driver_usage[heap];
    VkDeviceSize at_fetch = m_block_bytes_at_fetch[heap];
    // Example: the driver reported 500 MiB when block bytes were 300 MiB. At 350 MiB this gives
    // 550 MiB, and at 250 MiB it gives 450 MiB. The result never goes below 0.
    if (block_bytes >= at_fetch)
        return usage + (block_bytes - at_fetch);
    return usage > at_fetch - block_bytes ? usage - (at_fetch - block_bytes) : 0;
}

VkDeviceSize gfx_vk_alloc_allocator::heap_budget(std::uint32_t heap) const
{
    std::lock_guard lock(m_budget_mutex);
    return m_have_driver_budget ? m_driver_budget[heap] : m_heaps[heap].own_budget;
}

bool gfx_vk_alloc_allocator::over_budget(std::uint32_t heap) const
{
    return heap_usage(heap) > heap_budget(heap);
}

// The frame index is not used. The driver is queried outside the lock, and only the results are
// stored under it.
void gfx_vk_alloc_allocator::set_current_frame_index(std::uint32_t)
{
    std::uint32_t heap_count = m_info.memory_properties.memoryHeapCount;
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> usage{};
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> budget{};
    bool have = m_info.device_memory->query_budgets(heap_count, usage.data(), budget.data());
    std::lock_guard lock(m_budget_mutex);
    m_have_driver_budget = have;
    if (!have)
        return;
    for (std::uint32_t heap = 0; heap < heap_count; ++heap) {
        m_driver_usage[heap] = usage[heap];
        // The driver's budget is capped by the heap limit, so a configured limit also caps the
        // budget. The block bytes saved here are the base that heap_usage measures later changes
        // from.
        m_driver_budget[heap] = std::min(budget[heap], m_heaps[heap].limit);
        m_block_bytes_at_fetch[heap] = m_heaps[heap].block_bytes.load();
    }
}

void gfx_vk_alloc_allocator::get_heap_budgets(std::span<gfx_vk_alloc_budget> budgets) const
{
    // Fills only as many entries as both the device's heaps and the span allow; the rest of the
    // span is left untouched.
    std::uint32_t heap_count = std::min<std::uint32_t>(m_info.memory_properties.memoryHeapCount,
                                                       static_cast<std::uint32_t>(budgets.size()));
    for (std::uint32_t heap = 0; heap < heap_count; ++heap) {
        const heap_state& state = m_heaps[heap];
        gfx_vk_alloc_budget& out = budgets[heap];
        out.statistics.block_bytes = state.block_bytes.load();
        out.statistics.block_count = state.block_count.load();
        out.statistics.allocation_bytes = state.allocation_bytes.load();
        out.statistics.allocation_count = state.allocation_count.load();
        out.usage = heap_usage(heap);
        out.budget = heap_budget(heap);
    }
}

VkResult gfx_vk_alloc_allocator::allocate(const VkMemoryRequirements& requirements,
                                          const gfx_vk_alloc_request& request, gfx_vk_alloc_allocation* allocation)
{
    *allocation = nullptr;
    // The output was nulled first, so any failure leaves a null handle.
    if (!valid_request(requirements, request.memory_type, m_info.memory_properties.memoryTypeCount))
        return VK_ERROR_FEATURE_NOT_PRESENT;
    gfx_vk_alloc_block_list* list = request.pool != nullptr ? request.pool : m_default_lists[request.memory_type].get();
    // A pool of another memory type is rejected rather than used.
    if (list->memory_type() != request.memory_type)
        return VK_ERROR_FEATURE_NOT_PRESENT;
    return list->allocate(requirements.size, requirements.alignment, request.flags, request.kind, allocation);
}

VkResult gfx_vk_alloc_allocator::allocate_pages(const VkMemoryRequirements& requirements,
                                                const gfx_vk_alloc_request& request,
                                                std::span<gfx_vk_alloc_allocation> allocations)
{
    std::fill(allocations.begin(), allocations.end(), nullptr);
    for (std::size_t i = 0; i < allocations.size(); ++i) {
        VkResult result = allocate(requirements, request, &allocations[i]);
        // All or nothing: if the third of four pages fails, the first two are freed and every
        // entry is null again.
        if (result != VK_SUCCESS) {
            free_pages(allocations.first(i));
            std::fill(allocations.begin(), allocations.end(), nullptr);
            return result;
        }
    }
    return VK_SUCCESS;
}

void gfx_vk_alloc_allocator::free(gfx_vk_alloc_allocation allocation)
{
    // The allocation records its own list, so a pool allocation is returned to that pool.
    if (allocation != nullptr)
        allocation->list->free(allocation);
}

void gfx_vk_alloc_allocator::free_pages(std::span<const gfx_vk_alloc_allocation> allocations)
{
    for (gfx_vk_alloc_allocation allocation : allocations)
        free(allocation);
}

gfx_vk_alloc_allocation_info gfx_vk_alloc_allocator::get_allocation_info(gfx_vk_alloc_allocation allocation) const
{
    gfx_vk_alloc_allocation_info info;
    info.memory_type = allocation->list->memory_type();
    info.size = allocation->size;
    // A null block marks dedicated memory, which starts at offset 0 and has its own mapping.
    if (allocation->block == nullptr) {
        info.device_memory = allocation->dedicated_memory;
        info.mapped_data = allocation->dedicated_mapped;
        return info;
    }
    info.device_memory = allocation->block->memory;
    info.offset = allocation->offset;
    // The mapped address is given only when the allocation asked for mapping and its block is
    // mapped; it is the block's base plus the allocation's offset.
    if ((allocation->flags & gfx_vk_alloc_mapped) != 0 && allocation->block->mapped != nullptr)
        info.mapped_data = static_cast<char*>(allocation->block->mapped) + allocation->offset;
    return info;
}

VkResult gfx_vk_alloc_allocator::bind_buffer(gfx_vk_alloc_allocation allocation, VkBuffer buffer)
{
    gfx_vk_alloc_allocation_info info = get_allocation_info(allocation);
    return m_info.device_memory->bind_buffer(buffer, info.device_memory, info.offset);
}

VkResult gfx_vk_alloc_allocator::bind_image(gfx_vk_alloc_allocation allocation, VkImage image)
{
    gfx_vk_alloc_allocation_info info = get_allocation_info(allocation);
    return m_info.device_memory->bind_image(image, info.device_memory, info.offset);
}

VkResult gfx_vk_alloc_allocator::for_non_coherent_ranges(
        std::span<const gfx_vk_alloc_allocation> allocations,
        const std::function<VkResult(VkDeviceMemory, VkDeviceSize, VkDeviceSize)>& range) const
{
    for (gfx_vk_alloc_allocation allocation : allocations) {
        std::uint32_t type = allocation->list->memory_type();
        VkMemoryPropertyFlags flags = m_info.memory_properties.memoryTypes[type].propertyFlags;
        if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) == 0 || (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0)
            continue;
        gfx_vk_alloc_allocation_info info = get_allocation_info(allocation);
        // Whole atoms; an allocation's neighbours start on another atom
        // (alignment_for), so the widened range is still its own.
        VkDeviceSize atom = std::bit_ceil(m_info.non_coherent_atom_size);
        // The clamp bound is the block's size, or the allocation's own size for dedicated memory.
        VkDeviceSize memory_size = allocation->block != nullptr ? allocation->block->metadata.size() : allocation->size;
        // Example with an atom of 64: offset 100 and size 50 give begin 64 and end align_up(150,
        // 64) = 192, clamped to the memory size, so 128 bytes are passed on.
        VkDeviceSize begin = info.offset & ~(atom - 1);
        VkDeviceSize end = std::min(gfx_vk_alloc_align_up(info.offset + info.size, atom), memory_size);
        VkResult result = range(info.device_memory, begin, end - begin);
        if (result != VK_SUCCESS)
            return result;
    }
    return VK_SUCCESS;
}

VkResult gfx_vk_alloc_allocator::flush(std::span<const gfx_vk_alloc_allocation> allocations)
{
    return for_non_coherent_ranges(allocations, [this](VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) {
        return m_info.device_memory->flush(memory, offset, size);
    });
}

VkResult gfx_vk_alloc_allocator::invalidate(std::span<const gfx_vk_alloc_allocation> allocations)
{
    return for_non_coherent_ranges(allocations, [this](VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) {
        return m_info.device_memory->invalidate(memory, offset, size);
    });
}

VkResult gfx_vk_alloc_allocator::create_pool(const gfx_vk_alloc_pool_info& info, gfx_vk_alloc_pool* pool)
{
    *pool = nullptr;
    if (info.memory_type >= m_info.memory_properties.memoryTypeCount)
        return VK_ERROR_FEATURE_NOT_PRESENT;
    // The list is built outside the lock. Its address is the handle, and m_pools owns it.
    auto list = std::make_unique<gfx_vk_alloc_block_list>(*this, info.memory_type, info.linear, info.block_size, true);
    std::lock_guard lock(m_pools_mutex);
    *pool = list.get();
    m_pools.push_back(std::move(list));
    return VK_SUCCESS;
}

void gfx_vk_alloc_allocator::destroy_pool(gfx_vk_alloc_pool pool)
{
    std::unique_ptr<gfx_vk_alloc_block_list> doomed;
    {
        std::lock_guard lock(m_pools_mutex);
        auto it = std::find_if(m_pools.begin(), m_pools.end(), [&](const auto& entry) { return entry.get() == pool; });
        // A handle that is unknown, or already destroyed, is ignored.
        if (it == m_pools.end())
            return;
        // Taking the list out of m_pools under the lock hides it from statistics and other callers
        // before its counts change.
        doomed = std::move(*it);
        m_pools.erase(it);
    }
    // Allocations still in the pool go with its blocks.
    std::lock_guard lock(doomed->m_mutex);
    for (const auto& block : doomed->m_blocks)
        for (const auto& [offset, range] : block->metadata.ranges())
            if (range.owner != nullptr)
                count_allocation(doomed->memory_type(), range.size, -1);
}

void gfx_vk_alloc_allocator::set_pool_name(gfx_vk_alloc_pool pool, std::string name)
{
    std::lock_guard lock(pool->m_mutex);
    pool->m_name = std::move(name);
}

std::string gfx_vk_alloc_allocator::get_pool_name(gfx_vk_alloc_pool pool) const
{
    std::lock_guard lock(pool->m_mutex);
    return pool->m_name;
}

gfx_vk_alloc_statistics gfx_vk_alloc_allocator::calculate_pool_statistics(gfx_vk_alloc_pool pool) const
{
    gfx_vk_alloc_detailed_statistics statistics;
    std::lock_guard lock(pool->m_mutex);
    pool->add_statistics(statistics);
    return statistics.statistics;
}

void gfx_vk_alloc_allocator::all_block_lists(const std::function<void(const gfx_vk_alloc_block_list&)>& visit) const
{
    // Default lists are visited without m_pools_mutex, and null entries are skipped.
    for (const auto& list : m_default_lists)
        if (list)
            visit(*list);
    // Pools are visited while holding m_pools_mutex, so `visit` must not create or destroy a pool.
    std::lock_guard lock(m_pools_mutex);
    for (const auto& pool : m_pools)
        visit(*pool);
}

gfx_vk_alloc_total_statistics gfx_vk_alloc_allocator::calculate_statistics() const
{
    gfx_vk_alloc_total_statistics total;
    all_block_lists([&](const gfx_vk_alloc_block_list& list) {
        gfx_vk_alloc_detailed_statistics statistics;
        {
            std::lock_guard lock(list.m_mutex);
            list.add_statistics(statistics);
        }
        total.memory_type[list.memory_type()].add(statistics);
    });
    // Each list adds to exactly one memory type; heap and total sums are then built from the
    // per-type sums, so no list is counted twice.
    for (std::uint32_t type = 0; type < m_info.memory_properties.memoryTypeCount; ++type) {
        total.memory_heap[heap_of(type)].add(total.memory_type[type]);
        total.total.add(total.memory_type[type]);
    }
    return total;
}

std::uint32_t gfx_vk_alloc_allocator::device_memory_count() const
{
    std::uint32_t count = 0;
    for (std::uint32_t heap = 0; heap < m_info.memory_properties.memoryHeapCount; ++heap)
        count += m_heaps[heap].block_count.load();
    return count;
}
