#pragma once
// The block memory pool: short-lived records that the backend makes in large
// numbers while it records GPU work come from a growable arena of large
// blocks through an allocation scope, which remembers a destructor callback
// for every record and gives everything back at once when it ends. When the
// arena becomes empty it keeps only its largest block, grown to the
// high-water mark, so that a steady workload is served from one block
// without further heap allocation.
//
// Threads: no locking. An arena and its scopes belong to the thread that
// records the command buffer they serve.
#include <cstddef>
#include <cstdint>
#include <vector>

class mempool_arena {
public:
    struct block {
        std::byte* memory = nullptr;
        std::uint64_t size = 0;
        std::uint64_t used = 0;
    };

    static constexpr std::uint64_t block_granularity = 4096;

    // One empty block of 4096 bytes, current.
    mempool_arena();
    ~mempool_arena();
    mempool_arena(const mempool_arena&) = delete;
    mempool_arena& operator=(const mempool_arena&) = delete;

    // n bytes from the current block, moving on to the next block (or a new
    // one, of at least 1.5 times the high-water mark) when they do not fit.
    std::byte* allocate(std::uint64_t n);
    // Appends an empty block of the smallest multiple of 4096 that holds n bytes.
    void add_block(std::uint64_t n);
    // Gives back the n bytes most recently handed out. Once nothing is handed
    // out the arena keeps only its largest block, at least as large as the
    // high-water mark.
    void release(std::uint64_t n);

    const std::vector<block>& blocks() const { return m_blocks; }
    std::size_t current_block() const { return m_current; }
    std::uint64_t total() const { return m_total; }
    std::uint64_t high_water_mark() const { return m_high_water_mark; }

private:
    static std::byte* allocate_memory(std::uint64_t size);
    void shrink_to_one_block();

    std::vector<block> m_blocks;
    std::size_t m_current = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_high_water_mark = 0;
};

// Allocations of one recording step: each is a 20-byte header (callback,
// next older header, total size, payload offset) followed by its payload.
// Scopes that share an arena end in the reverse order of their allocations.
class mempool_scope {
public:
    using destructor_callback = void (*)(void* payload);

    static constexpr std::uint64_t header_size = 20;
    // The header holds an allocation's total in 16 bits.
    static constexpr std::uint64_t largest_total = 0xFFFF;

    explicit mempool_scope(mempool_arena& arena) : m_arena(arena) {}
    // Runs the callbacks, newest first, and gives every allocation back in one release.
    ~mempool_scope();
    mempool_scope(const mempool_scope&) = delete;
    mempool_scope& operator=(const mempool_scope&) = delete;

    // A payload of `size` bytes aligned to `alignment` (at least 1); the
    // callback, when there is one, gets it when the scope ends. An allocation
    // whose total (size + alignment + 20) does not fit the header's 16 bits
    // is fatal.
    void* allocate(std::uint64_t size, std::uint64_t alignment, destructor_callback callback);

private:
    mempool_arena& m_arena;
    std::byte* m_newest = nullptr;
};

// Registers the developer command "mempool state" (it does nothing). The
// command interface's start-up calls it.
void mempool_register_state_command();
