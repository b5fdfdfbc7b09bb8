// Tables on Mesa's software driver: a tree-decorated table with a selected
// row, names in the shared text colour that each cell sets for itself,
// disclosure triangles, show/hide toggles, an edited cell with its selected
// text, a second table's caret and an open option list, compared with its
// reference picture; stripes that cover a table without rows; column headers
// whose titles stop at their column or the clip, with the sort arrow only
// over a model that sorts; and the GUI editor's panes with the splitter bar
// between them.
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_mouse.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/pnl_table.h"
#include "core/GUI/pnl_table_header.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_ui_editor.h"
#include "core/GUI/gui_splitter_widget.h"
#include "core/GUI/gui_widget_hierarchy_inspector.h"
#include "core/OGL/OGL_font.h"
#include "gui_lavapipe_fixture.h"
#include "gui_test_support.h"
#include "pnl_table_fixtures.h"

#include <gtest/gtest.h>

namespace gui_lavapipe {
namespace {

using table_test::grid_model;

constexpr int table_width = 320;
constexpr int table_height = 240;

// The tables of the reference scene, made and drawn in one go.
struct table_scene {
    table_scene()
    {
        // Two columns; row 3 is the highest. Column 0 holds the tree.
        tree.fill(4, 2, pnl_cell_text, 0);
        // The names are drawn in the shared palette entry, which the table
        // sets for each cell: white for the selected row, grey otherwise.
        auto name = [&](int row, const char* text, int disclosure, int indent) {
            pnl_cell_content& cell = tree.at(0, row);
            cell.text = text;
            cell.disclosure = disclosure;
            cell.indent = indent;
            cell.colour_override = gui_palette_table_entry;
        };
        name(3, "Scenery", 2, 0);
        name(2, "Europe", 0, 1);
        name(1, "Asia", 0, 1);
        name(0, "Airports", 4, 0);
        for (int row = 1; row <= 2; ++row) {
            pnl_cell_content& toggle = tree.at(1, row);
            toggle.kind = pnl_cell_show_hide_toggle;
            toggle.editable = 1;
            toggle.value = row == 2 ? 1 : 0;
        }
        tree.at(1, 3).kind = pnl_cell_none;
        for (int column = 0; column < 2; ++column) {
            tree.at(column, 2).selectable = 1;
            tree.at(column, 2).selected = 1;
        }
        tree.at(0, 1).editable = 1;
        pnl_cell_content& choice = tree.at(1, 0);
        choice.kind = pnl_cell_choice;
        choice.editable = 1;
        choice.text = "Small-Medium-Large";
        choice.value = 1;

        one.fill(1, 1, pnl_cell_text, 1);
        one.at(0, 0).text = "Caret";

        main = std::make_unique<table_test::table>(&tree, pnl_table_style_preset(1), nullptr);
        main->set_requested_width(0, 120, 1);
        main->set_requested_width(1, 60, 0);
        main->update_layout(&main_rect);
        side = std::make_unique<table_test::table>(&one, pnl_table_style_preset(1), nullptr);
        side->update_layout(&side_rect);

        // Row 1's name edited with its whole text selected, the choice
        // cell's list open, and the side table's caret after its text.
        pnl_cell_content asia;
        tree.get_cell(0, 1, asia);
        const gui_rect asia_rect = main->cell_rect(1, 0, main_rect);
        main->start_editing(0, 1, asia, static_cast<float>(asia_rect.left), static_cast<float>(asia_rect.bottom));
        pnl_cell_content sizes;
        tree.get_cell(1, 0, sizes);
        main->open_option_list(1, 0, sizes, main->cell_rect(0, 1, main_rect));
        pnl_cell_content caret;
        one.get_cell(0, 0, caret);
        const gui_rect caret_rect = side->cell_rect(0, 0, side_rect);
        side->start_editing(0, 0, caret, static_cast<float>(caret_rect.left), static_cast<float>(caret_rect.bottom));
        side->set_selection(5, 5);
    }
    ~table_scene() { gui_reset_mouse_state(); }

