// The hierarchy model over a small tree of its own: the rows it lists, the
// selection and its broadcasts, the table cells and the edit operations
// with their enabled queries and change postcards.
#include "core/GUI/gui_hierarchy_contents.h"

#include "core/GUI/pnl_table.h"
#include "core/GUI/pnl_table_style.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Type ids registered with the model; unknown_type is never registered, so its items and their
// subtrees stay hidden.
enum : int { root_type = 1, folder_type = 2, leaf_type = 3, unknown_type = 9 };

// shown is flipped by the leaf toggle callbacks; the fixture owns every node except root through
// nodes.
struct node {
    std::string name;
    int type;
    std::vector<node*> children;
    bool shown = true;
};

// A tree of nodes kept alive by the fixture; the callbacks log the
// operations that change it.
class Hierarchy : public gui_test::toolkit_test, public UTL_listener {
protected:
    // The model lists root as root_type and broadcasts selections with message 42; its three
    // postcards log "before", "after" and "spare", and the fixture listens to record the
    // broadcasts.
    Hierarchy()
        : model(&root, root_type, 42, UTL_postcard([this] { log.push_back("before"); }),
                UTL_postcard([this] { log.push_back("after"); }), UTL_postcard([this] { log.push_back("spare"); }))
    {
        model.add_listener(this);
    }
    ~Hierarchy() override { model.remove_listener(this); }

    // parameter carries a pointer to the selection; each broadcast is logged as "message item
    // type", with "null" for no item, for example "42 a2 3" or "42 null 0".
    void receive(std::int64_t message, std::int64_t parameter) override
    {
        const auto* s = reinterpret_cast<const gui_hierarchy_selection*>(parameter);
        const node* n = static_cast<const node*>(s->item);
        broadcasts.push_back(std::to_string(message) + " " + (n ? n->name : "null") + " " + std::to_string(s->type));
    }

    // unique_ptr keeps each node at a fixed address as nodes grows, so the children pointers stay
    // valid; a null parent leaves the node unattached, as add_child does before placing it.
    node* make(const std::string& name, int type, node* parent)
    {
        nodes.push_back(std::make_unique<node>(node{name, type, {}}));
        if (parent)
            parent->children.push_back(nodes.back().get());
        return nodes.back().get();
    }
    static node* as_node(void* item) { return static_cast<node*>(item); }

    // Children, names, items and types for every type; the full set of
    // edit callbacks for folders when asked.
    gui_hierarchy_type walk_only()
    {
        gui_hierarchy_type t;
        t.child_count = [](void* item) { return static_cast<int>(as_node(item)->children.size()); };
        t.child_name = [](void* item, int i) { return as_node(item)->children[static_cast<std::size_t>(i)]->name; };
        // Only child_item checks its index and answers nullptr past the end; the other callbacks
        // index without checking.
        t.child_item = [](void* item, int i) -> void* {
            auto& c = as_node(item)->children;
            return i < static_cast<int>(c.size()) ? c[static_cast<std::size_t>(i)] : nullptr;
        };
        t.child_type = [](void* item, int i) { return as_node(item)->children[static_cast<std::size_t>(i)]->type; };
        return t;
    }
    gui_hierarchy_type editable()
    {
        gui_hierarchy_type t = walk_only();
        // With would set, the call is only a query that reports allow_edits and adds nothing.
        // Otherwise it logs the index and always appends a new leaf at the end; after build_tree's
        // five nodes the first is named "new5".
        t.add_child = [this](void* parent, int index, bool* would) -> void* {
            if (would) {
                *would = allow_edits;
                return nullptr;
            }
            log.push_back("add " + as_node(parent)->name + " " + std::to_string(index));
            node* added = make("new" + std::to_string(nodes.size()), leaf_type, nullptr);
            auto& c = as_node(parent)->children;
            c.push_back(added);
            return added;
        };
        // Same query form; the real call erases the child at index.
        t.delete_child = [this](void* parent, int index, bool* would) {
            if (would) {
                *would = allow_edits;
                return;
            }
            log.push_back("delete " + as_node(parent)->name + " " + std::to_string(index));
            auto& c = as_node(parent)->children;
            c.erase(c.begin() + index);
        };
        // Has no query form; it logs and swaps the two positions.
        t.swap_children = [this](void* parent, int a, int b) {
            log.push_back("swap " + std::to_string(a) + " " + std::to_string(b));
            auto& c = as_node(parent)->children;
            std::swap(c[static_cast<std::size_t>(a)], c[static_cast<std::size_t>(b)]);
        };
        t.rename = [this](void* item, const std::string& name) {
            log.push_back("rename " + name);
            as_node(item)->name = name;
        };
        return t;
    }

