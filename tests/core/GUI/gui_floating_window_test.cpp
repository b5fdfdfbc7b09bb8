/*
 * Tests of the floating-window manager, built on the gui_test::window_test fixture. Windows are
 * made with window(name, rect, layer, …, shown), clicked with press/release, and advanced with
 * run_frame or gui_frame_update. Results are read from the shared log that pressable widgets and
 * test controllers write to, and from the desktop's window list, children and barrier. Several
 * outcomes are deferred, such as deletions, forwarded clicks and mouse selection, so the tests
 * check state both before and after gui_frame_update. The last suite opens real X windows and
 * skips itself when no display is available.
 */
#include "core/GUI/gui_floating_window_mgr.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse_catcher.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/platform/platform_events.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/wmgr_fixture.h"
#include "core/utils/UTL_named_var.h"

#include "gui_real_windows.h"
#include "gui_window_test_support.h"
#include "support/log_capture.h"
#include "support/step_until.h"
#include "support/x11_damage.h"
#include "support/x11_keys.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using gui_test::log_lines;
using gui_test::pressable;

// True when the exact line appears anywhere in the log, whatever its position. It is used where
// other entries, such as focus or layout lines, may sit around the one that matters.
bool logged(const log_lines& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

// ---- Catchers ----------------------------------------------------------------------------------------------------

class MouseCatchers : public gui_test::window_test {};

// The barrier covers (20, 20)-(120, 120) in front of `behind`, which fills the window. Only
// `item`, at (40, 40)-(60, 60) inside the barrier, may take presses there.
TEST_F(MouseCatchers, APressOnAnEmptySpotOfAClickBarrierReachesNothingBehindIt)
{
    gui_test::controller* c = window("popup", {0, 0, 200, 200}, 1, 0, true);
    auto* content = static_cast<pressable*>(c->root_widget());
    auto* behind = new pressable("behind", content, &log);
    behind->set_rect({0, 0, 200, 200});
    auto* barrier = new gui_click_barrier_container(content);
    barrier->set_parent_first(content); // in front of `behind`
    barrier->set_rect({20, 20, 120, 120});
    auto* item = new pressable("item", barrier, &log);
    // A frame is run before the item gets its rectangle and again after it, so the press tests see
    // the laid-out tree.
    run_frame();
    item->set_rect({40, 40, 60, 60});
    run_frame();
    // Drops the entries that creation and layout logged, so the checks below see only the presses.
    log.clear();
    // (100, 100) lies inside the barrier but off the item. The press returns 1, yet neither the
    // barrier's child nor `behind` logs anything.
    EXPECT_EQ(press(100, 100), 1) << "nothing took the press";
    release(100, 100);
    EXPECT_TRUE(log.empty()) << log.front();
    // What the barrier holds still gets presses; outside it the others do.
    EXPECT_EQ(press(50, 50), 0);
    release(50, 50);
    EXPECT_EQ(press(150, 150), 0);
    release(150, 150);
    EXPECT_EQ(log, (log_lines{"item down", "item up", "behind down", "behind up"}));
}

TEST_F(MouseCatchers, ThePerpetualDenierTakesPressAndWheel)
{
    gui_test::controller* c = window("popup", {0, 0, 200, 200}, 1, 0, true);
    auto* content = static_cast<pressable*>(c->root_widget());
    // The catcher sits in front of the content over (0, 0)-(100, 100) and is driven by the shared
    // denier instance.
    auto* catcher = new gui_mouse_catcher(&gui_mouse_catcher_provider_perpetual_denier::instance(), content);
    catcher->set_parent_first(content);
    catcher->set_rect({0, 0, 100, 100});
    run_frame();
    log.clear();
    EXPECT_EQ(press(50, 50), 0);
    release(50, 50);
    // A wheel at the same point also returns 0 without reaching the content.
    EXPECT_EQ(gui_mouse_wheel(50, 50, 1), 0);
    EXPECT_TRUE(log.empty()) << log.front();
    // Without a client it takes nothing.
    catcher->set_client(nullptr);
    // With the client cleared, the catcher no longer intercepts, and the same press falls through
    // to the content, whose down/up pair is logged.
    EXPECT_EQ(press(50, 50), 0);
    release(50, 50);
    EXPECT_EQ(log, (log_lines{"popup content down", "popup content up"}));
}

// Hears the deletion of a controller.
struct deletion_watch : gui_controller_observer {
    // Activation and deactivation are ignored; only deletion sets the flag.
    void controller_activated(gui_widget_controller*) override {}
    void controller_deactivated(gui_widget_controller*) override {}
    void controller_deleted(gui_widget_controller*) override { deleted = true; }
    bool deleted = false;
};

TEST_F(MouseCatchers, ClickForwardingPassesTheTruncatedPointAndRemovesItsWindow)
{
    std::vector<std::pair<int, int>> clicks;
    // The callback records every forwarded point, so the test can check both the count of clicks
    // and their coordinates.
    auto* forward = new click_fwd_widget_controller([&](int x, int y) { clicks.emplace_back(x, y); });
    forward->root_widget()->set_rect({0, 0, 200, 200});
    deletion_watch watch;
    forward->add_observer(&watch);
    // The forwarding window goes into layer 6 here.
    manager.add_window(forward, 6, 0, true);
    run_frame();
    // The fractional point (10.9, 20.2) arrives at the callback as (10, 20), so the fractions are
    // dropped, not rounded.
    EXPECT_EQ(press(10.9f, 20.2f), 0);
    release(10.9f, 20.2f);
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{10, 20}}));
    // After the click the window is hidden but still registered, and its controller is not yet
    // deleted. Deletion waits for the frame update below, which also empties the desktop's list.
    EXPECT_FALSE(manager.is_window_visible(forward)) << "hidden at once";
    EXPECT_TRUE(manager.has_window(forward));
    EXPECT_FALSE(watch.deleted);
    gui_frame_update();
    EXPECT_TRUE(watch.deleted) << "gone after the next frame update";
    EXPECT_TRUE(manager.desktop()->windows().empty());
}

