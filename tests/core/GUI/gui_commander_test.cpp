/*
 * Focus and key handling of commanders is tested over a fixed tree under one root controller.
 * take_focus moves the holder and the focus path, logs focus_lost on the widget that loses it and
 * tells listeners of each change. Refused targets change nothing. Focus moves up when its holder
 * is reparented or deleted. Keys go from the holder upward, filtered by each command mask. Every
 * widget writes to one shared log, which SetUp clears, so each test sees only its own events.
 */
#include "core/GUI/gui_commander.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_hooks.h"
#include "core/ui/app_ui_services.h"
#include "gui_test_support.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using gui_test::widget;

class focus_log : public gui_focus_listener {
public:
    // The pairs are kept in the order of the changes, so a test can check both the count and the
    // last move.
    void focus_changed(gui_commander* old_holder, gui_commander* new_holder) override
    {
        changes.emplace_back(old_holder, new_holder);
    }
    std::vector<std::pair<gui_commander*, gui_commander*>> changes;
};

// The root controller "c" with the tree
//   top -> p (takes focus) -> q -> h (takes focus)
//       -> x
//       -> refusing (lets no child focus) -> k (takes focus)
class Focus : public gui_test::toolkit_test {
protected:
    // k takes focus but sits under refusing, so it shows a refusal that comes from a parent rather
    // than from the target.
    void SetUp() override
    {
        root = new gui_test::controller("c", &log);
        top = new widget("top", nullptr, &log);
        p = new widget("p", top, &log);
        q = new widget("q", p, &log);
        h = new widget("h", q, &log);
        x = new widget("x", top, &log);
        refusing = new widget("refusing", top, &log);
        k = new widget("k", refusing, &log);
        p->takes_focus = h->takes_focus = k->takes_focus = true;
        refusing->lets_children_focus = false;
        root->set_root_widget(top);
        gui_set_root_controller(root, gui_root_mode_desktop);
        log.clear();
    }
    // A test may delete the root and set the pointer to null; deleting null here then does
    // nothing.
    void TearDown() override
    {
        gui_test::toolkit_test::TearDown();
        delete root;
    }

    gui_test::controller* root;
    widget* top;
    widget* p;
    widget* q;
    widget* h;
    widget* x;
    widget* refusing;
    widget* k;
};

TEST_F(Focus, TakeFocusMovesThePathAndTellsTheListeners)
{
    focus_log listener;
    EXPECT_EQ(gui_get_focus_root(), root);
    EXPECT_EQ(gui_get_focus_holder(), root);
    EXPECT_TRUE(root->has_focus());

    // The root controller holds focus at first, so taking it for h logs focus_lost on c once. p
    // lies on the path without holding focus.
    EXPECT_TRUE(gui_commander::take_focus(h));
    EXPECT_EQ(log, (gui_test::log_lines{"c focus_lost"}));
    EXPECT_EQ(gui_get_focus_holder(), h);
    EXPECT_TRUE(h->has_focus());
    EXPECT_FALSE(p->has_focus());
    EXPECT_TRUE(p->on_focus_path());
    EXPECT_EQ(root->focused_child(), top);
    EXPECT_EQ(listener.changes, (std::vector<std::pair<gui_commander*, gui_commander*>>{{root, h}}));

    // Taking it again: true, nobody loses it, nobody hears of it.
    log.clear();
    // Taking focus a second time still returns true, but it logs nothing and tells no listener.
    EXPECT_TRUE(gui_commander::take_focus(h));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(listener.changes.size(), 1u);

    EXPECT_TRUE(gui_commander::take_focus(p));
    EXPECT_EQ(log, (gui_test::log_lines{"h focus_lost"}));
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_EQ(listener.changes.back(), (std::pair<gui_commander*, gui_commander*>{h, p}));
}

TEST_F(Focus, RefusedTakeFocusChangesNothing)
{
    focus_log listener;
    ASSERT_TRUE(gui_commander::take_focus(h));
    log.clear();
    listener.changes.clear();

    widget detached("detached", nullptr, &log);
    detached.takes_focus = true;
    struct row {
        const char* what;
        gui_commander* target;
    };
    // An outside widget, a child of a refusing parent, a widget that takes no focus, and null are
    // each refused, with no log entry and no listener call.
    for (const row& r : {row{"outside the active tree", &detached}, row{"under a parent refusing child focus", k},
                         row{"refusing the focus itself", q}, row{"none", nullptr}}) {
        EXPECT_FALSE(gui_commander::take_focus(r.target)) << r.what;
        EXPECT_EQ(gui_get_focus_holder(), h) << r.what;
        EXPECT_TRUE(log.empty()) << r.what;
        EXPECT_TRUE(listener.changes.empty()) << r.what;
    }
}

// A press in the main window that no widget takes: core/ui asks the toolkit,
// through the hook it fills, to give the focus back to the root controller.
TEST_F(Focus, APressThatNoWidgetTakesGivesTheFocusToTheRootController)
{
    hook_install_scope installed;
    gui_install_hooks();
    const auto& root_takes_focus = app_ui_service_hooks().gui_root_commander_take_focus;
    ASSERT_TRUE(gui_commander::take_focus(h));
    log.clear();
    EXPECT_TRUE(root_takes_focus());
    EXPECT_EQ(gui_get_focus_holder(), root);
    EXPECT_EQ(log, (gui_test::log_lines{"h focus_lost"}));

    // With no root controller, the hook returns false.
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    EXPECT_FALSE(root_takes_focus()) << "no root controller";
}

