// Text boxes, the search box and labels in the font table's fonts over
// sheets of known sizes.
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_font.h"
#include "core/platform/platform_clipboard.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_string.h"
#include "support/x11_real_input.h"
#include "support/x11_selection.h"

#include "gui_test_support.h"
#include "gui_text_fixtures.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using gui_test::controller;
using gui_test::ctrl;
using gui_test::down;
using gui_test::log_lines;
using gui_test::shift;
using gui_test::widget;
using gui_text_test::logging_text_provider;

// Fixture that registers skin sheets of fixed pixel sizes with the test image store, so frame
// heights and icon rectangles below come out as exact numbers. Every widget hangs under a 400 by
// 300 top widget whose controller is installed as the desktop root.
class EditBox : public gui_test::toolkit_test {
protected:
    EditBox()
    {
        // The 40-pixel height of the box frame sheet is what makes a one-line box measure 20 tall
        // in MeasuresByModeFrameAndText; that test re-adds the sheet at 10 pixels to reach the
        // other case.
        images.add("fill_box_text.png", 20, 40);
        images.add("search_box.png", 60, 44);
        images.add("icon_cancel.png", 16, 32);
        images.add("icon_magnifying_glass.png", 16, 16);
        top = new widget("top", nullptr);
        top->set_rect({0, 0, 400, 300});
        owner.set_root_widget(top);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
    }

    // Builds a box at (10, 10)-(210, 40) that reads and writes provider in the table font, and
    // each change postcard bumps changes. commit_on_change chooses between writing the provider on
    // every key and writing it once at focus loss. The tests below use mode 0 for one line, 1 for
    // wrapping and 2 for a box that keeps line breaks. For an empty one-line box, measure_width
    // gives 104 from the 100.
    gui_edit_text* make_box(bool commit_on_change, int mode)
    {
        auto* box = new gui_edit_text(7, &provider, &font, top, commit_on_change, mode, 100, 2, "fill_box_text.png",
                                      UTL_postcard([this] { ++changes; }));
        box->set_rect({10, 10, 210, 40});
        return box;
    }
    // The search box takes the font by index rather than by reference and has a second postcard,
    // counted in cleared, which its clear button sends.
    gui_search_box* make_search_box()
    {
        auto* box = new gui_search_box(8, &provider, font_index, top, 0, UTL_postcard([this] { ++changes; }),
                                       UTL_postcard([this] { ++cleared; }));
        box->set_rect({10, 100, 210, 130});
        return box;
    }
    // Selection ends are byte offsets into the UTF-8 text, not character counts.
    static std::pair<int, int> selection(gui_edit_text* box)
    {
        int s, e;
        box->get_selection(&s, &e);
        return {s, e};
    }
    // Sends each byte as a key-down with key code 0, so only the character path runs; the cast
    // keeps bytes above 127 from turning negative.
    void type(gui_edit_text* box, const std::string& text)
    {
        for (char c : text)
            box->handle_key(static_cast<unsigned char>(c), 0, down);
    }
    std::vector<std::string> draw(gui_widget* w) { return layer.draw(*w); }
    // Where a click lands after the first `characters` bytes of the text in
    // the box at (10, 10): one point past their width, well before the
    // middle of the next character.
    float x_after(const std::string& text, std::size_t characters)
    {
        // The 2 is the box's inset, the same inset that makes measure_width add 4.
        return 10.0f + 2.0f + font.measure_string(text.substr(0, characters)) + 1.0f;
    }

    // Records each glyph run drawn as a string of the form "text@x,y colour n alpha a", which the
    // search box and label tests match.
    gui_text_test::drawing_layer layer;
    static constexpr int font_index = 5;
    // The boxes and the label are built with this same font, so measure_string here predicts their
    // layout.
    OGL_font& font = *gui_get_font(font_index);
    test_skin_images images;
    // Logs each write from a widget as "set <text>", and changed() pushes a new text out to the
    // widgets.
    logging_text_provider provider;
    controller owner{"c", nullptr};
    widget* top = nullptr;
    int changes = 0;
    int cleared = 0;
};

