// Images on Mesa's software driver: the cache's entries made through the
// process's texture manager (padded sheets, sizes, the eviction by the frame
// update), sliced images, backgrounds, focus images, palette rectangles and
// painted lines drawn by the 2D draw context into a target made as the window
// manager makes one, read back and checked by pixel, and a reference picture
// of a nine-sliced button with its shadow beside a rounded frame; sliders'
// step ticks and item marks, titled floating windows behind and in front
// of the modal barrier, drawn by the frame as the shell draws it, and text
// boxes and buttons drawn by the widgets in their real fonts and skins.
#include "core/GUI/UTL_alert_wc.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_decorator_focus_ring.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_frame.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/help_tip_wc.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_line_painter.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/environment.h"
#include "core/TEX/TEX_image_file.h"
#include "core/TEX/tman.h"
#include "core/ui/app_ui_state.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/thread/UTL_continuation.h"
#include "gui_lavapipe_fixture.h"
#include "gui_test_support.h"
#include "gui_text_fixtures.h"
#include "support/alert_recorder.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace gui_lavapipe {
namespace {

constexpr int scene_width = 256;
constexpr int scene_height = 128;

// The text of the whole scene: style 3 mixing scripts, and a round-lettered
// word in the outlined style 57.
const char* const scene_text = "Skyloom Déjà Привет 安装";
const char* const round_word = "Goo";
constexpr float scene_text_x = 8, scene_text_y = 112, round_x = 148, round_y = 20;

void draw_scene_text(OGL_draw_context& context)
{
    gui_text_style body, outlined;
    gui_get_text_style(3, body);
    gui_get_text_style(57, outlined);
    gui_draw_styled_string(context, body, scene_text_x, scene_text_y, scene_text, 0, 0, 0, 1.0f);
    gui_draw_styled_string(context, outlined, round_x, round_y, round_word, 0, 0, 0, 1.0f);
}

// The texts of the widgets' scene, all in font 5.
const char* const widget_scene_texts[] = {"Hello w\xC3\xB6rld", "Search", "Install", "Sound", "Music"};

// The floating windows' titles, in the title font.
const char* const back_title = "Back";
const char* const dialog_title = "Settings";

void draw_window_titles(OGL_draw_context& context)
{
    gui_text_style title;
    title.font = 6;
    for (const char* text : {back_title, dialog_title})
        gui_draw_styled_string(context, title, 0, 0, text, 0, 0, 0, 1.0f);
}

// The alert's texts in their styles: its title, lines and button labels.
void draw_alert_texts(OGL_draw_context& context)
{
    for (int style_index : {35, 3, 38}) {
        gui_text_style style;
        gui_get_text_style(style_index, style);
        gui_draw_styled_string(context, style, 0, 0, "BE ADVISED Title Second Learn More Understood", 0, 0, 0, 1.0f);
    }
}

class ToolkitImagesOnLavapipe : public toolkit_on_lavapipe {
protected:
    ToolkitImagesOnLavapipe() : toolkit_on_lavapipe(scene_width, scene_height) {}

    // The table's fonts live as long as the process: their atlases take the
    // scene's glyphs now, before the counts.
    void warm_up(OGL_draw_context& context) override
    {
        for (const char* text : widget_scene_texts)
            gui_get_font(5)->measure_string(text);
        draw_scene_text(context);
        draw_window_titles(context);
        draw_alert_texts(context);
    }
};

TEST_F(ToolkitImagesOnLavapipe, AButtonNineSlicedWithItsShadowBesideARoundedFrame)
{
    // Cell 0 (normal) of the push button's three, stretched to 200 x 40 at
    // (20, 70); a rounded frame of radius 8 in the panel colour below.
    const rgba_image picture = draw(31, [](OGL_draw_context& context) {
        gui_draw_sliced_image(context, "button_minor.png", 20, 70, 220, 110, 0, 0, 1, 3, gui_slice_nine,
                              gui_slice_nine, gui_fit_none, 51, 1.0f, 0);
        context.draw_rounded_frame({20, 10, 220, 50}, 8, 33, 1.0f);
    });
    EXPECT_TRUE(golden_matches("GUI/button_and_frame", picture));

    const rgb accent = colour_of(23), panel = colour_of(33), clear = colour_of(31);
    EXPECT_TRUE(near(at(picture, 120, 90), accent)) << "the button's face";
    EXPECT_TRUE(near(at(picture, 25, 90), accent)) << "its left edge is no wider than the corner slice";
    EXPECT_TRUE(near(at(picture, 120, 112), clear)) << "nothing above it";
    // The shadow lies below and to the right, darker than the clear colour,
    // and not above or to the left.
    EXPECT_LT(brightness(at(picture, 120, 68)), brightness(clear) - 6);
    EXPECT_LT(brightness(at(picture, 221, 90)), brightness(clear) - 6);
    EXPECT_TRUE(near(at(picture, 18, 90), clear, 3));
    EXPECT_TRUE(near(at(picture, 120, 113), clear, 3));
    EXPECT_TRUE(near(at(picture, 120, 30), panel)) << "the frame's inside";
    EXPECT_TRUE(near(at(picture, 20, 10), clear)) << "its corner is rounded off";
    EXPECT_TRUE(near(at(picture, 28, 11), panel)) << "its bottom edge past the corner";
}

TEST_F(ToolkitImagesOnLavapipe, PaddedSheetsGrowByTheirMarginsAndSizesFollowTheScale)
{
    gui_image_entry* button = gui_get_image("button_minor.png", 1, 6, gui_report_always, 0);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->texture, nullptr);
    EXPECT_EQ(button->cell_padding, 7);
    EXPECT_EQ(button->cells_down, 6);
    {
        UTL_spin_lock_guard guard(&button->texture->image_lock());
        EXPECT_EQ(button->texture->image().logical_width, button->pixel_width + 14);
        EXPECT_EQ(button->texture->image().logical_height, button->pixel_height + 84);
    }
    // A plain image keeps its size; its "2x" name is the same texture at
    // twice the GUI size.
    gui_image_entry* logo = gui_get_image("logo_ins.png", 1, 1, gui_report_always, 0);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->cell_padding, 0);
    EXPECT_EQ(logo->pixel_width, 220);
    EXPECT_EQ(logo->pixel_height, 40);
    EXPECT_EQ(gui_get_image_width("logo_ins.png", 1, 1, 0), 220);
    gui_release_images();
    EXPECT_EQ(gui_get_image_width("logo_ins2x.png", 1, 1, 0), 440);
    EXPECT_EQ(gui_get_image_height("logo_ins2x.png", 1, 1, 0), 80);
    EXPECT_EQ(gui_cached_image_count(), 1u) << "both names make one entry for one file";

    // The widgets' skin image calls answer from the cache: a padded cell
    // fills its own size, the shadow margin left out.
    EXPECT_EQ(std::pair(gui_skin_image_width("logo_ins.png"), gui_skin_image_height("logo_ins.png")),
              std::pair(440, 80))
            << "the entry made for the \"2x\" name";
    gui_sliced_image cell = gui_skin_image_over("button_minor.png", {0, 0, 200, 100}, gui_slice_centre, gui_slice_centre);
    cell.down = 3;
    const gui_rect filled = gui_skin_image_cell_rect(cell);
    EXPECT_EQ(std::vector<int>({filled.left, filled.bottom, filled.right, filled.top}),
              std::vector<int>({76, 34, 124, 66}));
}

