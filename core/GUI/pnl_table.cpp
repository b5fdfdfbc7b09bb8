/*
 * Implements the table's geometry, layout, text listings, painting hand-off, mouse handling and
 * row drag and drop. Layout turns requested widths and stretch factors into m_column_edges, which
 * column_edge, column_at and cell_rect read; rows come from the fixed row height and the free
 * height below row 0. A press goes through hit_test to one cell, then to the model (disclosure,
 * click, activate, begin_drag) or to press_editable. A detached model makes the counts 0, and
 * draw, hit_test and mouse_down return early.
 */
#include "core/GUI/pnl_table.h"

#include "core/GUI/gui_image_cache.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/platform/win32_platform_services.h"
#include "core/ui/xtim_class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Every key class but the other keys' (bit 11) reaches the table.
constexpr int table_command_mask = 0x17FF;
constexpr int cursor_button = 18, cursor_text = 25;
// A dragged row shows a drop position only this far from its press.
constexpr float drag_threshold = 5.0f;

// Edges are inclusive on all four sides, so a point on an edge shared by two cells is inside both.
bool inside(const gui_rect& r, float x, float y)
{
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

// The width of one cell of "disclose.png" (one column of four states).
int disclosure_width() { return gui_get_image_width("disclose.png", 1, 4, gui_report_once); }

// The text the dump and the visible-text listing give a cell.
std::string dump_text(const pnl_cell_content& cell)
{
    char buffer[64];
    switch (cell.kind) {
    case pnl_cell_int: std::snprintf(buffer, sizeof buffer, "%d", cell.value); return buffer;
    case pnl_cell_float: {
        const int n = std::snprintf(nullptr, 0, "%f", static_cast<double>(cell.float_value));
        std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
        std::snprintf(out.data(), out.size() + 1, "%f", static_cast<double>(cell.float_value));
        return out;
    }
    default: return cell.text;
    }
}

} // namespace

pnl_table::pnl_table(pnl_table_content* model, const pnl_table_style& style, gui_widget* parent)
    : gui_widget(parent, 0), m_model(model), m_style(style)
{
    set_command_mask(table_command_mask);
    if (m_model)
        m_model->add_table(this);
}

pnl_table::~pnl_table()
{
    if (m_model)
        m_model->remove_table(this);
    if (gui_get_overlay() == this)
        gui_close_overlay();
}

// Clears the edit, text drag, drop line and list so nothing refers to the model's cells, and marks
// the size dirty: row_count is now 0, so the next measured height is 0.
void pnl_table::model_destroyed()
{
    m_model = nullptr;
    m_editing = false;
    m_text_drag = false;
    m_drop_row = -1;
    if (gui_get_overlay() == this)
        gui_close_overlay();
    m_list_open = false;
    mark_dirty(gui_dirty_width | gui_dirty_height);
}

// ---- Geometry ----

int pnl_table::column_count() { return m_model ? std::max(0, m_model->column_count()) : 0; }
int pnl_table::row_count() { return m_model ? std::max(0, m_model->row_count()) : 0; }

// Edges are cumulative right edges. Before any layout column i's edge is i × 10, so column 0 ends
// at 0. Past the computed edges the last width repeats: edges {100, 150} give column 3 the edge
// 150 + 2 × 50 = 250; a single edge {80} steps by 80.
float pnl_table::column_edge(int column) const
{
    const int count = static_cast<int>(m_column_edges.size());
    if (count == 0)
        return static_cast<float>(column) * 10.0f;
    if (column < 0)
        return 0.0f;
    if (column < count)
        return m_column_edges[static_cast<std::size_t>(column)];
    const float last = m_column_edges.back();
    const float last_width = count > 1 ? last - m_column_edges[static_cast<std::size_t>(count - 2)] : last;
    return last + static_cast<float>(column - count + 1) * last_width;
}

// Example: a table 200 high with 5 rows of 30 leaves 50; rows needing more than the height leave
// 0, and the highest rows then extend past the top.
int pnl_table::free_height(const gui_rect& table)
{
    return std::max(0, (table.top - table.bottom) - row_count() * m_style.row_height);
}

// Row r's bottom is table bottom + free height + r × row height, so with the numbers above row 0
// spans 50..80 over the table's bottom. Row separators shift every cell 8 to the right.
gui_rect pnl_table::cell_rect(int row, int column, const gui_rect& table)
{
    const int bottom = table.bottom + free_height(table) + row * m_style.row_height;
    const int shift = m_style.row_separators ? 8 : 0;
    const float left = column > 0 ? column_edge(column - 1) : 0.0f;
    return {table.left + static_cast<int>(left) + shift, bottom,
            table.left + static_cast<int>(column_edge(column)) + shift, bottom + m_style.row_height};
}

