// Tables over small models of their own: geometry and hits, presets, the
// text dump and visible texts, presses by flags and kind, row drag and drop,
// in-place editing with its keys, the option and completion lists, and the
// lifetimes of model, table and overlay.
#include "core/GUI/pnl_table.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_mouse.h"
#include "core/OGL/OGL_font.h"
#include "core/platform/win32_platform_services.h"
#include "support/x11_real_input.h"
#include "support/x11_selection.h"

#include "gui_test_support.h"
#include "gui_text_fixtures.h"
#include "pnl_table_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using gui_test::controller;
using gui_test::ctrl;
using gui_test::down;
using gui_test::shift;
using gui_test::widget;
using table_test::grid_model;
using table_test::table;

constexpr std::uint32_t shift_keysym = 0xFFE1; // the left Shift key

// Fixture for every table test: a 400 by 300 root widget made root of a desktop-mode controller, a
// grid model that tables use unless told otherwise, a frame clock driven by a running seconds
// count, and a 400 by 300 desktop.
class Table : public gui_test::toolkit_test {
protected:
    Table()
    {
        // The root widget has no parent; the controller below is given it as its root, so toolkit
        // mouse calls such as gui_mouse_down find tables placed under it.
        top = new widget("top", nullptr);
        top->set_rect({0, 0, 400, 300});
        owner.set_root_widget(top);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
    }
    // Mouse state is reset before the base teardown because several tests end with a press or drag
    // the toolkit still tracks, and that state would otherwise reach the next test.
    void TearDown() override
    {
        gui_reset_mouse_state();
        toolkit_test::TearDown();
    }

    // A preset-0 table (rows 20 high, indent step 10) in the rectangle.
    table* make(const gui_rect& r = {10, 10, 210, 110}, pnl_table_content* over = nullptr)
    {
        // A caller-given content replaces the fixture's model, as the lifetime test does with a
        // model it destroys while its table lives on.
        auto* t = new table(over ? over : &model, pnl_table_style_preset(0), top);
        t->set_rect(r);
        return t;
    }
    app_mouse_event at(float x, float y)
    {
        // Button 0 for every event; the time is read from the frame timer, which the fixture's
        // clock sets, so press and after decide the times the toolkit compares.
        app_mouse_event e;
        e.x = x, e.y = y, e.button = 0, e.time = app_frame_timer().elapsed;
        return e;
    }
    // Presses a second after the last press (never a double click by time).
    int press(float x, float y, int clicks = 1)
    {
        // With seconds starting at 100, the first press happens at 101 and each later one a full
        // second on; a double click can therefore only come from passing clicks = 2.
        clock.set(seconds += 1.0);
        return gui_mouse_down(at(x, y), clicks);
    }
    int release(float x, float y) { return gui_mouse_up(at(x, y)); }
    void click(float x, float y)
    {
        press(x, y);
        release(x, y);
    }
    // Moves time on without an event, as the option-list test does to fall short of (0.3 s) or
    // pass (0.5 s) the release delay.
    void after(double delay) { clock.set(seconds += delay); }
    // Types the characters as key-down events.
    static void type(pnl_table* t, const std::string& text)
    {
        // The cast keeps bytes above 127 from arriving as negative codes; each character is sent
        // with key code 0 and only the down state.
        for (char c : text)
            t->handle_key(static_cast<unsigned char>(c), 0, down);
    }
    static std::pair<int, int> selection(pnl_table* t)
    {
        // get_selection reports start and end through out-parameters; with no selection the caret
        // sits at start == end, as in {4, 4} after a paste.
        int s, e;
        t->get_selection(&s, &e);
        return {s, e};
    }
    // The middle of a cell of the table.
    static std::pair<float, float> middle(pnl_table* t, int row, int column)
    {
        // cell_rect takes the table's own rect, so the middle is in window coordinates and can be
        // pressed directly.
        const gui_rect r = t->cell_rect(row, column, t->rect());
        // gui_rect holds left, bottom, right, top with y growing upward, so for cell {10, 70, 20,
        // 90} the middle is (15, 80).
        return {static_cast<float>(r.left + r.right) / 2.0f, static_cast<float>(r.bottom + r.top) / 2.0f};
    }
    void press_cell(pnl_table* t, int row, int column, int clicks = 1)
    {
        const auto [x, y] = middle(t, row, column);
        press(x, y, clicks);
    }

    // Tests change cells through model.at(column, row) after the table exists; the table reads
    // them from the model rather than holding its own copy.
    grid_model model;
    controller owner{"c", nullptr};
    widget* top = nullptr;
    gui_test::frame_clock clock;
    // Starts well above zero, so no press ever lands at time zero.
    double seconds = 100.0;
    gui_test::desktop screen{400, 300};
};

// ---- Geometry ----

