#pragma once
// Floating windows: every top-level piece of the interface is a widget
// controller shown inside the program's OS windows by one window manager.
// The manager is itself a controller, the root of the running state; its
// root widget is the desktop, which holds one frame per visible window in
// front-to-back order and places the windows by their positioning mode. Each
// window is wrapped in a gui_floating_window_controller that owns the frame
// around the wrapped controller's root widget. Windows are ordered by layer
// (higher in front; the first of a layer is its frontmost); a visible
// layer-2 window is modal: a barrier right behind it dims and blocks every
// window further back. A window may leave the main OS window for one of its
// own (mode 4, popped out).
//
// Every operation takes the wrapped controller (the one the caller made);
// those that act on its window need has_window to be true for it.
// Main thread only.
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_notifiable.h"

#include <array>
#include <functional>
#include <list>
#include <string>
#include <vector>

class gui_desktop_widget;
class gui_floating_window_frame;
class gui_floating_window_mgr;
class skyloom_window;

// Flags of a floating window.
enum : int {
    gui_window_close_button = 0x1,
    gui_window_close_deletes = 0x2,
    gui_window_drags_to_move = 0x4,
    gui_window_os_flag = 0x8,
    gui_window_resizable = 0x10,
    gui_window_fits_content = 0x20,
    gui_window_pop_out_button = 0x40,
    gui_window_may_leave_screen = 0x80,
};

// Positioning modes.
enum : int {
    gui_window_free = 0,
    gui_window_centred = 1,
    gui_window_fills_monitor = 2,
    gui_window_covers_desktop = 3,
    gui_window_popped_out = 4,
    gui_window_full_screen = 5,
    gui_window_vr = 6,
};

class gui_floating_window_controller : public gui_widget_controller {
public:
    gui_floating_window_controller(gui_floating_window_mgr* manager, gui_desktop_widget* desktop,
                                   gui_widget_controller* wrapped, int layer, int decoration);
    // Destroys its own OS window, if any.
    ~gui_floating_window_controller() override;

    std::string describe() override { return "Floating window controller (" + m_title + ")"; }
    bool is_top_level() override { return true; }
    // The wrapped controller went away: the window leaves the desktop.
    void child_removed(gui_widget_controller* child) override;

    // Modes 4 and 5 give the window an OS window of its own; any other mode
    // takes it back to its saved in-app position. Mode 6 is refused.
    void set_positioning_mode(int mode, int monitor);
    // Keeps at least part of a free window inside the OS window or target
    // that holds it (all of its size limits when resizable).
    void keep_on_screen(bool force);
    // What the OS window's own close does: back into the main window, then
    // closed as by the close button (nothing while the program quits).
    void close_requested();
    // Closes as the close button does: the wrapped controller is deleted
    // later with flag 0x2, and the window is hidden.
    void close();

    gui_floating_window_mgr* manager() const { return m_manager; }
    gui_desktop_widget* desktop() const { return m_desktop; }
    gui_widget_controller* wrapped() const { return m_wrapped; }
    gui_floating_window_frame* frame() const { return m_frame; }
    const std::string& title() const { return m_title; }
    void set_title(std::string title) { m_title = std::move(title); }
    int flags() const { return m_flags; }
    void set_flags(int flags) { m_flags = flags; }
    int decoration() const { return m_decoration; }
    int layer() const { return m_layer; }
    gui_rect& window_rect() { return m_rect; }
    const std::array<float, 4>& anchor_weights() const { return m_anchors; }
    int min_width() const { return m_min_width; }
    int min_height() const { return m_min_height; }
    int max_width() const { return m_max_width; }
    int max_height() const { return m_max_height; }
    void set_size_limits(int min_width, int min_height, int max_width, int max_height);
    int mode() const { return m_mode; }
    int monitor() const { return m_monitor; }
    skyloom_window* own_window() const { return m_own_window; }
    bool wrapped_gone() const { return m_wrapped_gone; }
    // The frame and the desktop lay out again.
    void mark_for_layout();

private:
    friend class gui_floating_window_mgr;
    friend class gui_desktop_widget;

    static void on_os_close(skyloom_window* window, void* reference);
    void make_own_window(int kind, int monitor, const gui_rect& rect, int detached, bool limits, int os_flag);

    gui_floating_window_mgr* m_manager;
    gui_desktop_widget* m_desktop;
    gui_widget_controller* m_wrapped;
    gui_floating_window_frame* m_frame = nullptr;
    std::string m_title;
    int m_flags = 0;
    int m_decoration;
    int m_layer;
    gui_rect m_rect;
    std::array<float, 4> m_anchors{0.0f, 1.0f, 0.0f, 1.0f};
    int m_min_width = -1, m_min_height = -1;
    int m_max_width = 0x7fff, m_max_height = 0x7fff;
    int m_mode = 0;
    int m_monitor = 0;
    skyloom_window* m_own_window = nullptr;
    int m_saved_left = 10, m_saved_bottom = 10;
    bool m_wrapped_gone = false;
};

