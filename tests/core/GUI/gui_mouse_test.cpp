/*
 * Tests pointer handling. gui_mouse_down, gui_mouse_drag and gui_mouse_up offer each event to the
 * deepest widget under the pointer and then to its ancestors until one takes it, and the widgets'
 * controller hears the ids pressed and released. The tests cover double-click timing, hit
 * barriers, a press handed to a scrolling parent, and widgets removed or deleted mid-press. They
 * also cover held-button repeats, drag and drop, overlays, focus dropped on a click elsewhere,
 * lookups of wheel, cursor and help text, and gesture detectors that take or give back a press.
 * mouse_widget writes each call as "name event" into one shared log, so the tests check the order
 * of events across widgets and controllers. The down, drag, up and wheel functions return 0 when
 * the event was taken and 1 when it was not.
 */
#include "core/GUI/gui_mouse.h"

#include "core/GUI/gui_gesture_detector.h"
#include "core/GUI/gui_unary_container.h"
#include "core/GUI/gui_widget_controller.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using gui_test::log_lines;

// A widget that logs its mouse events and takes presses when told to.
class mouse_widget : public gui_test::widget {
public:
    // The id defaults to -1, which is what the controller logs as "pressed -1" for widgets made
    // without one.
    mouse_widget(std::string name, gui_widget* parent, log_lines* log, int flags = 0, int id = -1)
        : widget(std::move(name), parent, log, flags, id)
    {
    }
    // The override is empty, so a layout pass does none of the base widget's layout work on these
    // widgets.
    void layout() override {}
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override
    {
        write("down " + std::to_string(clicks));
        // The answer is read before on_down runs, because the action may delete this widget and
        // with it takes_press.
        gui_mouse_result answer = takes_press ? gui_handled : gui_not_handled;
        // Copying on_down into a local keeps the function alive while it runs, even if it deletes
        // the widget that holds the member.
        if (std::function<void()> action = on_down)
            action(); // may delete this widget
        return answer;
    }
    gui_mouse_result mouse_drag(float x, float y, int button) override
    {
        write("drag " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
        return keeps_drag ? gui_handled : gui_not_handled;
    }
    void mouse_up(float, float, int) override { write("up"); }
    void mouse_cancel(int) override { write("cancel"); }
    void mouse_hover(float, float) override { write("hover"); }
    gui_mouse_result mouse_wheel(float, float, int clicks) override
    {
        write("wheel " + std::to_string(clicks));
        return takes_wheel ? gui_handled : gui_not_handled;
    }
    // drag_enter, drag_over and drop all return drop_answer, which is 1 by default for every
    // widget, the root included.
    int drag_enter(float, float, gui_drag_data*) override
    {
        write("drag_enter");
        return drop_answer;
    }
    int drag_over(float, float, gui_drag_data*) override
    {
        write("drag_over");
        return drop_answer;
    }
    void drag_leave(gui_drag_data*) override { write("drag_leave"); }
    int drop(float, float, gui_drag_data*) override
    {
        write("drop");
        return drop_answer;
    }
    void overlay_dismissed() override { write("overlay_dismissed"); }
    bool keeps_focus_on_click() override { return keeps_focus; }

    // Lines read "name what"; a widget made with a null log writes nothing.
    void write(const std::string& what)
    {
        if (log)
            log->push_back(name + " " + what);
    }

    bool takes_press = true;
    bool keeps_drag = true;
    bool takes_wheel = false;
    bool keeps_focus = false;
    int drop_answer = 1;
    std::function<void()> on_down;
};

// Hears presses and releases of its widgets.
class pressing_controller : public gui_test::controller {
public:
    using controller::controller;
    // These lines go through write, so they carry the controller's name, as in "c pressed 5".
    void widget_pressed(int id) override { write("pressed " + std::to_string(id)); }
    void widget_released(int id) override { write("released " + std::to_string(id)); }
};

class payload : public gui_drag_data {
public:
    explicit payload(log_lines* log) : log(log) {}
    void drop_done() override { log->push_back("payload drop_done"); }
    void drop_cancelled() override { log->push_back("payload drop_cancelled"); }
    void drag_finished() override { log->push_back("payload drag_finished"); }
    log_lines* log;
};

// A 200 x 200 desktop with the controller's root over it.
class Mouse : public gui_test::toolkit_test {
protected:
    // The root does not take presses, so a press that no widget takes comes back as 1; the log is
    // cleared after the first frame so each test starts empty.
    Mouse()
    {
        root = new mouse_widget("root", nullptr, &log);
        root->takes_press = false;
        owner.set_root_widget(root);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
        frame({0, 0, 200, 200});
        log.clear();
    }
    // Clears the mouse state so that a press or drag left by one test does not reach the next.
    ~Mouse() override { gui_reset_mouse_state(); }