int pnl_table::column_at(float x)
{
    const int columns = column_count();
    // The first edge not smaller than x, by halving; an x on the edge
    // itself belongs to the column after it.
    int low = 0, high = columns;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (column_edge(middle) < x)
            low = middle + 1;
        else
            high = middle;
    }
    // Example with edges {100, 150}: x 120 gives 1, x 100 also gives 1, and x 200 gives 2, the
    // column count, which callers clamp to the last column when they need a real cell.
    int column = low;
    if (column < columns && column_edge(column) == x)
        ++column;
    // Past the last edge the columns step on by the last width, which the
    // clamp below ends at the column count.
    return std::clamp(column, 0, columns);
}

// Division truncates toward zero, so a y slightly inside the free height also gives row 0.
// Example: free height 50, row height 30: y 95 gives 1.5, row 1; y 40 gives −0.33, row 0. A y
// above the last row gives the row count.
int pnl_table::row_at(float y, const gui_rect& table)
{
    if (m_style.row_height <= 0)
        return 0;
    const int row = static_cast<int>((y - static_cast<float>(free_height(table))) /
                                     static_cast<float>(m_style.row_height));
    return std::clamp(row, 0, row_count());
}

bool pnl_table::hit_test(float x, float y, hit& out)
{
    const int columns = column_count(), rows = row_count();
    if (!m_model || columns == 0 || rows == 0)
        return false;
    const gui_rect table = rect();
    const int row = std::min(row_at(y - static_cast<float>(table.bottom), table), rows - 1);
    int column = std::min(column_at(x - static_cast<float>(table.left)), columns - 1);
    // An indent shifts the cell's rectangle right, so a point left of it may lie in the previous
    // column's cell; the loop steps left until it is not, or column 0 is reached. out stays filled
    // even when the final inside test fails, as in an indent gap or the free height.
    for (;;) {
        out.cell = pnl_cell_content{};
        m_model->get_cell(column, row, out.cell);
        out.rect = cell_rect(row, column, table);
        const int shift = static_cast<int>(static_cast<float>(out.cell.indent) * m_style.indent_step);
        out.rect.left += shift;
        out.rect.right += shift;
        if (x >= static_cast<float>(out.rect.left) || column == 0)
            break;
        --column;
    }
    out.column = column;
    out.row = row;
    return inside(out.rect, x, y);
}

// ---- Layout and measuring ----

void pnl_table::set_requested_width(int column, float width, float stretch)
{
    const auto at = static_cast<std::size_t>(column);
    // Widths are set in column order: an index equal to the size appends, a lower one overwrites,
    // a higher one is ignored. The stretch vector grows with it, so layout can index both by the
    // same column.
    if (column < 0 || at > m_requested_widths.size())
        return;
    if (at == m_requested_widths.size()) {
        m_requested_widths.push_back(width);
        m_stretch.push_back(stretch);
    } else {
        m_requested_widths[at] = width;
        m_stretch[at] = stretch;
    }
    mark_dirty(gui_dirty_width);
}

void pnl_table::layout()
{
    const int columns = column_count();
    const float width = static_cast<float>(rect().right - rect().left);
    m_column_edges.clear();
    const int n = static_cast<int>(m_requested_widths.size());
    if (n == 0) {
        for (int i = 0; i < columns; ++i)
            m_column_edges.push_back(static_cast<float>(i + 1) * width / static_cast<float>(columns));
        return;
    }
    // Example: width 400, three columns, requested {100, 50} with stretch {0.5, 0.5}: extra 1,
    // spare 400 − 150 − 50 = 200, column 0 ends at 100 + 0.5 × 200 = 200, and the last requested
    // column and the extra one each get 50 + 0.5 / 2 × 200 = 100, edges 300 and 400.
    const int extra = std::max(0, columns - n);
    const float last = m_requested_widths.back();
    float requested = 0;
    for (float w : m_requested_widths)
        requested += w;
    const float spare = std::max(0.0f, width - requested - static_cast<float>(extra * static_cast<int>(last)));
    float edge = 0;
    for (int i = 0; i + 1 < n; ++i) {
        edge += m_requested_widths[static_cast<std::size_t>(i)] + m_stretch[static_cast<std::size_t>(i)] * spare;
        m_column_edges.push_back(edge);
    }
    // Stretch factors are shares of the spare width, not normalised.
    const float each = static_cast<float>(static_cast<int>(last)) +
                       m_stretch.back() / static_cast<float>(extra + 1) * spare;
    for (int i = 0; i <= extra; ++i) {
        edge += each;
        m_column_edges.push_back(edge);
    }
}

