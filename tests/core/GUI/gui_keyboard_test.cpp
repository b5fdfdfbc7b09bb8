/*
 * Tests the keyboard path of the toolkit. A key sent through gui_dispatch_command goes first to
 * the focus holder and then up through its ancestors. Each ancestor sees it only if its command
 * mask allows it, and the walk stops at the first widget that takes it. Other tests check that
 * focus moves up to the nearest ancestor that takes focus when the holder releases it or is
 * deleted, and that Tab and Shift+Tab cycle the focus. The Keys fixture makes a 100 x 100 top
 * widget the root of a controller that is the desktop root. KeyBindings also installs the
 * toolkit's hooks, so the binding table reaches a key only after the toolkit has declined it.
 */
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_hooks.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/cmnd_registry.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/sklm_key_codes.h"
#include "support/hook_fills.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gui_test::controller;
using gui_test::log_lines;
using gui_test::widget;

// Short names for the down and up flags, or'd with modifiers into the third argument of
// gui_dispatch_command.
constexpr int key_down = gui_key_down;
constexpr int key_up = gui_key_up;

// Hears focus changes as "old -> new".
class focus_lines : public gui_focus_listener {
public:
    // The listener does not own the log, so the log must outlive it.
    explicit focus_lines(log_lines* log) : log(log) {}
    void focus_changed(gui_commander* old_holder, gui_commander* new_holder) override
    {
        log->push_back(name_of(old_holder) + " -> " + name_of(new_holder));
    }
    // A null holder is written as "none", so a change from or to no holder still gives one
    // readable line.
    static std::string name_of(gui_commander* c) { return c ? c->describe() : "none"; }
    log_lines* log;
};

class Keys : public gui_test::toolkit_test {
protected:
    // Making the controller the desktop root gives the dispatch a focus root; without one, keys
    // are not taken, as the first test checks at its end.
    Keys()
    {
        top = new widget("top", nullptr, &log);
        top->set_rect({0, 0, 100, 100});
        owner.set_root_widget(top);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
    }
    // The default 10 x 10 rectangle gives the widget a size; the Tab test shows that a group with
    // no size is skipped along with its children.
    widget* focusable(const char* name, gui_widget* parent, const gui_rect& r = {0, 0, 10, 10}, int flags = 0)
    {
        auto* w = new widget(name, parent, &log, flags);
        w->takes_focus = true;
        w->set_rect(r);
        return w;
    }
    // Tab is code 9 in both arguments; both the down and the up are expected to be taken, so every
    // call also checks that the top controller handles Tab.
    void tab(int modifiers = 0)
    {
        EXPECT_TRUE(gui_dispatch_command(9, 9, key_down | modifiers));
        EXPECT_TRUE(gui_dispatch_command(9, 9, key_up | modifiers));
    }

    controller owner{"c", nullptr};
    widget* top = nullptr;
};

TEST_F(Keys, TheHolderSeesAKeyFirstThenItsAncestorsByTheirMasks)
{
    auto* form = new widget("form", top, &log);
    widget* field = focusable("field", form);
    // Letters are cleared from the form's mask, so 'a' (logged as 65, the second argument) skips
    // the form while Enter (13) reaches it; top keeps its default mask and sees both.
    form->set_command_mask(gui_keys_all & ~gui_keys_letters);
    ASSERT_TRUE(gui_commander::take_focus(field));

    log.clear();
    // No widget here takes keys, so the key climbs to top and the dispatch reports it as not
    // taken.
    EXPECT_FALSE(gui_dispatch_command('a', 'A', key_down));
    EXPECT_EQ(log, (log_lines{"field key 65", "top key 65"})) << "the form does not look at letters";
    log.clear();
    EXPECT_FALSE(gui_dispatch_command(0, 13, key_down));
    EXPECT_EQ(log, (log_lines{"field key 13", "form key 13", "top key 13"}));

    // Once the form takes keys, the walk stops there: top no longer sees 13, and the dispatch
    // returns true.
    form->takes_keys = true;
    log.clear();
    EXPECT_TRUE(gui_dispatch_command(0, 13, key_down));
    EXPECT_EQ(log, (log_lines{"field key 13", "form key 13"}));

    // With no root controller there is no focus root, so even a key the form would take is
    // refused.
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    EXPECT_FALSE(gui_dispatch_command(0, 13, key_down)) << "no focus root";
}

