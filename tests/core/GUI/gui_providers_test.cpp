/*
 * Tests the providers that bind program variables to GUI values and text: bool, int, ratio, float
 * and string bindings, dynamic strings, and simple command and text providers. The fixture
 * installs a sized root controller, so each frame() polls its bindings for changes. A typical test
 * writes through set_value or set_text, checks the bound variable, then runs frames and checks
 * what the watcher logged. Changes the program makes to a variable are reported at the next poll;
 * the provider's own writes are not.
 */
#include "core/GUI/gui_providers.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using gui_test::controller;
using gui_test::log_lines;
using gui_test::widget;

// A visible, sized controller at the root: its bindings are polled by every frame.
class Bindings : public gui_test::toolkit_test {
protected:
    Bindings()
    {
        owner.set_root_widget(new widget("top", nullptr));
        gui_set_root_controller(&owner, gui_root_mode_desktop);
        frame(); // the root gets its size: from now on bindings are polled
    }
    // Registers the watcher with message 1, so each reported change appends "w 1" to heard.
    void watch(abstract_2_way_binding_provider* binding) { binding->watch_value(0, &watcher, 1, 0); }

    controller owner{"owner", nullptr};
    log_lines heard;
    gui_test::listener watcher{"w", &heard};
};

TEST_F(Bindings, BoolReportsTheUsersWriteAtTheNextPoll)
{
    bool flag = true;
    // A true flag reads as 1.0 and shows "True"; set_text returns false and stores nothing.
    bool_2_way_binding_provider* b = owner.bind_bool(&flag);
    watch(b);
    std::string text;
    b->get_text(0, text);
    EXPECT_EQ(b->get_value(0), 1.0f);
    EXPECT_EQ(text, "True");
    EXPECT_FALSE(b->set_text(0, "False"));

    // 0.4 stores false and 0.5 stores true, so 0.5 is the threshold. Each change is reported once,
    // at the first frame after it; the two later frames add nothing more.
    b->set_value(0, 0.4f);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(heard.empty()); // nothing at the moment of the change
    frame();
    EXPECT_EQ(heard, (log_lines{"w 1"}));
    b->set_value(0, 0.5f);
    EXPECT_TRUE(flag);
    frame();
    frame();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(Bindings, IntRoundsHalfAwayFromZeroAndClamps)
{
    int value = 0;
    // The range is 0..1. 2.6 and 3e30 clamp to 1. -0.5 rounds away from zero to -1, then clamps to
    // 0. Typed "7" clamps to 1. Unparsable text and NaN store 0, and set_text still returns true.
    int_2_way_binding_provider* b = owner.bind_int(&value, 0, 1, [] { return true; });
    watch(b);
    struct {
        const char* what;
        std::function<void()> write;
        int stored;
    } cases[] = {
        {"2.6", [&] { b->set_value(0, 2.6f); }, 1},
        {"-0.5 rounds to -1", [&] { b->set_value(0, -0.5f); }, 0},
        {"typed 7", [&] { EXPECT_TRUE(b->set_text(0, "7")); }, 1},
        {"typed abc", [&] { EXPECT_TRUE(b->set_text(0, "abc")); }, 0},
        {"NaN", [&] { b->set_value(0, std::nanf("")); }, 0},
        {"huge", [&] { b->set_value(0, 3e30f); }, 1},
    };
    for (const auto& c : cases) {
        c.write();
        EXPECT_EQ(value, c.stored) << c.what;
    }
    frame();
    EXPECT_TRUE(heard.empty()); // the widget's own writes are not echoed
    value = 0; // the last write stored 1
    std::string text;
    b->get_text(0, text);
    EXPECT_EQ(text, "0");
    frame();
    EXPECT_EQ(heard, (log_lines{"w 1"})); // the program's write is
    EXPECT_EQ(b->get_step(0), 1.0f);
}

TEST_F(Bindings, RatioShowsAPercentageAndKeepsTheRatioWithinOne)
{
    float ratio = 0.25f;
    ratio_2_way_binding_provider* b = owner.bind_ratio(&ratio);
    std::string text;
    b->get_text(0, text);
    EXPECT_EQ(b->get_value(0), 25.0f);
    EXPECT_EQ(text, "25%");

    struct {
        const char* typed;
        float ratio;
        const char* shown;
    } cases[] = {{"40", 0.4f, "40%"}, {"5000", 1.0f, "100%"}, {"-5", 0.0f, "0%"}, {"abc", 0.0f, "0%"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(b->set_text(0, c.typed));
        EXPECT_FLOAT_EQ(ratio, c.ratio) << c.typed;
        b->get_text(0, text);
        EXPECT_EQ(text, c.shown) << c.typed;
    }

    float source = 0.5f;
    // A ratio from a function ignores both kinds of write, so it still shows 0.5 as 50. A change
    // in the function's result is still reported at the next poll.
    ratio_2_way_binding_provider* read_only = owner.bind_ratio_fn([&] { return source; });
    read_only->set_value(0, 10.0f);
    read_only->set_text(0, "10");
    EXPECT_EQ(read_only->get_value(0), 50.0f);
    watch(read_only);
    source = 0.75f;
    frame();
    EXPECT_EQ(heard, (log_lines{"w 1"}));
}

TEST(FloatBinding, TextWithAnOffsetWrapsIntoTheRangeBothWays)
{
    // A heading: values 0..360 shown with an offset of 90.
    float heading = 300.0f;
    // Shown text is the value plus 90, wrapped into 0..360. 300 + 90 = 390 shows as 30, and typed
    // 45 becomes 45 - 90 = -45, stored as 315.
    float_2_way_binding_provider b(nullptr, &heading, {}, {1.0f, 90.0f, 0.0f, 360.0f, 0});
    std::string text;
    b.get_text(0, text);
    EXPECT_EQ(text, "30"); // 390 wraps down
    b.set_text(0, "45");   // 45 - 90 = -45 wraps up
    EXPECT_FLOAT_EQ(heading, 315.0f);
    b.set_value(0, 500.0f);
    EXPECT_FLOAT_EQ(heading, 360.0f); // values themselves are clamped, not wrapped

    float metres = 0.5f;
    // The first field scales the shown text and the last gives its decimal places: 0.5 × 100 shows
    // as "50.00", and typed "25" stores 0.25.
    float_2_way_binding_provider scaled(nullptr, &metres, {}, {100.0f, 0.0f, 0.0f, 1.0f, 2});
    scaled.get_text(0, text);
    EXPECT_EQ(text, "50.00");
    scaled.set_text(0, "25");
    EXPECT_FLOAT_EQ(metres, 0.25f);

    // A NaN in the variable is reported every poll.
    metres = std::nanf("");
    // NaN never compares equal to the last polled value, so it counts as a change on every poll.
    EXPECT_TRUE(scaled.poll_changed());
    EXPECT_TRUE(scaled.poll_changed());
}

TEST_F(Bindings, UpperCaseStringAlsoUpperCasesTheProgramsWrites)
{
    std::string name = "abc";
    // Upper-casing also applies to the program's writes: "xyz" is stored as "XYZ" at the next poll
    // and reported once.
    string_2_way_binding_provider* b = owner.bind_string(&name, true, [] { return true; });
    watch(b);
    EXPECT_TRUE(b->set_text(0, "abc"));
    EXPECT_EQ(name, "ABC");
    frame();
    EXPECT_TRUE(heard.empty());

    name = "xyz";
    frame();
    EXPECT_EQ(name, "XYZ");
    EXPECT_EQ(heard, (log_lines{"w 1"}));
    frame();
    EXPECT_EQ(heard.size(), 1u);

    string_2_way_binding_provider* no_test = owner.bind_string(&name, false, nullptr);
    // With no editable test, is_editable calls an empty std::function, which throws.
    EXPECT_THROW(no_test->is_editable(0), std::bad_function_call);
}

TEST_F(Bindings, DynamicStringReportsOnlyChangesFromEmpty)
{
    std::string shown = "Ready";
    // The constant string counts as changed once, from empty to "Ready". The always-empty string
    // never changes, so message 2 never appears.
    dynamic_string_provider* constant = owner.make_dynamic_string([] { return std::string("Ready"); });
    dynamic_string_provider* empty = owner.make_dynamic_string([] { return std::string(); });
    constant->watch_text(0, &watcher, 1, 0);
    empty->watch_text(0, &watcher, 2, 0);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(heard, (log_lines{"w 1"}));
    std::string text;
    constant->get_text(0, text);
    EXPECT_EQ(text, shown);
    EXPECT_FALSE(constant->is_editable(0));
    EXPECT_FALSE(constant->set_text(0, "x"));
}

TEST_F(Bindings, HiddenOrSizelessControllersAreNotPolled)
{
    bool flag = false;
    watch(owner.bind_bool(&flag));
    flag = true;
    // With alpha 0 the root is not polled, so the change is only reported after it is visible
    // again.
    owner.root_widget()->set_alpha(0.0f);
    frame();
    EXPECT_TRUE(heard.empty());
    owner.root_widget()->set_alpha(1.0f);
    frame();
    EXPECT_EQ(heard, (log_lines{"w 1"}));
}

TEST(SimpleProviders, CommandRunsForAnyIdAndTextIgnoresEdits)
{
    log_lines heard;
    gui_test::listener action("action", &heard);
    int enabled_asks = 0;
    // The command posts its postcard (message 9) whatever id it is run with. The enabled test
    // returns true only on its first call.
    gui_simple_command_provider command(UTL_postcard(&action, 9, 0), [&] { return ++enabled_asks == 1; });
    command.run_command(1);
    command.run_command(77);
    EXPECT_EQ(heard, (log_lines{"action 9", "action 9"}));
    EXPECT_TRUE(command.is_command_enabled(1));
    EXPECT_FALSE(command.is_command_enabled(1));

    gui_simple_command_provider no_test(UTL_postcard(&action, 1, 0), nullptr);
    EXPECT_THROW(no_test.is_command_enabled(0), std::bad_function_call);

    gui_simple_text_provider label("Hello");
    std::string text;
    // set_text reports success, but the label keeps "Hello" for any id.
    EXPECT_TRUE(label.set_text(3, "Bye"));
    label.get_text(42, text);
    EXPECT_EQ(text, "Hello");
    EXPECT_FALSE(label.is_editable(0));
}

} // namespace
