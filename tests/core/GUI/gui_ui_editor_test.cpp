// The widget inspector: the tree dump, the GUI editor's window, panes and
// overlay, the property pane's rows and edits, the address check of "gui
// widget edit" and the per-frame liveness check against widgets that die
// under the editor.
#include "core/GUI/gui_ui_editor.h"

#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_widget_editor.h"
#include "core/GUI/gui_widget_hierarchy_inspector.h"

#include "gui_window_test_support.h"
#include "test_skin_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace gui_test {
namespace {

// Formats a pointer as printf's %p does, so the result matches the addresses the tree dump prints
// and the ones "gui widget edit" has to accept.
std::string address_of(const void* p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

// Splits text at newlines; a trailing newline adds no empty last entry, because getline stops at
// end of input.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Fixture that opens GUI editors over test windows and removes any editor still open in TearDown,
// before the base fixture's own teardown.
class Inspector : public window_test {
protected:
    // The desktop's window list is copied first, so removing windows inside the loop doesn't
    // disturb the iteration.
    void TearDown() override
    {
        // Editors are the manager's to delete; each takes its overlay along.
        for (gui_floating_window_controller* w : std::vector<gui_floating_window_controller*>(
                     manager.desktop()->windows().begin(), manager.desktop()->windows().end()))
            if (dynamic_cast<gui_ui_editor*>(w->wrapped()))
                manager.remove_window(w->wrapped(), true);
        // Two frame updates run here, matching the close test below, which finds no editor and no
        // window on layer 6 after two.
        gui_frame_update();
        gui_frame_update();
        window_test::TearDown();
    }

    // Collects editors by unwrapping each desktop window; only windows whose wrapped widget is a
    // gui_ui_editor are counted.
    std::vector<gui_ui_editor*> editors()
    {
        std::vector<gui_ui_editor*> out;
        for (gui_floating_window_controller* w : manager.desktop()->windows())
            if (auto* e = dynamic_cast<gui_ui_editor*>(w->wrapped()))
                out.push_back(e);
        return out;
    }
    // Counts desktop windows on one layer; the editor and its overlay both sit on layer 6, so 0
    // there means both are gone.
    int windows_of_layer(int layer)
    {
        const std::vector<int> all = layers();
        return static_cast<int>(std::count(all.begin(), all.end(), layer));
    }
    // A window whose content holds two children, the first with a child.
    controller* form()
    {
        controller* c = window("form", {20, 20, 120, 120}, 1, 0, true);
        gui_widget* content = c->root_widget();
        first = new widget("first", content);
        first->set_rect({30, 30, 70, 70});
        inner = new widget("inner", first);
        inner->set_rect({40, 40, 60, 60});
        second = new widget("second", content);
        second->set_rect({80, 30, 110, 70});
        return c;
    }
    // Gives the index of the row that shows item, or -1 when the item isn't listed, for example
    // under a collapsed parent.
    int row_of(gui_hierarchy_contents& model, const void* item)
    {
        for (std::size_t i = 0; i < model.rows().size(); ++i)
            if (model.rows()[i].item == item)
                return static_cast<int>(i);
        return -1;
    }
    // Captures what the command prints to standard output; an empty string means the command
    // printed nothing.
    std::string run_command(void (*command)(const std::vector<std::string>&), const std::vector<std::string>& tokens)
    {
        testing::internal::CaptureStdout();
        command(tokens);
        return testing::internal::GetCapturedStdout();
    }

    test_skin_images images;
    // The children made by form(), owned by their parents; a test that deletes one sets its
    // pointer to null.
    widget *first = nullptr, *inner = nullptr, *second = nullptr;
};

// The dump prints a full line for each shown child and goes down into it, while a hidden child
// gets only a one-line note; here flat has zero width, clear has alpha 0, and faint's alpha of
// 0.001 times its parent's 0.5 gives 0.0005.
TEST_F(Inspector, TheTreeDumpDescendsIntoShownChildrenAndNamesHiddenOnes)
{
    widget top("top", nullptr);
    top.set_rect({0, 0, 100, 100});
    auto* shown = new widget("shown", &top);
    shown->set_rect({10, 10, 50, 50});
    shown->set_alpha(0.5f);
    auto* flat = new widget("flat", &top);
    flat->set_rect({60, 10, 60, 50}); // no width, fully opaque
    auto* clear = new widget("clear", &top);
    clear->set_rect({10, 60, 50, 90});
    clear->set_alpha(0.0f);
    auto* faint = new widget("faint", shown);
    faint->set_rect({20, 20, 30, 30});
    faint->set_alpha(0.001f); // 0.0005 with its parent's
    // Builds the expected line for a shown widget: the rect is printed as left,bottom to right,top
    // and the alpha to one decimal.
    auto line = [](const std::string& indent, gui_widget* w, const char* tail) {
        char buffer[512];
        const gui_rect& r = w->rect();
        std::snprintf(buffer, sizeof buffer, "%sWidget %s (%p; %d,%d to %d,%d) vis=%.1f, %s", indent.c_str(),
                      w->describe().c_str(), static_cast<void*>(w), r.left, r.bottom, r.right, r.top,
                      static_cast<double>(w->alpha()), tail);
        return std::string(buffer);
    };
    // A hidden child's note is indented two spaces past its parent's line.
    auto hidden = [](const std::string& indent, int i, gui_widget* w) {
        return indent + "  child " + std::to_string(i) + " (hidden; " + w->describe() + " " + address_of(w) + ")";
    };
    // top has three children: shown is child 0 and is printed in full with its one hidden child
    // faint; flat and clear are children 1 and 2, and both are noted as hidden.
    const std::vector<std::string> expected{
        line("", &top, "3 children."),
        "  child 0:",
        line("    ", shown, "1 children."),
        hidden("    ", 0, faint),
        hidden("", 1, flat),
        hidden("", 2, clear),
    };
    // The dump writes to a FILE*, so a temporary file is rewound and read back.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    gui_print_widget_tree(&top, 0, out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(out);
    EXPECT_EQ(lines_of(text), expected);
    EXPECT_EQ(line("", &top, "").substr(0, 14), "Widget Widget ") << "the description follows the word Widget";
}

// "gui show hierarchy" dumps the tree from the desktop downward to standard output, reaching the
// window's content widget further down.
TEST_F(Inspector, ShowHierarchyPrintsTheRootTreeToStandardOutput)
{
    controller* c = form();
    run_frame();
    const std::vector<std::string> lines = lines_of(run_command(gui_show_hierarchy_command, {"gui", "show", "hierarchy"}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Widget ", 0), 0u);
    EXPECT_NE(lines[0].find(address_of(manager.desktop())), std::string::npos) << "the desktop comes first";
    const std::string content = address_of(c->root_widget());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find("Widget ") != std::string::npos && l.find(content) != std::string::npos;
    })) << "down to the window's content";

    // Registered for the command interface, undocumented.
    std::vector<std::string> patterns;
    // Walks the registrations from newest to oldest and collects every pattern that begins with
    // "gui "; exactly three are expected, each with empty help text.
    for (CLI_register_base* r = CLI_register_newest(); r; r = r->older())
        if (r->pattern().rfind("gui ", 0) == 0) {
            patterns.push_back(r->pattern());
            EXPECT_EQ(r->help(), "");
        }
    std::sort(patterns.begin(), patterns.end());
    EXPECT_EQ(patterns,
              (std::vector<std::string>{"gui pick window", "gui show hierarchy", "gui widget edit <string>"}));
}

// Opening an editor creates a popped-out, decorated window on layer 6 at (100,100)-(900,600), plus
// an undecorated overlay on the same layer that covers the desktop.
TEST_F(Inspector, TheEditorIsAPoppedOutWindowWithItsOverlayOverAllMonitors)
{
    controller* c = form();
    gui_ui_editor* editor = gui_open_widget_editor(c->root_widget());
    run_frame();
    gui_floating_window_controller* w = wrapper(editor);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags(), 95);
    EXPECT_EQ(w->title(), "GUI editor");
    EXPECT_EQ(w->window_rect(), (gui_rect{100, 100, 900, 600}));
    EXPECT_EQ(w->mode(), gui_window_popped_out);
    EXPECT_EQ(w->monitor(), -1);
    EXPECT_EQ(w->layer(), 6);
    EXPECT_EQ(w->decoration(), 3);
    EXPECT_EQ(editor->debug_name(), "ui editor");
    gui_floating_window_controller* overlay = wrapper(editor->overlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->layer(), 6);
    EXPECT_EQ(overlay->decoration(), 0);
    EXPECT_EQ(overlay->mode(), gui_window_covers_desktop);
    EXPECT_TRUE(manager.is_window_visible(editor->overlay()));
    EXPECT_EQ(editor->overlay()->debug_name(), "inspector helper");
    EXPECT_EQ(editor->hierarchy()->debug_name(), "hierarchy");
    EXPECT_EQ(editor->splitter_position(), 250.0f);
    EXPECT_EQ(editor->get_value(2), 1.0f);

