// The widget builder and the standard skin builder: what the operations
// make, where children land, the weights and gaps they set, the hand-over of
// the root, the check-box cells and the centred dialog panel.
#include "core/GUI/gui_builder.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/v11_ui_builder.h"

#include "gui_test_support.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gui_test {
namespace {

// Counts the roots it is given.
class counting_controller : public controller {
public:
    counting_controller() : controller("builder target", nullptr) {}
    // Counting each call lets a test prove the root is handed over exactly once; forwarding keeps
    // root_widget() working.
    void set_root_widget(gui_widget* widget) override
    {
        ++roots_given;
        controller::set_root_widget(widget);
    }
    int roots_given = 0;
};

// Every widget of the tree, depth first, parents before children.
int count_described(gui_widget* root, const std::string& description)
{
    int found = 0;
    // Only exact matches of the description string count.
    walk(root, [&](gui_widget* w) { found += w->describe_widget() == description ? 1 : 0; });
    return found;
}

class BuilderTest : public toolkit_test {
protected:
    // Buttons look their images up when made: all missing here.
    test_skin_images images;
    counting_controller target;
};

TEST_F(BuilderTest, AColumnWithATextBecomesTheRootAndHoldsIt)
{
    // The first container opened becomes the root when the builder finishes.
    gui_builder b(&target, gui_standard_skin_table(), 1.0f);
    gui_row_col* column = b.begin_column(3, 0, "Body");
    gui_widget* text = b.add_static_text("Hello", 3);
    // After a leaf is added it is the current widget, so setters such as set_id act on it.
    EXPECT_EQ(b.current_widget(), text);
    b.end_container();
    EXPECT_EQ(b.current_widget(), nullptr) << "a setter has no target after end_container";
    // Once its container is closed there is no target, and a setter throws std::logic_error.
    EXPECT_THROW(b.set_id(4), std::logic_error);
    b.finish();
    EXPECT_EQ(target.root_widget(), column);
    ASSERT_EQ(column->children().size(), 1u);
    EXPECT_EQ(column->children()[0], text);
    EXPECT_EQ(text->get_text(), "Hello");
    // After finish no container is open, so even a spacer is refused.
    EXPECT_THROW(b.add_spacer(), std::logic_error) << "a leaf needs an open container";
}

TEST_F(BuilderTest, AnUnfinishedBuilderHandsOverItsRootExactlyOnceWhenDestroyed)
{
    // The first builder is destroyed without finish; it must still hand over its root, and only
    // then.
    gui_widget* root = nullptr;
    {
        gui_builder b(&target, gui_standard_skin_table(), 1.0f);
        root = b.begin_packer("Outer");
        b.add_spacer();
        b.end_container();
        EXPECT_EQ(target.roots_given, 0);
    }
    EXPECT_EQ(target.roots_given, 1);
    EXPECT_EQ(target.root_widget(), root);
    {
        gui_builder b(&target, gui_standard_skin_table(), 1.0f);
        b.begin_layers();
        b.end_container();
        // finish twice and then the destructor: the count below rises by one only.
        b.finish();
        b.finish();
    }
    EXPECT_EQ(target.roots_given, 2) << "finish, again or by the destructor, hands over once";
}

// Alignment 3 gives each child weight 1. Alignment 0 leaves the row's default of 0. With no
// padding set, the gap and insets stay 0.
TEST_F(BuilderTest, FillRowWeightsFollowTheAlignment)
{
    gui_builder b(&target, gui_standard_skin_table(), 1.0f);
    b.begin_column(3, 0, "Outer");
    gui_row_col* fill = b.begin_fill_row(3, 2, "Fill");
    gui_widget* a = b.add_spacer();
    b.end_container();
    gui_row_col* left = b.begin_fill_row(0, 2, "Left");
    gui_widget* c = b.add_spacer();
    b.end_container();
    b.end_container();
    b.finish();
    EXPECT_FLOAT_EQ(fill->weight(a), 1.0f);
    EXPECT_FLOAT_EQ(left->weight(c), 0.0f) << "the row's own default";
    EXPECT_EQ(fill->gap(), 0);
    EXPECT_EQ(fill->insets(), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(BuilderTest, UniformPaddingGivesAGapFromTheInsetsAlongTheAxis)
{
    struct padding_case {
        bool vertical;
        float scale;
        int gap;
        std::array<int, 4> insets;
    };
    // The gap is the two insets along the axis added together: 2 + 2 = 4 for the column, 4 + 4 = 8
    // for the row, and at scale 1.5 the insets become 6 and 3, giving 12.
    for (padding_case p : {padding_case{true, 1.0f, 4, {4, 2, 4, 2}}, padding_case{false, 1.0f, 8, {4, 2, 4, 2}},
                           padding_case{false, 1.5f, 12, {6, 3, 6, 3}}}) {
        SCOPED_TRACE(std::string(p.vertical ? "column" : "row") + " at " + std::to_string(p.scale));
        counting_controller owner;
        gui_builder b(&owner, gui_standard_skin_table(), p.scale);
        gui_row_col* box = p.vertical ? b.begin_column(3, 0, "c") : b.begin_row(0, 3, "r");
        b.set_uniform_padding(4, 2, 4, 2);
        b.end_container();
        b.finish();
        EXPECT_EQ(box->gap(), p.gap);
        EXPECT_EQ(box->insets(), p.insets);
    }
}

TEST_F(BuilderTest, ScrollAreaChildrenLandInTheViewportAndSetIdNamesTheArea)
{
    gui_builder b(&target, gui_standard_skin_table(true), 1.0f);
    b.begin_column(3, 0, "Outer");
    // Children of a scroll area go into the viewport; set_id right after it names the scroll
    // controller that is the viewport's parent, not the viewport.
    gui_scroller* viewport = b.begin_vertical_scroll_area();
    b.set_id(42);
    gui_widget* content = b.begin_column(3, 0, "Content");
    b.end_container();
    b.end_container();
    b.end_container();
    b.finish();
    EXPECT_EQ(content->parent(), viewport);
    auto* area = dynamic_cast<gui_scroll_controller*>(viewport->parent());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->id(), 42);
    EXPECT_EQ(target.root_widget()->find_by_id(42), area);
    // The vertical area scrolls along axis 1 only.
    EXPECT_TRUE(viewport->scrolls(1));
    EXPECT_FALSE(viewport->scrolls(0));
    // The skin table is indexed by position, and the true flag selects another table, as entries 0
    // and 10 show.
    EXPECT_EQ(gui_standard_skin_table(true)[0], "scroll_btn_v_glass.png");
    EXPECT_EQ(gui_standard_skin_table(true)[10], "focus_res_major.png");
    EXPECT_EQ(gui_standard_skin_table()[6], "scrollbar_corner.png");
}

// A toggle and a radio button from the builder share the six-cell sheet, label offset 4 and the
// same state-to-cell map.
TEST_F(BuilderTest, CheckBoxesAndRadioButtonsUseTheBoxCells)
{
    bool flag = false;
    gui_builder b(&target, gui_standard_skin_table(), 1.0f);
    b.begin_column(3, 0, "Outer");
    gui_basic_button* box = b.add_toggle_button("Check", target.bind_bool(&flag), 48);
    gui_basic_button* radio = b.add_radio_button("Radio", 0, 3, 0, "focus_res_radio.png");
    b.end_container();
    b.finish();
    for (gui_basic_button* button : {box, radio}) {
        SCOPED_TRACE(button->get_text());
        EXPECT_EQ(button->cell_count(), 6);
        EXPECT_EQ(button->label_offset(), 4);
        std::vector<int> cells;
        for (int state = 0; state < gui_button_state_count; ++state)
            cells.push_back(button->cell_of(state));
        EXPECT_EQ(cells, (std::vector<int>{2, 4, 3, 5, 0, 1, 0}));
    }
    EXPECT_EQ(radio->id(), 3) << "a radio button's id is its value";
}

// Each check box is wrapped in a row. The id goes on the row, and an id of -1 leaves the row with
// -1; the help text stays on the box itself.
TEST_F(BuilderTest, CheckBoxRowsTakeTheRowIdAndTheDisabledCells)
{
    bool flag = false;
    v11_ui_builder b(&target);
    b.begin_column(3, 0, "Outer");
    b.add_checkbox("With id", target.bind_bool(&flag), "help", 1, 5);
    b.add_checkbox("Without", target.bind_bool(&flag), "", 0, -1);
    b.end_container();
    b.finish();
    gui_widget* root = target.root_widget();
    ASSERT_EQ(root->children().size(), 2u);
    gui_widget* row = root->children()[0];
    EXPECT_EQ(row->id(), 5);
    auto* box = dynamic_cast<gui_basic_button*>(row->children().at(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->id(), -1) << "the row, not the box, takes the id";
    EXPECT_EQ(box->help_text(), "help");
    EXPECT_EQ(box->cell_of(gui_button_disabled), 0);
    EXPECT_EQ(box->cell_of(gui_button_disabled_on), 1);
    EXPECT_EQ(root->children()[1]->id(), -1);
}

// The outer row's weights and whether the panel has a button bar.
struct centred_panel {
    std::vector<float> side_weights;
    int button_bars = 0;
};

// If the root is not a row or column, the empty panel comes back, so the weight check fails
// instead of dereferencing null.
centred_panel build_centred(counting_controller& owner, int secondary, int primary, int tertiary, int percent)
{
    v11_ui_builder b(&owner);
    b.begin_centered_window("TITLE", "", secondary, "Learn More", primary, "Back", tertiary, percent);
    b.add_static_text("Body", 3);
    b.end_centered_window();
    b.finish();
    centred_panel panel;
    auto* outer = dynamic_cast<gui_row_col*>(owner.root_widget());
    if (!outer)
        return panel;
    for (gui_widget* child : outer->children())
        panel.side_weights.push_back(outer->weight(child));
    // A button bar is found by its description string anywhere under the outer row.
    panel.button_bars = count_described(outer, "packer Bottom packer");
    return panel;
}

TEST_F(BuilderTest, TheCentredPanelIsItsPercentWideAndHasAButtonBarOnlyForAnIdAboveZero)
{
    struct panel_case {
        int secondary, primary, tertiary, percent;
        std::vector<float> weights;
        int bars;
    };
    // Each side takes (100 - percent) / 2, rounded down: 70 gives 15, and 75 gives 12.5, kept as
    // 12. A bar appears only when some id is above 0; ids of -1 and 0 alone make none.
    const panel_case cases[] = {
        {-1, -1, -1, 70, {15, 70, 15}, 0},
        {-1, -1, 0, 70, {15, 70, 15}, 0},
        {0, 1, -1, 70, {15, 70, 15}, 1},
        {1, -1, -1, 75, {12, 75, 12}, 1},
    };
    for (const panel_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.secondary) + "/" + std::to_string(c.primary) + "/" +
                     std::to_string(c.tertiary) + " at " + std::to_string(c.percent));
        counting_controller owner;
        centred_panel panel = build_centred(owner, c.secondary, c.primary, c.tertiary, c.percent);
        EXPECT_EQ(panel.side_weights, c.weights);
        EXPECT_EQ(panel.button_bars, c.bars);
    }
}

TEST_F(BuilderTest, TheAlertStylePanelPutsLearnMoreInASquisherLeftOfTheDismissButton)
{
    v11_ui_builder b(&target);
    b.begin_centered_window("TITLE", "", 0, "Learn More", 1, "", -1, 70);
    b.end_centered_window();
    b.finish();
    std::vector<gui_basic_button*> buttons;
    // The walk visits parents before children, so the Learn More button, inside its squisher, is
    // found before the dismiss button.
    walk(target.root_widget(), [&](gui_widget* w) {
        if (auto* button = dynamic_cast<gui_basic_button*>(w))
            buttons.push_back(button);
    });
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_text(), "Learn More");
    EXPECT_EQ(buttons[0]->parent()->describe_widget(), "squishing widget");
    EXPECT_EQ(buttons[0]->id(), 1);
    EXPECT_EQ(buttons[1]->id(), 0) << "the dismiss button reads text id 0";
    EXPECT_EQ(buttons[0]->get_image_name(), "button_tertiary.png");
    EXPECT_EQ(buttons[1]->get_image_name(), "button_minor.png");
}

} // namespace
} // namespace gui_test
