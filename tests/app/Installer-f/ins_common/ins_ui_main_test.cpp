// The main installer window over the toolkit: its navigation between steps,
// the answers of its providers and its keys, with a wizard of test steps.
// The window is laid out as a frame does it (not drawn).
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_common/ins_ui_settings.h"

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_unary_container.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/cmnd_registry.h"

#include "core/GUI/gui_test_support.h"
#include "core/GUI/gui_text_fit.h"
#include "app/Installer-f/ins_common/no_skin_images.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using calls = std::vector<std::string>;

// A body that tells when it goes.
class test_body : public gui_layout_widget_controller {
public:
    test_body(std::string name, calls& log) : gui_layout_widget_controller(name), m_log(log)
    {
        set_root_widget(new gui_spacer(nullptr, 10, 10));
    }
    ~test_body() override { m_log.push_back(debug_name() + " body deleted"); }

private:
    calls& m_log;
};

// A step that writes every call into the log; what it answers is set by the test.
class test_step : public wizard_func {
public:
    test_step(wizard_container* parent, const std::string& label, calls& log)
        : wizard_func(parent, label, label + " title"), m_log(log)
    {
    }
    wizard_func* update_header(wizard_header& page) override
    {
        m_log.push_back(label + " update_header");
        if (fill)
            fill(page);
        return page_result ? page_result : this;
    }
    gui_widget_controller* build_screen_body() override
    {
        m_log.push_back(label + " build_screen_body");
        return new test_body(label, m_log);
    }
    wizard_func* enter() override
    {
        m_log.push_back(label + " enter");
        return enter_result ? enter_result : this;
    }
    void leave() override
    {
        m_log.push_back(label + " leave" + (app_quit_requested() ? " after quit" : ""));
    }
    int can_leave(int reason) override
    {
        m_log.push_back(label + " can_leave " + std::to_string(reason));
        return leave_answer;
    }

    std::function<void(wizard_header&)> fill;
    wizard_func* page_result = nullptr;
    wizard_func* enter_result = nullptr;
    int leave_answer = 1;

private:
    calls& m_log;
};

// A wizard of test steps labelled as given.
class test_wizard : public wizard_collection {
public:
    test_wizard(const std::vector<std::string>& labels, calls& log) : wizard_collection(nullptr)
    {
        for (const std::string& label : labels)
            add_step(new test_step(this, label, log));
    }
    test_step* at(int i) { return static_cast<test_step*>(steps()[static_cast<std::size_t>(i)]); }
};

class InstallerMainWindow : public gui_test::toolkit_test {
protected:
    // Image sizes without the image cache (nothing is drawn).
    no_skin_images skin;
    void TearDown() override
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        gui_test::toolkit_test::TearDown();
    }
    // The window on the wizard's first step, as the root controller.
    void open(test_wizard& wizard)
    {
        window = new ins_ui_main(wizard.first_step());
        gui_set_root_controller(window, gui_root_mode_desktop);
    }
    void run_frame() { frame({0, 0, 1200, 800}); }
    // Whether the body placeholder holds the named body.
    std::string shown_body()
    {
        gui_widget* slot = window->find_widget(ins_main_body_placeholder);
        if (!slot || slot->children().empty() || !slot->children().front()->owning_controller())
            return "";
        return slot->children().front()->owning_controller()->debug_name();
    }

    calls steps_log;
    ins_ui_main* window = nullptr;
};

// The step the window is made with shows its screen in the first frame,
// without a move to it.
TEST_F(InstallerMainWindow, TheFirstStepsScreenShowsAtOnce)
{
    test_wizard wizard({"A", "B"}, steps_log);
    open(wizard);
    EXPECT_EQ(steps_log, calls{"A build_screen_body"});
    ASSERT_NE(window->body(), nullptr);
    EXPECT_EQ(shown_body(), "A");
    run_frame();
    EXPECT_EQ(steps_log, (calls{"A build_screen_body", "A update_header"}));
    EXPECT_EQ(shown_body(), "A");
}