int pnl_table::measure_width()
{
    if (m_requested_widths.empty())
        return 0;
    int width = 0;
    for (float w : m_requested_widths)
        width = static_cast<int>(static_cast<float>(width) + w);
    const int extra = std::max(0, column_count() - static_cast<int>(m_requested_widths.size()));
    return width + extra * static_cast<int>(m_requested_widths.back());
}

int pnl_table::measure_height(int) { return row_count() * m_style.row_height; }

gui_rect pnl_table::get_bounds()
{
    if (!m_model)
        return rect();
    return cell_rect(m_edit_row, m_edit_column, rect());
}

// ---- Texts ----

std::string pnl_table::get_text()
{
    std::string out;
    const int columns = column_count(), rows = row_count();
    out.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * 2);
    // Rows are walked from the highest down, so the dump reads top to bottom as on screen; empty
    // cells add nothing, but every row still ends with a line feed.
    for (int row = rows - 1; row >= 0; --row) {
        for (int column = 0; column < columns; ++column) {
            pnl_cell_content cell;
            m_model->get_cell(column, row, cell);
            const std::string text = dump_text(cell);
            if (!text.empty())
                out += text + ' ';
        }
        out += '\n';
    }
    return out;
}

void pnl_table::list_test_items(gui_text_areas& out)
{
    out.clear();
    const int columns = column_count(), rows = row_count();
    const gui_rect table = rect();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const gui_rect r = cell_rect(row, column, table);
            if (gui_rect_is_empty(gui_rect_intersect(r, table)))
                continue;
            pnl_cell_content cell;
            m_model->get_cell(column, row, cell);
            const std::string text = dump_text(cell);
            if (!text.empty())
                out[text] = {static_cast<double>(r.left), static_cast<double>(r.bottom), static_cast<double>(r.right),
                             static_cast<double>(r.top)};
        }
}

gui_mouse_result pnl_table::get_help_text(float x, float y, std::string& out)
{
    const int columns = column_count(), rows = row_count();
    if (columns == 0 || rows == 0)
        return gui_not_handled;
    const gui_rect table = rect();
    const int row = std::min(row_at(y - static_cast<float>(table.bottom), table), rows - 1);
    const int column = std::min(column_at(x - static_cast<float>(table.left)), columns - 1);
    // The cell is chosen by position alone, without hit_test's indent walk, so the unshifted
    // rectangle is tested.
    if (!inside(cell_rect(row, column, table), x, y))
        return gui_not_handled;
    pnl_cell_content cell;
    m_model->get_cell(column, row, cell);
    if (cell.help_text.empty())
        return gui_not_handled;
    out = cell.help_text;
    return gui_handled;
}

// ---- Drawing ----

void pnl_table::draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible)
{
    if (!m_model)
        return;
    pnl_table_paint_state state;
    state.table = rect;
    state.clip = visible;
    state.free_height = free_height(rect);
    state.drop_row = m_drop_row;
    if (is_mouse_over()) {
        state.pointer_x = m_pointer_x;
        state.pointer_y = m_pointer_y;
    }
    if (m_editing) {
        state.edited_column = m_edit_column;
        state.edited_row = m_edit_row;
    }
    // The lambdas capture the drawn rectangle by value, so row_at and cell_rect measure against
    // the rectangle being painted rather than rect().
    pnl_table_paint_calls calls;
    calls.column_at = [this](float x) { return column_at(x); };
    calls.row_at = [this, rect](float y) { return row_at(y, rect); };
    calls.cell_rect = [this, rect](int row, int column) { return cell_rect(row, column, rect); };
    calls.cell_text = [](const pnl_cell_content& cell) { return pnl_cell_display_text(cell); };
    calls.paint_editor = [this](OGL_draw_context& c, const gui_rect& cell) { paint_editor(c, cell); };
    pnl_table_paint(m_style, context, state, *m_model, calls);
}

// Example: a press at (110, 60) on the cell (100, 50)–(200, 80) stored offsets −10, −10, 90 and
// 20, so a pointer at (300, 200) draws the outline (290, 190)–(390, 220).
void pnl_table::draw_drag_image(OGL_draw_context& context, float x, float y, int)
{
    // The pressed cell's outline, kept at its offsets from the pointer.
    const int left = static_cast<int>(x + m_drag_left), bottom = static_cast<int>(y + m_drag_bottom);
    const int right = static_cast<int>(x + m_drag_right), top = static_cast<int>(y + m_drag_top);
    if (right <= left || top <= bottom)
        return;
    context.flush_all();
    context.draw_rounded_frame({left, bottom, right, bottom + 1}, 0, 51, 0.5f);
    context.draw_rounded_frame({left, top - 1, right, top}, 0, 51, 0.5f);
    context.draw_rounded_frame({left, bottom + 1, left + 1, top - 1}, 0, 51, 0.5f);
    context.draw_rounded_frame({right - 1, bottom + 1, right, top - 1}, 0, 51, 0.5f);
    context.flush_all();
    context.reset_to_default_state();
}