TEST_F(Focus, ReparentingTheHolderLeavesFocusWithTheNearestAcceptingAncestor)
{
    focus_log listener;
    ASSERT_TRUE(gui_commander::take_focus(h));
    log.clear();
    listener.changes.clear();

    // q takes no focus, so the focus climbs past it to p.
    h->set_parent(x);
    EXPECT_EQ(log, (gui_test::log_lines{"h focus_lost"}));
    EXPECT_EQ(gui_get_focus_holder(), p); // q does not take the focus
    EXPECT_EQ(q->focused_child(), nullptr);
    EXPECT_TRUE(listener.changes.empty()); // a parent change tells no listener

    // Off the focus path a focused-child link only remembers where the focus goes.
    log.clear();
    // x is off the path, so the link is stored and true is returned, but the holder stays p.
    EXPECT_TRUE(x->set_focused_child(h));
    EXPECT_EQ(gui_get_focus_holder(), p);
    // On the path the deepest commander below the new child takes it.
    EXPECT_TRUE(top->set_focused_child(x));
    EXPECT_EQ(gui_get_focus_holder(), h);
    EXPECT_EQ(log, (gui_test::log_lines{"p focus_lost"}));
    EXPECT_FALSE(top->set_focused_child(refusing)); // nothing below it may take it
    EXPECT_EQ(gui_get_focus_holder(), h);
}

TEST_F(Focus, DeletingTheHolderOrItsBranchMovesTheFocusUp)
{
    ASSERT_TRUE(gui_commander::take_focus(h));
    log.clear();
    delete q;
    // Deleting q logs q's deletion before h's focus_lost and h's deletion, and leaves p as the
    // holder.
    EXPECT_EQ(log, (gui_test::log_lines{"q deleted", "h focus_lost", "h deleted"}));
    EXPECT_EQ(gui_get_focus_holder(), p);
    delete p;
    EXPECT_EQ(gui_get_focus_holder(), root);
}

TEST_F(Focus, ReplacingAFocusedRootWidgetLeavesTheFocusWithItsController)
{
    top->takes_focus = true;
    ASSERT_TRUE(gui_commander::take_focus(top));
    log.clear();
    // Replacing the root widget deletes the old top first, and the focus falls back to the
    // controller.
    root->set_root_widget(new widget("new top", nullptr, &log));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "top deleted");
    EXPECT_EQ(gui_get_focus_holder(), root);
}

TEST_F(Focus, KeysGoToTheHolderFirstThenUpThroughEachMask)
{
    ASSERT_TRUE(gui_commander::take_focus(h));
    log.clear();
    // q's mask drops letters, so 'a' skips q and nobody takes it, giving false. The key is logged
    // by its second argument, 'A' = 65.
    q->set_command_mask(gui_keys_all & ~gui_keys_letters);
    EXPECT_FALSE(root->dispatch_key('a', 'A', gui_key_down));
    EXPECT_EQ(log, (gui_test::log_lines{"h key 65", "p key 65", "top key 65"}));
    log.clear();
    p->takes_keys = true;
    EXPECT_TRUE(root->dispatch_key('a', 'A', gui_key_down));
    EXPECT_EQ(log, (gui_test::log_lines{"h key 65", "p key 65"}));
    log.clear();
    // Escape, 27, is not a letter, so it passes q's mask; p takes keys, so dispatch stops there.
    EXPECT_TRUE(root->dispatch_key(0, 27, gui_key_down)); // Escape passes q's mask
    EXPECT_EQ(log, (gui_test::log_lines{"h key 27", "q key 27", "p key 27"}));
}

TEST_F(Focus, TheTreeListsControllersInPlaceOfTheirRootWidgets)
{
    auto* child = new gui_test::controller("child", &log);
    child->set_root_widget(new widget("child top", nullptr, &log));
    // A child controller stands in the tree in place of its root widget: x lists the controller,
    // and the controller lists its root widget.
    root->add_child_controller(child, true, x);
    child->root_widget()->set_parent(x);
    std::vector<gui_commander*> listed;
    x->list_children(listed);
    EXPECT_EQ(listed, (std::vector<gui_commander*>{child}));
    child->list_children(listed);
    EXPECT_EQ(listed, (std::vector<gui_commander*>{child->root_widget()}));
    EXPECT_EQ(child->commander_parent(), x);
    EXPECT_EQ(child->root_widget()->commander_parent(), child);
    EXPECT_EQ(child->root_widget()->get_controller(), child);
    EXPECT_EQ(x->get_controller(), root);
    EXPECT_EQ(child->describe(), "WC:child");
}

TEST_F(Focus, DeletingTheFocusRootControllerClearsIt)
{
    ASSERT_TRUE(gui_commander::take_focus(h));
    log.clear();
    // Deleting the root controller clears the focus root, the root controller and the holder.
    delete root;
    root = nullptr;
    EXPECT_EQ(gui_get_focus_root(), nullptr);
    EXPECT_EQ(gui_get_root_controller(), nullptr);
    EXPECT_EQ(gui_get_focus_holder(), nullptr);
}

} // namespace
