/*
 * Tests the widget tree base class through the gui_test::widget double, whose constructor takes a
 * name, a parent, an optional log, flags and an id, and whose natural sizes and measure counters
 * show what the base class asked for. The cases follow dirty bits as they spread from a changed
 * widget to its ancestors, set_rect either moving children or asking for layout, measures cached
 * per width, sizes and placement read from typed properties, and the property store that keeps one
 * entry per id in order. Further cases cover hit lists, cursor lookup and mouse-over edges, the
 * command mask that filters keys, and lookup, help text and subtree deletion. settle brings a tree
 * to a clean state before each check of dirty bits.
 */
#include "core/GUI/gui_widget.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using gui_test::widget;

// Lays out and measures a whole tree, so that every dirty bit is clear.
void settle(gui_widget* root)
{
    // update_layout clears the layout bits; measuring every widget's width and then its height
    // clears the size bits, walking the tree with an explicit stack instead of recursion.
    root->update_layout(nullptr);
    std::vector<gui_widget*> pending{root};
    while (!pending.empty()) {
        gui_widget* w = pending.back();
        pending.pop_back();
        w->get_measured_width();
        // Right minus left is the width the widget was placed at, so the height is measured for
        // the width it actually has.
        w->get_measured_height(w->rect().right - w->rect().left);
        pending.insert(pending.end(), w->children().begin(), w->children().end());
    }
}

TEST(WidgetTree, AttachingAndDetachingMarkTheAncestors)
{
    widget grandparent("grandparent", nullptr);
    auto* parent = new widget("parent", &grandparent);
    settle(&grandparent);
    ASSERT_EQ(grandparent.dirty_bits(), 0);
    ASSERT_EQ(parent->dirty_bits(), 0);

    // A new widget needs layout: parent and grandparent get every bit.
    auto* child = new widget("child", parent);
    // Of the four bits, 0x1 is layout and 0x2 child layout, as the last step of this test shows;
    // 0xD is every bit but child layout.
    EXPECT_EQ(child->dirty_bits(), 0xF);
    EXPECT_EQ(parent->dirty_bits(), 0xF);
    EXPECT_EQ(grandparent.dirty_bits(), 0xF);

    // Detaching gives the old parent layout and both sizes.
    settle(&grandparent);
    child->set_parent(nullptr);
    EXPECT_EQ(parent->dirty_bits(), 0xD);
    EXPECT_EQ(grandparent.dirty_bits(), 0xF);

    // A parent that holds the bits already passes nothing further up.
    grandparent.get_measured_width();
    grandparent.get_measured_height(0);
    // Measuring clears the grandparent's two size bits and leaves 0x3, its layout and child-layout
    // bits.
    EXPECT_EQ(grandparent.dirty_bits(), 0x3);
    // parent still holds 0xD from the detach, so attaching and detaching again set no new bit on
    // it, and the grandparent stays at 0x3.
    child->set_parent(parent);
    child->set_parent(nullptr);
    EXPECT_EQ(parent->dirty_bits(), 0xD);
    EXPECT_EQ(grandparent.dirty_bits(), 0x3);
    // child is detached by now, so deleting it touches no parent.
    delete child;

    // Only the newly set bits travel: a layout bit becomes the parent's child-layout bit.
    settle(&grandparent);
    parent->mark_dirty(gui_dirty_layout);
    EXPECT_EQ(parent->dirty_bits(), 0x1);
    EXPECT_EQ(grandparent.dirty_bits(), 0x2);
}

TEST(WidgetTree, SetRectMovesInPlaceOrMarksLayout)
{
    struct row {
        const char* what;
        int flags;
        gui_rect to;
        int bits;
        gui_rect child; // where the child (at 10,10..20,20) ends up
    };
    // Moving at equal size shifts each child by the same offset, here (5, -3), and sets no bit; a
    // change of size or the no-move flag sets layout and leaves children alone. Widening also sets
    // 0x8, the bit a new width sets unless the height was measured for it, as the next test shows.
    const row rows[] = {
        {"same rectangle", 0, {0, 0, 100, 50}, 0, {10, 10, 20, 20}},
        {"moved at equal size", 0, {5, -3, 105, 47}, 0, {15, 7, 25, 17}},
        {"moved, no move shortcut", gui_flag_no_move_shortcut, {5, -3, 105, 47}, 0x1, {10, 10, 20, 20}},
        {"taller", 0, {0, 0, 100, 80}, 0x1, {10, 10, 20, 20}},
        {"wider", 0, {0, 0, 120, 50}, 0x9, {10, 10, 20, 20}},
    };
    for (const row& r : rows) {
        widget w("w", nullptr, nullptr, r.flags);
        auto* child = new widget("child", &w);
        w.update_layout(nullptr);
        w.set_rect({0, 0, 100, 50});
        child->set_rect({10, 10, 20, 20});
        settle(&w);
        ASSERT_EQ(w.dirty_bits(), 0) << r.what;
        w.set_rect(r.to);
        EXPECT_EQ(w.rect(), r.to) << r.what;
        EXPECT_EQ(w.dirty_bits(), r.bits) << r.what;
        EXPECT_EQ(child->rect(), r.child) << r.what;
        EXPECT_EQ(child->dirty_bits(), 0) << r.what;
    }
}

