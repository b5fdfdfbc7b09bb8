/*
 * Tests the layout containers by building each one with child widgets of set natural sizes, laying
 * it out in a rectangle and comparing every child's rectangle as "left,bottom,right,top" text. The
 * packer, row/column and layering tests call update_layout directly. The splitter, switcher and
 * squisher tests use values_controller, whose map holds the control values, and run whole frames
 * through the toolkit fixture. A value changed in the map reaches the widget through its watcher
 * only on a later frame, so those tests often run two frames. The fixtures reset the global mouse
 * state in their destructors.
 */
#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_splitter_widget.h"
#include "core/GUI/gui_squisher.h"
#include "core/GUI/gui_switcher.h"
#include "core/GUI/gui_unary_container.h"

#include "core/OGL/OGL_draw_context.h"

#include "gui_test_support.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using gui_test::log_lines;
using gui_test::widget;

// Prints in left, bottom, right, top order, so y grows upward: a child at the top of a 200-high
// box reads "…,160,…,200".
std::string text_of(const gui_rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.bottom) + "," + std::to_string(r.right) + "," +
           std::to_string(r.top);
}

// A controller whose control values live in a map, as a screen's would.
class values_controller : public gui_layout_widget_controller {
public:
    values_controller() : gui_layout_widget_controller("values") {}
    // The map's operator[] inserts 0 for an id never set, so an unset control reads as 0.
    float get_value(int id) override { return values[id]; }
    void set_value(int id, float value) override
    {
        values[id] = value;
        // Stores the value first, so the base step reads the new value back through get_value.
        gui_widget_controller::set_value(id, value);
    }
    // One flag answers for every control id.
    bool is_enabled(int) override { return enabled; }
    std::map<int, float> values;
    bool enabled = true;
};

// The layouts measure children by natural_width and natural_height.
widget* sized(const char* name, gui_widget* parent, int w, int h)
{
    auto* child = new widget(name, parent);
    child->natural_width = w;
    child->natural_height = h;
    return child;
}

// update_layout takes the rectangle by address.
void lay_out(gui_widget& w, const gui_rect& r) { w.update_layout(&r); }

class Packer : public gui_test::toolkit_test {};

TEST_F(Packer, ChildrenTakeSidesOfTheCavityInOrder)
{
    gui_packer packer("", gui_bkgnd_flood, nullptr, "p");
    widget* a = sized("A", &packer, 50, 10);
    widget* b = sized("B", &packer, 20, 40);
    widget* c = sized("C", &packer, 5, 5);
    a->set_int(gui_pack_position, gui_position_left);
    b->set_int(gui_pack_position, gui_position_top);
    // A takes a 50-wide strip of the left side at full height. B takes a 40-high strip across the
    // top of the rest, from 50 to 300. C has no position set, so it fills what is left: 50..300 by
    // 0..160.
    lay_out(packer, {0, 0, 300, 200});
    EXPECT_EQ(text_of(a->rect()), "0,0,50,200");
    EXPECT_EQ(text_of(b->rect()), "50,160,300,200");
    EXPECT_EQ(text_of(c->rect()), "50,0,300,160");

    // The horizontal padding insets both sides and is the gap after A.
    packer.set_float(gui_padding_horizontal, 10.0f);
    lay_out(packer, {0, 0, 300, 200});
    // Only horizontal padding is set, so every child keeps the full 0..200 height. The right inset
    // of 10 ends B and C at 290.
    EXPECT_EQ(text_of(a->rect()), "10,0,60,200");
    EXPECT_EQ(text_of(b->rect()), "70,160,290,200");
    EXPECT_EQ(text_of(c->rect()), "70,0,290,160");

    // Measured from the innermost child out: C (5 and a gap), B above it
    // (its 20 is wider), A beside them (50 and a gap); one gap too many is
    // taken off and the paddings added.
    EXPECT_EQ(packer.get_measured_width(), 90);
}

