// Sizing rules of the renderer's windows: the aspect lock per dragged edge,
// the edge a resize dragged, the window kind per mode and the DPI scale table.
#include "core/gfx/gfx_window_sizing.h"

#include <gtest/gtest.h>

namespace {

// Rows give rectangles as left, top, right, bottom after the drag. A side edge fixes its own
// dimension and recentres the other. In the bottom row, 990 high needs 1760 wide, centred on 800,
// so left is -80 and right is 1680. A corner keeps the corner opposite it, and the implied size
// loses its fraction: 1000 high needs 1777.8 wide, which is taken as 1777.
TEST(GfxWindowSizing, AspectLockPerEdge)
{
    const float wide = 16.0f / 9.0f;
    struct row {
        const char* what;
        gfx_window_rect rect;
        int edge;
        gfx_window_rect locked;
    } rows[] = {
        // 1600x900 dragged to 1700 wide on the right: 956 high, still centred
        // on the old vertical centre (450).
        {"right edge", {0, 0, 1700, 900}, gfx_sizing_right, {0, -28, 1700, 928}},
        {"left edge", {-100, 100, 1600, 1000}, gfx_sizing_left, {-100, 72, 1600, 1028}},
        {"bottom edge", {0, 0, 1600, 990}, gfx_sizing_bottom, {-80, 0, 1680, 990}},
        {"top edge", {200, 0, 1800, 900}, gfx_sizing_top, {200, 0, 1800, 900}},
        // Corners take the larger implied size and keep the opposite corner.
        {"bottom-right, wider", {10, 20, 1710, 920}, gfx_sizing_bottom_right, {10, 20, 1710, 976}},
        {"bottom-right, taller", {10, 20, 1610, 1020}, gfx_sizing_bottom_right, {10, 20, 1787, 1020}},
        {"top-left, wider", {0, 0, 1700, 900}, gfx_sizing_top_left, {0, -56, 1700, 900}},
        {"top-right, taller", {0, 0, 1600, 1000}, gfx_sizing_top_right, {0, 0, 1777, 1000}},
        {"bottom-left, wider", {0, 0, 1700, 900}, gfx_sizing_bottom_left, {0, 0, 1700, 956}},
        {"bottom-left, taller", {100, 0, 1700, 1000}, gfx_sizing_bottom_left, {-77, 0, 1700, 1000}},
        // An edge outside 1 to 8 is taken without a change.
        {"no edge", {0, 0, 123, 456}, 0, {0, 0, 123, 456}},
        {"edge 9", {0, 0, 123, 456}, 9, {0, 0, 123, 456}},
    };
    for (const row& r : rows) {
        gfx_window_rect rect = r.rect;
        // This is true for every row, including the top-edge row that is already 16:9 and the rows
        // with no edge, so the result does not say whether the rectangle moved.
        EXPECT_TRUE(gfx_window_aspect_lock(rect, r.edge, wide)) << r.what;
        // The four coordinates are streamed so that a failing row shows the rectangle it got.
        EXPECT_EQ(rect, r.locked) << r.what << ": " << rect.left << "," << rect.top << "," << rect.right << ","
                                  << rect.bottom;
    }
}

TEST(GfxWindowSizing, NoRatioLeavesTheRectangleAlone)
{
    gfx_window_rect rect{0, 0, 1700, 900};
    // A ratio of zero is the one case here that returns false, and the rectangle stays as given.
    EXPECT_FALSE(gfx_window_aspect_lock(rect, gfx_sizing_right, 0.0f));
    EXPECT_EQ(rect, (gfx_window_rect{0, 0, 1700, 900}));
}

// The edge follows from which sides differ from `before`. One changed side names that edge, and
// two adjacent changed sides name the corner between them. All four sides moved with the 400x300
// size kept counts as a move and gives 0.
TEST(GfxWindowSizing, EdgeOfAResize)
{
    const gfx_window_rect before{100, 100, 500, 400};
    struct row {
        gfx_window_rect after;
        int edge;
    } rows[] = {
        {{100, 100, 600, 400}, gfx_sizing_right},  {{50, 100, 500, 400}, gfx_sizing_left},
        {{100, 100, 500, 450}, gfx_sizing_bottom}, {{100, 80, 500, 400}, gfx_sizing_top},
        {{100, 100, 600, 450}, gfx_sizing_bottom_right}, {{50, 80, 500, 400}, gfx_sizing_top_left},
        {{100, 80, 600, 400}, gfx_sizing_top_right},     {{50, 100, 500, 450}, gfx_sizing_bottom_left},
        {{200, 200, 600, 500}, 0}, // moved, not resized
    };
    for (const row& r : rows)
        EXPECT_EQ(gfx_sizing_edge_of_change(before, r.after), r.edge)
            << r.after.left << "," << r.after.top << "," << r.after.right << "," << r.after.bottom;
}

TEST(GfxWindowSizing, WindowKindPerMode)
{
    // Modes 0 and 1 each have their own kind, and any other mode, negative ones included, gives a
    // popup.
    EXPECT_EQ(win32_window_style(0), platform::x11_window_style::caption);
    EXPECT_EQ(win32_window_style(1), platform::x11_window_style::overlapped);
    EXPECT_EQ(win32_window_style(2), platform::x11_window_style::popup);
    EXPECT_EQ(win32_window_style(7), platform::x11_window_style::popup);
    EXPECT_EQ(win32_window_style(-1), platform::x11_window_style::popup);
}

// Each step is checked on both sides of its boundary: up to 108 gives 1.0, 109 to 132 gives 1.25,
// 133 to 168 gives 1.5, and 169 up to at least 288 gives 2.0.
TEST(GfxWindowSizing, UiScaleForDpi)
{
    struct row {
        float dpi, scale;
    } rows[] = {{72, 1.0f},   {96, 1.0f},   {108, 1.0f}, {109, 1.25f}, {120, 1.25f}, {132, 1.25f},
                {133, 1.5f},  {144, 1.5f},  {168, 1.5f}, {169, 2.0f},  {192, 2.0f},  {288, 2.0f}};
    for (const row& r : rows)
        EXPECT_EQ(gfx_ui_scale_for_dpi(r.dpi), r.scale) << r.dpi;
}

} // namespace