TEST_F(EditBox, KeysMapToTheEngineAndOnlyTextIsTyped)
{
    // before and after are selection ends in bytes; character is the typed code point and key_code
    // the engine key, and either of them may be 0.
    struct row {
        const char* name;
        std::pair<int, int> before;
        int character, key_code, flags;
        std::string text;
        std::pair<int, int> after;
    };
    // The row for 0x416 expects these two bytes to go in at 3, which moves the caret to 5.
    const std::string zhe = "\xD0\x96"; // Ж
    const std::vector<row> rows = {
        {"35 is the text end", {0, 0}, 0, 35, down, "abcdef", {6, 6}},
        {"36 is the text start", {6, 6}, 0, 36, down, "abcdef", {0, 0}},
        {"37 is left", {3, 3}, 0, 37, down, "abcdef", {2, 2}},
        {"39 is right", {3, 3}, 0, 39, down, "abcdef", {4, 4}},
        {"46 deletes forward", {3, 3}, 0, 46, down, "abcef", {3, 3}},
        {"Shift extends", {2, 2}, 0, 35, down | shift, "abcdef", {2, 6}},
        {"8 deletes backward", {3, 3}, 8, 8, down, "abdef", {2, 2}},
        {"a character replaces the selection", {1, 3}, 'x', 88, down, "axdef", {2, 2}},
        {"a control character inserts nothing", {3, 3}, 9, 9, down, "abcdef", {3, 3}},
        {"character 31 inserts nothing", {3, 3}, 31, 0, down, "abcdef", {3, 3}},
        {"any code point is encoded as UTF-8", {3, 3}, 0x416, 0, down, "abc" + zhe + "def", {5, 5}},
        {"beyond Unicode nothing", {3, 3}, 0x110000, 0, down, "abcdef", {3, 3}},
        {"key-up events are swallowed", {3, 3}, 'x', 88, gui_key_up, "abcdef", {3, 3}},
        {"Ctrl+A selects all", {3, 3}, 1, 65, down | ctrl, "abcdef", {0, 6}},
        {"Ctrl+X without a selection does nothing", {3, 3}, 24, 88, down | ctrl, "abcdef", {3, 3}},
    };
    // Each row starts from a fresh box over "abcdef", so no text or selection carries over from
    // one row to the next.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        provider.text = "abcdef";
        gui_edit_text* box = make_box(false, 0);
        ASSERT_TRUE(gui_commander::take_focus(box));
        box->set_selection(r.before.first, r.before.second);
        // handle_key returns true for every row, even the ones that change nothing, so a focused
        // box swallows all of these keys.
        EXPECT_TRUE(box->handle_key(r.character, r.key_code, r.flags));
        EXPECT_EQ(box->get_text(), r.text);
        EXPECT_EQ(selection(box), r.after);
        delete box;
    }
}

TEST_F(EditBox, AMaskOfLettersAndDigitsRefusesSpaceAndPlus)
{
    gui_edit_text* box = make_box(false, 0);
    // Only the results are relied on: with this mask 'a' and '7' are typed, while space, '+' and
    // '-' are dropped.
    box->set_command_mask(7294);
    ASSERT_TRUE(gui_commander::take_focus(box));
    gui_dispatch_command('a', 65, down);
    gui_dispatch_command(' ', 32, down);
    gui_dispatch_command('+', 176, down | shift);
    gui_dispatch_command('-', 177, down);
    gui_dispatch_command('7', 55, down);
    EXPECT_EQ(box->get_text(), "a7");
    box->set_command_mask(7678); // space, '+' and '-' pass; other printable characters do not
    gui_dispatch_command(' ', 32, down);
    gui_dispatch_command('+', 176, down | shift);
    // '.' is refused, so only the space and the '+' are appended to "a7".
    gui_dispatch_command('.', 180, down);
    EXPECT_EQ(box->get_text(), "a7 +");
}

