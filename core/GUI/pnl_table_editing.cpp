// The table's in-place editing: starting, committing and cancelling an
// edit, the editing keys, the text engine's host operations, and the option
// and completion lists drawn as the toolkit's overlay.
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/GUI/pnl_table.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/platform/win32_platform_services.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Key codes compared with key_code. The letter codes are matched only when the control flag is
// set, for the clipboard keys.
enum : int {
    key_backspace = 0x08,
    key_end = 0x23,
    key_home = 0x24,
    key_delete = 0x2E,
    key_c = 'C',
    key_v = 'V',
    key_x = 'X',
    key_enter_alt = 187,
    key_enter_pad = 188,
};
// Lists measure their entries in this font of the table.
constexpr int list_measure_font = 6;
constexpr double list_closed_time = 9e9;

// The kinds edited as one line of text; tab_to_next_cell skips every other kind.
bool is_text_kind(int kind)
{
    return kind == pnl_cell_text || kind == pnl_cell_int || kind == pnl_cell_float || kind == pnl_cell_completed_text;
}

// The leading decimal integer of the text (blanks and a sign allowed before
// it), saturated at the int range; 0 when the text does not start with one.
int leading_int(const std::string& text)
{
    // For example, "  -42abc" skips the blanks, takes the sign, reads 42, stops at 'a' and gives
    // -42.
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping at INT_MAX + 1 keeps the long long from overflowing on long digit runs, yet lets
        // a negative text reach INT_MIN exactly. A positive one is clamped back to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Width, in the list font, of the longest entry. It is at least 10, so an empty list still has
// some width.
float widest_entry(const std::vector<std::string>& entries)
{
    float widest = 0;
    for (const std::string& entry : entries)
        widest = std::max(widest, OGL_measure_text_in_style(entry, list_measure_font));
    return std::max(widest, 10.0f);
}

} // namespace

// ---- Editing ----

void pnl_table::start_editing(int column, int row, const pnl_cell_content& cell, float x, float y)
{
    m_edit_column = column;
    m_edit_row = row;
    // The edit starts from what the cell shows, so a float cell with 2 decimals starts as its
    // rounded text, not its full value.
    m_edit_text = pnl_cell_display_text(cell);
    relayout();
    // The whole text is selected, so the first character typed replaces it.
    set_selection(0, static_cast<int>(m_edit_text.size()));
    m_horizontal_scroll = 0;
    // The indent is cut to whole pixels. A cell with a disclosure triangle reserves 8 more pixels,
    // plus the triangle image's width when there is no tree decoration.
    float indent = static_cast<float>(static_cast<int>(static_cast<float>(cell.indent) * m_style.indent_step));
    if (cell.disclosure != 0)
        indent += m_style.tree_decoration
                          ? 8.0f
                          : static_cast<float>(gui_get_image_width("disclose.png", 1, 4, gui_report_once) + 8);
    // host_text_bounds adds this to the cell's left edge, so the edit text starts where the cell's
    // text is drawn.
    m_text_indent = indent;
    m_editing = true;
    gui_commander::take_focus(this);
    scroll_to_cursor();
    // Completed-text cells open or refresh the completion list at x, y. Other kinds close any
    // completion list left from an earlier edit.
    if (cell.kind == pnl_cell_completed_text)
        refresh_completion_list(cell.completion_fill, cell.completion_key, cell.completion_data, x, y);
    else if (completion_list_open())
        close_list();
}

