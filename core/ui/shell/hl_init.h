#pragma once
// The start-up sequence. Main thread, once. It records the main thread
// (core/thread/UTL_main_thread.h).
#include <string>

// Runs start-up in its fixed order; argv[0] is the whole command-line text.
// Ends the process itself for the early options and when the graphics
// device cannot be made. A quit request made while the display and the
// device came up (their notices wait for the user) ends start-up there.
void hl_init(int argc, const char* const* argv);

// The "reno/tex_res" value for a "--tex_res" option: 5 without it; else its
// decimal value (0 for text that is no number) within 0..5.
int hl_texture_resolution(bool given, const std::string& value);

// The fraction that a start-up progress step shows for the number of steps
// shown before it: count / 18, at least 0.02 and at most 0.9.
float hl_progress_fraction(int steps_before);
