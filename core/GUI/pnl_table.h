#pragma once
// The table widget: shows the cells of a model (pnl_table_content) in
// fixed-height rows and variable-width columns, paints them with its style,
// turns presses into calls back to the model (select, activate, toggle,
// disclose, edit, drag), edits text cells in place with the text-editing
// engine, opens option lists under choice cells and completion lists under
// completed-text cells (as the toolkit's overlay widget), and lets rows be
// dragged to a new place (the table is its own drag payload).
//
// Coordinates are the toolkit's: y grows upwards, so row 0 is the lowest row
// and the last row the highest; the rows touch the table's top and spare
// height is left below row 0. Column edges are relative to the table's left
// and are computed by layout from the requested widths and stretch factors
// (evenly without any).
//
// The table never owns its model. A model destroyed first detaches the
// table, which then draws nothing, measures 0 rows and answers no input.
// Main thread only.
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/pnl_table_content.h"
#include "core/GUI/pnl_table_style.h"
#include "core/OGL/OGLE.h"

#include <functional>
#include <string>
#include <vector>

// What the painter asks of the table it paints.
struct pnl_table_paint_calls {
    std::function<int(float x)> column_at;                // x relative to the table's left
    std::function<int(float y)> row_at;                   // y relative to the table's bottom
    std::function<gui_rect(int row, int column)> cell_rect;
    std::function<std::string(const pnl_cell_content&)> cell_text;
    std::function<void(OGL_draw_context&, const gui_rect& cell)> paint_editor;
};

// What one paint of a table takes besides its style, context and model.
struct pnl_table_paint_state {
    gui_rect table;
    gui_rect clip;
    int free_height = 0;
    int drop_row = -1;
    float pointer_x = -1, pointer_y = -1; // (-1, -1) when the pointer is not over the table
    int edited_column = -1, edited_row = -1;
};

// Paints the stripes, the visible cells and the drop line.
void pnl_table_paint(pnl_table_style& style, OGL_draw_context& context, const pnl_table_paint_state& state,
                     pnl_table_content& model, const pnl_table_paint_calls& calls);

class pnl_table : public gui_widget, public gui_drag_data, public OGLE {
public:
    // Copies the style and joins the model's tables (a null model shows nothing).
    pnl_table(pnl_table_content* model, const pnl_table_style& style, gui_widget* parent);
    // Leaves the model's tables; closes the overlay when it is this table.
    ~pnl_table() override;

    // ---- gui_commander ----
    // Only while a cell is edited.
    bool accepts_focus() override { return m_editing; }
    // The editing keys; every key is handled.
    bool handle_key(int character, int key_code, int key_flags) override;
    // Commits the edit.
    void focus_lost() override;

    // ---- gui_widget ----
    // The edited cell's rectangle, or the last edited one's (cell (0, 0) at
    // first): a scroll area keeps it in view.
    gui_rect get_bounds() override;
    gui_mouse_result get_help_text(float x, float y, std::string& out) override;
    // Rows from the last down to 0, each cell's text and a blank, a line feed per row.
    std::string get_text() override;
    // Each non-empty text of a cell meeting the table with its rectangle;
    // a later cell of the same text replaces the earlier.
    void list_test_items(gui_text_areas& out) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    // The open option or completion list.
    void draw_overlay(OGL_draw_context& context) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_hover(float x, float y) override;
    gui_mouse_result mouse_wheel(float x, float y, int clicks) override;
    // mc_text over the edited text cell, mc_button over selectable, editable
    // and image cells.
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    int drag_enter(float x, float y, gui_drag_data* payload) override;
    int drag_over(float x, float y, gui_drag_data* payload) override;
    void drag_leave(gui_drag_data* payload) override;
    int drop(float x, float y, gui_drag_data* payload) override;
    void layout() override;
    void overlay_dismissed() override;
    int measure_width() override;
    int measure_height(int width) override;

    // ---- gui_drag_data: the dragged row's outline ----
    void draw_drag_image(OGL_draw_context& context, float x, float y, int drop_state) override;

    // ---- Geometry (rectangles inside the table rectangle given) ----
    int column_count();
    int row_count();
    // Column i's right edge relative to the table's left: i x 10 before the
    // first layout; past the computed edges, steps of the last column's width.
    float column_edge(int column) const;
    // The height below row 0 that the rows leave free.
    int free_height(const gui_rect& table);
    gui_rect cell_rect(int row, int column, const gui_rect& table);
    // x relative to the table's left: 0..column count (an x on an edge is
    // the column after it).
    int column_at(float x);
    // y relative to the table's bottom: 0..row count.
    int row_at(float y, const gui_rect& table);

    struct hit {
        int column = -1, row = -1;
        pnl_cell_content cell;
        gui_rect rect; // shifted by the cell's indent
    };
    // The cell under the point (edges included), walking left past cells
    // whose indent moved them right of it; false when none.
    bool hit_test(float x, float y, hit& out);