TEST_F(Packer, BottomChildKeepsItsWidthOnlyWhenAligned)
{
    gui_packer packer("", gui_bkgnd_flood, nullptr, "p");
    widget* bar = sized("bar", &packer, 30, 12);
    bar->set_int(gui_pack_position, gui_position_bottom);
    widget* hidden = sized("beyond", &packer, 500, 500);
    hidden->set_int(gui_pack_position, 7);
    lay_out(packer, {0, 0, 100, 100});
    // With no alignment the bottom child stretches across the full 100 width, though its natural
    // width is 30.
    EXPECT_EQ(text_of(bar->rect()), "0,0,100,12");
    // The 500×500 child with position 7 adds nothing to either measurement: width 30 and height 12
    // come from the bar alone.
    EXPECT_EQ(packer.get_measured_width(), 30) << "a position above fill is not measured";
    EXPECT_EQ(packer.get_measured_height(100), 12);

    bar->set_int(gui_align_h, gui_position_left);
    lay_out(packer, {0, 0, 100, 100});
    // Once left-aligned, the bar keeps its own 30 width.
    EXPECT_EQ(text_of(bar->rect()), "0,0,30,12");
}

TEST_F(Packer, RepackTracePrintsEveryStep)
{
    gui_packer packer("", gui_bkgnd_flood, nullptr, "main");
    widget* a = sized("A", &packer, 50, 10);
    a->set_int(gui_pack_position, gui_position_left);
    widget* c = sized("C", &packer, 5, 5);
    packer.set_float(gui_trace_repack, 1.0f);
    // The trace goes to stdout, so it is captured and compared as one string.
    testing::internal::CaptureStdout();
    lay_out(packer, {0, 0, 300, 200});
    std::string printed = testing::internal::GetCapturedStdout();

    // Pointers printed with %p differ on each run, so lines holding them are formatted with the
    // same format at run time. 512 characters leave room for each line.
    auto line = [](const char* format, auto... args) {
        char text[512];
        std::snprintf(text, sizeof text, format, args...);
        return std::string(text);
    };
    // C has no position, so the trace shows it as fill and gives it 300 - 50 = 250 of the width,
    // where it asked for 5.
    std::string expected = line("Repack trace for %p (packer main)\n", static_cast<void*>(&packer)) +
                           "  Budget: 0,0,300,200 (300 x 200)\n" +
                           line("  Child 0: %p (%s), pos=gui_position_left\n", static_cast<void*>(a),
                                a->describe_widget().c_str()) +
                           "    Child dimensions: w=50,effective_w=50,h=10\n" +
                           "    Child before clamp and alignment: 0,0,50,200 (50 x 200)\n" +
                           "    Child set to 0,0,50,200 (50 x 200)\n" +
                           line("  Child 1: %p (%s), pos=gui_position_fill\n", static_cast<void*>(c),
                                c->describe_widget().c_str()) +
                           line("    Child %s wanted 5 but will get 250\n", c->describe_widget().c_str()) +
                           "    Child dimensions: w=5,effective_w=250,h=5\n" +
                           "    Child before clamp and alignment: 50,0,300,200 (250 x 200)\n" +
                           "    Child set to 50,0,300,200 (250 x 200)\n";
    EXPECT_EQ(printed, expected);
}

class RowCol : public gui_test::toolkit_test {};