    // root: a (folder: a1, a2, a3), b (leaf)
    void build_tree(bool with_edits)
    {
        a = make("a", folder_type, &root);
        a1 = make("a1", leaf_type, a);
        a2 = make("a2", leaf_type, a);
        a3 = make("a3", leaf_type, a);
        b = make("b", leaf_type, &root);
        // Root and folder share the same callbacks; leaves get only the toggle, so they have no
        // children to list and no add callback.
        model.register_type(root_type, with_edits ? editable() : walk_only());
        model.register_type(folder_type, with_edits ? editable() : walk_only());
        gui_hierarchy_type leaf;
        // get_toggle answers the inverse of shown, and set_toggle ignores its bool and flips
        // shown, so a shown leaf reads 0 and reads 1 after one edit.
        leaf.get_toggle = [](void* item) { return !as_node(item)->shown; };
        leaf.set_toggle = [](void* item, bool) { as_node(item)->shown = !as_node(item)->shown; };
        model.register_type(leaf_type, leaf);
    }

    // The row names from the top row down, with their depths.
    std::vector<std::string> top_down()
    {
        std::vector<std::string> out;
        // rows() runs from the bottom row up, so it is read in reverse, and each name is indented
        // by one space per depth level.
        for (auto it = model.rows().rbegin(); it != model.rows().rend(); ++it)
            out.push_back(std::string(static_cast<std::size_t>(it->depth), ' ') + it->name);
        return out;
    }
    // Index into rows() in its bottom-up order, or -1 when the item has no row.
    int row_of(const node* n)
    {
        const auto& rows = model.rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].item == n)
                return static_cast<int>(i);
        return -1;
    }

    node root{"root", root_type, {}};
    node *a = nullptr, *a1 = nullptr, *a2 = nullptr, *a3 = nullptr, *b = nullptr;
    std::vector<std::unique_ptr<node>> nodes;
    gui_hierarchy_contents model;
    std::vector<std::string> broadcasts;
    bool allow_edits = true;
};

TEST_F(Hierarchy, TheWalkListsExpandedItemsTopDownAndHidesUnregisteredTypesWithTheirSubtrees)
{
    build_tree(false);
    model.rebuild();
    EXPECT_EQ(top_down(), (std::vector<std::string>{"a", "b"})) << "children of a collapsed item stay unlisted";
    ASSERT_FALSE(model.rows().empty());
    // rows() ends with the first item walked, a.
    EXPECT_EQ(model.rows().back().item, a) << "the first item walked is the highest row";

    model.expand(a);
    EXPECT_EQ(top_down(), (std::vector<std::string>{"a", " a1", " a2", " a3", "b"}));

    // stranger's type is unregistered, so neither it nor its leaf child appears.
    node* stranger = make("stranger", unknown_type, a);
    make("inside", leaf_type, stranger);
    model.rebuild();
    EXPECT_EQ(top_down(), (std::vector<std::string>{"a", " a1", " a2", " a3", "b"}));

    // A root whose type has no child count lists nothing.
    gui_hierarchy_contents bare(&root, leaf_type, 1, UTL_postcard(), UTL_postcard(), UTL_postcard());
    gui_hierarchy_type leaf;
    leaf.get_toggle = [](void*) { return true; };
    bare.register_type(leaf_type, leaf);
    bare.rebuild();
    EXPECT_EQ(bare.row_count(), 0);
}

