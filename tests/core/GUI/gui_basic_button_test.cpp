// Buttons over sheets of known sizes with labels in a font of the font
// table: the state table, cells, hits, the four classes' providers, labels
// and sizes.
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/app_ui_state.h"

#include "gui_test_support.h"
#include "gui_text_fixtures.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using gui_test::controller;
using gui_test::log_lines;
using gui_test::widget;
using gui_text_test::logging_text_provider;

// Commands, controls and radio choices of every id, logging what is asked of them.
class model : public gui_command_provider, public gui_controls_provider, public gui_radio_button_provider {
public:
    // Each call is logged as "run <id>", so a test compares the exact order of calls;
    // is_command_enabled answers from the shared flag for any id.
    void run_command(int id) override { log.push_back("run " + std::to_string(id)); }
    bool is_command_enabled(int) override { return enabled; }

    // The range is 0..1 for every id, yet the check-box rows below still store and read values
    // outside it, such as -2.5.
    void get_range(int, float& min, float& max) override { min = 0, max = 1; }
    // The read is logged before the value is returned, so a test can see that the check box reads
    // inside its begin/end bracket.
    float get_value(int id) override
    {
        log.push_back("get " + std::to_string(id));
        return value;
    }
    // std::to_string of a float gives six decimals, e.g. "set 9 1.000000"; the check-box test
    // builds its expected line the same way, so the strings match.
    void set_value(int id, float v) override
    {
        log.push_back("set " + std::to_string(id) + " " + std::to_string(v));
        value = v;
    }
    bool is_enabled(int) override { return enabled; }
    void begin_edit(int id) override { log.push_back("begin " + std::to_string(id)); }
    void end_edit(int id) override { log.push_back("end " + std::to_string(id)); }
    float get_step(int) override { return 1.0f; }
    void get_items(int, std::vector<float>& out) override { out.clear(); }
    void watch_value(int, UTL_listener*, std::int64_t, std::int64_t) override {}

    // The same flag answers for commands, controls and radio choices, so one switch disables all
    // three kinds of button.
    bool is_choice_enabled(int, int) override { return enabled; }
    // The value is stored as well as logged, so selected_value, and through it a radio button's on
    // state, follows the last click.
    void select(int id, int v) override
    {
        log.push_back("select " + std::to_string(id) + " " + std::to_string(v));
        selected = v;
    }
    int selected_value(int) override { return selected; }

    // Read by all three providers' enabled checks; the tests flip it between calls on the same
    // button.
    bool enabled = true;
    float value = 0.0f;
    int selected = 0;
    log_lines log;
};

// A button whose conditions the test sets.
class plain_button : public gui_basic_button {
public:
    // Only the hover-cell flag varies; the other constructor arguments are fixed, so the state
    // table rows differ only in what the test sets.
    plain_button(gui_widget* parent, bool has_hover_cell)
        : gui_basic_button(1, parent, "plain.png", "", 7, true, {}, 0, true, has_hover_cell, 0)
    {
    }
    // These overrides replace the provider lookups, so get_state works from the test's fields;
    // activate counts instead of running a command.
    bool is_enabled() override { return enabled; }
    bool is_on() override { return on; }
    void activate() override { ++activations; }
    bool enabled = true, on = false;
    int activations = 0;
};

class Buttons : public gui_test::toolkit_test {
protected:
    // The sheets are given as width and height. The fixture makes a 400 x 300 root widget under
    // the controller "c", makes that controller the desktop root, and saves the global mouse so
    // the destructor can restore it.
    Buttons()
    {
        // No cell count is given, so this sheet is left to whatever the button's own flags choose.
        images.add("plain.png", 20, 70);
        images.add("button.png", 40, 120);     // 4 cells of 30
        images.add("button3.png", 40, 90);     // 3 cells of 30
        images.add("dg_checkbox.png", 16, 96); // 6 cells of 16
        // The style is filled here, before any test body runs, because every button below is built
        // with it.
        gui_get_text_style(3, style);
        top = new widget("top", nullptr);
        top->set_rect({0, 0, 400, 300});
        owner.set_root_widget(top);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
        // pointer() writes into app_shell_ui().mouse, which is shared by all tests; without this
        // save, a position set here would reach later tests.
        saved_mouse = app_shell_ui().mouse;
    }
    ~Buttons() override { app_shell_ui().mouse = saved_mouse; }