TEST_F(MouseCatchers, AnEmptyCallableRaisesBadFunctionCall)
{
    // A null callable leaves the stored std::function empty, so invoking it on mouse_up throws
    // std::bad_function_call.
    auto* forward = new click_fwd_widget_controller(nullptr);
    forward->root_widget()->set_rect({0, 0, 200, 200});
    manager.add_window(forward, 6, 0, true);
    run_frame();
    auto* widget = forward->root_widget();
    EXPECT_THROW(widget->mouse_up(5, 5, 0), std::bad_function_call);
    // The window is removed with deletion requested, and the frame update carries that deletion
    // out, so no controller outlives the test.
    manager.remove_window(forward, true);
    gui_frame_update();
}

TEST_F(MouseCatchers, SelectingAWindowByMouseHandsOverTheWindowUnderTheReleaseBeforeTheOverlayGoes)
{
    gui_test::controller* target = window("target", {20, 20, 80, 80}, 1, 0, true);
    // Each case is a release point and the controller the selection callback should receive: (50,
    // 50) lies inside the target's (20, 20)-(80, 80), while (150, 150) lies over nothing.
    struct {
        float x, y;
        gui_widget_controller* expected;
    } const cases[] = {{50, 50, target}, {150, 150, nullptr}};
    for (const auto& c : cases) {
        std::vector<gui_widget_controller*> picked;
        bool overlay_present = false;
        manager.select_window_by_mouse([&](gui_widget_controller* found) {
            picked.push_back(found);
            // Records whether the overlay (layer 6) is still at the front when the callback runs,
            // which proves the hand-over happens before the overlay is taken down.
            overlay_present = layers().front() == 6;
        });
        run_frame();
        // After one frame the selection overlay is the front window, and it spans the whole 200 x
        // 200 desktop.
        ASSERT_EQ(layers().front(), 6);
        EXPECT_EQ(wrapper(manager.desktop()->windows().front()->wrapped())->window_rect(), (gui_rect{0, 0, 200, 200}))
                << "the overlay covers the desktop";
        log.clear();
        EXPECT_EQ(press(c.x, c.y), 0);
        release(c.x, c.y);
        EXPECT_TRUE(log.empty()) << "the overlay took the click";
        // The release itself does not call back. The found window is delivered during the next
        // gui_frame_update, after which only the target's layer 1 remains.
        EXPECT_TRUE(picked.empty()) << "handed over in the next frame update";
        gui_frame_update();
        EXPECT_EQ(picked, (std::vector<gui_widget_controller*>{c.expected}));
        EXPECT_TRUE(overlay_present);
        EXPECT_EQ(layers(), (std::vector<int>{1})) << "the overlay is gone";
    }
}

// ---- Windows -----------------------------------------------------------------------------------------------------

class FloatingWindows : public gui_test::window_test {};

