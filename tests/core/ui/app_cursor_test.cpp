#include "core/ui/app_cursor.h"

#include "core/platform/platform_cursor.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HoverTipGeometry, WidthFollowsTheTextAndItsLines)
{
    const app_rect area{0, 0, 1920, 1080};
    struct {
        float text_width;
        int lines_at_300;
        int expected_width;
    } const cases[] = {{299.0f, 1, 315}, {298.2f, 1, 315}, {300.0f, 4, 416}, {300.0f, 3, 316}, {900.0f, 1, 316}};
    for (const auto& c : cases) {
        auto lines = [&](float width) { return width == 300.0f ? c.lines_at_300 : 2; };
        app_hover_tip_layout layout = app_hover_tip_geometry(960, 500, area, c.text_width, lines, 12.0f);
        EXPECT_EQ(layout.right - layout.left, c.expected_width) << c.text_width << " " << c.lines_at_300;
        int line_count = c.expected_width - 16 == 300 ? c.lines_at_300 : 2;
        EXPECT_EQ(layout.top - layout.bottom, line_count * 12 + 8);
    }
}

TEST(HoverTipGeometry, PlacementAboveBelowAndAtTheEdges)
{
    const app_rect area{0, 0, 1000, 800};
    auto one_line = [](float) { return 1; };
    struct {
        float mx, my;
        app_rect area;
        app_hover_tip_layout expected;
    } const cases[] = {
        {500, 400, area, {442, 408, 558, 428, 495, 404, 0}},
        {500, 790, area, {442, 750, 558, 770, 495, 770, 1}},
        {5, 400, area, {10, 408, 126, 428, 14, 404, 0}},
        {995, 400, area, {874, 408, 990, 428, 976, 404, 0}},
        // Too little room either way: the lower limit wins.
        {50, 15, {0, 0, 100, 30}, {10, 10, 126, 30, 45, 30, 1}},
    };
    for (const auto& c : cases) {
        app_hover_tip_layout layout = app_hover_tip_geometry(c.mx, c.my, c.area, 100.0f, one_line, 12.0f);
        EXPECT_EQ(layout.left, c.expected.left) << c.mx << "," << c.my;
        EXPECT_EQ(layout.bottom, c.expected.bottom) << c.mx << "," << c.my;
        EXPECT_EQ(layout.right, c.expected.right) << c.mx << "," << c.my;
        EXPECT_EQ(layout.top, c.expected.top) << c.mx << "," << c.my;
        EXPECT_FLOAT_EQ(layout.anchor_left, c.expected.anchor_left) << c.mx << "," << c.my;
        EXPECT_FLOAT_EQ(layout.anchor_bottom, c.expected.anchor_bottom) << c.mx << "," << c.my;
        EXPECT_EQ(layout.direction, c.expected.direction) << c.mx << "," << c.my;
    }
}

// Fills the toolkit's cursor and tip services with recorders and makes
// cursors from images as numbers 1, 2, ... (never an X cursor of the theme);
// the platform's cursor shows what the frame chose.
class CursorUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        win32_set_arrow_cursor();
        app_ui_services& s = app_ui_service_hooks();
        hooks.fill(s.gui_cursor_name, [](int kind) { return "mc_" + std::to_string(kind); })
            .fill(s.gui_cursor_hotspot, [](int kind, int& x, int& y) { x = y = kind; })
            .fill(app_cursor_from_png,
                  [this](const std::string& resource, int x, int) {
                      made.push_back(resource + "@" + std::to_string(x));
                      return static_cast<win32_cursor_handle>(made.size());
                  })
            .fill(s.gui_get_cursor,
                  [this](float, float, int& kind) {
                      if (widget_kind >= 0)
                          kind = widget_kind;
                  })
            .fill(s.help_tip_create, [this] { return std::pair(tip, anchor); })
            .fill(s.help_tip_set_text, [this](gui_widget_controller*, const std::string& text) { tip_text = text; })
            .fill(s.gui_get_help_text,
                  [this](float, float, std::string& text) {
                      ++help_asked;
                      if (!help.empty())
                          text = help;
                  })
            .fill(s.gui_floating_window_mgr_has_window, [this](gui_widget_controller*) { return tip_added; })
            .fill(s.gui_floating_window_mgr_add_window,
                  [this](gui_widget_controller* c, int layer, int decoration, bool show) {
                      tip_added = true;
                      calls.push_back(std::string("add ") + (c == tip ? "tip " : "anchor ") + std::to_string(layer) +
                                      " " + std::to_string(decoration) + " " + std::to_string(show));
                  })
            .fill(s.gui_floating_window_mgr_set_window_flags,
                  [this](gui_widget_controller*, int flags) { calls.push_back("flags " + std::to_string(flags)); })
            .fill(s.gui_floating_window_mgr_show_window,
                  [this](gui_widget_controller* c, bool show, int mode, float fade) {
                      calls.push_back(std::string(show ? "show " : "hide ") + (c == tip ? "tip " : "anchor ") +
                                      std::to_string(mode) + " " + std::to_string(static_cast<int>(fade * 10)));
                  });
    }
    void TearDown() override
    {
        hooks.clear();
        while (!win32_cursor_visible())
            win32_show_cursor();
        win32_set_arrow_cursor();
    }

    std::vector<std::string> frame(float now, int kind = 0, int state = 0)
    {
        calls.clear();
        ui.cursor_kind = kind;
        app_update_cursor(record, ui, state, now);
        return calls;
    }

    // What the platform shows: "hidden", "arrow" or the image a cursor was made from.
    std::string shown()
    {
        platform::cursor_service& cursors = platform::process_cursors();
        if (!win32_cursor_visible())
            return "hidden";
        if (cursors.current() == cursors.arrow())
            return "arrow";
        return made.at(cursors.current() - 1);
    }

    hook_fills hooks;
    app_cursor_record record;
    app_ui_state ui;
    std::vector<std::string> made, calls;
    int widget_kind = -1;
    // Controllers of the toolkit stand in as addresses only; nothing reads them.
    int tip_storage = 0, anchor_storage = 0;
    gui_widget_controller* tip = reinterpret_cast<gui_widget_controller*>(&tip_storage);
    gui_widget_controller* anchor = reinterpret_cast<gui_widget_controller*>(&anchor_storage);
    bool tip_added = false;
    std::string tip_text, help;
    int help_asked = 0;
};

