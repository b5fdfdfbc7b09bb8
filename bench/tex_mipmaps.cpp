// The software mip chain builder on a 2048 x 2048 rgba8 image (random
// pixels), every level from 1 down to 1 x 1: the sRGB-aware mode, which sums
// the source in one pass in Morton order, and the linear mode, which goes
// level by level. Bytes per second count the source image's 16 MiB per run.
#include "core/TEX/TEX_mipmaps.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int side = 2048;

const std::vector<std::uint8_t>& source_image()
{
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 4);
        std::mt19937 random(2048);
        for (std::uint8_t& byte : out)
            byte = static_cast<std::uint8_t>(random());
        return out;
    }();
    return pixels;
}

void build_chain(benchmark::State& state, std::uint32_t mode)
{
    const TEX_image_desc desc{gfx_render_surface_format::rgba8, side, side, 0, 0};
    const std::vector<std::uint8_t>& source = source_image();
    std::vector<std::uint8_t> chain(TEX_mipmaps_size(desc, 1));
    for (auto _ : state) {
        if (!TEX_make_mipmaps(desc, mode, source.data(), chain, 1))
            state.SkipWithError("the builder refused the image");
        benchmark::DoNotOptimize(chain.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

void BM_mipmaps_srgb_morton(benchmark::State& state) { build_chain(state, 0); }
void BM_mipmaps_linear_level_by_level(benchmark::State& state) { build_chain(state, TEX_mip_linear); }
void BM_mipmaps_normal_map_morton(benchmark::State& state) { build_chain(state, TEX_mip_normal_map); }

BENCHMARK(BM_mipmaps_srgb_morton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mipmaps_linear_level_by_level)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mipmaps_normal_map_morton)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
