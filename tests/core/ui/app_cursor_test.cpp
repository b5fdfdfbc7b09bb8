#include "core/ui/app_cursor.h"

#include "core/files/GUI_RES.h"
#include "core/platform/win32_platform_services.h"
#include "support/hook_fills.h"

#include <gtest/gtest.h>
#include <png.h>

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

// Records the calls of the cursor and tip services.
class CursorUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        app_ui_services& s = app_ui_service_hooks();
        s = app_ui_services{};
        hooks.fill(gui_cursor_name, [](int kind) { return "mc_" + std::to_string(kind); });
        hooks.fill(gui_cursor_hotspot, [](int kind, int& x, int& y) { x = y = kind; });
        s.win32_cursor_from_png = [this](const std::string& resource, int x, int) -> app_object {
            made.push_back(resource + "@" + std::to_string(x));
            return reinterpret_cast<app_object>(static_cast<std::uintptr_t>(made.size()));
        };
        s.win32_set_cursor = [this](app_object cursor) {
            calls.push_back("set " + made.at(reinterpret_cast<std::uintptr_t>(cursor) - 1));
        };
        s.win32_set_arrow_cursor = [this] { calls.push_back("arrow"); };
        s.win32_hide_cursor = [this] { calls.push_back("hide"); };
        s.win32_show_cursor = [this] { calls.push_back("show"); };
        s.gui_get_cursor = [this](float, float, int& kind) {
            if (widget_kind >= 0)
                kind = widget_kind;
        };
        s.help_tip_create = [this] { return std::pair(tip, anchor); };
        s.help_tip_set_text = [this](gui_widget_controller*, const std::string& text) { tip_text = text; };
        s.gui_get_help_text = [this](float, float, std::string& text) {
            ++help_asked;
            if (!help.empty())
                text = help;
        };
        s.gui_floating_window_mgr_has_window = [this](gui_widget_controller*) { return tip_added; };
        s.gui_floating_window_mgr_add_window = [this](gui_widget_controller* c, int layer, int decoration, bool show) {
            tip_added = true;
            calls.push_back(std::string("add ") + (c == tip ? "tip " : "anchor ") + std::to_string(layer) + " " +
                            std::to_string(decoration) + " " + std::to_string(show));
        };
        s.gui_floating_window_mgr_set_window_flags = [this](gui_widget_controller*, int flags) {
            calls.push_back("flags " + std::to_string(flags));
        };
        s.gui_floating_window_mgr_show_window = [this](gui_widget_controller* c, bool show, int mode, float fade) {
            calls.push_back(std::string(show ? "show " : "hide ") + (c == tip ? "tip " : "anchor ") +
                            std::to_string(mode) + " " + std::to_string(static_cast<int>(fade * 10)));
        };
    }
    void TearDown() override { app_ui_service_hooks() = app_ui_services{}; }

    std::vector<std::string> frame(float now, int kind = 0, int state = 0)
    {
        calls.clear();
        ui.cursor_kind = kind;
        app_update_cursor(record, ui, state, now);
        return calls;
    }

    hook_fills hooks;
    app_cursor_record record;
    app_ui_state ui;
    std::vector<std::string> made, calls;
    int widget_kind = -1;
    // core/ui only passes the tip's controllers along: two addresses stand for them.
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
        std::vector<std::string> calls;
    } const steps[] = {
        {0, 0, 0, {}},
        {18, 0, 0, {"set RESOURCE:mc_18.png@18"}},
        {18, 0, 0, {}},
        {19, 0, 0, {"set RESOURCE:mc_19.png@19"}},
        {19, 1, 0, {"set RESOURCE:mc_19_dragging.png@19"}},
        {19, 0, 0, {"set RESOURCE:mc_19.png@19"}},
        {2, 0, 0, {"hide"}},
        {2, 0, 0, {}},
        {1, 0, 0, {"show"}},
        {26, 0, 0, {"arrow"}},
        {18, 0, 994, {"arrow"}}, // modal screens start from the default cursor
        {0, 0, 0, {}},
    };
    for (const auto& step : steps) {
        ui.mouse.held[0] = step.held;
        EXPECT_EQ(frame(100.0f, step.kind, step.state), step.calls) << "kind " << step.kind;
    }
}

TEST_F(CursorUpdate, WidgetsUnderTheMouseHaveTheLastWord)
{
    ui.mouse.last_activity_time = 100;
    widget_kind = 25;
    EXPECT_EQ(frame(100.0f, 18), std::vector<std::string>{"set RESOURCE:mc_25.png@25"});
}