TEST_F(RowCol, SpareSpaceIsAlignedOrSharedByWeight)
{
    struct {
        const char* what;
        int align;
        float w1, w2;
        int box;
        const char* first;
        const char* second;
    } cases[] = {
        {"centred without weights", gui_row_col::align_center, 0, 0, 200, "40,0,90,30", "100,0,160,30"},
        {"right without weights", gui_row_col::align_right, 0, 0, 200, "80,0,130,30", "140,0,200,30"},
        {"weights 1:1 share 80", gui_row_col::align_center, 1, 1, 200, "0,0,90,30", "100,0,200,30"},
        {"40 too wide, each gives 20", gui_row_col::align_left, 0.5f, 0.5f, 80, "0,0,30,30", "40,0,80,30"},
        {"weight 0 keeps its size", gui_row_col::align_left, 0, 1, 80, "0,0,50,30", "60,0,80,30"},
    };
    // All cases use children 50 and 60 wide with a gap of 10, 120 in all. In a 200 box the 80 left
    // over is placed by the alignment or shared by weight. In an 80 box the 40 too many is taken
    // from the weighted children.
    for (const auto& c : cases) {
        // With align_fill across, every child is 30 high whatever its natural height, as the 0 and
        // 30 in each case show.
        gui_row_col row(nullptr, 0, 0, c.align, gui_row_col::align_fill, "r");
        row.set_gap(10);
        widget* a = sized("a", &row, 50, 10);
        widget* b = sized("b", &row, 60, 20);
        row.set_weight(a, c.w1);
        row.set_weight(b, c.w2);
        lay_out(row, {0, 0, c.box, 30});
        EXPECT_EQ(text_of(a->rect()), c.first) << c.what;
        EXPECT_EQ(text_of(b->rect()), c.second) << c.what;
    }
}

TEST_F(RowCol, MeasuresAndWeightOnlyRows)
{
    gui_row_col row(nullptr, 0, 1, gui_row_col::align_left, gui_row_col::align_top, "w");
    row.set_gap(4);
    // The insets go in left, bottom, right, top order: a starts at x 1, b ends 3 short of 128, and
    // a's top sits 4 below 50.
    row.set_insets(1, 2, 3, 4);
    widget* a = sized("a", &row, 30, 10);
    widget* b = sized("b", &row, 30, 10);
    row.set_weight(a, 1.0f);
    row.set_weight(b, 3.0f);
    EXPECT_EQ(row.get_measured_width(), 120 + 4 + 1 + 3) << "30 is a quarter of 120";
    // After insets and gap, 128 - 1 - 3 - 4 = 120 is shared 1:3 by weight, giving 30 and 90. b
    // gets 90 though its natural width is 30.
    lay_out(row, {0, 0, 128, 50});
    EXPECT_EQ(text_of(a->rect()), "1,36,31,46") << "a quarter of 120, at the top";
    EXPECT_EQ(text_of(b->rect()), "35,36,125,46");

    // Children added later take the default weight; a removed child loses its entry.
    row.set_default_weight(2.0f);
    widget* c = sized("c", &row, 5, 5);
    EXPECT_EQ(row.weight(c), 2.0f);
    delete c;
    // weight looks the pointer up only as a key; once the child has been removed it has no entry
    // and reads 0.
    EXPECT_EQ(row.weight(c), 0.0f);

    gui_row_col column(nullptr, 1, 0, gui_row_col::align_center, gui_row_col::align_top, "c");
    column.set_gap(10);
    widget* top = sized("top", &column, 40, 20);
    widget* below = sized("below", &column, 20, 30);
    // A column measures as wide as its widest child, and as high as the children plus gaps: 20 +
    // 10 + 30 = 60.
    EXPECT_EQ(column.get_measured_width(), 40);
    EXPECT_EQ(column.get_measured_height(40), 60);
    lay_out(column, {0, 0, 100, 100});
    // The first child goes at the top: 80..100, then a gap of 10, then below at 40..70. Each child
    // is centred across the 100 width.
    EXPECT_EQ(text_of(top->rect()), "30,80,70,100");
    EXPECT_EQ(text_of(below->rect()), "40,40,60,70");
    EXPECT_EQ(column.describe_widget(), "vertical linear layout c (center/top)");
}