    void draw(OGL_draw_context& context)
    {
        main->draw(context, main_rect, main_rect);
        side->draw(context, side_rect, side_rect);
        gui_draw_mouse_layers(context);
    }

    grid_model tree, one;
    gui_rect main_rect{8, 60, 208, 232};
    gui_rect side_rect{216, 189, 312, 232};
    std::unique_ptr<table_test::table> main, side;
};

// The GUI editor on a small window's tree, one of whose widgets is selected:
// its property pane lists that widget's properties. The window is a hidden
// window of the floating-window manager, so that the editor finds its tree
// live; the splitter sits at 120.
struct editor_scene {
    editor_scene()
    {
        // Packers, whose descriptions name them (the hierarchy's rows).
        auto* inspected = new gui_packer(std::string(), gui_bkgnd_flood, nullptr, "form");
        inspected->set_rect({0, 0, 60, 40});
        child = new gui_packer(std::string(), gui_bkgnd_flood, inspected, "child");
        child->set_rect({4, 4, 34, 24});
        child->set_float(gui_width, 30.0f);
        child->set_int(gui_align_h, gui_position_center);
        form.set_root_widget(inspected);
        gui_window_mgr().add_window(&form, 1, 0, false);
        editor = new gui_ui_editor(inspected);
        editor->set_value(3, 120.0f);
        editor->hierarchy()->model().select(gui_editor_widget_type, child);
    }
    ~editor_scene()
    {
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete editor;
        gui_window_mgr().remove_window(&form, false);
        gui_frame_update();
    }

    gui_test::controller form{"inspected", nullptr};
    gui_packer* child = nullptr;
    gui_ui_editor* editor = nullptr;
};

class TableOnLavapipe : public toolkit_on_lavapipe {
protected:
    TableOnLavapipe() : toolkit_on_lavapipe(table_width, table_height) {}

    // The fonts keep the scene's glyphs for the process: its texts in the
    // styles the preset paints them in.
    void warm_up(OGL_draw_context& context) override
    {
        pnl_table_style style = pnl_table_style_preset(1);
        float y = 10;
        for (gui_text_style* text : {&style.cell_text_style, &style.group_text_style, &style.list_text_style}) {
            gui_draw_styled_string(context, *text, 10, y, "Scenery Europe Asia Airports Caret Small Medium Large ...",
                                   0, 0, 0, 1.0f);
            y += 20;
        }
        gui_text_style header = pnl_table_style_preset(0).header_text_style;
        gui_draw_styled_string(context, header, 10, y, "Name Size of the whole download Date ...", 0, 0, 0, 1.0f);
        y += 20;
        gui_text_style caret = style.cell_text_style;
        caret.color = style.caret_colour;
        gui_draw_styled_string(context, caret, 10, y, "Asia Caret", 0, 0, 0, 1.0f);
    }
    gui_test::frame_clock clock;
};

TEST_F(TableOnLavapipe, ATreeTableWithAnEditAndAnOpenListMatchesTheReference)
{
    clock.set(0.75); // the caret shows in odd half-seconds
    table_scene scene;
    ASSERT_TRUE(scene.main->editing());
    ASSERT_TRUE(scene.main->list_open());
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) { scene.draw(context); });
    EXPECT_TRUE(golden_matches("GUI/table", picture));
    // Also at the top of the output folder, beside the other screens kept for review.
    png_write_rgba(golden_output_folder() + "table.png", picture);

