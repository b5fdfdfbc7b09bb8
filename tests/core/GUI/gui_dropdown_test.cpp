// Dropdowns through the toolkit's entry points with the frame timer set: a
// click opens the list and leaves it open, press-drag-release chooses, keys
// and releases outside the list close it, the list's placement, separators,
// and the disabled control.
#include "core/GUI/gui_dropdown.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_unary_container.h"

#include "gui_window_test_support.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui_test {
namespace {

// A form whose dropdown (control 7) lists the texts; values are indexes.
class form_controller : public controller {
public:
    form_controller(log_lines* log) : controller("form", log) {}
    // Values are indexes into items, so the count is the list length.
    int dropdown_item_count(int) override { return static_cast<int>(items.size()); }
    std::string dropdown_item_text(int, int value) override
    {
        // A value out of range gets empty text rather than an index error.
        return value >= 0 && value < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(value)] : "";
    }
    void dropdown_select(int id, int value) override
    {
        selected = value;
        // Each choice is logged as "select <id> <value>". The tests compare the log's last line
        // against this.
        write("select " + std::to_string(id) + " " + std::to_string(value));
    }
    int dropdown_selected_value(int) override { return selected; }
    // One flag, ignoring the id and both numbers, decides whether the control is enabled.
    bool filtered_enabled(int, float, float) override { return enabled; }

    // The "-" at index 2 is the item the tests treat as a separator.
    std::vector<std::string> items{"Alpha", "Bravo", "-", "Delta"};
    int selected = 0;
    bool enabled = true;
};

// A form whose dropdown lists only the items holding its filter text, each
// by its own value.
class filtering_form : public form_controller {
public:
    using form_controller::form_controller;
    int dropdown_item_count(int id) override { return static_cast<int>(matches(id).size()); }
    // Each shown row maps back to its index in items. An index past the matches gives -1.
    int dropdown_item_value(int id, int index) override
    {
        const std::vector<int> found = matches(id);
        return index >= 0 && index < static_cast<int>(found.size()) ? found[static_cast<std::size_t>(index)] : -1;
    }

private:
    std::vector<int> matches(int id)
    {
        // std::string::find of an empty string returns 0, so an empty filter keeps every item.
        const std::string filter = filter_text(id);
        std::vector<int> found;
        for (int value = 0; value < static_cast<int>(items.size()); ++value)
            if (items[static_cast<std::size_t>(value)].find(filter) != std::string::npos)
                found.push_back(value);
        return found;
    }
};

class DropdownTest : public window_test {
protected:
    DropdownTest()
    {
        images.add("dropdown.png", 40, 24);
        images.add("dropdown_expanded.png", 40, 24);
        images.add("dropdown-disabled.png", 40, 24);
        images.add("menu_separator_hor.png", 10, 4);
        images.add("menu_popup_body.png", 30, 30);
        images.add("menu_top_level_bg.png", 10, 20);
        images.add("dropdown_expanded_bottom.png", 40, 6);
    }
    void TearDown() override
    {
        // If a test leaves the list open, it is closed and a frame is run, so the popup is gone
        // before the base teardown.
        if (dropdown)
            dropdown->close_list();
        run_frame();
        window_test::TearDown();
    }

    // The form as a window whose dropdown covers the rectangle.
    void show_form(const gui_rect& r, std::unique_ptr<form_controller> shown = nullptr)
    {
        // The fixture owns the form; the widget only holds a raw pointer to it.
        form = shown ? std::move(shown) : std::make_unique<form_controller>(&log);
        dropdown = new gui_filtered_dropdown(7, form.get(), nullptr);
        form->set_root_widget(dropdown);
        manager.add_window(form.get(), 1, 0, true);
        manager.set_window_bounds(form.get(), r);
        // A frame lays out the window, so the dropdown has its rectangle before any press.
        run_frame();
        // The dropdown is the window's root, so it reaches the window's top. The ASSERT only
        // leaves this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(dropdown->rect().top, r.top);
    }
    // The tests read nullptr here as the list being closed. menu() and item_centre go through it,
    // so they are only called while the list is open.
    filtered_dropdown_widget_controller* list() { return dropdown->open_list_controller(); }
    gui_dropdown_menu* menu() { return list()->menu(); }
    // The centre of item i of the open list.
    std::pair<float, float> item_centre(int i)
    {
        gui_rect r = menu()->item_rect(i);
        return {(r.left + r.right) * 0.5f, (r.bottom + r.top) * 0.5f};
    }
    // The list must exist and be shown by the window manager.
    bool list_on_desktop() { return list() && manager.is_window_visible(list()); }

    test_skin_images images;
    std::unique_ptr<form_controller> form;
    gui_filtered_dropdown* dropdown = nullptr;
};