TEST_F(Table, GeometryPlacesRowsAtTheTopAndHitsOnlyInsideCells)
{
    model.fill(2, 2, pnl_cell_text, 0);
    table* t = make(); // 200 x 100 at (10, 10): 60 units of spare height below row 0
    // The table is 100 high and each preset-0 row 20, so two rows leave 100 - 40 = 60 below row 0.
    EXPECT_EQ(t->free_height(t->rect()), 60);
    // Row 0 spans y 70..90; column 1 lies between edges 0 and 10, moved by the table's left of 10
    // to x 10..20.
    EXPECT_EQ(t->cell_rect(0, 1, t->rect()), (gui_rect{10, 70, 20, 90})) << "before layout column 1 runs from 0 to 10";
    // Row 1 spans 90..110, so the rows are stacked from the table's top down and the spare height
    // lies below them.
    EXPECT_EQ(t->cell_rect(1, 0, t->rect()).top, 110) << "the last row touches the top";
    // Edge 3 is checked too although only two columns exist: the unlaid-out edges step on by 10
    // past the column count.
    for (int i : {0, 1, 3})
        EXPECT_EQ(t->column_edge(i), static_cast<float>(i * 10)) << "before the first layout, column " << i;

    t->set_requested_width(0, 30, 0);
    t->set_requested_width(1, 30, 0);
    // In window terms column 0 now covers x 10..40 and column 1 covers 40..70; the remaining
    // 70..210 belongs to no column.
    t->layout(); // edges 30 and 60: the table is wider than its columns
    pnl_table::hit h;
    struct row {
        const char* name;
        float x, y;
        bool hit;
        int column, row;
    };
    // Each case gives a point, whether it hits, and the expected column and row; y 40 lies in the
    // spare height, y 80 in row 0, y 100 in row 1, and x 40 is exactly edge 0.
    const std::vector<row> rows = {
            {"the spare height below row 0 (row 0 found, point outside it)", 50, 40, false, -1, -1},
            {"inside row 0, column 0", 20, 80, true, 0, 0},
            {"inside row 1", 20, 100, true, 0, 1},
            {"an x on an edge is the column after it", 40, 80, true, 1, 0},
            {"right of the last column maps to it but is outside it", 90, 80, false, -1, -1},
            {"the last column's right edge is inside it", 70, 80, true, 1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The hit's column and row are compared only when a hit is expected.
        EXPECT_EQ(t->hit_test(r.x, r.y, h), r.hit);
        if (r.hit) {
            EXPECT_EQ((std::pair{h.column, h.row}), (std::pair{r.column, r.row}));
        }
    }
    // y 30 is below row 0 (which starts at 70), yet row_at still answers row 0, the case the first
    // entry of the table above names.
    EXPECT_EQ(t->row_at(30, t->rect()), 0);
    // column_at takes x relative to the table: 30 is edge 0, which belongs to the column after it,
    // column 1.
    EXPECT_EQ(t->column_at(30), 1);
    // Local x 80 is past the last edge at 60, so the answer is 2, one past the last column.
    EXPECT_EQ(t->column_at(80), 2) << "past the last edge: the column count";

    // Indented cells move right by indent x step: a point left of an
    // indented cell goes to the cell on its left, itself shifted.
    model.at(0, 0).indent = 1;
    model.at(1, 0).indent = 1;
    ASSERT_TRUE(t->hit_test(45, 80, h)); // column 1 now starts at 50; column 0 spans 20..50
    EXPECT_EQ(h.column, 0);
    EXPECT_EQ(h.rect.left, 20);
    // With the indent of 10 column 0 starts at 20, so x 15 lies inside the table but in no cell.
    EXPECT_FALSE(t->hit_test(15, 80, h)) << "left of column 0's shifted start";

    // An empty model hits nothing.
    model.fill(0, 2, pnl_cell_text, 0);
    // Zero rows with the same two columns: the point that was inside row 1 now hits nothing.
    EXPECT_FALSE(t->hit_test(20, 100, h));
}

TEST_F(Table, LayoutSplitsTheWidthByRequestsAndStretch)
{
    // One row of three columns in a table 400 wide and 20 high.
    model.fill(1, 3, pnl_cell_text, 0);
    table* t = make({0, 0, 400, 20});
    t->layout();
    EXPECT_FLOAT_EQ(t->column_edge(0), 400.0f / 3.0f) << "without requests the columns share the width evenly";
    EXPECT_FLOAT_EQ(t->column_edge(2), 400.0f);
    // Without requests the measured width is 0, and the height for a width of 400 is one row of
    // 20.
    EXPECT_EQ(t->measure_width(), 0);
    EXPECT_EQ(t->measure_height(400), 20);

    // 30, 150, 120 with stretch 0, 1, 1: 100 spare, which columns 1 and 2
    // each take whole (the factors are not normalised).
    t->set_requested_width(0, 30, 0);
    // The requests add up to 30 + 150 + 120 = 300, leaving 100 of the 400; stretch 1 gives each of
    // columns 1 and 2 the whole 100.
    t->set_requested_width(1, 150, 1);
    t->set_requested_width(2, 120, 1);
    t->layout();
    EXPECT_FLOAT_EQ(t->column_edge(0), 30.0f);
    // Edge 1 is 30 + 150 + 100 = 280 and edge 2 is 280 + 120 + 100 = 500, past the table's right.
    EXPECT_FLOAT_EQ(t->column_edge(1), 280.0f);
    EXPECT_FLOAT_EQ(t->column_edge(2), 500.0f);
    // Column 2 ended up 220 wide, so a fourth edge lies one more 220 on: 500 + 220 = 720.
    EXPECT_FLOAT_EQ(t->column_edge(3), 720.0f) << "beyond the edges: steps of the last width";
    // The measured width is the plain sum of the requests, 300, without the stretch.
    EXPECT_EQ(t->measure_width(), 300);

    // Two extra columns repeat the last request and share its stretch.
    model.fill(1, 4, pnl_cell_text, 0);
    // Column 3 has no request of its own and takes column 2's 100; the requests now total 380 and
    // leave 20.
    t->set_requested_width(2, 100, 1);
    t->layout(); // spare = 400 - 280 - 100 = 20
    EXPECT_FLOAT_EQ(t->column_edge(1), 200.0f);
    // Column 1 keeps stretch 1 and takes all 20 (edge 200), while columns 2 and 3 share one
    // stretch and take 10 each: 200 + 110 = 310, then 420.
    EXPECT_FLOAT_EQ(t->column_edge(2), 310.0f);
    EXPECT_FLOAT_EQ(t->column_edge(3), 420.0f);
    EXPECT_EQ(t->measure_width(), 380);
}

// ---- Style, text dump and visible texts ----

TEST_F(Table, PresetsGiveTheirLooks)
{
    // One case per preset: the expected row height before the font check, indent step, flags, the
    // choice image and the text style numbers its cell, header and group texts use.
    struct row {
        int preset;
        int row_height;
        float indent_step;
        bool tall_caret, separators, tree, striped;
        const char* choice_image;
        int cell_style, header_style, group_style;
    };
    // Preset 7 is expected to give exactly the looks of preset 0.
    const std::vector<row> rows = {
            {0, 20, 10.0f, false, false, false, false, "fill_box_popup.png", 16, 16, 16},
            {1, 43, 33.0f, true, true, true, false, "dropdown.png", 45, 17, 35},
            {2, 43, 33.0f, true, false, false, false, "dropdown.png", 45, 17, 35},
            {3, 22, 33.0f, true, false, false, true, "dropdown.png", 19, 18, 20},
            {7, 20, 10.0f, false, false, false, false, "fill_box_popup.png", 16, 16, 16},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.preset);
        pnl_table_style s = pnl_table_style_preset(r.preset);
        gui_text_style cell, header, group, list;
        gui_get_text_style(r.cell_style, cell);
        gui_get_text_style(r.header_style, header);
        gui_get_text_style(r.group_style, group);
        // Style 47 is fetched for every preset and compared against the list font of each.
        gui_get_text_style(47, list);
        // The row is never lower than the cell font's line.
        ASSERT_NE(cell.get_font(), nullptr);
        const int spacing = static_cast<int>(cell.get_font()->get_line_spacing());
        // The expected height is the larger of the case's value and the cell font's line spacing,
        // so a font taller than 20 would raise preset 0's rows.
        EXPECT_EQ(s.row_height, std::max(r.row_height, spacing));
        EXPECT_FLOAT_EQ(s.indent_step, r.indent_step);
        EXPECT_EQ(s.tall_caret, r.tall_caret);
        EXPECT_FALSE(s.centre_icons);
        // Only presets 0 and 7 shift their option lists by 3; this is the offset the option-list
        // test adds to the list's left and, twice, to its width.
        EXPECT_FLOAT_EQ(s.list_offset_x, r.preset == 0 || r.preset == 7 ? 3.0f : 0.0f);
        EXPECT_EQ(s.caret_colour, 22);
        EXPECT_EQ(s.selection_colour, 56);
        EXPECT_EQ(s.choice_image, r.choice_image);
        // Every preset expects the same choice-image sheet geometry: 2 rows, row 1, text inset 3.
        EXPECT_EQ((std::array{s.choice_image_rows, s.choice_image_row, s.choice_text_inset}), (std::array{2, 1, 3}));
        EXPECT_EQ(s.row_separators, r.separators);
        EXPECT_EQ(s.tree_decoration, r.tree);
        EXPECT_EQ(s.striped, r.striped);
        EXPECT_EQ(s.cell_text_style.font, cell.font);
        EXPECT_EQ(s.cell_text_style.color, cell.color);
        EXPECT_EQ(s.header_text_style.color, header.color);
        EXPECT_EQ(s.group_text_style.font, group.font);
        EXPECT_EQ(s.list_text_style.font, list.font);
        EXPECT_TRUE(s.column_text_styles.empty());
    }
}