    // The hierarchy: the inspected root at the top; its children once expanded.
    gui_hierarchy_contents& model = editor->hierarchy()->model();
    // Before any expanding, the inspected root is the last row; expanding it lists its two direct
    // children after it, three rows in all with first at row 1, and inner stays unlisted until
    // first is expanded.
    ASSERT_FALSE(model.rows().empty());
    EXPECT_EQ(model.rows().back().item, c->root_widget());
    EXPECT_EQ(model.rows().back().name, gui_hierarchy_name(c->root_widget()));
    model.expand(c->root_widget());
    ASSERT_EQ(model.row_count(), 3);
    EXPECT_EQ(model.rows()[1].item, first);
    for (int command = 1; command <= 5; ++command)
        EXPECT_FALSE(editor->hierarchy()->is_command_enabled(command)) << "no edit callbacks: command " << command;

    // Selecting shows the property pane of the widget.
    model.select(gui_editor_widget_type, first);
    ASSERT_NE(editor->property_pane(), nullptr);
    EXPECT_EQ(editor->property_pane()->content().widget(), first);
    EXPECT_EQ(editor->overlay()->selected_widget(), first);
    // Selecting the root type with the editor as the item shows the inspected root.
    model.select(gui_editor_root_type, editor);
    EXPECT_EQ(editor->property_pane()->content().widget(), c->root_widget()) << "the root type shows the root";