TEST_F(InstallerMainWindow, AnEnterChainLogsOneMoveAndBuildsOnlyTheLastBody)
{
    test_wizard wizard({"A", "B", "C", "C"}, steps_log);
    wizard.at(1)->enter_result = wizard.at(2); // B hands over to C
    open(wizard);
    run_frame();
    steps_log.clear();
    log_capture captured;
    window->navigate(wizard.at(1), nav_forward);
    EXPECT_EQ(steps_log, (calls{"A can_leave 2", "A leave", "B enter", "C enter", "C build_screen_body"}));
    EXPECT_EQ(window->current_step(), wizard.at(2));
    EXPECT_EQ(captured.lines_with_tag("WIZ"), (std::vector<std::string>{"D/WIZ: Advancing from wizard step \"A\" to \"C\""}));
    run_frame();
    EXPECT_EQ(shown_body(), "C");

    // The same label on the next step: no line.
    steps_log.clear();
    window->navigate(wizard.at(3), nav_forward);
    EXPECT_EQ(captured.lines_with_tag("WIZ").size(), 1u);
    EXPECT_EQ(window->current_step(), wizard.at(3));
    run_frame();
    EXPECT_EQ(steps_log, (calls{"C can_leave 2", "C leave", "C enter", "C build_screen_body", "C update_header",
                                "C body deleted"}));
}

TEST_F(InstallerMainWindow, AChainEndingOnTheOldStepRebuildsItsBody)
{
    test_wizard wizard({"A", "B"}, steps_log);
    open(wizard);
    window->navigate(wizard.at(1), nav_forward);
    run_frame();
    wizard.at(0)->enter_result = wizard.at(1); // A hands straight back to B
    steps_log.clear();
    log_capture captured;
    window->navigate(wizard.at(0), nav_back);
    run_frame();
    EXPECT_EQ(window->current_step(), wizard.at(1));
    EXPECT_EQ(steps_log, (calls{"B can_leave 1", "B leave", "A enter", "B enter", "B build_screen_body",
                                "B update_header", "B body deleted"}));
    // Only results of enter are compared with the label before: B to B logs nothing.
    EXPECT_TRUE(captured.lines_with_tag("WIZ").empty());
    EXPECT_EQ(shown_body(), "B");
}

TEST_F(InstallerMainWindow, OwnMovesAreNotAskedAndRefusalsKeepTheStep)
{
    test_wizard wizard({"A", "B"}, steps_log);
    open(wizard);
    wizard.at(0)->fill = [&](wizard_header& page) {
        page.back = wizard.at(1);
        page.next = wizard.at(1);
        page.choice_labels = {"go"};
        page.choice_targets = {wizard.at(1)};
    };
    wizard.at(0)->leave_answer = 0;
    run_frame();
    steps_log.clear();
    // Back, Next, a choice, Escape, Enter, Cancel and the quit command: each asks and is refused.
    window->handle_command(ins_main_back);
    window->handle_command(ins_main_next);
    window->handle_command(ins_main_choices);
    EXPECT_TRUE(window->handle_key(27, 27, 8));
    EXPECT_TRUE(window->handle_key(13, 13, 8));
    window->handle_command(ins_main_cancel);
    cmnd_registry_instance().begin_command(cmnd_quit);
    EXPECT_EQ(steps_log, (calls{"A can_leave 1", "A can_leave 2", "A can_leave 2", "A can_leave 1", "A can_leave 2",
                                "A can_leave 0", "A can_leave 0"}));
    EXPECT_EQ(window->current_step(), wizard.at(0));
    EXPECT_FALSE(app_quit_requested());

    // The step's own move is not asked.
    steps_log.clear();
    wizard.at(0)->page_result = wizard.at(1);
    run_frame();
    EXPECT_EQ(steps_log, (calls{"A update_header", "A leave", "B enter", "B build_screen_body", "A body deleted"}));
    EXPECT_EQ(window->current_step(), wizard.at(1));
}

