/*
 * Wraps pnl_table for a dynamic_table_content model. The table reaches the model through the
 * base's model() and asks it for the selection and for what changed. When rows changed, it marks
 * its height dirty so the layout measures it again.
 */
#include "core/GUI/dynamic_table.h"

#include "core/GUI/pnl_table_header.h"

dynamic_table::dynamic_table(dynamic_table_content* model, const pnl_table_style& style, gui_widget* parent)
    : pnl_table(model, style, parent)
{
}

dynamic_table::~dynamic_table()
{
    // When the tree owns the header, deleting it here as well would free it twice.
    if (!m_header_in_tree)
        delete m_header;
}

dynamic_table_content* dynamic_table::dynamic_model() const
{
    // Made on a dynamic model; the base drops it to null when it dies.
    return static_cast<dynamic_table_content*>(model());
}

gui_rect dynamic_table::selection_rect()
{
    const gui_rect table = rect();
    const int rows = row_count(), columns = column_count();
    int row = -1, column = -1;
    if (dynamic_table_content* model = dynamic_model())
        model->selection(row, column);
    if (row >= 0 && row < rows && column >= 0 && column < columns)
        return cell_rect(row, column, table);
    if (rows > 0 && columns > 0)
        return cell_rect(rows - 1, columns - 1, table);
    return {table.left, table.bottom, table.left, table.bottom};
}

void dynamic_table::poll_changes(bool& rows_changed, bool& moved)
{
    rows_changed = false;
    moved = false;
    dynamic_table_content* model = dynamic_model();
    if (!model)
        return;
    model->poll_changes(rows_changed, moved);
    if (rows_changed)
        mark_dirty(gui_dirty_height);
}

bool dynamic_table::selection_moved()
{
    bool rows_changed = false, moved = false;
    poll_changes(rows_changed, moved);
    return moved;
}

void dynamic_table::set_column(int column, float width, float stretch)
{
    // A column equal to the current count appends its edge; an existing column keeps its edge and
    // only its requested width changes.
    if (static_cast<int>(column_edges().size()) == column)
        column_edges().push_back(width);
    set_requested_width(column, width, stretch);
}