    // Closing the editor takes its overlay along.
    manager.remove_window(editor, true);
    // After two updates neither the editor nor anything else on layer 6 remains.
    gui_frame_update();
    gui_frame_update();
    EXPECT_TRUE(editors().empty());
    EXPECT_EQ(windows_of_layer(6), 0);
}

// Either order of removal has to work: the overlay first with a frame in between, or both removals
// queued in the same pass.
TEST_F(Inspector, TheOverlayMayBeRemovedBeforeItsEditor)
{
    controller* c = form();
    gui_ui_editor* editor = gui_open_widget_editor(c->root_widget());
    run_frame();
    // Whatever removes windows (the desktop going away at exit) may take the
    // overlay first, in the same pass as the editor or before it.
    manager.remove_window(editor->overlay(), true);
    gui_frame_update();
    // Once the overlay is gone, the editor's overlay pointer is null, and a frame with show_frames
    // on must still run without it.
    EXPECT_EQ(editor->overlay(), nullptr);
    editor->show_frames() = true;
    run_frame();
    manager.remove_window(editor, true);
    gui_frame_update();
    EXPECT_TRUE(editors().empty());

    // Second case: both removals are queued before a single frame update.
    editor = gui_open_widget_editor(c->root_widget());
    manager.remove_window(editor->overlay(), true);
    manager.remove_window(editor, true);
    gui_frame_update();
    EXPECT_TRUE(editors().empty());
    EXPECT_EQ(windows_of_layer(6), 0);
}

