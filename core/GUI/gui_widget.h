#pragma once
// The widget: one node of a retained tree of widgets. It has an identity
// (id, flags word), a rectangle in UI units, an opacity, a parent and owned
// children (child 0 is drawn last, on top, and hit first), owned decorators,
// a help text and a focus image, and the dirty bits and measure caches that
// make layout lazy: whoever changes what affects size or placement marks the
// widget dirty, the bits travel up the tree, and the per-frame layout
// descends only into dirty subtrees.
//
// Widget classes override the virtual operations below (measuring, layout,
// drawing, hits, cursors); the mouse and drag operations are added by the
// mouse input, beside the others.
// Main thread only; no locks. The tree must not change during a walk except
// where an operation says so.
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_property_table.h"
#include "core/GUI/gui_rect.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class OGL_draw_context;
class gui_decorator;
class gui_drag_data;
class gui_gesture_detector;
class gui_widget_controller;

// The answer of a widget's mouse operations: {1, 1} handled, {0, 0} not.
struct gui_mouse_result {
    int handled = 0;
    int consumed = 0;
    bool operator==(const gui_mouse_result&) const = default;
};
inline constexpr gui_mouse_result gui_handled{1, 1};
inline constexpr gui_mouse_result gui_not_handled{0, 0};

// Dirty bits.
enum : int {
    gui_dirty_layout = 0x1,       // the widget must run layout
    gui_dirty_child_layout = 0x2, // a descendant has bit 1 or 2
    gui_dirty_width = 0x4,        // the measured width must be recomputed
    gui_dirty_height = 0x8,       // the measured height must be recomputed
    gui_dirty_all = 0xF,
};

// Flags word bits, fixed at construction.
enum : int {
    gui_flag_cancel_on_h_move = 0x1,
    gui_flag_cancel_on_v_move = 0x2,
    gui_flag_takes_cancelled_press = 0x4,
    gui_flag_hit_barrier = 0x8,
    gui_flag_held_ticks = 0x10,
    gui_flag_clip = 0x20,
    gui_flag_flush_text_per_child = 0x40,
    gui_flag_no_move_shortcut = 0x80,
    gui_flag_focus_group = 0x100,
    gui_flag_child_draw_hook = 0x400,
};

// Texts of a widget's sub-items (table cells, dropdown items) with their
// rectangles, for the command interface.
using gui_text_areas = std::map<std::string, gui_rect_f64>;

class gui_widget : public gui_commander, public gui_property_table {
public:
    // A widget with all four dirty bits set, attached as the last child of
    // the parent when one is given.
    gui_widget(int id, gui_widget* parent, int flags);
    gui_widget(gui_widget* parent, int flags) : gui_widget(-1, parent, flags) {}
    // Detaches from the parent (marking it dirty) and deletes the decorators
    // and the children. A child that is another controller's root widget is
    // detached, not deleted: its controller owns it.
    ~gui_widget() override;

    // gui_commander
    std::string describe() override { return describe_widget(); }
    bool accepts_focus() override { return false; }
    bool allows_child_focus() override { return true; }
    // The children in order; a controller's root widget is listed as its controller.
    void list_children(std::vector<gui_commander*>& out) override;
    bool handle_command(int code, int flags) override { return false; }
    bool handle_key(int character, int key_code, int key_flags) override { return false; }
    void focus_lost() override {}