TEST_F(DropdownTest, AClickOpensTheListAndASecondClickClosesIt)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    press(40, 160);
    release(40, 160);
    run_frame();
    // The frame is needed before the list's window shows as visible.
    ASSERT_TRUE(list_on_desktop()) << "press and release within a second leave the list open";
    EXPECT_EQ(list()->debug_name(), "Filtered Dropdown WC");
    EXPECT_EQ(menu()->get_text(), "Alpha Bravo - Delta ");
    EXPECT_EQ(list()->filter_box(), nullptr) << "the builder's dropdowns have no filter box";

    // While open, the popup takes the press even at the dropdown's own point, and that closes it.
    press(40, 160); // lands on the popup, which covers the desktop
    release(40, 160);
    run_frame();
    EXPECT_EQ(list(), nullptr);
    EXPECT_EQ(form->selected, 0) << "nothing chosen";
}

TEST_F(DropdownTest, TheFilterBoxHasTheFocusAndNarrowsTheListToWhatIsTyped)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}, std::make_unique<filtering_form>(&log)));
    dropdown->set_filter_box(true);
    press(40, 160);
    release(40, 160);
    run_frame();
    ASSERT_TRUE(list_on_desktop());
    gui_search_box* box = list()->filter_box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->id(), 0);
    EXPECT_EQ(box->name(), "Dropdown Text Filter");
    EXPECT_EQ(list()->focus_target(), box);
    EXPECT_TRUE(box->has_focus()) << "the box, not the list, has the keys";
    // The list sits in the focus subgroup that keeps Tab inside it; the group
    // never takes the focus from the box.
    gui_focus_subgroup* group = nullptr;
    // Walk up from the menu until a focus subgroup turns up.
    for (gui_widget* w = menu(); w && !group; w = w->parent())
        group = dynamic_cast<gui_focus_subgroup*>(w);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->flags() & gui_flag_focus_group, gui_flag_focus_group);
    EXPECT_FALSE(group->accepts_focus());
    EXPECT_EQ(group->describe_widget(), "focus subgroup");
    EXPECT_EQ(menu()->get_text(), "Alpha Bravo - Delta ");

    // Each key is stored as the control's filter text; the list's next
    // drawing refreshes its items from it.
    for (char c : std::string("ta"))
        box->handle_key(static_cast<unsigned char>(c), 0, gui_key_down);
    EXPECT_EQ(form->filter_text(7), "ta");
    // The list updates only on its next drawing, so the test refreshes the model itself before
    // reading the text.
    list()->model().refresh();
    EXPECT_EQ(menu()->get_text(), "Delta ");

    // The one item left keeps its own value.
    run_frame();
    // With only "Delta" left, row 0 has value 3, its index in the full list.
    auto [x, y] = item_centre(0);
    press(x, y);
    release(x, y);
    EXPECT_EQ(form->selected, 3);
    EXPECT_EQ(list(), nullptr);
}

TEST_F(DropdownTest, PressDragAndReleaseOnAnItemChoosesItAndCloses)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    press(40, 160);
    // A press without a release is enough to open the list.
    run_frame();
    ASSERT_TRUE(list_on_desktop());
    auto [x, y] = item_centre(3);
    // Going from press to release over an item is what chooses it.
    drag(x, y);
    release(x, y);
    EXPECT_EQ(form->selected, 3);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "form select 7 3");
    EXPECT_EQ(list(), nullptr);
    run_frame();
    // The dropdown shows the new text only after the next frame.
    EXPECT_EQ(dropdown->get_text(), "Delta");
}

TEST_F(DropdownTest, AReleaseAfterASecondOverNoItemKeepsTheListOpen)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    press(40, 160);
    run_frame();
    // Releasing after more than a second, away from any item, still leaves the list open.
    clock.set(seconds + 1.5);
    release(60, 20); // below the list, off the dropdown
    run_frame();
    EXPECT_TRUE(list_on_desktop());
    EXPECT_EQ(form->selected, 0);
}

TEST_F(DropdownTest, EnterEscapeAndKeypadEnterCloseOnKeyDownOnlyAnd188IsSwallowed)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    struct key_case {
        int code;
        bool closes;
    };
    // Each case opens the list again, since a closing key shuts it.
    for (key_case k : {key_case{13, true}, key_case{27, true}, key_case{187, true}, key_case{188, false}}) {
        SCOPED_TRACE(k.code);
        press(40, 160);
        release(40, 160);
        run_frame();
        ASSERT_TRUE(list_on_desktop());
        ASSERT_TRUE(list()->on_focus_path()) << "the open list takes the keyboard";
        EXPECT_TRUE(gui_dispatch_command(0, k.code, gui_key_up)) << "a key-up is taken";
        EXPECT_TRUE(list_on_desktop()) << "and closes nothing";
        // Every code is taken on key-down, but only the first three close the list.
        EXPECT_TRUE(gui_dispatch_command(0, k.code, gui_key_down));
        EXPECT_EQ(list() == nullptr, k.closes);
        // The list is closed by hand when the key left it open, so the next case starts closed.
        if (list())
            dropdown->close_list();
        run_frame();
    }
}