// The toggle cell reads 1 when alpha is below 0.5 and 0 otherwise; editing it sets alpha to 0 when
// alpha is above 0.5 and to 1 otherwise, so 0.7 becomes 0 while 0.3 and 0 become 1.
TEST_F(Inspector, TheShowHideToggleHidesAVisibleWidgetAndShowsAHiddenOne)
{
    controller* c = form();
    gui_ui_editor* editor = gui_open_widget_editor(c->root_widget());
    gui_hierarchy_contents& model = editor->hierarchy()->model();
    model.expand(c->root_widget());
    for (float before : {1.0f, 0.7f, 0.3f, 0.0f}) {
        SCOPED_TRACE(before);
        first->set_alpha(before);
        pnl_cell_content cell;
        model.get_cell(0, row_of(model, first), cell);
        EXPECT_EQ(cell.kind, pnl_cell_show_hide_toggle);
        EXPECT_EQ(cell.value, before < 0.5f ? 1 : 0);
        model.cell_edited(0, row_of(model, first), cell);
        EXPECT_EQ(first->alpha(), before > 0.5f ? 0.0f : 1.0f);
    }
    // The edit goes by the widget's alpha, not by the cell's value: two edits with a blank cell
    // take alpha from 1 to 0 and back to 1.
    first->set_alpha(1.0f);
    pnl_cell_content cell;
    model.cell_edited(0, row_of(model, first), cell);
    model.cell_edited(0, row_of(model, first), cell);
    EXPECT_EQ(first->alpha(), 1.0f) << "hidden, then shown again";
}

// With select_in_view off, a press passes through the overlay to the form; with it on, the press
// picks the deepest widget under it and expands that widget's ancestors.
TEST_F(Inspector, SelectInViewPicksTheDeepestWidgetUnderThePressAndOtherwiseLetsItThrough)
{
    controller* c = form();
    gui_ui_editor* editor = gui_open_widget_editor(c->root_widget());
    run_frame();
    gui_hierarchy_contents& model = editor->hierarchy()->model();

    // The log is cleared so that only this press's effects are checked.
    log.clear();
    press(50, 50);
    release(50, 50);
    EXPECT_EQ(model.selected_item(), nullptr);
    EXPECT_FALSE(log.empty()) << "the press reached the form below the overlay";

    editor->select_in_view() = true;
    log.clear();
    press(50, 50);
    release(50, 50);
    EXPECT_EQ(model.selected_item(), inner);
    EXPECT_EQ(model.selected_type(), gui_editor_widget_type);
    EXPECT_NE(row_of(model, inner), -1) << "its ancestors were expanded";
    EXPECT_EQ(editor->overlay()->selected_widget(), inner);
    EXPECT_EQ(editor->overlay()->widget_at(90, 50), second);
    // (5,5) lies outside every widget of the form, so nothing is picked there.
    EXPECT_EQ(editor->overlay()->widget_at(5, 5), nullptr);
}

// ---- Property pane ----

class PropertyPane : public toolkit_test {
protected:
    // The key column's entry that names the id.
    int key_position(property_content& content, int row, int id)
    {
        // Reads the key column's choice list and gives the position of id's name in it, or the
        // list's size if the name isn't there.
        pnl_cell_content cell;
        content.get_cell(1, row, cell);
        const std::vector<std::string> names = pnl_choice_options(cell.text, cell.separator);
        return static_cast<int>(std::find(names.begin(), names.end(), gui_property_name(id)) - names.begin());
    }
    // Picks id's name in the key column and commits it as an edit, the way a choice from the
    // drop-down would.
    void choose_key(property_content& content, int row, int id)
    {
        pnl_cell_content cell;
        content.get_cell(1, row, cell);
        cell.value = key_position(content, row, id);
        content.cell_edited(1, row, cell);
    }