    mouse_widget* add(const char* name, gui_widget* parent, const gui_rect& r, int flags = 0, int id = -1)
    {
        auto* w = new mouse_widget(name, parent, &log, flags, id);
        w->set_rect(r);
        return w;
    }
    // The event time is the frame timer's elapsed value, which the fixture's clock sets.
    app_mouse_event at(float x, float y, int button = 0)
    {
        app_mouse_event e;
        e.x = x, e.y = y, e.button = button, e.time = app_frame_timer().elapsed;
        return e;
    }
    // A press a second after the last one: never a double click.
    int down(float x, float y, int button = 0)
    {
        // Each press moves the clock a whole second on (101, 102, ...), which the double-click
        // test shows is too late to pair.
        clock.set(seconds += 1.0);
        return gui_mouse_down(at(x, y, button), 1);
    }
    int drag(float x, float y, int button = 0) { return gui_mouse_drag(at(x, y, button)); }
    int up(float x, float y, int button = 0) { return gui_mouse_up(at(x, y, button)); }

    gui_test::frame_clock clock;
    double seconds = 100.0;
    gui_test::desktop screen{200, 200};
    pressing_controller owner{"c", &log};
    mouse_widget* root;
};

TEST_F(Mouse, QuickNearPressesCountAsDoubleClicks)
{
    mouse_widget* w = add("w", root, {0, 0, 100, 100});
    struct {
        double time;
        float x, y;
        const char* seen;
    } presses[] = {
        {1.0, 10, 10, "w down 1"}, {1.1, 12, 12, "w down 2"}, {1.2, 14, 10, "w down 2"}, // not beyond one step
        {3.0, 10, 10, "w down 1"}, {3.1, 13, 10, "w down 1"}, // 3 px apart
        {5.0, 10, 10, "w down 1"}, {5.1, 10, 13, "w down 1"}, {5.9, 10, 13, "w down 1"}, // too late
    };
    for (const auto& p : presses) {
        // Pairs count as a double click when they are at most 2 px apart per axis and 0.1 s apart;
        // 3 px apart, or 0.8 s apart (5.1 to 5.9), starts again at 1.
        clock.set(p.time);
        log.clear();
        EXPECT_EQ(gui_mouse_down(at(p.x, p.y), 1), 0);
        up(p.x, p.y);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), p.seen) << p.time;
    }
    // Every press was released, so button 0 holds no pressed widget.
    EXPECT_EQ(gui_mouse_button(0).pressed, nullptr);
    (void)w;
}

TEST_F(Mouse, HitBarrierStopsThePressAboveIt)
{
    mouse_widget* barrier = add("barrier", root, {0, 0, 100, 100}, gui_flag_hit_barrier);
    mouse_widget* inside = add("inside", barrier, {10, 10, 50, 50});
    add("behind", root, {0, 0, 100, 100});
    barrier->takes_press = false;
    inside->takes_press = false;
    // The barrier stops the climb: behind lies under the same point but never hears the press, and
    // root is not reached.
    EXPECT_EQ(down(20, 20), 1) << "nobody took it";
    EXPECT_EQ(log, (log_lines{"inside down 1", "barrier down 1"}));
    up(20, 20);
}

TEST_F(Mouse, AVerticalDragHandsThePressToTheScrollingParent)
{
    // Area takes a press cancelled from a child (id 4); the button (id 5) is cancelled by a
    // vertical move.
    mouse_widget* area = add("area", root, {0, 0, 100, 100}, gui_flag_takes_cancelled_press, 4);
    add("button", area, {10, 10, 50, 50}, gui_flag_cancel_on_v_move, 5);
    down(20, 20);
    drag(20, 25); // 5 px: still the button's
    // From (20, 20) this is 6 px up and 8 px across; the button is cancelled and area gets a down,
    // but this drag itself is not passed on to area.
    drag(28, 26); // 6 px vertically
    drag(28, 40);
    up(28, 40);
    EXPECT_EQ(log, (log_lines{"button down 1", "c pressed 5", "button drag 20,25", "button cancel", "area down 1",
                              "c pressed 4", "c released 5", "area drag 28,40", "area up", "c released 4"}));
}

