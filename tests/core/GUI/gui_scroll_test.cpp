#include "core/GUI/gui_scroll.h"

#include "core/GUI/gui_mouse.h"
#include "core/OGL/OGL_draw_context.h"

#include "gui_test_support.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using gui_test::widget;

// Arrows 16 long, bars 12 thick with a 30-px image (thirds of 10).
void add_bar_images(test_skin_images& images, int bar_length = 30)
{
    const gui_scroll_skin skin = gui_standard_scroll_skin();
    images.add(skin.names[gui_scroll_skin::arrows_v], 24, 32);
    images.add(skin.names[gui_scroll_skin::arrows_h], 32, 24);
    images.add(skin.names[gui_scroll_skin::track_v], 12, bar_length);
    images.add(skin.names[gui_scroll_skin::track_h], bar_length, 12);
    images.add(skin.names[gui_scroll_skin::thumb_v], 12, 30);
    images.add(skin.names[gui_scroll_skin::thumb_h], 30, 12);
    images.add(skin.names[gui_scroll_skin::corner], 12, 12);
}

// A viewport that tests set directly.
struct fixed_provider : gui_scrollbar_provider {
    fixed_provider(float view, float position, float most) : view(view), position(position), most(most) {}
    float view, position, most;
    float get_view_size(int) override { return view; }
    float get_scroll_position(int) override { return position; }
    void set_scroll_position(int, float p) override { position = p; }
    float get_max_scroll(int) override { return most; }
};

// A 200 x 200 desktop whose root holds the widgets under test at fixed
// rectangles; input goes through the toolkit's entry points, one press a
// second after the last on the test's frame clock.
class Scrolling : public gui_test::pointer_test {
protected:
    Scrolling()
    {
        add_bar_images(images);
        root = new widget("root", nullptr);
        owner.set_root_widget(root);
        gui_set_root_controller(&owner, gui_root_mode_desktop);
    }
    ~Scrolling() override { gui_reset_mouse_state(); }

    // A scroll area over (0, 0)-(112, 200) whose content is 100 x `height`.
    gui_scroll_controller* make_area(int content_height, bool x = false, bool y = true, gui_widget* parent = nullptr)
    {
        auto* area = new gui_scroll_controller(x, y, "", parent ? parent : root, gui_standard_scroll_skin());
        area->set_rect({0, 0, 112, 200});
        content = new widget("content", area->scroller(), &log);
        content->natural_width = 100;
        content->natural_height = content_height;
        return area;
    }
    test_skin_images images;
    gui_test::controller owner{"owner", nullptr};
    widget* root = nullptr;
    widget* content = nullptr;
};

TEST_F(Scrolling, ThumbIsTheBarImageLengthPlusWholeThirds)
{
    fixed_provider provider(0, 0, 0);
    auto* bar = new gui_scrollbar(1, &provider, 1, root, gui_standard_scroll_skin());
    bar->set_rect({0, 0, 12, 200}); // track 16..184
    struct {
        float view, most, position;
        int start, end;
    } const cases[] = {
        {100, 100, 0, 16, 96},     // 84 long: 30 + 5 thirds, 4 px left over
        {100, 100, 100, 104, 184}, // the same length at the end
        {100, 100, 50, 60, 140},
        {10, 1000, 0, 16, 46},     // never shorter than the bar image
        {10, 1000, 1000, 154, 184},
        {100, 68, 0, 16, 116},     // exactly 30 + 7 thirds
    };
    for (const auto& c : cases) {
        provider.view = c.view, provider.most = c.most, provider.position = c.position;
        gui_thumb_geometry g;
        ASSERT_TRUE(bar->get_thumb_geometry(g));
        EXPECT_EQ(g.track_start, 16);
        EXPECT_EQ(g.track_end, 184);
        EXPECT_EQ(g.thumb_start, c.start) << c.view << " " << c.most << " " << c.position;
        EXPECT_EQ(g.thumb_end, c.end) << c.view << " " << c.most << " " << c.position;
        EXPECT_EQ((g.thumb_end - g.thumb_start - 30) % 10, 0);
    }
}

