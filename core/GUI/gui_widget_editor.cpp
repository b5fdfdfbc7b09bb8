/*
 * Shows one widget's layout properties as an editable three-column table and adds new ones.
 * property_content maps the widget's property entries to rows, followed by three information rows.
 * It routes table edits to the widget's property setters and reports a change of row count when
 * polled. gui_widget_editor builds a button row and a placeholder, then hangs a scrolling_table
 * over the content in the placeholder. The key column offers only ids that are not set yet, plus
 * the row's own id, so an edit cannot give two rows the same id.
 */
#include "core/GUI/gui_widget_editor.h"

#include "core/GUI/gui_widget.h"
#include "core/GUI/pnl_table_style.h"
#include "core/GUI/scrolling_table.h"
#include "core/GUI/v11_ui_builder.h"

#include <algorithm>
#include <cstdio>

namespace {

// The command id is kept apart from the placeholder id, so that the builder's id lookups cannot
// confuse the button with the placeholder.
constexpr int add_property_command = 100 + 1;
constexpr int properties_placeholder = 100;
// Property ids run from 0 through gui_trace_repack, and every loop below walks that range.
constexpr int property_id_count = gui_trace_repack + 1;
constexpr int information_rows = 3;
// The labels are indexed by the information row's offset past the property rows, so their order is
// the order of the rows.
const char* const information_labels[information_rows] = {"Requested Dimensions", "Bounds", "Dimensions"};

// snprintf truncates at 127 characters; arguments that a pattern does not use are ignored, which
// is why callers pad with zeros.
std::string format(const char* pattern, int a, int b, int c, int d)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c, d);
    return buffer;
}

std::string joined(const std::vector<std::string>& pieces, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

// Whether the value fits the id: the same kind, and for an enumeration one
// of the id's values.
bool value_fits(int id, const gui_property_value& value)
{
    // An id whose kind matches no case falls through to false, so the caller then uses the default
    // value.
    switch (gui_property_kind_of(id)) {
    case gui_property_float_kind: return std::holds_alternative<float>(value);
    case gui_property_string_kind: return std::holds_alternative<std::string>(value);
    case gui_property_enumeration_kind: {
        const int* number = std::get_if<int>(&value);
        const std::vector<int>& values = gui_property_values(id);
        // A string or float value never fits an enumeration, and neither does an int that is not
        // in the id's list.
        return number && std::find(values.begin(), values.end(), *number) != values.end();
    }
    }
    return false;
}

} // namespace

gui_property_kind gui_property_kind_of(int id)
{
    switch (id) {
    case gui_pack_position:
    case gui_align_h:
    case gui_align_v:
    // Only these four ids are enumerations and only the background image is a string; every other
    // id is edited as a float.
    case gui_bkgnd_mode: return gui_property_enumeration_kind;
    case gui_bkgnd_image: return gui_property_string_kind;
    default: return gui_property_float_kind;
    }
}

const std::vector<int>& gui_property_values(int id)
{
    static const std::vector<int> positions{0, 1, 2, 3, 4, 5};
    static const std::vector<int> horizontal{gui_position_left, gui_position_right, gui_position_center,
                                             gui_position_fill};
    static const std::vector<int> vertical{gui_position_bottom, gui_position_top, gui_position_center,
                                           gui_position_fill};
    static const std::vector<int> backgrounds{6, 7, 8, 9, 10};
    // Every non-enumeration id gets this empty list, so callers can iterate without a kind check.
    static const std::vector<int> none;
    switch (id) {
    case gui_pack_position: return positions;
    case gui_align_h: return horizontal;
    case gui_align_v: return vertical;
    case gui_bkgnd_mode: return backgrounds;
    default: return none;
    }
}

gui_property_value gui_property_default(int id)
{
    switch (gui_property_kind_of(id)) {
    case gui_property_string_kind: return std::string();
    case gui_property_enumeration_kind: {
        const std::vector<int>& values = gui_property_values(id);
        // The fallback 11 is used only for an enumeration id with no listed values.
        return values.empty() ? 11 : values.front();
    }
    default: return 0.0f;
    }
}

// ---- property_content ----

int property_content::property_count() const { return static_cast<int>(m_widget->entries().size()); }

