/*
 * Drives the frame loop's public calls and checks their effects through the fixture's log, which
 * the test controllers and widgets write to. Root switching is checked as a table of steps. Each
 * step clears the log, calls gui_set_root_controller, and compares which controllers were
 * activated, deactivated or lost the focus. Other tests build a root tree and run gui_layout_frame
 * then gui_frame_update, as one frame does. They cover preparing, layout, updating, deferred
 * calls, timers, scheduled calls and frame counting, with and without suspended updates. The last
 * two tests cover the depth-first widget walk and which widgets and controllers count as live
 * under the root.
 */
#include "core/GUI/gui_frame.h"

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_timer.h"
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using gui_test::controller;
using gui_test::log_lines;
using gui_test::widget;

class Frame : public gui_test::toolkit_test {};

TEST_F(Frame, RootSwitchTable)
{
    // One call of gui_set_root_controller and the log lines it must produce, in order.
    struct step {
        char root; // 'A', 'B' or 0 for none
        int mode;
        log_lines expected;
    };
    struct row {
        const char* what;
        std::vector<step> steps;
    };
    // Each row starts from no root with fresh controllers, so its steps see only its own switches.
    const row rows[] = {
        {"same root twice: the second call and its mode are ignored",
         {{'A', 0, {"A activated"}}, {'A', 1, {}}}},
        {"A0, B1, A0: A stays active beneath B and is not activated again",
         {{'A', 0, {"A activated"}},
          {'B', 1, {"A focus_lost", "B activated"}},
          {'A', 0, {"B deactivated", "B focus_lost"}}}},
        {"A0, B0", {{'A', 0, {"A activated"}}, {'B', 0, {"A deactivated", "A focus_lost", "B activated"}}}},
        {"A1, B0: the desktop root is taken as active beneath the main-window root",
         {{'A', 1, {"A activated"}}, {'B', 0, {"A deactivated", "A focus_lost"}}}},
        {"null root: the old root is deactivated and the holder loses the focus",
         {{'A', 0, {"A activated"}}, {0, 0, {"A deactivated", "A focus_lost"}}}},
    };
    for (const row& r : rows) {
        log_lines log;
        controller a("A", &log);
        controller b("B", &log);
        for (const step& s : r.steps) {
            log.clear();
            // A root of 0 maps to no controller, so the null row passes nullptr.
            gui_widget_controller* c = s.root == 'A' ? &a : s.root == 'B' ? &b : nullptr;
            gui_set_root_controller(c, s.mode);
            // The label streams the root letter and the mode; for the null root the letter is a
            // zero character.
            EXPECT_EQ(log, s.expected) << r.what << ", step " << s.root << s.mode;
            // After every switch, null included, the new root is also the focus root.
            EXPECT_EQ(gui_get_root_controller(), c) << r.what;
            EXPECT_EQ(gui_get_focus_root(), c) << r.what;
        }
        // Only the "same root twice" row has two steps ending on A; its ignored second call passed
        // mode 1, so the mode must still be 0.
        if (r.steps.size() == 2 && r.steps[1].root == 'A') {
            EXPECT_EQ(gui_get_root_mode(), 0) << r.what;
        }
        // Clears the root before a and b go out of scope at the end of the iteration, so no row
        // leaves a destroyed controller as root.
        gui_set_root_controller(nullptr, 0);
    }
}

TEST_F(Frame, WithoutARootFramesDoNothingButCount)
{
    // A gets a tree and is made root, then dropped, so its widgets exist but nothing is root when
    // the frame runs.
    controller a("A", &log);
    a.set_root_widget(new widget("top", nullptr, &log));
    gui_set_root_controller(&a, 0);
    gui_set_root_controller(nullptr, 0);
    log.clear();
    std::uint8_t counter = gui_frame_counter();
    frame();
    EXPECT_TRUE(log.empty());
    // counter + 1 is an int; the cast wraps 255 + 1 to 0 as the uint8_t counter does.
    EXPECT_EQ(gui_frame_counter(), static_cast<std::uint8_t>(counter + 1));
}