TEST_F(FloatingWindows, OrderByLayerShowingRaisesWithoutActivatingAgainAndUnshownWindowsWaitAtTheBack)
{
    // Windows of layers 1, 2, 0 and 1 are shown, plus a hidden layer-1 window. The list is ordered
    // by layer from high to low, giving {2, 1, 1, 1, 0}.
    gui_test::controller* a = window("a", {0, 0, 50, 50}, 1, 1, true);
    gui_test::controller* b = window("b", {0, 0, 50, 50}, 2, 1, true);
    gui_test::controller* c = window("c", {0, 0, 50, 50}, 0, 1, true);
    gui_test::controller* d = window("d", {0, 0, 50, 50}, 1, 1, true);
    gui_test::controller* hidden = window("hidden", {0, 0, 50, 50}, 1, 1, false);
    EXPECT_EQ(layers(), (std::vector<int>{2, 1, 1, 1, 0}));
    const auto& list = manager.desktop()->windows();
    // The window list is walked with std::next from its start, and the function returns the
    // controller wrapped by the i-th entry, front first.
    auto wrapped = [&](std::size_t i) { return (*std::next(list.begin(), static_cast<long>(i)))->wrapped(); };
    EXPECT_EQ(wrapped(1), d) << "the last shown is the front of its layer";
    EXPECT_EQ(wrapped(2), a);
    EXPECT_EQ(wrapped(3), hidden) << "an unshown window sits at the back of its layer";
    // An unshown window keeps its frame at alpha 0 and reports itself as not visible.
    EXPECT_EQ(wrapper(hidden)->frame()->alpha(), 0.0f);
    EXPECT_FALSE(manager.is_window_visible(hidden));
    EXPECT_TRUE(manager.is_window_visible(a));

    log.clear();
    // Showing an already visible window moves it to the front of its layer but logs no second
    // activation. Showing the hidden one both raises it and activates it.
    manager.show_window(a, true);
    EXPECT_EQ(wrapped(1), a) << "showing a visible window raises it";
    EXPECT_FALSE(logged(log, "a activated")) << "without activating it again";
    manager.show_window(hidden, true);
    EXPECT_EQ(wrapped(1), hidden);
    EXPECT_TRUE(logged(log, "hidden activated"));
    (void)b;
    (void)c;
}

TEST_F(FloatingWindows, HiddenWindowsStayLiveAndTheControllerWalkTakesThemAfterTheListedOnes)
{
    gui_test::controller* shown = window("shown", {0, 0, 50, 50}, 1, 1, true);
    gui_test::controller* hidden = window("hidden", {0, 0, 50, 50}, 1, 1, false);
    std::vector<gui_widget_controller*> walked;
    // Returning go_on visits every controller, and the walk then reports true.
    EXPECT_TRUE(gui_walk_controllers([&](gui_widget_controller* c) {
        walked.push_back(c);
        return gui_walk::go_on;
    }));
    // Gives the index of a controller in the walk, or walked.size() when it was not visited, which
    // the ASSERT_LT below relies on.
    auto at = [&](gui_widget_controller* c) { return std::find(walked.begin(), walked.end(), c) - walked.begin(); };
    ASSERT_FALSE(walked.empty());
    // The manager is walked first. The shown window comes before the hidden window's wrapper, and
    // that wrapper comes before the hidden controller itself.
    EXPECT_EQ(walked.front(), &manager);
    ASSERT_LT(at(hidden), static_cast<long>(walked.size())) << "the hidden window is walked";
    EXPECT_LT(at(shown), at(wrapper(hidden)));
    EXPECT_LT(at(wrapper(hidden)), at(hidden));
    EXPECT_TRUE(gui_is_live_controller(hidden));
    // Removing the wrapper takes the hidden controller out of the live set at once.
    manager.remove(wrapper(hidden), false);
    EXPECT_FALSE(gui_is_live_controller(hidden));
}