TEST(WidgetTree, NewWidthMarksTheHeightUnlessMeasuredForIt)
{
    widget w("w", nullptr);
    w.set_rect({0, 0, 100, 50});
    settle(&w);
    w.get_measured_height(120); // measured for the coming width
    w.set_rect({0, 0, 120, 50});
    // The height at width 120 is already cached, so only layout is set instead of the 0x9 a wider
    // rect otherwise gives.
    EXPECT_EQ(w.dirty_bits(), 0x1);
}

TEST(WidgetTree, OnlyTheDirtyLeafIsLaidOutAndChildBitsClearUpward)
{
    gui_test::log_lines log;
    widget root("root", nullptr, &log);
    auto* a = new widget("a", &root, &log);
    auto* leaf = new widget("leaf", a, &log);
    new widget("b", &root, &log);
    // The first layout visits every widget, parent before children and children in order, and
    // returns true because there was work.
    EXPECT_TRUE(root.update_layout(nullptr));
    EXPECT_EQ(log, (gui_test::log_lines{"root layout", "a layout", "leaf layout", "b layout"}));

    log.clear();
    leaf->mark_dirty(gui_dirty_layout);
    // Marking the leaf gives root only the child-layout bit, so root walks down to the leaf
    // without laying itself out.
    EXPECT_EQ(root.dirty_bits() & 0x3, 0x2);
    EXPECT_TRUE(root.update_layout(nullptr));
    EXPECT_EQ(log, (gui_test::log_lines{"leaf layout"}));
    EXPECT_EQ(root.dirty_bits() & 0x3, 0);
    EXPECT_EQ(a->dirty_bits() & 0x3, 0);
    // With nothing dirty, update_layout reports that it did no work.
    EXPECT_FALSE(root.update_layout(nullptr));
}

TEST(WidgetTree, MeasuresAreCachedPerWidth)
{
    widget w("w", nullptr);
    w.natural_width = 30;
    w.natural_height = 12;
    EXPECT_EQ(w.get_measured_width(), 30);
    EXPECT_EQ(w.get_measured_width(), 30);
    // A second call, with no width bit set, reuses the cached measure.
    EXPECT_EQ(w.width_measures, 1);
    EXPECT_EQ(w.get_measured_height(100), 12);
    EXPECT_EQ(w.get_measured_height(100), 12);
    EXPECT_EQ(w.height_measures, 1);
    EXPECT_EQ(w.get_measured_height(80), 12); // another width measures again
    EXPECT_EQ(w.height_measures, 2);
    w.natural_width = 40;
    // Only after the width bit is set does the new natural width get measured.
    w.mark_dirty(gui_dirty_width);
    EXPECT_EQ(w.get_measured_width(), 40);
}

