#pragma once
// Numbered layout and style properties of a widget (paddings, margins, pack
// position, alignment, size overrides, background image): a short list kept
// sorted by id, at most one value per id, each an int, a float, a string or
// nothing. A reader names the kind it expects; a value of another kind counts
// as absent, so a padding set as an int is not a padding.
// Main thread only.
#include <optional>
#include <string>
#include <variant>
#include <vector>

enum gui_property_id : int {
    gui_padding_all = 0,
    gui_padding_left = 1,
    gui_padding_right = 2,
    gui_padding_bottom = 3,
    gui_padding_top = 4,
    gui_padding_horizontal = 5,
    gui_padding_vertical = 6,
    gui_margin_all = 7,
    gui_margin_left = 8,
    gui_margin_right = 9,
    gui_margin_bottom = 10,
    gui_margin_top = 11,
    gui_pack_position = 12,
    gui_align_h = 13,
    gui_align_v = 14,
    gui_width = 15,
    gui_width_ratio = 16,
    gui_width_extra_ratio = 17,
    gui_width_min = 18,
    gui_width_max = 19,
    gui_height = 20,
    gui_height_ratio = 21,
    gui_height_extra_ratio = 22,
    gui_height_min = 23,
    gui_height_max = 24,
    gui_bkgnd_image = 25,
    gui_bkgnd_mode = 26,
    gui_trace_repack = 27,
};

// Values of the position, alignment and background-mode properties.
enum gui_property_value_name : int {
    gui_position_left = 0,
    gui_position_right = 1,
    gui_position_bottom = 2,
    gui_position_top = 3,
    gui_position_center = 4,
    gui_position_fill = 5,
    gui_bkgnd_stretch_x = 6,
    gui_bkgnd_stretch_y = 7,
    gui_bkgnd_stretch_xy = 8,
    gui_bkgnd_flood = 9,
    gui_bkgnd_zoom = 10,
};

// The name of a property id ("gui_padding_all" ... "gui_trace_repack"),
// "INVALID" outside 0..27.
const char* gui_property_name(int id);
// What a property id sets, as the widget inspector explains it ("override:
// fixed width" for gui_width); empty for the paddings, the margins,
// gui_trace_repack and any other id.
const char* gui_property_description(int id);
// The name of a property value ("gui_position_left" ... "gui_bkgnd_zoom"),
// "INVALID" outside 0..10.
const char* gui_property_value_name_text(int value);

using gui_property_value = std::variant<std::monostate, int, float, std::string>;

struct gui_property_entry {
    int id;
    gui_property_value value;
};

class gui_property_table {
public:
    gui_property_table() = default;
    virtual ~gui_property_table() = default;

    // Replaces the value of the id (its kind may change) or inserts it at its
    // sorted place, then calls changed.
    void set_property(int id, gui_property_value value);
    void set_int(int id, int value) { set_property(id, value); }
    void set_float(int id, float value) { set_property(id, value); }
    void set_string(int id, std::string value) { set_property(id, std::move(value)); }

    // Takes the id's value out, then calls changed; nothing when it has none.
    void remove_property(int id);

    const gui_property_entry* find(int id) const;
    std::optional<float> find_float(int id) const;
    std::optional<int> find_int(int id) const;
    const std::string* find_string(int id) const;
    // The float of the first id that holds one, else the default.
    float get_float(int id1, int id2, float fallback) const;
    float get_float(int id1, int id2, int id3, float fallback) const;

    const std::vector<gui_property_entry>& entries() const { return m_entries; }

protected:
    // Called after every change.
    virtual void changed() {}

private:
    std::vector<gui_property_entry> m_entries;
};