TEST_F(ToolkitImagesOnLavapipe, AnImageNotLookedUpInAFrameIsReleasedByTheNextFrameUpdate)
{
    gui_layout_frame({0, 0, scene_width, scene_height});
    gui_image_entry* kept = gui_get_image("disclose.png", 1, 4, 0, 0);
    gui_image_entry* dropped = gui_get_image("lock.png", 1, 2, 0, 0);
    ASSERT_TRUE(kept && dropped);
    const std::int32_t dropped_slot = dropped->texture->slot();
    gui_frame_update();
    EXPECT_EQ(gui_cached_image_count(), 2u) << "both were looked up in this frame";

    gui_layout_frame({0, 0, scene_width, scene_height});
    EXPECT_EQ(gui_get_image("disclose.png", 1, 4, 0, 0), kept) << "the same entry while it is used";
    gui_suspend_updates();
    gui_frame_update();
    EXPECT_EQ(gui_cached_image_count(), 2u) << "a suspended frame evicts nothing";
    gui_resume_updates();
    gui_frame_update();
    EXPECT_EQ(gui_cached_image_count(), 1u);
    settle();
    EXPECT_EQ(tman().slot(dropped_slot), nullptr) << "its texture went with its last reference";
    // Looked up again, it is made anew.
    EXPECT_NE(gui_get_image("lock.png", 1, 2, 0, 0), nullptr);
    EXPECT_EQ(gui_cached_image_count(), 2u);
}

TEST_F(ToolkitImagesOnLavapipe, BackgroundsFollowTheirModeAndOtherModesDrawNothing)
{
    // A 1 x 1 white image over the rectangle (20, 20)-(100, 60): flood covers
    // it, a stretch across keeps the image's own 8-pixel height, centred.
    struct {
        int mode;
        bool covers_corner, covers_centre;
    } cases[] = {{gui_bkgnd_flood, true, true}, {gui_bkgnd_stretch_x, false, true}, {5, false, false},
                 {11, false, false}};
    for (const auto& c : cases) {
        const rgba_image picture = draw(31, [&](OGL_draw_context& context) {
            gui_draw_background_image(context, "white.png", c.mode, 20, 20, 100, 60, 1.0f);
            gui_draw_background_image(context, "", gui_bkgnd_flood, 0, 0, scene_width, scene_height, 1.0f);
        });
        const rgb white{255, 255, 255};
        EXPECT_EQ(near(at(picture, 21, 21), white), c.covers_corner) << c.mode;
        EXPECT_EQ(near(at(picture, 60, 40), white), c.covers_centre) << c.mode;
        EXPECT_TRUE(near(at(picture, 110, 40), colour_of(31))) << c.mode;
    }
}

TEST_F(ToolkitImagesOnLavapipe, PaletteRectanglesShowTheirBand)
{
    const rgba_image picture = draw(31, [](OGL_draw_context& context) {
        for (int k = 0; k < gui_palette_colour_count; ++k)
            gui_draw_palette_rect(context, k, 10 + 30 * k, 10, 30 + 30 * k, 40);
    });
    const int entries[gui_palette_colour_count] = {23, 27, 51, 38, 42, 37, 34, 24};
    for (int k = 0; k < gui_palette_colour_count; ++k)
        EXPECT_TRUE(near(at(picture, 20 + 30 * k, 25), colour_of(entries[k]))) << k;
}

TEST_F(ToolkitImagesOnLavapipe, LinePaintersEmitEachSegmentOnceWithItsJoins)
{
    OGL_draw_context& context = OGL_ui_draw_context();
    OGL_draw_context::init(context);
    context.set_vertex_format(gui_line_painter::vertex_format);
    // The geometry a painting adds: vertices and indices of its draws.
    auto added = [&context](const std::function<void(gui_line_painter&)>& paint) {
        gui_line_painter painter(context);
        paint(painter);
        std::vector<OGL_draw_record> records;
        const_cast<OGL_imm_batch&>(context.batch()).take_records(records);
        int vertices = 0, indices = 0;
        for (const OGL_draw_record& record : records) {
            vertices += record.vertex_count;
            indices += record.index_count;
        }
        return std::pair{vertices, indices};
    };
    // One quad for a lone segment, two with one neighbour, three with two;
    // a quad is 6 indices.
    EXPECT_EQ(added([](gui_line_painter& p) { p.draw_line(0, 0, 10, 0); }), std::pair(4, 6));
    EXPECT_EQ(added([](gui_line_painter& p) {
                  p.add_point(0, 0);
                  p.add_point(0, 0);
                  p.add_point(10, 0);
                  p.end_strip();
              }),
              std::pair(4, 6))
            << "a repeated point is one point";
    // Three points: two segments, each joined on the shared side.
    EXPECT_EQ(added([](gui_line_painter& p) {
                  p.add_point(0, 0);
                  p.add_point(10, 0);
                  p.add_point(10, 10);
                  p.end_strip();
              }),
              std::pair(12, 24));
    // Five points: the two ends joined on one side, the two inner segments
    // on both.
    EXPECT_EQ(added([](gui_line_painter& p) {
                  for (int k = 0; k < 5; ++k)
                      p.add_point(static_cast<float>(10 * k), static_cast<float>(k % 2));
                  p.end_strip();
              }),
              std::pair(2 * 6 + 2 * 8, 2 * 12 + 2 * 18));
    // A closed outline: four sides joined on both sides; filled, two triangles.
    EXPECT_EQ(added([](gui_line_painter& p) { p.draw_rect(0, 0, 10, 10, false); }), std::pair(32, 72));
    EXPECT_EQ(added([](gui_line_painter& p) { p.draw_rect(0, 0, 10, 10, true); }), std::pair(4, 6));
    // finish draws the open strip and selects the default format again.
    EXPECT_EQ(added([](gui_line_painter& p) {
                  p.add_point(0, 0);
                  p.add_point(10, 0);
                  p.finish();
              }),
              std::pair(4, 6));
    EXPECT_EQ(context.batch().format(), OGL_format_position2_texcoord2);
}

