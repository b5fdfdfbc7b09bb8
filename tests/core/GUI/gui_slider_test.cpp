/*
 * Checks the swipe-drag detector's distance and timing thresholds and the slider widgets, driven
 * through a scripted `control` that supplies range, value and enabled state and records each
 * begin_edit, set and end_edit, so that the edits of a whole press, drag and release can be
 * compared as one list. The Slider fixture puts a horizontal slider at the desktop origin and a
 * focusable field far from it, which shows whether the focus comes back after a drag. `make` must
 * run before any geometry call, because it sets the slider's rectangle and runs the frame that
 * lays it out. `simulated_time` puts the frame timer's simulated clock back when it goes, so the
 * gesture timings set here do not reach later tests.
 */
#include "core/GUI/gui_slider.h"

#include "core/GUI/gui_mouse.h"
#include "core/OGL/OGL_draw_context.h"

#include "gui_test_support.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using gui_test::widget;

// A control whose range, value and state the test sets; it logs the edits.
class control : public gui_controls_provider {
public:
    void get_range(int, float& low, float& high) override
    {
        low = min;
        high = max;
    }
    float get_value(int) override { return value; }
    void set_value(int, float v) override
    {
        value = v;
        // The value is truncated to an int, so a set of 25.0 logs "set 25" and the expected lists
        // carry whole numbers only.
        log.push_back("set " + std::to_string(static_cast<int>(v)));
    }
    bool is_enabled(int) override { return enabled; }
    void begin_edit(int) override { log.push_back("begin_edit"); }
    void end_edit(int) override { log.push_back("end_edit"); }
    float get_step(int) override { return 0.0f; }
    void get_items(int, std::vector<float>& out) override { out.clear(); }
    void watch_value(int, UTL_listener*, std::int64_t, std::int64_t) override {}

    float min = 0, max = 100, value = 50;
    bool enabled = true;
    std::vector<std::string> log;
};

// The frame timer's simulated time, set by the test.
class simulated_time {
public:
    // Saves the simulated time on construction so the destructor can restore it, even when an
    // assertion ends the test early.
    simulated_time() : m_saved(app_frame_timer().simulated_elapsed) {}
    ~simulated_time() { app_frame_timer().simulated_elapsed = m_saved; }
    void set(double seconds) { app_frame_timer().simulated_elapsed = seconds; }

private:
    double m_saved;
};

TEST(SwipeDrag, QuickFlicksNeedMoreThan15PixelsSlowDragsMoreThan5)
{
    simulated_time time;
    // Each case moves the pointer `after` seconds past the press. After 0.05 s, 10 px is not
    // recognised but 16 px is; after 0.2 s, 6 px is, while (4, 3), exactly 5 px away, is not.
    // Angles go from +y toward +x: +dy is 0, +dx 90, -dy 180, -dx 270, and (6, 6) is 45.
    struct {
        double after;
        float dx, dy;
        bool recognised;
        float angle;
    } const cases[] = {
        {0.2, 6, 0, true, 90},    {0.05, 10, 0, false, 0}, {0.05, 16, 0, true, 90},
        {0.2, 0, 6, true, 0},     {0.2, -6, 0, true, 270}, {0.2, 0, -6, true, 180},
        {0.2, 4, 3, false, 0},    {0.2, 6, 6, true, 45},
    };
    for (const auto& c : cases) {
        gui_swipe_drag_gesture_detector detector;
        time.set(10.0);
        detector.begin(100, 100, 0, 1);
        time.set(10.0 + c.after);
        detector.move(100 + c.dx, 100 + c.dy, 0);
        EXPECT_EQ(detector.recognised(), c.recognised) << c.after << " " << c.dx << "," << c.dy;
        if (c.recognised) {
            EXPECT_NEAR(detector.angle(), c.angle, 0.01) << c.dx << "," << c.dy;
            // The first direction stays.
            detector.move(100 - c.dx, 100 - c.dy, 0);
            EXPECT_NEAR(detector.angle(), c.angle, 0.01);
        }
        // Ending the gesture clears recognition, so each case also shows that the detector resets.
        detector.end(0, 0, 0);
        EXPECT_FALSE(detector.recognised());
    }
}

