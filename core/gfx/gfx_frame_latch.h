#pragma once
// A one-byte latch that the main-loop frame sets after its draw. Main thread.

void gfx_set_frame_latch();
// Whether the latch was set since it was last taken; clears it.
bool gfx_take_frame_latch();