TEST_F(ToolkitImagesOnLavapipe, PaintedLinesAndOutlinesShowTheirColour)
{
    const rgba_image picture = draw(31, [](OGL_draw_context& context) {
        context.bind_texture(tman().builtin("aa-lines"));
        context.set_vertex_format(gui_line_painter::vertex_format);
        gui_line_painter painter(context);
        painter.set_half_width(3);
        painter.set_color(1, 0.5f, 0, 1);
        painter.draw_line(20, 20, 120, 20);
        painter.set_color(0, 1, 0, 1);
        painter.draw_rect(150, 20, 230, 100, false);
        painter.set_color(0, 0, 1, 1);
        painter.draw_rect(30, 60, 60, 90, true);
        painter.finish();
    });
    EXPECT_GT(at(picture, 70, 20)[0], 200) << "on the line";
    EXPECT_TRUE(near(at(picture, 70, 30), colour_of(31))) << "beside it";
    for (auto [x, y] : {std::pair{150, 60}, {230, 60}, {190, 20}, {190, 100}, {150, 20}})
        EXPECT_GT(at(picture, x, y)[1], 150) << x << ", " << y;
    EXPECT_TRUE(near(at(picture, 190, 60), colour_of(31))) << "an outline leaves the inside";
    EXPECT_TRUE(near(at(picture, 45, 75), {0, 0, 255})) << "a filled rectangle";
}

TEST_F(ToolkitImagesOnLavapipe, FocusImagesAndRingsSurroundOnlyTheWidgetHoldingTheFocus)
{
    gui_test::controller root("root", nullptr);
    auto* top = new gui_test::widget("top", nullptr);
    root.set_root_widget(top);
    auto* focused = new gui_test::widget("field", top);
    focused->takes_focus = true;
    auto* other = new gui_test::widget("other", top);
    other->takes_focus = true;
    gui_set_root_controller(&root, gui_root_mode_desktop);
    focused->set_rect({40, 40, 100, 70});
    other->set_rect({140, 40, 200, 70});
    ASSERT_TRUE(gui_commander::take_focus(focused));
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) {
        gui_draw_focus_image(context, focused, "focus_res_minor.png");
        gui_draw_focus_image(context, other, "focus_res_minor.png");
        gui_draw_focus_image(context, focused, "");
    });
    // A focus ring decorator shows only with the focus, unless always shown.
    auto* ring_decorator = new gui_decorator_focus_ring("focus_res_minor.png", false);
    focused->add_decorator(std::unique_ptr<gui_decorator>(ring_decorator));
    auto* always = new gui_decorator_focus_ring("focus_res_minor.png", true);
    other->add_decorator(std::unique_ptr<gui_decorator>(always));
    EXPECT_TRUE(ring_decorator->is_shown());
    EXPECT_TRUE(always->is_shown());
    const rgba_image ringed = draw(31, [&](OGL_draw_context& context) {
        always->draw_over(context, 1.0f, other->rect(), other->rect());
    });
    gui_commander::take_focus(other);
    EXPECT_FALSE(ring_decorator->is_shown());
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    int ring_drawn = 0;
    for (int x = 138; x < 202; ++x)
        ring_drawn = std::max(ring_drawn, std::abs(brightness(at(ringed, x, 39)) - brightness(colour_of(31))));
    EXPECT_GT(ring_drawn, 60) << "the decorator draws the ring around its widget";
    // The ring lies on the rectangle grown by 2; the inside stays clear.
    int ring = 0;
    for (int x = 38; x < 102; ++x)
        ring = std::max(ring, std::abs(brightness(at(picture, x, 39)) - brightness(colour_of(31))));
    EXPECT_GT(ring, 60);
    EXPECT_TRUE(near(at(picture, 70, 55), colour_of(31)));
    for (int x = 136; x < 204; ++x)
        ASSERT_TRUE(near(at(picture, x, 39), colour_of(31))) << "no ring around a widget without focus, x " << x;
}

TEST_F(ToolkitImagesOnLavapipe, ImageWidgetsMeasureTheirCellAndDrawIt)
{
    gui_simple_image_provider disclose("disclose.png");
    struct four_rows : gui_image_provider {
        void get_image_name(int, std::string& out) override { out = "disclose.png"; }
        void get_image_cell(int id, int& column, int& row, int& across, int& down) override
        {
            column = 0, row = id, across = 1, down = 4;
        }
    } rows;
    // The whole sheet as one cell, a row of it, twice as large, and fitted
    // to a width.
    gui_image whole(nullptr, 0, &disclose, gui_slice_centre, gui_slice_centre, gui_fit_none, 0);
    const int w = gui_get_image_width("disclose.png", 1, 1, 0), h = gui_get_image_height("disclose.png", 1, 1, 0);
    EXPECT_EQ(whole.measure_width(), w);
    EXPECT_EQ(whole.measure_height(0), h);
    gui_image row(nullptr, 2, &rows, gui_slice_centre, gui_slice_centre, gui_fit_none, 0);
    row.set_size_factor(2.0f);
    EXPECT_EQ(row.measure_width(), 2 * w);
    EXPECT_EQ(row.measure_height(0), 2 * (h / 4));
    gui_image fitted(nullptr, 1, std::make_unique<gui_simple_image_provider>("logo_ins.png"), gui_slice_stretch,
                     gui_slice_stretch, gui_fit_inside, 0);
    EXPECT_EQ(fitted.measure_height(110), 20) << "220 x 40 at 110 wide";
    EXPECT_EQ(fitted.describe_widget(), "logo_ins.png");

    // Drawn into its rectangle: the logo's ink inside it, nothing outside.
    fitted.set_rect({10, 10, 230, 50});
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) { fitted.draw(context, fitted.rect(), fitted.rect()); });
    int changed_inside = 0, changed_outside = 0;
    for (int y = 0; y < scene_height; ++y)
        for (int x = 0; x < scene_width; ++x) {
            const bool differs = !near(at(picture, x, y), colour_of(31), 3);
            const bool inside = x >= 10 && x < 230 && y >= 10 && y < 50;
            (inside ? changed_inside : changed_outside) += differs ? 1 : 0;
        }
    EXPECT_GT(changed_inside, 500);
    EXPECT_EQ(changed_outside, 0);
}

TEST_F(ToolkitImagesOnLavapipe, BackgroundImageWidensAPackersMeasureByItsMode)
{
    // "logo_ins.png" is 220 x 40.
    struct {
        int mode;
        int width, height;
    } cases[] = {{gui_bkgnd_stretch_y, 220, 27}, {gui_bkgnd_stretch_x, 147, 40}, {gui_bkgnd_flood, 0, 0},
                 {gui_bkgnd_stretch_xy, 147, 27}};
    for (const auto& c : cases) {
        gui_packer packer("logo_ins.png", c.mode, nullptr, "p");
        EXPECT_EQ(packer.get_measured_width(), c.width) << c.mode;
        EXPECT_EQ(packer.get_measured_height(10), c.height) << c.mode;
    }
    alert_recorder alerts;
    gui_packer missing("none.png", gui_bkgnd_stretch_y, nullptr, "p");
    EXPECT_EQ(missing.get_measured_width(), 0);
    EXPECT_EQ(alerts.alerts.size(), 1u) << "the missing background is reported";
}