// A 116 x 20 horizontal slider (handle cells 20 x 20, background 10 x 8,
// overhang 0.4, length 100) at the origin of a 200 x 200 desktop: track
// 8..108 x 6..14, the handle's left edge runs 0..96 over the range 0..100.
class Slider : public gui_test::pointer_test {
protected:
    Slider()
    {
        // The 20 x 40 handle image gives the fixture's 20 x 20 handle cells; the field is
        // focusable and lies outside the slider.
        images.add("handle.png", 20, 40);
        images.add("bg.png", 10, 8);
        images.add("fill.png", 10, 8);
        images.add("focus.png", 32, 32);
        root = new widget("root", nullptr);
        field = new widget("field", root);
        field->takes_focus = true;
        field->set_rect({150, 150, 190, 190});
        owner.set_root_widget(root);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
    }
    ~Slider() override { gui_reset_mouse_state(); }

    gui_slider* make(bool gesture_mode = false)
    {
        gui_slider_images names{"handle.png", "bg.png", "", "fill.png", ""};
        slider = new gui_slider(7, &value, names, "focus.png", false, 100.0f, 0.4f, gesture_mode, root, false);
        slider->set_rect({0, 0, 116, 20});
        run_frame();
        return slider;
    }
    std::vector<std::string> drawn()
    {
        images.drawn.clear();
        slider->draw(OGL_ui_draw_context(), slider->rect(), slider->rect());
        return images.drawn;
    }

    test_skin_images images;
    gui_test::controller owner{"owner", nullptr};
    control value;
    widget* root = nullptr;
    widget* field = nullptr;
    gui_slider* slider = nullptr;
};

TEST_F(Slider, GeometryAndMeasuring)
{
    make();
    EXPECT_EQ(slider->get_track_rect(), (gui_rect{8, 6, 108, 14}));
    // At value 50 the handle's left edge is 50% of 96, which is 48, and its right edge is 48 + 20
    // = 68.
    EXPECT_EQ(slider->get_handle_rect(), (gui_rect{48, 0, 68, 20}));
    value.value = 0;
    // The track begins at 8, which is 0.4 of the handle's 20-px width, so at the minimum the
    // handle reaches the slider's left edge at 0.
    EXPECT_EQ(slider->get_handle_rect().left, 0) << "sticks out by 0.4 of its width at the minimum";
    value.value = 100;
    EXPECT_EQ(slider->get_handle_rect().right, 116);
    EXPECT_EQ(slider->get_measured_width(), 116);
    EXPECT_EQ(slider->get_measured_height(116), 20);
}

TEST_F(Slider, ATrackClickCentresTheHandleOnThePointerWithOneEditAndTheFocusComesBack)
{
    make();
    ASSERT_TRUE(gui_commander::take_focus(field));
    EXPECT_EQ(press(34, 10), 0);
    // The handle's centre on x = 34: its left edge at 24 of 0..96.
    EXPECT_EQ(slider->get_handle_rect(), (gui_rect{24, 0, 44, 20}));
    EXPECT_TRUE(slider->has_focus()) << "the slider holds the focus while dragged";
    gui_mouse_drag(at(82, 10));
    EXPECT_EQ(slider->get_handle_rect().left + 10, 82) << "a following drag keeps the centre on the pointer";
    gui_mouse_up(at(82, 10));
    EXPECT_EQ(value.log, (std::vector<std::string>{"begin_edit", "set 25", "set 75", "end_edit"}));
    EXPECT_TRUE(field->has_focus()) << "the focus went back";
    EXPECT_FALSE(slider->dragging());
}

TEST_F(Slider, AHandleDragKeepsTheGrabOffset)
{
    make();
    // A press on the handle itself logs no set; the 2-px grab offset then holds, so the pointer at
    // 74 puts the left edge at 72, which is value 75.
    EXPECT_EQ(press(50, 10), 0); // 2 px into the handle at 48
    gui_mouse_drag(at(74, 10));
    EXPECT_EQ(slider->get_handle_rect().left, 72);
    gui_mouse_up(at(74, 10));
    EXPECT_EQ(value.log, (std::vector<std::string>{"begin_edit", "set 75", "end_edit"}));
}