TEST_F(Hierarchy, CollapsingKeepsAListedSelectionAndClearsAnUnlistedOneWithOneBroadcast)
{
    build_tree(false);
    model.expand(a);
    // Selecting broadcasts once, with leaf_type 3; the selection reports the name column, 1.
    model.select(leaf_type, a2);
    EXPECT_EQ(broadcasts, (std::vector<std::string>{"42 a2 3"}));
    int row = -1, column = -1;
    model.selection(row, column);
    EXPECT_EQ(row, row_of(a2));
    EXPECT_EQ(column, 1);

    // Collapsing and expanding an item that does not hold the selection.
    broadcasts.clear();
    // Collapsing a unlists a2, so the selection is cleared with a single null broadcast.
    model.toggle_disclosure(1, row_of(a));
    EXPECT_EQ(model.selected_item(), nullptr) << "a holds a2";
    EXPECT_EQ(broadcasts, (std::vector<std::string>{"42 null 0"}));

    model.toggle_disclosure(1, row_of(a));
    // Re-expands a and selects b by clicking its name.
    model.click(1, row_of(b), false);
    broadcasts.clear();
    // b keeps a row through both toggles, yet each toggle rebuilds and broadcasts the same
    // selection again.
    model.toggle_disclosure(1, row_of(a));
    model.toggle_disclosure(1, row_of(a));
    EXPECT_EQ(model.selected_item(), b) << "a listed selection survives collapse and expand";
    EXPECT_EQ(broadcasts, (std::vector<std::string>{"42 b 3", "42 b 3"})) << "each rebuild tells it again";

    broadcasts.clear();
    model.click(1, row_of(b), false);
    // Neither the toggle column nor the name column broadcasts when the clicked row is already
    // selected.
    model.click(0, row_of(b), false);
    EXPECT_TRUE(broadcasts.empty()) << "clicking the selected row broadcasts nothing";
}

TEST_F(Hierarchy, CellsShowToggleNameIndentAndDisclosureByTheTypesCallbacks)
{
    build_tree(true);
    model.expand(a);
    model.select(folder_type, a);
    struct expectation {
        node* item;
        int toggle_kind, disclosure, indent, editable_name;
    };
    // a is a folder with no get_toggle, so it has no toggle cell, and its rename callback makes
    // its name editable. a1 and b are leaves, with indent 1 and 0 by depth. The expected
    // disclosure is 2 for a expanded, 4 once collapsed, and 5 for leaves.
    for (const expectation& e : {expectation{a, pnl_cell_none, 2, 0, 1}, expectation{a1, pnl_cell_show_hide_toggle, 5, 1, 0},
                                 expectation{b, pnl_cell_show_hide_toggle, 5, 0, 0}}) {
        SCOPED_TRACE(e.item->name);
        pnl_cell_content toggle, name;
        model.get_cell(0, row_of(e.item), toggle);
        model.get_cell(1, row_of(e.item), name);
        EXPECT_EQ(toggle.kind, e.toggle_kind) << "the toggle cell only with a get-toggle callback";
        EXPECT_EQ(name.kind, pnl_cell_text);
        EXPECT_EQ(name.text, e.item->name);
        EXPECT_EQ(name.disclosure, e.disclosure);
        EXPECT_EQ(name.indent, e.indent);
        EXPECT_EQ(name.editable, e.editable_name);
        EXPECT_EQ(name.selectable, 1);
        EXPECT_EQ(name.selected, e.item == a ? 1 : 0);
    }
    model.toggle_disclosure(1, row_of(a));
    pnl_cell_content closed;
    model.get_cell(1, row_of(a), closed);
    EXPECT_EQ(closed.disclosure, 4);

    // The toggle goes through the change postcards without a rebuild.
    model.toggle_disclosure(1, row_of(a));
    log.clear();
    pnl_cell_content cell;
    model.get_cell(0, row_of(a1), cell);
    EXPECT_EQ(cell.value, 0);
    // Editing the toggle cell calls set_toggle between the two postcards; set_toggle logs nothing,
    // so only the postcards appear, and the value reads 1 afterwards.
    model.cell_edited(0, row_of(a1), cell);
    EXPECT_FALSE(a1->shown);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    model.get_cell(0, row_of(a1), cell);
    EXPECT_EQ(cell.value, 1);

    log.clear();
    pnl_cell_content renamed;
    renamed.text = "alpha";
    // Renaming calls rename between the postcards, and the model rebuilds so the top row shows the
    // new name.
    model.cell_edited(1, row_of(a), renamed);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "rename alpha", "after"}));
    ASSERT_FALSE(model.rows().empty());
    EXPECT_EQ(model.rows().back().name, "alpha") << "rebuilt after a rename";
}