    test_skin_images images;
    widget target{"target", nullptr};
};

// When a row's key changes, the value stays if it suits the new key and is replaced by the new
// key's default otherwise: top stays for align_v but becomes left for align_h, and 2.5 suits width
// but gives an empty string for bkgnd_image.
TEST_F(PropertyPane, ChangingAKeyKeepsAValueThatFitsTheNewKeyAndOtherwiseGivesItsDefault)
{
    struct change {
        int from;
        gui_property_value value;
        int to;
        gui_property_value expected;
    } const cases[] = {
        {gui_pack_position, int{gui_position_top}, gui_align_v, int{gui_position_top}},
        {gui_pack_position, int{gui_position_top}, gui_align_h, int{gui_position_left}},
        {gui_align_h, int{gui_position_center}, gui_bkgnd_mode, int{gui_bkgnd_stretch_x}},
        {gui_padding_all, 2.5f, gui_width, 2.5f},
        {gui_padding_all, 2.5f, gui_bkgnd_image, std::string()},
        {gui_bkgnd_image, std::string("x.png"), gui_margin_top, 0.0f},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(std::string(gui_property_name(c.from)) + " to " + gui_property_name(c.to));
        widget w("w", nullptr);
        w.set_property(c.from, c.value);
        property_content content(&w);
        choose_key(content, 0, c.to);
        // The row's entry is replaced, not added to: one entry remains, under the new id.
        ASSERT_EQ(w.entries().size(), 1u);
        EXPECT_EQ(w.entries()[0].id, c.to);
        EXPECT_EQ(w.entries()[0].value, c.expected);
    }
}

TEST_F(PropertyPane, TheKeyCellExplainsItsPropertyWhenHovered)
{
    // Rows in ascending id; ids without a description explain nothing.
    struct {
        int id;
        const char* description;
    } const rows[] = {
            {gui_padding_left, ""},
            {gui_margin_all, ""},
            {gui_pack_position, "alignment to pack within parent"},
            {gui_align_v, "vertical alignmetn within parent"},
            {gui_width, "override: fixed width"},
            {gui_width_extra_ratio, "extra width as parcent from parent"},
            {gui_height_ratio, "override: height as ratio of parent"},
            {gui_height_max, "limit: maximum height"},
            {gui_bkgnd_image, "bkgnd image resource name"},
            {gui_bkgnd_mode, "bkgnd image alignemnt"},
            {gui_trace_repack, ""},
    };
    // Each id gets its default, so the pane lists one row per id in ascending id order, matching
    // the order of the rows above.
    for (const auto& r : rows)
        target.set_property(r.id, gui_property_default(r.id));
    property_content content(&target);
    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        pnl_cell_content cell;
        content.get_cell(1, row, cell);
        const std::vector<std::string> keys = pnl_choice_options(cell.text, cell.separator);
        // The key cell's value indexes that row's own name among the options.
        EXPECT_EQ(keys[static_cast<std::size_t>(cell.value)], gui_property_name(rows[row].id));
        EXPECT_EQ(cell.help_text, rows[row].description) << gui_property_name(rows[row].id);
    }
    // Ids -1 and 28 fall outside the ids 0 to 27 that can be set, and both give empty text.
    EXPECT_STREQ(gui_property_description(-1), "");
    EXPECT_STREQ(gui_property_description(28), "");
}