TEST_F(Frame, EachFramePreparesLaysOutThenUpdatesTheRootTree)
{
    controller a("A", &log);
    auto* top = new widget("top", nullptr, &log);
    a.set_root_widget(top);
    gui_set_root_controller(&a, 0);
    log.clear();
    // The first layout of a fresh tree sizes top to the bounds; the same bounds again leave
    // nothing dirty, so the second frame only prepares and updates.
    gui_layout_frame({0, 0, 640, 480});
    EXPECT_EQ(top->rect(), (gui_rect{0, 0, 640, 480}));
    gui_frame_update();
    gui_layout_frame({0, 0, 640, 480}); // nothing dirty: no layout
    gui_frame_update();
    EXPECT_EQ(log, (log_lines{"A prepare", "top layout", "A update", "A prepare", "A update"}));
}

TEST_F(Frame, FrameCounterWrapsAt256)
{
    std::uint8_t start = gui_frame_counter();
    // 256 frames bring an 8-bit counter back to its start, for example 7 + 256 wraps to 7.
    for (int i = 0; i < 256; ++i)
        gui_layout_frame({});
    EXPECT_EQ(gui_frame_counter(), start);
}

TEST_F(Frame, DeferredCallsQueuedWhileRunningRunInTheSamePassOnce)
{
    // The first call queues a second while it runs, and that one queues a third. All of them run
    // in the same pass after "second", each placed behind the calls already waiting.
    new gui_deferred_call([this] {
        log.push_back("first");
        new gui_deferred_call([this] {
            log.push_back("queued by first");
            new gui_deferred_call([this] { log.push_back("queued by the second"); });
        });
    });
    new gui_deferred_call([this] { log.push_back("second"); });
    gui_frame_update();
    EXPECT_EQ(log, (log_lines{"first", "second", "queued by first", "queued by the second"}));
    log.clear();
    // A second pass finds nothing left, so each call ran once.
    gui_frame_update();
    EXPECT_TRUE(log.empty());
}

TEST_F(Frame, SuspendedFramesPrepareLayOutUpdateAndCountOnly)
{
    // Everything a frame would run or delete is set up before the log is cleared: a timer due at
    // once, a controller pending delete_later and a deferred call.
    gui_test::frame_clock clock;
    clock.set(1.0);
    controller a("A", &log);
    a.set_root_widget(new widget("top", nullptr, &log));
    gui_set_root_controller(&a, 0);
    auto* closing = new controller("closing", &log);
    closing->delete_later();
    new gui_deferred_call([this] { log.push_back("deferred"); });
    gui_schedule_call([this] { log.push_back("timer"); }, 0.0f);
    log.clear();

    gui_suspend_updates();
    std::uint8_t counter = gui_frame_counter();
    // Time moves on so the timer is due, yet the suspended frame neither fires it, nor runs the
    // deferred call, nor deletes the closing controller.
    clock.set(2.0);
    gui_layout_frame({0, 0, 10, 10});
    gui_frame_update();
    EXPECT_EQ(gui_frame_counter(), static_cast<std::uint8_t>(counter + 1));
    EXPECT_EQ(log, (log_lines{"A prepare", "top layout", "A update"}));

    // A synchronous dialog's loop runs the deferred calls itself.
    log.clear();
    gui_run_deferred_calls();
    EXPECT_EQ(log, (log_lines{"deferred"}));

    log.clear();
    gui_resume_updates();
    // Once resumed, the frame fires the timer before preparing and deletes the closing controller
    // after updating; the bounds are unchanged, so no layout line appears.
    clock.set(3.0);
    frame({0, 0, 10, 10});
    EXPECT_EQ(log, (log_lines{"timer", "A prepare", "A update", "closing deleted"}));
}

// A timer that logs its firings with the frame time.
class logging_timer : public gui_timer {
public:
    // A timer that logs "name elapsed" to one decimal each time it fires; snprintf cuts text
    // longer than the 64-byte buffer.
    logging_timer(float interval, log_lines* log, std::string name) : gui_timer(interval), log(log), name(std::move(name)) {}
    void fire() override
    {
        char text[64];
        std::snprintf(text, sizeof text, "%s %.1f", name.c_str(), app_frame_timer().elapsed);
        log->push_back(text);
        if (on_fire)
            on_fire();
    }
    log_lines* log;
    std::string name;
    std::function<void()> on_fire;
};