TEST_F(Table, TheTextDumpListsRowsTopDownAndVisibleTextsKeepTheLastCell)
{
    // fill takes rows, then columns: two rows of three columns, each text "r<row>c<column>".
    model.fill(2, 3, pnl_cell_text, 0);
    model.at(0, 0).kind = pnl_cell_int;
    model.at(0, 0).value = -4;
    model.at(1, 0).kind = pnl_cell_float;
    model.at(1, 0).float_value = 1.5f;
    model.at(1, 0).decimals = 1;
    model.at(2, 0).kind = pnl_cell_option_toggle; // has no text
    model.at(2, 0).text.clear();
    model.at(1, 1).text.clear();
    table* t = make();
    // Row 1 is the upper row and comes first; each non-empty cell adds its text and a space, so
    // the emptied cell (1, 1) and the text-less toggle add nothing, and the float prints with six
    // decimals although decimals is 1.
    EXPECT_EQ(t->get_text(), "r1c0 r1c2 \n-4 1.500000 \n");

    // Row 0 of two columns of 100: both cells meet the table; a third
    // column lies beyond it. Two cells of one text keep the later one.
    model.at(0, 1).text = "same";
    model.at(1, 1).text = "same";
    t->layout();
    // The refill restores every text; the two "same" cells are set again, and the layout with two
    // columns puts edges at 100 and 200 before the model goes back to three columns.
    model.fill(2, 3, pnl_cell_text, 0);
    model.at(0, 1).text = "same";
    model.at(1, 1).text = "same";
    model.columns = 2;
    t->layout();
    model.columns = 3;
    gui_text_areas texts;
    // list_test_items maps each visible text to its rectangle in window coordinates, one entry per
    // text, so two equal texts leave one entry.
    t->list_test_items(texts);
    EXPECT_EQ(texts.count("r0c0"), 1u);
    EXPECT_EQ(texts.count("r0c2"), 0u) << "the third column starts where the table ends";
    ASSERT_EQ(texts.count("same"), 1u);
    // Row 1 spans y 90..110 and column 1 spans x 110..210; the earlier "same" cell in column 0 is
    // overwritten by the later one.
    EXPECT_EQ(texts["same"], (gui_rect_f64{110, 90, 210, 110})) << "row 1, the later cell";
    EXPECT_EQ(texts["r0c0"], (gui_rect_f64{10, 70, 110, 90}));
    EXPECT_EQ(pnl_cell_display_text(model.at(0, 0)), "r0c0");

    // What cells show, by kind.
    pnl_cell_content cell;
    cell.kind = pnl_cell_float;
    cell.float_value = 2.345f;
    cell.decimals = 2;
    // 2.345f rounds to 2.35 with two decimals.
    EXPECT_EQ(pnl_cell_display_text(cell), "2.35");
    cell.decimals = -3; // a bad precision is no format
    EXPECT_EQ(pnl_cell_display_text(cell), "2");
    cell.kind = pnl_cell_choice;
    cell.text = "a--b";
    cell.value = 2;
    // A choice cell's text holds the options split on '-', and value 2 picks the third option,
    // "b".
    EXPECT_EQ(pnl_cell_display_text(cell), "b");
    cell.value = 1;
    // Value 1 picks the empty option between the two dashes, and the out-of-range value 5 also
    // gives an empty text.
    EXPECT_EQ(pnl_cell_display_text(cell), "");
    cell.value = 5;
    EXPECT_EQ(pnl_cell_display_text(cell), "");
    // Two separators in a row keep an empty option between them, so "a--b" yields three entries.
    EXPECT_EQ(pnl_choice_options("a--b", '-'), (std::vector<std::string>{"a", "", "b"}));
}

// ---- Presses ----

TEST_F(Table, PressesActByTheCellsFlagsAndKind)
{
    // Two rows of one column; only flags set below change what a press does.
    model.fill(2, 1, pnl_cell_text, 0);
    table* t = make({10, 10, 210, 110});
    t->layout();

    // Selectable: click with the shift state (here released); a double
    // click on an activatable cell activates.
    model.at(0, 0).selectable = 1;
    // Selectable cell at row 0 pressed once: the model logs a click without the shift mark, as the
    // shift key is up.
    press_cell(t, 0, 0);
    model.at(0, 1).selectable = 1;
    model.at(0, 1).activatable = 1;
    // A double click on row 1, which is both selectable and activatable, logs only the activation,
    // not a click.
    press_cell(t, 1, 0, 2);
    EXPECT_EQ(model.log, (std::vector<std::string>{"click 0,0", "activate 0,1"}));
    // The table holds button 0 after the press, which is why each case below ends with a release.
    EXPECT_EQ(gui_mouse_button(0).pressed, t);
    release(0, 0);

    // Draggable: begin drag below click count 2 only; a 0 answer makes the
    // table the payload; the press itself is not taken.
    model.log.clear();
    // The cell is reset to its defaults so only the draggable flag is set below.
    model.at(0, 0) = {};
    model.at(0, 0).kind = pnl_cell_text;
    model.at(0, 0).draggable = 1;
    const auto [x, y] = middle(t, 0, 0);
    // With clicks = 2 the table takes the press but never asks the model to begin a drag.
    EXPECT_EQ(t->mouse_down(x, y, 0, 2), gui_handled) << "taken as a plain press";
    EXPECT_TRUE(model.log.empty()) << "a double click starts no drag";
    model.drag_answer = 1;
    // drag_answer 1 makes begin_drag refuse; the table then declines the press and no payload is
    // set.
    EXPECT_EQ(t->mouse_down(x, y, 0, 1), gui_not_handled);
    EXPECT_EQ(gui_mouse_button(0).payload, nullptr) << "refused by the model";
    model.drag_answer = 0;
    press(x, y);
    EXPECT_EQ(gui_mouse_button(0).payload, static_cast<gui_drag_data*>(t));
    // Both single presses asked the model, the refused one and the accepted one, hence two
    // identical log lines.
    EXPECT_EQ(model.log, (std::vector<std::string>{"begin_drag 0,0", "begin_drag 0,0"}));
    release(x, y);
}

