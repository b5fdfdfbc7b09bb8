// The column header's sort clicks, the dynamic table's columns, polls and
// selection rectangle, and the scrolling table's delayed scroll to the
// selection and its lifetimes with and without the header in the tree.
#include "core/GUI/pnl_table_header.h"

#include "core/GUI/dynamic_table.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/pnl_table_style.h"
#include "core/GUI/scrolling_table.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gui_test::controller;
using gui_test::widget;

// Rows of one text cell per column; the sort, the selection and the row
// count are the test's to set, and every sort request is logged.
class list_model : public dynamic_table_content {
public:
    int column_count() override { return columns; }
    int row_count() override { return rows; }
    void get_cell(int column, int row, pnl_cell_content& out) override
    {
        out.kind = pnl_cell_text;
        out.text = "r" + std::to_string(row);
    }
    void cell_edited(int, int, const pnl_cell_content&) override {}
    void click(int, int, bool) override {}
    void toggle_disclosure(int, int) override {}
    std::string column_title(int column) override { return "Title" + std::to_string(column); }
    bool can_drop_at(int) override { return false; }
    void drop_at(int) override {}
    int begin_drag(int, int, float, float, const gui_rect&, int) override { return 1; }
    bool is_sortable() override { return sortable; }
    void sort_by(int column, bool ascending) override
    {
        sorts.push_back(std::to_string(column) + (ascending ? " up" : " down"));
        sorted_column = column;
        sorted_ascending = ascending;
    }
    int sort_column() override { return sorted_column; }
    bool sort_ascending() override { return sorted_ascending; }
    bool default_sort_ascending() override { return false; }
    // Change is reported against the values seen at the previous poll, which are then updated:
    // with rows going from 4 to 5, the first poll reports rows_changed and a second poll with
    // nothing new reports false for both.
    void poll_changes(bool& rows_changed, bool& moved) override
    {
        rows_changed = rows != polled_rows;
        moved = selected_row != polled_selection;
        polled_rows = rows;
        polled_selection = selected_row;
    }
    void selection(int& row, int& column) override
    {
        row = selected_row;
        // A selected row always reports column 0, and no selection reports -1 for both.
        column = selected_row >= 0 ? 0 : -1;
    }

    int columns = 3;
    int rows = 4;
    bool sortable = true;
    int sorted_column = -1;
    bool sorted_ascending = true;
    int selected_row = -1;
    // polled_rows starts equal to rows, so a first poll with nothing changed reports no change.
    int polled_rows = 4, polled_selection = -1;
    std::vector<std::string> sorts;
};

class TableHeader : public gui_test::pointer_test {
protected:
    // Three 50-wide columns fill the table's 0..150 width, and the header spans the same width in
    // the band 150..167 above the table.
    TableHeader()
    {
        top = new widget("top", nullptr);
        top->set_rect({0, 0, 200, 200});
        owner.set_root_widget(top);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
        table = new dynamic_table(&model, pnl_table_style_preset(0), top);
        for (int i = 0; i < 3; ++i)
            table->set_column(i, 50.0f, 0.0f);
        table->set_rect({0, 0, 150, 100});
        header = new pnl_table_header(&model, table, pnl_table_style_preset(0).header_text_style, top);
        header->set_rect({0, 150, 150, 167});
        top->set_children_order({header, table});
        // A first layout fixes the column edges, which column_at and the header's clicks depend
        // on.
        table->update_layout(nullptr);
    }
    void TearDown() override
    {
        gui_reset_mouse_state();
        pointer_test::TearDown();
    }
    void click(float x, float y)
    {
        press(x, y);
        release(x, y);
    }

    list_model model;
    controller owner{"owner", nullptr};
    widget* top = nullptr;
    dynamic_table* table = nullptr;
    pnl_table_header* header = nullptr;
};

