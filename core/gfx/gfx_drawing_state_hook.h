#pragma once
// What the graphics layer touches of the drawing layer's per-thread state
// (the 2D layer's record of the recording thread). The drawing layer sits
// above this folder: it installs its implementation at start-up. Until then
// nothing is touched and every draw counts one view.
//
// Threads: the hook's operations are called on the recording thread and act
// on that thread's state. Install before any thread records.
#include <cstdint>

class gfx_drawing_state_hook {
public:
    // A render pass was entered: the 2D layer must send its transform and its
    // next scissor again (its cached scissor no longer holds).
    virtual void on_render_pass_entered() = 0;
    // An environment shader constant changed.
    virtual void on_env_constants_changed() = 0;
    // Views the thread draws per instance; the backend multiplies every
    // draw's instance count by the larger of this and the viewport count.
    virtual std::uint32_t view_count() = 0;
    // Whether the pass being recorded renders y-up.
    virtual void set_y_up(bool y_up) = 0;

protected:
    ~gfx_drawing_state_hook() = default;
};

// Null restores the default, which does nothing and counts one view.
void gfx_install_drawing_state_hook(gfx_drawing_state_hook* hook);
gfx_drawing_state_hook& gfx_drawing_state();