TEST_F(Table, TogglesFlipOnlyOnTheirIconAndOnlyClickableTrianglesDisclose)
{
    // One show/hide toggle cell whose value starts at 0; the first flip logs value 1.
    model.fill(1, 1, pnl_cell_show_hide_toggle, 1);
    table* t = make({10, 10, 210, 30});
    t->layout();
    const gui_rect cell = t->cell_rect(0, 0, t->rect()); // 20 high: the icon spans 10..30
    // 25 units right of the cell's left is outside the icon, so the press changes nothing.
    click(static_cast<float>(cell.left + 25), 20);
    EXPECT_TRUE(model.log.empty()) << "right of the icon";
    click(static_cast<float>(cell.left + 5), 20);
    ASSERT_EQ(model.log, (std::vector<std::string>{"edited 0,0 text=r0c0 value=1"}));
    click(static_cast<float>(cell.left + 5), 20);
    // The second flip starts from the value the model stored after the first, so it goes back to
    // 0.
    EXPECT_EQ(model.log.back(), "edited 0,0 text=r0c0 value=0") << "the stored value flips back";

    // The triangle zone runs from the indented left over one cell of the
    // sheet plus 8 (here the sheet's size without a device: 0).
    const int zone = gui_get_image_width("disclose.png", 1, 4, gui_report_log_only) + 8;
    model.at(0, 0).kind = pnl_cell_text;
    // Not editable, so a click cannot start an edit instead of reaching the triangle.
    model.at(0, 0).editable = 0;
    for (int state = 0; state <= 5; ++state) {
        SCOPED_TRACE(state);
        model.log.clear();
        model.at(0, 0).disclosure = state;
        click(static_cast<float>(cell.left + zone / 2), 20);
        // Of disclosure states 0 to 5, only 2 and 4 make a click in the zone call
        // toggle_disclosure.
        if (state == 2 || state == 4)
            EXPECT_EQ(model.log, (std::vector<std::string>{"disclose 0,0"}));
        else
            EXPECT_TRUE(model.log.empty());
    }
}

TEST_F(Table, CursorsShowTextOverTheEditedCellAndAButtonOverLiveCells)
{
    // One row of four columns, each 100 wide in the 400-wide table: plain, selectable, editable
    // and choice.
    model.fill(1, 4, pnl_cell_text, 0);
    model.at(1, 0).selectable = 1;
    model.at(2, 0).editable = 1;
    model.at(3, 0).kind = pnl_cell_choice;
    table* t = make({0, 0, 400, 20});
    t->layout();
    struct row {
        const char* name;
        int column;
        bool handled;
        int cursor;
    };
    // A plain cell is not handled and leaves the cursor at -1; the three live cells are handled
    // and all set cursor 18.
    const std::vector<row> before = {
            {"a plain text cell", 0, false, -1},
            {"selectable", 1, true, 18},
            {"editable", 2, true, 18},
            {"a choice cell", 3, true, 18},
    };
    for (const row& r : before) {
        SCOPED_TRACE(r.name);
        int cursor = -1;
        const auto [x, y] = middle(t, 0, r.column);
        EXPECT_EQ(t->query_cursor(x, y, cursor).handled != 0, r.handled);
        EXPECT_EQ(cursor, r.cursor);
    }
    // A press on the editable text cell starts editing it, after which the same point reports
    // cursor 25.
    press_cell(t, 0, 2);
    ASSERT_TRUE(t->editing());
    int cursor = -1;
    const auto [x, y] = middle(t, 0, 2);
    EXPECT_EQ(t->query_cursor(x, y, cursor), gui_handled);
    EXPECT_EQ(cursor, 25) << "the edited text cell";

    // Help texts come from the cell under the point.
    model.at(1, 0).help_text = "Select me";
    std::string help;
    const auto [hx, hy] = middle(t, 0, 1);
    // The help text comes from the cell under the point through the model's help_text field.
    EXPECT_EQ(t->get_help_text(hx, hy, help), gui_handled);
    EXPECT_EQ(help, "Select me");
    // The edited cell at (x, y) has no help text, so the query is passed on.
    EXPECT_EQ(t->get_help_text(x, y, help), gui_not_handled) << "a cell without one";
}

TEST_F(Table, PressesOnTheEditedCellPlaceTheCaretAndDragTheSelection)
{
    // One editable cell of eight characters filling the 200-wide table.
    model.fill(1, 1, pnl_cell_text, 1);
    model.at(0, 0).text = "abcdefgh";
    table* t = make({0, 0, 200, 20});
    t->layout();
    press_cell(t, 0, 0);
    release(0, 0);
    // Starting an edit selects the whole text, 0..8.
    ASSERT_EQ(selection(t), (std::pair{0, 8}));
    // While editing, the bounds shrink to the edited cell, so a scroll area can show that cell.
    EXPECT_EQ(t->get_bounds(), t->cell_rect(0, 0, t->rect())) << "the edited cell, for a scroll area";
    // A press left of the text puts the caret at its start; a drag to the
    // right extends the selection over the text.
    press(4, 10);
    // The press lands left of the first character, so the caret collapses to 0 and the old
    // selection is dropped.
    EXPECT_EQ(selection(t), (std::pair{0, 0}));
    gui_mouse_drag(at(190, 10));
    // The drag keeps the press position as anchor and extends to the end of the text.
    EXPECT_EQ(selection(t), (std::pair{0, 8}));
    release(190, 10);
    press(190, 10);
    // A press right of the text puts the caret at the end, 8.
    EXPECT_EQ(selection(t), (std::pair{8, 8}));
    release(190, 10);
    // The table is called directly with clicks = 2 so the word or line handling of the toolkit
    // plays no part.
    t->mouse_down(100, 10, 0, 2);
    EXPECT_EQ(selection(t), (std::pair{0, 8})) << "a double click selects everything";
    EXPECT_TRUE(t->editing());
}

// Parent that records each rectangle passed to scroll_rect_into_view and reports it handled.
class tracking_parent : public widget {
public:
    using widget::widget;
    bool scroll_rect_into_view(const gui_rect_f64& rect, float) override
    {
        shown.push_back(rect);
        return true;
    }
    std::vector<gui_rect_f64> shown;
};

// Content of three rows and two columns whose cells stay default; only its selection is set by the
// test, with -1 standing for none.
class selection_model : public dynamic_table_content {
public:
    int column_count() override { return 2; }
    int row_count() override { return 3; }
    void get_cell(int, int, pnl_cell_content&) override {}
    void cell_edited(int, int, const pnl_cell_content&) override {}
    void click(int, int, bool) override {}
    void toggle_disclosure(int, int) override {}
    std::string column_title(int) override { return {}; }
    bool can_drop_at(int) override { return false; }
    void drop_at(int) override {}
    // Returns 1, the answer the press test shows to refuse a drag.
    int begin_drag(int, int, float, float, const gui_rect&, int) override { return 1; }
    // Reports neither new rows nor moved rows, so polling never changes the table.
    void poll_changes(bool& rows, bool& moved) override { rows = moved = false; }
    void selection(int& row, int& column) override
    {
        row = selected_row;
        column = selected_column;
    }
    int selected_row = -1, selected_column = -1;
};