TEST_F(FloatingWindows, TheBarrierLiesRightBehindTheFrontModalWindowAndGoesWithTheLast)
{
    gui_test::controller* back = window("back", {0, 0, 200, 200}, 1, 0, true);
    // A layer-1 window alone produces no barrier.
    EXPECT_EQ(manager.desktop()->barrier(), nullptr) << "no barrier without a layer-2 window";
    gui_test::controller* main = window("main", {10, 10, 190, 190}, 2, 0, true);
    gui_test::controller* dialog = window("dialog", {50, 50, 150, 150}, 2, 0, true);
    gui_test::controller* popup = window("popup", {0, 150, 40, 190}, 4, 0, true);
    run_frame();
    gui_barrier_widget* barrier = manager.desktop()->barrier();
    ASSERT_NE(barrier, nullptr);
    // Children are listed front first: the layer-4 popup, the front modal dialog, the barrier, the
    // second modal window, then the layer-1 window. The barrier therefore sits between the two
    // layer-2 windows and spans the desktop.
    EXPECT_EQ(manager.desktop()->children(),
              (std::vector<gui_widget*>{wrapper(popup)->frame(), wrapper(dialog)->frame(), barrier,
                                        wrapper(main)->frame(), wrapper(back)->frame()}));
    EXPECT_EQ(barrier->rect(), (gui_rect{0, 0, 200, 200}));
    EXPECT_TRUE(manager.is_modal_window_shown());

    log.clear();
    // The popup in front of the barrier is usable; the main window behind it is not.
    EXPECT_EQ(press(20, 170), 0);
    release(20, 170);
    EXPECT_EQ(press(30, 30), 0) << "the barrier takes the press";
    release(30, 30);
    EXPECT_EQ(press(100, 100), 0);
    release(100, 100);
    EXPECT_EQ(log, (log_lines{"popup content down", "popup content up", "dialog content down", "dialog content up"}));

    // The barrier's alpha is the modal windows' combined coverage.
    wrapper(dialog)->frame()->set_alpha(0.5f);
    wrapper(main)->frame()->set_alpha(0.5f);
    // Index 2 is the barrier's place among the desktop's children. The call recomputes the
    // barrier's alpha from the layer-2 frames: with 0.5 and 0.5 it gives 1 - 0.5 × 0.5 = 0.75, and
    // with both at 1 it gives 1. Its opacity stays at 0.3 either way.
    manager.desktop()->before_child_draw(OGL_ui_draw_context(), 2, barrier, barrier->rect());
    EXPECT_FLOAT_EQ(barrier->alpha(), 0.75f);
    wrapper(dialog)->frame()->set_alpha(1.0f);
    wrapper(main)->frame()->set_alpha(1.0f);
    manager.desktop()->before_child_draw(OGL_ui_draw_context(), 2, barrier, barrier->rect());
    EXPECT_FLOAT_EQ(barrier->alpha(), 1.0f);
    EXPECT_FLOAT_EQ(barrier->opacity(), 0.3f);

    // With the dialog hidden, the barrier moves behind `main`, now the front modal window, and the
    // children become popup, main, barrier, back. Hiding `main` as well deletes the barrier.
    manager.show_window(dialog, false);
    EXPECT_EQ(manager.desktop()->children()[2], manager.desktop()->barrier()) << "behind the main window now";
    manager.show_window(main, false);
    EXPECT_EQ(manager.desktop()->barrier(), nullptr) << "hiding the last layer-2 window deletes the barrier";
    EXPECT_FALSE(manager.is_modal_window_shown());
}

TEST_F(FloatingWindows, TheKeyboardGoesToTheFrontWindowBelowLayer5)
{
    // The desktop holds the focus before any window exists, so the later hand-back has somewhere
    // to return.
    ASSERT_TRUE(gui_commander::take_focus(manager.desktop()));
    gui_test::controller* a = window("a", {0, 0, 50, 50}, 1, 0, true);
    // A layer-5 window never joins the focus path, even when it is the front window.
    gui_test::controller* tip = window("tip", {0, 0, 50, 50}, 5, 0, true);
    EXPECT_TRUE(a->on_focus_path());
    EXPECT_FALSE(tip->on_focus_path());
    manager.show_window(a, false);
    EXPECT_TRUE(manager.desktop()->has_focus()) << "no window may take it: the desktop holds it";
}

TEST_F(FloatingWindows, SetWindowBoundsClampsToTheSizeLimits)
{
    gui_test::controller* c = window("c", {0, 0, 50, 50}, 1, 0, true);
    // Width is limited to 40–100 and height to 30–80.
    wrapper(c)->set_size_limits(40, 30, 100, 80);
    struct {
        gui_rect asked, got;
    } const cases[] = {
        {{10, 10, 20, 20}, {10, 10, 50, 40}},
        {{10, 10, 300, 300}, {10, 10, 110, 90}},
        {{5, 6, 70, 70}, {5, 6, 70, 70}},
    };
    // The left and bottom edges stay where they were asked; only right and top move to meet the
    // limits. For example, 10 x 10 becomes 40 x 30, so (10, 10)-(50, 40), and 290 x 290 becomes
    // 100 x 80, so (10, 10)-(110, 90).
    for (const auto& k : cases) {
        manager.set_window_bounds(c, k.asked);
        gui_rect got;
        manager.get_window_bounds(c, got);
        EXPECT_EQ(got, k.got);
    }
    gui_rect none{1, 2, 3, 4};
    // Asking for the bounds of no window overwrites the output with an empty rectangle.
    manager.get_window_bounds(nullptr, none);
    EXPECT_EQ(none, (gui_rect{}));
    // The content's rectangle follows the window bounds only after a frame has been run.
    run_frame();
    EXPECT_EQ(c->root_widget()->rect(), (gui_rect{5, 6, 70, 70})) << "the content gets the window's rectangle";
}

