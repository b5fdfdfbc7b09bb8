/*
 * Builds the standard table view and keeps its selection visible. The constructor creates the
 * table and gives it a header and a placeholder first column. It then lays out a top-down packer:
 * the header and a separator when requested, then a scroll area holding the table that fills the
 * rest. prepare runs each frame, counting down any pending scroll before polling the table for
 * changes.
 */
#include "core/GUI/scrolling_table.h"

#include "core/GUI/dynamic_table.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/pnl_table_header.h"

scrolling_table::scrolling_table(std::string debug_name, dynamic_table_content* model, bool with_header,
                                 bool horizontal_scrolling, int background_colour, const pnl_table_style& style)
    : gui_widget_controller(std::move(debug_name)), m_table(new dynamic_table(model, style, nullptr))
{
    // The header is made even without with_header; it only enters the widget tree when asked for.
    m_table->set_header(new pnl_table_header(model, m_table, style.header_text_style, nullptr));
    m_table->set_column(0, 100.0f, 1.0f);

    gui_builder b(this, gui_standard_skin_table(), 1.0f);
    b.begin_packer(std::string());
    b.pack_top();
    if (with_header) {
        m_table->set_header_in_tree(true);
        b.add_widget(m_table->header());
        b.add_placard("separator_hor_tight.png");
        b.add_vertical_spacer(4);
    }
    b.pack_fill();
    gui_scroller* scroller = b.begin_scroll_area(horizontal_scrolling, true, std::string());
    // The scroller's parent is taken as the scroll controller the builder opened.
    m_scroll_area = static_cast<gui_scroll_controller*>(scroller->parent());
    b.add_widget(m_table);
    if (background_colour >= 0)
        b.add_solid_background(background_colour, 0.6f);
    b.end_container();
    b.end_container();
    b.finish();
}

scrolling_table::~scrolling_table() { delete m_table; }

void scrolling_table::set_column(int column, float width, float stretch) { m_table->set_column(column, width, stretch); }

void scrolling_table::scroll_selection_into_view()
{
    const gui_rect r = m_table->selection_rect();
    m_table->scroll_rect_into_view({static_cast<double>(r.left), static_cast<double>(r.bottom),
                                    static_cast<double>(r.right), static_cast<double>(r.top)},
                                   0.0f);
}

void scrolling_table::prepare()
{
    // A pending delay drops by one per frame and scrolls when it reaches 0. Set to 2 in one frame,
    // it scrolls two prepare calls later.
    if (m_scroll_delay > 0 && --m_scroll_delay == 0)
        scroll_selection_into_view();
    bool rows_changed = false, moved = false;
    m_table->poll_changes(rows_changed, moved);
    if (!moved)
        return;
    // When rows changed, the scroll is put off; a move on its own scrolls right away.
    if (rows_changed)
        m_scroll_delay = 2;
    else
        scroll_selection_into_view();
}
