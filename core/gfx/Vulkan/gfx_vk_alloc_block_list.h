#pragma once
// The allocator's inside: allocation records, blocks and block lists. Only the
// allocator, its defragmentation and its statistics include this header.
//
// A block list serves one memory type: either the type's default list (blocks
// plus dedicated memory for large requests) or a pool (blocks only). All its
// state is guarded by its mutex; a record's fields change only under the
// mutex of the list it belongs to.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

struct gfx_vk_alloc_block;
struct gfx_vk_alloc_move_slot;

struct gfx_vk_alloc_allocation_record {
    gfx_vk_alloc_block_list* list = nullptr;
    gfx_vk_alloc_block* block = nullptr; // null: dedicated memory
    VkDeviceMemory dedicated_memory = VK_NULL_HANDLE;
    void* dedicated_mapped = nullptr;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    VkDeviceSize alignment = 1;
    std::uint32_t flags = 0;
    gfx_vk_alloc_kind kind = gfx_vk_alloc_kind::unknown;
    // The planned move of a running defragmentation pass, or none.
    gfx_vk_alloc_move_slot* pending_move = nullptr;
    // A place reserved for a planned move, not an allocation of its own.
    bool reservation = false;
    gfx_vk_alloc_allocation_record* next_free = nullptr; // in the record pool
};

struct gfx_vk_alloc_block {
    gfx_vk_alloc_block(VkDeviceMemory memory_, VkDeviceSize size, VkDeviceSize granularity, bool linear,
                       std::uint32_t id_)
        : memory(memory_), metadata(size, granularity, linear), id(id_)
    {
    }

    VkDeviceMemory memory;
    gfx_vk_alloc_block_metadata metadata;
    void* mapped = nullptr; // mapped once, for the block's life
    std::uint32_t id;
};

// Allocation records come from chunks that live as long as the list, so that
// an allocation costs no heap allocation once the list is warm.
class gfx_vk_alloc_record_pool {
public:
    gfx_vk_alloc_allocation_record* acquire();
    void give_back(gfx_vk_alloc_allocation_record* record);

private:
    std::vector<std::unique_ptr<gfx_vk_alloc_allocation_record[]>> m_chunks;
    gfx_vk_alloc_allocation_record* m_free = nullptr;
    std::size_t m_next_chunk_size = 64;
};

class gfx_vk_alloc_block_list {
public:
    gfx_vk_alloc_block_list(gfx_vk_alloc_allocator& allocator, std::uint32_t memory_type, bool linear,
                            VkDeviceSize block_size, bool pool);
    // Frees every block and dedicated memory.
    ~gfx_vk_alloc_block_list();

    VkResult allocate(VkDeviceSize size, VkDeviceSize alignment, std::uint32_t flags, gfx_vk_alloc_kind kind,
                      gfx_vk_alloc_allocation_record** allocation);
    void free(gfx_vk_alloc_allocation_record* allocation);

    std::uint32_t memory_type() const { return m_memory_type; }
    bool linear() const { return m_linear; }
    bool pool() const { return m_pool; }
    VkDeviceSize block_size() const { return m_block_size; }

    // Called with the mutex held.
    void add_statistics(gfx_vk_alloc_detailed_statistics& statistics) const;
    // Maps the block on first use; the mapping lasts as long as the block.
    void* map_block(gfx_vk_alloc_block& block);
    // Frees empty blocks; `keep_one` keeps one of them for the next allocations.
    void free_empty_blocks(bool keep_one);
    // Places an allocation in the block (a record of this list, or a move's
    // reservation); counted in the heap's allocation figures.
    void place(gfx_vk_alloc_block& block, VkDeviceSize offset, gfx_vk_alloc_allocation_record* record);
    // Gives the record's range back; counted out of the heap's figures.
    void unplace(gfx_vk_alloc_allocation_record* record);

    void fill_record(gfx_vk_alloc_allocation_record* record, VkDeviceSize size, VkDeviceSize alignment,
                     std::uint32_t flags, gfx_vk_alloc_kind kind);

    mutable std::mutex m_mutex;
    std::string m_name;
    std::vector<std::unique_ptr<gfx_vk_alloc_block>> m_blocks;
    std::unordered_set<gfx_vk_alloc_allocation_record*> m_dedicated;
    gfx_vk_alloc_record_pool m_records;

private:
    VkResult allocate_dedicated(VkDeviceSize size, std::uint32_t flags, gfx_vk_alloc_kind kind,
                                gfx_vk_alloc_allocation_record** allocation);
    gfx_vk_alloc_block* create_block(VkDeviceSize size, bool within_budget, VkResult* result);
    VkDeviceSize new_block_size(VkDeviceSize request_size) const;

    gfx_vk_alloc_allocator& m_allocator;
    std::uint32_t m_memory_type;
    bool m_linear;
    VkDeviceSize m_block_size;
    bool m_explicit_block_size;
    bool m_pool;
    std::uint32_t m_next_block_id = 0;
};