TEST_F(FloatingWindows, KeepOnScreenWithForceKeepsAtLeast20PxOfA30By20Window)
{
    // A 30 x 20 window on the 200 x 200 desktop.
    gui_test::controller* c = window("c", {0, 0, 30, 20}, 1, 0, true);
    struct {
        gui_rect from, to;
    } const cases[] = {
        // The desktop's one target, (0, 0)-(200, 200), holds each.
        {{190, 50, 220, 70}, {180, 50, 210, 70}},
        {{-25, 50, 5, 70}, {-10, 50, 20, 70}},
        {{50, -15, 80, 5}, {50, 0, 80, 20}},
        {{50, 195, 80, 215}, {50, 180, 80, 200}},
        {{50, 50, 80, 70}, {50, 50, 80, 70}},
    };
    // Each case is written straight into the rectangle and then kept on screen. Horizontally, 20
    // px must stay visible: 10 px showing at the right moves 10 px left to (180…210), and 5 px
    // showing at the left moves to (-10…20). Vertically, the whole 20 px height is pulled inside
    // (0…20 or 180…200). A window already inside does not move.
    for (const auto& k : cases) {
        wrapper(c)->window_rect() = k.from;
        manager.keep_window_on_screen(c);
        EXPECT_EQ(wrapper(c)->window_rect(), k.to);
    }
}

TEST_F(FloatingWindows, TheVrModeIsRefusedWithAWarning)
{
    gui_test::controller* c = window("c", {0, 0, 30, 20}, 1, 0, true);
    // The first call sets a mode of 1 on monitor 0, giving a known state for the refused request
    // below to leave unchanged.
    manager.set_window_positioning_mode(c, 1, 0);
    log_capture captured;
    // The request for mode 6 on monitor 2 logs the VR warning and keeps both the mode and the
    // monitor from the first call.
    manager.set_window_positioning_mode(c, 6, 2);
    EXPECT_TRUE(captured.contains("VR: Warning: a plugin tried to put a window into VR mode when VR is disabled."))
            << captured.text();
    EXPECT_EQ(wrapper(c)->mode(), 1);
    EXPECT_EQ(wrapper(c)->monitor(), 0);
}

TEST_F(FloatingWindows, WindowAtFindsTheFrontVisibleWindowButNoHelpTip)
{
    // `front` (50, 50)-(150, 150) was shown after `back` (0, 0)-(100, 100), so it wins where they
    // overlap. The layer-5 tip covers everything yet is never returned, and the hidden layer-3
    // window is skipped.
    gui_test::controller* back = window("back", {0, 0, 100, 100}, 1, 0, true);
    gui_test::controller* front = window("front", {50, 50, 150, 150}, 1, 0, true);
    gui_test::controller* tip = window("tip", {0, 0, 200, 200}, 5, 0, true);
    gui_test::controller* hidden = window("hidden", {0, 0, 200, 200}, 3, 0, false);
    struct {
        float x, y;
        gui_widget_controller* found;
    } const cases[] = {{75, 75, front}, {25, 25, back}, {100, 100, front}, {150, 150, nullptr}, {175, 25, nullptr}};
    // (150, 150) lies on `front`'s top-right corner and finds nothing, as does (175, 25), which no
    // counted window covers.
    for (const auto& k : cases)
        EXPECT_EQ(manager.window_at(k.x, k.y), k.found) << k.x << "," << k.y;
    (void)tip;
    (void)hidden;
}

TEST_F(FloatingWindows, RemovingAWindowDeletesItsControllerOnlyWhenAskedAndADeletedControllerTakesItsWindow)
{
    gui_test::controller* kept = window("kept", {0, 0, 100, 100}, 1, 0, true);
    // Removing without deletion detaches the root widget and the parent controller after the frame
    // update, while the fixture keeps ownership of the controller.
    manager.remove_window(kept, false);
    gui_frame_update();
    EXPECT_FALSE(manager.has_window(kept));
    EXPECT_EQ(kept->root_widget()->parent(), nullptr);
    EXPECT_EQ(kept->parent_controller(), nullptr);

    auto* owned = new gui_test::controller("owned", &log);
    owned->set_root_widget(new pressable("owned content", nullptr, &log));
    manager.add_window(owned, 2, 0, true);
    log.clear();
    // With deletion requested, about_to_close is logged at once and deletion is logged on the next
    // frame update. With the only layer-2 window gone, the barrier goes too.
    manager.remove_window(owned, true);
    EXPECT_TRUE(logged(log, "owned about_to_close"));
    gui_frame_update();
    EXPECT_TRUE(logged(log, "owned deleted"));
    EXPECT_EQ(manager.desktop()->barrier(), nullptr);

    auto* gone = new gui_test::controller("gone", &log);
    gone->set_root_widget(new pressable("gone content", nullptr, &log));
    manager.add_window(gone, 2, 0, true);
    // Deleting a controller directly drops its window and the barrier at once, without waiting for
    // a frame update. The final update then runs with nothing left.
    delete gone;
    EXPECT_TRUE(manager.desktop()->windows().empty());
    EXPECT_EQ(manager.desktop()->barrier(), nullptr);
    gui_frame_update();
}