TEST_F(EditBox, EnterReleasesAOneLineBoxAndKeepsAMultiLineOne)
{
    gui_edit_text* line = make_box(false, 0);
    ASSERT_TRUE(gui_commander::take_focus(line));
    type(line, "hi");
    // Enter in a one-line box drops the focus, which commits "hi" and sends the change postcard
    // once.
    EXPECT_TRUE(line->handle_key(13, 13, down));
    EXPECT_FALSE(line->has_focus());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(provider.log, (log_lines{"set hi"})) << "committed once, at the focus loss";

    // Mode 2 keeps the focus on key code 187, and changes reaches 2 after that key.
    gui_edit_text* lines = make_box(false, 2);
    ASSERT_TRUE(gui_commander::take_focus(lines));
    EXPECT_TRUE(lines->handle_key(0, 187, down));
    EXPECT_TRUE(lines->has_focus());
    EXPECT_EQ(changes, 2);
    // Enter on an unfocused box takes the focus.
    EXPECT_TRUE(line->handle_key(13, 13, down));
    EXPECT_TRUE(line->has_focus());
    EXPECT_EQ(changes, 2);
}

TEST_F(EditBox, WithoutCommitOnChangeTheTextGoesOnceAtFocusLossAndEscapeRestores)
{
    provider.text = "old";
    gui_edit_text* box = make_box(false, 0);
    ASSERT_TRUE(gui_commander::take_focus(box));
    // Key code 35 moves the caret to the end, so the typed letters are appended.
    box->handle_key(0, 35, down);
    type(box, "er");
    EXPECT_EQ(box->get_text(), "older");
    // Without commit_on_change nothing is written while typing.
    EXPECT_TRUE(provider.log.empty());
    // Escape drops the focus and restores the text the box held before editing, so nothing reaches
    // the provider.
    box->handle_key(27, 27, down);
    EXPECT_FALSE(box->has_focus());
    EXPECT_EQ(box->get_text(), "old");
    EXPECT_EQ(provider.text, "old");

    ASSERT_TRUE(gui_commander::take_focus(box));
    provider.log.clear();
    box->handle_key(0, 35, down);
    type(box, "!");
    // Releasing the focus by a call rather than by a key still commits, and the log holds a single
    // write.
    gui_commander::release_focus(box);
    EXPECT_EQ(provider.log, (log_lines{"set old!"}));
}

TEST_F(EditBox, WithCommitOnChangeTheProviderNormalisesEveryKey)
{
    // The provider stores an upper-cased copy of each write, and the box takes the stored text
    // back after every key.
    provider.normalise = [](const std::string& text) { return str_to_upper(text); };
    gui_edit_text* box = make_box(true, 0);
    ASSERT_TRUE(gui_commander::take_focus(box));
    type(box, "abc");
    EXPECT_EQ(box->get_text(), "ABC");
    // Each write carries the box text after the new key: "a" is stored as "A", typing b then sends
    // "Ab", which is stored as "AB", and then "ABc" is sent. The caret stays at 3 after the
    // replacement.
    EXPECT_EQ(provider.log, (log_lines{"set a", "set Ab", "set ABc"}));
    EXPECT_EQ(selection(box), (std::pair{3, 3}));
}

TEST_F(EditBox, AnUnfocusedBoxFollowsTheProvider)
{
    provider.text = "first";
    gui_edit_text* box = make_box(false, 0);
    EXPECT_EQ(box->get_text(), "first");
    provider.changed("second");
    // Drawing is where an unfocused box picks up the provider's new text, which is why get_text is
    // read after draw.
    draw(box);
    EXPECT_EQ(box->get_text(), "second");
    // describe_widget gives the text alone until a name is set, then "name: text"; get_id_text
    // gives only the name.
    EXPECT_EQ(box->describe_widget(), "second");
    box->set_name("Login");
    EXPECT_EQ(box->describe_widget(), "Login: second");
    EXPECT_EQ(box->get_id_text(), "Login");
}