TEST_F(ToolkitImagesOnLavapipe, PlacardsMeasureTheirLineAndTextAndDrawTheTextInPaletteColour3)
{
    // The separator line is 12 x 1.
    OGL_font& font = *gui_get_font(5);
    gui_text_test::logging_text_provider texts;
    gui_placard line(0, nullptr, "separator_hor_tight.png", gui_bkgnd_stretch_x, nullptr, &font);
    EXPECT_EQ(line.get_measured_width(), 12);
    EXPECT_EQ(line.get_measured_height(100), 1);
    gui_placard titled(5, &texts, "separator_hor_tight.png", gui_bkgnd_stretch_x, nullptr, &font);
    EXPECT_EQ(titled.get_measured_width(), 12);
    // A change of the watched text marks the size dirty.
    texts.changed("Hello");
    EXPECT_EQ(titled.get_measured_width(), static_cast<int>(font.measure_string("Hello") + 3));
    EXPECT_EQ(titled.get_measured_height(100), 17);
    gui_placard tall(5, &texts, "separator_hor_tight.png", gui_bkgnd_stretch_y, nullptr, &font);
    EXPECT_EQ(tall.get_measured_width(), 12) << "a placard stretched upward is as wide as its image";

    titled.set_rect({20, 20, 220, 60});
    std::vector<OGL_text_layer> queued;
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) {
        titled.draw(context, titled.rect(), titled.rect());
        queued = context.text_layers();
    });
    // Centred on the middle, in the palette's entry.
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(queued[0].size(), 1u);
    const auto& [key, runs] = *queued[0].begin();
    EXPECT_EQ(key.font, &font);
    EXPECT_EQ(key.color_index, gui_palette_table_entry);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Hello");
    EXPECT_EQ(runs[0].alignment, 1);
    EXPECT_EQ(std::pair(runs[0].x, runs[0].y), std::pair(120.0f, font.baseline_for_center(20, 60)));
    EXPECT_EQ(OGL_palette_table().entries[gui_palette_table_entry], gui_palette_colours()[3]);
    // The line crosses the whole width at mid-height.
    for (int x : {21, 120, 218})
        EXPECT_FALSE(near(at(picture, x, 39), colour_of(31), 3)) << x;
    EXPECT_TRUE(near(at(picture, 40, 45), colour_of(31), 3)) << "above the line, beside the text";
}

TEST_F(ToolkitImagesOnLavapipe, TheWholeSceneTextAButtonAndAFrameMatchTheReference)
{
    const rgba_image picture = draw(31, [](OGL_draw_context& context) {
        draw_scene_text(context);
        gui_draw_sliced_image(context, "button_minor.png", 8, 64, 208, 104, 0, 0, 1, 3, gui_slice_nine,
                              gui_slice_nine, gui_fit_none, 51, 1.0f, 0);
        context.draw_rounded_frame({8, 8, 128, 56}, 8, 33, 1.0f);
    });
    EXPECT_TRUE(golden_matches("GUI/text_button_and_frame", picture));

    const rgb clear = colour_of(31);
    // The outlined word: every corner of its glyph quads shows the background.
    OGL_font& font = *gui_get_font(2);
    float pen = round_x;
    for (const char* p = round_word; *p; ++p) {
        const OGL_font_glyph* g = font.find_glyph(static_cast<unsigned char>(*p));
        ASSERT_NE(g, nullptr);
        const int x0 = static_cast<int>(std::floor(pen + g->offset_x / font.ui_scale()));
        const int y0 = static_cast<int>(std::floor(round_y + g->offset_y / font.ui_scale()));
        const int x1 = x0 + (g->x1 - g->x0) - 1, y1 = y0 + (g->y1 - g->y0) - 1;
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x0, y1}, std::pair{x1, y0}, std::pair{x1, y1}})
            EXPECT_TRUE(near(at(picture, x, y), clear, 3)) << "corner (" << x << ", " << y << ") of '" << *p << "'";
        pen += g->advance / font.ui_scale();
    }
    // The text line has ink; the button's face and the frame keep their colours.
    int ink = 0;
    for (int x = 8; x < 180; ++x)
        for (int y = 110; y < 122; ++y)
            ink += brightness(at(picture, x, y)) > brightness(clear) + 200;
    EXPECT_GT(ink, 60);
    EXPECT_TRUE(near(at(picture, 108, 84), colour_of(23))) << "the button's face";
    EXPECT_TRUE(near(at(picture, 68, 30), colour_of(33))) << "the frame's inside";
}

// A slider's control: range 0..100, steps of 25 and two item values.
class slider_values : public gui_controls_provider {
public:
    void get_range(int, float& low, float& high) override
    {
        low = 0;
        high = 100;
    }
    float get_value(int) override { return value; }
    void set_value(int, float) override {}
    bool is_enabled(int) override { return enabled; }
    void begin_edit(int) override {}
    void end_edit(int) override {}
    float get_step(int) override { return step; }
    void get_items(int, std::vector<float>& out) override { out = items; }
    void watch_value(int, UTL_listener*, std::int64_t, std::int64_t) override {}

    float value = 60;
    float step = 25;
    std::vector<float> items{10, 90};
    bool enabled = true;
};

const gui_slider_images standard_slider{"slider_handle_empty.png", "slider_bg_graph.png", "", "slider_fg_h_hover.png",
                                        ""};

TEST_F(ToolkitImagesOnLavapipe, SliderTicksOnlyForTwoStepsOrMoreAtLeast10PxApartAndItemMarksByState)
{
    // Track 27..128 (101 px: at most 10 steps) and 47..53, on white; at
    // value 0 the handle covers x 19..37, where tick 0 lies (x 31). The other
    // ticks cross the row 3 px above the track as dark columns.
    slider_values values;
    values.value = 0;
    values.items.clear();
    gui_slider slider(3, &values, standard_slider, "", false, 100.0f, 0.4f, false, nullptr, false);
    slider.set_rect({20, 40, 136, 60});
    ASSERT_EQ(slider.get_track_rect(), (gui_rect{27, 47, 128, 53}));
    const int row = 56;
    auto dark_columns = [&](const rgba_image& picture) {
        std::vector<int> starts;
        bool in_run = false;
        for (int x = 39; x < 140; ++x) {
            const bool dark = brightness(at(picture, x, row)) < 3 * 255 - 90;
            if (dark && !in_run)
                starts.push_back(x);
            in_run = dark;
        }
        return starts.size();
    };
    struct {
        float step;
        std::size_t visible_ticks;
    } const cases[] = {
        {0, 0}, {25, 4}, {50, 2}, {30, 3}, {60, 0}, {10, 10}, {5, 0}, {-25, 0},
    };
    for (const auto& c : cases) {
        values.step = c.step;
        const rgba_image picture = draw(44, [&](OGL_draw_context& context) { slider.draw(context, slider.rect(), slider.rect()); });
        EXPECT_EQ(dark_columns(picture), c.visible_ticks) << "step " << c.step;
    }

    // Item marks run the slider's whole height, blue while the control is
    // enabled, grey while it is not.
    values.step = 0;
    values.items = {50, 75};
    for (bool enabled : {true, false}) {
        values.enabled = enabled;
        const rgba_image picture = draw(44, [&](OGL_draw_context& context) { slider.draw(context, slider.rect(), slider.rect()); });
        for (float v : values.items) {
            const int x = static_cast<int>(std::lround(interp_clamped(0, 31, 100, 124, v)));
            for (int y : {41, 58}) {
                const rgb c = at(picture, x, y);
                // The line's soft edge leaves it half covering white.
                if (enabled)
                    EXPECT_TRUE(c[0] < 255 - 60 && c[2] - c[0] > 60) << v << " at " << y;
                else
                    EXPECT_TRUE(c[0] < 255 - 20 && std::abs(c[2] - c[0]) < 15) << v << " at " << y;
            }
        }
    }
}