TEST_F(TableHeader, ClicksOnASortableTitleSortByDefaultThenTheOtherWay)
{
    // x 75 lies in column 1 (50..100) and y 158 in the header band; the model's default direction
    // is descending, so a first sort comes out "1 down".
    click(75, 158);
    EXPECT_EQ(model.sorts, (std::vector<std::string>{"1 down"})) << "a new sort column takes the default direction";
    click(75, 158);
    EXPECT_EQ(model.sorts, (std::vector<std::string>{"1 down", "1 up"}));
    // Switching to column 0 starts again from the default direction.
    click(25, 158);
    ASSERT_FALSE(model.sorts.empty());
    EXPECT_EQ(model.sorts.back(), "0 down");
    EXPECT_EQ(header->pressed_column(), -1);

    // Press on one title, release on another: no sort, no pressed look left.
    model.sorts.clear();
    press(25, 158);
    EXPECT_EQ(header->pressed_column(), 0);
    release(125, 158);
    EXPECT_TRUE(model.sorts.empty());
    EXPECT_EQ(header->pressed_column(), -1);

    // Exactly on an edge is no column.
    EXPECT_EQ(header->column_at(50), -1);
    // Column 0 ends at 50, so the pixel on the edge belongs to no column and 51 is already column
    // 1.
    EXPECT_EQ(header->column_at(51), 1);
    int cursor = 0;
    EXPECT_EQ(header->query_cursor(51, 158, cursor), gui_handled);
    // Each title is followed by a space, including the last.
    EXPECT_EQ(header->get_text(), "Title0 Title1 Title2 ");
    EXPECT_EQ(header->measure_width(), 150);
    // The header's height of 17 matches its band 150..167.
    EXPECT_EQ(header->measure_height(150), 17);
}

TEST_F(TableHeader, AModelThatDoesNotSortLeavesPressesToOthers)
{
    model.sortable = false;
    // Calling mouse_down directly shows the header refuses a press when the model is not sortable.
    EXPECT_EQ(header->mouse_down(75, 158, 0, 1), gui_not_handled);
    int cursor = 0;
    EXPECT_EQ(header->query_cursor(75, 158, cursor), gui_not_handled);
    click(75, 158);
    EXPECT_TRUE(model.sorts.empty());
}

TEST_F(TableHeader, TheDynamicTablePollsMeasuresAndRectanglesItsSelection)
{
    // Requested widths: the provisional edge only for the next column.
    auto* fresh = new dynamic_table(&model, pnl_table_style_preset(0), top);
    fresh->set_column(0, 40.0f, 1.0f);
    EXPECT_EQ(fresh->column_edge(0), 40.0f) << "provisional until the first layout";
    fresh->set_column(0, 60.0f, 1.0f);
    EXPECT_EQ(fresh->column_edge(0), 40.0f) << "a column set again keeps its provisional edge";
    // Column 0's last request is 60 and it repeats for columns 1 and 2: 60 + 2 * 60 = 180.
    EXPECT_EQ(fresh->measure_width(), 60 + 2 * 60) << "the last requested width repeats for the other columns";
    delete fresh;

    const gui_rect r = table->rect();
    // cell_rect takes row then column, so (3, 2) is row 3, column 2, the table's last cell.
    EXPECT_EQ(table->selection_rect(), table->cell_rect(3, 2, r)) << "no selection: the last cell";
    model.selected_row = 1;
    EXPECT_EQ(table->selection_rect(), table->cell_rect(1, 0, r));
    model.rows = 0;
    model.selected_row = -1;
    // With no rows the rectangle collapses to the table's bottom-left point.
    EXPECT_EQ(table->selection_rect(), (gui_rect{r.left, r.bottom, r.left, r.bottom}));

    model.rows = 4;
    // polled_rows is resynced so that the poll below starts from "no change".
    model.polled_rows = 4;
    table->update_layout(nullptr);
    bool rows_changed = true, moved = true;
    table->poll_changes(rows_changed, moved);
    EXPECT_FALSE(rows_changed);
    EXPECT_FALSE(moved);
    model.rows = 5;
    table->poll_changes(rows_changed, moved);
    EXPECT_TRUE(rows_changed);
    EXPECT_NE(table->dirty_bits() & gui_dirty_height, 0) << "new rows are measured again";
    model.selected_row = 2;
    // The second call reports false, so a moved selection is reported only once.
    EXPECT_TRUE(table->selection_moved());
    EXPECT_FALSE(table->selection_moved());
}