// ---- Mouse ----

gui_mouse_result pnl_table::mouse_down(float x, float y, int button, int clicks)
{
    if (!m_model)
        return gui_not_handled;
    // While a list is open, a press inside it is taken; on a completion list's entries it replaces
    // the whole edit text with the entry and commits.
    if (m_list_open) {
        if (inside_list(x, y)) {
            m_pressed_inside_list = true;
            m_list_pressed = true;
            if (m_list_is_completion && inside_list_lines(x, y)) {
                // The entry becomes the text and the edit is committed.
                const int entry = list_entry_at(y);
                if (entry >= 0) {
                    const std::string chosen = m_list_entries[static_cast<std::size_t>(entry)];
                    replace_range(0, static_cast<int>(m_edit_text.size()), chosen.data(),
                                  chosen.data() + chosen.size());
                }
                finish_editing();
            }
            return gui_handled;
        }
        // An option list closes on any press outside it; a completion list stays open for a press
        // on the table, which the code below may still end by committing the edit.
        if (!m_list_is_completion || !inside(rect(), x, y))
            close_list();
    }
    m_text_drag = false;
    hit h;
    if (!hit_test(x, y, h))
        return gui_not_handled;
    if (m_editing && (h.column != m_edit_column || h.row != m_edit_row)) {
        finish_editing();
        close_list();
    }
    pnl_cell_content& cell = h.cell;
    float content_left = static_cast<float>(h.rect.left);
    // Disclosure states 2 and 4 toggle when pressed within the image width + 8; any non-zero state
    // moves content_left past that zone. Example: image 12 wide, cell at 100: the zone is 100..120
    // and content begins at 120.
    if (cell.disclosure != 0) {
        const float zone_right = content_left + static_cast<float>(disclosure_width() + 8);
        if ((cell.disclosure == 2 || cell.disclosure == 4) && x >= content_left && x <= zone_right) {
            finish_editing();
            close_list();
            m_model->toggle_disclosure(h.column, h.row);
            return gui_handled;
        }
        content_left = zone_right;
    }
    const bool on_editable_content = cell.editable && x > content_left;
    // An unselected selectable cell always goes to click, or to activate on a double click of an
    // activatable cell; a selected one does only when it can't be dragged and the press misses its
    // editable content; otherwise the press falls on to dragging or editing.
    if (cell.selectable && (!cell.selected || (!cell.draggable && !on_editable_content))) {
        if (clicks >= 2 && cell.activatable)
            m_model->activate(h.column, h.row);
        else
            m_model->click(h.column, h.row, win32_is_shift_down());
        m_list_pressed = true;
        return gui_handled;
    }
    // A single press on a draggable cell not being edited starts a row drag; the offsets feed
    // draw_drag_image, and only a begin_drag result of 0 makes this table the drag payload.
    if (cell.draggable && clicks < 2 && !(m_editing && h.column == m_edit_column && h.row == m_edit_row)) {
        m_drag_column = h.column;
        m_drag_row = h.row;
        m_press_x = x;
        m_press_y = y;
        m_drag_left = static_cast<float>(h.rect.left) - x;
        m_drag_bottom = static_cast<float>(h.rect.bottom) - y;
        m_drag_right = static_cast<float>(h.rect.right) - x;
        m_drag_top = static_cast<float>(h.rect.top) - y;
        if (m_model->begin_drag(h.column, h.row, x, y, h.rect, button) == 0)
            gui_set_drag_data(this, button);
        // Not taken: the drag machinery follows the press.
        return gui_not_handled;
    }
    if (cell.editable)
        press_editable(h, x, y, content_left, clicks);
    m_list_pressed = true;
    return gui_handled;
}