void pnl_table::finish_editing()
{
    // Only a running edit is committed, so a second call, from Enter and then focus loss, does
    // nothing.
    if (!m_editing)
        return;
    if (m_model) {
        // The cell is fetched fresh, and only the edited field is replaced. A cell that is no
        // longer editable is passed back unchanged, and cell_edited is called either way.
        pnl_cell_content cell;
        m_model->get_cell(m_edit_column, m_edit_row, cell);
        if (cell.editable) {
            switch (cell.kind) {
            case pnl_cell_text:
            case pnl_cell_completed_text: cell.text = m_edit_text; break;
            // Text that does not start with a number stores 0, and strtof likewise yields 0 for
            // text it cannot read.
            case pnl_cell_int: cell.value = leading_int(m_edit_text); break;
            case pnl_cell_float: cell.float_value = std::strtof(m_edit_text.c_str(), nullptr); break;
            default: break;
            }
        }
        m_model->cell_edited(m_edit_column, m_edit_row, cell);
    }
    m_editing = false;
    if (completion_list_open())
        close_list();
    // Inside focus_lost the focus is already leaving, so it is not released a second time.
    if (!m_losing_focus)
        gui_commander::release_focus(this);
}

void pnl_table::cancel_editing()
{
    // Unlike finish_editing, the model is not told and the edit text is dropped. The focus is
    // released whatever the caller.
    m_editing = false;
    if (completion_list_open())
        close_list();
    gui_commander::release_focus(this);
}

void pnl_table::focus_lost()
{
    // The focus is already moving: committing must not move it again.
    m_losing_focus = true;
    finish_editing();
    // Resetting the flag makes later commits, such as from Enter, release the focus again.
    m_losing_focus = false;
}

// ---- Keys ----

bool pnl_table::handle_key(int character, int key_code, int key_flags)
{
    // Every path answers true. Key releases, empty events and keys outside an edit are simply
    // swallowed.
    if ((key_flags & gui_key_up) || (character == 0 && key_code == 0) || !m_editing)
        return true;
    const bool shift = (key_flags & gui_key_shift) != 0;
    int start, end;
    get_selection(&start, &end);
    const auto selected_text = [&] {
        return m_edit_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    };

    // TAB completes the text when the cell has a completion key function. Otherwise it commits and
    // moves to the next editable cell, backward with Shift.
    if (character == '\t') {
        if (m_completion_key) {
            // The length before completion tells how much text was added, and the selection shifts
            // right by that much. For example, caret 2..2 in "ab" completed to "abcd" becomes
            // 4..4.
            const std::size_t before = m_edit_text.size();
            if (m_completion_key(m_edit_text, m_completion_data, key_code, key_flags) != 0) {
                // The list is refreshed at its current left and top, so it does not move while
                // completing.
                refresh_completion_list(m_completion_fill, m_completion_key, m_completion_data,
                                        static_cast<float>(m_list_rect.left), static_cast<float>(m_list_rect.top));
                if (m_edit_text.size() > before) {
                    const int grown = static_cast<int>(m_edit_text.size() - before);
                    relayout();
                    set_selection(start + grown, end + grown);
                    scroll_to_cursor();
                }
            }
        } else {
            tab_to_next_cell(shift);
        }
        return true;
    }
    // Return and the two other enter codes commit the edit.
    if (character == '\r' || key_code == key_enter_alt || key_code == key_enter_pad) {
        finish_editing();
        return true;
    }
    // Escape (character 27) cancels without telling the model.
    if (character == 27) {
        cancel_editing();
        return true;
    }
    if (key_flags & gui_key_control) {
        // Cut needs a non-empty selection. It copies the selection, then deletes it through the
        // text engine's backspace.
        if (key_code == key_x && start < end) {
            win32_set_clipboard_text(selected_text().c_str());
            OGLE::handle_key(OGLE_key_backspace, false);
            return true;
        }
        if (key_code == key_c) {
            win32_set_clipboard_text(selected_text().c_str());
            return true;
        }
        if (key_code == key_v) {
            paste_clipboard();
            return true;
        }
    }
    // Editing keys go to the text engine, with Shift passed along. Home and End map to the start
    // and end of the text.
    if (key_code == key_delete || key_code == key_backspace || key_code == key_home || key_code == key_end) {
        OGLE::handle_key(key_code == key_delete      ? OGLE_key_delete
                         : key_code == key_backspace ? OGLE_key_backspace
                         : key_code == key_home      ? OGLE_key_text_start
                                                     : OGLE_key_text_end,
                         shift);
    } else if (character != 0) {
        std::string bytes;
        // Typed characters are inserted as UTF-8 bytes. When utf8_append reports failure, nothing
        // is inserted.
        if (utf8_append(static_cast<std::uint32_t>(character), bytes))
            type_text(static_cast<int>(bytes.size()), bytes.data(), shift);
    } else {
        // Any other key without a character changes nothing, so the list is not refreshed.
        return true;
    }
    // After each change the completion list is filled again from the new text. Without a fill
    // function, an open list is closed.
    refresh_completion_list(m_completion_fill, m_completion_key, m_completion_data,
                            static_cast<float>(m_list_rect.left), static_cast<float>(m_list_rect.top));
    return true;
}

