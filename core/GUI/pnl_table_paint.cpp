// The table's painter: stripes, cells (selection, tree bands, separators,
// disclosure triangles, toggles, images, frames and text) and the drop line.
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/GUI/pnl_table.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"

#include <algorithm>
#include <cmath>

namespace {

// Indexed by cell.kind minus pnl_cell_option_toggle for kinds up to pnl_cell_link_toggle, so the
// entries must follow those kinds in order.
const char* const toggle_images[] = {"option_button.png", "show_hide.png", "lock.png", "link.png"};

// Rectangles with no width or no height are skipped; others are filled as a rounded frame of
// radius 0.
void fill(OGL_draw_context& context, int colour, float alpha, int left, int bottom, int right, int top)
{
    if (right > left && top > bottom)
        context.draw_rounded_frame({left, bottom, right, top}, 0, colour, alpha);
}

// One cell of a sheet over the rectangle.
void sheet_cell(OGL_draw_context& context, const std::string& name, const gui_rect& r, int row, int rows,
                int horizontal_mode, int vertical_mode)
{
    // Draws row `row` of a sheet split into `rows` rows, placed in the rectangle by the given
    // horizontal and vertical slice modes.
    gui_draw_sliced_image(context, name, r.left, r.bottom, r.right, r.top, 0, row, 1, rows, horizontal_mode,
                          vertical_mode, gui_fit_none, 51, 1.0f, 0);
}

// A rectangle of the height centred vertically on R, R's width.
gui_rect centred_band(const gui_rect& r, int height)
{
    // Spare height is halved with integer division, so an odd unit goes above. For r 0..21 and
    // height 10 the band is 5..15.
    const int bottom = r.bottom + ((r.top - r.bottom) - height) / 2;
    return {r.left, bottom, r.right, bottom + height};
}

// Disclosure values 1 to 4 draw a triangle; other nonzero values only reserve its space in cell().
bool has_triangle(int disclosure) { return disclosure >= 1 && disclosure <= 4; }

// Per-cell state. pnl_table_paint makes one per row, so previous_selected and previous_right carry
// from each column to the next and restart on every row.
struct cell_paint {
    int row = 0, column = 0;
    bool first_visible_column = false;
    bool previous_selected = false;
    int previous_right = 0;
    bool edited = false;
};

class painter {
public:
    painter(pnl_table_style& style, OGL_draw_context& context, const pnl_table_paint_state& state,
            pnl_table_content& model, const pnl_table_paint_calls& calls)
        : m_style(style), m_context(context), m_state(state), m_model(model), m_calls(calls)
    {
    }

    void stripes();
    // Paints one cell; answers the right edge its selection reached.
    int cell(const cell_paint& at, const pnl_cell_content& cell, gui_rect r, const std::string& text);
    void drop_line();

private:
    void tree_bands(const cell_paint& at, const pnl_cell_content& cell, const gui_rect& r);
    void separators(const cell_paint& at, const pnl_cell_content& cell, const gui_rect& r);

