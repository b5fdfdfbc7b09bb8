#include "core/gfx/gfx_busy_intervals.h"

#include <algorithm>

void gfx_busy_intervals::add(std::uint64_t start, std::uint64_t end)
{
    // First interval whose end reaches the new start, and the first one that
    // starts after the new end: everything between merges with [start, end].
    std::size_t pairs = m_bounds.size() / 2;
    std::size_t first = 0;
    while (first < pairs && m_bounds[first * 2 + 1] < start)
        ++first;
    std::size_t last = first;
    while (last < pairs && m_bounds[last * 2] <= end)
        ++last;
    if (first < last) {
        start = std::min(start, m_bounds[first * 2]);
        end = std::max(end, m_bounds[last * 2 - 1]);
    }
    auto begin = m_bounds.begin();
    m_bounds.erase(begin + static_cast<std::ptrdiff_t>(first * 2), begin + static_cast<std::ptrdiff_t>(last * 2));
    std::uint64_t merged[2] = {start, end};
    m_bounds.insert(m_bounds.begin() + static_cast<std::ptrdiff_t>(first * 2), merged, merged + 2);
}

std::uint64_t gfx_busy_intervals::total() const
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i + 1 < m_bounds.size(); i += 2)
        sum += m_bounds[i + 1] - m_bounds[i];
    return sum;
}