TEST_F(EditBox, ADoubleClickSelectsAllAndAClickPlacesTheCaret)
{
    provider.text = "hello world";
    gui_edit_text* box = make_box(false, 0);
    // A click count of 1 on an unfocused box takes the focus and puts the caret after "hel".
    box->mouse_down(x_after(provider.text, 3), 25, 0, 1);
    EXPECT_TRUE(box->has_focus());
    EXPECT_EQ(selection(box), (std::pair{3, 3}));
    // The drag keeps the press point as the anchor and moves the other end to 5.
    box->mouse_drag(x_after(provider.text, 5), 25, 0);
    EXPECT_EQ(selection(box), (std::pair{3, 5}));
    // A click count of 2 selects all 11 bytes, wherever it lands.
    box->mouse_down(50, 25, 0, 2);
    EXPECT_EQ(selection(box), (std::pair{0, 11}));
    int cursor = -1;
    EXPECT_EQ(box->query_cursor(50, 25, cursor), gui_handled);
    EXPECT_EQ(cursor, 25) << "mc_text";
    // x 300 lies to the right of the box's edge at 210, so there the cursor query is not handled.
    EXPECT_EQ(box->query_cursor(300, 25, cursor), gui_not_handled);
}

TEST_F(EditBox, DoubleClicksAreTimedByTheFrameTimer)
{
    // frame_clock drives app_frame_timer, whose elapsed time is stamped on each event, so the
    // click count comes from the gaps between presses.
    gui_test::frame_clock clock;
    gui_test::desktop screen(400, 300);
    provider.text = "hello world";
    gui_edit_text* box = make_box(false, 0);
    auto press = [&](double seconds) {
        clock.set(seconds);
        app_mouse_event e;
        e.x = x_after(provider.text, 3), e.y = 25, e.time = app_frame_timer().elapsed;
        EXPECT_EQ(gui_mouse_down(e, 1), 0);
        gui_mouse_up(e);
        return selection(box);
    };
    // Gaps of 0.3 s count as a double click and gaps of 1.7 s and 0.7 s do not, so the
    // double-click time lies between 0.3 and 0.7 s.
    EXPECT_EQ(press(10.0), (std::pair{3, 3}));
    EXPECT_EQ(press(10.3), (std::pair{0, 11})) << "a second press within the double-click time";
    EXPECT_EQ(press(12.0), (std::pair{3, 3}));
    EXPECT_EQ(press(12.7), (std::pair{3, 3})) << "too late for a double click";
    // Clears the remembered press, so it cannot pair with a press in a later test.
    gui_reset_mouse_state();
}

TEST_F(EditBox, AnEditableBoxTakesTheFocusAndAReadOnlyOneDrawsTheDisabledFrame)
{
    // A read-only provider makes take_focus fail.
    provider.editable = false;
    gui_edit_text* box = make_box(false, 0);
    EXPECT_FALSE(gui_commander::take_focus(box));
    draw(box);
    // The disabled frame comes from row 0 of a two-row sheet and covers the whole box rectangle.
    EXPECT_EQ(images.cells_drawn("fill_box_text-disabled.png"),
              (std::vector<std::string>{"fill_box_text-disabled.png row 0/2 3,3 fit 0 [10 10 210 40] alpha 1"}));
    provider.editable = true;
    // Empties the draw record, so the count for the second draw starts at zero.
    images.clear_drawn();
    draw(box);
    EXPECT_EQ(images.cells_drawn("fill_box_text.png").size(), 1u);
}

