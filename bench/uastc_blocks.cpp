// The UASTC block codec on one thread over every block of
// tests/data/TEX/ktx2/uastc.ktx2 (the mixed picture made to use many modes,
// all its levels): blocks decoded to RGBA8 pixels into a level-sized buffer,
// and blocks rewritten as ASTC 4x4 blocks. Items are pixels (16 a block).
#include "core/TEX/TEX_uastc.h"
#include "core/TEX/uastc_test_files.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

const uastc_test::bytes& file_blocks()
{
    static const uastc_test::bytes blocks = [] {
        uastc_test::bytes all;
        const auto file = uastc_test::read_file(uastc_test::ktx2_folder() + "uastc.ktx2");
        for (const auto& level : uastc_test::ktx2_levels(file))
            all.insert(all.end(), level.blocks.begin(), level.blocks.end());
        return all;
    }();
    return blocks;
}

void BM_uastc_decode_block(benchmark::State& state)
{
    const uastc_test::bytes& blocks = file_blocks();
    const std::size_t count = blocks.size() / 16;
    std::vector<std::uint8_t> pixels(count * 64);
    for (auto _ : state) {
        for (std::size_t b = 0; b < count; ++b)
            if (!TEX_uastc_decode_block(&blocks[16 * b], &pixels[64 * b]))
                state.SkipWithError("a block of the file does not decode");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count * 16));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * 64));
}
BENCHMARK(BM_uastc_decode_block);

void BM_uastc_to_astc_block(benchmark::State& state)
{
    const uastc_test::bytes& blocks = file_blocks();
    const std::size_t count = blocks.size() / 16;
    std::vector<std::uint8_t> astc(count * 16);
    for (auto _ : state) {
        for (std::size_t b = 0; b < count; ++b)
            if (!TEX_uastc_to_astc_block(&blocks[16 * b], &astc[16 * b]))
                state.SkipWithError("a block of the file does not map");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count * 16));
}
BENCHMARK(BM_uastc_to_astc_block);

} // namespace

BENCHMARK_MAIN();
