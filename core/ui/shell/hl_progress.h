#pragma once
// Start-up progress on the loading screen: each call draws exactly one frame
// of it; no messages are handled and no main-loop frame runs. Main thread.
#include <string>

// text: already translated; fraction 0..1. Leaves the root controller and
// the app state as they were before the call.
void hl_show_progress(const std::string& text, float fraction);

// How many calls of hl_show_progress are running (0 outside them).
int hl_progress_depth();
