#pragma once
// The GPU's busy time in one frame: a sorted list of disjoint intervals of
// timestamps. One thread (the one reporting the frame's timers).
#include <cstdint>
#include <vector>

class gfx_busy_intervals {
public:
    // Adds [start, end], merging it with every interval it overlaps or touches.
    void add(std::uint64_t start, std::uint64_t end);
    // Sum of end minus start over the intervals.
    std::uint64_t total() const;
    // Boundaries in pairs: start, end, start, end, ...
    const std::vector<std::uint64_t>& boundaries() const { return m_bounds; }

private:
    std::vector<std::uint64_t> m_bounds;
};
