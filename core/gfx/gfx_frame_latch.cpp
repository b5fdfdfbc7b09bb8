/*
 * Holds one file-scope flag that the setter raises and the taker reads and lowers.
 */
#include "core/gfx/gfx_frame_latch.h"

namespace {
bool frame_latch = false;
}

void gfx_set_frame_latch() { frame_latch = true; }

bool gfx_take_frame_latch()
{
    bool was_set = frame_latch;
    frame_latch = false;
    return was_set;
}