TEST_F(RowCol, LayeringStacksEveryChildInThePaddedRectangle)
{
    gui_layering_widget layers(nullptr);
    layers.set_float(gui_padding_all, 5.0f);
    widget* back = sized("back", &layers, 30, 40);
    widget* badge = sized("badge", &layers, 10, 10);
    badge->set_int(gui_align_h, gui_position_right);
    badge->set_int(gui_align_v, gui_position_top);
    // Layering takes the largest child plus the padding on both sides: 30 + 5 + 5 = 40, and 40 + 5
    // + 5 = 50.
    EXPECT_EQ(layers.get_measured_width(), 40);
    EXPECT_EQ(layers.get_measured_height(40), 50);
    lay_out(layers, {0, 0, 100, 60});
    // With no alignment the back child fills the padded rectangle. The badge keeps its 10×10 in
    // the top right corner.
    EXPECT_EQ(text_of(back->rect()), "5,5,95,55");
    EXPECT_EQ(text_of(badge->rect()), "85,45,95,55");
}

class Splitter : public gui_test::toolkit_test {
protected:
    Splitter()
    {
        // The vertical bar is 8 wide, the horizontal one 6 high.
        images.add("splitter_v.png", 8, 40);
        images.add("splitter_h.png", 40, 6);
        // The container takes the splitter as its child below; the tests read the splitter's
        // values 1 and 2 as the bar position and whether the second pane shows.
        owner.set_root_widget(new gui_unary_container(-1, nullptr, 0));
        split = new gui_splitter_widget(gui_splitter_widget::side_by_side, 0, 2, 1, owner.root_widget(),
                                        &gui_standard_skin_table(), &owner);
        left = sized("left", split, 10, 10);
        right = sized("right", split, 10, 10);
        // Set after the widgets are built, so the frames run by the tests lay out and deliver
        // events to this tree.
        gui_set_root_controller(&owner, gui_root_mode_desktop);
    }
    // The cells the splitter's own draw step paints.
    std::vector<std::string> bar_drawn(gui_splitter_widget& splitter)
    {
        // Clearing first leaves only the cells this one draw call paints.
        images.clear_drawn();
        OGL_draw_context context;
        splitter.draw(context, splitter.rect(), splitter.rect());
        return images.cells_drawn();
    }
    // Clearing the global mouse state keeps a press or click timing left from one test out of the
    // next.
    ~Splitter() override { gui_reset_mouse_state(); }

    void press(float x, float y)
    {
        app_mouse_event e;
        // Down and up at one time make a click. Two calls at an unchanged clock time make a double
        // click.
        e.x = x, e.y = y, e.time = app_frame_timer().elapsed;
        gui_mouse_down(e, 1);
        gui_mouse_up(e);
    }

    test_skin_images images;
    values_controller owner;
    gui_splitter_widget* split;
    widget* left;
    widget* right;
    gui_test::frame_clock clock;
    gui_test::desktop screen{400, 100};
};

TEST_F(Splitter, PositionIsClampedAndPanesCollapse)
{
    owner.values = {{1, 1000.0f}, {2, 1.0f}};
    frame({0, 0, 400, 100});
    // The 1000 is clamped to 400 less the 8-wide bar, and written back to the control. The right
    // pane then has no width left.
    EXPECT_EQ(owner.values[1], 392.0f);
    EXPECT_EQ(text_of(left->rect()), "0,0,392,100");
    EXPECT_EQ(text_of(right->rect()), "400,0,400,100");

    // Pane 2 hidden by its control: pane 1 takes everything, pane 2 lies at the far edge.
    owner.values[1] = 100.0f;
    owner.values[2] = 0.0f;
    frame({0, 0, 400, 100}); // the change reaches the splitter by its watcher
    frame({0, 0, 400, 100});
    EXPECT_EQ(text_of(left->rect()), "0,0,400,100");
    EXPECT_EQ(text_of(right->rect()), "400,0,400,100");
    // With pane 2 hidden there is no bar, so only the left pane's natural 10 is measured.
    EXPECT_EQ(split->get_measured_width(), 10);
}