    // Only the UI position changes. Hover is read from it, so a test moves the pointer before it
    // calls get_state, draw or mouse_down.
    void pointer(float x, float y)
    {
        app_shell_ui().mouse.ui_x = x;
        app_shell_ui().mouse.ui_y = y;
    }
    // Returns the text runs the layer records; the image cells that were drawn are read separately
    // from images.cells_drawn().
    std::vector<std::string> draw(gui_widget* w) { return layer.draw(*w); }
    // The width a line of the label takes, in whole points.
    int width_of(const std::string& line) { return static_cast<int>(std::ceil(font.measure_string(line))); }

    gui_text_test::drawing_layer layer;
    test_skin_images images;
    model data;
    controller owner{"c", nullptr};
    widget* top = nullptr;
    app_mouse_input saved_mouse;
    // Style 3: font 5 in colour 51.
    gui_text_style style;
    // This is the font of style 3, so width_of and the height checks follow whatever metrics the
    // font table gives.
    OGL_font& font = *gui_get_font(5);
};

// The press is made with the pointer at (30, 20), inside the 10..60 x 10..40 rectangle; for
// unhovered rows the pointer then moves away. In the rows, hover without a hover cell gives
// normal, a press outranks on, and disabled outranks both press and hover.
TEST_F(Buttons, TheStateTable)
{
    struct row {
        bool enabled, on, pressed, hovered, hover_cell;
        int state;
    };
    const std::vector<row> rows = {
        {true, false, false, false, true, gui_button_normal},
        {true, false, false, true, true, gui_button_hover},
        {true, false, false, true, false, gui_button_normal},
        {true, false, true, true, true, gui_button_pressed},
        {true, true, false, true, true, gui_button_on},
        {true, true, true, false, true, gui_button_pressed_on},
        {false, false, true, true, true, gui_button_disabled},
        {false, true, false, true, true, gui_button_disabled_on},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << " hover cell " << r.hover_cell);
        // A fresh button for each row means no press from an earlier row carries over; it is
        // deleted at the end of the row.
        auto* b = new plain_button(top, r.hover_cell);
        b->set_rect({10, 10, 60, 40});
        b->enabled = r.enabled;
        b->on = r.on;
        pointer(30, 20);
        if (r.pressed)
            b->mouse_down(30, 20, 0, 1);
        // The pointer moves away only after the press, so the pressed-on row tests a press that
        // stays held while the pointer is off the button.
        if (!r.hovered)
            pointer(200, 200);
        EXPECT_EQ(b->get_state(), r.state);
        delete b;
    }
}

