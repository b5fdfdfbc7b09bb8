#pragma once
// A tree of items shown as the rows of a two-column table: a show/hide
// toggle and the item's name, indented by depth, with a disclosure triangle
// for items that may have children. The items are opaque pointers the
// model never owns; per item type the client registers the callbacks that
// say what an item's children are, what they are called and how they are
// added, deleted, renamed, swapped and toggled. The model keeps which items
// are expanded and which one is selected, and broadcasts the selection (a
// gui_hierarchy_selection*) with its message id.
//
// Rows hold plain item pointers valid only until the next rebuild, so the
// client rebuilds whenever its items change. Row 0 is the lowest table row:
// the first item of the walk is the highest.
// Main thread only.
#include "core/GUI/pnl_table_content.h"
#include "core/utils/UTL_broadcaster.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// What a selection broadcast carries (the parameter points at it).
struct gui_hierarchy_selection {
    void* item = nullptr;
    int type = 0;
};

// The callbacks of one item type; a missing one disables what uses it. The
// add and delete callbacks, given a flag pointer, only answer through it
// whether they would act.
struct gui_hierarchy_type {
    std::function<int(void* item)> child_count;
    std::function<std::string(void* item, int index)> child_name;
    std::function<void*(void* item, int index)> child_item; // null past the end
    std::function<int(void* item, int index)> child_type;
    std::function<void*(void* parent, int index, bool* would_act)> add_child;
    std::function<void(void* parent, int index, bool* would_act)> delete_child;
    std::function<void(void* item, const std::string& name)> rename;
    std::function<void(void* parent, int first, int second)> swap_children;
    std::function<bool(void* item)> get_toggle;
    std::function<void(void* item, bool alt_held)> set_toggle;
};

class gui_hierarchy_table_interface {
public:
    virtual ~gui_hierarchy_table_interface() = default;
    // Registering a type again replaces its callbacks.
    virtual void register_type(int type, gui_hierarchy_type callbacks) = 0;
};

class gui_hierarchy_controller {
public:
    virtual ~gui_hierarchy_controller() = default;
    virtual void select(int type, void* item) = 0;
    virtual void get_selection(int& type, void*& item) = 0;
    virtual void expand(void* item) = 0;
};

class gui_hierarchy_contents : public dynamic_table_content,
                               public gui_hierarchy_table_interface,
                               public UTL_broadcaster,
                               public gui_hierarchy_controller {
public:
    // The root starts expanded; register the types, then rebuild.
    gui_hierarchy_contents(void* root, int root_type, std::int64_t selection_message, const UTL_postcard& before_change,
                           const UTL_postcard& after_change, const UTL_postcard& spare);

    struct row {
        std::string name;
        void* item;
        int type;
        int depth;
    };

    void register_type(int type, gui_hierarchy_type callbacks) override;
    // Sets and broadcasts a new selection; in every case scrolls the
    // selected row into view.
    void select(int type, void* item) override;
    void get_selection(int& type, void*& item) override;
    // Expands the item and rebuilds.
    void expand(void* item) override;
    // Clears the selection with a (null, null) broadcast (nothing when none).
    void clear_selection();

    // Lists the expanded tree again; a selected item no longer listed is
    // cleared with a (null, null) broadcast, a listed one broadcast again.
    void rebuild();

    // The edit operations, each with its enabled query; the action does
    // nothing when it is not enabled.
    bool can_delete();
    void delete_selected();
    bool can_add();
    void add();
    bool can_duplicate();
    void duplicate();
    bool can_move_up();
    void move_up();
    bool can_move_down();
    void move_down();

    const std::vector<row>& rows() const { return m_rows; }
    void* selected_item() const { return m_selected.item; }
    int selected_type() const { return m_selected.type; }
    bool is_expanded(void* item) const;

    // ---- the table model ----
    int column_count() override { return 2; }
    int row_count() override { return static_cast<int>(m_rows.size()); }
    void get_cell(int column, int row, pnl_cell_content& out) override;
    void cell_edited(int column, int row, const pnl_cell_content& cell) override;
    void click(int column, int row, bool shift) override;
    void toggle_disclosure(int column, int row) override;
    std::string column_title(int column) override { return "Name"; }
    bool can_drop_at(int row) override { return false; }
    void drop_at(int row) override {}
    int begin_drag(int column, int row, float x, float y, const gui_rect& cell_rect, int button) override { return 1; }
    void poll_changes(bool& rows_changed, bool& selection_moved) override;
    void selection(int& row, int& column) override;

private:
    const gui_hierarchy_type* type_of(int type) const;
    void visit(void* item, int type, int depth, const std::string& name);
    void set_selection(void* item, int type);
    // The selected item's parent (item and type) and its index there; false
    // without a selection. The index is -1 when the walk does not find it.
    bool selected_place(void*& parent, int& parent_type, int& index);
    int child_count(void* item, int type);
    // Swaps the selected item with its neighbour one step away (-1 up, 1
    // down) and selects the child now at that place.
    void move_selected(int step);

    std::map<int, gui_hierarchy_type> m_types;
    void* m_root;
    int m_root_type;
    std::vector<row> m_rows;
    std::map<void*, int> m_expanded;
    gui_hierarchy_selection m_selected;
    std::int64_t m_selection_message;
    UTL_postcard m_before_change;
    UTL_postcard m_after_change;
    UTL_postcard m_spare;
};