void pnl_table::paste_clipboard()
{
    std::string pasted;
    // A failed read or an empty clipboard leaves the text and the selection as they were.
    if (!win32_get_clipboard_text(pasted) || pasted.empty())
        return;
    int start, end;
    get_selection(&start, &end);
    replace_range(start, end, pasted.data(), pasted.data() + pasted.size());
    // The caret goes after the pasted bytes. Positions count bytes, the same as the edit text's
    // indices.
    const int after = start + static_cast<int>(pasted.size());
    set_selection(after, after);
    scroll_to_cursor();
}

void pnl_table::tab_to_next_cell(bool backward)
{
    // The start cell is saved before finish_editing, which runs the model's cell_edited.
    const int start_column = m_edit_column, start_row = m_edit_row;
    finish_editing();
    if (!m_model)
        return;
    const int columns = column_count(), rows = row_count();
    // With no model or an empty model there is nowhere to move.
    if (columns == 0 || rows == 0)
        return;
    // Going forward past the last column, the walk moves to column 0 of the next lower row index,
    // wrapping from row 0 to the last row; backward mirrors this. With 3 columns and 2 rows,
    // forward from column 2, row 0 reaches column 0, row 1.
    int column = start_column, row = start_row;
    // Every cell once at most, also when the start lies outside the model.
    for (long long steps = static_cast<long long>(columns) * rows; steps > 0; --steps) {
        if (!backward) {
            if (++column >= columns) {
                column = 0;
                if (--row < 0)
                    row = rows - 1;
            }
        } else {
            if (--column < 0) {
                column = columns - 1;
                if (++row >= rows)
                    row = 0;
            }
        }
        // Coming back to the start cell ends the walk without editing it again.
        if (column == start_column && row == start_row)
            return;
        pnl_cell_content cell;
        m_model->get_cell(column, row, cell);
        if (!cell.editable || !is_text_kind(cell.kind))
            continue;
        // A selectable cell that is not yet selected is clicked first, so the model selects it
        // before the edit. m_model is read again after the click, since model code ran.
        if (cell.selectable && !cell.selected) {
            m_model->click(column, row, false);
            if (!m_model)
                return;
        }
        const gui_rect table = rect();
        const gui_rect r = cell_rect(row, column, table);
        // The completion list is anchored at the column's left edge, from column_edge of the
        // previous column, and at the cell's bottom.
        start_editing(column, row, cell, static_cast<float>(table.left) + (column > 0 ? column_edge(column - 1) : 0.0f),
                      static_cast<float>(r.bottom));
        return;
    }
}

// ---- Text engine host ----

gui_text_style& pnl_table::edited_text_style()
{
    // A column with its own text style edits in that style. Columns beyond the styled ones, and a
    // negative edit column, use the cell style.
    if (m_edit_column >= 0 && static_cast<std::size_t>(m_edit_column) < m_style.column_text_styles.size())
        return m_style.column_text_styles[static_cast<std::size_t>(m_edit_column)];
    return m_style.cell_text_style;
}

OGL_font* pnl_table::edited_font() { return edited_text_style().get_font(); }