// For example, with 5 properties there are 8 rows, and rows 5 to 7 are the information rows.
int property_content::row_count() { return property_count() + information_rows; }

std::vector<int> property_content::key_choices(int own_id) const
{
    std::vector<int> ids;
    // The loop already includes own_id whenever it lies in range, so the later append only happens
    // for an id outside 0 to gui_trace_repack.
    for (int id = 0; id < property_id_count; ++id)
        if (id == own_id || !m_widget->find(id))
            ids.push_back(id);
    if (std::find(ids.begin(), ids.end(), own_id) == ids.end()) {
        ids.push_back(own_id);
        // Sorting keeps the list ascending after that append, so choice indices stay stable
        // between get_cell and cell_edited.
        std::sort(ids.begin(), ids.end());
    }
    return ids;
}

void property_content::get_cell(int column, int row, pnl_cell_content& out)
{
    const int count = property_count();
    // Rows outside the table leave out untouched.
    if (row < 0 || row >= count + information_rows)
        return;
    if (row >= count) {
        // With 5 properties, row 7 gives info 2, the "Dimensions" row, whose column 0 holds the
        // re-measure button.
        const int info = row - count;
        const gui_rect& r = m_widget->rect();
        if (column == 0 && info == 2) {
            out.kind = pnl_cell_image_button;
            out.text = "delete_keyframe.png";
            out.editable = 1;
        } else if (column == 1) {
            out.kind = pnl_cell_text;
            out.text = information_labels[info];
        } else if (column == 2) {
            out.kind = pnl_cell_text;
            const int width = r.right - r.left;
            if (info == 0)
                out.text = format("%d x %d (actual width: %d)", m_widget->get_measured_width(),
                                  m_widget->get_measured_height(width), width, 0);
            else if (info == 1)
                out.text = format("(%d,%d -> %d,%d)", r.left, r.bottom, r.right, r.top);
            else
                out.text = format("%d x %d", width, r.top - r.bottom, 0, 0);
        }
        return;
    }
    const gui_property_entry& entry = m_widget->entries()[static_cast<std::size_t>(row)];
    out.editable = 1;
    if (column == 0) {
        out.kind = pnl_cell_image_button;
        out.text = "delete_keyframe.png";
    } else if (column == 1) {
        // The choice index is the position of entry.id in key_choices, and it is always found
        // because key_choices includes the row's own id.
        const std::vector<int> ids = key_choices(entry.id);
        std::vector<std::string> names;
        for (int id : ids)
            names.push_back(gui_property_name(id));
        out.kind = pnl_cell_choice;
        out.text = joined(names, out.separator);
        out.value = static_cast<int>(std::find(ids.begin(), ids.end(), entry.id) - ids.begin());
        // Hovering the name explains what the property sets.
        out.help_text = gui_property_description(entry.id);
    } else if (column == 2) {
        switch (gui_property_kind_of(entry.id)) {
        case gui_property_float_kind:
            out.kind = pnl_cell_float;
            out.decimals = 2;
            if (const float* value = std::get_if<float>(&entry.value))
                out.float_value = *value;
            break;
        case gui_property_string_kind:
            out.kind = pnl_cell_text;
            if (const std::string* value = std::get_if<std::string>(&entry.value))
                out.text = *value;
            break;
        case gui_property_enumeration_kind: {
            const std::vector<int>& values = gui_property_values(entry.id);
            std::vector<std::string> names;
            for (int value : values)
                names.push_back(gui_property_value_name_text(value));
            out.kind = pnl_cell_choice;
            out.text = joined(names, out.separator);
            const int* value = std::get_if<int>(&entry.value);
            const auto at = value ? std::find(values.begin(), values.end(), *value) : values.end();
            // A stored value that is not an int, or that is not in the list, shows no selected
            // choice (-1).
            out.value = at == values.end() ? -1 : static_cast<int>(at - values.begin());
            break;
        }
        }
    }
}

