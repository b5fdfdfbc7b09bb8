#include "app/Installer-f/ins_region_search.h"

#include <bit>

namespace {

constexpr std::size_t region_set_count = std::size_t{1} << ins_region_count;

const ins_cell_set& mask_of(int region) { return ins_region_masks[static_cast<std::size_t>(region)]; }


inline bool none_set(const ins_cell_set& cells)
{
    std::uint64_t any = 0;
    for (std::uint64_t w : cells.words)
        any |= w;
    return any == 0;
}

// The search counts cells millions of times: on x86 it also comes built for
// processors with a population count instruction, picked when the program
// loads. Not under the thread checker: the loader runs the choosing function
// before that checker's run-time is up, and its instrumented entry crashes.
#if defined(__x86_64__) && defined(__linux__) && !defined(SKYLOOM_TSAN)
#define SKYLOOM_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define SKYLOOM_POPCOUNT_CLONES
#endif

// `covered` is the union of the set's regions less the installed cells, so
// its count is the set's cost; a region adds the cells of its own that are
// neither installed nor covered yet.
SKYLOOM_POPCOUNT_CLONES
void search_level(ins_region_set& regions, ins_cell_set& to_cover, const ins_cell_set& covered, int cost,
                  ins_region_search_state& state)
{
    if (std::popcount(regions) >= state.limit)
        return;
    const ins_region_set entry = regions;
    for (int i = 0; i < ins_region_count; ++i) {
        const ins_region_set bit = ins_region_set{1} << i;
        if (entry & bit)
            continue;
        const ins_region_set candidate = entry | bit;
        std::uint64_t& visited = state.visited[candidate >> 6];
        const std::uint64_t visited_bit = std::uint64_t{1} << (candidate & 63);
        if (visited & visited_bit)
            continue;
        visited |= visited_bit;
        ++state.considered;
        const ins_cell_set fresh = mask_of(i) & to_cover;
        // A region that adds nothing to the cover is never added.
        if (none_set(fresh))
            continue;
        const ins_cell_set added = state.uninstalled[static_cast<std::size_t>(i)].minus(covered);
        const int candidate_cost = cost + added.count();
        to_cover = to_cover.minus(fresh);
        regions = candidate;
        if (none_set(to_cover)) {
            if (candidate_cost < state.best.cost)
                state.best = {candidate, candidate_cost};
        } else if (candidate_cost < state.best.cost) {
            // A set that costs as much as the best cover cannot lead to a cheaper one.
            ins_cell_set candidate_covered = covered;
            candidate_covered |= added;
            search_level(regions, to_cover, candidate_covered, candidate_cost, state);
        }
        regions = entry;
        to_cover |= fresh;
        if (state.best.cost == 0)
            return; // nothing is cheaper; every enclosing level returns too
    }
}

} // namespace

int ins_region_set_cost(ins_region_set regions, const ins_cell_set& installed)
{
    ins_cell_set covered;
    for (int i = 0; i < ins_region_count; ++i)
        if (regions & (ins_region_set{1} << i))
            covered |= mask_of(i);
    return covered.minus(installed).count();
}

ins_cell_set ins_region_new_cells(int region, const ins_cell_set& to_cover) { return mask_of(region) & to_cover; }

void ins_region_search(ins_region_set& regions, ins_cell_set& to_cover, const ins_cell_set& covered,
                       ins_region_search_state& state)
{
    if (state.uninstalled.empty())
        for (const ins_cell_set& mask : ins_region_masks)
            state.uninstalled.push_back(mask.minus(state.installed));
    const ins_cell_set uncovered = covered.minus(state.installed);
    search_level(regions, to_cover, uncovered, uncovered.count(), state);
}

ins_cell_set ins_installed_set(const ins_cell_grid& grid)
{
    ins_cell_set installed;
    for (int column = 0; column < ins_longitude_bands; ++column)
        for (int row = ins_region_first_row; row <= ins_region_last_row; ++row)
            if (grid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] != 0)
                installed.set(ins_cell_index(column, row));
    return installed;
}

ins_region_cover ins_find_region_cover(const ins_cell_set& installed, int limit, int* considered)
{
    ins_region_search_state state;
    // Only cells that some region covers can be covered.
    ins_cell_set coverable;
    for (const ins_cell_set& mask : ins_region_masks)
        coverable |= mask;
    state.installed = installed & coverable;
    state.limit = limit;
    state.visited.assign(region_set_count / 64, 0);
    ins_region_set regions = 0;
    ins_cell_set to_cover = state.installed;
    if (ins_cells_empty(to_cover))
        state.best = {0, 0};
    else
        ins_region_search(regions, to_cover, ins_cell_set{}, state);
    if (considered)
        *considered = state.considered;
    return state.best;
}

std::vector<int> ins_regions_for_cells(const ins_cell_grid& grid, int limit)
{
    const ins_region_cover best = ins_find_region_cover(ins_installed_set(grid), limit);
    std::vector<int> out;
    for (int i = 0; i < ins_region_count; ++i)
        if (best.regions & (ins_region_set{1} << i))
            out.push_back(i);
    return out;
}