TEST(WidgetLayout, SizesFromProperties)
{
    struct row {
        const char* what;
        std::vector<std::pair<int, gui_property_value>> properties;
        int available, spare, expected;
    };
    // Worked rows: 100 raised to the 150 minimum plus 4 on each side is 158; 0.333 of 100 is 33.3,
    // truncated to 33; 30 measured plus half of 21 spare is 40.5, giving 40; the 25.9 maximum caps
    // 30 at 25; a left margin of 2.5 replaces the all-round 1 on that side, so 30 + 2.5 + 1 =
    // 33.5, giving 33. Properties held as ints are skipped, leaving the measured 30.
    const row rows[] = {
        {"fixed width under a larger minimum, margins",
         {{gui_width, 100.0f}, {gui_width_min, 150.0f}, {gui_margin_all, 4.0f}}, 500, 0, 158},
        {"measured", {}, 500, 0, 30},
        {"ratio of the available width, truncated", {{gui_width_ratio, 0.333f}}, 100, 0, 33},
        {"measured plus a share of the spare width", {{gui_width_extra_ratio, 0.5f}}, 500, 21, 40},
        {"maximum", {{gui_width_max, 25.9f}}, 500, 0, 25},
        {"left and right margins over all", {{gui_margin_all, 1.0f}, {gui_margin_left, 2.5f}}, 500, 0, 33},
        {"an int width is not a width", {{gui_width, 100}}, 500, 0, 30},
        {"an int margin is not a margin", {{gui_margin_all, 4}}, 500, 0, 30},
    };
    for (const row& r : rows) {
        widget w("w", nullptr);
        w.natural_width = 30;
        w.natural_height = 30;
        for (const auto& [id, value] : r.properties)
            w.set_property(id, value);
        EXPECT_EQ(w.layout_width(r.available, r.spare), r.expected) << r.what;
        // The height reads the same rules from the height properties.
        widget h("h", nullptr);
        h.natural_height = 30;
        for (const auto& [id, value] : r.properties) {
            // Each id from gui_width to gui_width_max maps to its height id by the fixed offset
            // between gui_height and gui_width, the left margin maps to the top one, and
            // gui_margin_all serves both axes.
            int height_id = id >= gui_width && id <= gui_width_max ? id + (gui_height - gui_width)
                            : id == gui_margin_left                ? gui_margin_top
                                                                   : id;
            h.set_property(height_id, value);
        }
        EXPECT_EQ(h.layout_height(r.available, r.spare, 10), r.expected) << r.what;
    }
}

TEST(WidgetLayout, PlaceInAlignsThenTakesTheMarginsOff)
{
    struct row {
        const char* what;
        std::vector<std::pair<int, gui_property_value>> properties;
        gui_rect expected;
    };
    // Bottom alignment gives 0..20 and top 30..50, so y grows upward here. Centring 40 in 101
    // starts at (101 - 40) / 2 = 30.5, truncated to 30. Without a valid int alignment the widget
    // fills. In the margin row the centred 30..70 loses 2 each side, giving 32..68, and the filled
    // 0..50 loses 2 below and 5.5 above, 44.5 truncated to 44.
    const row rows[] = {
        {"centred", {{gui_align_h, gui_position_center}}, {30, 0, 70, 50}},
        {"left", {{gui_align_h, gui_position_left}}, {0, 0, 40, 50}},
        {"right", {{gui_align_h, gui_position_right}}, {61, 0, 101, 50}},
        {"fill", {{gui_align_h, gui_position_fill}}, {0, 0, 101, 50}},
        {"bottom", {{gui_align_v, gui_position_bottom}}, {0, 0, 101, 20}},
        {"top", {{gui_align_v, gui_position_top}}, {0, 30, 101, 50}},
        {"centred vertically", {{gui_align_v, gui_position_center}}, {0, 15, 101, 35}},
        {"a float alignment is no alignment", {{gui_align_h, 4.0f}}, {0, 0, 101, 50}},
        {"margins", {{gui_align_h, gui_position_center}, {gui_margin_all, 2.0f}, {gui_margin_top, 5.5f}},
         {32, 2, 68, 44}},
    };
    for (const row& r : rows) {
        widget w("w", nullptr);
        for (const auto& [id, value] : r.properties)
            w.set_property(id, value);
        gui_rect rect{0, 0, 101, 50};
        w.place_in(40, 20, rect);
        EXPECT_EQ(rect, r.expected) << r.what;
    }
}

