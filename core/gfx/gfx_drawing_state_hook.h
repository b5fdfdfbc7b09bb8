#pragma once
// What the graphics layer touches of the drawing layer's per-thread state
// (the 2D layer's record of the recording thread). The drawing layer sits
// above this folder: it installs its implementation. Until then nothing is
// touched, every draw counts one view, there are no per-draw constant
// buffers, the transform is the identity and no point can be unprojected.
//
// Threads: the hook's operations are called on the recording thread and act
// on that thread's state. Install before any thread records.
#include "core/platform/UTL_hook.h"

#include <array>
#include <cstdint>

// What the depth probe keeps of the thread's drawing state with a request:
// column-major 4 x 4 matrices.
struct gfx_drawing_transform {
    std::array<double, 16> modelview{};
    std::array<double, 16> projection{};
    std::array<double, 16> view_matrix{}; // the per-view matrix of view 0
    bool reverse_depth = false;
};

class gfx_buffer;
class gfx_buffer_streaming;

// The drawing-state flags of a thread.
namespace gfx_drawing_flags {
constexpr std::uint32_t transforms_never_uploaded = 0x1;
constexpr std::uint32_t transforms_changed = 0x8; // also set when the y-up flag changed
constexpr std::uint32_t env_constants_changed = 0x100;
} // namespace gfx_drawing_flags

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
    // The thread's current transform and reverse-depth flag.
    virtual gfx_drawing_transform current_transform();
    // A window point (x, y, depth) to object coordinates through the
    // modelview and projection (4 x 4 floats) and the viewport {x, y,
    // width, height}: the drawing layer's unprojection. False, with `out`
    // untouched, when it cannot be done. Any thread.
    virtual bool unproject(float x, float y, float depth, const float modelview[16], const float projection[16],
                           const std::int32_t viewport[4], float out[3])
    {
        return false;
    }

    // A thread started with graphics access made the process device current
    // (attached), or is about to end its graphics work (detaching): the
    // drawing layer makes or frees the thread's state.
    virtual void thread_attached() {}
    virtual void thread_detaching() {}

    // The per-draw constants the backend binds before each draw.
    // The thread's drawing-state flags (gfx_drawing_flags).
    virtual std::uint32_t flags() { return 0; }
    virtual void set_flags(std::uint32_t) {}
    // The y-up flag the thread's transform constants were made for.
    virtual bool y_up() { return false; }
    // The thread's transform constants: their streaming constant buffer
    // (none before the drawing layer made one) and their upload into it.
    virtual gfx_buffer_streaming* transform_buffer() { return nullptr; }
    virtual void update_transform_buffer() {}
    // The environment constant buffer, filled first when needed.
    virtual gfx_buffer* environment_buffer() { return nullptr; }

protected:
    ~gfx_drawing_state_hook() = default;
};

// The drawing layer's implementation; uninstalled (or null), the default,
// which does nothing and counts one view.
extern UTL_hook<gfx_drawing_state_hook*()> gfx_drawing_state_source;
// What the graphics layer talks to: the installed implementation or the default.
gfx_drawing_state_hook& gfx_drawing_state();