TEST_F(FloatingWindows, TheLiveWalkFindsHiddenWindowsAndForgetsRemovedOnes)
{
    gui_test::controller* shown = window("shown", {0, 0, 50, 50}, 1, 0, true);
    gui_test::controller* hidden = window("hidden", {0, 0, 50, 50}, 1, 0, false);
    auto* inner = new gui_widget(hidden->root_widget(), 0);
    // The inner widget hangs under the hidden window's root, which itself hangs under the
    // wrapper's frame, while that frame has no parent because a hidden window is detached from the
    // desktop.
    ASSERT_EQ(inner->parent()->parent(), wrapper(hidden)->frame());
    ASSERT_EQ(wrapper(hidden)->frame()->parent(), nullptr) << "a hidden window is off the desktop";
    for (const void* widget : {static_cast<const void*>(shown->root_widget()), static_cast<const void*>(inner),
                               static_cast<const void*>(wrapper(hidden)->frame())})
        EXPECT_TRUE(gui_is_live_widget(widget));
    EXPECT_TRUE(gui_is_live_controller(hidden));
    EXPECT_TRUE(gui_is_live_controller(wrapper(hidden)));

    // The root pointer is saved before removal so that its liveness can be checked afterwards.
    gui_widget* hidden_root = hidden->root_widget();
    manager.remove_window(hidden, false);
    EXPECT_FALSE(gui_is_live_widget(inner)) << "a removed window leaves the live trees at once";
    EXPECT_FALSE(gui_is_live_widget(hidden_root));
    EXPECT_FALSE(gui_is_live_controller(hidden));
    gui_frame_update();
    EXPECT_TRUE(gui_is_live_controller(shown));
}

// The desktop beside a main window of 640 x 480 at (100, 100) on the screen,
// made by the window manager as a real X window of the test's server (the
// pop-out windows are real X windows too), with one monitor.
class FloatingWindowsOverAMainWindow : public gui_test::window_test {
protected:
    // A fake source with one 1920 x 1080 monitor is installed before the main window is created,
    // so that window is placed against that monitor.
    void SetUp() override
    {
        if (!platform::x11_display_available())
            GTEST_SKIP() << "no X display";
        // Switches the window layer to real X windows for this suite.
        gui_test::real_windows();
        auto monitors = std::make_unique<fake_monitor_source>();
        monitors->monitor_list = {real_monitor(0, 0, 1920, 1080, true, 1)};
        wmgr_set_monitor_source(std::move(monitors));
        // The main window's rectangle {100, 100, 740, 580} gives the 640 x 480 UI bounds checked
        // by the tests.
        main_window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, {100, 100, 740, 580}, 0, 0, 0,
                                         0, 0, 0, 0, false, "main");
        // The suite requires that this window is the one the window layer reports as its main
        // window.
        ASSERT_EQ(wmgr_main_window(), main_window);
        main_window->get_ui_bounds(main_bounds);
    }
    void TearDown() override
    {
        // The fixture's own teardown runs first, then every window-layer window is destroyed, and
        // the monitor source is cleared last.
        window_test::TearDown();
        wmgr_destroy_all();
        wmgr_set_monitor_source(nullptr);
    }

    // The process's top-level X windows, once the server has done what the
    // window layer asked of it.
    static std::vector<std::uint32_t> x_windows()
    {
        // The get_input_focus round trip returns only after the server has handled every earlier
        // request on this connection. Only after it can the top-level list be trusted; the reply
        // itself is discarded.
        xcb_connection_t* c = platform::xcb_connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // Lists the top-level X windows belonging to this process's pid.
        return x11_windows_of_process(static_cast<int>(getpid()));
    }
    // A top-level window's rectangle on the screen, as another client reads it.
    static gfx_window_rect x_rect(std::uint32_t window)
    {
        // The read uses a separate client connection, so it sees what the server actually holds
        // rather than this process's view.
        platform::x11_client client;
        xcb_connection_t* c = client.conn();
        gfx_window_rect r{};
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, client.root(), 0, 0),
                                                       nullptr);
        // The origin is the window's (0, 0) translated to root coordinates, and the rectangle is
        // that origin plus the geometry's width and height. If either reply fails, the rectangle
        // stays all zeros.
        if (geometry && origin)
            r = {origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
        std::free(geometry);
        std::free(origin);
        return r;
    }
    // The window system's close (WM_DELETE_WINDOW) sent to the window, then
    // the window layer's events taken until `done` holds; false when it still
    // fails after twenty seconds. The sender's round trip does not wait for
    // the message to reach this process's connection, which a loaded machine
    // may delay, and each pump returns on whatever event comes first.
    bool close_from_outside(std::uint32_t window, const std::function<bool()>& done)
    {
        // Fails at once when the close request cannot be sent.
        if (!x11_key_sender().request_close(window))
            return false;
        // Pumps one event at a time and rechecks `done` after each pump, until it holds or twenty
        // seconds pass.
        return step_until(std::chrono::seconds(20), done, [] { platform::pump_events(1); });
    }

    // Set in SetUp; the main window's UI bounds are read once into main_bounds.
    skyloom_window* main_window = nullptr;
    gui_rect main_bounds;
};

