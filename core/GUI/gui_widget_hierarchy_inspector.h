#pragma once
// The GUI editor's overlay: an invisible window over every monitor that
// outlines the inspected tree's widgets (the hovered one, the selected one,
// and with "Show Frames" every other) and, in "Select in View" mode, turns a
// click on a widget into its selection in the hierarchy. Without that mode
// the overlay takes no press, so clicks reach the windows below.
// The widgets it names are not owned: its editor checks every frame that
// they are still live and clears them before they can be drawn dead.
// Main thread only.
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"

class gui_hierarchy_controller;

class gui_widget_hierarchy_inspector : public gui_widget_controller {
public:
    // The overlay's root widget: draws the outlines and takes the selecting press.
    class inspector : public gui_widget {
    public:
        explicit inspector(gui_widget_hierarchy_inspector* owner) : gui_widget(nullptr, 0), m_owner(owner) {}
        void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
        gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;

    private:
        gui_widget_hierarchy_inspector* m_owner;
    };

    explicit gui_widget_hierarchy_inspector(gui_widget* root);

    // Before drawing: widgets no longer in the live trees are forgotten
    // (whichever of the overlay and its editor is prepared first).
    void prepare() override;

    // The deepest widget of the inspected tree at the point (children tried
    // in order, the first that holds it wins); null when none.
    gui_widget* widget_at(float x, float y) const;

    // "Show Frames" and "Select in View": flags that the editor's check
    // boxes own (the editor outlives every use the overlay makes of them and
    // points the overlay back at its own false flag when it goes).
    void set_flags(const bool* show_frames, const bool* select_in_view);
    bool show_frames() const { return *m_show_frames; }
    bool select_in_view() const { return *m_select_in_view; }
    gui_widget* inspected_root() const { return m_root; }
    void set_inspected_root(gui_widget* root) { m_root = root; }
    gui_widget* selected_widget() const { return m_selected; }
    void set_selected_widget(gui_widget* widget) { m_selected = widget; }
    void set_hierarchy(gui_hierarchy_controller* hierarchy) { m_hierarchy = hierarchy; }

private:
    void outline(OGL_draw_context& context, gui_widget* widget, const gui_rect& clip, gui_widget* hovered);
    bool select_at(float x, float y);

    static constexpr bool off = false;
    const bool* m_show_frames = &off;
    const bool* m_select_in_view = &off;
    inspector* m_inspector;
    gui_widget* m_root;
    gui_widget* m_selected = nullptr;
    gui_hierarchy_controller* m_hierarchy = nullptr;
};

// The item type ids of the GUI editor's hierarchy.
enum : int { gui_editor_root_type = 1, gui_editor_widget_type = 2 };
