// The block memory pool: where the arena's bytes come from, how they go
// back, what an emptied arena keeps, and the scopes' records and callbacks.
#include "core/gfx/gfx_mempool.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/cli_recording_pipe.h"
#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The size and fill of one block, with defaulted equality so whole arenas compare as vectors.
struct block_state {
    std::uint64_t size;
    std::uint64_t used;
    friend bool operator==(const block_state&, const block_state&) = default;
};

// Copies each block's size and used bytes in block order.
std::vector<block_state> state_of(const mempool_arena& arena)
{
    std::vector<block_state> state;
    for (const mempool_arena::block& b : arena.blocks())
        state.push_back({b.size, b.used});
    return state;
}

TEST(MempoolArena, RequestsFillTheCurrentBlockThenNewBlocksSizedByTheHighWaterMark)
{
    struct row {
        const char* name;
        std::vector<std::uint64_t> requests;
        std::vector<block_state> blocks;
        std::size_t current;
    };
    const row rows[] = {
            {"both fit the first block", {4000, 96}, {{4096, 4096}}, 0},
            {"5000 bytes round up to 8192", {5000}, {{4096, 0}, {8192, 5000}}, 1},
            {"exactly 8192 bytes", {8192}, {{4096, 0}, {8192, 8192}}, 1},
            // The third block is 1.5 x 12192, rounded up to 4096s.
            {"1.5 x the high-water mark", {4000, 8192, 9000}, {{4096, 4000}, {8192, 8192}, {20480, 9000}}, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mempool_arena arena;
        std::uint64_t sum = 0;
        for (std::uint64_t n : r.requests) {
            std::byte* bytes = arena.allocate(n);
            const mempool_arena::block& served = arena.blocks()[arena.current_block()];
            // Each allocation must end exactly at the current block's fill mark, that is, be taken
            // from its tail.
            EXPECT_EQ(bytes + n, served.memory + served.used) << "served from the end of the current block";
            sum += n;
        }
        EXPECT_EQ(state_of(arena), r.blocks);
        EXPECT_EQ(arena.current_block(), r.current);
        EXPECT_EQ(arena.total(), sum);
        // With no releases, the running total and the high-water mark both equal the sum of
        // requests.
        EXPECT_EQ(arena.high_water_mark(), sum);
    }
}

TEST(MempoolArena, ReleasesGiveBackTheNewestBytesAndAnEmptyArenaKeepsOneBlock)
{
    struct row {
        const char* name;
        std::vector<std::uint64_t> requests;
        std::vector<std::uint64_t> releases;
        std::vector<block_state> blocks;
        std::size_t current;
    };
    // Releases come off the newest bytes first. 6000 takes all 5000 of the second block and 1000
    // of the first (4000 → 3000), and current moves back to block 0. An arena released to zero
    // keeps a single block. It is the largest block grown to the high-water mark (8192 → 10000,
    // not rounded), or left as is when it already holds the mark (20480 ≥ 20100).
    const row rows[] = {
            {"part of the current block", {4000, 150}, {100}, {{4096, 4000}, {8192, 50}}, 1},
            {"down into the block before", {4000, 5000}, {6000}, {{4096, 3000}, {8192, 0}}, 0},
            {"the current block just emptied stays current", {4000, 5000}, {5000}, {{4096, 4000}, {8192, 0}}, 1},
            {"emptied: the largest grown to 10000", {4000, 6000}, {6000, 4000}, {{10000, 0}}, 0},
            {"emptied: the largest already holds the mark", {100, 20000}, {20100}, {{20480, 0}}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mempool_arena arena;
        for (std::uint64_t n : r.requests)
            arena.allocate(n);
        for (std::uint64_t n : r.releases)
            arena.release(n);
        EXPECT_EQ(state_of(arena), r.blocks);
        EXPECT_EQ(arena.current_block(), r.current);
    }
}

TEST(MempoolArena, ASteadyWorkloadIsServedFromTheKeptBlock)
{
    mempool_arena arena;
    for (std::uint64_t n : {3000, 3000, 4000})
        arena.allocate(n);
    arena.release(10000);
    // 3000 + 3000 + 4000 = 10000 bytes, so the single kept block is exactly the high-water mark.
    ASSERT_EQ(state_of(arena), (std::vector<block_state>{{10000, 0}}));
    const std::byte* kept = arena.blocks()[0].memory;
    for (int round = 0; round < 3; ++round) {
        for (std::uint64_t n : {3000, 3000, 4000})
            arena.allocate(n);
        arena.release(10000);
    }
    ASSERT_EQ(arena.blocks().size(), 1u);
    // Later rounds of the same 10000 bytes fit into the kept block without growing it.
    EXPECT_EQ(arena.blocks()[0].memory, kept) << "no block was made or replaced";
}

// The callbacks capture nothing, so they record into this global; the test clears it first.
std::vector<int> callbacks_run;

TEST(MempoolScope, RecordsAreAlignedAndTheirCallbacksRunNewestFirst)
{
    mempool_arena arena;
    callbacks_run.clear();
    struct record {
        std::uint64_t size;
        std::uint64_t alignment;
    };
    const record records[] = {{24, 8}, {100, 64}, {1, 1}};
    std::vector<void*> payloads;
    {
        mempool_scope scope(arena);
        std::uint64_t taken = 0;
        for (const record& r : records) {
            std::uint64_t before = arena.total();
            void* payload = scope.allocate(r.size, r.alignment, [](void* p) {
                // Records the index the test wrote into the payload, so the order of callback runs
                // can be read.
                callbacks_run.push_back(*static_cast<int*>(p));
            });
            // The record's header begins where this allocation started: the current block's fill
            // mark minus what the total grew by.
            std::byte* header = arena.blocks()[arena.current_block()].memory +
                                arena.blocks()[arena.current_block()].used - (arena.total() - before);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(payload) % r.alignment, 0u);
            // The payload sits after the header, within one alignment of its end.
            EXPECT_GE(static_cast<std::byte*>(payload), header + mempool_scope::header_size);
            EXPECT_LT(static_cast<std::byte*>(payload), header + mempool_scope::header_size + r.alignment);
            *static_cast<int*>(payload) = static_cast<int>(payloads.size());
            payloads.push_back(payload);
            // Each record is charged size + alignment + header in full, whatever padding its
            // address actually needed.
            taken += r.size + r.alignment + mempool_scope::header_size;
        }
        // A record without a callback is only given back.
        scope.allocate(16, 4, nullptr);
        taken += 16 + 4 + mempool_scope::header_size;
        // The null-callback record also counts toward the total.
        EXPECT_EQ(arena.total(), taken);

        {
            // An inner scope ends first and gives back only its own records.
            mempool_scope inner(arena);
            inner.allocate(5000, 16, nullptr);
        }
        // The inner scope's 5000 bytes are already given back, and ending it ran no outer
        // callbacks.
        EXPECT_EQ(arena.total(), taken);
        EXPECT_TRUE(callbacks_run.empty());
    }
    // Ending the outer scope runs the callbacks in reverse order of allocation and frees
    // everything, leaving the one kept block.
    EXPECT_EQ(callbacks_run, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(arena.total(), 0u);
    EXPECT_EQ(arena.blocks().size(), 1u);
}

TEST(MempoolScopeDeathTest, ARecordTooLargeForItsHeaderIsFatal)
{
    gfx_test_alerts_to_stderr();
    mempool_arena arena;
    mempool_scope scope(arena);
    // 65515 + 1 + 20 is one byte more than the header's 16 bits hold.
    scope.allocate(65514, 1, nullptr);
    // 65515 + 1 + 20 = 65536 is the size named in the fatal message.
    EXPECT_DEATH(scope.allocate(65515, 1, nullptr), "Block pool allocation of 65536 bytes is too large");
}

TEST(MempoolCommands, StateIsAcceptedAndPrintsNothing)
{
    // Registering adds the command to the global registry, where the test looks it up by its
    // tokens.
    mempool_register_state_command();
    const std::vector<std::string> tokens = {"mempool", "state"};
    const CLI_registry_entry* found = nullptr;
    for (const CLI_registry_entry& entry : CLI_registry())
        if (entry.tokens == tokens)
            found = &entry;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->help, "");
    cli_recording_pipe pipe;
    CLI_command_list commands;
    found->factory->create(commands, &pipe, tokens);
    ASSERT_EQ(commands.size(), 1u);
    // One frame finishes the command with nothing written to its pipe.
    commands[0]->per_frame();
    EXPECT_TRUE(commands[0]->is_done());
    EXPECT_EQ(pipe.text, "");
}

} // namespace