TEST_F(Splitter, BarBandTakesPressesAndDoubleClicksToggle)
{
    owner.values = {{1, 100.0f}, {2, 1.0f}};
    // The first limit is the smallest size for pane 1; the double click below goes to it.
    split->set_pane_limits(20, 999999, 0, 999999);
    frame({0, 0, 400, 100});
    // The bar is 100..108; three pixels either side still count.
    struct {
        float x;
        bool on_bar;
    } points[] = {{96.0f, false}, {97.0f, true}, {104.0f, true}, {111.0f, true}, {112.0f, false}};
    for (const auto& p : points) {
        std::vector<gui_widget*> hits;
        owner.root_widget()->hit_list(p.x, 50.0f, 0, 1, hits);
        EXPECT_EQ(!hits.empty() && hits.front() == split, p.on_bar) << p.x;
        int cursor = -1;
        EXPECT_EQ(split->cursor_widget_at(p.x, 50.0f, cursor) == split, p.on_bar) << p.x;
        if (p.on_bar) {
            EXPECT_EQ(cursor, gui_splitter_widget::cursor_splitter_v);
        }
    }

    // Dragging the bar by its middle keeps the grab offset.
    app_mouse_event e;
    e.x = 104.0f, e.y = 50.0f, e.time = 10.0;
    gui_mouse_down(e, 1);
    // The press was 4 pixels into the bar at 100..108. Moving by 100 puts the bar start at 200,
    // not 204.
    e.x = 204.0f;
    gui_mouse_drag(e);
    gui_mouse_up(e);
    EXPECT_EQ(owner.values[1], 200.0f);

    // A double click goes to the lowest place (clamped), the next one back.
    clock.set(20.0);
    press(204.0f, 50.0f);
    press(204.0f, 50.0f);
    frame({0, 0, 400, 100});
    EXPECT_EQ(owner.values[1], 20.0f);
    EXPECT_EQ(text_of(left->rect()), "0,0,20,100");
    clock.set(30.0);
    // The bar now lies at 20..28, so 24 is on it. The second double click returns to the 200 it
    // left.
    press(24.0f, 50.0f);
    press(24.0f, 50.0f);
    frame({0, 0, 400, 100});
    EXPECT_EQ(owner.values[1], 200.0f);
}

TEST_F(Splitter, TheBarImageStandsAtItsOwnSizeWhereThePanesMeetWhileBothAreShown)
{
    owner.values = {{1, 100.0f}, {2, 1.0f}};
    frame({0, 0, 400, 100});
    // For a side-by-side splitter the thickness is the vertical image's width, 8, so the right
    // pane starts at 100 + 8.
    EXPECT_EQ(split->bar_thickness(), 8);
    EXPECT_EQ(text_of(right->rect()), "108,0,400,100");
    // Side by side: the vertical bar, left-aligned on the bar's start and centred across.
    EXPECT_EQ(bar_drawn(*split), (std::vector<std::string>{"splitter_v.png row 0/1 0,1 fit 0 [100 0 100 100] alpha 1"}));
    ASSERT_FALSE(images.cells.empty());
    EXPECT_EQ(images.cells.front().colour, 51);

    // One pane hidden: no bar.
    owner.values[2] = 0.0f;
    frame({0, 0, 400, 100});
    EXPECT_TRUE(bar_drawn(*split).empty());

    // Stacked: the horizontal bar's height is the thickness; the image is
    // centred along the bar and stands on its start.
    gui_unary_container root(-1, nullptr, 0);
    auto* stacked =
            new gui_splitter_widget(gui_splitter_widget::stacked, 0, 0, 3, &root, &gui_standard_skin_table(), &owner);
    widget* bottom = sized("bottom", stacked, 10, 10);
    widget* top = sized("top", stacked, 10, 10);
    owner.values[3] = 30.0f;
    lay_out(root, {0, 0, 200, 100});
    EXPECT_EQ(stacked->bar_thickness(), 6);
    // The first child goes at the bottom, up to position 30. The 6-high bar follows, then the top
    // pane from 36.
    EXPECT_EQ(text_of(bottom->rect()), "0,0,200,30");
    EXPECT_EQ(text_of(top->rect()), "0,36,200,100");
    EXPECT_EQ(bar_drawn(*stacked), (std::vector<std::string>{"splitter_h.png row 0/1 1,0 fit 0 [0 30 200 30] alpha 1"}));

    // Without its image the bar has no thickness and draws nothing.
    images.sizes.clear();
    gui_splitter_widget bare(gui_splitter_widget::side_by_side, 0, 0, 4, nullptr, &gui_standard_skin_table(), &owner);
    EXPECT_EQ(bare.bar_thickness(), 0);
}