TEST_F(Table, TheModelInvalidatesItsTablesAndRevealsItsSelection)
{
    auto* parent = new tracking_parent("parent", top);
    parent->set_rect({0, 0, 200, 100});
    selection_model rows;
    // The table lives under the tracking parent, so scroll requests for it go there.
    auto* t = new table(&rows, pnl_table_style_preset(0), parent);
    t->set_rect({0, 0, 200, 60});
    t->layout();
    // Layout and both measurements run first; the check afterwards needs both the width and height
    // bits set once invalidate_views has run.
    t->update_layout(nullptr);
    t->get_measured_width();
    t->get_measured_height(200);
    rows.invalidate_views();
    EXPECT_EQ(t->dirty_bits() & (gui_dirty_width | gui_dirty_height), gui_dirty_width | gui_dirty_height);

    rows.reveal_selection();
    // With row and column at -1 nothing is scrolled into view.
    EXPECT_TRUE(parent->shown.empty()) << "no selection";
    rows.selected_row = 2;
    rows.selected_column = 1;
    rows.reveal_selection();
    ASSERT_EQ(parent->shown.size(), 1u);
    // Column 1 spans x 100..200 and row 2, the highest of three 20-high rows in a 60-high table,
    // spans y 40..60.
    EXPECT_EQ(parent->shown[0], (gui_rect_f64{100, 40, 200, 60}));
}

// ---- Row drag and drop ----

TEST_F(Table, ARowDraggedStraightUpShowsNoDropLineButDropsOnAnAcceptedRow)
{
    // Four rows of one column, only row 0 draggable.
    model.fill(4, 1, pnl_cell_text, 0);
    model.at(0, 0).draggable = 1;
    table* t = make({10, 10, 210, 90}); // rows at 10, 30, 50, 70
    t->layout();
    // The press on row 0 (y 10..30) begins the drag and is never released until the end, so later
    // toolkit drags continue it.
    press(50, 20);
    ASSERT_EQ(gui_mouse_button(0).payload, static_cast<gui_drag_data*>(t));
    gui_drag_data* payload = t;

    // The pointer stands at x 50, where the press was: less than 5 units sideways, so no drop line
    // shows.
    EXPECT_EQ(t->drag_over(50, 62, payload), 0) << "straight up: less than 5 units sideways";
    EXPECT_EQ(t->drop_row(), -1);
    EXPECT_EQ(t->drop(50, 62, payload), 1) << "the drop itself needs no distance";
    ASSERT_FALSE(model.log.empty());
    // y 62 plus half a row of 10 is 72, inside row 3 (70..90).
    EXPECT_EQ(model.log.back(), "drop 3") << "the row at y + half a row";
    EXPECT_EQ(t->drop_row(), -1);

    EXPECT_EQ(t->drag_over(70, 42, payload), 1);
    // 20 units sideways now; y 42 + 10 = 52 falls in row 2.
    EXPECT_EQ(t->drop_row(), 2);
    model.refused_rows = {1};
    // y 22 + 10 = 32 is row 1, which can_drop_at refuses; the drop line is cleared rather than
    // left on row 2.
    EXPECT_EQ(t->drag_over(70, 22, payload), 0) << "refused by can drop";
    EXPECT_EQ(t->drop_row(), -1);
    EXPECT_EQ(t->drop(70, 22, payload), 0);
    // The refused drop adds nothing to the log, whose last entry is still the earlier drop.
    EXPECT_EQ(model.log.back(), "drop 3");
    EXPECT_EQ(t->drag_over(70, 42, payload), 1);
    // drag_leave clears the line drag_over just set on row 2.
    t->drag_leave(payload);
    EXPECT_EQ(t->drop_row(), -1);

    // Another payload is no row of this table.
    gui_drag_data other;
    // Only the table itself is taken as a payload of its rows.
    EXPECT_EQ(t->drag_enter(70, 42, &other), 0);
    EXPECT_EQ(t->drop(70, 42, &other), 0);

    // Through the toolkit: dragging over the table shows the line, leaving
    // it clears it.
    gui_mouse_drag(at(70, 42));
    // Button 0 is still down from the first press, so the toolkit drag makes the table its drop
    // target and calls its drag handling.
    EXPECT_EQ(gui_mouse_button(0).drop_target, t);
    EXPECT_EQ(t->drop_row(), 2);
    // x 300 is past the table's right of 210, so the toolkit leaves the table and its line is
    // cleared.
    gui_mouse_drag(at(300, 42));
    EXPECT_EQ(t->drop_row(), -1);
    release(300, 42);
}

// ---- Editing ----

TEST_F(Table, AnEditStartsWithTheWholeTextSelectedAndCommitsByKind)
{
    // One editable row of three columns, 100 wide each: text, int and float.
    model.fill(1, 3, pnl_cell_text, 1);
    model.at(1, 0).kind = pnl_cell_int;
    model.at(1, 0).value = 5;
    model.at(2, 0).kind = pnl_cell_float;
    model.at(2, 0).float_value = 0.5f;
    model.at(2, 0).decimals = 1;
    table* t = make({0, 0, 300, 20});
    t->layout();
    press_cell(t, 0, 0);
    ASSERT_TRUE(t->editing());
    EXPECT_TRUE(t->has_focus());
    EXPECT_EQ(t->edit_text(), "r0c0");
    EXPECT_EQ(selection(t), (std::pair{0, 4}));
    // Typing into a whole-text selection replaces it with the typed character.
    type(t, "x");
    EXPECT_EQ(t->edit_text(), "x") << "the first character replaces the whole text";
    type(t, "yz");
    t->handle_key(0, 0x08, down); // backspace
    // After "x", "yz" and backspace the text is "xy"; home puts the caret at 0 and "<" makes "<xy"
    // with the caret at 1.
    t->handle_key(0, 0x24, down); // home
    type(t, "<");
    t->handle_key(0, 0x23, down | shift); // end, extending
    // Shift with end extends from the caret at 1 to the end at 3.
    EXPECT_EQ(selection(t), (std::pair{1, 3}));
    t->handle_key(0, 0x2E, down); // delete
    EXPECT_EQ(t->edit_text(), "<");
    t->handle_key(29, 0, down); // an arrow arrives as its character
    t->handle_key('a', 65, gui_key_up);
    // Neither the arrow's character nor a key-up changes the text.
    EXPECT_EQ(t->edit_text(), "<") << "key-up events do nothing";
    t->handle_key(13, 13, down);
    EXPECT_FALSE(t->editing());
    // Enter commits, ends the edit and gives up the focus.
    EXPECT_FALSE(t->has_focus());
    EXPECT_EQ(model.log, (std::vector<std::string>{"edited 0,0 text=< value=0"}));

    struct row {
        const char* text;
        int value;
    };
    // An int commit reads leading digits after optional spaces and a sign, stops at other
    // characters, clamps to the int range, and gives 0 for no digits or an empty text.
    const std::vector<row> numbers = {{"12ab", 12},           {"ab", 0},
                                      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
                                      {" -7", -7},            {"", 0}};
    for (const row& r : numbers) {
        SCOPED_TRACE(r.text);
        press_cell(t, 0, 1);
        ASSERT_TRUE(t->editing());
        // Delete removes the whole text selected when the edit begins, so only the typed text
        // remains.
        t->handle_key(0, 0x2E, down);
        type(t, r.text);
        t->handle_key(13, 13, down);
        EXPECT_EQ(model.at(1, 0).value, r.value);
    }
    press_cell(t, 0, 2);
    // The float edit starts from its display text, one decimal as set.
    EXPECT_EQ(t->edit_text(), "0.5");
    type(t, "2.25x");
    t->handle_key(13, 13, down);
    // The trailing "x" is ignored and the value read is 2.25.
    EXPECT_FLOAT_EQ(model.at(2, 0).float_value, 2.25f);
}