    // ---- Editing ----
    // Starts editing a text cell: the whole text selected, keyboard focus
    // taken; a completed-text cell opens its completion list at (x, y).
    void start_editing(int column, int row, const pnl_cell_content& cell, float x, float y);
    // Stores the edit text into the cell by its kind and tells the model
    // (nothing when no cell is edited).
    void finish_editing();
    // Drops the edit without telling the model.
    void cancel_editing();
    bool editing() const { return m_editing; }
    int edited_column() const { return m_edit_column; }
    int edited_row() const { return m_edit_row; }
    const std::string& edit_text() const { return m_edit_text; }
    float horizontal_scroll() const { return m_horizontal_scroll; }

    // ---- Option and completion lists ----
    // The option list of a choice cell, under the cell (rectangle given).
    void open_option_list(int column, int row, const pnl_cell_content& cell, const gui_rect& cell_rect);
    // The completion list refreshed with the functions at (x, y): opened,
    // refilled or (without a fill function) closed.
    void refresh_completion_list(pnl_completion_fill fill, pnl_completion_key key, void* data, float x, float y);
    bool list_open() const { return m_list_open; }
    bool completion_list_open() const { return m_list_open && m_list_is_completion; }
    const gui_rect& list_rect() const { return m_list_rect; }
    const std::vector<std::string>& list_entries() const { return m_list_entries; }
    int first_visible_entry() const { return m_first_visible; }
    // Lines that fit the list: (height - 8) / line height.
    int visible_lines() const;

    pnl_table_content* model() const { return m_model; }
    const pnl_table_style& style() const { return m_style; }
    int drop_row() const { return m_drop_row; }

    // ---- OGLE host operations ----
    void host_text_bounds(OGLE_rect& out) override;
    void host_view_bounds(OGLE_rect& out) override;
    void host_set_content_height(float) override {}
    void host_scroll_to(float offset_x, float offset_y) override;
    void host_get_text(const char*& begin, const char*& end) override;
    void host_replace(int start, int end, const char* new_begin, const char* new_end) override;
    float host_line_height() override;
    float host_measure(const char* begin, const char* end) override;
    int host_fit(const char* begin, const char* end, float width) override;
    void host_draw_text(const char* begin, const char* end, float x, float y) override;
    void host_draw_mark(const OGLE_rect& rect) override;

protected:
    // The width asked for a column and its share of the spare width, in
    // column order (a column above the current count is not allowed).
    void set_requested_width(int column, float width, float stretch);
    std::vector<float>& column_edges() { return m_column_edges; }

private:
    friend class pnl_table_content;

    // The model is being destroyed.
    void model_destroyed();
    // The edited column's font: its style's, else the cell style's.
    gui_text_style& edited_text_style();
    OGL_font* edited_font();
    float list_line_height();
    // The list rectangle moved inside the screen area that holds it.
    void keep_list_on_screen();
    bool inside_list(float x, float y) const;
    bool inside_list_lines(float x, float y) const;
    // The entry at a height inside the lines, clamped to the entries.
    int list_entry_at(float y) const;
    void close_list();
    // The row a dragged row would go before at the height (0..row count).
    int drop_row_at(float y);
    void choose_option(float y);
    void paste_clipboard();
    void tab_to_next_cell(bool backward);
    void paint_editor(OGL_draw_context& context, const gui_rect& cell);
    // The press on an editable cell, by its kind.
    void press_editable(const hit& h, float x, float y, float content_left, int clicks);

    std::vector<float> m_column_edges;
    std::vector<float> m_requested_widths;
    std::vector<float> m_stretch;
    float m_pointer_x = -999.0f, m_pointer_y = -999.0f;
    bool m_list_pressed = false;
    pnl_table_content* m_model;
    int m_drag_column = -1, m_drag_row = -1;
    float m_press_x = 0, m_press_y = 0;
    float m_drag_left = 0, m_drag_bottom = 0, m_drag_right = 0, m_drag_top = 0;
    int m_drop_row = -1;
    bool m_list_open = false;
    bool m_list_is_completion = false;
    bool m_pressed_inside_list = false;
    // A release this soon (seconds) after the press that opened the option
    // list does not choose.
    static constexpr double list_release_delay = 0.4;
    double m_list_open_time = 9e9;
    gui_rect m_list_rect;
    std::vector<std::string> m_list_entries;
    int m_first_visible = 0;
    int m_list_column = 0, m_list_row = 0;
    std::string m_edit_text;
    int m_edit_column = 0, m_edit_row = 0;
    float m_horizontal_scroll = 0;
    float m_text_indent = 0;
    bool m_editing = false;
    bool m_text_drag = false;
    bool m_losing_focus = false; // inside focus_lost: the commit leaves the focus alone
    pnl_completion_fill m_completion_fill = nullptr;
    pnl_completion_key m_completion_key = nullptr;
    void* m_completion_data = nullptr;
    pnl_table_style m_style;
    OGL_draw_context* m_context = nullptr; // only while the editor paints
};
