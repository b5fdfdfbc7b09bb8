/*
 * Flattens a client's tree of opaque items into table rows by walking the registered per-type
 * callbacks, and serves those rows as a two-column table model. visit walks only expanded items,
 * and rebuild reverses the result and then reconciles the selection. The expansion flags and the
 * selection outlive rebuilds, keyed by item pointer. Each edit first runs its can_ query, wraps
 * the callback between the before and after postcards, then sets the selection and rebuilds, so
 * the rows always come from a fresh walk.
 */
#include "core/GUI/gui_hierarchy_contents.h"

#include "core/platform/win32_platform_services.h"

#include <algorithm>

gui_hierarchy_contents::gui_hierarchy_contents(void* root, int root_type, std::int64_t selection_message,
                                               const UTL_postcard& before_change, const UTL_postcard& after_change,
                                               const UTL_postcard& spare)
    : m_root(root), m_root_type(root_type), m_selection_message(selection_message), m_before_change(before_change),
      m_after_change(after_change), m_spare(spare)
{
    // The root starts expanded so the first rebuild lists its children; the root itself never gets
    // a row.
    m_expanded[root] = 1;
}

void gui_hierarchy_contents::register_type(int type, gui_hierarchy_type callbacks)
{
    m_types[type] = std::move(callbacks);
}

const gui_hierarchy_type* gui_hierarchy_contents::type_of(int type) const
{
    auto found = m_types.find(type);
    return found == m_types.end() ? nullptr : &found->second;
}

bool gui_hierarchy_contents::is_expanded(void* item) const
{
    auto found = m_expanded.find(item);
    // Items never toggled count as collapsed.
    return found != m_expanded.end() && found->second != 0;
}

int gui_hierarchy_contents::child_count(void* item, int type)
{
    const gui_hierarchy_type* t = type_of(type);
    return t && t->child_count ? t->child_count(item) : 0;
}

// ---- Selection ----

void gui_hierarchy_contents::set_selection(void* item, int type)
{
    m_selected = {item, type};
    gui_hierarchy_selection sent = m_selected;
    // The broadcast carries a pointer to a local copy, valid only while the broadcast runs.
    broadcast(m_selection_message, reinterpret_cast<std::int64_t>(&sent));
}

void gui_hierarchy_contents::select(int type, void* item)
{
    // Selecting the item already selected sends no broadcast but still reveals it.
    if (item != m_selected.item)
        set_selection(item, type);
    reveal_selection();
}

void gui_hierarchy_contents::get_selection(int& type, void*& item)
{
    type = m_selected.type;
    item = m_selected.item;
}

void gui_hierarchy_contents::clear_selection()
{
    // Without a selection nothing is broadcast.
    if (m_selected.item)
        set_selection(nullptr, 0);
}

void gui_hierarchy_contents::expand(void* item)
{
    m_expanded[item] = 1;
    rebuild();
}

// ---- Rebuild ----

void gui_hierarchy_contents::visit(void* item, int type, int depth, const std::string& name)
{
    const gui_hierarchy_type* t = type_of(type);
    if (!t)
        return; // an unregistered type hides its whole subtree
    // The root is visited at depth -1 and gets no row, so its children start at depth 0.
    if (depth >= 0)
        m_rows.push_back({name, item, type, depth});
    // A type without child_count, or an item not expanded, ends the walk at this row.
    if (!t->child_count || !is_expanded(item))
        return;
    for (int i = 0, n = t->child_count(item); i < n; ++i) {
        // A missing name, item or type callback gives an empty name, a null item or type 0.
        const std::string child_name = t->child_name ? t->child_name(item, i) : std::string();
        void* child = t->child_item ? t->child_item(item, i) : nullptr;
        const int child_type = t->child_type ? t->child_type(item, i) : 0;
        visit(child, child_type, depth + 1, child_name);
    }
}

void gui_hierarchy_contents::rebuild()
{
    m_rows.clear();
    visit(m_root, m_root_type, -1, std::string());
    // The table draws its last row at the top: the walk's first item goes there.
    std::reverse(m_rows.begin(), m_rows.end());
    // A null selection never counts as listed, so it goes to clear_selection, which then stays
    // silent.
    const bool listed = std::any_of(m_rows.begin(), m_rows.end(),
                                    [&](const row& r) { return m_selected.item && r.item == m_selected.item; });
    if (listed) {
        invalidate_views();
        // A selection still listed is broadcast again after every rebuild.
        set_selection(m_selected.item, m_selected.type);
        return;
    }
    clear_selection();
    invalidate_views();
}

