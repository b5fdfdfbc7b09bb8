/*
 * Gives tests a table model whose cells live in a plain row-major store that they can set, read
 * back and inspect, plus a table subclass that exposes requested column widths. The table reads
 * cells through get_cell, which also counts how often it is called. Its edit, click, activate,
 * disclosure, drop and drag callbacks each append a line to log, so a test can compare the log
 * with the calls it expects. fill must run before at, click or cell_edited, because those index
 * cells without bounds checks. fill_one_row_per_kind builds a fill and then rewrites each row so
 * that row index equals cell kind.
 */
#pragma once
// A table model of cells that tests set, logging every call back, and a
// table whose requested column widths tests can set.
#include "core/GUI/pnl_table.h"

#include <set>
#include <string>
#include <vector>

namespace table_test {

class grid_model : public pnl_table_content {
public:
    int column_count() override { return columns; }
    // The row count is the size of the outer store, while column_count reports the separate
    // columns field, so the two can disagree if a test edits cells by hand.
    int row_count() override { return static_cast<int>(cells.size()); }
    void get_cell(int column, int row, pnl_cell_content& out) override
    {
        ++cell_requests;
        // Out-of-range coordinates leave out untouched, but the request is still counted above.
        if (row >= 0 && row < row_count() && column >= 0 && column < static_cast<int>(cells[row].size()))
            out = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    void cell_edited(int column, int row, const pnl_cell_content& cell) override
    {
        log.push_back("edited " + where(column, row) + " text=" + cell.text + " value=" + std::to_string(cell.value));
        // With store_edits false the cell keeps its old content, yet the edit is still logged and
        // kept in last_edit.
        if (store_edits)
            cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = cell;
        last_edit = cell;
    }
    void click(int column, int row, bool shift) override
    {
        log.push_back("click " + where(column, row) + (shift ? " shift" : ""));
        // With select_on_click on, the clicked cell's selected flag is set to 1 and is never
        // cleared here.
        if (select_on_click)
            cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].selected = 1;
    }
    void activate(int column, int row) override { log.push_back("activate " + where(column, row)); }
    void toggle_disclosure(int column, int row) override { log.push_back("disclose " + where(column, row)); }
    std::string column_title(int column) override { return "C" + std::to_string(column); }
    // Every row accepts a drop unless a test has put it in refused_rows.
    bool can_drop_at(int row) override { return refused_rows.count(row) == 0; }
    void drop_at(int row) override { log.push_back("drop " + std::to_string(row)); }
    int begin_drag(int column, int row, float, float, const gui_rect&, int) override
    {
        log.push_back("begin_drag " + where(column, row));
        return drag_answer;
    }

    static std::string where(int column, int row) { return std::to_string(column) + "," + std::to_string(row); }
    // The arguments are column then row, but the store is indexed row first; nothing checks the
    // range.
    pnl_cell_content& at(int column, int row)
    {
        return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    // `rows` rows of `columns` cells of the kind, text "r<row>c<column>".
    void fill(int rows, int columns_wanted, int kind, int editable)
    {
        columns = columns_wanted;
        // assign discards any earlier cells, so a second fill starts from default cells.
        cells.assign(static_cast<std::size_t>(rows), std::vector<pnl_cell_content>(static_cast<std::size_t>(columns)));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                pnl_cell_content& cell = at(c, r);
                cell.kind = kind;
                cell.editable = editable;
                cell.text = "r" + std::to_string(r) + "c" + std::to_string(c);
            }
    }

    int columns = 1;
    std::vector<std::vector<pnl_cell_content>> cells; // [row][column]
    std::vector<std::string> log;
    std::set<int> refused_rows;
    int drag_answer = 0;
    bool store_edits = true;
    bool select_on_click = false;
    int cell_requests = 0;
    pnl_cell_content last_edit;
};

// One row per cell kind, 0 at the bottom to 10 at the top, in one column;
// every cell editable.
inline void fill_one_row_per_kind(grid_model& model)
{
    // Eleven rows of one column, so row index k is the cell of kind k after the loop.
    model.fill(11, 1, 0, 1);
    for (int kind = 0; kind <= 10; ++kind) {
        pnl_cell_content& cell = model.at(0, kind);
        cell.kind = kind;
        // The choice cell gets value 1 and every other kind gets 7.
        cell.value = kind == pnl_cell_choice ? 1 : 7;
        cell.float_value = 2.5f;
        cell.decimals = 2;
        // The choice cell gets its own option text and the image button's text is replaced next,
        // so only the other kinds carry "k<kind>".
        cell.text = kind == pnl_cell_choice ? "red-green-blue" : "k" + std::to_string(kind);
        if (kind == pnl_cell_image_button)
            cell.text = "disclose.png";
    }
}

class table : public pnl_table {
public:
    using pnl_table::pnl_table;
    using pnl_table::set_requested_width;
};

} // namespace table_test
