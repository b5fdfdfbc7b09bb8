#pragma once
// From installed scenery to regions: the set of regions that covers every
// installed cell while adding as few cells without installed scenery as
// possible. An exact depth-first search over the sets of regions, each set
// considered once, pruned by the best cover found so far.
// Cells that no region covers cannot be covered: the search leaves them out,
// so a complete cover always exists (the empty set when nothing else is
// installed) and the search stays bounded.
// Any thread (the region table must be built and left alone meanwhile);
// each search keeps its state on the caller's stack.
#include "app/Installer-f/ins_region_table.h"

#include <cstdint>
#include <vector>

// Bit i stands for region i.
using ins_region_set = std::uint32_t;

// A complete cover and its cost; the start value costs one more than the 540
// cells of the region rows, so any cover replaces it.
struct ins_region_cover {
    ins_region_set regions = 0;
    int cost = 541;
};

// What one search carries from level to level.
struct ins_region_search_state {
    ins_cell_set installed;
    // The search adds no region to a set that holds this many.
    int limit = ins_region_count;
    // One bit per region set (2^21 bits): every set is considered once.
    std::vector<std::uint64_t> visited;
    ins_region_cover best;
    // Each region's cells less the installed ones (made by the first level).
    std::vector<ins_cell_set> uninstalled;
    // Region sets considered (for the benchmark's note).
    int considered = 0;
};

// The cells the set's regions would install that hold no installed scenery.
int ins_region_set_cost(ins_region_set regions, const ins_cell_set& installed);

// The region's cells that are still to cover.
ins_cell_set ins_region_new_cells(int region, const ins_cell_set& to_cover);

// One level of the search from `regions` (whose regions' union is `covered`),
// with `to_cover` the installed cells that set leaves uncovered. Both are
// restored before it returns.
void ins_region_search(ins_region_set& regions, ins_cell_set& to_cover, const ins_cell_set& covered,
                       ins_region_search_state& state);

// The best cover of the installed cells that some region covers.
ins_region_cover ins_find_region_cover(const ins_cell_set& installed, int limit, int* considered = nullptr);

// The installed set of a grid: its non-zero cells of rows 3..17.
ins_cell_set ins_installed_set(const ins_cell_grid& grid);

// The regions of the best cover of the grid's installed cells, ascending;
// empty when there is nothing to cover.
std::vector<int> ins_regions_for_cells(const ins_cell_grid& grid, int limit);