TEST_F(EditBox, MeasuresByModeFrameAndText)
{
    // Rounded up because the box measures in whole pixels; the spacing has to stay under 20 for
    // the frame-sheet case to win.
    const int spacing = static_cast<int>(std::ceil(font.get_line_spacing()));
    ASSERT_LT(spacing, 20);
    gui_edit_text* line = make_box(false, 0);
    EXPECT_EQ(line->measure_width(), 100 + 4);
    EXPECT_EQ(line->measure_height(200), 20) << "half the 40-pixel frame sheet, more than a line";
    // Re-adding the sheet at 10 pixels makes half of it 5, less than a line, so the line spacing
    // wins.
    images.add("fill_box_text.png", 20, 10);
    EXPECT_EQ(line->measure_height(200), spacing) << "at least a line";
    const std::string hint = "a hint wider than the minimum width";
    // A hint wider than the 100 minimum sets the width: its measured width rounded up, plus the 4
    // of the insets.
    line->set_hint(hint);
    EXPECT_EQ(line->measure_width(), static_cast<int>(std::ceil(font.measure_string(hint))) + 4);

    // Inside the insets the width takes "one two" or "four five", never three words or "three four".
    provider.text = "one two three four five";
    // One pixel more than the wider of the two pairs, so each pair fits, while the longer runs
    // checked by the asserts below do not.
    const int inner =
            static_cast<int>(std::ceil(std::max(font.measure_string("one two"), font.measure_string("four five")))) + 1;
    ASSERT_GT(font.measure_string("one two three"), static_cast<float>(inner));
    ASSERT_GT(font.measure_string("three four"), static_cast<float>(inner));
    gui_edit_text* wrapped = make_box(false, 1);
    wrapped->set_rect({0, 0, inner + 4, 30});
    draw(wrapped);
    // Line starts are in bytes: "one two " is 8 bytes and "three " is 6 more, so the third line
    // starts at 14.
    EXPECT_EQ(wrapped->line_starts(), (std::vector<int>{0, 8, 14}));
    // Three lines at the line spacing plus 4 for the top and bottom insets; here the product is
    // truncated, not rounded up.
    EXPECT_EQ(wrapped->measure_height(inner + 4), static_cast<int>(3 * font.get_line_spacing()) + 4);
}

TEST_F(EditBox, TheCaretBlinksOnTheFrameTimer)
{
    gui_test::frame_clock clock;
    // Samples of the blink: transparent at 0.2 s and 1.1 s, opaque at 0.6 s and 1.7 s. caret_alpha
    // is static and reads only the frame timer.
    const std::vector<std::pair<double, float>> table = {{0.2, 0.0f}, {0.6, 1.0f}, {1.1, 0.0f}, {1.7, 1.0f}};
    for (auto [seconds, alpha] : table) {
        clock.set(seconds);
        EXPECT_EQ(gui_edit_text::caret_alpha(), alpha) << seconds;
    }
}

TEST_F(EditBox, TheSearchBoxHintIconAndClearButton)
{
    gui_search_box* box = make_search_box();
    EXPECT_EQ(box->hint(), "Search");
    EXPECT_EQ(box->focus_image(), "focus_res_search_box.png");
    const std::vector<std::string> runs = draw(box);
    EXPECT_EQ(images.cells_drawn("icon_magnifying_glass.png").size(), 1u);
    EXPECT_TRUE(images.cells_drawn("icon_cancel.png").empty());
    ASSERT_EQ(runs.size(), 1u);
    // While the text is empty the hint is drawn as a run that starts with "Search@", in colour 24.
    EXPECT_EQ(runs[0].rfind("Search@", 0), 0u) << runs[0];
    EXPECT_NE(runs[0].find("colour 24"), std::string::npos) << runs[0];

    // One character swaps in the clear button.
    ASSERT_TRUE(gui_commander::take_focus(box));
    // Typing and releasing the focus commits "x", and the provider is also set directly, so the
    // draw below sees one character.
    type(box, "x");
    gui_commander::release_focus(box);
    images.clear_drawn();
    provider.text = "x";
    draw(box);
    EXPECT_TRUE(images.cells_drawn("icon_magnifying_glass.png").empty());
    const OGLE_rect icon = box->icon_rect();
    // The icon spans x 184 to 202, 18 pixels ending 8 short of the box's right edge at 210.
    EXPECT_EQ(std::pair(icon.x0, icon.x1), std::pair(184.0f, 202.0f));
    EXPECT_LT(icon.y0, 115.0f);
    EXPECT_GT(icon.y1, 115.0f);
    // The clear button comes from row 1 of its two-row sheet and fills the icon rectangle.
    EXPECT_EQ(images.cells_drawn("icon_cancel.png"),
              (std::vector<std::string>{"icon_cancel.png row 1/2 4,4 fit 1 [184 " +
                                        std::to_string(static_cast<int>(icon.y0)) + " 202 " +
                                        std::to_string(static_cast<int>(icon.y1)) + "] alpha 1"}));

    // Its release empties the text and sends the cleared postcard once.
    provider.log.clear();
    // (190, 115) lies in the icon rectangle, so the press is taken and held as pressed.
    EXPECT_EQ(box->mouse_down(190, 115, 0, 1), gui_handled);
    EXPECT_TRUE(box->pressed());
    box->mouse_up(191, 116, 0);
    EXPECT_FALSE(box->pressed());
    // The release on the icon writes an empty text and sends cleared once, with no change
    // postcard.
    EXPECT_EQ(provider.log, (log_lines{"set "}));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(changes, 0);

    // A press on the icon released elsewhere clears nothing.
    provider.text = "y";
    box->mouse_down(190, 115, 0, 1);
    // (100, 115) is outside the icon, so this release only ends the press.
    box->mouse_up(100, 115, 0);
    EXPECT_EQ(cleared, 1);
}