void property_content::cell_edited(int column, int row, const pnl_cell_content& cell)
{
    const int count = property_count();
    // The re-measure button sits on the last information row, so this is checked before the range
    // test below, which would reject that row.
    if (row == count + 2 && column == 0) {
        // Measure again from scratch, print what came out, then lay the whole
        // branch out again.
        m_widget->mark_dirty(gui_dirty_width | gui_dirty_height);
        const int actual = m_widget->rect().right - m_widget->rect().left;
        const int width = m_widget->get_measured_width();
        const int height = m_widget->get_measured_height(actual);
        std::printf("%d, %d (for %d\n", width, height, actual);
        std::fflush(stdout);
        m_widget->mark_dirty(gui_dirty_all);
        return;
    }
    if (row < 0 || row >= count)
        return;
    // The entry is copied rather than referenced because remove_property below can change the
    // entries vector.
    const gui_property_entry entry = m_widget->entries()[static_cast<std::size_t>(row)];
    if (column == 0) {
        m_widget->remove_property(entry.id);
    } else if (column == 1) {
        const std::vector<int> ids = key_choices(entry.id);
        // An out-of-range choice index is ignored, and so is choosing the same key again.
        if (cell.value < 0 || cell.value >= static_cast<int>(ids.size()))
            return;
        const int id = ids[static_cast<std::size_t>(cell.value)];
        if (id == entry.id)
            return;
        m_widget->remove_property(entry.id);
        // The old value is kept when it fits the new key. For example, a float moved onto the
        // string key fails the check and gets an empty string instead.
        m_widget->set_property(id, value_fits(id, entry.value) ? entry.value : gui_property_default(id));
    } else if (column == 2) {
        switch (gui_property_kind_of(entry.id)) {
        case gui_property_float_kind: m_widget->set_float(entry.id, cell.float_value); break;
        case gui_property_string_kind: m_widget->set_string(entry.id, cell.text); break;
        case gui_property_enumeration_kind: {
            const std::vector<int>& values = gui_property_values(entry.id);
            if (cell.value >= 0 && cell.value < static_cast<int>(values.size()))
                m_widget->set_int(entry.id, values[static_cast<std::size_t>(cell.value)]);
            break;
        }
        }
    }
}

void property_content::poll_changes(bool& rows_changed, bool& selection_moved)
{
    const int count = property_count();
    // m_polled_count starts at -1, so the first poll always reports the rows as changed;
    // selection_moved is never set.
    rows_changed = count != m_polled_count;
    selection_moved = false;
    m_polled_count = count;
}

void property_content::selection(int& row, int& column)
{
    row = m_selected_row;
    // Only the row is tracked, from the last click; the column is reported as 0.
    column = 0;
}

// Each id can be set at most once, so the count reaching the id range means nothing is left to
// add.
bool property_content::can_add() const { return property_count() < property_id_count; }

void property_content::add()
{
    // The lowest unset id is added, so repeated adds fill the ids in ascending order.
    for (int id = 0; id < property_id_count; ++id)
        if (!m_widget->find(id)) {
            m_widget->set_property(id, gui_property_default(id));
            return;
        }
}

// ---- gui_widget_editor ----

gui_widget_editor::gui_widget_editor(gui_widget* widget)
    : gui_layout_widget_controller("gui_widget_editor"), m_content(widget)
{
    // The button row is packed at the bottom and the placeholder fills the rest; finish must run
    // before add_child_at so that the placeholder exists to be found.
    v11_ui_builder b(this);
    b.begin_packer("widget editor outer packer");
    b.pack_bottom();
    b.begin_row(gui_position_left, gui_position_center, "btns");
    b.set_padding(0, 0, 0, 8, 8);
    b.add_image_button("particle_editor/plus.png", add_property_command, true, true);
    b.end_container();
    b.pack_fill();
    b.add_placeholder(properties_placeholder);
    b.end_container();
    b.finish();

    // The table reads and edits through m_content, which is a member and so lives as long as the
    // editor.
    m_table = new scrolling_table("Hierarchy", &m_content, false, false, 30, pnl_table_style_preset(0));
    m_table->set_column(0, 30.0f, 0.0f);
    m_table->set_column(1, 150.0f, 1.0f);
    m_table->set_column(2, 120.0f, 1.0f);
    add_child_at(properties_placeholder, m_table);
}

void gui_widget_editor::run_command(int id)
{
    // can_add is checked again here, so that a run with the button disabled adds nothing.
    if (id == add_property_command && m_content.can_add())
        m_content.add();
}

bool gui_widget_editor::is_command_enabled(int id)
{
    // Every other command id is left enabled.
    return id != add_property_command || m_content.can_add();
}