TEST_F(Keys, ReleasingTheFocusStopsAtTheFirstAncestorThatTakesIt)
{
    widget* group = focusable("group", top);
    auto* plain = new widget("plain", group, &log);
    widget* field = focusable("field", plain);
    ASSERT_TRUE(gui_commander::take_focus(field));
    log_lines heard;
    focus_lines listener(&heard);
    log.clear();
    // Only the field hears focus_lost; plain does not take focus, so focus climbs past it to
    // group, and the listener hears exactly that one change.
    gui_commander::release_focus(field);
    EXPECT_EQ(log, (log_lines{"field focus_lost"}));
    EXPECT_TRUE(group->has_focus());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], field->describe() + " -> " + group->describe());
}

TEST_F(Keys, AFocusedWidgetDeletedLeavesTheFocusAbove)
{
    widget* group = focusable("group", top);
    widget* field = focusable("field", group);
    ASSERT_TRUE(gui_commander::take_focus(field));
    // Deleting the holder moves the focus to group, so the next key (X, 88) starts its climb at
    // group instead of field.
    delete field;
    EXPECT_TRUE(group->has_focus());
    log.clear();
    EXPECT_FALSE(gui_dispatch_command('x', 'X', key_down));
    EXPECT_EQ(log, (log_lines{"group key 88", "top key 88"}));
    // With field gone, group is the only candidate and Tab lands on it again.
    tab();
    EXPECT_TRUE(group->has_focus()) << "the only candidate left";
}

TEST_F(Keys, TabWalksTheFocusGroupRoundBothWays)
{
    auto* group = new widget("group", top, nullptr, gui_flag_focus_group);
    group->set_rect({0, 0, 100, 50});
    widget* a = focusable("A", group);
    auto* box = new widget("box", group);
    box->set_rect({0, 0, 10, 10});
    // B sits inside box, which neither takes focus nor is a group, yet the walk still goes A, B, C
    // in tree order.
    widget* b = focusable("B", box);
    widget* c = focusable("C", group);
    widget* outside = focusable("outside", top, {0, 60, 10, 70});
    auto* empty_group = new widget("empty group", top, nullptr, gui_flag_focus_group);
    focusable("in empty group", empty_group); // the group has no size: skipped with its children

    ASSERT_TRUE(gui_commander::take_focus(a));
    tab();
    EXPECT_TRUE(b->has_focus());
    tab();
    EXPECT_TRUE(c->has_focus());
    tab();
    EXPECT_TRUE(a->has_focus()) << "wraps round";
    // Shift+Tab walks backwards, so from A it wraps round to C.
    tab(gui_key_shift);
    EXPECT_TRUE(c->has_focus());

    // The holder's own group is the scope; without one, the root widget's tree.
    ASSERT_TRUE(gui_commander::take_focus(outside));
    std::vector<gui_widget*> candidates;
    gui_focus_candidates(top, candidates);
    EXPECT_EQ(candidates, (std::vector<gui_widget*>{outside})) << "a group that does not take the focus is left out";
    // Outside is the single candidate, so Tab leaves the focus where it was.
    tab();
    EXPECT_TRUE(outside->has_focus());

    // A holder that is no candidate (the controller) goes to the first one.
    group->set_alpha(1.0f);
    // D is created after the controller takes the focus and is still reached, so the candidates
    // are gathered again on each Tab.
    ASSERT_TRUE(gui_commander::take_focus(&owner));
    auto* second_group_member = focusable("D", top, {20, 60, 30, 70});
    tab();
    EXPECT_TRUE(outside->has_focus());
    tab();
    EXPECT_TRUE(second_group_member->has_focus());
}