TEST_F(EditBox, FocusingTheSearchBoxSelectsItsText)
{
    provider.text = "query";
    gui_search_box* box = make_search_box();
    // Taking the focus selects all five bytes of "query".
    ASSERT_TRUE(gui_commander::take_focus(box));
    EXPECT_EQ(selection(box), (std::pair{0, 5}));
}

TEST_F(EditBox, LabelsWrapOrEndInAnEllipsis)
{
    logging_text_provider label_text;
    label_text.text = "one two three";
    // Style 3: font 5 in colour 51.
    auto* label = new gui_text(3, &label_text, 3, top, false);
    // The insets come from the font: overhang to the sides, effect padding above and below, each
    // rounded up.
    const int across = static_cast<int>(std::ceil(font.get_overhang()));
    const int up = static_cast<int>(std::ceil(font.get_effect_padding()));
    EXPECT_EQ(label->horizontal_inset(), across);
    EXPECT_EQ(label->vertical_inset(), up);
    // A wrapping label's width is 10 plus both insets, whatever its text.
    EXPECT_EQ(label->measure_width(), 10 + 2 * across);
    EXPECT_EQ(label->style().main_font_cache, &font);
    EXPECT_EQ(label->measure_height(400), static_cast<int>(std::ceil(font.get_ascent() + font.get_descent())) + 2 * up)
            << "one line is ascent + descent";
    // Wide enough for "one two", then for "three" only.
    const auto height_of = [&](int lines) {
        // n lines take n line spacings, rounded up, plus both vertical insets; a single line takes
        // ascent plus descent instead.
        return static_cast<int>(std::ceil(static_cast<float>(lines) * font.get_line_spacing())) + 2 * up;
    };
    const int two_words = static_cast<int>(std::ceil(font.measure_string("one two"))) + 1;
    const int one_word = static_cast<int>(std::ceil(font.measure_string("three"))) + 1;
    ASSERT_LT(one_word, font.measure_string("one two"));
    EXPECT_EQ(label->measure_height(two_words + 2 * across), height_of(2));
    // At the one-word width each word gets a line of its own, three lines in all.
    EXPECT_EQ(label->measure_height(one_word + 2 * across), height_of(3));

    // Without wrapping, the label asks for the whole text on one line and keeps one line's height
    // at any width.
    label->set_wrap(false);
    EXPECT_EQ(label->measure_width(), static_cast<int>(std::ceil(font.measure_string("one two three"))) + 2 * across);
    EXPECT_EQ(label->measure_height(one_word), static_cast<int>(std::ceil(font.get_ascent() + font.get_descent())) + 2 * up);
    // "one ..." fits the width inside the insets; "one t..." does not.
    const int cut = static_cast<int>(std::ceil(font.measure_string("one ..."))) + 1;
    ASSERT_GT(font.measure_string("one t..."), static_cast<float>(cut));
    // The rectangle is the cut width plus both insets, so the text area is exactly cut wide.
    label->set_rect({0, 200, cut + 2 * across, 230});
    // The baseline sits ceil(ascent + up) below the rectangle's upper edge at y 230.
    const float baseline = 230.0f - std::ceil(font.get_ascent() + static_cast<float>(up));
    EXPECT_EQ(draw(label), (std::vector<std::string>{"one ...@" + std::to_string(across) + "," +
                                                     std::to_string(static_cast<int>(baseline)) + " colour 51 alpha 1"}));

    // A change from the provider re-measures the label.
    label->get_measured_width();
    label_text.changed("a much longer text");
    EXPECT_TRUE(label->dirty_bits() & gui_dirty_width);
    EXPECT_EQ(label->get_measured_width(),
              static_cast<int>(std::ceil(font.measure_string("a much longer text"))) + 2 * across);
}