void pnl_table::host_text_bounds(OGLE_rect& out)
{
    OGL_font* font = edited_font();
    if (!font || m_edit_column > column_count() || m_edit_row > row_count()) {
        out = {};
        return;
    }
    // The box is the cell less the indent, with a 3-pixel left and 4-pixel right margin. It is
    // centred on the text height, lowered by half the descent.
    const gui_rect cell = cell_rect(m_edit_row, m_edit_column, rect());
    const float height = font->get_text_height();
    const float centre = static_cast<float>(cell.bottom + cell.top) / 2.0f - font->get_descent() / 2.0f;
    // For example, cell bottom 100 and top 120, descent 4 and height 13 give centre 108 and a box
    // from y 102 to 115.
    out = {static_cast<float>(cell.left) + m_text_indent + 3.0f, centre - std::floor(height / 2.0f),
           static_cast<float>(cell.right) - 4.0f, centre + std::ceil(height / 2.0f)};
}

void pnl_table::host_view_bounds(OGLE_rect& out)
{
    host_text_bounds(out);
    // The stored horizontal scroll, set through host_scroll_to, moves the laid-out text left.
    out.x0 -= m_horizontal_scroll;
    // One line that never wraps.
    out.x1 = out.x0 + 10000.0f;
}

// Only horizontal scrolling is kept, since the text is one line.
void pnl_table::host_scroll_to(float offset_x, float) { m_horizontal_scroll = offset_x; }

void pnl_table::host_get_text(const char*& begin, const char*& end)
{
    begin = m_edit_text.data();
    end = m_edit_text.data() + m_edit_text.size();
}

void pnl_table::host_replace(int start, int end, const char* new_begin, const char* new_end)
{
    const int length = static_cast<int>(m_edit_text.size());
    // Indices are clamped so that start lies in the text and end lies between start and the
    // length. For example, start 7 and end 3 on 5 bytes become 5..5, an insertion at the end. A
    // null or empty new range only deletes.
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    m_edit_text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                        new_begin && new_end > new_begin ? std::string(new_begin, new_end) : std::string());
}

float pnl_table::host_line_height()
{
    OGL_font* font = edited_font();
    // 0 without a font, as are the measure and fit results below.
    return font ? font->get_text_height() - font->get_descent() : 0.0f;
}

float pnl_table::host_measure(const char* begin, const char* end)
{
    OGL_font* font = edited_font();
    return font ? font->measure_text(begin, end) : 0.0f;
}

int pnl_table::host_fit(const char* begin, const char* end, float width)
{
    OGL_font* font = edited_font();
    // The answer is the count of bytes from begin that fit in width.
    return font ? static_cast<int>(font->fit_text(begin, end, width, false) - begin) : 0;
}

void pnl_table::host_draw_text(const char* begin, const char* end, float x, float y)
{
    OGL_font* font = edited_font();
    // m_context is set only while paint_editor draws, so text is drawn only during that call.
    if (!m_context || !font)
        return;
    m_context->draw_text(0, font, m_style.caret_colour, -1, x, y + font->get_descent(), begin, end, 0.0f, 10000.0f, 0,
                         1.0f);
}

void pnl_table::host_draw_mark(const OGLE_rect& r)
{
    if (!m_context)
        return;
    // With tall_caret, both the caret and the selection reach 4 pixels further up and down.
    const int reach = m_style.tall_caret ? 4 : 0;
    const int left = static_cast<int>(r.x0), bottom = static_cast<int>(r.y0) - reach;
    const int top = static_cast<int>(r.y1) + reach;
    // A zero-width mark is the caret, drawn one pixel wide at gui_edit_text's caret alpha. A wider
    // mark is the selection highlight.
    if (r.x0 == r.x1)
        m_context->draw_rounded_frame({left, bottom, left + 1, top}, 0, m_style.caret_colour,
                                      gui_edit_text::caret_alpha());
    else
        m_context->draw_rounded_frame({left, bottom, static_cast<int>(r.x1), top}, 0, m_style.selection_colour, 1.0f);
}