    pnl_table_style& m_style;
    OGL_draw_context& m_context;
    const pnl_table_paint_state& m_state;
    pnl_table_content& m_model;
    const pnl_table_paint_calls& m_calls;
};

// Bands are stepped so their edges fall on row edges, which start free_height above table.bottom.
// With free 30 and height 20, bands start at bottom-10, bottom+10 and bottom+30. Parity starts at
// 2, so the first band gets alpha 0.5, and the alternation stays tied to row positions.
void painter::stripes()
{
    const int height = m_style.row_height;
    // A zero or negative row height would never move the loop forward.
    if (height <= 0)
        return;
    const gui_rect& table = m_state.table;
    const int free = m_state.free_height;
    int parity = (free + height - 1) / height;
    for (int y = table.bottom + free % height - height; y <= m_state.clip.top; y += height, ++parity)
        fill(m_context, 22, parity % 2 == 1 ? 0.7f : 0.5f, table.left, y, m_state.clip.right, y + height);
}

void painter::tree_bands(const cell_paint& at, const pnl_cell_content& cell, const gui_rect& r)
{
    const gui_rect& table = m_state.table;
    // Group rows with disclosure 1 or 2, and indented rows, get the full-width band plus a 4-unit
    // strip at the left edge. Every other row gets only the strip, in another colour.
    if (cell.disclosure == 1 || cell.disclosure == 2 || cell.indent > 0) {
        bool after_group = false;
        if (at.row > 0) {
            pnl_cell_content below;
            m_model.get_cell(at.column, at.row - 1, below);
            // When row at.row - 1 is a group row, the band starts one unit above the cell bottom,
            // leaving that unit unpainted.
            after_group = has_triangle(below.disclosure);
        }
        fill(m_context, 29, 0.6f, table.left, r.bottom + (after_group ? 1 : 0), table.right, r.top);
        fill(m_context, 23, 1.0f, table.left, r.bottom, table.left + 4, r.top);
    } else {
        fill(m_context, 34, 1.0f, table.left, r.bottom, table.left + 4, r.top);
    }
}

void painter::separators(const cell_paint& at, const pnl_cell_content& cell, const gui_rect& r)
{
    const gui_rect& clip = m_state.clip;
    // For indented cells the bottom line stops 10 units short of the clip's right edge.
    const int right = clip.right - (cell.indent > 0 ? 10 : 0);
    // The line is raised to the clip bottom, so it stays visible when the row is cut off there.
    const int y = std::max(r.bottom, clip.bottom);
    fill(m_context, 34, 1.0f, r.left, y, right, y + 1);
    if (at.row == 0 || has_triangle(cell.disclosure)) {
        // Row 0 and group rows also get a line at their top, kept at least one unit below
        // table.top.
        const int top = std::min(r.top, m_state.table.top - 1);
        fill(m_context, 34, 1.0f, r.left, top, clip.right, top + 1);
    }
}

int painter::cell(const cell_paint& at, const pnl_cell_content& cell, gui_rect r, const std::string& text)
{
    const gui_rect& clip = m_state.clip;
    const gui_rect whole = r;
    int selection_right = r.left;
    if (cell.selected) {
        // When the previous column's cell in this row was selected, the highlight starts at the
        // right edge that cell reached, which closes any gap between the columns. The first
        // visible column always starts at its own left edge.
        const int from = at.previous_selected && !at.first_visible_column ? at.previous_right : r.left;
        gui_draw_palette_rect(m_context, 0, from, r.bottom, r.right, r.top);
        selection_right = r.right;
    }
    // The palette colour is picked by selection first, then by editability.
    gui_set_palette_colour(cell.selected ? 2 : cell.editable ? 3 : 7);

    // Tree bands and separators span the row, so they are painted once, with the row's first
    // visible column.
    if (at.first_visible_column) {
        if (m_style.tree_decoration)
            tree_bands(at, cell, r);
        if (m_style.row_separators)
            separators(at, cell, r);
    }

    // Indent moves both edges right by indent × indent_step; 2 × 33 gives 66 units. Each edge is
    // capped at the clip's right edge, so a deeply indented cell can end with no width.
    const int shift = static_cast<int>(static_cast<float>(cell.indent) * m_style.indent_step);
    r.left = std::min(r.left + shift, clip.right);
    r.right = std::min(r.right + shift, clip.right);

    if (cell.disclosure != 0) {
        // Any nonzero disclosure reserves the triangle width plus 8 units, whether or not a
        // triangle is drawn.
        const int triangle = gui_get_image_width("disclose.png", 1, 4, gui_report_once);
        if (has_triangle(cell.disclosure)) {
            // Disclosures 1–2 use sheet rows 0–1 and 3–4 use rows 2–3, taking the odd row when
            // selected; disclosure 3 selected gives row 3.
            const int row = (cell.disclosure <= 2 ? 0 : 2) + (cell.selected ? 1 : 0);
            sheet_cell(m_context, "disclose.png", {r.left + 4, r.bottom + 4, r.right - 4, r.top - 4}, row, 4,
                       gui_slice_start, gui_slice_centre);
        }
        r.left += triangle + 8;
    }

    // Toggle cells show sheet row 1 when value is nonzero and row 0 otherwise.
    if (cell.kind >= pnl_cell_option_toggle && cell.kind <= pnl_cell_link_toggle)
        sheet_cell(m_context, toggle_images[cell.kind - pnl_cell_option_toggle], {r.left + 1, r.bottom, r.right, r.top},
                   cell.value ? 1 : 0, 2, m_style.centre_icons ? gui_slice_centre : gui_slice_start, gui_slice_centre);
    // For image buttons the cell text names the image. Editable ones show row 1, row 2 while the
    // pointer is inside the shifted rectangle, and row 3 when that happens during a drop (drop_row
    // 0 or more).
    if (cell.kind == pnl_cell_image_button && !cell.text.empty()) {
        int row = 0;
        if (cell.editable) {
            const bool over = m_state.pointer_x >= static_cast<float>(r.left) &&
                              m_state.pointer_x <= static_cast<float>(r.right) &&
                              m_state.pointer_y >= static_cast<float>(r.bottom) &&
                              m_state.pointer_y <= static_cast<float>(r.top);
            row = over ? (m_state.drop_row >= 0 ? 3 : 2) : 1;
        }
        sheet_cell(m_context, cell.text, r, row, 4, gui_slice_start, gui_slice_centre);
    }

    if (!cell.prefix_image.empty()) {
        const int width = gui_get_image_width(cell.prefix_image, 1, 1, gui_report_once);
        sheet_cell(m_context, cell.prefix_image, {r.left, r.bottom, r.left + width, r.top}, 0, 1, gui_slice_start,
                   gui_slice_centre);
        // A prefix image pushes the following content right by its width plus 4 units.
        r.left += width + 4;
    }

    // Group rows (disclosure 1–4) take the group style. Other rows index column_text_styles, which
    // pnl_table_paint has grown to cover every column.
    gui_text_style style = has_triangle(cell.disclosure)
                                   ? m_style.group_text_style
                                   : m_style.column_text_styles[static_cast<std::size_t>(at.column)];
    if (cell.colour_override != -1)
        style.color = cell.colour_override;
    OGL_font* font = style.get_font();

    // Cells of kind none stop here. So do kinds from pnl_cell_image_button on, unless they are
    // being edited; their images are already drawn and they get no text.
    if (cell.kind == pnl_cell_none)
        return selection_right;
    if (cell.kind >= pnl_cell_image_button && !at.edited)
        return selection_right;

    int inset = 3;
    bool frame_drawn = false;
    bool use_background = false;
    // An editable choice cell draws the choice image in a band centred in the cell, as tall as the
    // larger of one image row and a line of list text. The max(1, …) guards keep a zero row count
    // from dividing by zero.
    if (cell.kind == pnl_cell_choice && cell.editable) {
        const int image_cell = gui_get_image_height(m_style.choice_image, 1, std::max(1, m_style.choice_image_rows),
                                                    gui_report_once) /
                               std::max(1, m_style.choice_image_rows);
        OGL_font* list_font = m_style.list_text_style.get_font();
        const int text_height = list_font ? static_cast<int>(list_font->get_text_height()) : 0;
        sheet_cell(m_context, m_style.choice_image, centred_band(r, std::max(image_cell, text_height)),
                   m_style.choice_image_row, std::max(1, m_style.choice_image_rows), gui_slice_nine, gui_slice_nine);
        inset = m_style.choice_text_inset;
    } else if (cell.kind == pnl_cell_choice) {
        inset = m_style.choice_text_inset;
        use_background = true;
    } else if (!cell.editable || cell.selected || cell.selectable) {
        use_background = true;
    } else {
        sheet_cell(m_context, "fill_box_text.png", r, at.edited ? 0 : 1, 2, gui_slice_nine, gui_slice_nine);
        frame_drawn = true;
    }
    if (use_background && !cell.background_image.empty()) {
        const int text_height = font ? static_cast<int>(font->get_text_height()) : 0;
        // The background band is a line of text plus 8 units with tall_caret, otherwise plus 3,
        // and never taller than the cell; text then starts 8 units in.
        const int height = std::min(text_height + (m_style.tall_caret ? 8 : 3), r.top - r.bottom);
        const int rows = std::max(1, cell.background_rows);
        gui_draw_sliced_image(m_context, cell.background_image, r.left, centred_band(r, height).bottom, r.right,
                              centred_band(r, height).top, 0, cell.background_row, 1, rows, gui_slice_stretch,
                              gui_slice_stretch, gui_fit_none, 51, 1.0f, 0);
        inset = 8;
    }

    if (!at.edited) {
        // An unedited cell draws its text from the left edge plus inset, cut to the remaining
        // width and centred vertically.
        const float width = static_cast<float>(r.right - r.left - inset);
        if (font && width > 0 && !text.empty()) {
            const float baseline = font->baseline_for_center(
                    static_cast<float>(r.bottom) + font->get_descent() / 2.0f, static_cast<float>(r.top));
            gui_draw_styled_string(m_context, style, static_cast<float>(r.left + inset), baseline, text, 0.0f, width,
                                   0, 1.0f);
        }
        return selection_right;
    }
    // An edited cell always gets the row 0 text frame. The editor then paints over the cell's full
    // rectangle as it was before the indent, disclosure and prefix shifts.
    if (!frame_drawn)
        sheet_cell(m_context, "fill_box_text.png", r, 0, 2, gui_slice_nine, gui_slice_nine);
    m_calls.paint_editor(m_context, whole);
    return selection_right;
}

void painter::drop_line()
{
    // Pending drawing is flushed before the clip changes, so the new clip does not cut it.
    m_context.flush_all();
    const gui_rect& clip = m_state.clip;
    m_context.set_clip_rect(static_cast<float>(clip.left), static_cast<float>(clip.bottom),
                            static_cast<float>(clip.right - clip.left), static_cast<float>(clip.top - clip.bottom));
    if (m_state.drop_row >= 0) {
        const gui_rect& table = m_state.table;
        // The line sits on a row edge counted from the first row's bottom. Bottom 0, free 10, drop
        // row 3 and height 20 put it at 70–72.
        const int y = table.bottom + m_state.free_height + m_state.drop_row * m_style.row_height;
        fill(m_context, 51, 1.0f, table.left, y, table.right, y + 2);
        m_context.flush_all();
    }
    // The context returns to its default state, so later drawing does not inherit this clip.
    m_context.reset_to_default_state();
}

} // namespace