    virtual gui_rect get_bounds() { return m_rect; }
    virtual void set_focus_image(const std::string& name) { m_focus_image = name; }
    virtual void set_id(int id) { m_id = id; }
    // This widget when it has the id, else the first match among the
    // children's subtrees in order; null when none.
    virtual gui_widget* find_by_id(int id);
    // The help text when there is one (handled), else not handled.
    virtual gui_mouse_result get_help_text(float x, float y, std::string& out);
    // Passed to the parent; nothing (false) at a root.
    virtual void scroll_by(float dx, float dy);
    virtual void scroll_to(float x, float y);
    virtual bool scroll_rect_into_view(const gui_rect_f64& rect, float margin);
    virtual std::string get_text() { return {}; }
    // "Widget class <class>:<id>-<address> <text>".
    virtual std::string describe_widget();
    virtual void list_test_items(gui_text_areas& out) { out.clear(); }
    // Appends the widgets at the point, innermost first (a child before its
    // parent, earlier children before later ones; all four edges inside) and
    // returns how many; -1 stops the collection above a hit barrier (flag
    // 0x8). The button and click count are passed down unchanged.
    virtual int hit_list(float x, float y, int button, int clicks, std::vector<gui_widget*>& list);
    // The deepest visible widget at the point (edges inside) whose
    // query_cursor sets the cursor, front child first; null when none.
    virtual gui_widget* cursor_widget_at(float x, float y, int& cursor);
    // Draws the widget itself, not its children (the frame draws those).
    virtual void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) {}
    // Whether drawing the widget with its subtree, as it would draw now,
    // paints every pixel of `area` opaquely, so that nothing drawn there
    // before it could show. Conservative: the base says no.
    virtual bool draws_opaque_over(const gui_rect& area) { return false; }
    // Called before each child is drawn, for widgets with flag 0x400.
    virtual int before_child_draw(OGL_draw_context& context, int index, gui_widget* child, const gui_rect& rect)
    {
        return 1;
    }
    // Drawn after the tree, for the overlay widget only (gui_set_overlay).
    virtual void draw_overlay(OGL_draw_context& context) {}

    // Mouse input (gui_mouse.h routes it). A press taken (handled) makes this
    // widget the button's pressed widget, which then gets the drags and the
    // release, or a cancel when the press is taken from it.
    virtual gui_mouse_result mouse_down(float x, float y, int button, int clicks) { return gui_not_handled; }
    virtual gui_mouse_result mouse_drag(float x, float y, int button) { return gui_handled; }
    virtual void mouse_up(float x, float y, int button) {}
    virtual void mouse_cancel(int button) {}
    virtual void mouse_hover(float x, float y) {}
    virtual gui_mouse_result mouse_wheel(float x, float y, int clicks) { return gui_not_handled; }
    virtual gui_mouse_result query_cursor(float x, float y, int& cursor) { return gui_not_handled; }
    // Drag and drop: the answers are the drop state (0: no drop here).
    virtual int drag_enter(float x, float y, gui_drag_data* payload) { return 0; }
    virtual int drag_over(float x, float y, gui_drag_data* payload) { return 0; }
    virtual void drag_leave(gui_drag_data* payload) {}
    virtual int drop(float x, float y, gui_drag_data* payload) { return 0; }
    // This widget stopped being the overlay because another replaced it or it was closed.
    virtual void overlay_dismissed() {}
    // A hit widget inside a detector's widget may veto the detector.
    virtual bool accepts_gesture(gui_gesture_detector* detector) { return true; }
    // A press on this widget (or below it) leaves the keyboard focus where it is.
    virtual bool keeps_focus_on_click() { return false; }
    // The pointer lies in the visible rectangle (left and bottom inclusive,
    // right and top exclusive).
    virtual bool is_mouse_over();
    // Containers place their children here (set_rect on each).
    virtual void layout() {}
    virtual void child_added(gui_widget* child) {}
    virtual void child_removed(gui_widget* child) {}
    virtual int measure_width() { return 0; }
    virtual int measure_height(int width) { return 0; }

    // Tree. The commander parent follows: the owning controller for a root
    // widget, else the new parent.
    void set_parent(gui_widget* parent);
    // The same, but the widget becomes the new parent's first child.
    void set_parent_first(gui_widget* parent);
    gui_widget* parent() const { return m_parent; }
    const std::vector<gui_widget*>& children() const { return m_children; }
    // Puts the listed children first, in the list's order (the others keep
    // theirs after them); a widget that is not a child is ignored. Nothing is
    // marked dirty and the keyboard chain is left as it is: only the drawing
    // and hit order change.
    void set_children_order(const std::vector<gui_widget*>& order);
    // The owning controller of the nearest widget, from this one up, that has one.
    gui_widget_controller* get_controller() const;
    // Set when the widget is a controller's root widget.
    gui_widget_controller* owning_controller() const { return m_owner; }

    int flags() const { return m_flags; }
    int id() const { return m_id; }
    const gui_rect& rect() const { return m_rect; }
    float alpha() const { return m_alpha; }
    void set_alpha(float alpha) { m_alpha = alpha; }
    // The alpha times the alphas of every ancestor.
    float get_effective_alpha() const;
    const std::string& help_text() const { return m_help_text; }
    void set_help_text(std::string text) { m_help_text = std::move(text); }
    const std::string& focus_image() const { return m_focus_image; }

    // Gesture detectors watching presses on this widget (not owned).
    void add_gesture_detector(gui_gesture_detector* detector) { m_gestures.push_back(detector); }
    void remove_gesture_detector(gui_gesture_detector* detector);
    const std::vector<gui_gesture_detector*>& gesture_detectors() const { return m_gestures; }
    // Takes this widget and its subtree out of the mouse state: pressed
    // widgets (with cancel: mouse_cancel first), drop targets, hit lists and
    // gesture detectors forget them, and controllers hear of widgets no
    // longer pressed. Every widget leaving the tree goes through it.
    void release_input(bool cancel);

    // Decorators are drawn under and over the widget in list order; the
    // widget owns them.
    void add_decorator(std::unique_ptr<gui_decorator> decorator);
    const std::vector<std::unique_ptr<gui_decorator>>& decorators() const { return m_decorators; }

    // Layout.
    int dirty_bits() const { return m_dirty; }
    // Sets the bits; the newly set ones travel up, transformed (a child's
    // layout makes the parent's child-layout bit; a size bit adds the
    // parent's layout bit), stopping at the first widget that had them all.
    void mark_dirty(int bits);
    // The same rectangle does nothing; the same size elsewhere moves the
    // subtree in place without a dirty bit (unless flag 0x80); any other
    // change marks the widget for layout, and a new width its height.
    void set_rect(const gui_rect& rect);
    // Lays out what is dirty under this widget, after set_rect when a
    // rectangle is given; true when any layout ran.
    bool update_layout(const gui_rect* rect);
    int get_measured_width();
    int get_measured_height(int width);
    // The size a container gives this widget, margins included, from the
    // size properties (floats only) and the measured size.
    int layout_width(int available, int spare);
    int layout_height(int available, int spare, int width);
    // Places a w x h child (margins included) into the offered rectangle by
    // the alignment properties, then takes the margins off.
    void place_in(int width, int height, gui_rect& rect) const;
    // The rectangle as min x, min y, max x, max y.
    gui_rect_f64 get_bounds_f64() const;
    // The rectangle clipped by every ancestor's; false when hidden (alpha
    // 0 or less here or above) or empty.
    bool get_visible_rect(gui_rect& out) const;

protected:
    // A property change marks the widget wholly dirty.
    void changed() override { mark_dirty(gui_dirty_all); }

private:
    friend class gui_widget_controller;

    // The property ids of one direction of layout_width and layout_height.
    struct size_rule {
        int fixed, ratio, extra_ratio, least, most, margin_first, margin_second;
    };
    template <class Measure>
    int layout_size(const size_rule& rule, int available, int spare, Measure measure);
    void attach_to(gui_widget* parent, bool first);
    void detach_from_parent();
    float margin(int side) const { return get_float(side, gui_margin_all, 0.0f); }

    int m_flags;
    int m_id;
    gui_rect m_rect;
    float m_alpha = 1.0f;
    gui_widget* m_parent = nullptr;
    gui_widget_controller* m_owner = nullptr;
    std::vector<gui_widget*> m_children;
    std::vector<std::unique_ptr<gui_decorator>> m_decorators;
    std::vector<gui_gesture_detector*> m_gestures;
    std::string m_help_text;
    std::string m_focus_image;
    int m_dirty = gui_dirty_all;
    int m_measured_width = 0;
    int m_measured_height_width = 0;
    int m_measured_height = 0;
};