// Pasting reads the clipboard, which is one per X server: these run on a
// server of their own, with another client owning the selection.
using EditBoxPaste = on_private_display<EditBox>;

TEST_F(EditBoxPaste, AOneLineBoxJoinsPastedLinesWithSpaces)
{
    // Another client owns the selection and offers three lines, split by CR LF and by LF, only as
    // UTF8_STRING.
    x11_selection_owner owner("a\r\nb\nc", {"UTF8_STRING"});
    ASSERT_TRUE(owner.owning());
    provider.text = "[]";
    gui_edit_text* box = make_box(false, 0);
    ASSERT_TRUE(gui_commander::take_focus(box));
    // The caret sits between the brackets.
    box->set_selection(1, 1);
    box->handle_key(22, 86, down | ctrl);
    EXPECT_EQ(box->get_text(), "[a b c]");
    // Each line break, the two-byte CR LF included, becomes a single space, so five bytes go in
    // and the caret ends at 6.
    EXPECT_EQ(selection(box), (std::pair{6, 6}));

    // Over a selection, and in a multi-line box the breaks stay.
    box->set_selection(1, 6);
    // Pasting over "a b c" replaces it with the same joined text.
    box->handle_key(22, 86, down | ctrl);
    EXPECT_EQ(box->get_text(), "[a b c]");
    EXPECT_EQ(selection(box), (std::pair{6, 6}));
    gui_edit_text* lines = make_box(false, 2);
    ASSERT_TRUE(gui_commander::take_focus(lines));
    // Mode 2 keeps the CR LF and the LF as they are.
    lines->handle_key(22, 86, down | ctrl);
    EXPECT_EQ(lines->get_text(), "[]a\r\nb\nc") << "the new box read its provider before the old one committed";
}

TEST_F(EditBoxPaste, CutAndCopyPutTheSelectionOnTheClipboard)
{
    // Eight bytes: three ASCII letters, a two-byte character, a space and another two-byte
    // character.
    provider.text = "caf\xC3\xA9 \xD0\x96";
    gui_edit_text* box = make_box(false, 0);
    ASSERT_TRUE(gui_commander::take_focus(box));
    // 0..5 covers the first word, including both bytes of its last character.
    box->set_selection(0, 5);
    // Character 3 with key 67 and Ctrl copies, so the text stays.
    box->handle_key(3, 67, down | ctrl);
    EXPECT_EQ(x11_read_selection("UTF8_STRING"), "caf\xC3\xA9");
    // The STRING target gets the Latin-1 form, with one byte for the two-byte character.
    EXPECT_EQ(x11_read_selection("STRING"), "caf\xE9");
    EXPECT_EQ(box->get_text(), "caf\xC3\xA9 \xD0\x96");
    box->set_selection(5, 8);
    // Character 24 with key 88 and Ctrl cuts bytes 5..8.
    box->handle_key(24, 88, down | ctrl);
    EXPECT_EQ(box->get_text(), "caf\xC3\xA9");
    EXPECT_EQ(x11_read_selection("UTF8_STRING"), " \xD0\x96");
    // A character with no Latin-1 form turns into "?" in the STRING target.
    EXPECT_EQ(x11_read_selection("STRING"), " ?");
}

} // namespace