class Switcher : public gui_test::toolkit_test {
protected:
    void build(bool animated)
    {
        owner.set_root_widget(new gui_unary_container(-1, nullptr, 0));
        // The selection is control 5. It holds the id of the page to show, and pages get ids 10,
        // 11 and 12.
        switcher = new gui_switcher(5, &owner, owner.root_widget(), animated);
        for (int i = 0; i < 3; ++i)
            pages[i] = new widget("page" + std::to_string(i), switcher, nullptr, 0, 10 + i);
        owner.values[5] = 11.0f;
        gui_set_root_controller(&owner, gui_root_mode_desktop);
        // The clock is set before the first frame, so timing starts from a known value.
        clock.set(1.0);
        frame(box);
    }
    ~Switcher() override { gui_reset_mouse_state(); }

    void swipe(const std::vector<float>& xs)
    {
        app_mouse_event e;
        // The drag below starts at the press point, so the first move has zero distance.
        e.x = xs.front(), e.y = 50.0f, e.time = app_frame_timer().elapsed;
        gui_mouse_down(e, 1);
        for (float x : xs) {
            e.x = x;
            gui_mouse_drag(e);
        }
        gui_mouse_up(e);
    }
    // Frames 20 ms apart until the position settles (at most a hundred).
    int settle()
    {
        int frames = 0;
        // The switcher keeps its layout dirty while it is still moving, so a clear bit means it
        // has settled. The count returned is 100 if it never did.
        for (double t = app_frame_timer().elapsed; frames < 100; ++frames) {
            t += 0.02;
            clock.set(t);
            frame(box);
            if (!(switcher->dirty_bits() & gui_dirty_layout))
                break;
        }
        return frames;
    }

    const gui_rect box{0, 0, 300, 100};
    values_controller owner;
    gui_switcher* switcher = nullptr;
    widget* pages[3] = {};
    gui_test::frame_clock clock;
    gui_test::desktop screen{300, 100};
};

TEST_F(Switcher, PlainSwitcherJumpsToTheSelectedChild)
{
    build(false);
    // Pages lie side by side, one box width apart, with the selected page (id 11, index 1) at 0.
    // position() is that index.
    EXPECT_EQ(text_of(pages[0]->rect()), "-300,0,0,100");
    EXPECT_EQ(text_of(pages[1]->rect()), "0,0,300,100");
    EXPECT_EQ(text_of(pages[2]->rect()), "300,0,600,100");
    EXPECT_EQ(switcher->focused_child(), pages[1]);
    owner.values[5] = 12.0f;
    frame(box);
    // The first frame passes the change through the watcher; the second lays out. The plain
    // switcher arrives without steps between.
    frame(box);
    EXPECT_EQ(switcher->position(), 2.0f);
}

