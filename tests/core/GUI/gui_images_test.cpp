// The image cache without a device: how names resolve (scale variants, the
// "2x" names, files on disk), how a missing name is reported, the padded
// sheets' margins and drop shadow, where a sliced cell's vertices and texture
// coordinates lie in each mode, and the palette's bands.
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_padded_image.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/ui/window_mgr.h"
#include "support/alert_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

// Sets the UI scale for a test and puts 1.0 back.
class ui_scale {
public:
    explicit ui_scale(float scale) { wmgr_set_ui_scale(scale); }
    ~ui_scale() { wmgr_set_ui_scale(1.0f); }
};

struct resolved {
    bool found = false;
    std::string path;
    int high_resolution = -1;
    float scale = 0;
};

resolved resolve(const std::string& name)
{
    resolved r;
    r.found = gui_resolve_image_name(name, r.path, r.high_resolution, r.scale);
    return r;
}

TEST(ImageNames, ResolveToTheEmbeddedImageOrAFileWithTheirScale)
{
    // Each name resolves once per run, so every case names its own image.
    scratch_dir folder;
    std::ofstream(folder / "on_disk.png") << "x";
    std::ofstream(folder / "on_disk2x.png") << "x";
    struct {
        float ui_scale;
        std::string name;
        std::string path;
        int high_resolution;
        float scale;
    } cases[] = {
        {1.0f, "palette.png", "RESOURCE:palette.png", 0, 1.0f},
        // "2x" before the extension: the same image, twice as large on screen.
        {1.0f, "white2x.png", "RESOURCE:white.png", 0, 0.5f},
        // At 1.25 the first candidate has no suffix: the plain image is taken
        // as a high-resolution one.
        {1.25f, "logo.png", "RESOURCE:logo.png", 1, 0.8f},
        // At 2 the "@2x", "@3x" variants do not exist; the plain image at 1.
        {2.0f, "logo_ins.png", "RESOURCE:logo_ins.png", 0, 1.0f},
        {1.0f, folder / "on_disk.png", folder / "on_disk.png", 0, 1.0f},
        {1.0f, folder / "on_disk2x.png", folder / "on_disk2x.png", 0, 0.5f},
    };
    for (const auto& c : cases) {
        ui_scale scale(c.ui_scale);
        const resolved r = resolve(c.name);
        EXPECT_TRUE(r.found) << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
        EXPECT_EQ(r.high_resolution, c.high_resolution) << c.name;
        EXPECT_FLOAT_EQ(r.scale, c.scale) << c.name;
    }
    // The answer is kept: a later scale does not change it.
    ui_scale later(2.0f);
    EXPECT_EQ(resolve("logo.png").high_resolution, 1);
    EXPECT_FALSE(resolve("no_such_image.png").found);
    EXPECT_FALSE(resolve("").found);
}

TEST(ImageNames, AMissingNameIsLoggedAndAlertedByTheReportLevel)
{
    log_capture log;
    alert_recorder alerts;
    // Level 0: every request reports (log line and a level-4 alert).
    EXPECT_EQ(gui_get_image("missing_always.png", 1, 1, gui_report_always, 0), nullptr);
    EXPECT_EQ(gui_get_image("missing_always.png", 1, 1, gui_report_always, 0), nullptr);
    ASSERT_EQ(alerts.alerts.size(), 2u);
    for (const auto& alert : alerts.alerts) {
        EXPECT_EQ(alert.level, 4);
        EXPECT_EQ(alert.texts[0], "Skyloom is missing a required resource:");
        EXPECT_EQ(alert.texts[1], "missing_always.png");
        EXPECT_EQ(alert.texts[2].rfind("Please report this to Skyloom technical support via http", 0), 0u)
                << alert.texts[2];
        EXPECT_EQ(alert.texts[3], "Be sure to include the name of the file listed above in your report.");
        EXPECT_EQ(alert.file, "core/GUI/GUI_utils");
        EXPECT_EQ(alert.line, 769);
    }
    // Level 1: a level-3 alert once, then nothing.
    EXPECT_EQ(gui_get_image("missing_once.png", 1, 1, gui_report_once, 0), nullptr);
    EXPECT_EQ(gui_get_image("missing_once.png", 1, 1, gui_report_once, 0), nullptr);
    ASSERT_EQ(alerts.alerts.size(), 3u);
    EXPECT_EQ(alerts.alerts[2].level, 3);
    // Level 2: the log line only.
    EXPECT_EQ(gui_get_image_width("missing_quietly.png", 1, 1, gui_report_log_only), 0);
    EXPECT_EQ(gui_get_image_height("missing_quietly.png", 1, 1, gui_report_log_only), 0);
    EXPECT_EQ(alerts.alerts.size(), 3u);

    const std::string text = log.text();
    auto count = [&text](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("E/GUI: Missing resource: missing_always.png\n"), 2u);
    EXPECT_EQ(count("E/GUI: Missing resource: missing_once.png\n"), 1u);
    EXPECT_EQ(count("E/GUI: Missing resource: missing_quietly.png\n"), 1u);
    EXPECT_EQ(gui_cached_image_count(), 0u);
}