TEST_F(Hierarchy, EditOperationsAskFirstAndRunBetweenTheirPostcards)
{
    build_tree(true);
    model.expand(a);
    model.rebuild();

    // Nothing selected: add works on the root; the others need a selection.
    EXPECT_TRUE(model.can_add());
    EXPECT_FALSE(model.can_delete());
    EXPECT_FALSE(model.can_duplicate());
    EXPECT_FALSE(model.can_move_up());
    EXPECT_FALSE(model.can_move_down());

    // a2 sits between a1 and a3, so both moves are possible; a leaf has no add_child, so add is
    // not.
    model.select(leaf_type, a2);
    EXPECT_TRUE(model.can_delete());
    EXPECT_TRUE(model.can_duplicate());
    EXPECT_TRUE(model.can_move_up());
    EXPECT_TRUE(model.can_move_down());
    EXPECT_FALSE(model.can_add()) << "a leaf has no add callback";

    log.clear();
    // Moving up swaps a2 with the sibling above it, index 0 and 1, inside the postcards.
    model.move_up();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "swap 0 1", "after"}));
    EXPECT_EQ(model.selected_item(), a2) << "the moved item stays selected";
    EXPECT_EQ(top_down(), (std::vector<std::string>{"a", " a2", " a1", " a3", "b"}));
    EXPECT_FALSE(model.can_move_up()) << "now first of its parent";

    log.clear();
    // Two moves down carry a2 from the first to the last place: swap 0 1, then swap 1 2.
    model.move_down();
    model.move_down();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "swap 0 1", "after", "before", "swap 1 2", "after"}));
    EXPECT_FALSE(model.can_move_down()) << "now last of its parent";

    log.clear();
    broadcasts.clear();
    // Duplicating a2, now at index 2, calls add_child on its parent with that index. The callback
    // appends, so the copy is child 3 and becomes the selection; no rename follows.
    model.duplicate();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "add a 2", "after"}));
    ASSERT_EQ(a->children.size(), 4u);
    EXPECT_EQ(model.selected_item(), a->children[3]) << "the new item is selected";

    log.clear();
    broadcasts.clear();
    // Deleting child 3 clears the selection with one null broadcast.
    model.delete_selected();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "delete a 3", "after"}));
    EXPECT_EQ(model.selected_item(), nullptr);
    EXPECT_EQ(broadcasts, (std::vector<std::string>{"42 null 0"}));

    log.clear();
    model.select(folder_type, a);
    // Adding under the selected folder passes its child count, 3, and selects the new child with
    // the type child_type reports for it.
    model.add();
    EXPECT_EQ(log, (std::vector<std::string>{"before", "add a 3", "after"}));
    EXPECT_EQ(model.selected_item(), a->children[3]);
    EXPECT_EQ(model.selected_type(), leaf_type);

    // Callbacks that refuse disable their operations; running them does nothing.
    allow_edits = false;
    model.select(folder_type, a);
    EXPECT_FALSE(model.can_add());
    EXPECT_FALSE(model.can_delete());
    EXPECT_FALSE(model.can_duplicate());
    log.clear();
    model.add();
    model.delete_selected();
    model.duplicate();
    EXPECT_TRUE(log.empty());
}

TEST_F(Hierarchy, SelectRevealsTheRowInEveryTable)
{
    build_tree(false);
    model.expand(a);
    gui_test::controller owner("owner", nullptr);
    // Records each rectangle that a table asks its ancestors to reveal.
    struct tracking : gui_test::widget {
        using gui_test::widget::widget;
        bool scroll_rect_into_view(const gui_rect_f64& rect, float) override
        {
            shown.push_back(rect);
            return true;
        }
        std::vector<gui_rect_f64> shown;
    };
    auto* top = new tracking("top", nullptr);
    owner.set_root_widget(top);
    auto* t = new pnl_table(&model, pnl_table_style_preset(0), top);
    t->set_rect({0, 0, 100, 200});
    model.select(leaf_type, a3);
    // Selecting the same item again reveals its row again but broadcasts nothing new, hence two
    // reveals and one broadcast.
    model.select(leaf_type, a3);
    ASSERT_EQ(top->shown.size(), 2u) << "revealed even when already selected";
    const gui_rect cell = t->cell_rect(row_of(a3), 1, t->rect());
    // The revealed rectangle starts at the bottom of a3's name cell in the table.
    EXPECT_EQ(top->shown[0].min_y, cell.bottom);
    EXPECT_EQ(broadcasts.size(), 1u);
}

} // namespace