TEST_F(Table, EnterKeysOtherCellsAndFocusLossCommitWhileEscapeCancels)
{
    // One row of two columns; column 1 is not editable, so pressing it only ends the edit on
    // column 0.
    model.fill(1, 2, pnl_cell_text, 1);
    model.at(1, 0).editable = 0;
    table* t = make({0, 0, 200, 20});
    t->layout();
    struct row {
        const char* name;
        std::function<void()> act;
        bool commits;
    };
    // A focusable widget beside the table, to take the focus away during an edit.
    auto* other = new widget("other", top);
    other->takes_focus = true;
    // Each case is an action done while editing column 0 with "new" typed, and whether that action
    // commits.
    const std::vector<row> rows = {
            {"Enter", [&] { t->handle_key(13, 13, down); }, true},
            {"key code 187", [&] { t->handle_key(0, 187, down); }, true},
            {"key code 188", [&] { t->handle_key(0, 188, down); }, true},
            {"a press on another cell", [&] { press_cell(t, 0, 1); }, true},
            {"the focus taken elsewhere", [&] { gui_commander::take_focus(other); }, true},
            {"Escape", [&] { t->handle_key(27, 27, down); }, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        model.log.clear();
        press_cell(t, 0, 0);
        ASSERT_TRUE(t->editing());
        type(t, "new");
        r.act();
        EXPECT_FALSE(t->editing());
        if (r.commits) {
            EXPECT_EQ(model.log, (std::vector<std::string>{"edited 0,0 text=new value=0"}));
        } else {
            EXPECT_TRUE(model.log.empty());
            // Escape leaves the model untouched and still drops the focus.
            EXPECT_FALSE(t->has_focus());
        }
        // A commit writes "new" into the model, so the text is set back for the next case, and the
        // press is released.
        model.at(0, 0).text = "r0c0";
        release(0, 0);
    }
    // Without an edit in progress the table refuses focus.
    EXPECT_FALSE(t->accepts_focus()) << "only while editing";
}

TEST_F(Table, TabWalksToTheNextEditableTextCellAndStopsAtItsStart)
{
    // Three rows of three: editable text cells at (2, 0) and (1, 2), and a
    // selectable choice cell at (0, 1) that TAB passes by.
    model.fill(3, 3, pnl_cell_text, 0);
    // model.at takes column then row: editable cells at column 2, row 0 and column 1, row 2.
    model.at(2, 0).editable = 1;
    model.at(1, 2).editable = 1;
    model.at(1, 2).selectable = 1;
    model.at(0, 1).kind = pnl_cell_choice;
    model.at(0, 1).editable = 1;
    // The model marks a cell selected when it is clicked, so the click below counts as selecting
    // it.
    model.select_on_click = true;
    table* t = make({0, 0, 300, 60});
    t->layout();
    // press_cell takes row then column, so this edits the cell at column 2, row 0.
    press_cell(t, 0, 2);
    ASSERT_TRUE(t->editing());
    model.log.clear();
    // TAB commits the current cell before moving on, as the first log line shows.
    t->handle_key(9, 9, down);
    EXPECT_EQ((std::pair{t->edited_column(), t->edited_row()}), (std::pair{1, 2}))
            << "below row 0 the walk goes on at the highest row";
    EXPECT_EQ(model.log, (std::vector<std::string>{"edited 2,0 text=r0c2 value=0", "click 1,2"}))
            << "an unselected selectable cell is clicked first";
    // The newly edited cell starts with its whole text, "r2c1", selected.
    EXPECT_EQ(selection(t), (std::pair{0, 4}));
    t->handle_key(9, 9, down | shift);
    EXPECT_EQ((std::pair{t->edited_column(), t->edited_row()}), (std::pair{2, 0}));
    EXPECT_TRUE(t->editing());
    t->handle_key(9, 9, down | shift);
    // Shift-TAB from column 2, row 0 goes back around to column 1, row 2.
    EXPECT_EQ((std::pair{t->edited_column(), t->edited_row()}), (std::pair{1, 2})) << "above the highest row: row 0";

    // With one editable cell the walk comes back to its start and stops.
    model.at(1, 2).editable = 0;
    press_cell(t, 0, 2);
    model.log.clear();
    t->handle_key(9, 9, down);
    // The walk finds no other cell and stops: the edit is committed and ends.
    EXPECT_FALSE(t->editing());
    EXPECT_EQ(model.log, (std::vector<std::string>{"edited 2,0 text=r0c2 value=0"}));
}

// Completion callback: counts its calls through the data pointer, appends "ing" and reports
// success with 1.
int complete_with_ing(std::string& text, void* data, int, int)
{
    ++*static_cast<int*>(data);
    text += "ing";
    return 1;
}

TEST_F(Table, ACompletionKeyThatLengthensTheTextMovesTheSelection)
{
    int calls = 0;
    model.fill(1, 1, pnl_cell_completed_text, 1);
    model.at(0, 0).text = "run";
    model.at(0, 0).completion_key = complete_with_ing;
    model.at(0, 0).completion_data = &calls;
    // The table sits at y 100..120 with its one completed-text cell.
    table* t = make({0, 100, 200, 120});
    t->layout();
    press_cell(t, 0, 0);
    ASSERT_TRUE(t->editing());
    EXPECT_FALSE(t->list_open()) << "no fill function: no list";
    t->set_selection(1, 2);
    t->handle_key(9, 9, down);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t->edit_text(), "runing");
    // The text grew by 3 characters, so the selection 1..2 moves to 4..5.
    EXPECT_EQ(selection(t), (std::pair{4, 5}));
    EXPECT_TRUE(t->editing()) << "TAB completes instead of moving on";
}

// ---- Option and completion lists ----

TEST_F(Table, AnOptionListHangsBelowItsCellInsideTheScreen)
{
    // One editable choice cell with three options, the middle one empty.
    model.fill(1, 1, pnl_cell_choice, 1);
    model.at(0, 0).text = "a--b";
    // The table sits low in the window, at y 150..170, so the list has room below.
    table* t = make({20, 150, 120, 170});
    t->layout();
    const gui_rect cell = t->cell_rect(0, 0, t->rect());
    press_cell(t, 0, 0);
    ASSERT_TRUE(t->list_open());
    EXPECT_EQ(gui_get_overlay(), t);
    EXPECT_EQ(t->list_entries(), (std::vector<std::string>{"a", "", "b"}));
    const gui_rect& list = t->list_rect();
    EXPECT_EQ(list.left, cell.left + 3) << "the preset's offset";
    EXPECT_EQ(list.right - list.left, 100 + 6) << "the cell's width and twice the offset";
    // The list's top lies between 4 above the cell's bottom and the cell's top.
    EXPECT_GE(list.top, cell.bottom + 4);
    EXPECT_LE(list.top, cell.top);
    // Three options of more than 10 units each reach past 30 below the cell's bottom.
    EXPECT_LT(list.bottom, cell.bottom - 3 * 10) << "three lines below the cell";
    EXPECT_EQ(t->visible_lines(), 3);
    EXPECT_EQ(t->mouse_wheel(50, (list.top + list.bottom) / 2.0f, 1), gui_not_handled)
            << "every entry is shown: the wheel goes on";
    release(0, 0);

    // A cell at the screen's right and bottom edges: the list moves inside.
    table* corner = make({330, 5, 400, 25});
    corner->layout();
    press_cell(corner, 0, 0);
    ASSERT_TRUE(corner->list_open());
    EXPECT_FALSE(t->list_open()) << "one overlay at a time";
    EXPECT_EQ(corner->list_rect().right, 400);
    // The list is pushed up to y 0 and left to x 400 instead of running off the 400 by 300
    // desktop.
    EXPECT_EQ(corner->list_rect().bottom, 0);
    EXPECT_EQ(corner->list_rect().right - corner->list_rect().left, 70 + 6) << "moved, not shrunk";
    release(0, 0);
}