TEST_F(Mouse, APressedWidgetThatLeavesIsCancelledNeverReleased)
{
    // Removed from its controller: cancelled, and its controller hears it released.
    pressing_controller child("child", &log);
    auto* slot = new gui_wc_placeholder(9, root);
    slot->set_rect({0, 0, 100, 100});
    auto* child_root = new mouse_widget("child root", nullptr, &log, 0, 3);
    child.set_root_widget(child_root);
    // Placeholder 9 in root is the slot where the child controller's root is shown.
    owner.add_child_at(9, &child);
    child_root->set_rect({0, 0, 100, 100});
    log.clear();
    down(20, 20);
    // Removal mid-press cancels the child's root and the child hears released 3; the later drag
    // and up reach no widget.
    owner.remove_child_at(9, &child);
    drag(30, 30);
    up(30, 30);
    EXPECT_EQ(log, (log_lines{"child root down 1", "child pressed 3", "child root cancel", "child released 3",
                              "child deactivated"}));

    // Deleted while pressed: nothing is called on it any more; its controller still hears.
    log.clear();
    mouse_widget* doomed = add("doomed", root, {0, 0, 100, 100}, 0, 6);
    down(20, 20);
    // Nothing is called on a deleted widget, but its controller still hears released 6 on the up.
    delete doomed;
    drag(30, 30);
    up(30, 30);
    EXPECT_EQ(log, (log_lines{"doomed down 1", "c pressed 6", "doomed deleted", "c released 6"}));

    // A press handler that deletes the widget under it.
    log.clear();
    mouse_widget* self_closing = add("self closing", root, {0, 0, 100, 100}, 0, 7);
    self_closing->on_down = [&] { delete self_closing; };
    // A widget deleted in its own press handler does not keep the press: down returns 1, and the
    // controller hears neither pressed nor released.
    EXPECT_EQ(down(20, 20), 1);
    up(20, 20);
    EXPECT_EQ(log, (log_lines{"self closing down 1", "self closing deleted"}));
}

TEST_F(Mouse, AHeldButtonRepeatsOnlyForWidgetsThatAsk)
{
    mouse_widget* slider = add("slider", root, {0, 0, 100, 100}, gui_flag_held_ticks);
    down(20, 20);
    for (int i = 0; i < 3; ++i)
        gui_mouse_held_tick();
    drag(21, 20);       // moved in this frame ...
    gui_mouse_held_tick(); // ... so no repeat in the next tick
    up(21, 20);
    EXPECT_EQ(log, (log_lines{"slider down 1", "c pressed -1", "slider drag 20,20", "slider drag 20,20",
                              "slider drag 20,20", "slider drag 21,20", "slider up", "c released -1"}));

    delete slider;
    add("plain", root, {0, 0, 100, 100});
    log.clear();
    down(20, 20);
    for (int i = 0; i < 3; ++i)
        gui_mouse_held_tick();
    up(20, 20);
    // Without the flag the ticks call nothing, and only down and up are logged.
    EXPECT_EQ(log, (log_lines{"plain down 1", "c pressed -1", "plain up", "c released -1"}));
}

TEST_F(Mouse, DragAndDropVisitsTargetsAndFinishesLast)
{
    payload carried(&log);
    mouse_widget* source = add("source", root, {0, 0, 50, 50});
    mouse_widget* target = add("target", root, {100, 100, 150, 150});
    // Setting drag data in the press handler starts a drag, so down returns 0 and the press ends.
    source->on_down = [&] { gui_set_drag_data(&carried, 0); };
    EXPECT_EQ(down(10, 10), 0);
    EXPECT_EQ(gui_mouse_button(0).pressed, nullptr) << "starting a drag ends the press";
    drag(120, 120);
    drag(121, 121);
    // Leaving the target gives it drag_leave; root, under the pointer alone, gets drag_enter.
    drag(60, 60);  // over the root only
    drag(120, 120);
    EXPECT_EQ(gui_mouse_button(0).drop_target, target);
    up(120, 120);
    // The drop is logged before the payload's drop_done, and drag_finished always comes last.
    EXPECT_EQ(log, (log_lines{"source down 1", "target drag_enter", "target drag_over", "target drag_leave",
                              "root drag_enter", "root drag_leave", "target drag_enter", "target drop",
                              "payload drop_done", "payload drag_finished"}));

    // The target left the tree before the drop.
    log.clear();
    down(10, 10);
    drag(120, 120);
    // Detached before the release, the target gets no drop: the payload is cancelled, then the
    // target hears drag_leave.
    target->set_parent(nullptr);
    up(120, 120);
    EXPECT_EQ(log, (log_lines{"source down 1", "target drag_enter", "payload drop_cancelled", "target drag_leave",
                              "payload drag_finished"}));

    // The target was deleted during the drag.
    log.clear();
    target->set_parent(root);
    down(10, 10);
    drag(120, 120);
    // A deleted target is not called again; the payload hears drop_cancelled twice before
    // drag_finished.
    delete target;
    up(120, 120);
    EXPECT_EQ(log, (log_lines{"source down 1", "target drag_enter", "target deleted", "payload drop_cancelled",
                              "payload drop_cancelled", "payload drag_finished"}));
}

