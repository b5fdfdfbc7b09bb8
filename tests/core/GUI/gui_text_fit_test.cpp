// The check that every shown text can be read: labels and buttons whose
// text was made three times too long for their rectangles are caught, as are
// characters that no face holds and texts pushed off the screen; a text that
// scrolls, or data that a table cuts with "..." by design, is not a fault.
// Widgets laid over a sibling or out of their parent are caught too.
#include "core/GUI/gui_text_fit.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_font.h"

#include "core/GUI/gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int label_style = 10;
const gui_rect screen{0, 0, 800, 600};

std::string three_times(const std::string& text) { return text + " " + text + " " + text; }

int width_of(const std::string& text, int style = label_style)
{
    return static_cast<int>(std::ceil(gui_get_font(gui_get_text_style(style).font)->measure_string(text)));
}

// A text on a root that holds it where a layout put it.
struct placed_text {
    placed_text(const std::string& text, bool wrap, const gui_rect& rect, bool scrolled = false)
        : provider(text), root(nullptr, 0)
    {
        root.set_rect(screen);
        gui_widget* parent = &root;
        if (scrolled) {
            scroller = new gui_scroller(&root, nullptr, false, true, "");
            scroller->set_rect({rect.left, rect.bottom, rect.right, rect.bottom + 20});
            parent = scroller;
        }
        label = new gui_text(1, &provider, label_style, parent, false);
        label->set_wrap(wrap);
        label->set_rect(rect);
    }
    std::vector<std::string> faults() { return gui_text_fit::faults(&root, screen); }

    gui_simple_text_provider provider;
    gui_widget root;
    gui_scroller* scroller = nullptr;
    gui_text* label = nullptr;
};

class TextFit : public gui_test::toolkit_test {};

TEST_F(TextFit, ALabelMadeThreeTimesTooLongIsCaughtWrappedOrNot)
{
    const std::string text = "Install a Free Demo of Skyloom";
    const int one_line_height = placed_text(text, false, {0, 0, 10, 10}).label->measure_height(1000);
    const int room = width_of(text) + 2 * placed_text(text, false, {0, 0, 10, 10}).label->horizontal_inset();
    const struct {
        const char* name;
        std::string text;
        bool wrap;
        bool scrolled;
        const char* fault; // empty: none
    } cases[] = {
        {"one line that fits", text, false, false, ""},
        {"one line three times too long", three_times(text), false, false, "cut with \"...\""},
        {"wrapped that fits", text, true, false, ""},
        {"wrapped three times too long", three_times(text), true, false, "lines need"},
        {"wrapped three times too long in a scroll area", three_times(text), true, true, ""},
    };
    for (const auto& c : cases) {
        placed_text placed(c.text, c.wrap, {100, 100, 100 + room, 100 + one_line_height}, c.scrolled);
        const std::vector<std::string> faults = placed.faults();
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
        } else {
            ASSERT_EQ(faults.size(), 1u) << c.name;
            EXPECT_NE(faults.front().find(c.fault), std::string::npos) << c.name << ": " << faults.front();
            EXPECT_NE(faults.front().find(c.text), std::string::npos) << "the fault names the text";
        }
    }
}

TEST_F(TextFit, AButtonLabelThreeTimesTooLongIsCaught)
{
    gui_simple_command_provider commands(UTL_postcard(), [] { return true; });
    gui_widget root(nullptr, 0);
    root.set_rect(screen);
    auto* button = new gui_action_button(&root, "", "", 7, false, true, &commands, gui_get_text_style(38), 0, false, 0);
    button->set_sizing(0, 10);
    button->set_label("Back");
    const int width = button->measure_width();
    const int height = button->measure_height(width);
    button->set_rect({10, 10, 10 + width, 10 + height});
    EXPECT_TRUE(gui_text_fit::faults(&root, screen).empty());

    button->set_label(three_times("Back"));
    const std::vector<std::string> faults = gui_text_fit::faults(&root, screen);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults.front().find("button id 7"), std::string::npos) << faults.front();
    EXPECT_NE(faults.front().find("cut with \"...\""), std::string::npos) << faults.front();
}