TEST_F(Scrolling, ABarImageTooShortForThirdsLeavesTheComputedLength)
{
    test_skin_images short_images;
    add_bar_images(short_images, 2);
    fixed_provider provider(100, 0, 100);
    auto* bar = new gui_scrollbar(1, &provider, 1, root, gui_standard_scroll_skin());
    bar->set_rect({0, 0, 12, 200});
    gui_thumb_geometry g;
    ASSERT_TRUE(bar->get_thumb_geometry(g));
    EXPECT_EQ(g.thumb_end - g.thumb_start, 84) << "no rounding by a third of 2 px";
}

TEST_F(Scrolling, PressedPartsMoveByATenthOrAViewClampedAndHeldFramesMoveNothing)
{
    gui_scroll_controller* area = make_area(1000);
    run_frame();
    gui_scroller* view = area->scroller();
    ASSERT_EQ(area->vertical_bar()->rect(), (gui_rect{100, 0, 112, 200}));
    ASSERT_EQ(view->get_max_scroll(1), 800.0f);
    // y offset 400: position 400 of 800, thumb 85..115 on the track 16..184.
    struct {
        float start_offset;
        float y;
        int part;
        float offset;
    } const cases[] = {
        {400, 5, 0, 420},   // start arrow (bottom): a tenth of the view down
        {400, 50, 1, 600},  // the track below the thumb: a whole view
        {400, 100, 2, 400}, // the thumb: a drag follows
        {400, 150, 3, 200}, // the track above: a whole view up
        {400, 195, 4, 380}, // end arrow (top)
        {0, 190, 4, 0},     // at the top already
        {800, 100, 3, 600}, // from the bottom, thumb 16..46
        {790, 5, 0, 800},   // clamped at the bottom
    };
    for (const auto& c : cases) {
        view->scroll_to(0, c.start_offset);
        run_frame();
        log.clear();
        EXPECT_EQ(press(106, c.y), 0) << c.y;
        EXPECT_EQ(area->vertical_bar()->pressed_part(), c.part) << c.y;
        EXPECT_EQ(view->y_offset(), c.offset) << c.y;
        // The button stays down: held frames and drags on the spot move nothing.
        for (int i = 0; i < 3; ++i) {
            gui_mouse_held_tick();
            gui_mouse_drag(at(106, c.y));
            run_frame();
        }
        EXPECT_EQ(view->y_offset(), c.offset) << c.y;
        release(106, c.y);
        EXPECT_EQ(area->vertical_bar()->pressed_part(), -1);
        // The content moved with the offset and was not laid out again.
        EXPECT_EQ(content->rect().top, static_cast<int>(200 + c.offset));
        EXPECT_EQ(std::count(log.begin(), log.end(), "content layout"), 0) << c.y;
    }
}

TEST_F(Scrolling, DraggingTheThumbMovesByTheScrollPerFreePixel)
{
    gui_scroll_controller* area = make_area(1000);
    gui_scroller* view = area->scroller();
    view->scroll_to(0, 400);
    run_frame();
    ASSERT_EQ(press(106, 100), 0);
    // 138 free pixels for 800 of scroll: 69 px up is half of it.
    gui_mouse_drag(at(106, 169));
    EXPECT_FLOAT_EQ(view->y_offset(), 0.0f);
    gui_mouse_drag(at(106, 100));
    EXPECT_FLOAT_EQ(view->y_offset(), 400.0f);
    release(106, 100);
}