void pnl_table::paint_editor(OGL_draw_context& context, const gui_rect& cell)
{
    // The clip keeps text scrolled beyond the cell from showing. m_context is set only for the
    // engine's draw, so the host draw calls have a target.
    OGL_clip_scope clip(context, static_cast<float>(cell.left), static_cast<float>(cell.bottom),
                        static_cast<float>(cell.right - cell.left), static_cast<float>(cell.top - cell.bottom));
    m_context = &context;
    OGLE::draw(true);
    m_context = nullptr;
}

// ---- Lists ----

float pnl_table::list_line_height()
{
    OGL_font* font = m_style.list_text_style.get_font();
    // At least 1, so the divisions by line height elsewhere never divide by zero.
    return font ? std::max(1.0f, font->get_text_height()) : 1.0f;
}

int pnl_table::visible_lines() const
{
    const float lh = const_cast<pnl_table*>(this)->list_line_height();
    // Lines that fit inside the list less 4 pixels of padding at each end. For example, a list 100
    // high with 12-pixel lines fits 7.
    return std::max(0, static_cast<int>(static_cast<float>(m_list_rect.top - m_list_rect.bottom - 8) / lh));
}

void pnl_table::keep_list_on_screen()
{
    gui_rect area;
    // The list moves, without resizing, back inside the area found for it. The right and top edges
    // win when it sticks out on both sides. With no target or an empty area it stays put.
    const wmgr_target target = wmgr_find_target_for_rect(m_list_rect, area);
    if ((!target.window && !target.target) || gui_rect_is_empty(area))
        return;
    gui_rect& r = m_list_rect;
    int dx = 0, dy = 0;
    if (r.right > area.right)
        dx = area.right - r.right;
    else if (r.left < area.left)
        dx = area.left - r.left;
    if (r.top > area.top)
        dy = area.top - r.top;
    else if (r.bottom < area.bottom)
        dy = area.bottom - r.bottom;
    r = {r.left + dx, r.bottom + dy, r.right + dx, r.top + dy};
}

void pnl_table::open_option_list(int column, int row, const pnl_cell_content& cell, const gui_rect& cell_rect)
{
    m_list_open = true;
    m_list_is_completion = false;
    m_first_visible = 0;
    m_list_column = column;
    m_list_row = row;
    // The entries are every option of the choice text. For example, "low-mid-high" with '-' gives
    // three.
    m_list_entries = pnl_choice_options(cell.text, cell.separator);
    const float width = widest_entry(m_list_entries);
    const float lh = list_line_height();
    const int rows = std::max(1, m_style.choice_image_rows);
    const int image_cell = gui_get_image_height(m_style.choice_image, 1, rows, gui_report_once) / rows;
    // pad centres the choice image in the cell. The list reaches down from the cell's bottom by
    // the entry lines plus 4 pixels and up 4 pixels, all raised by pad.
    const int pad = std::max(0, ((cell_rect.top - cell_rect.bottom) - image_cell) / 2);
    const float left = static_cast<float>(cell_rect.left) + m_style.list_offset_x;
    // The list is at least as wide as the cell and 16 pixels wider than the widest entry, plus the
    // x offset on both sides.
    const float right = left + std::max(width + 16.0f, static_cast<float>(cell_rect.right - cell_rect.left)) +
                        2.0f * m_style.list_offset_x;
    const int n = static_cast<int>(m_list_entries.size());
    m_list_rect = {static_cast<int>(left), static_cast<int>(std::floor(cell_rect.bottom - n * lh - 4 + pad)),
                   static_cast<int>(right), cell_rect.bottom + 4 + pad};
    keep_list_on_screen();
    gui_set_overlay(this);
    m_list_open = true;
    // The frame time at opening is kept. choose_option replaces it with list_closed_time.
    m_list_open_time = app_frame_timer().elapsed;
}