TEST_F(Mouse, OverlayIsAskedFirstAndHoveredOnce)
{
    mouse_widget* popup = add("popup", root, {0, 0, 100, 100});
    mouse_widget* list = add("list", nullptr, {0, 0, 100, 100});
    gui_set_overlay(popup);
    // Setting a second overlay dismisses the first; list has no parent, so it is outside the tree.
    gui_set_overlay(list);
    EXPECT_EQ(log, (log_lines{"popup overlay_dismissed"}));

    // The overlay inside the tree is hovered once, first.
    log.clear();
    gui_set_overlay(popup);
    // Popup is hovered once, as the overlay, and not again as a member of the tree; the hover then
    // goes on to root.
    gui_mouse_hover(10, 10);
    EXPECT_EQ(log, (log_lines{"list overlay_dismissed", "popup hover", "root hover"}));

    log.clear();
    popup->takes_press = false;
    // Popup refuses the press as the overlay, is offered it again from the tree, and root comes
    // after it.
    down(10, 10);
    up(10, 10);
    EXPECT_EQ(log, (log_lines{"popup down 1", "popup down 1", "root down 1"}))
        << "refused by the overlay, then offered by the tree";

    gui_close_overlay();
    EXPECT_EQ(gui_get_overlay(), nullptr);
    // List was never in the tree, so the test deletes it itself.
    delete list;
}

TEST_F(Mouse, AClickElsewhereDropsAFocusThatAsksForIt)
{
    mouse_widget* field = add("field", root, {0, 0, 50, 50});
    mouse_widget* other = add("other", root, {100, 100, 150, 150});
    mouse_widget* sticky = add("sticky", root, {60, 60, 90, 90});
    field->takes_focus = true;
    // Adding gui_keys_drop_focus to the mask asks for the focus to be dropped when a click lands
    // elsewhere.
    field->set_command_mask(gui_keys_all | gui_keys_drop_focus);
    sticky->keeps_focus = true;
    ASSERT_TRUE(gui_commander::take_focus(field));
    // A click on a widget whose keeps_focus_on_click returns true leaves the focus with field.
    down(70, 70);
    up(70, 70);
    EXPECT_TRUE(field->has_focus()) << "a widget that keeps the focus on click";
    // Other does not keep the focus, so the click takes it from field and the controller holds it.
    down(120, 120);
    up(120, 120);
    EXPECT_FALSE(field->has_focus());
    EXPECT_TRUE(owner.has_focus());
    (void)other;
}

