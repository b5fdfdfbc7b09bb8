#pragma once
// The connection to the X server and the event pump of the main loop.
// Main thread: xcb_connection (first call), pump_events and the event
// filters. Any thread or a signal handler: request_quit, quit_requested.
#include <functional>
#include <xcb/xcb.h>

namespace platform {

// The program's connection to the display named by $DISPLAY, opened on first
// use; null when there is no display (the program then runs without windows).
xcb_connection_t* xcb_connection();
// The default screen of the connection, or null.
xcb_screen_t* xcb_default_screen();
// The atom of a name (created when missing); XCB_ATOM_NONE without a display.
xcb_atom_t xcb_atom(const char* name);

// Event filters see every event that the pump takes off the connection, in
// the order they were added, until one returns true (the event is handled).
using event_filter = std::function<bool(const xcb_generic_event_t&)>;
int add_event_filter(event_filter filter);
void remove_event_filter(int id);

// Handles every pending event; when none is pending and wait_units is above
// 0, first waits up to wait_units x 16 ms for an event or a quit request.
// A window-system close request (WM_DELETE_WINDOW) that no filter takes is a
// quit request; so is the loss of the connection to the display.
void pump_events(int wait_units);

// SIGINT and SIGTERM become quit requests from then on.
void install_quit_signals();
// Records a quit request and wakes a waiting pump. Async-signal-safe.
void request_quit();
// True once a quit request was made (it stays set).
bool quit_requested();
// Waits until `fd` can be read or a quit request arrives (at once when one
// was made already): the wait of a loop that reads a connection of its own,
// such as a native box's. Main thread.
void wait_readable_or_quit(int fd);

} // namespace platform