TEST_F(Scrolling, NothingToScrollNoThumbAndPressesDoNothing)
{
    fixed_provider provider(200, 0, 0);
    auto* bar = new gui_scrollbar(1, &provider, 1, root, gui_standard_scroll_skin());
    bar->set_rect({0, 0, 12, 200});
    run_frame();
    gui_thumb_geometry g;
    EXPECT_FALSE(bar->get_thumb_geometry(g));
    EXPECT_EQ(press(6, 195), 0) << "the press is taken";
    EXPECT_EQ(provider.position, 0.0f);
    EXPECT_EQ(bar->pressed_part(), -1);
    release(6, 195);
    // Nothing drawn.
    bar->draw(OGL_ui_draw_context(), bar->rect(), bar->rect());
    EXPECT_TRUE(images.drawn.empty());
}

TEST_F(Scrolling, VerticalPositionZeroIsTheContentsEnd)
{
    gui_scroll_controller* area = make_area(1000);
    gui_scroller* view = area->scroller();
    run_frame();
    EXPECT_EQ(view->get_scroll_position(1), 800.0f) << "offset 0 shows the top";
    EXPECT_EQ(content->rect().top, 200);
    view->set_scroll_position(1, 0.0f);
    run_frame();
    EXPECT_EQ(view->y_offset(), 800.0f);
    EXPECT_EQ(content->rect().bottom, 0) << "the content's end is in view";
    // A stored offset past the end is clamped when read, after the content shrank.
    content->natural_height = 500;
    content->mark_dirty(gui_dirty_all);
    run_frame();
    EXPECT_EQ(view->get_scroll_position(1), 0.0f);
    EXPECT_EQ(view->y_offset(), 300.0f);
}

TEST_F(Scrolling, TheWheelMoves50PerClickAndAnAreaThatCannotMoveLeavesItToTheEnclosingOne)
{
    // An inner area inside the outer one's 1000-high content.
    gui_scroll_controller* outer = make_area(1000);
    widget* outer_content = content;
    auto* inner = new gui_scroll_controller(false, true, "", outer_content, gui_standard_scroll_skin());
    auto* inner_content = new widget("inner content", inner->scroller());
    inner_content->natural_width = 100;
    inner_content->natural_height = 300;
    run_frame();
    // The inner area lies at the outer content's bottom: scroll it into view.
    inner->set_rect({0, -800, 112, -600});
    outer->scroller()->scroll_to(0, 800);
    run_frame();
    ASSERT_EQ(inner->rect(), (gui_rect{0, 0, 112, 200}));

    // Down (negative clicks) moves the inner content up by 50 a click.
    EXPECT_EQ(gui_mouse_wheel(50, 100, -1), 0);
    EXPECT_EQ(inner->scroller()->y_offset(), 50.0f);
    EXPECT_EQ(outer->scroller()->y_offset(), 800.0f);
    EXPECT_EQ(gui_mouse_wheel(50, 100, -3), 0);
    EXPECT_EQ(inner->scroller()->y_offset(), 100.0f) << "clamped at the end";
    // The inner area is at its end: the outer one takes the wheel.
    EXPECT_EQ(gui_mouse_wheel(50, 100, -1), 1) << "neither can move further down";
    EXPECT_EQ(gui_mouse_wheel(50, 100, 1), 0);
    EXPECT_EQ(inner->scroller()->y_offset(), 50.0f);
    inner->scroller()->scroll_to(0, 0);
    run_frame();
    EXPECT_EQ(gui_mouse_wheel(50, 100, 1), 0);
    EXPECT_EQ(inner->scroller()->y_offset(), 0.0f);
    EXPECT_EQ(outer->scroller()->y_offset(), 750.0f) << "the enclosing area scrolled";
}

