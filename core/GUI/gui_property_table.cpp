#include "core/GUI/gui_property_table.h"

#include <algorithm>

namespace {

bool id_less(const gui_property_entry& entry, int id) { return entry.id < id; }

} // namespace

const char* gui_property_value_name_text(int value)
{
    static const char* const names[] = {"gui_position_left",    "gui_position_right",   "gui_position_bottom",
                                        "gui_position_top",     "gui_position_center",  "gui_position_fill",
                                        "gui_bkgnd_stretch_x",  "gui_bkgnd_stretch_y",  "gui_bkgnd_stretch_xy",
                                        "gui_bkgnd_flood",      "gui_bkgnd_zoom"};
    return value >= 0 && value <= gui_bkgnd_zoom ? names[value] : "INVALID";
}

void gui_property_table::set_property(int id, gui_property_value value)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, id_less);
    if (it != m_entries.end() && it->id == id)
        it->value = std::move(value);
    else
        m_entries.insert(it, gui_property_entry{id, std::move(value)});
    changed();
}

const gui_property_entry* gui_property_table::find(int id) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, id_less);
    return it != m_entries.end() && it->id == id ? &*it : nullptr;
}

std::optional<float> gui_property_table::find_float(int id) const
{
    const gui_property_entry* entry = find(id);
    if (const float* value = entry ? std::get_if<float>(&entry->value) : nullptr)
        return *value;
    return std::nullopt;
}

std::optional<int> gui_property_table::find_int(int id) const
{
    const gui_property_entry* entry = find(id);
    if (const int* value = entry ? std::get_if<int>(&entry->value) : nullptr)
        return *value;
    return std::nullopt;
}

const std::string* gui_property_table::find_string(int id) const
{
    const gui_property_entry* entry = find(id);
    return entry ? std::get_if<std::string>(&entry->value) : nullptr;
}

float gui_property_table::get_float(int id1, int id2, float fallback) const
{
    if (std::optional<float> value = find_float(id1))
        return *value;
    return find_float(id2).value_or(fallback);
}

float gui_property_table::get_float(int id1, int id2, int id3, float fallback) const
{
    if (std::optional<float> value = find_float(id1))
        return *value;
    return get_float(id2, id3, fallback);
}