TEST_F(Table, AReleaseChoosesOnlyAfterTheDelayOrAPressInsideTheList)
{
    model.fill(1, 1, pnl_cell_choice, 1);
    model.at(0, 0).text = "zero-one-two-three";
    table* t = make({20, 150, 120, 170});
    t->layout();
    // Entry height of the list font, used to aim at entries from the list's bottom.
    const float lh = pnl_table_style_preset(0).list_text_style.get_font()->get_text_height();
    // Middle of line `line` counted up from the list's bottom plus a margin of 4; entry i is
    // expected on line i.
    const auto line_y = [&](int line) { return static_cast<float>(t->list_rect().bottom) + 4 + lh * line + lh / 2; };

    // The opening press released over an entry: only after 0.4 s.
    press_cell(t, 0, 0);
    after(0.3);
    // 0.3 s after the opening press is under the delay, so the release over entry 1 chooses
    // nothing.
    release(50, line_y(1));
    EXPECT_TRUE(t->list_open()) << "released too soon: nothing chosen";
    EXPECT_TRUE(model.log.empty());
    press_cell(t, 0, 0);
    after(0.5);
    // 0.5 s after the opening press the release over entry 2 chooses it, commits value 2 and
    // clears the overlay.
    release(50, line_y(2));
    EXPECT_FALSE(t->list_open());
    EXPECT_EQ(gui_get_overlay(), nullptr);
    EXPECT_EQ(model.log, (std::vector<std::string>{"edited 0,0 text=zero-one-two-three value=2"}));

    // Press and release inside, at once: always a choice.
    press_cell(t, 0, 0);
    release(0, 0); // outside: nothing
    ASSERT_TRUE(t->list_open());
    // After a release elsewhere, a fresh press and release inside choose at once, here entry 3.
    press(50, line_y(3));
    release(50, line_y(3));
    EXPECT_EQ(model.at(0, 0).value, 3);
    EXPECT_FALSE(t->list_open());

    // A release on the top line's upper boundary is the last entry, not
    // one past it.
    press_cell(t, 0, 0);
    after(1.0);
    // list top - 4 is the top line's upper edge; it counts as entry 3 and not as a fourth index.
    release(50, static_cast<float>(t->list_rect().top - 4));
    EXPECT_EQ(model.at(0, 0).value, 3);

    // A press outside the list closes it and goes on to the cell below it.
    press_cell(t, 0, 0);
    ASSERT_TRUE(t->list_open());
    model.log.clear();
    // The press at (300, 280) is outside the list; it closes it without a choice and is handled as
    // a press there.
    press(300, 280);
    EXPECT_FALSE(t->list_open());
    EXPECT_TRUE(model.log.empty());
    release(300, 280);
}

// Fills count entries, each the text followed by its index; the list from before is dropped first.
void fill_numbers(const std::string& text, std::vector<std::string>& entries, void* data)
{
    entries.clear();
    const int count = *static_cast<int*>(data);
    for (int i = 0; i < count; ++i)
        entries.push_back(text + std::to_string(i));
}

TEST_F(Table, ACompletionListFollowsTheTextScrollsAndChoosesOnAPress)
{
    int count = 40;
    // Two rows of one column: row 0 is completed text, row 1 is plain text.
    model.fill(2, 1, pnl_cell_completed_text, 1);
    model.at(0, 1).kind = pnl_cell_text;
    for (int row = 0; row < 2; ++row) {
        model.at(0, row).completion_fill = fill_numbers;
        model.at(0, row).completion_data = &count;
    }
    // The table is 40 high at y 100..140, so row 0 is 100..120 and little room is left below it.
    table* t = make({10, 100, 110, 140}); // row 0 at 100..120
    t->layout();
    press_cell(t, 0, 0);
    ASSERT_TRUE(t->completion_list_open());
    EXPECT_EQ(gui_get_overlay(), t);
    ASSERT_EQ(t->list_entries().size(), 40u);
    EXPECT_EQ(t->list_entries()[1], "r0c01");
    const gui_rect list = t->list_rect();
    // The list hangs from y 100, the cell's bottom.
    EXPECT_EQ(list.top, 100) << "hung from the cell's bottom";
    EXPECT_EQ(list.left, 10) << "at the content's left";
    const int lines = t->visible_lines();
    EXPECT_GT(lines, 0);
    // Only the lines that fit between y 100 and the window's bottom at 0 are shown.
    EXPECT_LT(lines, 40) << "only the lines above the window's bottom";
    EXPECT_GE(list.bottom, 0);

    // The fill moved the first entry by the 40 new entries, as far as the
    // lines allow. Hover near the bottom edge moves back, near the top
    // forward; the wheel moves by its clicks; both within the entries.
    const int last_first = 40 - lines;
    // After the fill the list scrolls to show the last entries: the first visible is 40 - lines.
    EXPECT_EQ(t->first_visible_entry(), last_first);
    t->mouse_hover(30, static_cast<float>(list.bottom + 2));
    // Each hover near the bottom edge scrolls back one entry, so two hovers give last_first - 2.
    t->mouse_hover(30, static_cast<float>(list.bottom + 2));
    EXPECT_EQ(t->first_visible_entry(), last_first - 2);
    t->mouse_hover(30, static_cast<float>(list.top - 2));
    // Hovering near the top edge scrolls forward one.
    EXPECT_EQ(t->first_visible_entry(), last_first - 1);
    t->mouse_hover(30, static_cast<float>(list.top + list.bottom) / 2.0f);
    EXPECT_EQ(t->first_visible_entry(), last_first - 1) << "away from the edges";
    EXPECT_EQ(t->mouse_wheel(30, static_cast<float>(list.top + list.bottom) / 2.0f, 100), gui_handled);
    // The wheel moves by its clicks but is clamped: +100 stops at last_first, -100 at 0.
    EXPECT_EQ(t->first_visible_entry(), last_first);
    EXPECT_EQ(t->mouse_wheel(30, static_cast<float>(list.top + list.bottom) / 2.0f, -100), gui_handled);
    EXPECT_EQ(t->first_visible_entry(), 0);
    EXPECT_EQ(t->mouse_wheel(300, 280, 1), gui_not_handled) << "not over the list";
    // The toolkit wheel goes to the open list first; it moves the list by 3 and returns 0.
    EXPECT_EQ(gui_mouse_wheel(30, static_cast<float>(list.top + list.bottom) / 2.0f, 3), 0)
            << "the toolkit asks the open list first";
    EXPECT_EQ(t->first_visible_entry(), 3);
    // Scrolls back to 0 so the typing below starts from the list's start.
    t->mouse_wheel(30, static_cast<float>(list.top + list.bottom) / 2.0f, -3);

    // Typing refills it from the text; fewer entries than lines stop the
    // scrolling.
    count = 2;
    // "q" replaces the whole selected text, and the fill is run again from "q".
    type(t, "q");
    EXPECT_EQ(t->list_entries(), (std::vector<std::string>{"q0", "q1"}));
    // Two entries fit in the shown lines, so the wheel is passed on and hover does not scroll.
    EXPECT_EQ(t->mouse_wheel(15, static_cast<float>(t->list_rect().top - 6), 1), gui_not_handled);
    t->mouse_hover(15, static_cast<float>(t->list_rect().top - 2));
    EXPECT_EQ(t->first_visible_entry(), 0);

    // A press on an entry makes it the text and commits.
    const float lh = pnl_table_style_preset(0).list_text_style.get_font()->get_text_height();
    press(15, static_cast<float>(t->list_rect().bottom) + 4 + lh * 1.5f);
    EXPECT_FALSE(t->editing());
    // The chosen entry becomes the text and is committed with the edit.
    EXPECT_EQ(model.at(0, 0).text, "q1");
    EXPECT_FALSE(t->list_open());
    release(0, 0);

    // Editing another kind closes the list a completed-text cell opened.
    press_cell(t, 0, 0);
    ASSERT_TRUE(t->completion_list_open());
    // Pressing the plain text cell on row 1 commits row 0 and edits row 1, which has no list.
    press_cell(t, 1, 0);
    EXPECT_TRUE(t->editing());
    EXPECT_EQ(t->edited_row(), 1);
    EXPECT_FALSE(t->list_open());
    EXPECT_EQ(gui_get_overlay(), nullptr);
    release(0, 0);
}