TEST_F(Mouse, WheelCursorAndHelpTextAskTheWidgetsUnderThePointer)
{
    mouse_widget* outer = add("outer", root, {0, 0, 100, 100});
    mouse_widget* inner = add("inner", outer, {10, 10, 50, 50});
    outer->takes_wheel = true;
    outer->set_help_text("Outer help");
    inner->cursor_kind = 18;
    log.clear();
    // Inner refuses the wheel and outer takes it, so the call returns 0; at (150, 150) only root
    // is under the pointer, and it refuses.
    EXPECT_EQ(gui_mouse_wheel(20, 20, -2), 0);
    EXPECT_EQ(log, (log_lines{"inner wheel -2", "outer wheel -2"}));
    EXPECT_EQ(gui_mouse_wheel(150, 150, 1), 1);

    int cursor = 3;
    // Inner's cursor kind 18 is returned; at (70, 70) only outer is under the pointer, the lookup
    // returns 1 and the cursor is left as it was.
    EXPECT_EQ(gui_get_cursor(20, 20, cursor), 0);
    EXPECT_EQ(cursor, 18);
    EXPECT_EQ(gui_get_cursor(70, 70, cursor), 1);
    EXPECT_EQ(cursor, 18) << "left unchanged";

    std::string help = "before";
    // Inner has no help text, so the lookup climbs to outer's; outside both widgets the string is
    // left untouched.
    EXPECT_EQ(gui_get_help_text(20, 20, help), 0);
    EXPECT_EQ(help, "Outer help");
    help = "before";
    EXPECT_EQ(gui_get_help_text(150, 150, help), 1);
    EXPECT_EQ(help, "before");

    EXPECT_EQ(gui_mouse_cursor_name(23), "mc_splitter_h");
    EXPECT_EQ(gui_mouse_cursor_name(27), "mc_default");
    int x = -1, y = -1;
    gui_mouse_cursor_hotspot(0, x, y);
    EXPECT_EQ(x * 100 + y, 733);
    gui_mouse_cursor_hotspot(26, x, y);
    EXPECT_EQ(x + y, 0);
}

TEST(MouseWithoutRoot, EventsAreNotTaken)
{
    app_mouse_event e;
    // Without a root controller, every event returns 1, for button 2 as well, and button 0 is not
    // marked down.
    EXPECT_EQ(gui_mouse_down(e, 1), 1);
    EXPECT_EQ(gui_mouse_drag(e), 1);
    EXPECT_EQ(gui_mouse_up(e), 1);
    e.button = 2;
    EXPECT_EQ(gui_mouse_down(e, 1), 1);
    EXPECT_FALSE(gui_mouse_button(0).down);
}

} // namespace

namespace {

// Recognises a horizontal swipe of more than 10 pixels; fails on a release
// before that, giving its widget the press it held back.
class swipe_detector : public gui_gesture_detector {
public:
    swipe_detector(gui_widget* widget, log_lines* log) : gui_gesture_detector(widget, nullptr), log(log) {}
    void receive(const gui_gesture_event& e) override
    {
        switch (e.kind) {
        case gui_gesture_event::press:
            start_x = e.x;
            // The press is held back so that, if the gesture fails, the widget still receives it.
            hold_back(e);
            request_state(gui_gesture_tracking);
            break;
        case gui_gesture_event::drag:
            // Begins only while tracking and only after a move of more than 10 px to the right; if
            // request_state refuses, nothing is logged.
            if (state() == gui_gesture_tracking && e.x - start_x > 10.0f && request_state(gui_gesture_began))
                log->push_back("swipe began");
            else if (state() == gui_gesture_began || state() == gui_gesture_changed)
                request_state(gui_gesture_changed);
            break;
        case gui_gesture_event::release:
            // A release while still tracking fails the gesture (logged as state 7); after it
            // began, it ends (logged as 6).
            if (state() == gui_gesture_tracking)
                request_state(gui_gesture_failed);
            else
                request_state(gui_gesture_ended);
            log->push_back("swipe state " + std::to_string(state()));
            break;
        case gui_gesture_event::cancel: reset(); break;
        }
    }
    float start_x = 0;
    log_lines* log;
};

TEST_F(Mouse, AGestureThatBeginsTakesThePressAndOneThatFailsGivesItBack)
{
    mouse_widget* page = add("page", root, {0, 0, 200, 200}, 0, 8);
    mouse_widget* button = add("button", page, {10, 10, 50, 50}, 0, 9);
    swipe_detector swipe(page, &log);
    down(20, 20);
    drag(25, 20);
    // 40 - 20 = 20 px passes the 10 px threshold; the swipe begins and the button's press is
    // cancelled, while the 5 px drag before it stayed with the button.
    drag(40, 20);
    up(40, 20);
    EXPECT_EQ(log, (log_lines{"button down 1", "c pressed 9", "button drag 25,20", "swipe began", "button cancel",
                              "swipe state 6", "c released 9"}));

    // A press released before it became a swipe: the page gets what the detector held back.
    log.clear();
    // Resets the detector before the next press.
    swipe.reset();
    down(20, 20);
    up(20, 20);
    // Released before any swipe, the page gets the held-back down after the button's, and the
    // button still gets its up.
    EXPECT_EQ(log, (log_lines{"button down 1", "c pressed 9", "page down 1", "swipe state 7", "button up",
                              "c released 9"}));
    (void)button;
}

} // namespace
