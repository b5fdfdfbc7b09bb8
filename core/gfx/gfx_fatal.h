#pragma once
// The fatal paths of the graphics layer and the state that decides how an
// alert can be shown: the graphics-usable flag and the count of native
// message boxes on screen.
//
// Broken invariants of the graphics layer (a format without a record, a bad
// description, a second start-up) end the program here; they are never
// reported to the caller. Each path clears the usable flag first, so that the
// alert is shown in a native message box, then raises the fatal alert (type
// 5) with the translated "Please report this to Quillon Research." and aborts.
//
// Threads: the fatal paths may be called on any thread (off the main thread
// the alert layer logs the texts and ends the program at once). The flag and
// the count are written on the main thread and read anywhere.
#include <string>

// A fatal graphics error with a printf-style message (cut to 2047 characters):
// the alert "gfx_abort called" with the message.
[[noreturn]] void gfx_abort(const char* source_file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A failed assertion with a printf-style message: the alert titled with the
// message, the expression text below it.
[[noreturn]] void gfx_assert_msg(const char* expression, const char* source_file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A failed assertion: the alert "gfx_assert failed" with the expression text.
[[noreturn]] void gfx_assert(const char* expression, const char* source_file, int line);

// The report used while no alert can be drawn at all (graphics start-up):
// logs each text as "UTL_alert: %s" (tag "SYS", empty ones too), shows the
// non-empty texts one a line in the native message box and ends the process
// with exit status 1. In a run without a user the box goes to the log and
// standard output and does not wait.
[[noreturn]] void gfx_fatal_box_exit(const std::string& text1, const std::string& text2, const std::string& text3,
                                     const std::string& text4);

// The graphics-usable flag: set by the window manager when a window and the
// device exist, cleared by every fatal graphics path. While it is clear the
// alert layer shows its texts in a native message box.
void gfx_mark_usable();
void gfx_mark_unusable();
bool gfx_is_unusable();

// Native message boxes on screen (the platform message box brackets each box
// with these); the renderer window leaves input to default processing while
// one is up.
void gfx_native_modal_begin();
void gfx_native_modal_end();
bool gfx_native_modal_none();
