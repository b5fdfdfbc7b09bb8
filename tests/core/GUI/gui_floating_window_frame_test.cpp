/*
 * Checks the frame that the floating window manager puts around each window: the numbered zones of
 * its title bar, buttons, edges and corners, and what presses, drags and releases on them do. The
 * window_test fixture supplies window() to add a controller with a content widget, run_frame() to
 * lay frames out, press, drag and release to send pointer events, and a shared log of widget
 * events. wrapper() gives the managed window behind a controller. Flags set with set_window_flags
 * decide which zones exist, and run_frame has to follow them before frame rectangles are read. The
 * title bar lies at larger y than the content.
 */
#include "core/GUI/gui_floating_window_frame.h"

#include "core/GUI/gui_floating_window_mgr.h"

#include "gui_window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using gui_test::log_lines;

// Shortcuts to the frame and to the window rectangle held by a controller's managed window.
class WindowFrames : public gui_test::window_test {
protected:
    gui_floating_window_frame* frame(gui_widget_controller* c) { return wrapper(c)->frame(); }
    gui_rect window_rect(gui_widget_controller* c) { return wrapper(c)->window_rect(); }
};

TEST_F(WindowFrames, ZonesOfATitledWindow)
{
    gui_test::controller* c = window("c", {50, 50, 150, 120}, 1, 3, true);
    manager.set_window_flags(c, gui_window_close_button | gui_window_resizable | gui_window_pop_out_button |
                                        gui_window_drags_to_move);
    // The frame is laid out on the next frame update, so the flags have to be set before it.
    run_frame();
    // Grown: (40, 40)-(160, 160), the title bar of 30 above the window.
    EXPECT_EQ(frame(c)->rect(), (gui_rect{40, 40, 160, 160}));
    EXPECT_EQ(c->root_widget()->rect(), (gui_rect{50, 50, 150, 120}));
    // Expected rectangle for each zone number. Zone 10 is the whole frame, 0 and 1 lie in the
    // title bar, and 2 to 9 go round the edges and corners, starting with the left edge.
    struct {
        int zone;
        gui_rect r;
    } const cases[] = {
        {0, {50, 139, 62, 151}},   {1, {133, 137, 150, 154}}, {2, {40, 55, 55, 145}},
        {3, {40, 145, 55, 160}},   {4, {55, 155, 145, 160}},  {5, {145, 145, 160, 160}},
        {6, {145, 55, 160, 145}},  {7, {145, 40, 160, 55}},   {8, {55, 40, 145, 55}},
        {9, {40, 40, 55, 55}},     {10, {40, 40, 160, 160}},
    };
    for (const auto& k : cases) {
        gui_rect r;
        ASSERT_TRUE(frame(c)->zone_rect(k.zone, r)) << k.zone;
        EXPECT_EQ(r, k.r) << k.zone;
    }
    // (56, 145) is in zone 0, a point on the content still reports 10, and a point outside every
    // zone gives -3.
    EXPECT_EQ(frame(c)->zone_at(56, 145), 0);
    EXPECT_EQ(frame(c)->zone_at(100, 157), 4) << "the top edge is 5 px tall";
    EXPECT_EQ(frame(c)->zone_at(100, 54), 8) << "the bottom edge is 15 px tall";
    EXPECT_EQ(frame(c)->zone_at(100, 100), 10);
    EXPECT_EQ(frame(c)->zone_at(0, 0), -3);
    // Without the flags only the window is there.
    manager.set_window_flags(c, 0);
    EXPECT_EQ(frame(c)->zone_at(56, 145), -3);
    EXPECT_EQ(frame(c)->zone_at(100, 100), -1);
}

TEST_F(WindowFrames, TheBandInsideAPlainWindowIsNoZone)
{
    gui_test::controller* c = window("c", {50, 50, 150, 150}, 1, 1, true);
    run_frame();
    // Without a title bar the frame lies 4 pixels inside the window rectangle.
    EXPECT_EQ(frame(c)->rect(), (gui_rect{54, 54, 146, 146}));
    struct {
        float x, y;
        int zone;
    } const cases[] = {{51, 100, -3}, {53.9f, 100, -3}, {54, 100, -1}, {100, 148, -3}, {100, 100, -1}};
    for (const auto& k : cases)
        EXPECT_EQ(frame(c)->zone_at(k.x, k.y), k.zone) << k.x << "," << k.y;
}

