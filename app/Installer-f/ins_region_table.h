#pragma once
// The 21 scenery regions of the world map: for each its cells (a bit set of
// 10-degree cells), its name and its map image, and the passage between a
// selection of regions and the cell grid that the install engine reads.
// Regions overlap; rows 0..2 (south of 60 degrees south) belong to none.
// Main thread only (the table is built once, by the first world map).
#include "core/installer/ins_globals.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int ins_region_count = 21;
// What a hit test answers where no region is.
inline constexpr int ins_no_region = 21;
// The rows any region may hold.
inline constexpr int ins_region_first_row = 3;
inline constexpr int ins_region_last_row = 17;

// Cell index of a cell: column * 18 + row (0..647).
constexpr int ins_cell_index(int column, int row) { return column * ins_latitude_bands + row; }

// A set of cells: bit i % 64 of word i / 64 stands for cell index i.
struct ins_cell_set {
    static constexpr int word_count = 11;
    std::array<std::uint64_t, word_count> words{};

    void set(int cell) { words[static_cast<std::size_t>(cell >> 6)] |= std::uint64_t{1} << (cell & 63); }
    void reset(int cell) { words[static_cast<std::size_t>(cell >> 6)] &= ~(std::uint64_t{1} << (cell & 63)); }
    bool test(int cell) const { return (words[static_cast<std::size_t>(cell >> 6)] >> (cell & 63)) & 1; }
    int count() const
    {
        int n = 0;
        for (std::uint64_t w : words)
            n += std::popcount(w);
        return n;
    }
    ins_cell_set& operator|=(const ins_cell_set& other)
    {
        for (int i = 0; i < word_count; ++i)
            words[static_cast<std::size_t>(i)] |= other.words[static_cast<std::size_t>(i)];
        return *this;
    }
    // The cells of this set that are not in the other.
    ins_cell_set minus(const ins_cell_set& other) const
    {
        ins_cell_set out;
        for (int i = 0; i < word_count; ++i)
            out.words[static_cast<std::size_t>(i)] =
                    words[static_cast<std::size_t>(i)] & ~other.words[static_cast<std::size_t>(i)];
        return out;
    }
    ins_cell_set operator&(const ins_cell_set& other) const
    {
        ins_cell_set out;
        for (int i = 0; i < word_count; ++i)
            out.words[static_cast<std::size_t>(i)] =
                    words[static_cast<std::size_t>(i)] & other.words[static_cast<std::size_t>(i)];
        return out;
    }
    bool operator==(const ins_cell_set&) const = default;
};

// True when no cell is set.
bool ins_cells_empty(const ins_cell_set& cells);

// The region table: one cell set per region once built, empty before.
extern std::vector<ins_cell_set> ins_region_masks;
// The regions' names (for the log) and image names, by region.
extern const std::array<std::string, ins_region_count> ins_region_names;
extern const std::array<std::string, ins_region_count> ins_region_images;

// Builds the table when it is empty: each region's rectangles and single
// cells, limited to columns 0..35 and rows 3..17.
void ins_build_region_masks();

// Which regions are selected, by region index (all 21 once filled).
using ins_region_selection = std::map<int, bool>;

// Clears every cell of the grid that some region covers, then sets every
// cell of every selected region's mask. Rows 0..2 and the cells of rows 3..17
// that no region covers keep what they hold: no selection can reach them, so
// installed scenery there is never marked for deletion.
void ins_regions_to_cells(const ins_region_selection& selection, const std::vector<ins_cell_set>& masks,
                          ins_cell_grid& grid);