gui_test::widget* solid_widget(const std::string& name, gui_widget* parent, int colour)
{
    auto* w = new gui_test::widget(name, parent);
    w->add_decorator(std::make_unique<gui_decorator_solid_bkgnd>(colour, 1.0f));
    return w;
}

TEST_F(ToolkitImagesOnLavapipe, APackersBackgroundImageLiesUnderItsChildren)
{
    // The palette's eight bands flood a packer that fills the target; a child
    // packed at its left keeps its own colour over them.
    gui_test::controller root("root", nullptr);
    auto* backdrop = new gui_packer("palette.png", gui_bkgnd_flood, nullptr, "backdrop");
    root.set_root_widget(backdrop);
    backdrop->set_default_position(gui_position_left);
    gui_test::widget* side = solid_widget("side", backdrop, 42);
    side->natural_width = 40;
    gui_set_root_controller(&root, gui_root_mode_desktop);
    const rgba_image bands = frame();
    EXPECT_TRUE(near(at(bands, 20, scene_height / 2), colour_of(42))) << "the child";
    const auto& palette = gui_palette_colours();
    for (int k = 0; k < gui_palette_colour_count; ++k) {
        const rgb want{static_cast<int>(std::lround(palette[static_cast<std::size_t>(k)][0] * 255)),
                       static_cast<int>(std::lround(palette[static_cast<std::size_t>(k)][1] * 255)),
                       static_cast<int>(std::lround(palette[static_cast<std::size_t>(k)][2] * 255))};
        EXPECT_TRUE(near(at(bands, scene_width / 2, scene_height * k / 8 + scene_height / 16), want, 3)) << "band " << k;
    }

    // The screens' own backdrop, 1600 x 1000, zoomed to cover a wider target:
    // the centre of the picture lands on the target's centre.
    auto* screen = new gui_packer("ins_main_background.png", gui_bkgnd_zoom, nullptr, "screen");
    root.set_root_widget(screen); // the first packer goes
    const rgba_image zoomed = frame();
    TEX_pixel_destination pixels;
    TEX_image_desc desc;
    ASSERT_TRUE(TEX_read_image_file("RESOURCE:ins_main_background.png", pixels, gfx_render_surface_format::rgba8, 0, 0,
                                    desc));
    const std::size_t row = static_cast<std::size_t>(desc.width) * 4 + static_cast<std::size_t>(desc.row_padding);
    for (const auto& [x, y] : {std::pair{scene_width / 2, scene_height / 2}, {scene_width / 4, scene_height / 4}, {scene_width - 8, scene_height - 8}}) {
        // Cover: the width fills the target, the height overflows evenly.
        const float scale = static_cast<float>(desc.width) / static_cast<float>(scene_width);
        const float drawn_height = static_cast<float>(desc.height) / scale;
        const int sx = static_cast<int>((static_cast<float>(x) + 0.5f) * scale);
        const int sy = static_cast<int>(
                (static_cast<float>(y) + 0.5f + (drawn_height - static_cast<float>(scene_height)) / 2.0f) * scale);
        const std::uint8_t* p = pixels.data() + row * static_cast<std::size_t>(sy) + static_cast<std::size_t>(sx) * 4;
        EXPECT_TRUE(near(at(zoomed, x, y), rgb{p[0], p[1], p[2]}, 4)) << x << ", " << y;
    }
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

TEST_F(ToolkitImagesOnLavapipe, APushButtonDrawsItsPaddedCellWithinItsRectangle)
{
    // A padded sheet is padded cell by cell in the layout of its first
    // lookup; the button's own lookups (at construction, when measured) come
    // first, and its frame must still be the cell the sliced drawing draws
    // for its rectangle, not a slice across two padded cells.
    const gui_rect r{20, 20, 120, 50};
    struct {
        const char* image;
        bool disableable, enabled;
        int cell, cells;
    } cases[] = {{"button_minor_disableable.png", true, false, 0, 4}, {"button_tertiary.png", false, true, 0, 3}};
    for (const auto& c : cases) {
        gui_release_images();
        const rgba_image reference = draw(31, [&](OGL_draw_context& context) {
            gui_draw_sliced_image(context, c.image, r.left, r.bottom, r.right, r.top, 0, c.cell, 1, c.cells, 3, 3, 0,
                                  51, 1.0f, 0);
        });
        gui_release_images();
        gui_simple_command_provider commands(UTL_postcard(), [&] { return c.enabled; });
        gui_text_style style;
        gui_get_text_style(3, style);
        gui_action_button button(nullptr, c.image, "", 1, c.disableable, true, &commands, style, 0, true, 0);
        button.get_measured_height(button.get_measured_width());
        button.set_rect(r);
        app_shell_ui().mouse.ui_x = app_shell_ui().mouse.ui_y = -100; // hovering nothing
        const rgba_image picture =
                draw(31, [&](OGL_draw_context& context) { button.draw(context, button.rect(), button.rect()); });
        const golden_difference difference = golden_compare(reference, picture, {2, 0.0, 2});
        EXPECT_TRUE(difference.within({2, 0.0, 2})) << c.image << ": " << difference.describe({2, 0.0, 2});
        EXPECT_TRUE(near(at(picture, 70, r.top + 2), colour_of(31))) << c.image << ": nothing above the frame";
        EXPECT_FALSE(near(at(picture, 70, r.top - 1), colour_of(31))) << c.image << ": the frame reaches its top";
    }
}

TEST_F(ToolkitImagesOnLavapipe, TheAlertsButtonsKeepTheirSpaceUnderTheSeparator)
{
    // The alert with a link, drawn as the root over 800 x 600: between the
    // button bar and the separator line above it lies the 8-pixel spacer,
    // and the buttons' frames stay out of it.
    constexpr int alert_width = 800, alert_height = 600;
    target = make_drawing_target(*device, alert_width, alert_height);
    unsigned char done = 0;
    UTL_alert_wc alert(&done);
    UTL_alert_record record;
    record.title = "Title";
    record.text2 = "Second";
    record.link = "https://example.invalid/";
    alert.set_texts(record);
    gui_set_root_controller(&alert, gui_root_mode_desktop);
    app_shell_ui().mouse.ui_x = app_shell_ui().mouse.ui_y = -100; // hovering nothing
    const gui_rect bounds{0, 0, alert_width, alert_height};
    auto frame = [&] {
        const rgba_image picture = draw(31, [&](OGL_draw_context&) {
            gui_layout_frame(bounds);
            gui_draw_frame(bounds, bounds, 0);
        });
        gui_frame_update();
        return picture;
    };
    frame(); // the squisher opens for the link at this frame's update
    const rgba_image picture = frame();
    png_write_rgba(golden_output_folder() + "alert_box.png", picture);

    std::vector<gui_basic_button*> buttons;
    const gui_placard* lowest_line = nullptr;
    gui_walk_widgets(alert.root_widget(), [&](gui_widget* w) {
        if (auto* button = dynamic_cast<gui_basic_button*>(w))
            buttons.push_back(button);
        if (auto* line = dynamic_cast<gui_placard*>(w))
            if (!lowest_line || line->rect().bottom < lowest_line->rect().bottom)
                lowest_line = line;
        return gui_walk::go_on;
    });
    ASSERT_EQ(buttons.size(), 2u) << "Learn More and the dismiss button";
    ASSERT_NE(lowest_line, nullptr);
    const rgb panel = colour_of(33);
    for (gui_basic_button* button : buttons) {
        const gui_rect& r = button->rect();
        const int x = (r.left + r.right) / 2;
        EXPECT_EQ(lowest_line->rect().bottom, r.top + 8) << button->get_text();
        // The frame's top edge is its rectangle's; the spacer above shows
        // the panel, but for the soft edge of the shadow next to the frame.
        EXPECT_FALSE(near(at(picture, x, r.top - 1), panel, 3)) << button->get_text() << ": the frame's top";
        for (int y = r.top + 2; y < lowest_line->rect().bottom; ++y)
            EXPECT_TRUE(near(at(picture, x, y), panel, 3)) << button->get_text() << " at " << y;
    }
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
}

TEST_F(ToolkitImagesOnLavapipe, AModalWindowDimsEverythingBehindItsBarrier)
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    gui_set_root_controller(&manager, gui_root_mode_desktop);
    // Behind: a titled layer-1 window with a close button over a plain panel.
    gui_test::controller back("back", nullptr);
    gui_test::widget* panel = solid_widget("panel", nullptr, 42);
    panel->set_rect({16, 12, 116, 70});
    back.set_root_widget(panel);
    manager.add_window(&back, 1, 3, true);
    manager.set_window_title(&back, back_title);
    manager.set_window_flags(&back, gui_window_close_button);
    // In front: a titled modal window holding a scroll area, scrolled part of
    // the way down its striped content, over a slider with step ticks and
    // item marks.
    gui_test::controller dialog("dialog", nullptr);
    gui_test::widget* body = new gui_test::widget("body", nullptr);
    body->set_rect({140, 12, 236, 76});
    dialog.set_root_widget(body);
    auto* area = new gui_scroll_controller(false, true, "", body, gui_standard_scroll_skin());
    area->set_rect({144, 40, 232, 72});
    auto* stripes = new gui_row_col(area->scroller(), 1, 0, gui_row_col::align_fill, gui_row_col::align_top, "stripes");
    for (int k = 0; k < 8; ++k) {
        gui_test::widget* stripe = solid_widget("stripe", stripes, k % 2 ? 37 : 44);
        stripe->natural_width = 60;
        stripe->natural_height = 10;
    }
    slider_values values;
    auto* slider = new gui_slider(3, &values, standard_slider, "", false, 80.0f, 0.4f, false, body, false);
    slider->set_rect({144, 14, 232, 34});
    manager.add_window(&dialog, 2, 3, false);
    manager.set_window_title(&dialog, dialog_title);
    manager.set_window_flags(&dialog, gui_window_close_button);

    auto frame = [&] {
        const gui_rect bounds{0, 0, scene_width, scene_height};
        const rgba_image picture = draw(36, [&](OGL_draw_context&) {
            gui_layout_frame(bounds);
            gui_draw_frame(bounds, bounds, 0);
        });
        gui_frame_update();
        return picture;
    };
    frame();
    area->scroller()->scroll_to(0, 20);
    const rgba_image undimmed = frame();
    manager.show_window(&dialog, true);
    ASSERT_NE(manager.desktop()->barrier(), nullptr);
    const rgba_image picture = frame();
    EXPECT_TRUE(golden_matches("GUI/floating_windows", picture));
    png_write_rgba(golden_output_folder() + "floating_windows.png", picture);

    // Outside the modal window's frame every pixel is its undimmed value
    // times 1 - 0.3 (the barrier's black at the modal opacity over it).
    const gui_rect modal = manager.find_window(&dialog)->frame()->rect();
    EXPECT_EQ(modal, (gui_rect{130, 2, 246, 116}));
    int compared = 0, off = 0;
    std::string first_off;
    for (int y = 0; y < scene_height; ++y)
        for (int x = 0; x < scene_width; ++x) {
            if (x >= modal.left && x < modal.right && y >= modal.bottom && y < modal.top)
                continue;
            const rgb before = at(undimmed, x, y), after = at(picture, x, y);
            ++compared;
            for (std::size_t k = 0; k < 3; ++k)
                if (std::abs(after[k] - static_cast<int>(std::lround(before[k] * 0.7))) > 1) {
                    if (off++ == 0)
                        first_off = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                    std::to_string(k) + ": " + std::to_string(after[k]) + " from " +
                                    std::to_string(before[k]);
                    break;
                }
        }
    EXPECT_EQ(off, 0) << off << " of " << compared << " pixels, first " << first_off;
    // The back window's title bar, body, content and title were there to dim.
    EXPECT_TRUE(near(at(undimmed, 60, 40), colour_of(42))) << "the content";
    EXPECT_TRUE(near(at(undimmed, 60, 8), colour_of(33))) << "the body below the content";
    EXPECT_TRUE(near(at(undimmed, 20, 100), colour_of(31))) << "the title bar";
    auto ink = [](const rgba_image& image, const gui_rect& r) {
        int count = 0;
        for (int y = r.bottom; y < r.top; ++y)
            for (int x = r.left; x < r.right; ++x)
                count += brightness(at(image, x, y)) > brightness(colour_of(31)) + 60;
        return count;
    };
    EXPECT_GT(ink(undimmed, {36, 82, 96, 108}), 20) << "the back window's title";

    // Inside the modal window: its title, the scrolled stripes beside the
    // vertical bar, the slider's step ticks and item marks.
    EXPECT_GT(ink(picture, {150, 88, 226, 114}), 30) << "the modal window's title";
    const gui_rect view = area->scroller()->rect();
    EXPECT_LT(view.right, 232) << "a vertical bar beside the view";
    EXPECT_EQ(area->scroller()->y_offset(), 20.0f);
    EXPECT_TRUE(near(at(picture, view.left + 4, view.top - 5), colour_of(44))) << "stripe 2 at the top";
    EXPECT_TRUE(near(at(picture, view.left + 4, view.top - 15), colour_of(37))) << "then stripe 3";
    const gui_rect track = slider->get_track_rect(), handle = slider->get_handle_rect();
    auto track_x = [&](float v) {
        return static_cast<int>(std::lround(interp_clamped(0, static_cast<float>(track.left + 4), 100,
                                                           static_cast<float>(track.right - 4), v)));
    };
    // A line of a pixel or two on one of the three columns around x.
    auto line_at = [&](int x, int y, const std::function<bool(const rgb&)>& is_line) {
        return is_line(at(picture, x - 1, y)) || is_line(at(picture, x, y)) || is_line(at(picture, x + 1, y));
    };
    const rgb body_colour = colour_of(33);
    int ticks = 0;
    for (float v : {0.0f, 25.0f, 50.0f, 75.0f, 100.0f}) {
        const int x = track_x(v);
        if (x >= handle.left - 1 && x <= handle.right + 1)
            continue; // under the handle
        ++ticks;
        // Above the track only the tick's dark line is there.
        EXPECT_TRUE(line_at(x, track.top + 3, [&](const rgb& c) { return brightness(c) < brightness(body_colour) - 30; }))
                << "tick at " << v;
    }
    EXPECT_GE(ticks, 3);
    // Between two ticks the body shows, away from the marks and the handle.
    int gaps = 0;
    for (float v : {12.5f, 37.5f, 62.5f, 87.5f}) {
        const int x = track_x(v);
        if ((x >= handle.left - 2 && x <= handle.right + 2) || std::abs(x - track_x(10)) <= 3 ||
            std::abs(x - track_x(90)) <= 3)
            continue;
        ++gaps;
        EXPECT_TRUE(near(at(picture, x, track.top + 3), body_colour)) << "no tick at " << v;
    }
    EXPECT_GE(gaps, 1);
    for (float v : {10.0f, 90.0f}) {
        // The blue mark reaches the slider's top edge.
        EXPECT_TRUE(line_at(track_x(v), slider->rect().top - 2, [&](const rgb& c) {
            return c[0] < body_colour[0] - 20 && c[2] > body_colour[2] + 20;
        })) << "item mark at " << v;
    }

    manager.remove_window(&dialog, false);
    manager.remove_window(&back, false);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    gui_frame_update();
}