TEST(ImageNames, APaddedSheetThatCannotBeReadHasAnEntryThatDrawsNothing)
{
    // Some padded names carry no extension and name a file in the working
    // folder; this one holds no picture.
    scratch_dir folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    std::ofstream("button_edit") << "not a picture";
    gui_image_entry* entry = gui_get_image("button_edit", 1, 4, gui_report_always, 0);
    std::filesystem::current_path(before);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->texture, nullptr);
    EXPECT_EQ(entry->cell_padding, 7);
    EXPECT_EQ(entry->pixel_width, 0);

    OGL_draw_context& context = OGL_ui_draw_context();
    const std::size_t commands = context.commands().size(), draws = context.draws().size();
    gui_draw_sliced_image(context, "button_edit", 0, 0, 100, 30, 0, 0, 1, 4, 3, 3, 0, 51, 1.0f, 0);
    EXPECT_EQ(context.commands().size(), commands);
    EXPECT_EQ(context.draws().size(), draws);
    EXPECT_EQ(context.batch().pending().size(), 0u);
    gui_release_images();
    EXPECT_EQ(gui_cached_image_count(), 0u);
}

// ---- Padded sheets ----

// A sheet of `across` x `down` opaque cells of w x h pixels, each cell's red
// its index + 1.
gui_rgba_pixels opaque_sheet(int across, int down, int w, int h)
{
    gui_rgba_pixels sheet{across * w, down * h, {}};
    sheet.bytes.resize(static_cast<std::size_t>(sheet.width) * sheet.height * 4);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            std::uint8_t* p = &sheet.bytes[(static_cast<std::size_t>(y) * sheet.width + x) * 4];
            p[0] = static_cast<std::uint8_t>((y / h) * across + x / w + 1);
            p[1] = 100;
            p[2] = 200;
            p[3] = 255;
        }
    return sheet;
}