// With two properties set, the pane shows five rows: the two property rows, then information rows
// at 2, 3 and 4.
TEST_F(PropertyPane, RowsListThePropertiesUnderTheInformationRows)
{
    target.set_rect({5, 6, 45, 26});
    target.natural_width = 30;
    target.natural_height = 10;
    target.set_int(gui_align_v, gui_position_top);
    target.set_float(gui_padding_left, 1.5f);
    property_content content(&target);
    ASSERT_EQ(content.row_count(), 5);
    EXPECT_EQ(content.column_title(0), "Key");
    EXPECT_EQ(content.column_title(1), "Value");
    EXPECT_EQ(content.column_title(2), "Key");

    struct row_text {
        int row, column;
        const char* text;
    } const texts[] = {
        {2, 1, "Requested Dimensions"}, {2, 2, "30 x 10 (actual width: 40)"}, {3, 1, "Bounds"},
        {3, 2, "(5,6 -> 45,26)"},       {4, 1, "Dimensions"},               {4, 2, "40 x 20"},
    };
    for (const row_text& t : texts) {
        pnl_cell_content cell;
        content.get_cell(t.column, t.row, cell);
        EXPECT_EQ(cell.text, t.text) << t.row << "," << t.column;
    }
    pnl_cell_content cell;
    // Only the Dimensions row has a button in column 0; the Requested Dimensions row has none.
    content.get_cell(0, 4, cell);
    EXPECT_EQ(cell.kind, pnl_cell_image_button) << "Dimensions can be measured again";
    cell = pnl_cell_content{};
    content.get_cell(0, 2, cell);
    EXPECT_EQ(cell.kind, pnl_cell_none);

    // Property rows in ascending id: padding left (1), then align v (14).
    content.get_cell(0, 0, cell);
    EXPECT_EQ(cell.kind, pnl_cell_image_button);
    EXPECT_EQ(cell.text, "delete_keyframe.png");
    content.get_cell(2, 0, cell);
    EXPECT_EQ(cell.kind, pnl_cell_float);
    EXPECT_EQ(cell.decimals, 2);
    EXPECT_EQ(cell.float_value, 1.5f);
    content.get_cell(2, 1, cell);
    EXPECT_EQ(cell.kind, pnl_cell_choice);
    // The choice for align_v offers the four positions, and value 1 means top.
    EXPECT_EQ(pnl_choice_options(cell.text, cell.separator),
              (std::vector<std::string>{"gui_position_bottom", "gui_position_top", "gui_position_center",
                                        "gui_position_fill"}));
    EXPECT_EQ(cell.value, 1);
    content.get_cell(1, 1, cell);
    const std::vector<std::string> keys = pnl_choice_options(cell.text, cell.separator);
    EXPECT_EQ(keys.size(), 27u) << "the 26 unset ids and the row's own";
    EXPECT_EQ(keys[static_cast<std::size_t>(cell.value)], "gui_align_v");

    // Values are edited by kind; column 0 removes the property.
    cell = pnl_cell_content{};
    content.get_cell(2, 1, cell);
    // Choice index 3 selects gui_position_fill.
    cell.value = 3;
    content.cell_edited(2, 1, cell);
    EXPECT_EQ(target.find_int(gui_align_v), gui_position_fill);
    content.get_cell(2, 0, cell);
    cell.float_value = 4.25f;
    content.cell_edited(2, 0, cell);
    EXPECT_EQ(target.find_float(gui_padding_left), 4.25f);
    // poll_changes reports rows_changed once after edits, then false until the rows change again;
    // the column-0 edit drops the padding row, and the next poll reports that.
    bool rows_changed = false, moved = false;
    content.poll_changes(rows_changed, moved);
    EXPECT_TRUE(rows_changed) << "the first poll";
    content.poll_changes(rows_changed, moved);
    EXPECT_FALSE(rows_changed);
    content.cell_edited(0, 0, cell);
    EXPECT_EQ(target.find(gui_padding_left), nullptr);
    content.poll_changes(rows_changed, moved);
    EXPECT_TRUE(rows_changed) << "one property fewer";
}

