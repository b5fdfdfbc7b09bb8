// The world map's work on one core: the search from installed cells to the
// cheapest cover of regions (its worst case, one cell of its own in each of
// the 20 regions that have one, considers every one of the 2^20 - 1 sets of
// those regions; the default cells of a new installation), the map's start
// on its page (the 21 embedded region images read into hit masks), and one
// drag painted across the whole map on the real region images.
#include "app/Installer-f/ins_region_search.h"
#include "app/Installer-f/scenery_picker_widget.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

// One cell of each region that no other region holds.
ins_cell_set own_cells()
{
    ins_build_region_masks();
    ins_cell_set out;
    for (const ins_cell_set& mask : ins_region_masks)
        for (int cell = 0; cell < 648; ++cell) {
            if (!mask.test(cell))
                continue;
            int holders = 0;
            for (const ins_cell_set& other : ins_region_masks)
                holders += other.test(cell);
            if (holders == 1) {
                out.set(cell);
                break;
            }
        }
    return out;
}

ins_cell_set default_cells()
{
    ins_build_region_masks();
    ins_cell_set out;
    auto add = [&](int c0, int c1, int r0, int r1) {
        for (int c = c0; c <= c1; ++c)
            for (int r = r0; r <= r1; ++r)
                out.set(ins_cell_index(c, r));
    };
    add(5, 12, 12, 16);
    add(17, 19, 13, 15);
    add(29, 33, 5, 8);
    return out;
}

void search(benchmark::State& state, const ins_cell_set& installed)
{
    int considered = 0;
    ins_region_cover cover;
    for (auto _ : state) {
        cover = ins_find_region_cover(installed, ins_region_count, &considered);
        benchmark::DoNotOptimize(cover);
    }
    state.counters["sets_considered"] = considered;
    state.counters["cost"] = cover.cost;
}

void BM_search_one_cell_per_region(benchmark::State& state) { search(state, own_cells()); }
BENCHMARK(BM_search_one_cell_per_region)->Unit(benchmark::kMillisecond);

void BM_search_default_cells(benchmark::State& state) { search(state, default_cells()); }
BENCHMARK(BM_search_default_cells)->Unit(benchmark::kMicrosecond);

// The widget made as its page makes it: each region image mapped, decoded
// from its PNG and its alpha copied into the region's hit mask. The allocator
// is told to keep the memory it gets: a widget made and freed again and
// again otherwise has the allocator give its 5 MB back and fault it in anew
// as often as the images' own allocations happen to leave the heap's top
// free, which moved the figure by half whatever the reading cost.
void BM_load_hit_masks(benchmark::State& state)
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    ins_build_region_masks();
    ins_region_selection selection;
    for (auto _ : state) {
        scenery_picker_widget picker(0, nullptr, &selection, {});
        benchmark::DoNotOptimize(picker.masks().data());
    }
}
BENCHMARK(BM_load_hit_masks)->Unit(benchmark::kMillisecond);

// A press at the map's lower left corner and the pointer at its upper right:
// 36 x 14 lattice points, each a hit test of up to three windows.
void BM_paint_drag_across_the_map(benchmark::State& state)
{
    ins_build_region_masks();
    ins_region_selection selection;
    scenery_picker_widget picker(0, nullptr, &selection, {});
    picker.set_rect({0, 0, 540, 210});
    picker.mouse_down(1, 1, 0, 1);
    for (auto _ : state) {
        picker.mouse_drag(539, 209, 0);
        benchmark::DoNotOptimize(selection);
    }
    picker.mouse_cancel(0);
}
BENCHMARK(BM_paint_drag_across_the_map)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