// Paints the visible part of a table in three steps: stripes, then each visible row's visible
// cells from left to right, then the drop line. The style is a non-const reference because its
// per-column text styles are grown here.
void pnl_table_paint(pnl_table_style& style, OGL_draw_context& context, const pnl_table_paint_state& state,
                     pnl_table_content& model, const pnl_table_paint_calls& calls)
{
    const int columns = std::max(0, model.column_count()), rows = std::max(0, model.row_count());
    // With no rows or no columns, only a striped table still has something to draw.
    if ((columns == 0 || rows == 0) && !style.striped)
        return;
    if (style.column_text_styles.size() < static_cast<std::size_t>(columns))
        style.column_text_styles.resize(static_cast<std::size_t>(columns) + 1, style.cell_text_style);
    const gui_rect& table = state.table;
    const gui_rect& clip = state.clip;
    // Everything drawn below stays inside the clip rectangle for this scope.
    OGL_clip_scope scope(context, static_cast<float>(clip.left), static_cast<float>(clip.bottom),
                         static_cast<float>(clip.right - clip.left), static_cast<float>(clip.top - clip.bottom));
    painter paint(style, context, state, model, calls);
    if (style.striped)
        paint.stripes();

    if (columns > 0 && rows > 0) {
        // The clip's edges, made relative to the table's origin, give the first and last visible
        // column and row, each capped at the last index.
        const int first_column = std::min(calls.column_at(static_cast<float>(clip.left - table.left)), columns - 1);
        const int last_column = std::min(calls.column_at(static_cast<float>(clip.right - table.left)), columns - 1);
        const int first_row = std::min(calls.row_at(static_cast<float>(clip.bottom - table.bottom)), rows - 1);
        const int last_row = std::min(calls.row_at(static_cast<float>(clip.top - table.bottom)), rows - 1);
        for (int row = first_row; row <= last_row; ++row) {
            cell_paint at;
            at.row = row;
            for (int column = first_column; column <= last_column; ++column) {
                pnl_cell_content cell;
                model.get_cell(column, row, cell);
                at.column = column;
                at.first_visible_column = column == first_column;
                at.edited = column == state.edited_column && row == state.edited_row;
                const int right = paint.cell(at, cell, calls.cell_rect(row, column), calls.cell_text(cell));
                // Stored after painting, so the next column's cell can extend its selection from
                // this one.
                at.previous_selected = cell.selected != 0;
                at.previous_right = right;
            }
        }
    }
    paint.drop_line();
}