// Editing column 0 of the last row prints the natural size and the width it was measured for, for
// example "33, 12 (for 40", and marks the widget fully dirty; no property is removed, although
// column 0 deletes on property rows.
TEST_F(PropertyPane, MeasuringAgainPrintsTheNaturalSizeAndMarksTheWholeBranch)
{
    target.set_rect({0, 0, 40, 20});
    target.natural_width = 33;
    target.natural_height = 12;
    target.update_layout(nullptr);
    property_content content(&target);
    testing::internal::CaptureStdout();
    content.cell_edited(0, content.row_count() - 1, pnl_cell_content{});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "33, 12 (for 40\n");
    EXPECT_EQ(target.dirty_bits(), gui_dirty_all);
    EXPECT_TRUE(target.entries().empty()) << "nothing removed";
}

// Command 101 adds the lowest id that has no entry, with that id's default, and an entry of the
// wrong kind still counts as set; with ids 0 and 1 taken, padding_right is added with 0.
TEST_F(PropertyPane, AddGivesTheLowestUnsetIdItsDefaultUntilAll28AreSet)
{
    gui_widget_editor editor(&target);
    target.set_float(gui_padding_all, 1.0f);
    target.set_string(gui_padding_left, "wrong kind counts as set");
    editor.run_command(101);
    ASSERT_NE(target.find(gui_padding_right), nullptr);
    EXPECT_EQ(target.find_float(gui_padding_right), 0.0f);
    // Runs 101 for each id still missing, checking each time that the command is still enabled.
    for (int id = 0; id <= gui_trace_repack; ++id)
        if (!target.find(id)) {
            ASSERT_TRUE(editor.is_command_enabled(101));
            editor.run_command(101);
        }
    EXPECT_EQ(target.entries().size(), 28u);
    EXPECT_EQ(target.find_int(gui_pack_position), gui_position_left) << "an enumeration takes its first value";
    EXPECT_EQ(target.find_int(gui_bkgnd_mode), gui_bkgnd_stretch_x);
    EXPECT_EQ(*target.find_string(gui_bkgnd_image), "");
    // With all 28 ids set, 101 is disabled, and running it anyway adds nothing.
    EXPECT_FALSE(editor.is_command_enabled(101));
    editor.run_command(101);
    EXPECT_EQ(target.entries().size(), 28u);
    EXPECT_TRUE(editor.is_command_enabled(7)) << "other commands stay enabled";
}

// ---- "gui widget edit" ----

TEST_F(Inspector, WidgetEditOpensAnEditorOnlyForTheAddressOfALiveWidget)
{
    controller* c = form();
    run_frame();
    // The address of a freed widget is kept so the command can be shown to refuse an address that
    // is no longer in the tree.
    auto* gone = new widget("gone", nullptr);
    const std::string gone_address = address_of(gone);
    delete gone;
    std::string digits17 = "12345678901234567";
    // Refused words include malformed text, 17 digits with and without 0x, an empty word, a
    // negative value, trailing junk, a freed widget, and live objects that aren't widgets in the
    // tree; each prints nothing and opens no editor.
    const std::vector<std::string> refused{"0x1",
                                           "(nil)",
                                           "zz",
                                           digits17,
                                           "0x" + digits17,
                                           "",
                                           "-0x10",
                                           address_of(first) + "z",
                                           gone_address,
                                           address_of(c),
                                           address_of(&manager)};
    for (const std::string& word : refused) {
        SCOPED_TRACE(word);
        EXPECT_EQ(run_command(gui_widget_edit_command, {"gui", "widget", "edit", word}), "");
        EXPECT_TRUE(editors().empty());
    }
    // Without the address token, nothing happens either.
    EXPECT_EQ(run_command(gui_widget_edit_command, {"gui", "widget", "edit"}), "");

    // An address as the dump printed it.
    const std::string dump = run_command(gui_show_hierarchy_command, {"gui", "show", "hierarchy"});
    // The address printed for inner in the dump is accepted as written, and the editor it opens is
    // rooted at inner.
    const std::string printed = address_of(inner);
    ASSERT_NE(dump.find("(" + printed + ";"), std::string::npos);
    EXPECT_EQ(run_command(gui_widget_edit_command, {"gui", "widget", "edit", printed}), "");
    ASSERT_EQ(editors().size(), 1u);
    EXPECT_EQ(editors()[0]->inspected_root(), inner);
}

