#pragma once
// The GUI editor: a window that shows the widget tree under one widget as a
// hierarchy (left pane), the layout properties of the selected widget
// (right pane), two check boxes ("Show Frames", "Select in View") for its
// overlay, and the overlay itself, which outlines the tree on screen and
// picks widgets by click. It inspects widgets it does not own: windows die
// under it (a dropdown list closes on the click that reaches the editor),
// so every frame, before drawing, it finds its inspected root and its
// selected widget again in the live widget trees; a root gone closes the
// editor, a selection gone is cleared and the hierarchy listed again.
//
// Also here: the tree dump of "gui show hierarchy" and the opening of the
// editor that "gui widget edit" and "gui pick window" do.
// Main thread only.
#include "core/GUI/gui_hierarchy_contents.h"
#include "core/GUI/gui_widget_controller.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class gui_widget;
class gui_widget_editor;
class gui_widget_hierarchy_inspector;
class scrolling_table;

// The hierarchy pane: edit buttons over a table of the model's rows.
class gui_hierarchy_controller_internal : public gui_layout_widget_controller {
public:
    // Takes the model.
    explicit gui_hierarchy_controller_internal(std::unique_ptr<gui_hierarchy_contents> model);

    // Commands 1-5: delete, add, duplicate, move up, move down.
    void run_command(int id) override;
    bool is_command_enabled(int id) override;
    // Any message lists the hierarchy again.
    void receive(std::int64_t message, std::int64_t parameter) override;

    gui_hierarchy_contents& model() { return *m_model; }
    scrolling_table* table() const { return m_table; }

private:
    std::unique_ptr<gui_hierarchy_contents> m_model;
    scrolling_table* m_table = nullptr;
};

class gui_ui_editor : public gui_layout_widget_controller, private gui_controller_observer {
public:
    explicit gui_ui_editor(gui_widget* root);
    // Removes the overlay's window, deleting the overlay.
    ~gui_ui_editor() override;

    // The liveness check, every frame before layout and drawing.
    void prepare() override;
    // Message 4: the hierarchy's selection; the pane follows it.
    void receive(std::int64_t message, std::int64_t parameter) override;

    // Control 2 (the panes shown) is 1; control 3 is the splitter position.
    float get_value(int id) override;
    void set_value(int id, float value) override;
    void get_range(int id, float& min, float& max) override;

    gui_widget* inspected_root() const { return m_root; }
    gui_widget* shown_widget() const { return m_shown_widget; }
    gui_widget_editor* property_pane() const { return m_property_pane; }
    gui_widget_hierarchy_inspector* overlay() const { return m_overlay; }
    gui_hierarchy_controller_internal* hierarchy() const { return m_hierarchy; }
    float splitter_position() const { return m_splitter_position; }
    // The check boxes' flags, which the overlay reads.
    bool& show_frames() { return m_show_frames; }
    bool& select_in_view() { return m_select_in_view; }

private:
    void show_pane(gui_widget* widget);
    // The overlay is deleted with its window: whoever removes that window
    // first, the editor forgets it.
    void controller_activated(gui_widget_controller*) override {}
    void controller_deactivated(gui_widget_controller*) override {}
    void controller_deleted(gui_widget_controller* controller) override;

    gui_widget* m_root;
    gui_widget* m_shown_widget = nullptr;
    gui_widget_editor* m_property_pane = nullptr;
    gui_widget_hierarchy_inspector* m_overlay = nullptr;
    float m_splitter_position = 250.0f;
    bool m_show_frames = false;
    bool m_select_in_view = false;
    gui_hierarchy_controller_internal* m_hierarchy = nullptr;
    bool m_closing = false;
};

// A widget's name in the hierarchy: its description, or when that is empty
// "Widget class <class>:<id>-<address> <text>".
std::string gui_hierarchy_name(gui_widget* widget);

// The tree under the widget, one "Widget ..." line per shown widget and one
// line per child, hidden children (no width or height, or almost
// transparent) named but not descended into.
void gui_print_widget_tree(gui_widget* widget, int indent, std::FILE* out);

// Opens a GUI editor window on the widget (its own OS window, 100,100 to
// 900,600); answers the editor.
gui_ui_editor* gui_open_widget_editor(gui_widget* widget);

// The command bodies, with the command line's tokens: the tree of the root
// controller to standard output; an editor on a widget given by address,
// only when the live trees hold a widget at that address; an editor on the
// window under the next click.
void gui_show_hierarchy_command(const std::vector<std::string>& tokens);
void gui_widget_edit_command(const std::vector<std::string>& tokens);
void gui_pick_window_command(const std::vector<std::string>& tokens);
