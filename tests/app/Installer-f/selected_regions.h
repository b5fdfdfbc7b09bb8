#pragma once
// The regions that a world map's selection has on, for the tests of the
// scenery picker and the wizards that show it. Test threads only.
#include "app/Installer-f/ins_region_table.h"

#include <set>

inline std::set<int> selected_regions(const ins_region_selection& selection)
{
    std::set<int> out;
    for (const auto& [region, on] : selection)
        if (on)
            out.insert(region);
    return out;
}