TEST_F(WindowFrames, ACornerDragAtTheMinimumWidthMovesTheLeftEdgeBack)
{
    gui_test::controller* c = window("c", {50, 50, 150, 150}, 1, 2, true);
    manager.set_window_flags(c, gui_window_resizable | gui_window_may_leave_screen);
    // The first limit, 100, is the width the window already has, so its left edge cannot move
    // right.
    wrapper(c)->set_size_limits(100, 40, 400, 400);
    // Content that takes no press: the frame's edge zones lie over it.
    static_cast<gui_test::pressable*>(c->root_widget())->takes_press = false;
    run_frame();
    // (60, 60) falls in zone 9, the lower left corner.
    EXPECT_EQ(press(60, 60), 0);
    EXPECT_EQ(frame(c)->pressed_zone(), 9);
    // Moving 20 to the right would narrow the window below 100, so x is held; the move of 10 in y
    // takes the bottom edge from 50 to 60.
    drag(80, 70);
    EXPECT_EQ(window_rect(c), (gui_rect{50, 60, 150, 150})) << "the width stays the minimum, the bottom follows";
    // The 40-pixel move left from 80 puts the left edge at 50 - 40 = 10, so the 20 pixels refused
    // earlier are not owed back.
    drag(40, 70);
    EXPECT_EQ(window_rect(c), (gui_rect{10, 60, 150, 150}));
    release(40, 70);
    run_frame();
    // After the release the content takes the new rectangle on the next frame.
    EXPECT_EQ(c->root_widget()->rect(), (gui_rect{10, 60, 150, 150}));
}

TEST_F(WindowFrames, DragsClampToTheDesktopWithoutATopMarginAndStayOffScreenOnlyWithTheFlag)
{
    struct {
        int flags;
        gui_rect after;
    } const cases[] = {
        // Kept on screen: a resizable window's top comes back to the desktop's.
        {gui_window_drags_to_move | gui_window_resizable, {50, 150, 100, 200}},
        {gui_window_drags_to_move | gui_window_resizable | gui_window_may_leave_screen, {50, 175, 100, 225}},
    };
    // Each case builds a fresh window and removes it afterwards, so every case starts from the
    // same place.
    for (const auto& k : cases) {
        gui_test::controller* c = window("c", {50, 50, 100, 100}, 1, 1, true);
        manager.set_window_flags(c, k.flags);
        static_cast<gui_test::pressable*>(c->root_widget())->takes_press = false;
        run_frame();
        ASSERT_EQ(press(75, 75), 0);
        // Far above the desktop: clamped to its top (200), no margin there.
        drag(75, 500);
        release(75, 500);
        EXPECT_EQ(window_rect(c), k.after) << k.flags;
        manager.remove_window(c, false);
    }
    // The other edges keep 10 px from the desktop's.
    gui_test::controller* c = window("c", {50, 50, 100, 100}, 1, 1, true);
    manager.set_window_flags(c, gui_window_drags_to_move | gui_window_may_leave_screen);
    static_cast<gui_test::pressable*>(c->root_widget())->takes_press = false;
    run_frame();
    // Dragging 175 down and to the left would put the window at -125; it stops at (-15, -15) and
    // keeps its 50-pixel size.
    ASSERT_EQ(press(75, 75), 0);
    drag(-100, -100);
    release(-100, -100);
    EXPECT_EQ(window_rect(c), (gui_rect{-15, -15, 35, 35}));
}