TEST_F(Slider, InGestureModeADragAcrossTheAxisIsLeftToOthers)
{
    simulated_time time;
    struct {
        float dx, dy;
        bool moves;
    } const cases[] = {{20, 0, true}, {20, 8, true}, {8, 20, false}, {0, -20, false}, {-20, 5, true}};
    for (const auto& c : cases) {
        make(true);
        ASSERT_TRUE(gui_commander::take_focus(field));
        value.value = 50;
        value.log.clear();
        time.set(5.0);
        ASSERT_EQ(press(58, 10), 0);
        time.set(5.5);
        gui_mouse_drag(at(58 + c.dx, 10 + c.dy));
        EXPECT_EQ(slider->dragging(), c.moves) << c.dx << "," << c.dy;
        EXPECT_EQ(value.value != 50, c.moves) << c.dx << "," << c.dy;
        gui_mouse_up(at(58 + c.dx, 10 + c.dy));
        // One edit, also when the press went to others; the focus came back.
        EXPECT_EQ(std::count(value.log.begin(), value.log.end(), "begin_edit"), 1);
        EXPECT_EQ(std::count(value.log.begin(), value.log.end(), "end_edit"), 1);
        EXPECT_TRUE(field->has_focus()) << c.dx << "," << c.dy;
        // Each case starts over with a new slider and a cleared mouse state, so no drag state
        // carries from one case into the next.
        delete slider;
        gui_reset_mouse_state();
    }
}

TEST_F(Slider, AnEmptyRangeHasNoHandleAndTakesNoPress)
{
    make();
    // An empty range answers 1 to the press, logs no edit and draws no handle image.
    value.min = value.max = 5;
    value.value = 5;
    EXPECT_EQ(press(10, 10), 1);
    EXPECT_TRUE(value.log.empty());
    for (const std::string& line : drawn())
        EXPECT_EQ(line.find("handle.png"), std::string::npos) << line;
    value.enabled = false;
    value.min = 0;
    value.max = 100;
    EXPECT_EQ(press(58, 10), 1) << "a disabled control takes no press";
}

TEST_F(Slider, FillOnlyAwayFromTheMinimumAndWhileEnabled)
{
    make();
    struct {
        float min, value;
        bool enabled;
        std::vector<std::string> drawn;
    } const cases[] = {
        {0, 50, true, {"bg.png 0,0 8 6 108 14", "fill.png 0,0 8 6 58 14", "handle.png 0,0 48 0 68 20"}},
        {0, 0.005f, true, {"bg.png 0,0 8 6 108 14", "handle.png 0,0 8 0 20 20"}},
        // Range 20..100: the handle's left and right limited to the track's.
        {20, 20.3f, true, {"bg.png 0,0 8 6 108 14", "handle.png 0,0 8 0 20 20"}},
        {20, 21, true, {"bg.png 0,0 8 6 108 14", "fill.png 0,0 8 6 11 14", "handle.png 0,0 8 0 21 20"}},
        {0, 50, false, {"bg.png 0,0 8 6 108 14", "handle.png 0,0 48 0 68 20 colour 34"}},
    };
    for (const auto& c : cases) {
        value.min = c.min;
        value.value = c.value;
        value.enabled = c.enabled;
        EXPECT_EQ(drawn(), c.drawn) << c.min << " " << c.value << " " << c.enabled;
    }
}

TEST_F(Slider, ProgressFillIsNeverNarrowerThanItsImage)
{
    auto* bar = new gui_graph_slider(&value, "bg.png", "fill.png", root);
    bar->set_rect({0, 0, 100, 8});
    run_frame();
    struct {
        float value;
        int right;
    } const cases[] = {{0, 10}, {5, 10}, {10, 10}, {50, 50}, {100, 100}, {150, 100}};
    for (const auto& c : cases) {
        value.value = c.value;
        EXPECT_EQ(bar->fill_right(), c.right) << c.value;
    }
    value.value = 0;
    images.drawn.clear();
    bar->draw(OGL_ui_draw_context(), bar->rect(), bar->rect());
    EXPECT_EQ(images.drawn, (std::vector<std::string>{"bg.png 0,0 0 0 100 8", "fill.png 0,0 0 0 10 8"}));
    // The measured size is the fill image's size, 10 x 8.
    EXPECT_EQ(bar->get_measured_width(), 10);
    EXPECT_EQ(bar->get_measured_height(10), 8);
}

} // namespace
