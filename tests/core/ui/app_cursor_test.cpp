#include "core/ui/app_cursor.h"

#include "core/files/GUI_RES.h"
#include "core/platform/platform_cursor.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>
#include <png.h>

#include <set>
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

// Fills the toolkit's cursor and tip services with recorders. Every kind
// names the handle's image (which has a dragging one too), so the platform
// makes a real cursor of it for each kind and hot spot; the platform's
// current cursor shows what the frame chose.
class CursorUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        win32_set_arrow_cursor();
        app_ui_services& s = app_ui_service_hooks();
        hooks.fill(gui_cursor_name, [](int kind) { return kind == 26 ? std::string() : std::string("mc_handle"); })
            .fill(gui_cursor_hotspot,
                  [this](int kind, int& x, int& y) {
                      made.push_back(kind);
                      x = y = kind % 8;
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
                  [this](gui_widget_controller* c, bool show) {
                      calls.push_back(std::string(show ? "show " : "hide ") + (c == tip ? "tip" : "anchor"));
                  });
    }
    void TearDown() override
    {
        hooks.clear();
        while (!win32_cursor_visible())
            win32_show_cursor();
        win32_set_arrow_cursor();
        for (const auto& [key, cursor] : record.cursors)
            if (cursor)
                win32_destroy_cursor(cursor);
    }

    std::vector<std::string> frame(float now, int kind = 0, int state = 0)
    {
        calls.clear();
        ui.cursor_kind = kind;
        app_update_cursor(record, ui, state, now);
        return calls;
    }

    // What the platform shows: "hidden", "arrow" or the kind whose cursor it
    // is ("19 dragging" for the dragging handle).
    std::string shown()
    {
        platform::cursor_service& cursors = platform::process_cursors();
        if (!win32_cursor_visible())
            return "hidden";
        if (cursors.current() == cursors.arrow())
            return "arrow";
        for (const auto& [key, cursor] : record.cursors)
            if (cursor && cursor == cursors.current())
                return std::to_string(key.first) + (key.second ? " dragging" : "");
        return "unknown";
    }

    hook_fills hooks;
    app_cursor_record record;
    app_ui_state ui;
    std::vector<int> made; // the kinds whose cursors were made, in turn
    std::vector<std::string> calls;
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
    std::vector<int> expected;
    for (int kind = 3; kind <= 25; ++kind)
        expected.push_back(kind);
    expected.push_back(19); // the dragging handle
    EXPECT_EQ(made, expected);
    // One platform cursor each, from its image.
    std::set<win32_cursor_handle> distinct;
    for (const auto& [key, cursor] : record.cursors) {
        EXPECT_NE(cursor, 0u) << key.first << " " << key.second;
        distinct.insert(cursor);
    }
    EXPECT_EQ(distinct.size(), 24u);
    frame(0.0f);
    EXPECT_EQ(made.size(), 24u) << "made once";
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
        {18, 0, 0, "18"},
        {18, 0, 0, "18"},
        {19, 0, 0, "19"},
        {19, 1, 0, "19 dragging"},
        {19, 0, 0, "19"},
        {2, 0, 0, "hidden"},
        {2, 0, 0, "hidden"},
        {1, 0, 0, "19"}, // shown again, the cursor unchanged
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
    EXPECT_EQ(shown(), "25");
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
    EXPECT_EQ(tip_calls, (std::vector<std::string>{"add tip 5 1 0", "add anchor 5 0 0", "flags 128", "flags 128",
                                               "show tip", "show anchor"}));
    // Resting on: shown again without asking or adding again.
    EXPECT_EQ(frame(10.7f), (std::vector<std::string>{"show tip", "show anchor"}));
    EXPECT_EQ(help_asked, 1);

    ui.mouse.last_activity_time = 10.8f; // moved
    EXPECT_EQ(frame(10.8f), (std::vector<std::string>{"hide tip", "hide anchor"}));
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

// The embedded image decoded by libpng on its own: 0xAARRGGBB words as this
// machine stores them (blue, green, red, alpha bytes), bottom row first.
std::vector<std::uint32_t> decoded_bottom_up(const char* resource, int& width, int& height)
{
    int size = 0;
    const unsigned char* data = GUI_RES_find(resource, &size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!data || !png_image_begin_read_from_memory(&image, data, static_cast<std::size_t>(size)))
        return {};
    image.format = PNG_FORMAT_BGRA;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    std::vector<std::uint32_t> words(image.width * image.height);
    // A negative stride fills the buffer from its last row up.
    png_image_finish_read(&image, nullptr, words.data(), -static_cast<png_int_32>(image.width * 4), nullptr);
    return words;
}

TEST(CursorImage, ReadsBottomRowFirstAsThePlatformTakesIt)
{
    app_cursor_image image;
    ASSERT_TRUE(app_read_cursor_image("RESOURCE:mc_handle.png", image));
    int width = 0, height = 0;
    const std::vector<std::uint32_t> expected = decoded_bottom_up("MC_HANDLE.PNG", width, height);
    ASSERT_GT(width, 0);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.pixels, expected);
    // The image is not symmetric top to bottom, so the order is seen.
    std::vector<std::uint32_t> turned;
    for (int y = height - 1; y >= 0; --y)
        turned.insert(turned.end(), expected.begin() + y * width, expected.begin() + (y + 1) * width);
    EXPECT_NE(image.pixels, turned);
    EXPECT_FALSE(app_read_cursor_image("RESOURCE:mc_avionics.png", image));
}

TEST(CursorImage, APlatformCursorIsMadeOnlyOfAnImageTheToolkitNames)
{
    hook_fills hooks;
    hooks.fill(gui_cursor_name, [](int) { return std::string("mc_handle"); });
    hooks.fill(gui_cursor_hotspot, [](int, int& x, int& y) { x = y = 4; });
    const win32_cursor_handle cursor = app_make_cursor(19, true);
    ASSERT_NE(cursor, 0u);
    win32_destroy_cursor(cursor);
    // A kind without an image makes no cursor, nor does a kind that the toolkit has not named.
    hooks.fill(gui_cursor_name, [](int) { return std::string("mc_avionics"); });
    EXPECT_EQ(app_make_cursor(26, false), 0u);
    hooks.fill(gui_cursor_name, nullptr);
    EXPECT_EQ(app_make_cursor(19, false), 0u);
}

} // namespace