TEST(WidgetProperties, SortedOneValuePerIdKindMayChange)
{
    widget w("w", nullptr);
    settle(&w);
    w.set_float(gui_margin_top, 3.0f);
    EXPECT_EQ(w.dirty_bits(), 0xF); // any property change marks the widget wholly dirty
    w.set_int(gui_padding_left, 7);
    w.set_string(gui_bkgnd_image, "panel.png");
    // Setting a float on an id held as an int replaces that entry instead of adding one, so three
    // entries remain.
    w.set_float(gui_padding_left, 2.5f);
    ASSERT_EQ(w.entries().size(), 3u);
    // Entries stay in id order whatever order they were set in.
    EXPECT_EQ(w.entries()[0].id, gui_padding_left);
    EXPECT_EQ(w.entries()[1].id, gui_margin_top);
    EXPECT_EQ(w.entries()[2].id, gui_bkgnd_image);
    // get_float tries the ids in turn and returns the first one held as a float, else the final
    // argument.
    EXPECT_EQ(w.get_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f), 2.5f);
    ASSERT_NE(w.find_string(gui_bkgnd_image), nullptr);
    EXPECT_EQ(*w.find_string(gui_bkgnd_image), "panel.png");

    // A padding set as an int is ignored by the float readers: the fallbacks answer.
    w.set_int(gui_padding_left, 7);
    w.set_float(gui_padding_all, 1.5f);
    // gui_padding_left is an int again and gui_padding_horizontal is unset, so gui_padding_all
    // answers with 1.5.
    EXPECT_EQ(w.get_float(gui_padding_left, gui_padding_horizontal, gui_padding_all, 0.0f), 1.5f);
    EXPECT_EQ(w.find_int(gui_padding_left), 7);
    EXPECT_EQ(w.find_float(gui_padding_left), std::nullopt);
    EXPECT_EQ(w.get_float(gui_padding_right, gui_padding_horizontal, 0.0f), 0.0f);
}

// root 0..100 x 0..100; front (child 0) 0..50 with an inner widget; back 0..100.
struct hit_tree {
    explicit hit_tree(int front_flags)
    {
        root.set_rect({0, 0, 100, 100});
        front = new widget("front", &root, nullptr, front_flags);
        front->set_rect({0, 0, 50, 50});
        inner = new widget("inner", front);
        inner->set_rect({10, 10, 20, 20});
        back = new widget("back", &root);
        back->set_rect({0, 0, 100, 100});
    }
    std::vector<std::string> hits(float x, float y, int* result = nullptr)
    {
        std::vector<gui_widget*> list;
        // hit_list fills list and returns the number of hits, or -1 when a barrier stopped the
        // walk.
        int n = root.hit_list(x, y, 0, 1, list);
        if (result)
            *result = n;
        std::vector<std::string> names;
        for (gui_widget* w : list)
            names.push_back(static_cast<widget*>(w)->name);
        return names;
    }
    widget root{"root", nullptr};
    widget* front;
    widget* inner;
    widget* back;
};

TEST(WidgetHits, InnermostFirstEdgesInsideBarrierStops)
{
    hit_tree tree(0);
    int n = 0;
    // The order is innermost first, then the front sibling ahead of the back one, then root.
    EXPECT_EQ(tree.hits(15, 15, &n), (std::vector<std::string>{"inner", "front", "back", "root"}));
    EXPECT_EQ(n, 4);
    // The right and top edges count as inside; the fraction is truncated.
    EXPECT_EQ(tree.hits(20.9f, 20.0f), (std::vector<std::string>{"inner", "front", "back", "root"}));
    // 21 lies past inner's right edge at 20, so inner drops out.
    EXPECT_EQ(tree.hits(21, 20), (std::vector<std::string>{"front", "back", "root"}));
    EXPECT_EQ(tree.hits(100, 100), (std::vector<std::string>{"back", "root"}));
    // 101 is outside root, so nothing is hit at all.
    EXPECT_EQ(tree.hits(101, 100), (std::vector<std::string>{}));

    // With the barrier flag on front, a hit inside front stops the list there and the count is -1;
    // a point outside front still reaches back and root.
    hit_tree barrier(gui_flag_hit_barrier);
    EXPECT_EQ(barrier.hits(15, 15, &n), (std::vector<std::string>{"inner", "front"}));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(barrier.hits(70, 70, &n), (std::vector<std::string>{"back", "root"}));
    EXPECT_EQ(n, 2);
}

