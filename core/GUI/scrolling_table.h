#pragma once
// The usual arrangement of a table: an optional column header with a
// separator line above, then the table inside a vertical scroll area that
// fills the rest. Every frame it polls the model and keeps the selection in
// view: at once when only the selection moved, two frames later when rows
// changed too (after the new rows have been laid out).
// The scrolling table owns its table; the model belongs to the caller and
// either outlives the scrolling table or is destroyed first (the table and
// header then forget it).
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

#include <string>

class dynamic_table;
class dynamic_table_content;
class gui_scroll_controller;
struct pnl_table_style;

class scrolling_table : public gui_widget_controller {
public:
    // background_colour -1: no background behind the rows.
    scrolling_table(std::string debug_name, dynamic_table_content* model, bool with_header, bool horizontal_scrolling,
                    int background_colour, const pnl_table_style& style);
    ~scrolling_table() override;

    // Per frame: the delayed scroll, then the poll.
    void prepare() override;

    // Replaces the placeholder column 0 (width 100, stretch 1) and adds the others in order.
    void set_column(int column, float width, float stretch);
    // The selection's rectangle to the scroll area.
    void scroll_selection_into_view();

    dynamic_table* table() const { return m_table; }
    gui_scroll_controller* scroll_area() const { return m_scroll_area; }
    // Frames left before the delayed scroll, -1 when none is pending.
    int scroll_delay() const { return m_scroll_delay; }

private:
    dynamic_table* m_table;
    gui_scroll_controller* m_scroll_area = nullptr;
    int m_scroll_delay = -1;
};