void pnl_table::refresh_completion_list(pnl_completion_fill fill, pnl_completion_key key, void* data, float x, float y)
{
    // There are three cases. No list and no fill only stores the key and data. An open list with
    // no fill is closed and emptied. Otherwise the list is opened if needed and filled again.
    if (!m_list_open && !fill) {
        m_completion_key = key;
        m_completion_data = data;
        return;
    }
    if (m_list_open && !fill) {
        close_list();
        m_list_entries.clear();
        m_completion_key = key;
        m_completion_data = data;
        return;
    }
    if (!m_list_open) {
        m_list_is_completion = true;
        m_list_open = true;
        gui_set_overlay(this);
        m_list_open = true;
        m_first_visible = 0;
    }
    m_completion_fill = fill;
    m_completion_key = key;
    m_completion_data = data;
    const int before = static_cast<int>(m_list_entries.size());
    fill(m_edit_text, m_list_entries, data);
    const int n = static_cast<int>(m_list_entries.size());
    // fill replaces the entries, and the first visible line moves by the change in count. For
    // example, 10 entries at first visible 4 becoming 6 entries give 0.
    m_first_visible += n - before;
    const float width = widest_entry(m_list_entries);
    const float lh = list_line_height();
    // The list hangs down from y, holding at most the lines that fit above 8 pixels from y 0. For
    // example, y 200, line height 16 and 20 entries give 12 lines and bottom 0.
    const int fitting = std::max(0, static_cast<int>((y - 8.0f) / lh));
    m_list_rect = {static_cast<int>(x), static_cast<int>(std::floor(y - static_cast<float>(std::min(fitting, n)) * lh - 8)),
                   static_cast<int>(x + width + 16.0f), static_cast<int>(y)};
    // The scroll is clamped so the fitting lines stay filled. When every entry fits, it is 0.
    m_first_visible = n >= fitting ? std::clamp(m_first_visible, 0, n - fitting) : 0;
    keep_list_on_screen();
}

void pnl_table::close_list()
{
    // When another overlay is current, the list state is reset directly through overlay_dismissed.
    if (gui_get_overlay() == this)
        gui_close_overlay();
    else
        overlay_dismissed();
}

void pnl_table::overlay_dismissed()
{
    m_list_open = false;
    // With the functions cleared, the next refresh without a fill only stores the key and data.
    m_completion_fill = nullptr;
    m_completion_key = nullptr;
}

bool pnl_table::inside_list(float x, float y) const
{
    const gui_rect& r = m_list_rect;
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

bool pnl_table::inside_list_lines(float x, float y) const
{
    const gui_rect& r = m_list_rect;
    // The lines area leaves out the 4 pixels of padding at the top and bottom.
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) &&
           y >= static_cast<float>(r.bottom + 4) && y <= static_cast<float>(r.top - 4);
}

int pnl_table::list_entry_at(float y) const
{
    const float lh = const_cast<pnl_table*>(this)->list_line_height();
    const int n = static_cast<int>(m_list_entries.size());
    // -1 only for an empty list. Points above or below the lines clamp to the last or first entry.
    if (n == 0)
        return -1;
    // The top line's upper boundary belongs to the last line, not past it.
    const int entry = m_first_visible + static_cast<int>((y - static_cast<float>(m_list_rect.bottom) - 4.0f) / lh);
    return std::clamp(entry, 0, n - 1);
}

void pnl_table::choose_option(float y)
{
    const int entry = list_entry_at(y);
    // Column and row are read before close_list, and the model then receives the chosen index as
    // the cell's value.
    const int column = m_list_column, row = m_list_row;
    close_list();
    m_list_open_time = list_closed_time;
    if (!m_model || entry < 0)
        return;
    pnl_cell_content cell;
    m_model->get_cell(column, row, cell);
    cell.value = entry;
    m_model->cell_edited(column, row, cell);
}