TEST(WidgetHits, AlphaZeroHidesTheSubtreeFromHitsAndCursors)
{
    hit_tree tree(0);
    tree.inner->cursor_kind = 5;
    tree.back->cursor_kind = 2;
    int cursor = 0;
    // cursor_widget_at returns the innermost widget under the point and writes its cursor_kind to
    // the out argument.
    EXPECT_EQ(tree.root.cursor_widget_at(15, 15, cursor), tree.inner);
    EXPECT_EQ(cursor, 5);
    EXPECT_EQ(tree.root.cursor_widget_at(20, 20, cursor), tree.inner); // edges inside

    // Alpha 0 on front removes front and inner from hits and cursor lookup, and inner has no
    // visible rect.
    tree.front->set_alpha(0.0f);
    EXPECT_EQ(tree.hits(15, 15), (std::vector<std::string>{"back", "root"}));
    EXPECT_EQ(tree.root.cursor_widget_at(15, 15, cursor), tree.back);
    EXPECT_EQ(cursor, 2);
    gui_rect visible;
    EXPECT_FALSE(tree.inner->get_visible_rect(visible));

    // A negative alpha on root hides the whole tree.
    tree.root.set_alpha(-1.0f);
    EXPECT_EQ(tree.hits(70, 70), (std::vector<std::string>{}));
    EXPECT_EQ(tree.root.cursor_widget_at(70, 70, cursor), nullptr);
}

TEST(WidgetHits, MouseOverLeavesOutTheRightAndTopEdges)
{
    // The shared mouse position is saved and restored at the end, so later tests see it unchanged.
    app_mouse_input saved = app_shell_ui().mouse;
    hit_tree tree(0);
    struct row {
        float x, y;
        bool over, hit;
    };
    // inner spans 10..20: hit_list counts 20 as inside while is_mouse_over does not, and 9.9 is
    // outside for both.
    for (const row& r : {row{10, 10, true, true}, row{19.9f, 19.9f, true, true}, row{20, 15, false, true},
                         row{15, 20, false, true}, row{9.9f, 15, false, false}}) {
        app_shell_ui().mouse.ui_x = r.x;
        app_shell_ui().mouse.ui_y = r.y;
        EXPECT_EQ(tree.inner->is_mouse_over(), r.over) << r.x << "," << r.y;
        std::vector<std::string> hits = tree.hits(r.x, r.y);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), "inner"), r.hit ? 1 : 0) << r.x << "," << r.y;
    }
    // Clipped by the parent: the part outside it is not over.
    tree.inner->set_rect({40, 40, 60, 60});
    app_shell_ui().mouse.ui_x = 55;
    app_shell_ui().mouse.ui_y = 45;
    EXPECT_FALSE(tree.inner->is_mouse_over());
    app_shell_ui().mouse = saved;
}

TEST(WidgetKeys, CommandMaskTable)
{
    constexpr int ctrl = gui_key_control | gui_key_down;
    constexpr int all = gui_keys_all;
    struct row {
        const char* what;
        int mask, character, key_code, flags;
        bool accepted;
    };
    // Each row sets one mask and checks one key; rows that clear a single group from gui_keys_all
    // show that group alone decides the key. Ctrl+V falls to the clipboard group when its
    // character is 0 or a control character, to the letter group with v, and without Ctrl to the
    // group for other keys. gui_keys_minus admits '-' but not '+'.
    const row rows[] = {
        {"8190 refuses Tab", 8190, 0, 9, gui_key_down, false},
        {"8190 passes letters", 8190, 'q', 'Q', gui_key_down, true},
        {"Ctrl+V with character 0: bit 0x400", all & ~gui_keys_clipboard, 0, 86, ctrl, false},
        {"Ctrl+V with character 0 allowed", gui_keys_clipboard, 0, 86, ctrl, true},
        {"Ctrl+V with a control character: bit 0x400", gui_keys_clipboard, 22, 86, ctrl, true},
        {"Ctrl+V with 'v': the letter rule", all & ~gui_keys_letters, 'v', 86, ctrl, false},
        {"Ctrl+V with 'v' allowed as a letter", gui_keys_letters, 'v', 86, ctrl, true},
        {"V without Ctrl and character 0: other keys", gui_keys_clipboard, 0, 86, gui_key_down, false},
        {"Enter with its character: bit 0x2", gui_keys_enter, 13, 13, gui_key_down, true},
        {"Enter refused without 0x2", all & ~gui_keys_enter, 13, 13, gui_key_down, false},
        {"key 187 with a letter: bit 0x2", gui_keys_enter, 'a', 187, gui_key_down, true},
        {"key 188 refused without 0x2", all & ~gui_keys_enter, ',', 188, gui_key_down, false},
        {"key 33 with a letter: bit 0x10", gui_keys_navigation, 'a', 33, gui_key_down, true},
        {"key 40 with a digit refused without 0x10", all & ~gui_keys_navigation, '2', 40, gui_key_down, false},
        {"Backspace: bit 0x4", gui_keys_delete, 8, 8, gui_key_down, true},
        {"Escape: bit 0x8", all & ~gui_keys_escape, 27, 27, gui_key_down, false},
        {"character 200: bit 0x200", gui_keys_printable, 200, 0, gui_key_down, true},
        {"character 128 refused without 0x200", all & ~gui_keys_printable, 128, 0, gui_key_down, false},
        {"'+': bit 0x80", gui_keys_plus_minus, '+', 0, gui_key_down, true},
        {"'-' by bit 0x2000 alone", gui_keys_minus, '-', 0, gui_key_down, true},
        {"'+' not by bit 0x2000", gui_keys_minus, '+', 0, gui_key_down, false},
        {"digit: bit 0x40", all & ~gui_keys_digits, '7', '7', gui_key_down, false},
        {"space: bit 0x100", gui_keys_space, ' ', ' ', gui_key_down, true},
        {"'!': bit 0x200", gui_keys_printable, '!', '1', gui_key_down, true},
        {"F1: other keys", gui_keys_other, 0, 112, gui_key_down, true},
        {"F1 refused without 0x800", all & ~gui_keys_other, 0, 112, gui_key_down, false},
    };
    for (const row& r : rows) {
        widget w("w", nullptr);
        w.set_command_mask(r.mask);
        EXPECT_EQ(w.accepts_key(r.character, r.key_code, r.flags), r.accepted) << r.what;
    }
    widget w("w", nullptr);
    // A widget with no mask set keeps focus on an outside click; the 8190 mask makes it drop
    // focus.
    EXPECT_FALSE(w.drops_focus_on_outside_click());
    w.set_command_mask(8190);
    EXPECT_TRUE(w.drops_focus_on_outside_click());
}

