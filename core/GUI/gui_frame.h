#pragma once
// The toolkit's frame. The toolkit has no loop of its own: the shell's main
// loop and its modal loops call, once per frame and in this order,
// gui_layout_frame (timers, frame counter, the controllers' prepare step,
// lazy layout), gui_draw_frame and gui_frame_update (the controllers' update
// step, deferred calls, deletion of controllers closed with delete_later),
// on the tree of the one root controller. Modal loops raise the suspension
// count around their frames: the tree is still prepared, laid out, drawn
// and updated, but no timer fires, no deferred call runs and no controller
// is deleted until the loop ends.
// Main thread only; no locks.
#include "core/GUI/gui_rect.h"

#include <cstdint>
#include <functional>

class gui_widget;
class gui_widget_controller;

// How the root is placed.
enum : int {
    gui_root_mode_desktop = 0,     // over the whole desktop
    gui_root_mode_main_window = 1, // over the main window only
};

gui_widget_controller* gui_get_root_controller();
int gui_get_root_mode();
// Makes the controller the root and the focus root (the holder loses the
// focus). A mode-1 root over a mode-0 root leaves the mode-0 tree active, and
// putting the mode-0 root back does not activate it again; otherwise the old
// root is deactivated and the new one activated. Setting the current root
// again does nothing, its mode included.
void gui_set_root_controller(gui_widget_controller* controller, int mode);

// Before drawing: timers (unless suspended), the frame counter, then the
// root tree's prepare step and its layout to the rectangle.
void gui_layout_frame(const gui_rect& rect);
// Draws the root tree into the interface's draw context (the caller has set
// the projection) and flushes it, clipped to the rectangle. The window
// rectangle and the flag are the shell's; only the first rectangle is used.
void gui_draw_frame(const gui_rect& rect, const gui_rect& window_rect, int flag);
// After drawing: the root tree's update step (also while suspended); unless
// suspended, the deferred calls, the release of the images not looked up in
// this frame and the controllers queued for deletion.
void gui_frame_update();
// Lays the root widget out again at once, over the main window in root mode
// 1, else over the whole desktop (every window and target). Nothing happens
// without a root widget.
void gui_relayout_root();

void gui_suspend_updates();
void gui_resume_updates();
int gui_suspension_count();

// Advanced by every gui_layout_frame (wraps at 256): the stamp of images
// looked up in this frame.
std::uint8_t gui_frame_counter();

// The one walk of the live widget trees: the root controller with the
// controllers below it and the widgets of its root widget's tree, and every
// floating window's tree (hidden windows included). Anything
// remembered across frames (a pressed widget, click candidates, an editor's
// target, an address typed into a command) is used only after this walk has
// found it again; the address is compared, never followed.
bool gui_is_live_widget(const void* address);
bool gui_is_live_controller(const void* address);

// The walk itself, for every search of the live trees (the UI test
// commands' queries among them). Depth first in child order from the top,
// into every child whatever the visit answered for its parent; only
// gui_walk::stop ends it, and the walk then answers false. The tree must not
// change during a walk.
enum class gui_walk { go_on, stop };
// `top` and the widgets below it.
bool gui_walk_widgets(gui_widget* top, const std::function<gui_walk(gui_widget*)>& visit);
// The root controller and the controllers below it. The window manager's
// hidden windows leave its list of child controllers while hidden yet still
// belong to the running interface: they follow its listed children.
bool gui_walk_controllers(const std::function<gui_walk(gui_widget_controller*)>& visit);

// A controller being destroyed stops being the root (the toolkit never
// deletes its root; a caller that does must not leave it behind).
void gui_forget_root_controller(gui_widget_controller* controller);