    const pnl_table_style style = pnl_table_style_preset(1);
    const int row = style.row_height; // rows from the top: 3 at 189..232
    const rgb clear = colour_of(31);
    // The selected row (2) shows the palette's first colour across both
    // columns, between the tree band's bar and the toggle.
    const auto& swatch = gui_palette_colours()[0];
    const rgb selection{static_cast<int>(std::lround(swatch[0] * 255)), static_cast<int>(std::lround(swatch[1] * 255)),
                        static_cast<int>(std::lround(swatch[2] * 255))};
    const int row2_mid = 232 - row - row / 2;
    EXPECT_TRUE(near(at(picture, 180, row2_mid), selection, 3)) << "the selected row's second column";
    // The tree's bar at the table's left: accent for indented rows, grey
    // for the top-level rows.
    EXPECT_TRUE(near(at(picture, 9, row2_mid), colour_of(23), 3));
    EXPECT_TRUE(near(at(picture, 9, 232 - row / 2), colour_of(23), 3)) << "an open group row";
    EXPECT_TRUE(near(at(picture, 9, 232 - 3 * row - row / 2), colour_of(34), 3)) << "a closed top-level row";
    // Each name keeps the colour its cell set, though the text of all of
    // them is drawn after the last cell: the selected row's name in palette
    // colour 2, the other rows' in colour 7 and never in colour 2 (the
    // selected name's anti-aliased edges over the dark band may come near
    // colour 7).
    const auto palette_rgb = [](int index) {
        const auto& c = gui_palette_colours()[static_cast<std::size_t>(index)];
        return rgb{static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
                   static_cast<int>(std::lround(c[2] * 255))};
    };
    // Right of the tree's bar, the indent and the disclosure triangle.
    const auto pixels_near = [&](const gui_rect& r, const rgb& colour) {
        int count = 0;
        for (int y = r.bottom + 1; y < r.top - 1; ++y)
            for (int x = r.left + 24; x < r.right; ++x)
                count += near(at(picture, x, y), colour, 12) ? 1 : 0;
        return count;
    };
    const rgb selected_text = palette_rgb(2), plain_text = palette_rgb(7);
    const gui_rect europe = scene.main->cell_rect(2, 0, scene.main_rect);
    const gui_rect scenery = scene.main->cell_rect(3, 0, scene.main_rect);
    EXPECT_GT(pixels_near(europe, selected_text), 10) << "the selected name";
    EXPECT_GT(pixels_near(scenery, plain_text), 10) << "a name that is not selected";
    EXPECT_EQ(pixels_near(scenery, selected_text), 0) << "a name that is not selected";
    // The edited cell's selected text band in the selection colour.
    const gui_rect asia = scene.main->cell_rect(1, 0, scene.main_rect);
    int band = 0;
    for (int x = asia.left; x < asia.right; ++x)
        band += near(at(picture, x, (asia.bottom + asia.top) / 2), colour_of(56), 8) ? 1 : 0;
    EXPECT_GT(band, 5) << "the selection band";
    // The side table's caret: a one-unit column of the caret colour.
    int caret = 0;
    const gui_rect side = scene.side->cell_rect(0, 0, scene.side_rect);
    for (int x = side.left; x < side.right; ++x)
        caret += near(at(picture, x, (side.bottom + side.top) / 2), colour_of(22), 12) ? 1 : 0;
    EXPECT_GE(caret, 1);
    // The open list hangs below the table over the clear background.
    const gui_rect& list = scene.main->list_rect();
    EXPECT_LT(list.bottom, scene.main_rect.bottom);
    EXPECT_FALSE(near(at(picture, (list.left + list.right) / 2, list.bottom + 2), clear, 3)) << "the list's surface";
    EXPECT_TRUE(near(at(picture, 4, 4), clear, 1)) << "nothing outside the tables and the list";
}

TEST_F(TableOnLavapipe, StripesCoverATableWithoutRowsByParity)
{
    grid_model empty;
    empty.fill(0, 2, pnl_cell_text, 0);
    pnl_table striped(&empty, pnl_table_style_preset(3), nullptr);
    const gui_rect r{20, 20, 220, 108}; // four rows of 22 high
    striped.update_layout(&r);
    // Over white, the two alphas of the dark stripe colour lie far apart.
    const rgba_image picture = draw(51, [&](OGL_draw_context& context) { striped.draw(context, r, r); });
    // Free height 88 = four bands: the parity counts from 88 / 22 = 4, so
    // the band just below the table is even and the first inside it odd.
    const auto blend = [&](float alpha) {
        const rgb top = colour_of(22), under = colour_of(51);
        rgb out;
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = static_cast<int>(std::lround(top[k] * alpha + under[k] * (1 - alpha)));
        return out;
    };
    for (int band = 0; band < 4; ++band) {
        SCOPED_TRACE(band);
        const float alpha = band % 2 == 0 ? 0.7f : 0.5f;
        EXPECT_TRUE(near(at(picture, 120, 20 + band * 22 + 11), blend(alpha), 2));
    }
    EXPECT_TRUE(near(at(picture, 120, 10), colour_of(51), 1)) << "nothing below the table";
    EXPECT_TRUE(near(at(picture, 10, 60), colour_of(51), 1)) << "nothing left of it";
}