// Dims and blocks everything behind the modal window: one black quad at its
// opacity ("window_mgr/modal_opacity" when it was made) times its alpha,
// which the desktop sets to the modal windows' combined coverage.
class gui_barrier_widget : public gui_widget {
public:
    gui_barrier_widget(gui_desktop_widget* desktop, float opacity);
    float opacity() const { return m_opacity; }

    bool handle_key(int character, int key_code, int key_flags) override { return true; }
    gui_mouse_result get_help_text(float x, float y, std::string& out) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override { return gui_handled; }
    gui_mouse_result mouse_drag(float x, float y, int button) override { return gui_handled; }
    gui_mouse_result mouse_wheel(float x, float y, int clicks) override { return gui_handled; }
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;

private:
    // Whether a sibling drawn after the barrier covers the area opaquely.
    bool hidden_by_siblings_in_front(const gui_rect& area) const;

    float m_opacity;
};

class gui_desktop_widget : public gui_widget, public UTL_notifiable {
public:
    gui_desktop_widget();
    // Unhooks every remaining window and queues its wrapper for deletion.
    ~gui_desktop_widget() override;

    void notify(std::uint32_t, std::uint32_t, void*) override {}
    // The desktop holds the focus itself when no window can.
    bool accepts_focus() override { return true; }
    int before_child_draw(OGL_draw_context& context, int index, gui_widget* child, const gui_rect& rect) override;
    void layout() override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override { return gui_not_handled; }
    gui_mouse_result mouse_drag(float x, float y, int button) override { return gui_handled; }
    gui_mouse_result mouse_wheel(float x, float y, int clicks) override { return gui_not_handled; }
    gui_mouse_result query_cursor(float x, float y, int& cursor) override { return gui_not_handled; }
    std::string get_text() override { return {}; }

    // Front to back: higher layers first, the frontmost of a layer first.
    const std::list<gui_floating_window_controller*>& windows() const { return m_windows; }
    gui_barrier_widget* barrier() const { return m_barrier; }
    // The combined coverage of the visible modal windows (0..1).
    float modal_coverage() const;

private:
    friend class gui_floating_window_mgr;
    friend class gui_floating_window_controller;

    void to_front_of_layer(gui_floating_window_controller* window);
    void to_back_of_layer(gui_floating_window_controller* window);
    void take_out(gui_floating_window_controller* window);
    void update_barrier();
    void follow_os_windows();
    void place_by_mode();

    gui_rect m_previous{0, 0, -1, -1};
    std::vector<gui_rect> m_saved_bounds;
    std::list<gui_floating_window_controller*> m_windows;
    gui_barrier_widget* m_barrier = nullptr;
};

class gui_floating_window_mgr : public gui_widget_controller {
public:
    gui_floating_window_mgr();
    ~gui_floating_window_mgr() override;
    void child_removed(gui_widget_controller* child) override;

    void add_window(gui_widget_controller* controller, int layer, int decoration, bool show);
    void show_window(gui_widget_controller* controller, bool show);
    void remove_window(gui_widget_controller* controller, bool delete_controller);
    void bring_to_front(gui_widget_controller* controller);
    bool has_window(gui_widget_controller* controller);
    bool is_window_visible(gui_widget_controller* controller);
    bool is_popped_out(gui_widget_controller* controller);
    bool is_modal_window_shown();
    void set_window_bounds(gui_widget_controller* controller, const gui_rect& rect);
    // Zeros when no window wraps the controller.
    void get_window_bounds(gui_widget_controller* controller, gui_rect& out);
    void set_window_flags(gui_widget_controller* controller, int flags);
    void set_window_title(gui_widget_controller* controller, const std::string& title);
    void set_window_positioning_mode(gui_widget_controller* controller, int mode, int monitor);
    void keep_window_on_screen(gui_widget_controller* controller);
    // The wrapped controller of the frontmost visible window (help tips
    // excepted) whose content holds the point; null when none.
    gui_widget_controller* window_at(float x, float y);
    // An overlay over every OS window: the window under the next release
    // goes to the callback (null when there is none), then the overlay goes.
    void select_window_by_mouse(std::function<void(gui_widget_controller*)> callback);

    gui_desktop_widget* desktop() const;
    // The wrapper of the controller's window, or null.
    gui_floating_window_controller* find_window(gui_widget_controller* controller);

    // The wrapper's part of show_window and remove_window.
    void show(gui_floating_window_controller* window, bool show);
    void remove(gui_floating_window_controller* window, bool delete_controller);
};

// The program's one window manager, made on first use and never destroyed.
gui_floating_window_mgr& gui_window_mgr();
// The manager when it has been made, else null (walks that must not make it).
gui_floating_window_mgr* gui_window_mgr_if_made();

// A popup over the anchor widget: a layer-4 window without decoration that
// covers the whole desktop, shown.
void gui_show_popup_window(gui_widget_controller* controller, gui_widget* anchor);