TEST_F(ToolkitImagesOnLavapipe, ABarrierHiddenWholeByTheModalWindowsOpaqueBackdropDrawsNothing)
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    gui_set_root_controller(&manager, gui_root_mode_desktop);
    // Behind: a panel that the barrier dims where it shows.
    gui_test::controller back("back", nullptr);
    gui_test::widget* panel = solid_widget("panel", nullptr, 42);
    panel->set_rect({16, 12, 116, 70});
    back.set_root_widget(panel);
    manager.add_window(&back, 1, 0, true);
    // In front, modal, as the installer's main window: decoration 1 (its
    // frame lies 4 inside the window) around the screens' opaque backdrop,
    // zoomed over the whole target.
    gui_test::controller screen("screen", nullptr);
    auto* backdrop = new gui_packer("ins_main_background.png", gui_bkgnd_zoom, nullptr, "backdrop");
    backdrop->set_rect({0, 0, scene_width, scene_height});
    screen.set_root_widget(backdrop);
    manager.add_window(&screen, 2, 1, true);
    gui_barrier_widget* barrier = manager.desktop()->barrier();
    ASSERT_NE(barrier, nullptr);
    frame();
    settle(); // the backdrop's upload
    const rgba_image covered = frame();

    // Whether the barrier's draw records anything into the context.
    auto barrier_draws = [&] {
        bool drew = false;
        draw(36, [&](OGL_draw_context& context) {
            context.set_color(1.0f, 1.0f, 1.0f, 1.0f);
            const std::size_t before = context.commands().size() + context.draws().size();
            barrier->draw(context, barrier->rect(), barrier->rect());
            drew = context.commands().size() + context.draws().size() != before;
        });
        return drew;
    };
    EXPECT_FALSE(barrier_draws()) << "hidden by the backdrop in every pixel";

    // Wherever it would not be hidden, it dims as before.
    gui_floating_window_frame* window = manager.find_window(&screen)->frame();
    window->set_alpha(0.5f);
    EXPECT_TRUE(barrier_draws()) << "the window fading in";
    window->set_alpha(1.0f);
    backdrop->set_string(gui_bkgnd_image, "button_minor.png");
    EXPECT_TRUE(barrier_draws()) << "a backdrop with transparent pixels";
    backdrop->set_string(gui_bkgnd_image, "ins_main_background.png");
    backdrop->set_property(gui_bkgnd_mode, gui_bkgnd_stretch_xy);
    EXPECT_TRUE(barrier_draws()) << "a nine-sliced backdrop";
    backdrop->set_property(gui_bkgnd_mode, gui_bkgnd_zoom);
    manager.set_window_bounds(&screen, {20, 10, 200, 100});
    frame();
    EXPECT_TRUE(barrier_draws()) << "a window smaller than the desktop";
    const rgba_image smaller = frame();
    const rgb panel_colour = colour_of(42), beside = at(smaller, 18, 40);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(beside[k], std::lround(panel_colour[k] * 0.7), 1) << "the panel dimmed beside the window";
    manager.set_window_bounds(&screen, {0, 0, scene_width, scene_height});
    frame();
    EXPECT_FALSE(barrier_draws());

    // The same window without a barrier (not modal) draws the same picture.
    manager.remove_window(&screen, false);
    manager.add_window(&screen, 1, 1, true);
    ASSERT_EQ(manager.desktop()->barrier(), nullptr);
    const rgba_image unbarred = frame();
    int off = 0;
    for (std::size_t k = 0; k < covered.pixels.size(); ++k)
        off += covered.pixels[k] != unbarred.pixels[k];
    EXPECT_EQ(off, 0) << "bytes that differ from the picture without a barrier";
    EXPECT_FALSE(near(at(covered, 60, 40), colour_of(42), 10)) << "the backdrop over the panel";

    manager.remove_window(&screen, false);
    manager.remove_window(&back, false);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    gui_frame_update();
}

