#pragma once
// The shell's UI state: app state, per-frame input state, the quit flag and
// the modal-frame flag. Main thread only, except app_request_quit and
// app_quit_requested, which any thread may call.

// App states the frame tells apart.
enum app_state_value : int {
    app_state_starting = -1,  // from start-up until the first turn of the main loop
    app_state_running = 0,
    app_state_modal_first = 991, // 991..1007: a modal screen is up (no main-loop draw)
    app_state_alert = 994,       // alert or language picker: no main-thread tasks either
    app_state_modal_last = 1007,
};

bool app_state_is_modal(int state);

struct app_mouse_input {
    float ui_x = 0, ui_y = 0;         // truncated UI coordinates
    float scaled_x = 0, scaled_y = 0; // UI coordinates before truncation times the UI scale
    int pressed_outside[2] = {0, 0};  // the widget toolkit did not take the press
    int released_outside[2] = {0, 0};
    int held[2] = {0, 0};
    float last_activity_time = 0;     // elapsed seconds of the frame timer
    int wheel_clicks = 0;             // wheel clicks not taken by the interface
    double last_press_time = 0;       // frame timer time of the last button press in a window
};

struct app_ui_state {
    float* ui_scale = nullptr; // the window manager's UI scale
    int app_state = app_state_starting;
    app_mouse_input mouse;
    int key_activity = 0;
    int cursor_kind = 0;       // cursor of this frame; widgets may change it
    bool ui_ready = false;
    bool dialogs_ready = false;
    bool modal_frame = false;  // a modal loop draws its own frame
    int media_arrived = 0;     // a disc arrived (the device-change listener); the disc steps read it
};

// The one record of the process.
app_ui_state& app_shell_ui();

// Clears the held flags, the pressed-outside flags and the wheel count.
void app_clear_mouse_events(app_ui_state& ui);

// The quit flag: set once, never cleared. A quit request of the platform (a
// SIGINT or SIGTERM, the display's loss) counts as soon as it is made.
bool app_quit_requested();
void app_request_quit();