TEST_F(Frame, ALateTimerFiresOncePerFrameUntilItCatchesUp)
{
    gui_test::frame_clock clock;
    clock.set(10.0);
    logging_timer timer(1.0f, &log, "t");
    timer.start();
    // Starting a running timer keeps its first start time: 10.0 here, even when started again at
    // 10.5.
    EXPECT_EQ(timer.start_time(), 10.0f);
    timer.start(); // already running: the start time stays
    clock.set(10.5);
    timer.start();
    EXPECT_EQ(timer.start_time(), 10.0f);
    std::vector<float> start_times;
    // A due timer advances its start time by one interval per frame, not to the present. Started
    // at 10 with interval 1, it fires at 13.5 and moves to 11, then to 12 at 13.6 and to 13 at
    // 13.7. At 13.8 and 13.9 the next firing at 14 is not due yet; at 14.0 it fires and moves to
    // 14.
    for (double t : {13.5, 13.6, 13.7, 13.8, 13.9, 14.0, 14.1}) {
        clock.set(t);
        gui_layout_frame({});
        start_times.push_back(timer.start_time());
    }
    EXPECT_EQ(log, (log_lines{"t 13.5", "t 13.6", "t 13.7", "t 14.0"}));
    EXPECT_EQ(start_times, (std::vector<float>{11, 12, 13, 13, 13, 14, 14}));
    // Once stopped, a frame far past its due time logs nothing more.
    timer.stop();
    clock.set(20.0);
    gui_layout_frame({});
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(Frame, ATimerStoppedByAnotherTimersFireDoesNotFire)
{
    gui_test::frame_clock clock;
    clock.set(1.0);
    auto first = std::make_unique<logging_timer>(0.5f, &log, "first");
    auto second = std::make_unique<logging_timer>(0.5f, &log, "second");
    // Timers fire in address order: the lower address stops the other.
    if (second.get() < first.get())
        std::swap(first, second);
    // The stop happens during the pass, before it reaches second, which was due at the same time.
    first->on_fire = [&] { second->stop(); };
    first->start();
    second->start();
    clock.set(2.0);
    gui_layout_frame({});
    EXPECT_EQ(log, (log_lines{first->name + " 2.0"}));
    EXPECT_FALSE(second->is_running());
    // A timer started during the pass waits for the next pass, even when due at once.
    // It is placed after the first in address order, so a walk of the live
    // set would reach it in this pass.
    std::vector<std::unique_ptr<logging_timer>> made;
    // Allocates up to 64 spare timers until one lands above first's address; made keeps them all
    // alive, and the ASSERT stops the test if none does.
    for (int i = 0; i < 64 && (made.empty() || made.back().get() < first.get()); ++i)
        made.push_back(std::make_unique<logging_timer>(0.0f, &log, "third"));
    ASSERT_GT(made.back().get(), first.get());
    logging_timer& third = *made.back();
    // third has interval 0 and is started from first's firing at 3.0.
    first->on_fire = [&] { third.start(); };
    log.clear();
    clock.set(3.0);
    gui_layout_frame({});
    EXPECT_EQ(log, (log_lines{first->name + " 3.0"}));
    // first, started at 1.0 with interval 0.5, is still catching up and may fire again here, so
    // only third's lines are counted: exactly one, stamped 3.0 because the clock has not moved.
    gui_layout_frame({});
    EXPECT_EQ(std::count(log.begin(), log.end(), "third 3.0"), 1);
}

TEST_F(Frame, ScheduledCallWithDelayZeroFiresInTheNextFreeLayoutFrame)
{
    gui_test::frame_clock clock;
    clock.set(5.0);
    // The call captures token only so that its use count shows when the call's callable has been
    // released.
    auto token = std::make_shared<int>(0);
    gui_scheduled_call* call = gui_schedule_call([this, token] { log.push_back("fired"); }, 0.0f);
    EXPECT_TRUE(call->is_running());
    // Neither a suspended frame nor one marked as a modal frame runs the call.
    gui_suspend_updates();
    gui_layout_frame({});
    gui_resume_updates();
    app_shell_ui().modal_frame = true;
    gui_layout_frame({});
    app_shell_ui().modal_frame = false;
    EXPECT_TRUE(log.empty());
    gui_layout_frame({});
    EXPECT_EQ(log, (log_lines{"fired"}));
    // Back to one owner: the fired call no longer holds its callable.
    EXPECT_EQ(token.use_count(), 1);
    // A later frame does not fire it again.
    gui_layout_frame({});
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Frame, AnEmptyCallableRaisesBadFunctionCall)
{
    // Invoking an empty std::function throws std::bad_function_call, and the exception escapes
    // gui_run_deferred_calls.
    new gui_deferred_call(std::function<void()>{});
    new gui_deferred_call([this] { log.push_back("after"); });
    EXPECT_THROW(gui_run_deferred_calls(), std::bad_function_call);
    gui_run_deferred_calls(); // the failed call was taken off and deleted
    EXPECT_EQ(log, (log_lines{"after"}));

    gui_test::frame_clock clock;
    clock.set(1.0);
    // The same holds for a scheduled call: the throw escapes gui_layout_frame.
    gui_scheduled_call* call = gui_schedule_call(std::function<void()>{}, 0.0f);
    EXPECT_THROW(gui_layout_frame({}), std::bad_function_call);
    delete call; // still running: deleting it takes it out of the timers
    gui_layout_frame({});
}

TEST_F(Frame, DeletingTheRootControllerLeavesNoRootBehind)
{
    auto* a = new controller("A", &log);
    gui_set_root_controller(a, 0);
    // Deleting the root controller must clear both the root and the focus root, so the following
    // frame does not reach the freed object.
    delete a;
    EXPECT_EQ(gui_get_root_controller(), nullptr);
    EXPECT_EQ(gui_get_focus_root(), nullptr);
    frame();
}

} // namespace