TEST_F(ToolkitImagesOnLavapipe, ADropdownWhoseEnabledTestFailsDrawsItsDisabledFrame)
{
    struct form : gui_layout_widget_controller {
        form() : gui_layout_widget_controller("form") {}
        int dropdown_item_count(int) override { return 1; }
        std::string dropdown_item_text(int, int) override { return "Region"; }
        int dropdown_selected_value(int) override { return 0; }
        bool filtered_enabled(int, float, float) override { return enabled; }
        bool enabled = false;
    } owner;
    gui_filtered_dropdown dropdown(7, &owner, nullptr);
    dropdown.set_rect({20, 40, 220, 72});
    const auto paint = [&](OGL_draw_context& context) { dropdown.draw(context, dropdown.rect(), dropdown.rect()); };
    const rgba_image disabled = draw(33, paint);
    EXPECT_TRUE(golden_matches("GUI/dropdown-disabled", disabled));
    owner.enabled = true;
    const rgba_image enabled = draw(33, paint);
    // The frame differs from the enabled one across the control, and
    // nothing is drawn outside the control's rectangle.
    int differing = 0;
    for (int x = 24; x < 216; x += 4)
        differing += std::abs(brightness(at(disabled, x, 44)) - brightness(at(enabled, x, 44))) > 12;
    EXPECT_GT(differing, 20);
    EXPECT_TRUE(near(at(disabled, 120, 80), colour_of(33), 3));
    EXPECT_TRUE(near(at(disabled, 10, 56), colour_of(33), 3));
}

