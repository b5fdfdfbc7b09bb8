/*
 * Hands out scoped allocations from an arena of malloc'd blocks used as stacks. Each mempool_scope
 * allocation reserves a header, padding and payload in one piece. The headers form a list from
 * newest to oldest, and the scope's destructor walks it, runs each destructor callback and returns
 * the summed size to the arena in one release. The arena takes bytes from its current block,
 * moving on or adding blocks, and gives them back newest first; once everything is returned it
 * shrinks to one block as large as the highest total seen. Scopes must close in reverse order of
 * their allocations for the newest-first release to match.
 */
#include "core/gfx/gfx_mempool.h"

#include "core/CLI/CLI_base.h"
#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_named_var.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* source_name = "core/gfx/gfx_mempool";

// The pool's gauges as the design declares them; nothing in this program keeps them.
UTL_named_var arena_bytes("test/mempool/arena", 0, 0.0f);
UTL_named_var available_bytes("test/mempool/available", 0, 0.0f);
UTL_named_var wasted_bytes("test/mempool/wasted", 0, 0.0f);
UTL_named_var wasted_large_bytes("test/mempool/wasted_large", 0, 0.0f);

// Header fields at their byte offsets: written and read with memcpy, since a
// header starts wherever the previous allocation ended.
constexpr std::size_t callback_at = 0;
constexpr std::size_t next_at = 8;
constexpr std::size_t total_at = 16;
constexpr std::size_t offset_at = 18;

template <class T>
void put(std::byte* header, std::size_t at, T value)
{
    std::memcpy(header + at, &value, sizeof value);
}

template <class T>
T get(const std::byte* header, std::size_t at)
{
    T value;
    std::memcpy(&value, header + at, sizeof value);
    return value;
}

} // namespace

// One block from the start, so allocate can always index the current block.
mempool_arena::mempool_arena() { add_block(block_granularity); }

mempool_arena::~mempool_arena()
{
    for (block& b : m_blocks)
        std::free(b.memory);
}

std::byte* mempool_arena::allocate_memory(std::uint64_t size)
{
    auto* memory = static_cast<std::byte*>(UTL_mem_alloc(size));
    // The allocator has logged the failure already; records written to
    // nowhere would corrupt whatever lies there.
    if (!memory)
        gfx_abort(source_name, __LINE__, "No memory for a block of %llu bytes", static_cast<unsigned long long>(size));
    return memory;
}

void mempool_arena::add_block(std::uint64_t n)
{
    // Rounds up to whole granules, at least one: with a granule G, n = 1.5 G gives 2 G and n = 0
    // gives G.
    std::uint64_t size = std::max(block_granularity, (n + block_granularity - 1) / block_granularity * block_granularity);
    m_blocks.push_back({allocate_memory(size), size, 0});
}

std::byte* mempool_arena::allocate(std::uint64_t n)
{
    // Skips past blocks too full for n; a new block is added only past the last one, sized for n
    // or for one and a half times the high-water mark, whichever is larger, so a 10 MB peak makes
    // the next block at least 15 MB.
    while (m_blocks[m_current].used + n > m_blocks[m_current].size) {
        if (m_current + 1 == m_blocks.size())
            add_block(std::max(n, static_cast<std::uint64_t>(1.5 * static_cast<double>(m_high_water_mark))));
        ++m_current;
    }
    block& b = m_blocks[m_current];
    std::byte* result = b.memory + b.used;
    b.used += n;
    // m_total counts the bytes handed out across all blocks; the high-water mark keeps its peak
    // for sizing new blocks.
    m_total += n;
    m_high_water_mark = std::max(m_high_water_mark, m_total);
    return result;
}

void mempool_arena::release(std::uint64_t n)
{
    if (n > m_total)
        gfx_assert("n <= m_total", source_name, __LINE__);
    m_total -= n;
    // Once every byte is back, the arena shrinks to one block instead of emptying blocks one by
    // one.
    if (m_total == 0) {
        shrink_to_one_block();
        return;
    }
    // Newest bytes first: from the current block down through the ones before it.
    std::uint64_t remaining = n;
    for (;;) {
        block& b = m_blocks[m_current];
        // A block gives back at most what it has in use; the rest comes from earlier blocks.
        std::uint64_t taken = std::min(remaining, b.used);
        b.used -= taken;
        remaining -= taken;
        if (remaining == 0 || m_current == 0)
            return;
        --m_current;
    }
}

void mempool_arena::shrink_to_one_block()
{
    m_current = 0;
    std::size_t largest = 0;
    // The largest block is kept, the first one on a tie, so that a new allocation is avoided where
    // possible.
    for (std::size_t index = 1; index < m_blocks.size(); ++index) {
        if (m_blocks[index].size > m_blocks[largest].size)
            largest = index;
    }
    for (std::size_t index = 0; index < m_blocks.size(); ++index) {
        if (index != largest)
            std::free(m_blocks[index].memory);
    }
    block kept = m_blocks[largest];
    m_blocks.assign(1, kept);
    block& only = m_blocks[0];
    // Grown to the high-water mark so that the next peak of the same size fits in one block
    // without moving between blocks.
    if (only.size < m_high_water_mark) {
        std::free(only.memory);
        only.memory = allocate_memory(m_high_water_mark);
        only.size = m_high_water_mark;
    }
    only.used = 0;
}

mempool_scope::~mempool_scope()
{
    std::uint64_t sum = 0;
    // Newest first along the next links; each callback gets the aligned payload pointer, which is
    // the header plus its stored offset.
    for (std::byte* header = m_newest; header; header = get<std::byte*>(header, next_at)) {
        if (auto callback = get<destructor_callback>(header, callback_at))
            callback(header + get<std::uint16_t>(header, offset_at));
        sum += get<std::uint16_t>(header, total_at);
    }
    // A scope that allocated nothing leaves the arena untouched.
    if (sum != 0)
        m_arena.release(sum);
}

void* mempool_scope::allocate(std::uint64_t size, std::uint64_t alignment, destructor_callback callback)
{
    if (alignment == 0)
        gfx_assert("alignment >= 1", source_name, __LINE__);
    // Size plus alignment plus header covers the worst padding: the offset is at most header_size
    // + alignment - 1, so the payload ends inside the reserved total.
    std::uint64_t total = size + alignment + header_size;
    // A total cut to 16 bits would give back the wrong number of bytes.
    if (total > largest_total)
        gfx_assert_msg("total <= 0xFFFF", source_name, __LINE__, "Block pool allocation of %llu bytes is too large",
                       static_cast<unsigned long long>(total));
    std::byte* header = m_arena.allocate(total);
    // The first address at or after the header's end that is a multiple of the alignment.
    auto start = reinterpret_cast<std::uintptr_t>(header);
    // Rounds the header's end up to the alignment: with alignment 16 and the header ending at
    // address 100, the payload starts at 112 and the offset is 112 minus the header's start.
    std::uint64_t offset = (start + header_size + alignment - 1) / alignment * alignment - start;
    put(header, callback_at, callback);
    put(header, next_at, m_newest);
    put(header, total_at, static_cast<std::uint16_t>(total));
    put(header, offset_at, static_cast<std::uint16_t>(offset));
    // The new header points at the previous newest one, making the list the destructor walks back
    // to the first allocation.
    m_newest = header;
    return header + offset;
}

void mempool_register_state_command()
{
    CLI_register_command("mempool state", CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) {}),
                         "");
}