TEST_F(FloatingWindowsOverAMainWindow, FillingAMonitorWithoutFullScreenBoundsFallsBackToTheMainWindowOnlyForMonitor0)
{
    // The height is taken as top minus bottom, so y runs upward in these UI bounds.
    ASSERT_EQ(main_bounds.right - main_bounds.left, 640);
    ASSERT_EQ(main_bounds.top - main_bounds.bottom, 480);
    gui_rect no_bounds;
    // Without full-screen bounds for monitor 0, filling a monitor must fall back to another
    // rectangle.
    ASSERT_FALSE(wmgr_fullscreen_bounds_for_monitor(0, no_bounds)) << "the main window is not full-screen";
    const int cx = (main_bounds.left + main_bounds.right) / 2, cy = (main_bounds.bottom + main_bounds.top) / 2;
    struct {
        int monitor;
        int max_width, max_height;
        gui_rect placed;
    } const cases[] = {
        {0, 0x7fff, 0x7fff, main_bounds},
        {-1, 0x7fff, 0x7fff, main_bounds},
        {1, 0x7fff, 0x7fff, {0, 0, 0, 0}},
        // Larger than its maximum size: the maximum, centred.
        {0, 300, 200, {cx - 150, cy - 100, cx + 150, cy + 100}},
    };
    // Each case uses a fresh window in layer 2, which is removed without deletion at the end of
    // the loop. Monitors 0 and -1 get the main window's bounds, monitor 1 gets the empty
    // rectangle, and a 300 x 200 maximum on monitor 0 gives (cx-150, cy-100)-(cx+150, cy+100).
    for (const auto& c : cases) {
        gui_test::controller* w = window("main screen", {10, 10, 60, 60}, 2, 1, true);
        wrapper(w)->set_size_limits(-1, -1, c.max_width, c.max_height);
        manager.set_window_positioning_mode(w, gui_window_fills_monitor, c.monitor);
        run_frame();
        EXPECT_EQ(wrapper(w)->window_rect(), c.placed) << "monitor " << c.monitor << ", maximum " << c.max_width;
        manager.remove_window(w, false);
    }
}