TEST_F(CursorUpdate, CacheHoldsTheImageKindsAndTheDraggingHandle)
{
    frame(0.0f);
    ASSERT_EQ(made.size(), 24u);
    EXPECT_EQ(made.front(), "RESOURCE:mc_3.png@3");
    EXPECT_EQ(made[22], "RESOURCE:mc_25.png@25");
    EXPECT_EQ(made.back(), "RESOURCE:mc_19_dragging.png@19");
    frame(0.0f);
    EXPECT_EQ(made.size(), 24u);
}

TEST_F(CursorUpdate, CursorChangesOnlyWhenKindOrDraggingChanges)
{
    ui.mouse.last_activity_time = 100; // keep the tip out of the way
    struct {
        int kind;
        int held;
        int state;
        const char* shown;
    } const steps[] = {
        {0, 0, 0, "arrow"},
        {18, 0, 0, "RESOURCE:mc_18.png@18"},
        {18, 0, 0, "RESOURCE:mc_18.png@18"},
        {19, 0, 0, "RESOURCE:mc_19.png@19"},
        {19, 1, 0, "RESOURCE:mc_19_dragging.png@19"},
        {19, 0, 0, "RESOURCE:mc_19.png@19"},
        {2, 0, 0, "hidden"},
        {2, 0, 0, "hidden"},
        {1, 0, 0, "RESOURCE:mc_19.png@19"}, // shown again, the cursor unchanged
        {26, 0, 0, "arrow"},                // no image for the kind
        {18, 0, 994, "arrow"},              // modal screens start from the default cursor
        {0, 0, 0, "arrow"},
    };
    for (const auto& step : steps) {
        ui.mouse.held[0] = step.held;
        frame(100.0f, step.kind, step.state);
        EXPECT_EQ(shown(), step.shown) << "kind " << step.kind;
    }
}

TEST_F(CursorUpdate, WidgetsUnderTheMouseHaveTheLastWord)
{
    ui.mouse.last_activity_time = 100;
    widget_kind = 25;
    frame(100.0f, 18);
    EXPECT_EQ(shown(), "RESOURCE:mc_25.png@25");
}

TEST_F(CursorUpdate, TipAppearsAfterTheMouseAndKeysRestedAndHidesOnMovement)
{
    help = "Pick a folder";
    ui.mouse.last_activity_time = 10.0f;
    record.last_key_time = 0;

    frame(10.4f); // the mouse moved 0.4 s ago
    EXPECT_EQ(help_asked, 0);
    EXPECT_EQ(record.shown_tip_text, app_no_tip_marker);

    std::vector<std::string> tip_calls = frame(10.6f);
    EXPECT_EQ(help_asked, 1);
    EXPECT_EQ(tip_text, "Pick a folder");
    EXPECT_EQ(tip_calls, (std::vector<std::string>{"add tip 5 1 0", "add anchor 5 1 0", "flags 128", "flags 128",
                                               "show tip 2 5", "show anchor 2 5"}));
    // Resting on: shown again without asking or adding again.
    EXPECT_EQ(frame(10.7f), (std::vector<std::string>{"show tip 2 5", "show anchor 2 5"}));
    EXPECT_EQ(help_asked, 1);

    ui.mouse.last_activity_time = 10.8f; // moved
    EXPECT_EQ(frame(10.8f), (std::vector<std::string>{"hide tip 2 5", "hide anchor 2 5"}));
    EXPECT_EQ(record.shown_tip_text, app_no_tip_marker);

    ui.key_activity = 1; // a key was pressed: no tip for 2 s
    frame(20.0f);
    ui.key_activity = 0;
    frame(21.9f);
    EXPECT_EQ(record.shown_tip_text, app_no_tip_marker);
    frame(22.1f);
    EXPECT_EQ(help_asked, 2);
}

TEST_F(CursorUpdate, FrameTipTextStandsInWhenTheWidgetsHaveNone)
{
    ui.mouse.last_activity_time = -5.0f;
    record.last_key_time = -5.0f;
    record.frame_tip_text = "Left by a widget";
    frame(1.0f);
    EXPECT_EQ(tip_text, "Left by a widget");
    EXPECT_TRUE(record.frame_tip_text.empty());
}

} // namespace
