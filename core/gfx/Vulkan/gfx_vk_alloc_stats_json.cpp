// The allocator's statistics as a JSON document:
//
// { "Total": {statistics},
//   "MemoryInfo": { "Heap 0": { "Flags", "Size", "Budget": {"BudgetBytes", "UsageBytes"},
//                               "Stats": {statistics},
//                               "MemoryTypes": { "Type 0": { "Flags", "Stats" } } } },
//   "DefaultPools": { "Type 0": { "PreferredBlockSize", "Blocks": [...], "DedicatedAllocations": [...] } },
//   "CustomPools": { "Type 0": [ { "Name", "Algorithm", "PreferredBlockSize", "Stats", "Blocks": [...] } ] } }
//
// Blocks are listed with their ranges only in the detailed map.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_alloc_block_list.h"

#include <json/json.h>

namespace {

// Min and max keys are written only when their count is above zero, so a consumer must treat them
// as optional; an empty pool has no size-range keys at all.
Json::Value statistics_json(const gfx_vk_alloc_detailed_statistics& statistics)
{
    Json::Value value(Json::objectValue);
    value["BlockCount"] = statistics.statistics.block_count;
    // The Json::UInt64 cast selects jsoncpp's 64-bit constructor for byte counts that can exceed
    // 32 bits.
    value["BlockBytes"] = Json::UInt64(statistics.statistics.block_bytes);
    value["AllocationCount"] = statistics.statistics.allocation_count;
    value["AllocationBytes"] = Json::UInt64(statistics.statistics.allocation_bytes);
    value["UnusedRangeCount"] = statistics.unused_range_count;
    if (statistics.statistics.allocation_count > 0) {
        value["AllocationSizeMin"] = Json::UInt64(statistics.allocation_size_min);
        value["AllocationSizeMax"] = Json::UInt64(statistics.allocation_size_max);
    }
    if (statistics.unused_range_count > 0) {
        value["UnusedRangeSizeMin"] = Json::UInt64(statistics.unused_range_size_min);
        value["UnusedRangeSizeMax"] = Json::UInt64(statistics.unused_range_size_max);
    }
    return value;
}

Json::Value block_json(const gfx_vk_alloc_block& block, bool detailed_map)
{
    Json::Value value(Json::objectValue);
    value["Id"] = block.id;
    value["TotalBytes"] = Json::UInt64(block.metadata.size());
    // Unused bytes are the block size minus the taken bytes, e.g. a 64 MiB block with 40 MiB taken
    // reports 24 MiB.
    value["UnusedBytes"] = Json::UInt64(block.metadata.size() - block.metadata.taken_bytes());
    value["Allocations"] = block.metadata.taken_count();
    value["UnusedRanges"] = block.metadata.free_range_count();
    value["Mapped"] = block.mapped != nullptr;
    if (detailed_map) {
        Json::Value ranges(Json::arrayValue);
        // Ranges appear in the order the metadata yields them, keyed by their offset within the
        // block.
        for (const auto& [offset, range] : block.metadata.ranges()) {
            Json::Value entry(Json::objectValue);
            entry["Offset"] = Json::UInt64(offset);
            entry["Size"] = Json::UInt64(range.size);
            // A range with no owner is reported as FREE; otherwise the name of its allocation kind
            // is used.
            entry["Type"] = range.owner == nullptr ? "FREE" : gfx_vk_alloc_kind_name(range.kind);
            ranges.append(entry);
        }
        value["Suballocations"] = ranges;
    }
    return value;
}

Json::Value blocks_json(const gfx_vk_alloc_block_list& list, bool detailed_map)
{
    Json::Value blocks(Json::arrayValue);
    // Reads m_blocks directly; the caller must already hold the list's mutex, as build_stats_json
    // does before calling it.
    for (const auto& block : list.m_blocks)
        blocks.append(block_json(*block, detailed_map));
    return blocks;
}

// Produces keys such as "Type 3", used for both the default and the custom pool sections.
std::string type_key(std::uint32_t type)
{
    return "Type " + std::to_string(type);
}

} // namespace

