/*
 * Splits choice-cell option text on a separator, turns a cell record into the text it shows, and
 * keeps each model's lists of registered tables and headers. Views call the add and remove methods
 * around their lifetime. invalidate_views and the destructor walk both lists. reveal_selection
 * asks every registered table to scroll to the model's selected cell.
 */
#include "core/GUI/pnl_table_content.h"

#include "core/GUI/pnl_table.h"

#include <algorithm>
#include <cstdio>

namespace {

// Only the first match is removed; the add methods never list a view twice, so one erase clears
// it.
template <class T>
void erase_one(std::vector<T*>& list, T* item)
{
    if (auto found = std::find(list.begin(), list.end(), item); found != list.end())
        list.erase(found);
}

} // namespace

std::string pnl_choice_option(const std::string& text, char separator, int index)
{
    std::size_t start = 0;
    // Skips `index` separators: for "a-b-c" with '-' and index 2, start ends at 4 and the result
    // is "c". Running out of separators first gives an empty string.
    for (int skipped = 0; skipped < index; ++skipped) {
        const std::size_t next = text.find(separator, start);
        if (next == std::string::npos)
            return {};
        start = next + 1;
    }
    const std::size_t end = text.find(separator, start);
    // With no further separator, the piece runs to the end of the text.
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> pnl_choice_options(const std::string& text, char separator)
{
    std::vector<std::string> options;
    std::size_t start = 0;
    // There is always one more piece than there are separators, so empty text gives one empty
    // option.
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            options.push_back(text.substr(start));
            return options;
        }
        options.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string pnl_cell_display_text(const pnl_cell_content& cell)
{
    char buffer[96];
    switch (cell.kind) {
    case pnl_cell_text:
    case pnl_cell_completed_text: return cell.text;
    // 96 bytes is far more than any int needs in decimal.
    case pnl_cell_int: std::snprintf(buffer, sizeof buffer, "%d", cell.value); return buffer;
    case pnl_cell_float: {
        // The precision is data, not part of a format string.
        const int decimals = std::clamp(cell.decimals, 0, 20);
        // The first call only measures. The string is sized to that length, and `out.size() + 1`
        // lets the second call put its terminator where std::string already keeps one. For
        // example, decimals 2 and 3.14159 give "3.14".
        const int n = std::snprintf(nullptr, 0, "%.*f", decimals, static_cast<double>(cell.float_value));
        std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
        std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, static_cast<double>(cell.float_value));
        return out;
    }
    case pnl_cell_choice: return pnl_choice_option(cell.text, cell.separator, cell.value);
    default: return {};
    }
}

pnl_table_content::~pnl_table_content()
{
    // Each view forgets the model; the lists are taken first so that no
    // view's removal changes them during the walk.
    std::vector<pnl_table*> tables;
    tables.swap(m_tables);
    for (pnl_table* table : tables)
        table->model_destroyed();
    std::vector<pnl_content_view*> headers;
    headers.swap(m_headers);
    for (pnl_content_view* header : headers)
        header->content_destroyed();
}

void pnl_table_content::invalidate_views()
{
    for (pnl_table* table : m_tables)
        table->mark_dirty(gui_dirty_width | gui_dirty_height);
    for (pnl_content_view* header : m_headers)
        header->content_invalidated();
}

void pnl_table_content::add_table(pnl_table* table)
{
    // A view added twice stays listed once, so a single erase_one on removal clears it.
    if (std::find(m_tables.begin(), m_tables.end(), table) == m_tables.end())
        m_tables.push_back(table);
}

void pnl_table_content::remove_table(pnl_table* table) { erase_one(m_tables, table); }

void pnl_table_content::add_header(pnl_content_view* header)
{
    if (std::find(m_headers.begin(), m_headers.end(), header) == m_headers.end())
        m_headers.push_back(header);
}

void pnl_table_content::remove_header(pnl_content_view* header) { erase_one(m_headers, header); }

void dynamic_table_content::reveal_selection()
{
    // Both stay -1 unless the model sets them, and a missing row or column scrolls nothing.
    int row = -1, column = -1;
    selection(row, column);
    if (row < 0 || column < 0)
        return;
    for (pnl_table* table : tables()) {
        const gui_rect cell = table->cell_rect(row, column, table->rect());
        // The gui_rect from cell_rect is passed in left, bottom, right, top order as doubles.
        table->scroll_rect_into_view({static_cast<double>(cell.left), static_cast<double>(cell.bottom),
                                      static_cast<double>(cell.right), static_cast<double>(cell.top)},
                                     0.0f);
    }
}
