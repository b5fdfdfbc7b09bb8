/*
 * Shows a table's column titles lined up with the table's column edges and turns a click on a
 * sortable title into a sort request. The header joins the model's views in its constructor and
 * leaves them in its destructor. content_destroyed drops the model pointer, after which columns()
 * is 0 and drawing, hit tests and sorting all stop. A press stores the column in m_pressed_column,
 * which draw uses for the pressed look, and the release sorts only when it lands on that same
 * column. Every column position is the table's column_edge offset added to this widget's left
 * edge.
 */
#include "core/GUI/pnl_table_header.h"

#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/pnl_table.h"
#include "core/OGL/OGL_font.h"

#include <algorithm>

namespace {
// The pointing-hand cursor of the toolkit's cursor table.
constexpr int cursor_button = 18;
} // namespace

pnl_table_header::pnl_table_header(pnl_table_content* model, pnl_table* table, const gui_text_style& text_style,
                                   gui_widget* parent)
    : gui_widget(parent, 0), m_model(model), m_table(table), m_text_style(text_style)
{
    // Joining lets the model call content_invalidated and content_destroyed; a null model skips
    // this and the header stays empty.
    if (m_model)
        m_model->add_header(this);
}

pnl_table_header::~pnl_table_header()
{
    if (m_model)
        m_model->remove_header(this);
}

void pnl_table_header::content_destroyed()
{
    // With the model and the pressed column cleared, the remeasure gives zero width, since
    // measure_width depends on columns().
    m_model = nullptr;
    m_pressed_column = -1;
    mark_dirty(gui_dirty_width | gui_dirty_height);
}

// A negative column count from the model counts as none.
int pnl_table_header::columns() { return m_model ? std::max(0, m_model->column_count()) : 0; }

bool pnl_table_header::sortable_column(int column)
{
    return m_model && column >= 0 && m_model->is_sortable() && m_model->is_column_sortable(column);
}

std::string pnl_table_header::get_text()
{
    std::string out;
    // The loop runs only when columns() found a model, so m_model is non-null inside it.
    for (int i = 0, n = columns(); i < n; ++i)
        out += m_model->column_title(i) + " ";
    return out;
}

int pnl_table_header::column_at(float x)
{
    const int n = columns();
    if (n == 0 || !m_table)
        return -1;
    const float left = static_cast<float>(rect().left);
    for (int i = 0; i < n; ++i) {
        const float from = left + (i > 0 ? m_table->column_edge(i - 1) : 0.0f);
        const float to = left + m_table->column_edge(i);
        // Both ends are strict. With left 10 and edges 50 and 120, x = 60 lies on the boundary and
        // matches neither column, so the result is -1.
        if (from < x && x < to)
            return i;
    }
    return -1;
}

void pnl_table_header::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect& clip)
{
    const int n = columns();
    if (n == 0 || !m_table)
        return;
    const float left = static_cast<float>(r.left);
    // The clip's horizontal extent, made relative to the table, picks the first and last columns
    // to draw; the clamp keeps both inside 0..n-1.
    const int first = std::clamp(m_table->column_at(static_cast<float>(clip.left) - left), 0, n - 1);
    const int last = std::clamp(m_table->column_at(static_cast<float>(clip.right) - left), 0, n - 1);
    const int sort_column = m_model->is_sortable() ? m_model->sort_column() : -1;
    for (int i = first; i <= last; ++i) {
        const std::string title = m_model->column_title(i);
        if (title.empty())
            continue;
        gui_text_style style = m_text_style;
        if (i == m_pressed_column)
            style.color = 51;
        // A title starts 3 units inside its column and ends at the column's right edge or the
        // clip, whichever is less. With left 10, edge 80 and clip right 60, column 0 gets x0 13,
        // x1 60 and width 47.
        const int x0 = static_cast<int>(left + (i > 0 ? m_table->column_edge(i - 1) : 0.0f) + 3.0f);
        const int x1 = std::min(r.left + static_cast<int>(m_table->column_edge(i)), clip.right);
        const int width = x1 - x0;
        if (width <= 0)
            continue;
        const int alignment = m_model->column_title_alignment(i);
        // Alignment 1 anchors the text at the middle of x0..x1, alignment 2 at x1, and any other
        // value at x0.
        const float x = alignment == 1 ? static_cast<float>(x0) + static_cast<float>(width) / 2.0f
                        : alignment == 2 ? static_cast<float>(x1)
                                         : static_cast<float>(x0);
        gui_draw_styled_string(context, style, x, static_cast<float>(r.bottom + 3), title, 0.0f,
                               static_cast<float>(width), alignment, 1.0f);
        if (i != sort_column)
            continue;
        OGL_font* font = style.get_font();
        // Without a font the title width counts as 0, and the arrow sits just after x0.
        const int title_width = font ? static_cast<int>(font->measure_string(title)) : 0;
        gui_sliced_image arrow;
        // The image follows the model's current direction; sheet row 1 is used while the column is
        // pressed.
        arrow.name = m_model->sort_ascending() ? "button_sort_descending.png" : "button_sort_ascending.png";
        arrow.down = 2;
        arrow.row = i == m_pressed_column ? 1 : 0;
        const int arrow_width = gui_skin_image_width(arrow.name, 1, 2);
        // The arrow's height is half the reported image height.
        const int arrow_height = gui_skin_image_height(arrow.name, 1, 2) / 2;
        const int ax = x0 + title_width + 3;
        arrow.rect = {ax, r.bottom, ax + arrow_width, r.bottom + arrow_height};
        gui_draw_skin_image(context, arrow);
    }
}

gui_mouse_result pnl_table_header::mouse_down(float x, float y, int button, int clicks)
{
    const int column = column_at(x);
    if (!sortable_column(column))
        return gui_not_handled;
    m_pressed_column = column;
    return gui_handled;
}

void pnl_table_header::mouse_up(float x, float y, int button)
{
    const int pressed = m_pressed_column;
    m_pressed_column = -1;
    // The pressed column is cleared before the checks, so any release ends the press. Only a
    // release over the pressed column, with the model still present, sorts.
    if (pressed < 0 || !m_model || column_at(x) != pressed)
        return;
    // Clicking the current sort column flips its direction; any other column starts in the model's
    // default direction. With column 2 sorted ascending, a release on 2 calls sort_by(2, false).
    const bool ascending =
        m_model->sort_column() == pressed ? !m_model->sort_ascending() : m_model->default_sort_ascending();
    m_model->sort_by(pressed, ascending);
}

gui_mouse_result pnl_table_header::query_cursor(float x, float y, int& cursor)
{
    // column_at's -1 fails sortable_column, so gaps and exact edges keep the default cursor.
    if (!sortable_column(column_at(x)))
        return gui_not_handled;
    cursor = cursor_button;
    return gui_handled;
}

int pnl_table_header::measure_width()
{
    const int n = columns();
    // The header is as wide as the table's last column edge, or 0 without columns or a table.
    return n == 0 || !m_table ? 0 : static_cast<int>(m_table->column_edge(n - 1));
}