// A disableable button puts its disabled cell at 0 and moves the others up by one. Without a
// disabled cell, the disabled state shows cell 0, the normal one. The on state maps to 0 in every
// row.
TEST_F(Buttons, ActionButtonCellsWithAndWithoutTheDisabledCell)
{
    struct row {
        bool disableable, hover_cell;
        int count;
        int normal, pressed, hover, disabled;
    };
    for (const row& r : std::vector<row>{{true, true, 4, 1, 2, 3, 0},
                                         {true, false, 3, 1, 2, 3, 0},
                                         {false, true, 3, 0, 1, 2, 0},
                                         {false, false, 2, 0, 1, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << r.disableable << r.hover_cell);
        // button.png holds 4 cells, yet the expected count is 2 or 3 in some rows: the flags set
        // the count, not the sheet's height.
        gui_action_button b(nullptr, "button.png", "", 5, r.disableable, true, &data, style, 0, r.hover_cell, 0);
        EXPECT_EQ(b.cell_count(), r.count);
        EXPECT_EQ(b.cell_of(gui_button_normal), r.normal);
        EXPECT_EQ(b.cell_of(gui_button_pressed), r.pressed);
        EXPECT_EQ(b.cell_of(gui_button_hover), r.hover);
        EXPECT_EQ(b.cell_of(gui_button_disabled), r.disabled);
        EXPECT_EQ(b.cell_of(gui_button_on), 0);
    }
}

// The button has no disabled cell, so when disabled it draws row 0, the normal cell, at alpha 1;
// only the label fades, to alpha 0.5, centred at x 50 of the 100-point width.
TEST_F(Buttons, ADisabledButtonWithoutTheDisabledCellLooksNormalAndNeverActs)
{
    auto* b = new gui_action_button(top, "button3.png", "", 5, false, true, &data, style, 0, true, 0);
    b->set_label("Next");
    b->set_rect({0, 0, 100, 30});
    data.enabled = false;
    pointer(50, 15);
    const std::vector<std::string> runs = draw(b);
    EXPECT_EQ(images.cells_drawn(), (std::vector<std::string>{"button3.png row 0/3 3,3 fit 0 [0 0 100 30] alpha 1"}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("Next@50,"), std::string::npos) << runs[0];
    EXPECT_NE(runs[0].find("alpha 0.5"), std::string::npos) << runs[0];

    // -1 is a sentinel: it is read only after a call that reports gui_handled.
    int cursor = -1;
    EXPECT_EQ(b->query_cursor(50, 15, cursor), gui_not_handled);
    // The press is handled, so it goes to no widget below, but releasing it runs no command while
    // the provider says disabled.
    EXPECT_EQ(b->mouse_down(50, 15, 0, 1), gui_handled) << "the press is taken";
    b->mouse_up(50, 15, 0);
    EXPECT_TRUE(data.log.empty());
    EXPECT_FALSE(b->accepts_focus());

    // With the same button enabled, the cursor is 18 and one click logs "run 5", 5 being the
    // command id the constructor was given.
    data.enabled = true;
    EXPECT_EQ(b->query_cursor(50, 15, cursor), gui_handled);
    EXPECT_EQ(cursor, 18) << "mc_button";
    EXPECT_TRUE(b->accepts_focus());
    b->mouse_down(50, 15, 0, 1);
    b->mouse_up(50, 15, 0);
    EXPECT_EQ(data.log, (log_lines{"run 5"}));
}

TEST_F(Buttons, HitsIncludeTheRightAndTopEdgesWhileHoverDoesNot)
{
    // A 40 x 30 cell centred in 200 x 100: the image spans x 80..120, y 35..65;
    // the hit rectangle is 10 more on each side.
    auto* b = new gui_action_button(top, "button3.png", "", 5, false, false, &data, style, 0, true, 0);
    // Centring the 40 x 30 cell: x from (200 - 40) / 2 = 80 to 120, y from (100 - 30) / 2 = 35 to
    // 65; adding 10 on each side gives 70..130 x 25..75.
    b->set_rect({0, 0, 200, 100});
    EXPECT_EQ(b->get_image_rect(), (gui_rect{80, 35, 120, 65}));
    EXPECT_EQ(b->get_hit_rect(), (gui_rect{70, 25, 130, 75}));

    // Pressed outside, released inside: the command runs, the pressed look never shows.
    pointer(20, 50);
    // x 20 lies outside the hit rectangle's 70..130 but inside the widget's 0..200, so the press
    // does not take while the widget still shows hover.
    b->mouse_down(20, 50, 0, 1);
    EXPECT_FALSE(b->pressed());
    EXPECT_EQ(b->get_state(), gui_button_hover) << "over the widget, not pressed";
    // Dragging into the hit rectangle does not start a press, which is why the state stays hover.
    b->mouse_drag(100, 50, 0);
    EXPECT_EQ(b->get_state(), gui_button_hover);
    b->mouse_up(100, 50, 0);
    EXPECT_EQ(data.log, (log_lines{"run 5"}));

    // The right and top edges click; hover and the cursor leave them out.
    data.log.clear();
    // A press at 130.9, 75.5, less than a point past the right edge 130 and the top edge 75, still
    // counts.
    b->mouse_down(130.9f, 75.5f, 0, 1);
    EXPECT_TRUE(b->pressed());
    b->mouse_up(130, 75, 0);
    EXPECT_EQ(data.log, (log_lines{"run 5"}));
    int cursor = -1;
    // Hover treats those edges as outside: x 130 is out, (129.5, 74.5) is in, and y 75 is out.
    pointer(130, 50);
    EXPECT_FALSE(b->is_mouse_over());
    EXPECT_EQ(b->query_cursor(130, 50, cursor), gui_not_handled);
    pointer(129.5f, 74.5f);
    EXPECT_TRUE(b->is_mouse_over());
    pointer(100, 75);
    EXPECT_FALSE(b->is_mouse_over());
    // Released just outside: nothing.
    data.log.clear();
    // Pressed inside, released at x 131, one point past the edge: no command runs and the press
    // ends.
    b->mouse_down(100, 50, 0, 1);
    b->mouse_up(131, 50, 0);
    EXPECT_TRUE(data.log.empty());
    EXPECT_FALSE(b->pressed());
}

// The rows show that a click writes 1 only when it reads exactly 0; 0.5 (off), NaN and -2.5 (on)
// all become 0. Being on is checked apart from this: 1 and -2.5 are on, while 0.5, 0 and NaN are
// off.
TEST_F(Buttons, ACheckBoxFlipsItsValueThroughAnEdit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        float before;
        bool on;
        float after;
    };
    for (const row& r : std::vector<row>{{0.5f, false, 0.0f}, {0.0f, false, 1.0f}, {nan, false, 0.0f},
                                         {1.0f, true, 0.0f}, {-2.5f, true, 0.0f}}) {
        SCOPED_TRACE(r.before);
        auto* box = new gui_toggle_button(top, "dg_checkbox.png", "", 9, true, false, &data, style, 0);
        // Six cells with label offset 4, the standard check-box mapping; the same call is used
        // again below.
        box->set_image_cells(6, gui_check_box_cells, 4);
        box->set_rect({0, 0, 150, 16});
        data.value = r.before;
        // The log is cleared twice: is_on may read through get_value, and only the click's calls
        // are compared.
        data.log.clear();
        EXPECT_EQ(box->is_on(), r.on);
        data.log.clear();
        box->mouse_down(5, 5, 0, 1);
        box->mouse_up(5, 5, 0);
        // The click brackets one fresh read and one write between begin and end, so the value
        // written comes from the value at click time.
        EXPECT_EQ(data.log, (log_lines{"begin 9", "get 9", "set 9 " + std::to_string(r.after), "end 9"}));
        EXPECT_EQ(data.value, r.after);
        delete box;
    }
}

// Without the disabled cells the plain box has four, taken by states 0, 1, 3 and 4 in order. The
// disableable box puts states 5 and 6 first, at cells 0 and 1, and the radio button adds state 2,
// giving seven.
TEST_F(Buttons, CheckBoxAndRadioCellsAndTheStandardSheet)
{
    gui_toggle_button plain(nullptr, "dg_checkbox.png", "", 9, false, false, &data, style, 0);
    EXPECT_EQ(plain.cell_count(), 4);
    EXPECT_EQ((std::vector<int>{plain.cell_of(0), plain.cell_of(1), plain.cell_of(3), plain.cell_of(4)}),
              (std::vector<int>{0, 1, 2, 3}));
    gui_toggle_button disableable(nullptr, "dg_checkbox.png", "", 9, true, false, &data, style, 0);
    EXPECT_EQ(disableable.cell_count(), 6);
    EXPECT_EQ((std::vector<int>{disableable.cell_of(5), disableable.cell_of(6), disableable.cell_of(0),
                                disableable.cell_of(1), disableable.cell_of(3), disableable.cell_of(4)}),
              (std::vector<int>{0, 1, 2, 3, 4, 5}));
    gui_radio_button radio(nullptr, "dg_checkbox.png", "", 4, 2, false, &data, style, true, true);
    EXPECT_EQ(radio.cell_count(), 7);
    EXPECT_EQ((std::vector<int>{radio.cell_of(5), radio.cell_of(6), radio.cell_of(0), radio.cell_of(1),
                                radio.cell_of(2), radio.cell_of(3), radio.cell_of(4)}),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    // The standard sheet: off shows cell 2, on cell 5, disabled on cell 0.
    auto* box = new gui_toggle_button(top, "dg_checkbox.png", "", 9, true, false, &data, style, 0);
    box->set_image_cells(6, gui_check_box_cells, 4);
    box->set_rect({0, 0, 150, 16});
    // The pointer is moved off the box, so no hover state picks another cell.
    pointer(300, 300);
    // The three draws are on, off and disabled on, in that order; cells_drawn keeps every draw, so
    // it lists rows 5, 2 and 0 in that order.
    data.value = 1.0f;
    draw(box);
    data.value = 0.0f;
    draw(box);
    data.enabled = false;
    data.value = 1.0f;
    draw(box);
    EXPECT_EQ(images.cells_drawn(), (std::vector<std::string>{"dg_checkbox.png row 5/6 0,1 fit 0 [0 0 150 16] alpha 1",
                                                      "dg_checkbox.png row 2/6 0,1 fit 0 [0 0 150 16] alpha 1",
                                                      "dg_checkbox.png row 0/6 0,1 fit 0 [0 0 150 16] alpha 1"}));
}

TEST_F(Buttons, ARadioButtonIsOnExactlyWhenItsValueIsSelected)
{
    // The button's id is its value, 2. The provider is called with 4 and the value, as the "select
    // 4 2" line shows.
    auto* two = new gui_radio_button(top, "dg_checkbox.png", "", 4, 2, false, &data, style, true, false);
    two->set_rect({0, 0, 100, 16});
    EXPECT_EQ(two->id(), 2);
    data.selected = 1;
    EXPECT_FALSE(two->is_on());
    data.selected = 2;
    EXPECT_TRUE(two->is_on());
    EXPECT_EQ(two->get_state(), gui_button_on);
    // Clicking an on radio button selects the same value again.
    two->mouse_down(5, 5, 0, 1);
    two->mouse_up(5, 5, 0);
    EXPECT_EQ(data.log, (log_lines{"select 4 2"}));
}

// The 16 is the check box sheet's width. The ASSERT keeps the premise that two text lines are
// taller than the 16-point cell, so the height comes from the text.
TEST_F(Buttons, LabelsSizeTheButton)
{
    // Label offset 4: image + 4 + the widest line.
    auto* box = new gui_toggle_button(top, "dg_checkbox.png", "", 9, true, false, &data, style, 0);
    box->set_image_cells(6, gui_check_box_cells, 4);
    box->set_label("Agree\nto the terms");
    EXPECT_EQ(box->measure_width(), 16 + 4 + std::max(width_of("Agree"), width_of("to the terms")));
    ASSERT_GT(2 * font.get_text_height(), 16.0f);
    EXPECT_EQ(box->measure_height(200), std::lround(2 * font.get_text_height())) << "two lines over a 16-pixel cell";

    // Centred: the wider of text + padding and the image; then the minimum width.
    auto* push = new gui_action_button(top, "button3.png", "", 5, false, true, &data, style, 0, true, 0);
    push->set_label("OK");
    push->set_sizing(0, 15);
    EXPECT_EQ(push->measure_width(), std::max(width_of("OK") + 30, 40));
    push->set_sizing(0, 5);
    EXPECT_EQ(push->measure_width(), 40) << "the image is wider than the padded text";
    push->set_sizing(80, 15);
    EXPECT_EQ(push->measure_width(), 80);
    EXPECT_EQ(push->measure_height(80), 30);
    // A longer label for one state widens the button to text + 30 even though the normal label is
    // shorter; the state's colour 3 is kept with it.
    push->set_state_label(gui_button_pressed, "Pressing on and on", 3);
    EXPECT_EQ(push->measure_width(), width_of("Pressing on and on") + 30) << "every state's label counts";
    EXPECT_EQ(push->style_of(gui_button_pressed).color, 3);
}

TEST_F(Buttons, ATwoLineLabelHasItsFirstLineOnTop)
{
    auto* b = new gui_action_button(top, "button3.png", "", 5, false, true, &data, style, 0, true, 0);
    b->set_label("Upper\nLower");
    b->set_rect({0, 0, 100, 60});
    pointer(300, 300);
    const std::vector<std::string> runs = draw(b);
    ASSERT_EQ(runs.size(), 2u);
    // Runs read "<text>@x,y", so the y is the number after the first comma; -1 marks a line that
    // was not drawn.
    auto y_of = [&](const std::string& prefix) {
        for (const std::string& run : runs)
            if (run.rfind(prefix + "@", 0) == 0)
                return std::stof(run.substr(run.find(',') + 1));
        return -1.0f;
    };
    // Two bands of the text height, one above the other, centred in the
    // 60-point button within a point.
    EXPECT_NEAR(y_of("Upper") - y_of("Lower"), font.get_text_height(), 1.0f);
    EXPECT_NEAR((y_of("Upper") + y_of("Lower")) / 2, font.baseline_for_center(0, 60), 1.0f);
}

TEST_F(Buttons, ADynamicTextButtonFollowsItsProvider)
{
    // The button registers exactly one watcher on the provider when it is made. Its measured width
    // is the text or the 40-point image, whichever is wider, with no padding.
    logging_text_provider texts;
    texts.text = "Install";
    auto* b = new gui_action_button_dynamic_text(top, "button3.png", "", 5, false, true, &data, &texts, style, 0,
                                                 true);
    ASSERT_EQ(texts.watchers.size(), 1u);
    EXPECT_EQ(b->get_text(), "Install");
    EXPECT_EQ(b->get_measured_width(), std::max(width_of("Install"), 40));
    // A change of text marks the width dirty, and the next measure uses the new text.
    texts.changed("Install again");
    EXPECT_TRUE(b->dirty_bits() & gui_dirty_width);
    EXPECT_EQ(b->get_text(), "Install again");
    ASSERT_GT(width_of("Install again"), 40);
    EXPECT_EQ(b->get_measured_width(), width_of("Install again"));
}

TEST_F(Buttons, AFitModeButtonMeasuresItsHeightFromItsWidth)
{
    // Fit mode 1 scales the 40-wide sheet to the width: 80 / 40 = 2, so the 120-high sheet becomes
    // 240, and over its 4 cells that gives 60.
    gui_action_button fitted(nullptr, "button.png", "", 5, true, true, &data, style, 1, true, 0);
    EXPECT_EQ(fitted.measure_height(80), 80 * 120 / 40 / 4);
    // A missing image measures 0 both ways rather than failing.
    gui_action_button missing(nullptr, "no_such_image.png", "", 5, true, true, &data, style, 1, true, 0);
    EXPECT_EQ(missing.measure_height(80), 0);
    EXPECT_EQ(missing.measure_width(), 0);
    gui_action_button no_cells(nullptr, "button.png", "", 5, true, true, &data, style, 2, true, 0);
    // With zero cells the height is 0; it is not divided by a cell count.
    no_cells.set_image_cells(0, {}, 0);
    EXPECT_EQ(no_cells.measure_height(80), 0);
}

} // namespace