// Last of its suite: the quit request it makes stays for the process.
TEST_F(FloatingWindowsOverAMainWindow, APoppedOutWindowIsAnXWindowOfItsOwnThatTheWindowSystemClosesBackIntoTheApp)
{
    // At the start, the main window must be the only top-level X window of the process.
    const std::vector<std::uint32_t> before = x_windows();
    ASSERT_EQ(before.size(), 1u) << "the main window";
    // A 200 x 120 window placed 40 and 60 units inside the main window's left and bottom edges.
    const gui_rect in_app{main_bounds.left + 40, main_bounds.bottom + 60, main_bounds.left + 240,
                          main_bounds.bottom + 180};
    gui_test::controller* w = window("popped", in_app, 1, 3, true);
    manager.set_window_title(w, "Weather settings");
    manager.set_window_flags(w, gui_window_close_button | gui_window_pop_out_button | gui_window_close_deletes);
    run_frame();
    // The window and its 10-px border on the screen.
    gfx_window_rect mapped{};
    // The expected screen rectangle is the window grown by its 10-px border on each side and
    // converted from UI coordinates to the screen.
    ASSERT_TRUE(wmgr_ui_rect_to_screen({in_app.left - 10, in_app.bottom - 10, in_app.right + 10, in_app.top + 10},
                                       mapped));

    manager.set_window_positioning_mode(w, gui_window_popped_out, 0);
    ASSERT_TRUE(manager.is_popped_out(w));
    skyloom_window* own = wrapper(w)->own_window();
    ASSERT_NE(own, nullptr);
    // Popping out must add exactly one top-level window.
    std::vector<std::uint32_t> after = x_windows();
    ASSERT_EQ(after.size(), 2u) << "exactly one more top-level window of the process";
    // The listing order is not assumed, so the new window is whichever entry differs from the one
    // that was there before.
    const std::uint32_t popped = after[0] == before[0] ? after[1] : after[0];
    EXPECT_EQ(popped, static_cast<std::uint32_t>(own->platform_window()->get_native_handle()));
    EXPECT_EQ(x11_window_title(popped), "Weather settings");
    // The popped-out X window must cover exactly the screen area the window and its border had
    // inside the app.
    EXPECT_EQ(text_of(x_rect(popped)), text_of(mapped));
    run_frame();
    EXPECT_TRUE(manager.is_window_visible(w));

    // The window system's close: back in the app, at its place, hidden, and
    // its controller deleted after the next frame update (flag 0x2).
    deletion_watch watch;
    w->add_observer(&watch);
    // Waits until the manager has pulled the window back in; a round trip alone does not guarantee
    // the message has arrived.
    ASSERT_TRUE(close_from_outside(popped, [&] { return !manager.is_popped_out(w); }));
    EXPECT_EQ(wrapper(w)->mode(), gui_window_free);
    EXPECT_EQ(wrapper(w)->own_window(), nullptr);
    EXPECT_FALSE(manager.is_window_visible(w));
    // Only the left and bottom edges are checked to confirm the window is back at its old place.
    EXPECT_EQ(wrapper(w)->window_rect().left, in_app.left);
    EXPECT_EQ(wrapper(w)->window_rect().bottom, in_app.bottom);
    EXPECT_EQ(x_windows(), before) << "the X window is gone";
    EXPECT_FALSE(watch.deleted);
    // The controller belongs to the fixture's list: the manager deletes it.
    for (auto& owned : controllers)
        if (owned.get() == w)
            (void)owned.release();
    gui_frame_update();
    EXPECT_TRUE(watch.deleted) << "deleted after the next frame update";
    EXPECT_FALSE(manager.has_window(w));

    // While the program quits, the same close changes nothing.
    gui_test::controller* kept = window("kept", in_app, 1, 3, true);
    manager.set_window_title(kept, "Kept");
    manager.set_window_flags(kept, gui_window_close_button | gui_window_close_deletes);
    // A second window is popped out, this time without the pop-out button flag.
    manager.set_window_positioning_mode(kept, gui_window_popped_out, 0);
    skyloom_window* kept_own = wrapper(kept)->own_window();
    ASSERT_NE(kept_own, nullptr);
    // The popped-out rectangle and X window id are saved now, to show afterward that the close
    // changed neither.
    const gui_rect popped_rect = wrapper(kept)->window_rect();
    const auto kept_window = static_cast<std::uint32_t>(kept_own->platform_window()->get_native_handle());
    // The window's own callback still answers; the test only counts the calls.
    struct counted {
        // Holds the window's original callback and reference, so the wrapper can count each call
        // and still forward it.
        skyloom_window::close_callback callback;
        void* reference;
        int calls = 0;
    } chain{kept_own->get_close_callback(), kept_own->get_close_reference()};
    ASSERT_NE(chain.callback, nullptr);
    kept_own->set_close_callback(
            [](skyloom_window* window, void* reference) {
                auto* c = static_cast<counted*>(reference);
                ++c->calls;
                c->callback(window, c->reference);
            },
            &chain);
    // The quit request is made before the close, and it stays in effect for the rest of the
    // process.
    app_request_quit();
    // Waits until the wrapped callback has run exactly once, then flushes a frame update. The
    // window must still be popped out, in the same X window, at the same rectangle and visible.
    ASSERT_TRUE(close_from_outside(kept_window, [&] { return chain.calls == 1; }));
    gui_frame_update();
    EXPECT_TRUE(manager.is_popped_out(kept));
    EXPECT_EQ(wrapper(kept)->own_window(), kept_own);
    EXPECT_EQ(wrapper(kept)->window_rect(), popped_rect);
    EXPECT_TRUE(manager.is_window_visible(kept));
    // The X window still exists, so the process still has exactly two top-level windows.
    EXPECT_EQ(x_windows().size(), 2u);
}

} // namespace
