#pragma once
// The strip of column titles above a table: aligned with the table's column
// edges, it draws each title cut to its column and, on the sorted column, an
// arrow after it; a press and release on the same sortable title asks the
// model to sort by that column (the other way when it is already the sort
// column). The header follows the table it was made for and never owns
// table or model; it joins the model's views for its lifetime and draws
// nothing once the model has gone.
// Main thread only.
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/pnl_table_content.h"

#include <string>

class pnl_table;

class pnl_table_header : public gui_widget, public pnl_content_view {
public:
    pnl_table_header(pnl_table_content* model, pnl_table* table, const gui_text_style& text_style, gui_widget* parent);
    ~pnl_table_header() override;

    // ---- pnl_content_view ----
    void content_destroyed() override;
    void content_invalidated() override { mark_dirty(gui_dirty_width | gui_dirty_height); }

    // ---- gui_widget ----
    // The titles of every column in order, each followed by one blank.
    std::string get_text() override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override { m_pressed_column = -1; }
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    // The right edge of the table's last column.
    int measure_width() override;
    int measure_height(int width) override { return 17; }

    // The column whose edges hold x strictly, -1 when none.
    int column_at(float x);
    int pressed_column() const { return m_pressed_column; }
    pnl_table_content* model() const { return m_model; }

private:
    int columns();
    // The model sorts and the column is one it sorts by.
    bool sortable_column(int column);

    pnl_table_content* m_model;
    pnl_table* m_table;
    gui_text_style m_text_style;
    int m_pressed_column = -1;
};