// ---- Table model ----

void gui_hierarchy_contents::get_cell(int column, int row_index, pnl_cell_content& out)
{
    // An out-of-range row leaves the cell as the caller passed it.
    if (row_index < 0 || row_index >= row_count())
        return;
    const row& r = m_rows[static_cast<std::size_t>(row_index)];
    const gui_hierarchy_type* t = type_of(r.type);
    out.selectable = 1;
    out.selected = r.item == m_selected.item ? 1 : 0;
    // Column 0 holds only the show/hide toggle, and only for types with get_toggle; otherwise the
    // cell is just marked selectable.
    if (column == 0) {
        if (t && t->get_toggle) {
            out.kind = pnl_cell_show_hide_toggle;
            out.value = t->get_toggle(r.item) ? 1 : 0;
            out.editable = 1;
        }
        return;
    }
    out.kind = pnl_cell_text;
    out.text = r.name;
    out.indent = r.depth;
    out.editable = t && t->rename ? 1 : 0;
    // Types with child_count get one of two disclosure values by expansion state and other types
    // get a third, so an expanded item with no children still shows as expandable.
    out.disclosure = t && t->child_count ? (is_expanded(r.item) ? 2 : 4) : 5;
}

void gui_hierarchy_contents::click(int column, int row_index, bool shift)
{
    if (row_index < 0 || row_index >= row_count())
        return;
    const row& r = m_rows[static_cast<std::size_t>(row_index)];
    // A click never deselects; the column and shift are not used.
    if (r.item != m_selected.item)
        set_selection(r.item, r.type);
}

void gui_hierarchy_contents::toggle_disclosure(int column, int row_index)
{
    if (row_index < 0 || row_index >= row_count())
        return;
    // operator[] creates a zero flag for an item never toggled, so its first toggle expands it.
    int& flag = m_expanded[m_rows[static_cast<std::size_t>(row_index)].item];
    flag = flag != 0 ? 0 : 1;
    rebuild();
}

void gui_hierarchy_contents::cell_edited(int column, int row_index, const pnl_cell_content& cell)
{
    if (row_index < 0 || row_index >= row_count())
        return;
    // Copied rather than referenced, since the rebuild below clears m_rows.
    const row r = m_rows[static_cast<std::size_t>(row_index)];
    const gui_hierarchy_type* t = type_of(r.type);
    if (!t)
        return;
    if (column == 1 && t->rename) {
        // Every change is sent between the before and after postcards.
        m_before_change.send();
        t->rename(r.item, cell.text);
        m_after_change.send();
        rebuild();
    } else if (column == 0 && t->set_toggle) {
        m_before_change.send();
        // The toggle is told whether Alt is held; no rebuild follows because names and structure
        // stay the same.
        t->set_toggle(r.item, win32_is_alt_down());
        m_after_change.send();
    }
}

void gui_hierarchy_contents::poll_changes(bool& rows_changed, bool& selection_moved)
{
    rows_changed = false;
    selection_moved = false;
}

void gui_hierarchy_contents::selection(int& row_index, int& column)
{
    row_index = -1;
    column = -1;
    // Both answers stay -1 when there is no selection or the selected item has no row; a found
    // selection is reported in the name column.
    if (!m_selected.item)
        return;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].item == m_selected.item) {
            row_index = static_cast<int>(i);
            column = 1;
            return;
        }
}

// ---- Edit operations ----

bool gui_hierarchy_contents::selected_place(void*& parent, int& parent_type, int& index)
{
    parent = nullptr;
    parent_type = 0;
    index = -1;
    if (!m_selected.item)
        return false;
    auto at = std::find_if(m_rows.begin(), m_rows.end(), [&](const row& r) { return r.item == m_selected.item; });
    if (at == m_rows.end())
        return false;
    // The parent defaults to the root. Because the rows are stored in reversed walk order, the
    // parent is the first later row one level shallower. Example: walk A, A1, B is stored B, A1,
    // A, and for A1 the search reaches A at depth 0. A depth-0 item finds no such row and keeps
    // the root.
    parent = m_root;
    parent_type = m_root_type;
    for (auto above = at + 1; above != m_rows.end(); ++above)
        if (above->depth == at->depth - 1) {
            parent = above->item;
            parent_type = above->type;
            break;
        }
    const gui_hierarchy_type* t = type_of(parent_type);
    // Without callbacks to search, the parent is still returned, but with index -1, which disables
    // delete, duplicate and both moves.
    if (!t || !t->child_count || !t->child_item)
        return true;
    for (int i = 0, n = t->child_count(parent); i < n; ++i)
        if (t->child_item(parent, i) == m_selected.item) {
            index = i;
            break;
        }
    return true;
}