void pnl_table::press_editable(const hit& h, float x, float y, float content_left, int clicks)
{
    const pnl_cell_content& cell = h.cell;
    switch (cell.kind) {
    // Choice cells open their option list; the other kinds report changes through cell_edited, and
    // the table never changes the cell itself.
    case pnl_cell_choice: open_option_list(h.column, h.row, cell, h.rect); break;
    case pnl_cell_image_button:
        if (x >= content_left)
            m_model->cell_edited(h.column, h.row, cell);
        break;
    case pnl_cell_option_toggle:
    case pnl_cell_show_hide_toggle:
    case pnl_cell_lock_toggle:
    case pnl_cell_link_toggle: {
        // The toggle icon is a square as wide as the row is high. Example, centred: content
        // 100..200, height 20, middle 150, so x 140..160 flips the value between 0 and 1.
        const float height = static_cast<float>(h.rect.top - h.rect.bottom);
        bool on_icon;
        if (m_style.centre_icons) {
            const float middle = (content_left + static_cast<float>(h.rect.right)) / 2.0f;
            on_icon = std::fabs(x - middle) <= height / 2.0f;
        } else {
            on_icon = x >= content_left && x <= content_left + height;
        }
        if (on_icon) {
            pnl_cell_content flipped = cell;
            flipped.value = cell.value ? 0 : 1;
            m_model->cell_edited(h.column, h.row, flipped);
        }
        break;
    }
    case pnl_cell_text:
    case pnl_cell_int:
    case pnl_cell_float:
    case pnl_cell_completed_text:
        // A press in the cell already edited goes to the text engine and retakes focus; a double
        // click selects through the range −99999..99999. Any other text cell starts editing at its
        // content's left.
        if (m_editing && h.column == m_edit_column && h.row == m_edit_row) {
            OGLE::mouse_down(x, y, win32_is_shift_down());
            gui_commander::take_focus(this);
            m_text_drag = true;
            if (clicks == 2)
                set_selection(-99999, 99999);
        } else {
            start_editing(h.column, h.row, cell, content_left, static_cast<float>(h.rect.bottom));
        }
        break;
    default: break;
    }
}

gui_mouse_result pnl_table::mouse_drag(float x, float y, int)
{
    if (m_text_drag && m_editing)
        OGLE::mouse_drag(x, y);
    return gui_handled;
}

void pnl_table::mouse_up(float x, float y, int)
{
    m_list_pressed = false;
    // An option entry is chosen on release inside its lines when the press was inside the list, or
    // once list_release_delay has passed since opening, so the release of the press that opened
    // the list does not pick at once.
    if (m_list_open && !m_list_is_completion && inside_list_lines(x, y) &&
        (m_pressed_inside_list || app_frame_timer().elapsed - m_list_open_time > list_release_delay))
        choose_option(y);
    m_pressed_inside_list = false;
}

gui_mouse_result pnl_table::query_cursor(float x, float y, int& cursor)
{
    hit h;
    if (!hit_test(x, y, h))
        return gui_not_handled;
    if (m_editing && h.column == m_edit_column && h.row == m_edit_row && h.cell.editable &&
        h.cell.kind < pnl_cell_choice) {
        cursor = cursor_text;
        return gui_handled;
    }
    if (h.cell.selectable || h.cell.editable || h.cell.kind >= pnl_cell_choice) {
        cursor = cursor_button;
        return gui_handled;
    }
    return gui_not_handled;
}

// ---- Row drag and drop ----

int pnl_table::drop_row_at(float y)
{
    const gui_rect table = rect();
    // Half a row is added so the result is the nearest row boundary. Example, no free height, rows
    // of 30: y 40 gives (40 + 15) / 30 = 1.83, row 1; y 50 gives 2.17, row 2.
    return row_at(y - static_cast<float>(table.bottom) + static_cast<float>(m_style.row_height) / 2.0f, table);
}

int pnl_table::drag_enter(float x, float y, gui_drag_data* payload) { return drag_over(x, y, payload); }

int pnl_table::drag_over(float x, float y, gui_drag_data* payload)
{
    // The drop row is cleared first, so every rejected case also removes the drop line; only this
    // table's own rows are accepted.
    m_drop_row = -1;
    if (!m_model || payload != static_cast<gui_drag_data*>(this))
        return 0;
    if (std::fabs(x - m_press_x) < drag_threshold || std::fabs(y - m_press_y) < drag_threshold)
        return 0;
    const int row = drop_row_at(y);
    if (!m_model->can_drop_at(row))
        return 0;
    m_drop_row = row;
    return 1;
}

void pnl_table::drag_leave(gui_drag_data*) { m_drop_row = -1; }

int pnl_table::drop(float x, float y, gui_drag_data* payload)
{
    m_drop_row = -1;
    if (!m_model || payload != static_cast<gui_drag_data*>(this))
        return 0;
    const int row = drop_row_at(y);
    if (!m_model->can_drop_at(row))
        return 0;
    m_model->drop_at(row);
    return 1;
}