TEST_F(Scrolling, ANewlyFocusedWidgetBelowTheViewIsScrolledInOnce)
{
    gui_scroll_controller* area = make_area(1000);
    auto* field = new widget("field", content);
    field->takes_focus = true;
    run_frame();
    field->set_rect({10, -500, 90, -480});
    ASSERT_TRUE(gui_commander::take_focus(field));
    gui_scroller* view = area->scroller();
    view->draw(OGL_ui_draw_context(), view->rect(), view->rect());
    // Half its height (10) above the view's bottom.
    EXPECT_EQ(view->y_offset(), 510.0f);
    run_frame();
    EXPECT_EQ(field->rect(), (gui_rect{10, 10, 90, 30}));
    // Once: scrolled away, the same holder stays where the user put it.
    view->scroll_to(0, 0);
    run_frame();
    view->draw(OGL_ui_draw_context(), view->rect(), view->rect());
    EXPECT_EQ(view->y_offset(), 0.0f);
}

TEST_F(Scrolling, BarsOnlyWhenNeededAndTheCornerOnlyWithBothAxes)
{
    struct {
        bool x, y;
        int width, height;
        gui_rect horizontal, vertical, viewport;
        bool corner;
    } const cases[] = {
        {true, true, 100, 100, {0, 0, 112, 0}, {112, 0, 112, 200}, {0, 0, 112, 200}, true},
        {true, true, 100, 1000, {0, 0, 100, 0}, {100, 0, 112, 200}, {0, 0, 100, 200}, true},
        {true, true, 300, 1000, {0, 0, 100, 12}, {100, 12, 112, 200}, {0, 12, 100, 200}, true},
        {false, true, 300, 1000, {0, 0, 100, 0}, {100, 0, 112, 200}, {0, 0, 100, 200}, false},
        {true, false, 300, 100, {0, 0, 112, 12}, {112, 12, 112, 200}, {0, 12, 112, 200}, false},
    };
    for (const auto& c : cases) {
        gui_scroll_controller* area = make_area(c.height, c.x, c.y);
        content->natural_width = c.width;
        run_frame();
        EXPECT_EQ(area->horizontal_bar()->rect(), c.horizontal) << c.x << c.y << c.width << " " << c.height;
        EXPECT_EQ(area->vertical_bar()->rect(), c.vertical) << c.x << c.y << c.width << " " << c.height;
        EXPECT_EQ(area->scroller()->rect(), c.viewport) << c.x << c.y << c.width << " " << c.height;
        images.drawn.clear();
        area->draw(OGL_ui_draw_context(), area->rect(), area->rect());
        EXPECT_EQ(images.drawn.size(), c.corner ? 1u : 0u);
        if (c.corner && !images.drawn.empty()) {
            EXPECT_EQ(images.drawn.front(), "scrollbar_corner.png 0,0 0 0 112 200");
        }
        delete area;
    }
}

TEST_F(Scrolling, MeasuringAddsTheBarsOfTheAxesAskedFor)
{
    gui_scroll_controller* area = make_area(1000, true, true);
    content->natural_width = 300;
    EXPECT_EQ(area->get_measured_width(), 312);
    EXPECT_EQ(area->get_measured_height(50), 1012);
    area->set_max_height(500);
    area->mark_dirty(gui_dirty_all);
    EXPECT_EQ(area->get_measured_height(50), 500);
}

TEST_F(Scrolling, TheCursorIsAHandleOverTheThumb)
{
    gui_scroll_controller* area = make_area(1000);
    area->scroller()->scroll_to(0, 400);
    run_frame();
    // The pointer as the shell keeps it.
    app_mouse_input& mouse = app_shell_ui().mouse;
    const app_mouse_input saved = mouse;
    struct {
        float y;
        int answer, cursor;
    } const cases[] = {{100, 0, 19}, {115, 0, 19}, {150, 1, -1}};
    for (const auto& c : cases) {
        mouse.ui_x = 106;
        mouse.ui_y = c.y;
        int cursor = -1;
        EXPECT_EQ(gui_get_cursor(106, c.y, cursor), c.answer) << c.y;
        EXPECT_EQ(cursor, c.cursor) << c.y;
    }
    mouse = saved;
}

} // namespace