TEST(WidgetTree, FindDescribeHelpAndScrollPassUp)
{
    widget root("root", nullptr, nullptr, 0, 1);
    auto* a = new widget("a", &root, nullptr, 0, 2);
    auto* b = new widget("b", a, nullptr, 0, 3);
    auto* c = new widget("c", &root, nullptr, 0, 3);
    EXPECT_EQ(root.find_by_id(3), b); // depth first, in child order
    EXPECT_EQ(root.find_by_id(4), nullptr);
    EXPECT_EQ(c->find_by_id(3), c);

    std::string text = b->describe_widget();
    // The description starts with the class name and the id 3 and ends with the widget's name;
    // describe returns the same text.
    EXPECT_EQ(text.rfind("Widget class gui_test::widget:3-0x", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), " b");
    EXPECT_EQ(b->describe(), text);

    std::string help = "old";
    // Without help text, get_help_text reports not handled and leaves the output string alone.
    EXPECT_EQ(b->get_help_text(0, 0, help), gui_not_handled);
    EXPECT_EQ(help, "old");
    b->set_help_text("Pick a folder");
    EXPECT_EQ(b->get_help_text(0, 0, help), gui_handled);
    EXPECT_EQ(help, "Pick a folder");

    EXPECT_FALSE(b->scroll_rect_into_view({0, 0, 1, 1}, 0.1f));
    // get_bounds_f64 orders each pair, so the swapped left and right of 3 and -2 come back as -2
    // and 3.
    b->set_rect({3, 1, -2, 4});
    EXPECT_EQ(b->get_bounds_f64(), (gui_rect_f64{-2, 1, 3, 4}));
}

TEST(WidgetTree, DeletingAWidgetDetachesItAndDeletesItsSubtree)
{
    gui_test::log_lines log;
    widget root("root", nullptr, &log);
    auto* a = new widget("a", &root, &log);
    new widget("a1", a, &log);
    new widget("a2", a, &log);
    auto* b = new widget("b", &root, &log);
    settle(&root);
    log.clear();
    // Deleting a logs a before its children, detaches it from root, and gives root 0xD, as any
    // detach does.
    delete a;
    EXPECT_EQ(log, (gui_test::log_lines{"a deleted", "a1 deleted", "a2 deleted"}));
    EXPECT_EQ(root.children(), (std::vector<gui_widget*>{b}));
    EXPECT_EQ(root.dirty_bits(), 0xD);
    // set_parent_first puts b at the front of the new parent's children, so it ends ahead of c
    // although it joined later.
    b->set_parent_first(nullptr);
    new widget("c", &root, &log);
    b->set_parent_first(&root);
    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(root.children()[0], b);
}

} // namespace