const std::uint8_t* pixel(const gui_rgba_pixels& image, int x, int y)
{
    return &image.bytes[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

TEST(PaddedSheets, CellsMoveIntoAMarginWithTheShadowBelowRight)
{
    const gui_rgba_pixels sheet = opaque_sheet(2, 3, 20, 10);
    const gui_rgba_pixels padded = gui_pad_image_cells(sheet, 2, 3, 0.3f, gui_join_side::none);
    EXPECT_EQ(padded.width, 40 + 28);
    EXPECT_EQ(padded.height, 30 + 42);
    // Every cell's pixels arrive unchanged at 7 + c (w + 14), 7 + r (h + 14).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x) {
                    const std::uint8_t* p = pixel(padded, 7 + c * 34 + x, 7 + r * 24 + y);
                    ASSERT_EQ(p[0], r * 2 + c + 1);
                    ASSERT_EQ(p[3], 255);
                }
    // Around cell (0, 0), spanning x 7-26 and rows 7-16 (row 0 is the bottom):
    // the shadow is 2 pixels right and 3 rows lower, black and partly clear.
    const std::uint8_t* right = pixel(padded, 28, 10);
    const std::uint8_t* left = pixel(padded, 5, 10);
    const std::uint8_t* below = pixel(padded, 16, 5);
    const std::uint8_t* above = pixel(padded, 16, 18);
    EXPECT_GT(right[3], 30);
    EXPECT_GT(below[3], 30);
    EXPECT_GT(right[3], left[3]);
    EXPECT_GT(below[3], above[3]);
    EXPECT_LE(std::max(right[3], below[3]), 77) << "at most the shadow strength of 255";
    EXPECT_EQ(right[0] + right[1] + right[2], 0);
    EXPECT_EQ(pixel(padded, 0, padded.height - 1)[3], 0) << "the top left corner stays clear";

    const gui_rgba_pixels flat = gui_pad_image_cells(sheet, 2, 3, 0.0f, gui_join_side::none);
    EXPECT_EQ(pixel(flat, 28, 10)[3], 0) << "no shadow at strength 0";
}

TEST(PaddedSheets, JoinedSidesOfToggleSegmentsStayClear)
{
    const gui_rgba_pixels sheet = opaque_sheet(1, 2, 20, 10);
    struct {
        gui_join_side join;
        bool left_clear, right_clear;
    } cases[] = {{gui_join_side::none, false, false},
                 {gui_join_side::left, true, false},
                 {gui_join_side::right, false, true},
                 {gui_join_side::both, true, true}};
    for (const auto& c : cases) {
        const gui_rgba_pixels padded = gui_pad_image_cells(sheet, 1, 2, 0.3f, c.join);
        // The right margin (x 27-33) carries the shadow unless joined there,
        // from the cell's 8th row up; its lowest 7 rows keep theirs.
        int right_ink = 0, left_ink = 0;
        for (int r = 0; r < 2; ++r)
            for (int y = 7; y < 24; ++y)
                for (int x = 27; x < 34; ++x)
                    right_ink += pixel(padded, x, r * 24 + y)[3];
        for (int y = 0; y < padded.height; ++y)
            for (int x = 0; x < 7; ++x)
                left_ink += pixel(padded, x, y)[3];
        EXPECT_EQ(right_ink == 0, c.right_clear) << static_cast<int>(c.join);
        if (c.left_clear) {
            EXPECT_EQ(left_ink, 0) << static_cast<int>(c.join);
        }
        EXPECT_GT(pixel(padded, 30, 3)[3], 0) << "the bottom margin keeps its shadow";
    }
    gui_join_side join = gui_join_side::none;
    EXPECT_TRUE(gui_is_padded_image_name("button_toggle_center.png", join));
    EXPECT_EQ(join, gui_join_side::both);
    EXPECT_TRUE(gui_is_padded_image_name("button_toggle_left_disableable", join));
    EXPECT_EQ(join, gui_join_side::right);
    EXPECT_TRUE(gui_is_padded_image_name("button_minor.png", join));
    EXPECT_EQ(join, gui_join_side::none);
    EXPECT_FALSE(gui_is_padded_image_name("Button_minor.png", join)) << "compared exactly";
    EXPECT_FALSE(gui_is_padded_image_name("button_toggle_left_disableable.png", join));
}

// ---- Slicing ----

gui_image_entry entry_of(int width, int height, float scale = 1.0f, int padding = 0)
{
    gui_image_entry entry;
    entry.pixel_width = width;
    entry.pixel_height = height;
    entry.scale = scale;
    entry.cell_padding = padding;
    return entry;
}

using four = std::array<float, 4>;

void expect_four(const four& got, const four& want, const char* what)
{
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " " << k;
}

TEST(SlicedImages, ModesPlaceTheCellAndItsSlices)
{
    // A 3 x 1 sheet of 30 x 30 cells into 200 x 100 at (10, 20).
    const gui_image_entry sheet = entry_of(90, 30);
    const gui_rect rect{10, 20, 210, 120};
    struct {
        int h, v, fit;
        four x, y;
    } cases[] = {
        // Nine-slice: corners keep round(30 / 3) = 10.
        {3, 3, 0, {10, 20, 200, 210}, {20, 30, 110, 120}},
        // Stretched whole: thirds of the drawn size, round(200 / 3) = 67.
        {4, 4, 0, {10, 77, 143, 210}, {20, 53, 87, 120}},
        // Own size: left / bottom, centred, right / top.
        {0, 0, 0, {10, 20, 30, 40}, {20, 30, 40, 50}},
        {1, 1, 0, {95, 105, 115, 125}, {55, 65, 75, 85}},
        {2, 2, 0, {180, 190, 200, 210}, {90, 100, 110, 120}},
        // Square cell kept square: inside 100 x 100, over 200 x 200.
        {4, 4, 1, {60, 93, 127, 160}, {20, 53, 87, 120}},
        {4, 4, 2, {10, 77, 143, 210}, {-30, 37, 103, 170}},
        // Fit applies only when both directions span the rectangle.
        {4, 1, 1, {10, 77, 143, 210}, {55, 65, 75, 85}},
    };
    for (const auto& c : cases) {
        const gui_sliced_geometry g = gui_slice_image_cell(sheet, rect, {0, 0, 3, 1}, c.h, c.v, c.fit);
        SCOPED_TRACE(testing::Message() << "modes " << c.h << " " << c.v << " fit " << c.fit);
        expect_four(g.x, c.x, "x");
        expect_four(g.y, c.y, "y");
    }
}

TEST(SlicedImages, TextureCoordinatesCoverTheCellAndThePaddedMargin)
{
    const gui_rect rect{0, 0, 200, 100};
    // Cell 1 of 3 across: u from 1/3 to 2/3, the corner thirds at 10 of 30.
    gui_sliced_geometry g = gui_slice_image_cell(entry_of(90, 30), rect, {1, 0, 3, 1}, 3, 3, 0);
    expect_four(g.u, {1.0f / 3, 1.0f / 3 + 1.0f / 9, 2.0f / 3 - 1.0f / 9, 2.0f / 3}, "u");
    expect_four(g.v, {0, 1.0f / 3, 2.0f / 3, 1}, "v");
    // Stretched whole: the texture follows the drawn size.
    g = gui_slice_image_cell(entry_of(90, 30), rect, {0, 0, 3, 1}, 4, 4, 0);
    expect_four(g.u, {0, 67.0f / 200 / 3, 133.0f / 200 / 3, 1.0f / 3}, "u stretched");

    // A padded 1 x 2 sheet of 48 x 32 cells: the insets are 7 / (14 + 48)
    // across and 7 / (28 + 64) down, and the outer ring reaches 7 units and
    // one inset past the rectangle, where the shadow lies.
    const gui_image_entry padded = entry_of(48, 64, 1.0f, 7);
    g = gui_slice_image_cell(padded, {0, 0, 200, 40}, {0, 1, 1, 2}, 3, 3, 0);
    const float pu = 7.0f / 62, pv = 7.0f / 92;
    expect_four(g.x, {-7, 16, 184, 207}, "padded x");
    expect_four(g.y, {-7, 11, 29, 47}, "padded y");
    EXPECT_NEAR(g.u[0], 0.0f, 1e-5f);
    EXPECT_NEAR(g.u[3], 1.0f, 1e-5f);
    EXPECT_NEAR(g.u[1], pu + (1 - 2 * pu) * 16 / 48, 1e-5f);
    EXPECT_NEAR(g.v[0], 0.5f, 1e-5f);
    EXPECT_NEAR(g.v[1], 0.5f + pv + (0.5f - 2 * pv) * 11 / 32, 1e-5f);
    EXPECT_NEAR(g.v[3], 1.0f, 1e-5f);

    // A sheet twice the GUI size: its cell counts half its pixels.
    g = gui_slice_image_cell(entry_of(30, 30, 0.5f), rect, {0, 0, 1, 1}, 0, 0, 0);
    expect_four(g.x, {0, 20, 40, 60}, "scale 0.5");
}

// ---- Palette ----

TEST(Palette, BandsHoldTheColourTableEntriesAndSetEntry89)
{
    // Selection, pressed selection, white, light accent, attention, danger,
    // lines, plain text, bottom band first.
    const int entries[gui_palette_colour_count] = {23, 27, 51, 38, 42, 37, 34, 24};
    const auto& table = OGL_palette_table().entries;
    const auto saved = table[gui_palette_table_entry];
    for (int j = 0; j < gui_palette_colour_count; ++j) {
        const auto& want = table[static_cast<std::size_t>(entries[j])];
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(gui_palette_colours()[static_cast<std::size_t>(j)][c], want[c], 0.5f / 255) << j;
        gui_set_palette_colour(j);
        EXPECT_EQ(table[gui_palette_table_entry], gui_palette_colours()[static_cast<std::size_t>(j)]) << j;
    }
    gui_set_palette_colour(8);
    EXPECT_EQ(table[gui_palette_table_entry], gui_palette_colours()[7]) << "an index past the palette changes nothing";
    OGL_palette_set_color(gui_palette_table_entry, saved[0], saved[1], saved[2]);
}

} // namespace
