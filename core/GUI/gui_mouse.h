#pragma once
// Mouse input of the widget toolkit. The window callbacks turn the system's
// mouse messages into the entry points below; each event is routed through
// the root controller's widget tree: the widgets under the pointer (deepest
// and frontmost first) are offered a press until one takes it; that widget
// keeps the button's drags and release, unless a drag hands the press on to
// an ancestor that takes cancelled presses (a scroll area under a button);
// a button held still repeats its drag every frame for widgets that ask;
// drag-and-drop payloads travel from widget to widget; and an overlay
// widget (an open popup list) is asked before the tree. Buttons 0 (left) and
// 1 (right) are tracked; other buttons are not taken.
//
// Entry points answer 0 when the toolkit took the event and 1 when it did
// not (the shell may then use the event itself).
// Main thread only; the entry points run between frames.
#include "core/GUI/gui_widget.h"
#include "core/ui/app_ui_services.h"

#include <string>

// A drag-and-drop payload, owned by the widget that started the drag.
class gui_drag_data {
public:
    virtual ~gui_drag_data() = default;
    // The target accepted the drop.
    virtual void drop_done() {}
    virtual void drop_cancelled() {}
    // Every frame while the drag lasts, at the pointer, with the target's last answer.
    virtual void draw_drag_image(OGL_draw_context& context, float x, float y, int drop_state) {}
    // Always the last call of a drag.
    virtual void drag_finished() {}
};

int gui_mouse_down(const app_mouse_event& event, int click_count);
int gui_mouse_drag(const app_mouse_event& event);
void gui_mouse_hover(float x, float y);
int gui_mouse_up(const app_mouse_event& event);
// The overlay first, then the widgets under the pointer, deepest first.
int gui_mouse_wheel(float x, float y, int clicks);
// The cursor kind of the widget under the point (the overlay's first); the
// kind is left unchanged, and 1 returned, when no widget sets one.
int gui_get_cursor(float x, float y, int& cursor);
// The help text of the widget under the point; unchanged, and 1, when none.
int gui_get_help_text(float x, float y, std::string& text);
// First thing of every main-loop frame: a button held still repeats its drag.
void gui_mouse_held_tick();

// The overlay is drawn after the tree and asked first for presses, hover and
// cursors. Setting another one, or closing it, tells the old one.
void gui_set_overlay(gui_widget* overlay);
void gui_close_overlay();
gui_widget* gui_get_overlay();

// Starts a drag-and-drop with the button; the press or drag that sets it ends
// the press.
void gui_set_drag_data(gui_drag_data* payload, int button);

// Cursor images: kind 0 "mc_default" to 26 "mc_avionics" (27 and above give
// "mc_default") with their hot spots (26 and above give 0, 0). The shell
// reads them through its cursor hooks, which the toolkit installs.
std::string gui_mouse_cursor_name(int kind);
void gui_mouse_cursor_hotspot(int kind, int& x, int& y);

// Drawn after the tree by the frame's draw: the overlay, then each button's
// drag image at its pointer.
void gui_draw_mouse_layers(OGL_draw_context& context);

// What the mouse state holds for one button, for tests and the inspector.
struct gui_button_view {
    bool down = false;
    gui_widget* pressed = nullptr;
    gui_drag_data* payload = nullptr;
    gui_widget* drop_target = nullptr;
    int drop_state = 0;
    float pointer_x = 0, pointer_y = 0;
};
gui_button_view gui_mouse_button(int button);
// Forgets every press, payload and overlay (tests, and a shell that tears
// the toolkit down). Tells no widget.
void gui_reset_mouse_state();