bool gui_hierarchy_contents::can_delete()
{
    void* parent;
    int parent_type, index;
    if (!selected_place(parent, parent_type, index) || index < 0)
        return false;
    const gui_hierarchy_type* t = type_of(parent_type);
    if (!t->delete_child)
        return false;
    bool would = false;
    // Given a flag pointer, the callback only answers whether it would delete.
    t->delete_child(parent, index, &would);
    return would;
}

void gui_hierarchy_contents::delete_selected()
{
    if (!can_delete())
        return;
    void* parent;
    int parent_type, index;
    // can_delete has just located the selection, so this call finds it again.
    selected_place(parent, parent_type, index);
    m_before_change.send();
    type_of(parent_type)->delete_child(parent, index, nullptr);
    m_after_change.send();
    // The selection is cleared before rebuild so that rebuild does not look for the deleted item.
    clear_selection();
    rebuild();
}

bool gui_hierarchy_contents::can_add()
{
    // With nothing selected, an addition goes under the root.
    void* item = m_selected.item ? m_selected.item : m_root;
    const int type = m_selected.item ? m_selected.type : m_root_type;
    const gui_hierarchy_type* t = type_of(type);
    if (!t || !t->add_child)
        return false;
    bool would = false;
    // Asks about appending at the end: the index one past the last child.
    t->add_child(item, child_count(item, type), &would);
    return would;
}

void gui_hierarchy_contents::add()
{
    if (!can_add())
        return;
    void* item = m_selected.item ? m_selected.item : m_root;
    const int type = m_selected.item ? m_selected.type : m_root_type;
    const gui_hierarchy_type* t = type_of(type);
    const int count = child_count(item, type);
    m_before_change.send();
    void* added = t->add_child(item, count, nullptr);
    m_after_change.send();
    // The new child's type is asked at the old count, the index the appended child takes.
    set_selection(added, t->child_type ? t->child_type(item, count) : 0);
    rebuild();
}

bool gui_hierarchy_contents::can_duplicate()
{
    void* parent;
    int parent_type, index;
    if (!selected_place(parent, parent_type, index) || index < 0)
        return false;
    const gui_hierarchy_type* t = type_of(parent_type);
    if (!t->add_child)
        return false;
    bool would = false;
    // Duplicating asks add_child at the selected item's own index in its parent.
    t->add_child(parent, index, &would);
    return would;
}

void gui_hierarchy_contents::duplicate()
{
    if (!can_duplicate())
        return;
    void* parent;
    int parent_type, index;
    selected_place(parent, parent_type, index);
    const gui_hierarchy_type* t = type_of(parent_type);
    const int count = child_count(parent, parent_type);
    m_before_change.send();
    void* added = t->add_child(parent, index, nullptr);
    m_after_change.send();
    set_selection(added, t->child_type ? t->child_type(parent, count) : 0);
    rebuild();
}

bool gui_hierarchy_contents::can_move_up()
{
    void* parent;
    int parent_type, index;
    if (!selected_place(parent, parent_type, index))
        return false;
    const gui_hierarchy_type* t = type_of(parent_type);
    // The first child cannot move up, and an index of -1 fails the same test.
    return t && t->swap_children && index > 0;
}

bool gui_hierarchy_contents::can_move_down()
{
    void* parent;
    int parent_type, index;
    if (!selected_place(parent, parent_type, index))
        return false;
    const gui_hierarchy_type* t = type_of(parent_type);
    // Example: with 3 children, only indices 0 and 1 may move down.
    return t && t->swap_children && index >= 0 && index < child_count(parent, parent_type) - 1;
}

void gui_hierarchy_contents::move_up() { move_selected(-1); }

void gui_hierarchy_contents::move_down() { move_selected(1); }

void gui_hierarchy_contents::move_selected(int step)
{
    if (!(step < 0 ? can_move_up() : can_move_down()))
        return;
    void* parent;
    int parent_type, index;
    selected_place(parent, parent_type, index);
    const gui_hierarchy_type* t = type_of(parent_type);
    const int other = index + step;
    m_before_change.send();
    // swap_children always gets the lower index first.
    t->swap_children(parent, std::min(index, other), std::max(index, other));
    m_after_change.send();
    rebuild();
    // After the swap, the child at the neighbour's index is the item that moved, so the selection
    // follows it.
    set_selection(t->child_item ? t->child_item(parent, other) : nullptr, t->child_type ? t->child_type(parent, other) : 0);
}