std::string gfx_vk_alloc_allocator::build_stats_json(bool detailed_map) const
{
    const VkPhysicalDeviceMemoryProperties& properties = m_info.memory_properties;
    // Totals and budgets are gathered before the per-list locks are taken, so when other threads
    // allocate in between, "Total" can differ from the per-pool listing.
    gfx_vk_alloc_total_statistics totals = calculate_statistics();
    // Value-initialized, so every budget entry starts at zero.
    std::array<gfx_vk_alloc_budget, VK_MAX_MEMORY_HEAPS> budgets{};
    get_heap_budgets(budgets);

    Json::Value root(Json::objectValue);
    root["Total"] = statistics_json(totals.total);

    Json::Value memory_info(Json::objectValue);
    for (std::uint32_t heap = 0; heap < properties.memoryHeapCount; ++heap) {
        Json::Value value(Json::objectValue);
        value["Flags"] = properties.memoryHeaps[heap].flags;
        value["Size"] = Json::UInt64(properties.memoryHeaps[heap].size);
        value["Budget"]["BudgetBytes"] = Json::UInt64(budgets[heap].budget);
        value["Budget"]["UsageBytes"] = Json::UInt64(budgets[heap].usage);
        value["Stats"] = statistics_json(totals.memory_heap[heap]);
        Json::Value types(Json::objectValue);
        // Each memory type is listed only under the heap its heapIndex names, so it appears once
        // in MemoryInfo.
        for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
            if (properties.memoryTypes[type].heapIndex != heap)
                continue;
            // operator[] creates the keyed entry in place, and the reference fills it without
            // copying.
            Json::Value& entry = types[type_key(type)];
            entry["Flags"] = properties.memoryTypes[type].propertyFlags;
            entry["Stats"] = statistics_json(totals.memory_type[type]);
        }
        value["MemoryTypes"] = types;
        memory_info["Heap " + std::to_string(heap)] = value;
    }
    root["MemoryInfo"] = memory_info;

    Json::Value default_pools(Json::objectValue);
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
        // Dereferenced without a check, so every type index below memoryTypeCount must have a
        // default list.
        const gfx_vk_alloc_block_list& list = *m_default_lists[type];
        // Held while the list's blocks and dedicated records are read, so neither changes
        // mid-listing.
        std::lock_guard lock(list.m_mutex);
        Json::Value& entry = default_pools[type_key(type)];
        entry["PreferredBlockSize"] = Json::UInt64(list.block_size());
        entry["Blocks"] = blocks_json(list, detailed_map);
        Json::Value dedicated(Json::arrayValue);
        for (const gfx_vk_alloc_allocation_record* record : list.m_dedicated) {
            Json::Value allocation(Json::objectValue);
            allocation["Size"] = Json::UInt64(record->size);
            allocation["Type"] = gfx_vk_alloc_kind_name(record->kind);
            dedicated.append(allocation);
        }
        entry["DedicatedAllocations"] = dedicated;
    }
    root["DefaultPools"] = default_pools;

    Json::Value custom_pools(Json::objectValue);
    {
        // The pool-list mutex is held across the whole loop and each pool's own mutex is taken
        // inside it, so the lock order is the list first, then the pool.
        std::lock_guard pools_lock(m_pools_mutex);
        for (const auto& pool : m_pools) {
            std::lock_guard lock(pool->m_mutex);
            Json::Value entry(Json::objectValue);
            entry["Name"] = pool->m_name;
            entry["Algorithm"] = pool->linear() ? "Linear" : "Default";
            entry["PreferredBlockSize"] = Json::UInt64(pool->block_size());
            gfx_vk_alloc_detailed_statistics statistics;
            // add_statistics adds into the freshly constructed statistics, so the pool's own
            // totals start from a clean value.
            pool->add_statistics(statistics);
            entry["Stats"] = statistics_json(statistics);
            entry["Blocks"] = blocks_json(*pool, detailed_map);
            // append turns a null entry into an array, so pools sharing a memory type collect into
            // one array under that type's key.
            custom_pools[type_key(pool->memory_type())].append(entry);
        }
    }
    root["CustomPools"] = custom_pools;

    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    return Json::writeString(writer, root);
}