// ---- Liveness ----

class form_with_list : public controller {
public:
    // A controller whose dropdown always offers three items, "Item 0" to "Item 2", with value 0
    // selected.
    explicit form_with_list(log_lines* log) : controller("form", log) {}
    int dropdown_item_count(int) override { return 3; }
    std::string dropdown_item_text(int, int value) override { return "Item " + std::to_string(value); }
    int dropdown_selected_value(int) override { return 0; }
};

// An editor opened on a dropdown's open list has to close itself, overlay included, once the list
// closes.
TEST_F(Inspector, AnEditorOnADropdownListThatClosesGoesWithItsOverlay)
{
    images.add("dropdown.png", 40, 24);
    images.add("menu_popup_body.png", 30, 30);
    form_with_list owner(&log);
    auto* dropdown = new gui_filtered_dropdown(7, &owner, nullptr);
    owner.set_root_widget(dropdown);
    manager.add_window(&owner, 1, 0, true);
    // The press at (40,160) falls inside these bounds and opens the list on the next frame.
    manager.set_window_bounds(&owner, {20, 150, 120, 174});
    run_frame();
    press(40, 160);
    release(40, 160);
    run_frame();
    filtered_dropdown_widget_controller* list = dropdown->open_list_controller();
    ASSERT_NE(list, nullptr);
    gui_ui_editor* editor = gui_open_widget_editor(list->root_widget());
    // A row is expanded and selected, so the editor is holding a widget of the list when the list
    // goes away.
    editor->hierarchy()->model().expand(list->root_widget());
    ASSERT_GT(editor->hierarchy()->model().row_count(), 1);
    editor->hierarchy()->model().select(gui_editor_widget_type, editor->hierarchy()->model().rows().front().item);
    run_frame();
    ASSERT_EQ(editors().size(), 1u);

    // After the list closes, three frames run before the editor and its overlay are checked for.
    dropdown->close_list();
    run_frame();
    run_frame();
    run_frame();
    EXPECT_TRUE(editors().empty()) << "the editor closed itself";
    EXPECT_EQ(windows_of_layer(6), 0) << "and its overlay went with it";
    // owner lives on the stack, so it is removed with false, unlike the editors, which are removed
    // with true.
    manager.remove_window(&owner, false);
}

// Deleting the selected widget clears the selection, the property pane and the overlay's mark at
// the next frame, and the tree is listed again: the four rows root, first, inner and second drop
// to three.
TEST_F(Inspector, ASelectedWidgetTakenOutOfTheTreeClearsTheSelection)
{
    controller* c = form();
    gui_ui_editor* editor = gui_open_widget_editor(c->root_widget());
    gui_hierarchy_contents& model = editor->hierarchy()->model();
    model.expand(c->root_widget());
    model.expand(first);
    model.select(gui_editor_widget_type, inner);
    run_frame();
    ASSERT_EQ(editor->shown_widget(), inner);

    delete inner;
    // The fixture pointer is cleared so nothing later touches the freed widget.
    inner = nullptr;
    run_frame();
    EXPECT_EQ(model.selected_item(), nullptr);
    EXPECT_EQ(editor->property_pane(), nullptr);
    EXPECT_EQ(editor->overlay()->selected_widget(), nullptr);
    EXPECT_EQ(model.row_count(), 3) << "listed again without it";
    EXPECT_EQ(editors().size(), 1u) << "the root still lives";

    // An unselected widget removed: listed again, the selection kept.
    model.select(gui_editor_widget_type, first);
    delete second;
    second = nullptr;
    run_frame();
    EXPECT_EQ(model.selected_item(), first);
    EXPECT_EQ(model.row_count(), 2);
}

} // namespace
} // namespace gui_test
