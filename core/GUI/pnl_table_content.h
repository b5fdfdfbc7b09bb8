#pragma once
// The model behind a table widget: how many columns and rows there are, one
// cell record filled on request, and the calls back that the table makes
// when the user selects, activates, toggles, edits or drags cells. Widgets
// never hold the data: a table asks the model for every cell it measures,
// paints or hits, every time.
//
// A model keeps the tables (and column headers) that show it and detaches
// them when it is destroyed, so a table may outlive its model: it then
// draws nothing, measures 0 rows and answers no input. The model never owns
// its views, and the views never own the model.
// Main thread only.
#include "core/GUI/gui_rect.h"

#include <string>
#include <vector>

class pnl_table;


// Cell kinds.
enum pnl_cell_kind : int {
    pnl_cell_none = 0,
    pnl_cell_text = 1,
    pnl_cell_int = 2,
    pnl_cell_float = 3,
    pnl_cell_choice = 4,
    pnl_cell_completed_text = 5,
    pnl_cell_image_button = 6,
    pnl_cell_option_toggle = 7,
    pnl_cell_show_hide_toggle = 8,
    pnl_cell_lock_toggle = 9,
    pnl_cell_link_toggle = 10,
};

// A completed-text cell's functions: the fill function replaces the
// completion list's entries from the edit text; the key function is called
// on TAB and answers non-zero when it changed the text (completed it).
using pnl_completion_fill = void (*)(const std::string& text, std::vector<std::string>& entries, void* data);
using pnl_completion_key = int (*)(std::string& text, void* data, int key_code, int key_flags);

// One cell, filled by the model; the table resets it to these defaults
// before every request.
struct pnl_cell_content {
    int kind = pnl_cell_none;
    int selected = 0;
    // 0 none; 1, 2 open; 3, 4 closed (2 and 4 clickable); 5 and above: no
    // triangle but its space is kept.
    int disclosure = 0;
    int indent = 0;
    // The text (kinds 1, 5), the options (4) or the image name (6).
    std::string text;
    char separator = '-';
    std::string prefix_image;
    int value = 0; // kind 2, the chosen option (4), the toggle state (7-10)
    float float_value = 0.0f;
    std::string background_image;
    int background_rows = 1;
    int background_row = 0;
    pnl_completion_fill completion_fill = nullptr;
    pnl_completion_key completion_key = nullptr;
    void* completion_data = nullptr;
    int decimals = 0;
    int colour_override = -1;
    int editable = 0;
    int selectable = 0;
    int draggable = 0;
    int activatable = 0;
    std::string help_text;
};

// The text a cell shows: the text (1, 5), "%d" of the value (2), the float
// with its decimals (3), the chosen option (4); empty for the other kinds.
std::string pnl_cell_display_text(const pnl_cell_content& cell);
// The choice cell's option at `index`: the piece of the text after `index`
// separators, up to the next one; empty past the last.
std::string pnl_choice_option(const std::string& text, char separator, int index);
// Every option, empty pieces included ("a--b": "a", "", "b").
std::vector<std::string> pnl_choice_options(const std::string& text, char separator);

// What a view other than a table (the column header) hears from its model.
class pnl_content_view {
public:
    virtual ~pnl_content_view() = default;
    // The model is being destroyed: forget it.
    virtual void content_destroyed() = 0;
    // Measure width and height again.
    virtual void content_invalidated() = 0;
};

class pnl_table_content {
public:
    pnl_table_content() = default;
    // Clears the model of every table and header still showing it.
    virtual ~pnl_table_content();
    pnl_table_content(const pnl_table_content&) = delete;
    pnl_table_content& operator=(const pnl_table_content&) = delete;

    virtual int column_count() = 0;
    virtual int row_count() = 0;
    virtual void get_cell(int column, int row, pnl_cell_content& out) = 0;
    virtual void cell_edited(int column, int row, const pnl_cell_content& cell) = 0;
    virtual void click(int column, int row, bool shift) = 0;
    virtual void activate(int column, int row) {}
    virtual void toggle_disclosure(int column, int row) = 0;
    virtual std::string column_title(int column) = 0;
    // 0 left, 1 centred, 2 right.
    virtual int column_title_alignment(int column) { return 0; }
    // A dragged row may be inserted before this row.
    virtual bool can_drop_at(int row) = 0;
    virtual void drop_at(int row) = 0;
    // 0 lets the row drag start.
    virtual int begin_drag(int column, int row, float x, float y, const gui_rect& cell_rect, int button) = 0;
    virtual bool is_sortable() { return false; }
    virtual bool is_column_sortable(int column) { return is_sortable(); }
    virtual void sort_by(int column, bool ascending) {}
    virtual int sort_column() { return -1; }
    virtual bool sort_ascending() { return true; }
    virtual bool default_sort_ascending() { return true; }

    // Every table and header measures its width and height again.
    void invalidate_views();

    // Views register themselves for their lifetime.
    void add_table(pnl_table* table);
    void remove_table(pnl_table* table);
    void add_header(pnl_content_view* header);
    void remove_header(pnl_content_view* header);
    const std::vector<pnl_table*>& tables() const { return m_tables; }

private:
    std::vector<pnl_table*> m_tables;
    std::vector<pnl_content_view*> m_headers;
};

// A model whose rows and selection change while it is shown.
class dynamic_table_content : public pnl_table_content {
public:
    // rows_changed: heights must be measured again; selection_moved: the
    // selection should be scrolled into view.
    virtual void poll_changes(bool& rows_changed, bool& selection_moved) = 0;
    // The selected cell, -1 when none.
    virtual void selection(int& row, int& column) = 0;

    // Every table scrolls the selected cell into view (nothing without a selection).
    void reveal_selection();
};