TEST_F(Keys, OnlyTheTopLevelControllerMovesTheFocusOnTabKeyDown)
{
    controller inner("inner", nullptr);
    auto* inner_root = new widget("inner root", nullptr);
    inner_root->set_rect({0, 0, 50, 50});
    inner.set_root_widget(inner_root);
    inner_root->set_parent(top);
    // Inner's root is parented under top and inner is added as a child controller, so A and B are
    // in top's tree.
    owner.add_child_controller(&inner, true, top);
    widget* a = focusable("A", inner_root);
    widget* b = focusable("B", inner_root);
    ASSERT_TRUE(gui_commander::take_focus(a));

    // Tab key-down is refused by the child controller; only owner moves the focus.
    EXPECT_FALSE(inner.handle_key(9, 9, key_down)) << "a child controller leaves Tab to the top";
    // Owner takes the Tab key-up without moving the focus, as the next check shows.
    EXPECT_TRUE(owner.handle_key(9, 9, key_up)) << "a Tab key-up is taken";
    EXPECT_TRUE(a->has_focus());
    // Escape (27) is not taken by the controller.
    EXPECT_FALSE(owner.handle_key(27, 27, key_down));
    tab();
    EXPECT_TRUE(b->has_focus());
    // Inner is a local and is destroyed at the end of the test while owner and top live on in the
    // fixture, so it is unhooked here first.
    inner_root->set_parent(nullptr);
    owner.child_removed(&inner);
}

// The key path from the bindings: the toolkit sees every key first.
class KeyBindings : public Keys {
protected:
    KeyBindings()
    {
        // The table is copied before load_defaults replaces its bindings; the destructor releases
        // the defaults and then copies the saved table back.
        saved_bindings = key_binding_table_instance();
        gui_install_hooks();
        key_binding_table_instance().load_defaults();
        app_shell_ui().app_state = app_state_running;
    }
    ~KeyBindings() override
    {
        app_shell_ui().app_state = saved_state;
        key_binding_table_instance().release_all();
        key_binding_table_instance() = saved_bindings;
    }
    // The toolkit's installation goes with the test.
    hook_install_scope installed;
    key_binding_table saved_bindings;
    // Member initialisers run before the constructor body, so this holds the app state from before
    // the body sets it to running.
    int saved_state = app_shell_ui().app_state;
};

TEST_F(KeyBindings, AKeyTheToolkitTakesNeverBeginsACommand)
{
    widget* field = focusable("field", top);
    ASSERT_TRUE(gui_commander::take_focus(field));
    field->takes_keys = true;
    // Field takes Escape, so the binding never begins the menu command and its press count stays
    // 0.
    key_binding_table_instance().handle_key(27, SKLM_VK_ESCAPE, sklm_DownFlag);
    EXPECT_EQ(cmnd_registry_instance().press_count(cmnd_menu), 0);
    key_binding_table_instance().handle_key(27, SKLM_VK_ESCAPE, sklm_UpFlag);

    field->takes_keys = false;
    // Now nothing takes Escape: the binding begins cmnd_menu (count 1), and the key-up ends it
    // (count 0).
    key_binding_table_instance().handle_key(27, SKLM_VK_ESCAPE, sklm_DownFlag);
    EXPECT_EQ(cmnd_registry_instance().press_count(cmnd_menu), 1) << "not taken: the binding begins its command";
    key_binding_table_instance().handle_key(27, SKLM_VK_ESCAPE, sklm_UpFlag);
    EXPECT_EQ(cmnd_registry_instance().press_count(cmnd_menu), 0);

    // A character above 127 reaches the toolkit as 0.
    log.clear();
    // The widgets log the second argument, so 69 is the 'E' key code passed here; field no longer
    // takes keys, so top sees the key too.
    key_binding_table_instance().handle_key(0xe9, 'E', sklm_DownFlag);
    EXPECT_EQ(log, (log_lines{"field key 69", "top key 69"}));
}

} // namespace
