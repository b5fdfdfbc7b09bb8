#pragma once
// The main loop, one frame and its draw, and the app states the shell
// enters. Main thread only.
#include "core/ui/app_ui_state.h"
#include "core/ui/window_mgr.h"

#include <functional>

// Loops until the quit flag is set: pump messages (waiting idle() x 16 ms when
// none is pending), then one frame. The flag is tested before the first turn
// and after every frame.
void win32_run_main_loop(const std::function<int()>& idle, const std::function<void()>& frame);

// One turn without waiting (modal loops): idle, drain the messages, frame.
void win32_run_one_turn(const std::function<int()>& idle, const std::function<void()>& frame);

// Handles pending window-system events; with none pending and wait_units
// above 0, waits up to wait_units x 16 ms first. A quit request of the
// window system or a termination signal sets the quit flag.
void win32_pump_messages(int wait_units);

// Before every pump: clears the per-frame flags, leaves the start-up state on
// the first turn; returns 1 (one wait unit).
int runloop_idle();

// One frame of the main loop.
void runloop_frame();

// The frame's draw: pacing, layout, drawing of the widget tree, cursor, present.
void app_draw_frame();

// Milliseconds the draw sleeps for a smoothed frame time: (0.033 - t) x 1000
// truncated while t is below 0.03 s, else 0.
int app_frame_pacing_ms(float smoothed_frame_time);

// Draws the widget tree into the window in UI space: projection pushed, an
// orthographic view of the window's bounds, the tree drawn against the layout
// bounds, projection popped. Main thread.
void app_draw_widget_tree(const wmgr_ui_rect& window, const wmgr_ui_rect& layout);

// Enters a state: 994 leaves the root of the widget tree alone (the caller
// makes its dialog the root), any other state clears it; then sets the
// UI-ready flag, stores the state and clears the per-frame mouse events.
void app_set_state(app_ui_state& ui, int new_state, int root_mode);

// The main window's UI bounds; zero without a main window.
wmgr_ui_rect app_main_window_bounds();