TEST_F(Switcher, AnimatedSwitcherSlidesAndSwipes)
{
    build(true);
    settle();
    ASSERT_EQ(switcher->position(), 1.0f);
    owner.values[5] = 12.0f;
    // After this frame the slide has started but not moved.
    frame(box); // the watcher marks the switcher
    std::vector<float> positions;
    for (int i = 0; i < 5; ++i) {
        clock.set(app_frame_timer().elapsed + 0.02);
        frame(box);
        positions.push_back(switcher->position());
    }
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_GT(positions[i], positions[i - 1]) << "one step closer every frame";
    // Five frames of 20 ms do not reach the new page yet.
    EXPECT_LT(positions.back(), 2.0f);
    EXPECT_LT(settle(), 100);
    EXPECT_EQ(switcher->position(), 2.0f);
    EXPECT_EQ(text_of(pages[2]->rect()), "0,0,300,100");

    // 70 pixels to the right in 2-pixel steps: 0.23 of a page, back to page 2.
    std::vector<float> slow;
    for (float x = 100.0f; x <= 170.0f; x += 2.0f)
        slow.push_back(x);
    // Dragging right moves toward the lower id. A slow drag short of the distance needed springs
    // back, so the selection stays 12.
    swipe(slow);
    EXPECT_EQ(owner.values[5], 12.0f);
    // The same distance ending in a 10-pixel flick passes a fifth of a page.
    std::vector<float> flick;
    for (float x = 100.0f; x <= 160.0f; x += 2.0f)
        flick.push_back(x);
    flick.push_back(170.0f);
    // The switcher must be at rest before the second swipe starts.
    settle();
    swipe(flick);
    // The flick takes the switcher back one page, to id 11.
    EXPECT_EQ(owner.values[5], 11.0f);
}

class Squisher : public gui_test::toolkit_test {};

// A container that takes the focus and gives its child the whole rectangle.
class focus_box : public gui_unary_container {
public:
    explicit focus_box(gui_widget* parent) : gui_unary_container(-1, parent, 0) {}
    // The focus has somewhere to go above the squisher.
    bool accepts_focus() override { return true; }
};

TEST_F(Squisher, ClosingMovesTheFocusAboveIt)
{
    values_controller owner;
    owner.set_root_widget(new gui_unary_container(-1, nullptr, 0));
    auto* holder = new focus_box(owner.root_widget());
    auto* squisher = new gui_squisher(3, holder, &owner);
    widget* box = sized("box", squisher, 40, 20);
    box->log = &log;
    box->takes_focus = true;
    // Control 3 is the squisher's value; 1 leaves it fully open.
    owner.values[3] = 1.0f;
    gui_set_root_controller(&owner, gui_root_mode_desktop);
    frame({0, 0, 100, 100});
    ASSERT_TRUE(gui_commander::take_focus(box));
    EXPECT_EQ(text_of(box->rect()), "0,0,100,100");

    log.clear();
    owner.values[3] = 0.5f; // open for measuring, closed for layout
    frame({0, 0, 100, 100});
    frame({0, 0, 100, 100});
    // The half-open value is still measured at the child's full 40 width.
    EXPECT_EQ(squisher->get_measured_width(), 40);
    EXPECT_EQ(text_of(box->rect()), "0,0,0,0");
    // The focus is taken away before the layout that closes the box, so the focus is never left on
    // a zero-size widget.
    EXPECT_EQ(log, (log_lines{"box focus_lost", "box layout"}));
    // The focus moves to the nearest ancestor that accepts it.
    EXPECT_TRUE(holder->has_focus());

    owner.values[3] = 0.0f;
    frame({0, 0, 100, 100});
    frame({0, 0, 100, 100});
    // Fully closed, the squisher measures nothing.
    EXPECT_EQ(squisher->get_measured_width(), 0);
}

TEST_F(Squisher, PlaceholderHidesItsChildControllersIds)
{
    gui_wc_placeholder slot(7, nullptr);
    gui_layout_widget_controller inner("inner");
    auto* inner_root = new widget("inner root", nullptr, nullptr, 0, 8);
    inner.set_root_widget(inner_root);
    inner_root->set_parent(&slot);
    // Searching for an id through the placeholder stops at the placeholder. The attached root's id
    // 8 is not found.
    EXPECT_EQ(slot.find_by_id(7), &slot);
    EXPECT_EQ(slot.find_by_id(8), nullptr);
    EXPECT_EQ(slot.focused_child(), &inner) << "the focus can pass into the attached controller";
    lay_out(slot, {0, 0, 30, 40});
    // The attached root gets the whole rectangle.
    EXPECT_EQ(text_of(inner_root->rect()), "0,0,30,40");
    // Detached here, so the placeholder no longer holds the root when these locals are destroyed.
    inner_root->set_parent(nullptr);
}

} // namespace