// Four titles over columns 50, 50, 40 and 60 wide: a long title in column
// 1, none in column 2, the sort column 3.
class sorted_titles : public grid_model {
public:
    std::string column_title(int column) override
    {
        static const char* const titles[] = {"Name", "Size of the whole download", "", "Date"};
        return titles[column];
    }
    bool is_sortable() override { return sortable; }
    int sort_column() override { return 3; }
    bool sort_ascending() override { return true; }
    bool sortable = true;
};

TEST_F(TableOnLavapipe, HeaderTitlesStopAtTheirColumnOrTheClipAndTheArrowNeedsASortingModel)
{
    sorted_titles sorting, plain;
    plain.sortable = false;
    for (sorted_titles* m : {&sorting, &plain})
        m->fill(1, 4, pnl_cell_text, 0);
    const pnl_table_style style = pnl_table_style_preset(0);
    table_test::table columns(&sorting, style, nullptr);
    for (int i = 0; i < 4; ++i)
        columns.set_requested_width(i, i == 2 ? 40.0f : i == 3 ? 60.0f : 50.0f, 0.0f);
    const gui_rect table_rect{8, 20, 208, 60};
    columns.update_layout(&table_rect);
    pnl_table_header sorted(&sorting, &columns, style.header_text_style, nullptr);
    pnl_table_header unsorted(&plain, &columns, style.header_text_style, nullptr);
    const gui_rect top{8, 200, 208, 217}, below{8, 150, 208, 167};
    const gui_rect clip{8, 150, 170, 167};
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) {
        sorted.draw(context, top, top);
        unsorted.draw(context, below, clip);
    });
    EXPECT_TRUE(golden_matches("GUI/table_header", picture));

    const rgb clear = colour_of(31);
    auto marked = [&](int left, int right, const gui_rect& band) {
        int count = 0;
        for (int x = left; x < right; ++x)
            for (int y = band.bottom; y < band.top; ++y)
                count += near(at(picture, x, y), clear, 8) ? 0 : 1;
        return count;
    };
    EXPECT_GT(marked(11, 50, top), 0) << "a title is drawn";
    EXPECT_GT(marked(61, 108, top), 0) << "the long title inside its column";
    EXPECT_EQ(marked(108, 151, top), 0) << "cut at its column's right edge";
    gui_text_style title_style = style.header_text_style;
    const int title_width = static_cast<int>(title_style.get_font()->measure_string("Date"));
    const int arrow_left = 8 + 140 + 3 + title_width + 3;
    EXPECT_GT(marked(arrow_left, 208, top), 0) << "the arrow after the sort column's title";
    EXPECT_EQ(marked(arrow_left, 208, below), 0) << "no arrow when the model does not sort";
    EXPECT_EQ(marked(170, 208, below), 0) << "cut at the clip's right edge";
    EXPECT_GT(marked(151, 170, below), 0);
}