// ---- Lifetimes ----

TEST_F(Table, AModelDestroyedFirstOrATableDestroyedAsTheOverlayLeavesNothingBehind)
{
    // A drawing layer so the draw calls below have a context to write to.
    gui_text_test::drawing_layer layer;
    auto early = std::make_unique<grid_model>();
    early->fill(2, 2, pnl_cell_choice, 1);
    // The model is separate from the fixture's so it can be destroyed while the table lives.
    table* t = make({10, 10, 210, 50}, early.get());
    t->layout();
    press_cell(t, 0, 0);
    ASSERT_EQ(gui_get_overlay(), t);
    release(0, 0);
    // Destroying the model detaches it from its table and closes the list that table showed.
    early.reset();
    EXPECT_EQ(t->model(), nullptr);
    EXPECT_EQ(gui_get_overlay(), nullptr) << "its list closed with it";
    EXPECT_EQ(t->row_count(), 0);
    EXPECT_EQ(t->measure_height(200), 0);
    EXPECT_EQ(t->get_text(), "");
    t->draw(layer.context, t->rect(), t->rect());
    t->draw_overlay(layer.context);
    layer.context.flush_all();
    EXPECT_EQ(t->mouse_down(20, 20, 0, 1), gui_not_handled);
    // Without a model the table still takes keys, as handle_key's answer of true shows.
    EXPECT_TRUE(t->handle_key('a', 65, down));
    int cursor = 0;
    EXPECT_EQ(t->query_cursor(20, 20, cursor), gui_not_handled);
    gui_text_areas texts;
    t->list_test_items(texts);
    // No model, no cells, no visible texts.
    EXPECT_TRUE(texts.empty());

    // A table deleted while it is the overlay closes it.
    model.fill(1, 1, pnl_cell_choice, 1);
    // This table uses the fixture's model, which it registers with.
    table* shown = make({10, 100, 210, 120});
    shown->layout();
    press_cell(shown, 0, 0);
    release(0, 0);
    ASSERT_EQ(gui_get_overlay(), shown);
    // Deleting the table while it is the overlay also unregisters it from the model.
    delete shown;
    EXPECT_EQ(gui_get_overlay(), nullptr);
    EXPECT_TRUE(model.tables().empty());
}

// ---- Shift and the clipboard: an X server of the suite's own ----

using TableOnItsOwnDisplay = on_private_display<Table>;

TEST_F(TableOnItsOwnDisplay, PastedLineBreaksStayAndCutAndCopyFillTheClipboard)
{
    // Owns the X clipboard with "a\nb" offered as UTF8_STRING.
    x11_selection_owner owner("a\nb", {"UTF8_STRING"});
    ASSERT_TRUE(owner.owning());
    model.fill(1, 1, pnl_cell_text, 1);
    model.at(0, 0).text = "[]";
    table* t = make({0, 0, 200, 20});
    t->layout();
    press_cell(t, 0, 0);
    t->set_selection(1, 1);
    // The caret sits between the brackets, so the paste lands there with its line break kept and
    // the caret after it at 4.
    t->handle_key(22, 'V', down | ctrl);
    EXPECT_EQ(t->edit_text(), "[a\nb]");
    EXPECT_EQ(selection(t), (std::pair{4, 4}));

    t->set_selection(0, 2);
    t->handle_key(3, 'C', down | ctrl);
    // Copying 0..2 puts "[a" on the clipboard and leaves the text as it is.
    EXPECT_EQ(x11_read_selection("UTF8_STRING"), "[a");
    t->set_selection(2, 4);
    t->handle_key(24, 'X', down | ctrl);
    EXPECT_EQ(t->edit_text(), "[a]");
    // Cutting 2..4 takes the pasted line break and "b" out of the text and onto the clipboard.
    EXPECT_EQ(x11_read_selection("UTF8_STRING"), "\nb");
}

TEST_F(TableOnItsOwnDisplay, AClickOnASelectableCellCarriesTheShiftState)
{
    x11_xtest_sender keys;
    // Shift is pressed through XTest, so without it the test cannot run.
    if (!keys.available())
        GTEST_SKIP() << "no XTest";
    model.fill(1, 1, pnl_cell_text, 0);
    model.at(0, 0).selectable = 1;
    table* t = make({0, 0, 200, 20});
    t->layout();
    // The server applies test input when it next reads its queue, which a
    // loaded machine may delay: wait until the keyboard state says so (false
    // after twenty seconds).
    const auto shift_becomes = [](bool held) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (win32_is_shift_down() != held) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    // Shift down and sync, so the request reaches the server before waiting for it to take effect.
    ASSERT_TRUE(keys.key(shift_keysym, true) && keys.sync());
    ASSERT_TRUE(shift_becomes(true));
    // This click is made while shift is down and is logged with the shift mark.
    click(50, 10);
    ASSERT_TRUE(keys.key(shift_keysym, false) && keys.sync());
    ASSERT_TRUE(shift_becomes(false));
    // With shift up again, the same click is logged without it.
    click(50, 10);
    EXPECT_EQ(model.log, (std::vector<std::string>{"click 0,0 shift", "click 0,0"}));
}

} // namespace