TEST_F(InstallerMainWindow, QuittingLeavesTheStepFirstExceptForNextOnAQuitPage)
{
    // The quit flag stays set for the process: each case runs in a child.
    auto quit_case = [this](const std::function<void(test_wizard&)>& act, const calls& expected) {
        EXPECT_EXIT(
            {
                test_wizard wizard({"A"}, steps_log);
                open(wizard);
                run_frame();
                steps_log.clear();
                act(wizard);
                std::exit(steps_log == expected && app_quit_requested() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    };
    // The page names the quit target: leave, then the request.
    quit_case(
        [this](test_wizard& wizard) {
            wizard.at(0)->page_result = wizard_target_quit;
            run_frame();
        },
        {"A update_header", "A leave"});
    // Next on a quit page: neither asked nor left.
    quit_case(
        [this](test_wizard& wizard) {
            wizard.at(0)->fill = [](wizard_header& page) { page.next = wizard_target_quit; };
            run_frame();
            window->handle_command(ins_main_next);
        },
        {"A update_header"});
    // Cancel and the registry's quit command ask with nav_cancel, then leave.
    quit_case([this](test_wizard&) { window->handle_command(ins_main_cancel); }, {"A can_leave 0", "A leave"});
    quit_case([](test_wizard&) { cmnd_registry_instance().begin_command(cmnd_quit); }, {"A can_leave 0", "A leave"});
}

TEST_F(InstallerMainWindow, ControlValuesTextsAndCommandStatesFollowThePage)
{
    std::vector<std::string> labels;
    for (int i = 0; i < 12; ++i)
        labels.push_back("S" + std::to_string(i));
    test_wizard wizard(labels, steps_log);
    test_wizard other({"X"}, steps_log);
    wizard_header shown;
    wizard.at(2)->fill = [&](wizard_header& page) { page = shown; };
    open(wizard);
    window->navigate(wizard.at(2), nav_forward);
    for (int i = 0; i < 12; ++i)
        shown.choice_labels.push_back("choice " + std::to_string(i));
    run_frame();

    auto value = [&](int id) { return window->get_control_value(id); };
    auto text = [&](int id) {
        std::string out = "stale";
        window->get_text(id, out);
        return out;
    };
    // Ten rows of twelve steps; row 2 current, rows 0 and 1 checked.
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(value(ins_main_step_rows + k), 1.0f) << k;
        EXPECT_EQ(text(ins_main_step_rows + k), "S" + std::to_string(k));
        EXPECT_EQ(value(ins_main_step_checks + k), k < 2 ? 1.0f : 0.0f) << k;
        EXPECT_EQ(value(ins_main_step_looks + k), k == 2 ? 38.0f + k : 49.0f + k) << k;
        EXPECT_EQ(value(ins_main_choices + k), 1.0f) << k;
        EXPECT_EQ(text(ins_main_choices + k), "choice " + std::to_string(k));
    }
    EXPECT_EQ(window->steps_list().size(), 12u);
    EXPECT_EQ(text(12), "");
    EXPECT_EQ(value(ins_main_message), 0.0f);
    EXPECT_EQ(value(ins_main_progress_frame), 0.0f);

    struct {
        float progress;
        std::string message;
        float frame, message_shown;
    } const pages[] = {{0.0f, "", 0.0f, 0.0f}, {0.5f, "hello", 1.0f, 1.0f}, {-1.0f, "x", 0.0f, 1.0f}};
    for (const auto& p : pages) {
        shown.progress = p.progress;
        shown.text = p.message;
        run_frame();
        EXPECT_EQ(value(ins_main_progress_frame), p.frame) << p.progress;
        EXPECT_EQ(value(ins_main_message), p.message_shown) << p.progress;
        if (p.frame != 0.0f) {
            EXPECT_EQ(value(ins_main_progress_value), 0.5f);
        }
    }

    // Back, Next, Cancel, settings: with and without the quit target.
    struct {
        wizard_func* back;
        wizard_func* next;
        int settings;
        bool back_on, next_on, cancel_on;
        float settings_shown;
        const char* next_text;
    } const bars[] = {
        {nullptr, nullptr, 1, false, false, true, 1.0f, "Continue"},
        {wizard.at(1), wizard.at(3), 0, true, true, true, 0.0f, "Continue"},
        {wizard.at(1), wizard_target_quit, 1, true, true, false, 0.0f, "Quit"},
        {nullptr, wizard_target_launch, 1, false, true, true, 1.0f, "Continue"},
    };
    for (const auto& b : bars) {
        shown.back = b.back;
        shown.next = b.next;
        shown.show_settings = b.settings;
        run_frame();
        EXPECT_EQ(window->is_command_enabled(ins_main_back), b.back_on);
        EXPECT_EQ(window->is_command_enabled(ins_main_back_disabled), b.back_on);
        EXPECT_EQ(value(ins_main_back_switch), b.back_on ? 77.0f : 78.0f);
        EXPECT_EQ(window->is_command_enabled(ins_main_next), b.next_on);
        EXPECT_EQ(window->is_command_enabled(ins_main_next_disabled), b.next_on);
        EXPECT_EQ(value(ins_main_next_switch), b.next_on ? 80.0f : 81.0f);
        EXPECT_EQ(window->is_command_enabled(ins_main_cancel), b.cancel_on);
        EXPECT_EQ(value(ins_main_settings), b.settings_shown);
        EXPECT_EQ(text(ins_main_next), b.next_text);
        EXPECT_EQ(text(ins_main_next_disabled), b.next_text);
    }
    EXPECT_TRUE(window->is_command_enabled(ins_main_settings));
    EXPECT_EQ(value(5000), 0.0f);
    EXPECT_EQ(text(5000), "");

    // A step outside the wizard shown: no current row, no check marks.
    window->navigate(other.at(0), nav_forward);
    run_frame();
    EXPECT_EQ(window->current_index(), 0);
    EXPECT_EQ(window->steps_list(), (std::vector<std::string>{"X"}));
}

TEST_F(InstallerMainWindow, KeysRunBackAndNextOnlyWhenEnabledAndOnlyOnKeyDown)
{
    test_wizard wizard({"A", "B", "C"}, steps_log);
    open(wizard);
    window->navigate(wizard.at(1), nav_forward);
    bool enabled = false;
    wizard.at(1)->fill = [&](wizard_header& page) {
        if (enabled) {
            page.back = wizard.at(0);
            page.next = wizard.at(2);
        }
    };
    run_frame();
    // A page without targets: Escape and Enter do nothing and are not used.
    for (int code : {27, 13, 187})
        EXPECT_FALSE(window->handle_key(code, code, 8)) << code;
    EXPECT_EQ(window->current_step(), wizard.at(1));

    enabled = true;
    run_frame();
    EXPECT_FALSE(window->handle_key(13, 13, 16)); // key-up
    EXPECT_FALSE(window->handle_key('a', 'A', 8));
    EXPECT_EQ(window->current_step(), wizard.at(1));
    EXPECT_TRUE(window->handle_key(13, 187, 8));
    EXPECT_EQ(window->current_step(), wizard.at(2));
    window->navigate(wizard.at(1), nav_back);
    run_frame();
    EXPECT_TRUE(window->handle_key(27, 27, 8));
    EXPECT_EQ(window->current_step(), wizard.at(0));

    // A choice without target and unknown commands do nothing.
    window->navigate(wizard.at(1), nav_forward);
    wizard.at(1)->fill = [](wizard_header& page) {
        page.choice_labels = {"a", "b"};
        page.choice_targets = {nullptr};
    };
    run_frame();
    steps_log.clear();
    for (int id : std::vector<int>{ins_main_choices, ins_main_choices + 1, ins_main_choices + 9, ins_main_back_disabled,
                   ins_main_next_disabled, 2, 500})
        window->handle_command(id);
    EXPECT_TRUE(steps_log.empty());
    // The quit command's handler answers only id 1.
    window->command_begins(2);
    EXPECT_TRUE(steps_log.empty());
}

// The settings button opens the settings popup, 600 x 380 on the modal
// layer; the popup owns itself from then on.
// A done step's tick keeps clear of its label, also of one that fills the
// rest of its row (it wraps rather than reach the tick): the frame draws no
// label glyph next to the tick. (Without the image cache the tick itself is
// 0 wide here; the room beside it is what is looked at.)
TEST_F(InstallerMainWindow, ADoneStepsTickKeepsClearOfALabelThatFillsItsRow)
{
    test_wizard wizard({"Welcome", "Checking the download servers and their mirrors", "Install"}, steps_log);
    open(wizard);
    window->navigate(wizard.at(2), nav_forward);
    run_frame();

    const gui_rect screen{0, 0, 1200, 800};
    // The widgets the frame draws under `root`, in tree order.
    std::function<void(gui_widget*, const gui_rect&, std::vector<gui_widget*>&)> drawn =
            [&](gui_widget* widget, const gui_rect& visible, std::vector<gui_widget*>& out) {
                const gui_rect shown = gui_rect_intersect(widget->rect(), visible);
                if (widget->alpha() <= 0.0f || gui_rect_is_empty(shown))
                    return;
                out.push_back(widget);
                for (gui_widget* child : widget->children())
                    drawn(child, shown, out);
            };
    std::vector<gui_widget*> shown;
    drawn(window->root_widget(), screen, shown);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(wizard.at(k)->label);
        auto look = std::find_if(shown.begin(), shown.end(),
                                 [&](gui_widget* w) { return w->id() == ins_main_row_normal + k; });
        ASSERT_NE(look, shown.end());
        std::vector<gui_widget*> in_row;
        drawn(*look, screen, in_row);
        auto check = std::find_if(in_row.begin(), in_row.end(),
                                  [&](gui_widget* w) { return w->id() == ins_main_step_checks + k; });
        ASSERT_NE(check, in_row.end()) << "a done step shows its tick";
        gui_widget* tick = *check;
        while (tick && !dynamic_cast<gui_image*>(tick))
            tick = tick->children().empty() ? nullptr : tick->children().front();
        auto label = std::find_if(in_row.begin(), in_row.end(),
                                  [](gui_widget* w) { return dynamic_cast<gui_text*>(w) != nullptr; });
        ASSERT_NE(tick, nullptr);
        ASSERT_NE(label, in_row.end());
        EXPECT_GE((*label)->rect().left, tick->rect().right + 4) << "the label's rectangle keeps clear of the tick";
        // Its glyphs stay inside that rectangle, and nothing lies over another.
        for (const std::string& fault : gui_text_fit::faults(*look, screen))
            ADD_FAILURE() << fault;
    }
}

TEST_F(InstallerMainWindow, TheSettingsButtonOpensTheSettingsPopup)
{
    test_wizard wizard({"A"}, steps_log);
    open(wizard);
    run_frame();
    gui_floating_window_mgr& manager = gui_window_mgr();
    const std::size_t before = manager.desktop()->windows().size();
    steps_log.clear();
    window->handle_command(ins_main_settings);
    ASSERT_EQ(manager.desktop()->windows().size(), before + 1);
    gui_floating_window_controller* shown = manager.desktop()->windows().front();
    auto* settings = dynamic_cast<ins_ui_settings*>(shown->wrapped());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(shown->layer(), 2);
    gui_rect bounds;
    manager.get_window_bounds(settings, bounds);
    EXPECT_EQ(bounds.right - bounds.left, 600);
    EXPECT_EQ(bounds.top - bounds.bottom, 380);
    EXPECT_TRUE(steps_log.empty()) << "no step is left";
    manager.remove_window(settings, true);
    run_frame();
}

} // namespace