TEST_F(WindowFrames, TheCloseButtonClosesOnlyWhenReleasedOnIt)
{
    // Built by hand so that its events, about_to_close and deletion among them, are written to the
    // shared log.
    auto* owned = new gui_test::controller("owned", &log);
    owned->set_root_widget(new gui_test::pressable("owned content", nullptr, &log));
    owned->root_widget()->set_rect({50, 50, 150, 120});
    manager.add_window(owned, 1, 3, true);
    // close_deletes makes closing delete the controller rather than only hide it.
    manager.set_window_flags(owned, gui_window_close_button | gui_window_close_deletes);
    run_frame();
    // Pressed, dragged off and released elsewhere: nothing.
    ASSERT_EQ(press(56, 145), 0);
    EXPECT_EQ(frame(owned)->pressed_zone(), 0);
    // Dragging off the button keeps the press but moves the cursor off it, so the release does
    // nothing.
    drag(100, 100);
    EXPECT_FALSE(frame(owned)->cursor_on_pressed_zone());
    release(100, 100);
    EXPECT_TRUE(manager.is_window_visible(owned));
    // Released on it: hidden, and deleted at the next frame update (flag 0x2).
    log.clear();
    ASSERT_EQ(press(56, 145), 0);
    release(56, 145);
    EXPECT_FALSE(manager.is_window_visible(owned));
    EXPECT_TRUE(std::find(log.begin(), log.end(), "owned about_to_close") != log.end());
    // Deletion waits for this frame update; until then the window is only hidden.
    gui_frame_update();
    EXPECT_TRUE(std::find(log.begin(), log.end(), "owned deleted") != log.end());
    EXPECT_TRUE(manager.desktop()->windows().empty());
}

TEST_F(WindowFrames, APopOutThatNoScreenShowsKeepsItsModeWithoutAnOsWindow)
{
    gui_test::controller* c = window("c", {50, 50, 150, 120}, 1, 3, true);
    manager.set_window_flags(c, gui_window_pop_out_button);
    run_frame();
    // The pop-out button: (133, 137)-(150, 154). No OS window exists here, so
    // no screen can show the window.
    ASSERT_EQ(press(140, 145), 0);
    release(140, 145);
    // The window counts as popped out even though no OS window was made.
    EXPECT_EQ(wrapper(c)->mode(), gui_window_popped_out);
    EXPECT_TRUE(manager.is_popped_out(c));
    EXPECT_EQ(wrapper(c)->own_window(), nullptr);
    run_frame();
    EXPECT_EQ(c->root_widget()->rect(), (gui_rect{50, 50, 150, 120})) << "the desktop keeps its rectangle";
}

TEST_F(WindowFrames, AClickIntoABackgroundWindowOfTheSameLayerOnlyRaisesIt)
{
    gui_test::controller* back = window("back", {0, 0, 100, 100}, 1, 1, true);
    gui_test::controller* front = window("front", {50, 50, 150, 150}, 1, 1, true);
    run_frame();
    log.clear();
    // (20, 20) lies inside back only; the first press raises it and is not passed to its content.
    ASSERT_EQ(press(20, 20), 0);
    release(20, 20);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(manager.desktop()->windows().front()->wrapped(), back) << "raised";
    // Now that it is in front, back's content gets the down and the up of the second click.
    ASSERT_EQ(press(20, 20), 0);
    release(20, 20);
    EXPECT_EQ(log, (log_lines{"back content down", "back content up"}));
    // A window of another layer in front does not hide a window's content.
    (void)front;
}

TEST_F(WindowFrames, TheCursorNamesTheZoneUnderThePointer)
{
    gui_test::controller* c = window("c", {50, 50, 150, 120}, 1, 3, true);
    manager.set_window_flags(c, gui_window_close_button | gui_window_resizable);
    run_frame();
    struct {
        float x, y;
        int cursor;
    } const cases[] = {{56, 145, 18}, {42, 100, 19}, {100, 157, 19}, {100, 100, 0}};
    for (const auto& k : cases) {
        int cursor = -1;
        EXPECT_TRUE(frame(c)->query_cursor(k.x, k.y, cursor).handled);
        EXPECT_EQ(cursor, k.cursor) << k.x << "," << k.y;
    }
}

} // namespace