TEST_F(TextFit, ACharacterNoFaceHoldsIsCaughtAndCjkComesFromTheFallbackFace)
{
    const std::string smile = "Done \xF0\x9F\x98\x80";   // U+1F600: in neither face
    const std::string chinese = "\xE5\xAE\x89\xE8\xA3\x85"; // 安装
    const std::string korean = "\xEC\x84\xA4\xEC\xB9\x98";  // 설치
    for (const std::string& text : {smile, chinese, korean}) {
        placed_text placed(text, false, {0, 0, 400, 100});
        const std::vector<std::string> faults = placed.faults();
        if (text == smile) {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults.front().find("holds U+1F600 (drawn as U+FFFD)"), std::string::npos) << faults.front();
        } else {
            EXPECT_TRUE(faults.empty()) << faults.front();
        }
    }
}

TEST_F(TextFit, TextsCutByTheScreenOrAHiddenWidgetAreJudgedAsTheFrameDrawsThem)
{
    const std::string text = "Skyloom 12";
    const int w = width_of(text) + 10;
    placed_text off_screen(text, false, {780, 100, 780 + w, 130});
    const std::vector<std::string> faults = off_screen.faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults.front().find("runs off the screen"), std::string::npos) << faults.front();

    // A widget the frame does not draw shows nothing to check.
    placed_text hidden(three_times(text), false, {0, 0, 20, 30});
    hidden.label->set_alpha(0.0f);
    EXPECT_TRUE(hidden.faults().empty());
}

// A layout squeezed below what its content needs shows as widgets over one
// another or out of their parent; neighbours that only touch, and content
// larger than the scroll area it scrolls in, are no fault.
TEST_F(TextFit, AWidgetOverItsSiblingOrOutOfItsParentIsCaughtOutsideScrollAreas)
{
    const struct {
        const char* name;
        gui_rect second;  // the second child of a parent at (100, 100)-(300, 200); the first lies at (100, 150)-(300, 200)
        bool scrolled;    // the parent is a scroll area
        const char* fault; // empty: none
        const char* names; // the widgets the fault names, and where they are
    } cases[] = {
        {"below the first, touching it", {100, 100, 300, 150}, false, "", ""},
        {"one unit into the first", {100, 100, 300, 151}, false, "lies over its sibling",
         "id 1 at (100, 150)-(300, 200): lies over its sibling Widget class gui_widget:2"},
        {"one unit below the parent", {100, 99, 300, 150}, false, "reaches out of its parent",
         "id 2 at (100, 99)-(300, 150): reaches out of its parent"},
        {"one unit below a scroll area", {100, 99, 300, 151}, true, "", ""},
    };
    for (const auto& c : cases) {
        gui_widget root(nullptr, 0);
        root.set_rect(screen);
        gui_widget* parent = c.scrolled ? static_cast<gui_widget*>(new gui_scroller(&root, nullptr, false, true, ""))
                                        : new gui_widget(&root, 0);
        parent->set_rect({100, 100, 300, 200});
        (new gui_widget(1, parent, 0))->set_rect({100, 150, 300, 200});
        (new gui_widget(2, parent, 0))->set_rect(c.second);
        const std::vector<std::string> faults = gui_text_fit::faults(&root, screen);
        if (std::string(c.fault).empty()) {
            EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
        } else {
            ASSERT_EQ(faults.size(), 1u) << c.name;
            EXPECT_NE(faults.front().find(c.fault), std::string::npos) << c.name << ": " << faults.front();
            EXPECT_NE(faults.front().find(c.names), std::string::npos) << c.name << ": " << faults.front();
        }
    }
}

} // namespace
