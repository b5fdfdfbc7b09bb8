#pragma once
// The GUI editor's property pane: the layout properties of one widget as a
// table (key, value) with the widget's measured size, bounds and size below
// them, and a button that adds the lowest property not set yet. Keys and
// values are edited in place; the image button of a property row removes
// it, that of the "Dimensions" row measures the widget again and prints
// the result. The pane reads and changes only the widget's properties and
// dirty bits; it never owns the widget, and its owner deletes the pane
// before the widget can die under it.
// Main thread only.
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/pnl_table_content.h"

#include <string>
#include <vector>

class gui_widget;
class scrolling_table;

// How a property's value is shown and edited.
enum gui_property_kind : int { gui_property_float_kind, gui_property_string_kind, gui_property_enumeration_kind };
gui_property_kind gui_property_kind_of(int id);
// The values an enumeration property takes, in the order the editor lists them.
const std::vector<int>& gui_property_values(int id);
// The value a property gets when it is added or its key changes to a kind
// its old value does not fit.
gui_property_value gui_property_default(int id);

class property_content : public dynamic_table_content {
public:
    explicit property_content(gui_widget* widget) : m_widget(widget) {}

    int column_count() override { return 3; }
    // The widget's properties in ascending id, then "Requested Dimensions",
    // "Bounds" and "Dimensions" (the highest row).
    int row_count() override;
    void get_cell(int column, int row, pnl_cell_content& out) override;
    void cell_edited(int column, int row, const pnl_cell_content& cell) override;
    void click(int column, int row, bool shift) override { m_selected_row = row; }
    void toggle_disclosure(int column, int row) override {}
    std::string column_title(int column) override { return column == 1 ? "Value" : "Key"; }
    bool can_drop_at(int row) override { return false; }
    void drop_at(int row) override {}
    int begin_drag(int column, int row, float x, float y, const gui_rect& cell_rect, int button) override { return 1; }
    // The rows changed when the number of set properties did.
    void poll_changes(bool& rows_changed, bool& selection_moved) override;
    void selection(int& row, int& column) override;

    // Fewer than 28 properties are set.
    bool can_add() const;
    // The lowest id not set gets its default value.
    void add();

    gui_widget* widget() const { return m_widget; }

private:
    int property_count() const;
    // The key column's ids: those not set plus the row's own, ascending.
    std::vector<int> key_choices(int own_id) const;

    int m_selected_row = -1;
    gui_widget* m_widget;
    int m_polled_count = -1;
};

class gui_widget_editor : public gui_layout_widget_controller {
public:
    explicit gui_widget_editor(gui_widget* widget);

    // Command 101 adds a property.
    void run_command(int id) override;
    bool is_command_enabled(int id) override;

    property_content& content() { return m_content; }
    scrolling_table* table() const { return m_table; }

private:
    property_content m_content;
    scrolling_table* m_table = nullptr;
};