class ScrollingTable : public gui_test::toolkit_test {
protected:
    // 20 rows of 20 in a view 100 high under a root of 200 x 100.
    std::unique_ptr<scrolling_table> make(bool with_header)
    {
        // Setting both counts to 20 makes the first poll see no row change.
        model.rows = model.polled_rows = 20;
        auto st = std::make_unique<scrolling_table>("st", &model, with_header, false, 30, pnl_table_style_preset(0));
        st->set_column(0, 60.0f, 0.0f);
        st->set_column(1, 60.0f, 1.0f);
        return st;
    }
    float offset(scrolling_table& st) { return st.scroll_area()->scroller()->y_offset(); }
    // The table is not used; each call renders one frame on a 200 x 100 root.
    void run(scrolling_table& st) { frame({0, 0, 200, 100}); }

    list_model model;
};

TEST_F(ScrollingTable, ASelectionMovedToANewRowIsScrolledToTwoFramesLaterAndAtOnceWithoutNewRows)
{
    auto st = make(false);
    gui_set_root_controller(st.get(), gui_root_mode_desktop);
    run(*st);
    run(*st);
    EXPECT_EQ(offset(*st), 0.0f) << "the highest rows show first";

    // A row is added and selected at the bottom of the table.
    model.rows = 21;
    // Row 0 is the lowest row, and the row count changed in the same frame, which brings the
    // two-frame delay.
    model.selected_row = 0;
    run(*st);
    EXPECT_EQ(st->scroll_delay(), 2);
    EXPECT_EQ(offset(*st), 0.0f);
    run(*st);
    EXPECT_EQ(offset(*st), 0.0f) << "not one frame after the change";
    run(*st);
    EXPECT_GT(offset(*st), 0.0f) << "two frames after the change";
    const gui_rect view = st->scroll_area()->scroller()->rect();
    run(*st);
    const gui_rect cell = st->table()->selection_rect();
    EXPECT_GE(cell.bottom, view.bottom);
    EXPECT_LE(cell.top, view.top);

    // Only the selection moves: scrolled in the same frame.
    model.selected_row = 20;
    run(*st);
    // With only the selection moving, the delay is 0 and the scroll happens at once; row 20 is the
    // highest row, so the offset returns to 0.
    EXPECT_EQ(st->scroll_delay(), 0);
    EXPECT_EQ(offset(*st), 0.0f);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

TEST_F(ScrollingTable, TablesWithAndWithoutTheirHeaderInTheTreeGoCleanlyBeforeOrAfterTheirModel)
{
    for (bool with_header : {true, false}) {
        SCOPED_TRACE(with_header ? "header in the tree" : "header kept by the table");
        auto st = make(with_header);
        gui_set_root_controller(st.get(), gui_root_mode_desktop);
        run(*st);
        pnl_table_header* header = st->table()->header();
        // Only a table made with its header has that header in the widget tree.
        EXPECT_EQ(header->parent() != nullptr, with_header);
        EXPECT_EQ(header->measure_width(), static_cast<int>(st->table()->column_edge(2)))
                << "the last column's right edge";
        // The root controller is cleared before the table is destroyed, so no later frame reaches
        // a deleted controller.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        st.reset();
    }
    // The model goes first: table and header forget it.
    auto owned = std::make_unique<list_model>();
    owned->rows = 3;
    auto st = std::make_unique<scrolling_table>("st", owned.get(), true, false, -1, pnl_table_style_preset(0));
    gui_set_root_controller(st.get(), gui_root_mode_desktop);
    run(*st);
    // The model is destroyed while the table still lives, and the next frame must run with the
    // model gone.
    owned.reset();
    run(*st);
    // After that frame the header holds no model and its text is empty.
    EXPECT_EQ(st->table()->header()->model(), nullptr);
    EXPECT_EQ(st->table()->header()->get_text(), "");
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

} // namespace
