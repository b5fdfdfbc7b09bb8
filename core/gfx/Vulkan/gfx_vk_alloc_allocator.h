#pragma once
// The GPU memory allocator under the memory controller. Device memory comes in
// large blocks (one vkAllocateMemory each) that many allocations share; an
// allocation is a range of a block placed at its alignment and away from
// resources of a conflicting kind (bufferImageGranularity). Requests larger
// than half a block get memory of their own ("dedicated").
//
// - Default block lists: one per memory type, used when a request names no pool.
// - Pools: block lists of one memory type with a name, placing by best fit or
//   linearly (one allocation after the other, for memory freed all together).
// - Heap limits: the block bytes of a heap never exceed its limit.
// - Budgets per heap: the driver's usage and budget when the device reports
//   them (VK_EXT_memory_budget); otherwise 80% of the heap, and the block bytes
//   as usage. A request "within budget" gets no new memory beyond the budget.
// - Statistics per memory type, heap and pool, also as a JSON document.
// - Defragmentation (gfx_vk_alloc_defragmentation.h): moves allocations out of
//   the emptiest blocks so that blocks come free.
//
// Any thread: every operation locks what it touches (one mutex per block list,
// atomic heap counters). An allocation itself is used by one owner at a time:
// freeing, binding or reading it races with nothing but the owner.
#include "core/gfx/Vulkan/gfx_vk_alloc_block_metadata.h"
#include "core/gfx/Vulkan/gfx_vk_alloc_device_memory.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class gfx_vk_alloc_block_list;
class gfx_vk_alloc_defragmentation;

// An allocation handle; made and freed only by the allocator.
using gfx_vk_alloc_allocation = gfx_vk_alloc_allocation_record*;
// A pool handle; made and destroyed only by the allocator.
using gfx_vk_alloc_pool = gfx_vk_alloc_block_list*;

enum gfx_vk_alloc_flag_bits : std::uint32_t {
    // Host-visible memory stays mapped; the allocation info gives its address.
    gfx_vk_alloc_mapped = 1,
    // Fail rather than take new device memory beyond the heap's budget.
    gfx_vk_alloc_within_budget = 2,
};

struct gfx_vk_alloc_create_info {
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkDeviceSize buffer_image_granularity = 1;
    // Host-visible memory without HOST_COHERENT is flushed in units of this size.
    VkDeviceSize non_coherent_atom_size = 1;
    // Block size for heaps above 1 GiB (smaller heaps use an eighth of the
    // heap); 0 means 256 MiB.
    VkDeviceSize preferred_large_heap_block_size = 0;
    // Most block bytes per heap; 0 leaves the heap's size as the limit.
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> heap_size_limits{};
    std::unique_ptr<gfx_vk_alloc_device_memory> device_memory;
};

struct gfx_vk_alloc_request {
    std::uint32_t flags = 0; // gfx_vk_alloc_flag_bits
    // Must be allowed by the requirements' memoryTypeBits, and be the pool's
    // memory type when a pool is named.
    std::uint32_t memory_type = 0;
    gfx_vk_alloc_pool pool = nullptr; // none: the memory type's default list
    gfx_vk_alloc_kind kind = gfx_vk_alloc_kind::unknown;
};

struct gfx_vk_alloc_allocation_info {
    std::uint32_t memory_type = 0;
    VkDeviceMemory device_memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    void* mapped_data = nullptr;
};

struct gfx_vk_alloc_pool_info {
    std::uint32_t memory_type = 0;
    bool linear = false;
    VkDeviceSize block_size = 0; // 0: the memory type's preferred size
};

struct gfx_vk_alloc_statistics {
    std::uint32_t block_count = 0;
    std::uint32_t allocation_count = 0;
    VkDeviceSize block_bytes = 0;
    VkDeviceSize allocation_bytes = 0;
};

struct gfx_vk_alloc_detailed_statistics {
    gfx_vk_alloc_statistics statistics;
    std::uint32_t unused_range_count = 0;
    VkDeviceSize allocation_size_min = 0;
    VkDeviceSize allocation_size_max = 0;
    VkDeviceSize unused_range_size_min = 0;
    VkDeviceSize unused_range_size_max = 0;

    void add_allocation(VkDeviceSize size);
    void add_unused_range(VkDeviceSize size);
    void add(const gfx_vk_alloc_detailed_statistics& other);
};

struct gfx_vk_alloc_total_statistics {
    std::array<gfx_vk_alloc_detailed_statistics, VK_MAX_MEMORY_TYPES> memory_type{};
    std::array<gfx_vk_alloc_detailed_statistics, VK_MAX_MEMORY_HEAPS> memory_heap{};
    gfx_vk_alloc_detailed_statistics total;
};

struct gfx_vk_alloc_budget {
    gfx_vk_alloc_statistics statistics;
    VkDeviceSize usage = 0;
    VkDeviceSize budget = 0;
};

struct gfx_vk_alloc_defrag_info {
    VkDeviceSize max_bytes_per_pass = 0;       // 0: no limit
    std::uint32_t max_allocations_per_pass = 0; // 0: no limit
};

class gfx_vk_alloc_allocator {
public:
    explicit gfx_vk_alloc_allocator(gfx_vk_alloc_create_info info);
    // Frees every block; allocations still alive are gone with them.
    ~gfx_vk_alloc_allocator();
    gfx_vk_alloc_allocator(const gfx_vk_alloc_allocator&) = delete;
    gfx_vk_alloc_allocator& operator=(const gfx_vk_alloc_allocator&) = delete;