TEST_F(CursorUpdate, TipAppearsAfterTheMouseAndKeysRestedAndHidesOnMovement)
{
    help = "Pick a folder";
    ui.mouse.last_activity_time = 10.0f;
    record.last_key_time = 0;

    frame(10.4f); // the mouse moved 0.4 s ago
    EXPECT_EQ(help_asked, 0);
    EXPECT_EQ(record.shown_tip_text, app_no_tip_marker);

    std::vector<std::string> shown = frame(10.6f);
    EXPECT_EQ(help_asked, 1);
    EXPECT_EQ(tip_text, "Pick a folder");
    EXPECT_EQ(shown, (std::vector<std::string>{"add tip 5 1 0", "add anchor 5 1 0", "flags 128", "flags 128",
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

// What the platform was asked to make a cursor of.
struct platform_cursor_request {
    int width = 0, height = 0, extra_bytes = -1, hot_x = -1, hot_y = -1;
    std::vector<std::uint32_t> pixels;
    int calls = 0;
};
platform_cursor_request cursor_request;

std::uint32_t record_cursor(int width, int height, int extra_bytes, const void* pixels, int hot_x, int hot_y)
{
    cursor_request.width = width;
    cursor_request.height = height;
    cursor_request.extra_bytes = extra_bytes;
    cursor_request.hot_x = hot_x;
    cursor_request.hot_y = hot_y;
    const auto* words = static_cast<const std::uint32_t*>(pixels);
    cursor_request.pixels.assign(words, words + width * height);
    ++cursor_request.calls;
    return 77;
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

TEST_F(CursorUpdate, CursorImagesReachThePlatformBottomRowFirst)
{
    app_ui_services& services = app_ui_service_hooks();
    app_install_platform_cursor_services(services, record_cursor);
    hooks.fill(gui_cursor_name, [](int) { return std::string("mc_handle"); });
    hooks.fill(gui_cursor_hotspot, [](int, int& x, int& y) {
        x = 15;
        y = 3;
    });
    cursor_request = {};
    EXPECT_EQ(app_make_cursor(19, false), reinterpret_cast<app_object>(std::uintptr_t(77)));

    int width = 0, height = 0;
    const std::vector<std::uint32_t> expected = decoded_bottom_up("MC_HANDLE.PNG", width, height);
    ASSERT_GT(width, 0);
    ASSERT_EQ(cursor_request.calls, 1);
    EXPECT_EQ(cursor_request.width, width);
    EXPECT_EQ(cursor_request.height, height);
    EXPECT_EQ(cursor_request.extra_bytes, 0);
    EXPECT_EQ(cursor_request.hot_x, 15);
    EXPECT_EQ(cursor_request.hot_y, 3);
    EXPECT_EQ(cursor_request.pixels, expected);
    // The image is not symmetric top to bottom, so the order is seen.
    std::vector<std::uint32_t> turned;
    for (int y = height - 1; y >= 0; --y)
        turned.insert(turned.end(), expected.begin() + y * width, expected.begin() + (y + 1) * width);
    EXPECT_NE(cursor_request.pixels, turned);

    // A kind without an image makes no cursor and asks the platform for none.
    hooks.fill(gui_cursor_name, [](int) { return std::string("mc_avionics"); });
    EXPECT_EQ(app_make_cursor(26, false), nullptr);
    EXPECT_EQ(cursor_request.calls, 1);
    // Nor does a kind that the toolkit has not named.
    hooks.fill(gui_cursor_name, nullptr);
    EXPECT_EQ(app_make_cursor(19, false), nullptr);
    EXPECT_EQ(cursor_request.calls, 1);
}

TEST_F(CursorUpdate, ThePlatformMakesARealCursorOfTheImage)
{
    app_ui_services& services = app_ui_service_hooks();
    app_install_platform_cursor_services(services);
    hooks.fill(gui_cursor_name, [](int) { return std::string("mc_handle"); });
    hooks.fill(gui_cursor_hotspot, [](int, int& x, int& y) { x = y = 4; });
    app_object cursor = app_make_cursor(19, true);
    ASSERT_NE(cursor, nullptr);
    win32_destroy_cursor(static_cast<win32_cursor_handle>(reinterpret_cast<std::uintptr_t>(cursor)));
}

} // namespace