namespace {

TEST_F(Frame, TheWalkGoesDepthFirstInChildOrderIntoEveryChildUntilAVisitStopsIt)
{
    widget top("top", nullptr);
    auto* a = new widget("a", &top);
    new widget("a1", a);
    new widget("b", &top);
    // An empty stop name matches no widget, so that round walks the whole tree and returns true;
    // stopping at "a1" ends before "b" and returns false.
    for (const char* stop_at : {"", "a1"}) {
        std::vector<std::string> visited;
        const bool whole = gui_walk_widgets(&top, [&](gui_widget* w) {
            visited.push_back(w->get_text());
            return visited.back() == stop_at ? gui_walk::stop : gui_walk::go_on;
        });
        EXPECT_EQ(whole, *stop_at == '\0');
        EXPECT_EQ(visited, whole ? (std::vector<std::string>{"top", "a", "a1", "b"})
                                 : (std::vector<std::string>{"top", "a", "a1"}));
    }
    // A null start visits nothing, so even a visitor that would stop leaves the result true.
    EXPECT_TRUE(gui_walk_widgets(nullptr, [](gui_widget*) { return gui_walk::stop; }));
}

TEST_F(Frame, OnlyTheRootTreeIsLive)
{
    controller root("root", &log);
    auto* top = new widget("top", nullptr);
    // placeholder carries 3, the same number that child is attached at below, and child's tree is
    // then expected live along with the root's.
    auto* placeholder = new widget("placeholder", top, nullptr, 0, 3);
    root.set_root_widget(top);
    controller child("child", &log);
    auto* child_top = new widget("child top", nullptr);
    auto* item = new widget("item", child_top);
    child.set_root_widget(child_top);
    root.add_child_at(3, &child);
    widget detached("detached", nullptr);

    // Liveness needs a root controller.
    EXPECT_FALSE(gui_is_live_widget(top)) << "no root controller yet";
    gui_set_root_controller(&root, 0);
    for (const void* w : {static_cast<const void*>(top), static_cast<const void*>(placeholder),
                          static_cast<const void*>(child_top), static_cast<const void*>(item)})
        EXPECT_TRUE(gui_is_live_widget(w));
    EXPECT_FALSE(gui_is_live_widget(&detached));
    EXPECT_FALSE(gui_is_live_widget(nullptr));
    EXPECT_TRUE(gui_is_live_controller(&root));
    EXPECT_TRUE(gui_is_live_controller(&child));

    // An address that no longer names a widget of the tree is not followed.
    const void* gone = item;
    delete item;
    EXPECT_FALSE(gui_is_live_widget(gone));
    // Detaching the child controller takes its whole tree, and the controller itself, out of the
    // live set.
    root.remove_child_at(3, &child);
    EXPECT_FALSE(gui_is_live_widget(child_top));
    EXPECT_FALSE(gui_is_live_controller(&child));
    // A widget's address does not count as a live controller.
    EXPECT_FALSE(gui_is_live_controller(&detached));
}

} // namespace