TEST_F(TableOnLavapipe, ACellTextWiderThanItsCellEndsInAnEllipsis)
{
    // One cell whose text is 6 units wider than the room beside its inset:
    // the text is cut to whole characters followed by "...", and nothing
    // runs on to the cell's edge.
    grid_model cells;
    cells.fill(1, 1, pnl_cell_text, 0);
    cells.at(0, 0).text = "Medium";
    pnl_table_style style = pnl_table_style_preset(2);
    OGL_font& font = *style.cell_text_style.get_font();
    const int room = static_cast<int>(font.measure_string("Medium")) - 6;
    constexpr int inset = 3; // a plain text cell's
    table_test::table narrow(&cells, style, nullptr);
    narrow.set_requested_width(0, static_cast<float>(room + inset), 0);
    const gui_rect r{20, 100, 20 + room + inset, 100 + style.row_height};
    narrow.update_layout(&r);
    const rgba_image picture = draw(31, [&](OGL_draw_context& context) { narrow.draw(context, r, r); });

    const std::string cut = truncate_with_ellipsis("Medium", font, static_cast<float>(room));
    ASSERT_TRUE(cut.ends_with("...")) << cut;
    ASSERT_NE(cut, "...");
    const gui_rect cell = narrow.cell_rect(0, 0, r);
    const int text_left = cell.left + inset;
    const int dots_left = text_left + static_cast<int>(font.measure_string(cut.substr(0, cut.size() - 3)));
    const int dots_right = text_left + static_cast<int>(std::ceil(font.measure_string(cut)));
    const int baseline = static_cast<int>(
            font.baseline_for_center(static_cast<float>(cell.bottom) + font.get_descent() / 2.0f,
                                     static_cast<float>(cell.top)));
    const rgb clear = colour_of(31);
    auto ink = [&](int left, int right, int bottom, int top) {
        int count = 0;
        for (int x = left; x < right; ++x)
            for (int y = bottom; y < top; ++y)
                count += near(at(picture, x, y), clear, 24) ? 0 : 1;
        return count;
    };
    EXPECT_GT(ink(text_left, dots_left, baseline, cell.top), 0) << "the kept letters";
    EXPECT_GT(ink(dots_left, dots_right, baseline - 1, baseline + 3), 0) << "the dots on the baseline";
    EXPECT_EQ(ink(dots_left + 1, dots_right, baseline + 4, cell.top), 0) << "nothing above the dots";
    EXPECT_EQ(ink(dots_right + 1, cell.right, cell.bottom, cell.top), 0) << "nothing cut at the cell's edge";
}

class GuiEditorOnLavapipe : public toolkit_on_lavapipe {
protected:
    GuiEditorOnLavapipe() : toolkit_on_lavapipe(table_width, table_height) {}

    // The first frame draws the editor: what its fonts keep for the process.
    void warm_up(OGL_draw_context&) override
    {
        editor_scene editor;
        draw_as_root(*editor.editor);
    }
    void settle_after_warm_up() override { settle_with_streaming_blocks(); }
};

TEST_F(GuiEditorOnLavapipe, TheSplitterBarStandsBetweenThePanesMatchingTheReference)
{
    editor_scene scene;
    gui_set_root_controller(scene.editor, gui_root_mode_desktop);
    const rgb clear{0, 0, 0};
    const rgba_image picture = frame(clear);
    EXPECT_TRUE(golden_matches("GUI/gui_editor", picture));
    png_write_rgba(golden_output_folder() + "gui_editor.png", picture);

    // The bar stands where the left pane ends: its columns differ from the
    // panes' backgrounds on either side, all the way down the panes.
    gui_splitter_widget* splitter = nullptr;
    gui_walk_widgets(scene.editor->root_widget(), [&](gui_widget* w) {
        if (auto* s = dynamic_cast<gui_splitter_widget*>(w))
            splitter = s;
        return gui_walk::go_on;
    });
    ASSERT_NE(splitter, nullptr);
    ASSERT_GT(splitter->bar_thickness(), 0);
    const gui_rect& r = splitter->rect();
    const gui_rect left_pane = splitter->children()[0]->rect();
    const gui_rect right_pane = splitter->children()[1]->rect();
    EXPECT_EQ(left_pane.right, r.left + 120);
    EXPECT_EQ(right_pane.left, left_pane.right + splitter->bar_thickness());
    const int bar_x = left_pane.right + splitter->bar_thickness() / 2;
    const int y = (r.bottom + r.top) / 2;
    EXPECT_FALSE(near(at(picture, bar_x, y), clear, 8)) << "the bar's middle";
    EXPECT_FALSE(near(at(picture, bar_x, y), at(picture, left_pane.right - 2, y), 8)) << "the bar against the left pane";
    EXPECT_FALSE(near(at(picture, bar_x, y), at(picture, right_pane.left + 2, y), 8)) << "the bar against the right pane";
}

} // namespace
} // namespace gui_lavapipe