    // VK_ERROR_FEATURE_NOT_PRESENT for a request that cannot be served as
    // asked (size 0, alignment not a power of two, memory type not allowed);
    // VK_ERROR_OUT_OF_DEVICE_MEMORY when the heap's limit or budget stops it,
    // or the device's own error.
    VkResult allocate(const VkMemoryRequirements& requirements, const gfx_vk_alloc_request& request,
                      gfx_vk_alloc_allocation* allocation);
    // All pages or none.
    VkResult allocate_pages(const VkMemoryRequirements& requirements, const gfx_vk_alloc_request& request,
                            std::span<gfx_vk_alloc_allocation> allocations);
    // Null handles are skipped.
    void free(gfx_vk_alloc_allocation allocation);
    void free_pages(std::span<const gfx_vk_alloc_allocation> allocations);

    gfx_vk_alloc_allocation_info get_allocation_info(gfx_vk_alloc_allocation allocation) const;
    VkResult bind_buffer(gfx_vk_alloc_allocation allocation, VkBuffer buffer);
    VkResult bind_image(gfx_vk_alloc_allocation allocation, VkImage image);
    // Makes host writes visible to the device; nothing to do for coherent memory.
    VkResult flush(std::span<const gfx_vk_alloc_allocation> allocations);
    // Makes the device's writes visible to host reads; nothing to do for coherent memory.
    VkResult invalidate(std::span<const gfx_vk_alloc_allocation> allocations);

    VkResult create_pool(const gfx_vk_alloc_pool_info& info, gfx_vk_alloc_pool* pool);
    // Frees the pool's blocks; its allocations must not be used afterwards.
    void destroy_pool(gfx_vk_alloc_pool pool);
    void set_pool_name(gfx_vk_alloc_pool pool, std::string name);
    std::string get_pool_name(gfx_vk_alloc_pool pool) const;
    gfx_vk_alloc_statistics calculate_pool_statistics(gfx_vk_alloc_pool pool) const;

    // Refreshes the driver's budget data (when the device reports budgets).
    void set_current_frame_index(std::uint32_t frame_index);
    // One entry per heap of the device.
    void get_heap_budgets(std::span<gfx_vk_alloc_budget> budgets) const;
    gfx_vk_alloc_total_statistics calculate_statistics() const;
    // Statistics, budgets and pools as JSON; with the detailed map also every
    // block's ranges.
    std::string build_stats_json(bool detailed_map) const;

    // The defragmentation of the default block lists. One at a time: none
    // while another is running.
    std::unique_ptr<gfx_vk_alloc_defragmentation> begin_defragmentation(const gfx_vk_alloc_defrag_info& info);

    const VkPhysicalDeviceMemoryProperties& memory_properties() const { return m_info.memory_properties; }
    // The device under the allocator, for memory that callers allocate themselves.
    gfx_vk_alloc_device_memory& device_memory() const { return *m_info.device_memory; }
    // Device memory objects alive now (blocks and dedicated memory).
    std::uint32_t device_memory_count() const;

private:
    friend class gfx_vk_alloc_block_list;
    friend class gfx_vk_alloc_defragmentation;

    struct heap_state {
        std::atomic<VkDeviceSize> block_bytes{0};
        std::atomic<std::uint32_t> block_count{0};
        std::atomic<VkDeviceSize> allocation_bytes{0};
        std::atomic<std::uint32_t> allocation_count{0};
        VkDeviceSize limit = 0;
        VkDeviceSize own_budget = 0; // without driver budgets
    };

    // Device memory for a block or a dedicated allocation, within the heap's
    // limit (and budget when asked); counted in the heap.
    VkResult allocate_device_memory(std::uint32_t memory_type, VkDeviceSize size, bool within_budget,
                                    VkDeviceMemory* memory);
    void free_device_memory(std::uint32_t memory_type, VkDeviceSize size, VkDeviceMemory memory);
    void count_allocation(std::uint32_t memory_type, VkDeviceSize size, int sign);
    VkDeviceSize heap_usage(std::uint32_t heap) const;
    VkDeviceSize heap_budget(std::uint32_t heap) const;
    bool over_budget(std::uint32_t heap) const;
    VkDeviceSize alignment_for(std::uint32_t memory_type, VkDeviceSize alignment) const;
    // Calls `range` (memory, offset, size) with the whole atoms of each
    // host-visible, non-coherent allocation; stops at the first failure.
    VkResult for_non_coherent_ranges(
            std::span<const gfx_vk_alloc_allocation> allocations,
            const std::function<VkResult(VkDeviceMemory, VkDeviceSize, VkDeviceSize)>& range) const;
    std::uint32_t heap_of(std::uint32_t memory_type) const;
    bool host_visible(std::uint32_t memory_type) const;
    VkDeviceSize preferred_block_size(std::uint32_t memory_type) const;
    void all_block_lists(const std::function<void(const gfx_vk_alloc_block_list&)>& visit) const;

    gfx_vk_alloc_create_info m_info;
    std::array<heap_state, VK_MAX_MEMORY_HEAPS> m_heaps;
    std::array<std::unique_ptr<gfx_vk_alloc_block_list>, VK_MAX_MEMORY_TYPES> m_default_lists;

    mutable std::mutex m_pools_mutex;
    std::vector<std::unique_ptr<gfx_vk_alloc_block_list>> m_pools;

    // The driver's figures at the last refresh, and our block bytes then.
    mutable std::mutex m_budget_mutex;
    bool m_have_driver_budget = false;
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> m_driver_usage{};
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> m_driver_budget{};
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> m_block_bytes_at_fetch{};

    std::atomic<gfx_vk_alloc_defragmentation*> m_defragmentation{nullptr};
};
