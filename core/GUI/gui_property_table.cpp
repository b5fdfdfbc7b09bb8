/*
 * Maps property ids and value constants to their names and inspector descriptions, and keeps a
 * widget's properties in a vector sorted by id. Every lookup binary-searches that vector. A typed
 * lookup returns nothing when the stored value has another type. set_property and remove_property
 * call changed() after each edit that they make.
 */
#include "core/GUI/gui_property_table.h"

#include <algorithm>
#include <iterator>

namespace {

bool id_less(const gui_property_entry& entry, int id) { return entry.id < id; }

} // namespace

const char* gui_property_name(int id)
{
    static const char* const names[] = {
        "gui_padding_all",   "gui_padding_left",   "gui_padding_right",      "gui_padding_bottom",
        "gui_padding_top",   "gui_padding_horizontal", "gui_padding_vertical", "gui_margin_all",
        "gui_margin_left",   "gui_margin_right",   "gui_margin_bottom",      "gui_margin_top",
        "gui_pack_position", "gui_align_h",        "gui_align_v",            "gui_width",
        "gui_width_ratio",   "gui_width_extra_ratio", "gui_width_min",       "gui_width_max",
        "gui_height",        "gui_height_ratio",   "gui_height_extra_ratio", "gui_height_min",
        "gui_height_max",    "gui_bkgnd_image",    "gui_bkgnd_mode",         "gui_trace_repack"};
    // Ids run from 0 to gui_trace_repack; anything else gives "INVALID".
    return id >= 0 && id <= gui_trace_repack ? names[id] : "INVALID";
}

const char* gui_property_description(int id)
{
    // Ids 0-11 (paddings, margins) and 27 have none. The texts are the
    // inspector's as they have always read, misspellings included.
    static const char* const descriptions[] = {"",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "",
                                               "alignment to pack within parent",
                                               "horizontal alignment within parent",
                                               "vertical alignmetn within parent",
                                               "override: fixed width",
                                               "override: width ratio of parent",
                                               "extra width as parcent from parent",
                                               "limit: minimum width",
                                               "limit: maximum width",
                                               "override: fixed height",
                                               "override: height as ratio of parent",
                                               "extra height as ratio of parent",
                                               "limit: minimum height",
                                               "limit: maximum height",
                                               "bkgnd image resource name",
                                               "bkgnd image alignemnt",
                                               ""};
    // Keeps the description table the same length as the id range.
    static_assert(std::size(descriptions) == gui_trace_repack + 1);
    return id >= 0 && id <= gui_trace_repack ? descriptions[id] : "";
}

const char* gui_property_value_name_text(int value)
{
    static const char* const names[] = {"gui_position_left",    "gui_position_right",   "gui_position_bottom",
                                        "gui_position_top",     "gui_position_center",  "gui_position_fill",
                                        "gui_bkgnd_stretch_x",  "gui_bkgnd_stretch_y",  "gui_bkgnd_stretch_xy",
                                        "gui_bkgnd_flood",      "gui_bkgnd_zoom"};
    // Covers the pack positions and the background modes; other values give "INVALID".
    return value >= 0 && value <= gui_bkgnd_zoom ? names[value] : "INVALID";
}

void gui_property_table::set_property(int id, gui_property_value value)
{
    // lower_bound keeps the vector sorted: an existing id is overwritten in place, otherwise the
    // entry goes in at its sorted spot. changed() runs even when the new value equals the old one.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, id_less);
    if (it != m_entries.end() && it->id == id)
        it->value = std::move(value);
    else
        m_entries.insert(it, gui_property_entry{id, std::move(value)});
    changed();
}

void gui_property_table::remove_property(int id)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id, id_less);
    // Removing an absent id changes nothing and sends no notification.
    if (it == m_entries.end() || it->id != id)
        return;
    m_entries.erase(it);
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
    // The type must match: an int stored under the id is not returned as a float.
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
    // Fallback chain: the first id holding a float wins, else the second, else `fallback`.
    if (std::optional<float> value = find_float(id1))
        return *value;
    return find_float(id2).value_or(fallback);
}

float gui_property_table::get_float(int id1, int id2, int id3, float fallback) const
{
    // Adds one more step in front of the two-id chain, as read_paddings uses for side, axis, then
    // all.
    if (std::optional<float> value = find_float(id1))
        return *value;
    return get_float(id2, id3, fallback);
}