void pnl_table::mouse_hover(float x, float y)
{
    m_pointer_x = x;
    m_pointer_y = y;
    // The pointer position is kept for draw_overlay's hover highlight. When there are more entries
    // than lines, hovering within 8 pixels of the bottom or top edge scrolls one entry per call,
    // toward earlier or later entries.
    if (!m_list_open || !inside_list(x, y))
        return;
    const int n = static_cast<int>(m_list_entries.size()), lines = visible_lines();
    if (n <= lines)
        return;
    if (y < static_cast<float>(m_list_rect.bottom + 8))
        m_first_visible = std::max(0, m_first_visible - 1);
    else if (y > static_cast<float>(m_list_rect.top - 8))
        m_first_visible = std::min(n - lines, m_first_visible + 1);
}

gui_mouse_result pnl_table::mouse_wheel(float x, float y, int clicks)
{
    const int n = static_cast<int>(m_list_entries.size()), lines = visible_lines();
    // Each wheel click moves the first visible line by one entry, within the scroll range. A list
    // that fits, or a pointer outside it, leaves the wheel unhandled.
    if (!m_list_open || !inside_list(x, y) || n <= lines)
        return gui_not_handled;
    m_first_visible = std::clamp(m_first_visible + clicks, 0, n - lines);
    return gui_handled;
}

void pnl_table::draw_overlay(OGL_draw_context& context)
{
    if (!m_list_open || !m_model)
        return;
    pnl_cell_content cell;
    // The cell is fetched on each draw, so the chosen-option highlight follows its current value.
    m_model->get_cell(m_list_column, m_list_row, cell);
    const gui_rect& r = m_list_rect;
    gui_draw_sliced_image(context, "pop_list_surface.png", r.left, r.bottom, r.right, r.top, 0, 0, 1, 1,
                          gui_slice_nine, gui_slice_nine, gui_fit_none, 51, 1.0f, 0);
    const float lh = list_line_height();
    const auto line_bottom = [&](int line) { return static_cast<int>(static_cast<float>(r.bottom + 4) + line * lh); };
    const auto line_top = [&](int line) { return static_cast<int>(static_cast<float>(r.bottom + 4) + (line + 1) * lh); };
    const int lines = visible_lines();
    const int chosen = cell.value - m_first_visible;
    // The chosen option is highlighted only while it is scrolled into view.
    if (chosen >= 0 && chosen < lines)
        context.draw_rounded_frame({r.left + 4, line_bottom(chosen), r.right - 4, line_top(chosen)}, 0, 26, 1.0f);
    if (inside_list_lines(m_pointer_x, m_pointer_y)) {
        // The hovered line is capped at the last visible line and is not drawn over the chosen
        // one. Its colour changes while the list is pressed.
        const int hovered =
                std::min(lines - 1, static_cast<int>((m_pointer_y - static_cast<float>(r.bottom) - 4) / lh));
        if (hovered != chosen && hovered >= 0)
            context.draw_rounded_frame({r.left + 4, line_bottom(hovered), r.right - 4, line_top(hovered)}, 0,
                                       m_list_pressed ? 27 : 23, 1.0f);
    }
    // Entries use the list column's text style with the colour replaced.
    gui_text_style style = static_cast<std::size_t>(m_list_column) < m_style.column_text_styles.size()
                                   ? m_style.column_text_styles[static_cast<std::size_t>(m_list_column)]
                                   : m_style.cell_text_style;
    style.color = 51;
    const int n = static_cast<int>(m_list_entries.size());
    for (int line = 0; line < lines && m_first_visible + line < n; ++line) {
        // A negative first visible line skips lines until a real entry is reached.
        if (m_first_visible + line < 0)
            continue;
        gui_draw_styled_string(context, style, static_cast<float>(r.left + 8),
                               static_cast<float>(r.bottom + 7) + static_cast<float>(line) * lh,
                               m_list_entries[static_cast<std::size_t>(m_first_visible + line)], 0.0f,
                               static_cast<float>(r.right - r.left - 8), 0, 1.0f);
    }
}