// The anchor's switcher follows the inverted field at the anchor's next
// update: the shown image is the one inside the anchor's rectangle.
TEST_F(ToolkitImagesOnLavapipe, TheHelpTipAnchorShowsTheInvertedImageAtItsNextUpdate)
{
    help_tip_anchor_wc anchor;
    gui_widget* root = anchor.root_widget();
    const gui_rect r{50, 50, 60, 54};
    const auto shown = [&] {
        anchor.prepare_tree();
        root->update_layout(&r);
        std::string name;
        std::function<void(gui_widget*)> visit = [&](gui_widget* w) {
            gui_rect visible;
            if (auto* image = dynamic_cast<gui_image*>(w); image && image->get_visible_rect(visible))
                name += image->image_name();
            for (gui_widget* child : w->children())
                visit(child);
        };
        visit(root);
        return name;
    };
    EXPECT_EQ(shown(), "help_tip_anchor.png");
    anchor.set_inverted(1);
    EXPECT_EQ(shown(), "help_tip_anchor_inverted.png");
    anchor.set_inverted(0);
    EXPECT_EQ(shown(), "help_tip_anchor.png");
}

} // namespace

namespace {

// Text boxes and buttons drawn by the widgets themselves in
// the font table's fonts over the generated skin images.
TEST_F(ToolkitImagesOnLavapipe, TextBoxesAndButtonsInTheirRealFontsAndSkins)
{
    constexpr int scene_width = 320, scene_height = 176;
    target = make_drawing_target(*device, scene_width, scene_height);
    gui_test::frame_clock clock;
    clock.set(0.6); // the caret's visible half-second

    gui_test::controller root("root", nullptr);
    auto* top = new gui_test::widget("top", nullptr);
    top->set_rect({0, 0, scene_width, scene_height});
    root.set_root_widget(top);
    gui_set_root_controller(&root, gui_root_mode_desktop);

    const std::string hello = widget_scene_texts[0];
    gui_text_test::logging_text_provider selected_text, caret_text, search_text;
    selected_text.text = caret_text.text = hello;
    OGL_font& font = *gui_get_font(5);
    auto* selected = new gui_edit_text(1, &selected_text, &font, top, false, gui_edit_text::one_line, 100, 4,
                                       "fill_box_text.png", UTL_postcard());
    selected->set_rect({10, 138, 170, 166});
    auto* with_caret = new gui_edit_text(2, &caret_text, &font, top, false, gui_edit_text::one_line, 100, 4,
                                         "fill_box_text.png", UTL_postcard());
    with_caret->set_rect({10, 100, 170, 128});
    auto* search = new gui_search_box(3, &search_text, 5, top, 0, UTL_postcard(), UTL_postcard());
    search->set_rect({10, 62, 170, 90});

    gui_text_style label_style;
    gui_get_text_style(3, label_style);
    gui_simple_command_provider never(UTL_postcard(), [] { return false; });
    auto* disabled = new gui_action_button(top, "button_minor_disableable.png", "", 4, true, true, &never,
                                           label_style, 0, true, 0);
    disabled->set_label("Install");
    disabled->set_rect({190, 136, 306, 166});
    bool sound = true, music = false;
    bool_2_way_binding_provider sound_value(&root, &sound), music_value(&root, &music);
    auto* on = new gui_toggle_button(top, "dg_checkbox.png", "", 5, true, false, &sound_value, label_style, 0);
    on->set_image_cells(6, gui_check_box_cells, 4);
    on->set_label("Sound");
    on->set_rect({190, 100, 306, 120});
    auto* off = new gui_toggle_button(top, "dg_checkbox.png", "", 6, true, false, &music_value, label_style, 0);
    off->set_image_cells(6, gui_check_box_cells, 4);
    off->set_label("Music");
    off->set_rect({190, 70, 306, 90});
    app_shell_ui().mouse.ui_x = app_shell_ui().mouse.ui_y = -100; // hovering nothing

    // "wör" selected in the first box; the second takes the focus with the
    // caret after "Hello w" (the engine shows the caret only without a
    // selection, so one box cannot show both).
    const int selection_start = 6, selection_end = 10, caret = 7;
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) {
        ASSERT_TRUE(gui_commander::take_focus(selected));
        selected->set_selection(selection_start, selection_end);
        selected->draw(context, selected->rect(), selected->rect());
        ASSERT_TRUE(gui_commander::take_focus(with_caret));
        with_caret->set_selection(caret, caret);
        with_caret->draw(context, with_caret->rect(), with_caret->rect());
        for (gui_widget* w : std::initializer_list<gui_widget*>{search, disabled, on, off})
            w->draw(context, w->rect(), w->rect());
    });
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    // The reference lives with the toolkit's others; the picture goes to test-out/ itself.
    golden_folders folders;
    folders.references += "GUI/";
    EXPECT_TRUE(golden_matches("text_and_buttons", picture, {}, folders));

    // The selection band spans "wör" in the selection colour, behind the text.
    const float text_x = 10 + 4;
    const int band_left = static_cast<int>(text_x + font.measure_string(hello.substr(0, selection_start)));
    const int band_right = static_cast<int>(text_x + font.measure_string(hello.substr(0, selection_end)));
    const rgb selection = colour_of(selected->text_colors().selection);
    auto selection_pixels = [&](int x0, int x1) {
        int count = 0;
        for (int y = 140; y < 165; ++y)
            for (int x = x0; x < x1; ++x)
                count += near(at(picture, x, y), selection, 8);
        return count;
    };
    // At least six rows' worth around the glyphs drawn over it; nothing past it.
    EXPECT_GT(selection_pixels(band_left, band_right), 6 * (band_right - band_left))
            << "selection from x " << band_left << " to " << band_right;
    EXPECT_EQ(selection_pixels(band_right + 2, band_right + 40), 0);
    EXPECT_EQ(selection_pixels(static_cast<int>(text_x), band_left - 2), 0);
    // The caret is a column of its colour after "Hello w".
    const int caret_x = static_cast<int>(text_x + font.measure_string(hello.substr(0, static_cast<std::size_t>(caret))));
    int caret_rows = 0;
    for (int y = 104; y < 124; ++y)
        caret_rows += near(at(picture, caret_x, y), colour_of(with_caret->text_colors().caret), 40);
    EXPECT_GT(caret_rows, 8) << "caret at x " << caret_x;
    // Every label and the hint leave ink in their rows.
    auto ink = [&](int x0, int x1, int y0, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += brightness(at(picture, x, y)) > 500;
        return count;
    };
    EXPECT_GT(ink(14, 120, 104, 124), 40) << "the second box's text";
    EXPECT_GT(ink(210, 306, 100, 120), 30) << "the checked box's label";
    EXPECT_GT(ink(210, 306, 70, 90), 30) << "the unchecked box's label";
}

} // namespace
} // namespace gui_lavapipe