TEST_F(DropdownTest, APressOutsideTheListIsSwallowedAndItsReleaseCloses)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    // A window behind the list that logs presses.
    window("behind", {0, 0, 200, 100}, 1, 0, true);
    press(40, 160);
    release(40, 160);
    run_frame();
    ASSERT_TRUE(list_on_desktop());
    log.clear();
    press(180, 20);
    EXPECT_TRUE(list_on_desktop()) << "the press alone does not close";
    release(180, 20);
    EXPECT_EQ(list(), nullptr);
    // None of the presses reached the window's content.
    for (const std::string& line : log)
        EXPECT_EQ(line.find("behind content"), std::string::npos) << line;
}

TEST(DropdownPlacement, HangsBelowOrIsPushedUpInsideTheBounds)
{
    const gui_rect bounds{0, 0, 200, 200};
    // The list height is the same e whatever the function is asked.
    const auto height = [](int e) { return [e](int) { return e; }; };
    struct placement_case {
        const char* what;
        gui_rect anchor;
        int child_width, e;
        gui_rect expected;
    };
    // Anchor 20..60 with a child 80 wide gives 20..100. Anchor 20..120 is wider than the child, so
    // the list keeps 100. A 60-high list below 40 would reach -20, so it moves up to start at 10.
    // A 400-high one is also cut at 190. A list from 150 reaching 230 is moved left to end at 200.
    const placement_case cases[] = {
        {"fits below, widened to the list", {20, 150, 60, 174}, 80, 50, {20, 100, 100, 150}},
        {"at least as wide as the dropdown", {20, 150, 120, 174}, 30, 50, {20, 100, 120, 150}},
        {"pushed up to 10 above the bottom", {20, 40, 120, 64}, 30, 60, {20, 10, 120, 70}},
        {"and its top kept 10 below the top", {20, 40, 120, 64}, 30, 400, {20, 10, 120, 190}},
        {"moved left inside the right edge", {150, 150, 190, 174}, 80, 20, {120, 130, 200, 150}},
    };
    for (const placement_case& c : cases) {
        SCOPED_TRACE(c.what);
        gui_rect r = gui_dropdown_menu_popup_widget::place(c.anchor, bounds, c.child_width, false, 2, height(c.e));
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.top, c.expected.top);
    }
}

TEST_F(DropdownTest, TheOpenListHangsBelowTheDropdown)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    press(40, 160);
    release(40, 160);
    run_frame();
    ASSERT_TRUE(list_on_desktop());
    gui_rect first = menu()->item_rect(0);
    EXPECT_EQ(first.left, 20);
    // The list hangs below the dropdown's bottom edge at 150.
    EXPECT_LE(first.top, 150);
    EXPECT_GE(first.right, 120);
}

TEST_F(DropdownTest, ASeparatorIsNeverHighlightedButAReleaseOnItChoosesIt)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    form->selected = 2; // the separator is the selection
    press(40, 160);
    run_frame();
    ASSERT_TRUE(list_on_desktop());
    auto [x, y] = item_centre(2);
    // Item 2 is the current selection, yet as a separator it is not highlighted.
    EXPECT_FALSE(menu()->is_highlighted(2, x, y)) << "neither selected nor under the pointer";
    auto [bx, by] = item_centre(1);
    EXPECT_TRUE(menu()->is_highlighted(1, bx, by)) << "an item under the pointer is";
    // Item 0 is neither under the pointer nor the selection.
    EXPECT_FALSE(menu()->is_highlighted(0, bx, by));
    drag(x, y);
    release(x, y);
    EXPECT_EQ(form->selected, 2);
    EXPECT_EQ(list(), nullptr);
}

TEST_F(DropdownTest, TheSelectionIsHighlightedWhenTheListOpens)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    form->selected = 3;
    press(40, 160);
    release(40, 160);
    run_frame();
    ASSERT_TRUE(list_on_desktop());
    // The point lies off the list, so only the selection can cause the highlight.
    EXPECT_TRUE(menu()->is_highlighted(3, -100, -100));
    EXPECT_FALSE(menu()->is_highlighted(1, -100, -100));
}

TEST_F(DropdownTest, WhenTheEnabledTestIsFalseNothingOpens)
{
    ASSERT_NO_FATAL_FAILURE(show_form({20, 150, 120, 174}));
    form->enabled = false;
    press(40, 160);
    release(40, 160);
    run_frame();
    EXPECT_EQ(list(), nullptr);
    // The form's window stays the only one; no popup window was added.
    EXPECT_EQ(manager.desktop()->windows().size(), 1u);
}

TEST(DropdownNames, TheDisabledFrameIsNamedAfterTheImage)
{
    EXPECT_EQ(gui_filtered_dropdown::disabled_image_name("dropdown.png"), "dropdown-disabled.png");
    // The suffix goes before the last dot, so the dot in "a.b" is left alone.
    EXPECT_EQ(gui_filtered_dropdown::disabled_image_name("a.b/drop.png"), "a.b/drop-disabled.png");
}

} // namespace
} // namespace gui_test
