#pragma once
// The table used with a model whose rows and selection change while shown
// (dynamic_table_content): it keeps its column header, takes the requested
// column widths, and tells whether the model's rows or selection changed
// since the last poll. The header is deleted with the table unless it was
// placed in the widget tree, which then deletes it.
// Main thread only.
#include "core/GUI/pnl_table.h"

class pnl_table_header;

class dynamic_table : public pnl_table {
public:
    dynamic_table(dynamic_table_content* model, const pnl_table_style& style, gui_widget* parent);
    ~dynamic_table() override;

    // The selected cell's rectangle; without a valid selection the last
    // cell's, or an empty rectangle at the left and bottom with no cells.
    virtual gui_rect selection_rect();
    // Polls; true when the selection moved.
    virtual bool selection_moved();
    // Polls the model; rows that changed are measured again.
    virtual void poll_changes(bool& rows_changed, bool& selection_moved);

    // Columns in order: the width asked for and the share of the spare
    // width; a column above the current count is not allowed.
    void set_column(int column, float width, float stretch);

    void set_header(pnl_table_header* header) { m_header = header; }
    pnl_table_header* header() const { return m_header; }
    // Set once the header is placed in the widget tree (the tree owns it then).
    void set_header_in_tree(bool in_tree) { m_header_in_tree = in_tree; }
    // The model, while it lives (the base forgets it when it is destroyed).
    dynamic_table_content* dynamic_model() const;

private:
    pnl_table_header* m_header = nullptr;
    bool m_header_in_tree = false;
};
