/*
 * Tests for the window manager's layout and lookups. Attached windows are placed left to right in
 * UI space, detached ones far to the right, and offscreen targets after the windows. Points and
 * rectangles are looked up by containment or overlap area, UI rectangles are mapped to flipped
 * screen rectangles, and a rectangle's monitor is chosen by overlap or by nearest centre. They
 * also check that destroying the main window leaves it in place: it either stays the only window
 * or takes over the first attached one, and that full-screen windows take the frame of their
 * monitor.
 */
#include "core/ui/window_mgr.h"

#include "core/ui/skyloom_window.h"
#include "wmgr_fixture.h"

#include <gtest/gtest.h>

namespace {

using WindowLayout = wmgr_test;

TEST_F(WindowLayout, AttachedWindowsSitSideBySideAndDetachedOnesFarOutside)
{
    skyloom_window* main = window(1024, 768);
    skyloom_window* detached = window(800, 600, 1);
    EXPECT_EQ(text_of(ui_bounds(main)), "0,0,1024,768");
    // A detached window starts at UI x = 100000. The desktop bounds hold only attached windows,
    // while the total bounds reach out to include the detached one.
    EXPECT_EQ(text_of(ui_bounds(detached)), "100000,0,100800,600");
    wmgr_ui_rect desktop, total;
    wmgr_desktop_bounds(desktop);
    wmgr_total_desktop_bounds(total);
    EXPECT_EQ(text_of(desktop), "0,0,1024,768");
    EXPECT_EQ(text_of(total), "0,0,100800,768");
    wmgr_destroy_window(detached);

    skyloom_window* second = window(800, 600);
    EXPECT_EQ(text_of(ui_bounds(second)), "1024,0,1824,600"); // overlapped the first at the origin
    wmgr_desktop_bounds(desktop);
    EXPECT_EQ(text_of(desktop), "0,0,1824,768");
    EXPECT_EQ(wmgr_main_window(), main);
    EXPECT_EQ(main->kind(), 0);
    // Only the main window has kind 0; the others report -1.
    EXPECT_EQ(second->kind(), -1);
}

TEST_F(WindowLayout, TheUiScaleDividesAndTruncatesAndTargetsFollowTheWindows)
{
    skyloom_window* main = window(1601, 1401);
    wmgr_set_ui_scale(2.0f);
    wmgr_layout_windows();
    // The UI size is the client size divided by the scale and truncated: 1601 / 2 = 800.5 becomes
    // 800, and 1401 / 2 becomes 700.
    EXPECT_EQ(text_of(ui_bounds(main)), "0,0,800,700");
    wmgr_set_ui_scale(1.0f);

    wmgr_destroy_all();
    main = window(1024, 768);
    wmgr_offscreen_target* target = wmgr_create_offscreen_target(256, 128, "target");
    wmgr_ui_rect bounds;
    target->get_bounds(bounds);
    // An offscreen target is laid out after the attached windows, at x = 1024, and a resize moves
    // only its right and bottom edges.
    EXPECT_EQ(text_of(bounds), "1024,0,1280,128");
    target->resize(300, 100);
    target->get_bounds(bounds);
    EXPECT_EQ(text_of(bounds), "1024,0,1324,100");
    wmgr_ui_rect total;
    wmgr_total_desktop_bounds(total);
    EXPECT_EQ(text_of(total), "0,0,1324,768");

    // A null target while none is current destroys nothing; a real one leaves the list.
    wmgr_destroy_offscreen_target(nullptr);
    wmgr_destroy_offscreen_target(target);
    wmgr_total_desktop_bounds(total);
    EXPECT_EQ(text_of(total), "0,0,1024,768");
    EXPECT_EQ(wmgr_active_offscreen_target(), nullptr);
}

TEST_F(WindowLayout, FindingWindowsAndTargets)
{
    skyloom_window* first = window(100, 100);
    skyloom_window* second = window(100, 100); // lies at (100, 0, 200, 100)
    wmgr_offscreen_target* target = wmgr_create_offscreen_target(50, 50, "t"); // (200, 0, 250, 50)
    wmgr_ui_rect out{7, 7, 7, 7};

    // Right edges are exclusive: 99.5 lies in the first window (0 to 100), while 100 belongs to
    // the second.
    wmgr_target found = wmgr_find_target_at_point(99.5f, 10, out);
    EXPECT_EQ(found.window, first);
    found = wmgr_find_target_at_point(100, 10, out); // a right edge belongs to the next window
    EXPECT_EQ(found.window, second);
    EXPECT_EQ(text_of(out), "100,0,200,100");
    found = wmgr_find_target_at_point(210, 10, out);
    EXPECT_EQ(found.target, target);
    out = {7, 7, 7, 7};
    // When nothing is hit, the result has neither a window nor a target, and out keeps the 7s it
    // was given.
    found = wmgr_find_target_at_point(300, 10, out);
    EXPECT_FALSE(found.window || found.target);
    EXPECT_EQ(text_of(out), "7,7,7,7");

    // Centres above every window: the overlap areas decide.
    found = wmgr_find_target_for_rect({95, 99, 96, 109}, out); // 1 x 1 on the first
    EXPECT_EQ(found.window, first);
    found = wmgr_find_target_for_rect({90, 99, 110, 150}, out); // 10 x 1 on the first, 10 x 1 on the second
    EXPECT_EQ(found.window, first) << "ties go to the earlier window";
    found = wmgr_find_target_for_rect({95, 99, 125, 150}, out); // 5 x 1 against 25 x 1
    EXPECT_EQ(found.window, second);
    EXPECT_EQ(text_of(out), "100,0,200,100");
    // Edges given the other way round count the same.
    found = wmgr_find_target_for_rect({125, 150, 95, 99}, out);
    EXPECT_EQ(found.window, second);
    out = {7, 7, 7, 7};
    // A rectangle that only touches the top edge at y = 100 overlaps with zero area, so no target
    // is found and out is left alone.
    found = wmgr_find_target_for_rect({0, 100, 10, 120}, out); // only touches the first window's top edge
    EXPECT_FALSE(found.window || found.target);
    EXPECT_EQ(text_of(out), "7,7,7,7");
}

TEST_F(WindowLayout, FindingARectangleByOverlapAreas)
{
    window(100, 100);
    skyloom_window* second = window(100, 100);
    wmgr_ui_rect out;
    // The centre lies above both windows; 10 square units on the first against 30 on the second.
    wmgr_target found = wmgr_find_target_for_rect({90, 99, 130, 104}, out);
    EXPECT_EQ(found.window, second);
}

TEST_F(WindowLayout, UiRectanglesMapToTheScreenTurningYOver)
{
    skyloom_window* main = wmgr_create_window(wmgr_mode_window, 0, {100, 200, 1124, 968}, 0, 0, 0, 800, 600, 0, 0,
                                              false, "");
    // The frame is 1024 x 768, so at scale 1 the UI bounds match it.
    EXPECT_EQ(text_of(ui_bounds(main)), "0,0,1024,768");
    gfx_window_rect screen;
    ASSERT_TRUE(wmgr_ui_rect_to_screen({0, 0, 10, 10}, screen));
    // UI y grows upward, so UI 0 to 10 maps to screen 958 to 968, measured up from the frame
    // bottom at 968. A rectangle outside every window returns false.
    EXPECT_EQ(text_of(screen), "100,958,110,968");
    EXPECT_FALSE(wmgr_ui_rect_to_screen({2000, 0, 2010, 10}, screen));

    // interp_clamped maps the third argument's span onto the output span and clamps the result.
    // With 0 to 100 mapped onto 10 to 20, 150 gives 20 and -50 gives 10. A zero-width span gives
    // 15 in the shown case, and a reversed output span 20 to 10 gives 15 at 50.
    EXPECT_FLOAT_EQ(interp_clamped(0, 10, 0, 20, 5), 15.0f);
    EXPECT_FLOAT_EQ(interp_clamped(0, 10, 100, 20, 150), 20.0f);
    EXPECT_FLOAT_EQ(interp_clamped(0, 10, 100, 20, -50), 10.0f);
    EXPECT_FLOAT_EQ(interp_clamped(0, 20, 100, 10, 50), 15.0f);
}

TEST_F(WindowLayout, MonitorForARectangle)
{
    simulate({0, 0, 1920, 1080, 1920, 0, 1280, 1024});
    struct {
        gfx_window_rect rect;
        int monitor;
    } const cases[] = {
        {{100, 100, 200, 200}, 0},
        {{1900, 0, 2100, 100}, 1},      // 20 x 100 against 180 x 100
        {{1820, 0, 2020, 100}, 0},      // a tie goes to the first
        {{5000, 100, 5100, 200}, 1},    // outside both: the nearest centre
        {{-3000, 100, -2900, 200}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wmgr_monitor_for_rect(c.rect), c.monitor) << text_of(c.rect);
    simulate({0, 0, 10, 10});
    // A single 10 x 10 monitor with the rectangle two million units away: a distance that large
    // does not count, so no monitor is chosen and the result is -1.
    EXPECT_EQ(wmgr_monitor_for_rect({2000000, 0, 2000010, 10}), -1) << "a distance of 999999 or more never wins";
}

TEST_F(WindowLayout, DestroyingTheMainWindowTakesOverTheFirstAttachedWindow)
{
    skyloom_window* main = window(1024, 768);
    // With no other window to take over, destroying the main window keeps it, and the count stays
    // 1.
    wmgr_destroy_window(main); // nothing else: the main window stays
    ASSERT_EQ(wmgr_window_count(), 1);

    skyloom_window* detached = window(640, 480, 1);
    skyloom_window* popout = wmgr_create_window(wmgr_mode_window, wmgr_usage_misc_popout, {10, 20, 410, 320}, 0, 42, 0,
                                                100, 100, 0, 0, true, "Pop");
    int closes = 0;
    popout->set_close_callback([](skyloom_window*, void* reference) { ++*static_cast<int*>(reference); }, &closes);
    // Destroying the main window makes the main object take on the first attached window, the
    // popout, skipping the detached one. It takes the popout's usage, owner data 42, bounds,
    // platform frame and close callback, and the detached window moves to index 1.
    wmgr_destroy_window(main);
    ASSERT_EQ(wmgr_window_count(), 2);
    EXPECT_EQ(wmgr_main_window(), main);
    EXPECT_EQ(wmgr_window_at(1), detached);
    EXPECT_EQ(main->get_usage(), wmgr_usage_misc_popout);
    EXPECT_EQ(main->owner_data(), 42u);
    EXPECT_EQ(text_of(main->bounds()), "10,20,410,320");
    EXPECT_EQ(platform(main).frame, (gfx_window_rect{10, 20, 410, 320}));
    main->on_close();
    EXPECT_EQ(closes, 1);

    wmgr_destroy_window(detached);
    // A null window is ignored, so only the main window remains.
    wmgr_destroy_window(nullptr);
    EXPECT_EQ(wmgr_window_count(), 1);
}

TEST_F(WindowLayout, FullScreenWindowsLieWhereTheirPlatformWindowIs)
{
    simulate({0, 0, 1920, 1080, 1920, 0, 1280, 1024});
    window(800, 700);
    skyloom_window* full = wmgr_create_window(wmgr_mode_fullscreen, 0, {0, 0, 10, 10}, 1, 0, 0, 800, 600, 0, 0, false,
                                              "");
    // A full-screen window on monitor 1 takes that monitor's whole rectangle, 1920,0,3200,1024, as
    // both its platform frame and its UI bounds.
    EXPECT_EQ(platform(full).frame, (gfx_window_rect{1920, 0, 3200, 1024}));
    EXPECT_EQ(text_of(ui_bounds(full)), "1920,0,3200,1024");
    wmgr_ui_rect out;
    ASSERT_TRUE(wmgr_fullscreen_bounds_for_monitor(1, out));
    EXPECT_EQ(text_of(out), "1920,0,3200,1024");
    // Monitor 0 holds only the windowed main window, so no full-screen bounds are reported for it.
    EXPECT_FALSE(wmgr_fullscreen_bounds_for_monitor(0, out));
}

} // namespace
