/*
 * Connects the graphics layer's drawing-state queries to the calling thread's OGL_thread_state.
 * Every hook method looks up the current thread's state and, when the thread has none, does
 * nothing or returns a default (one view, no flags, no y-up, no buffer, the base transform).
 * OGL_install_hooks registers the hook object and the anti-aliased lines texture maker, so it must
 * run before the graphics layer asks for either.
 */
#include "core/OGL/OGL_drawing_state.h"

#include "core/OGL/OGL_legacy.h"
#include "core/TEX/tman.h"

#include "core/OGL/OGL_transform.h"
#include "core/OGL/environment.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_drawing_state_hook.h"

namespace {

class thread_state_hook final : public gfx_drawing_state_hook {
public:
    // A new render pass marks the transforms as changed so the next drawing sends them again
    // inside that pass.
    void on_render_pass_entered() override
    {
        if (OGL_thread_state* s = OGL_current_state()) {
            s->flags |= OGL_flags::transforms_changed;
            // The next scissor is always sent inside the new pass.
            s->scissor = {-999, -999, -999, -999};
        }
    }
    void on_env_constants_changed() override
    {
        if (OGL_thread_state* s = OGL_current_state())
            s->flags |= OGL_flags::env_constants_changed;
    }
    std::uint32_t view_count() override
    {
        const OGL_thread_state* s = OGL_current_state();
        return s ? static_cast<std::uint32_t>(s->view_count) : 1u;
    }
    void set_y_up(bool y_up) override
    {
        if (OGL_thread_state* s = OGL_current_state())
            s->flip_y = y_up ? 1 : 0;
    }
    bool y_up() override
    {
        const OGL_thread_state* s = OGL_current_state();
        return s && s->flip_y;
    }
    gfx_drawing_transform current_transform() override
    {
        const OGL_thread_state* s = OGL_current_state();
        if (!s)
            return gfx_drawing_state_hook::current_transform();
        gfx_drawing_transform transform;
        transform.modelview = s->modelview;
        // Only the first projection and view matrix are reported, even when the state holds more
        // than one view.
        transform.projection = s->projections[0];
        transform.view_matrix = s->view_matrices[0];
        transform.reverse_depth = s->native_reverse_z != 0;
        return transform;
    }
    bool unproject(float x, float y, float depth, const float modelview[16], const float projection[16],
                   const std::int32_t viewport[4], float out[3]) override
    {
        float point[3];
        // out is written only on success, so callers keep their own values when unprojection
        // fails.
        if (!OGL_unproject(x, y, depth, modelview, projection, viewport, &point[0], &point[1], &point[2]))
            return false;
        out[0] = point[0];
        out[1] = point[1];
        out[2] = point[2];
        return true;
    }
    std::uint32_t flags() override
    {
        const OGL_thread_state* s = OGL_current_state();
        return s ? s->flags : 0u;
    }
    void set_flags(std::uint32_t flags) override
    {
        if (OGL_thread_state* s = OGL_current_state())
            s->flags = flags;
    }
    gfx_buffer_streaming* transform_buffer() override
    {
        const OGL_thread_state* s = OGL_current_state();
        return s ? s->transform_buffer.get() : nullptr;
    }
    void update_transform_buffer() override
    {
        if (OGL_current_state())
            OGL_update_transform_buffer();
    }
    gfx_buffer* environment_buffer() override { return environment_ubo_get(); }
    // Threads started with graphics draw with a state of their own once the
    // main thread made the first one.
    void thread_attached() override
    {
        // A thread that starts before the main thread has made its first state gets none and uses
        // the fallbacks above.
        if (OGL_thread_states_started())
            OGL_thread_state_create();
    }
    void thread_detaching() override { OGL_thread_state_free(); }
};

thread_state_hook hook;

} // namespace

void OGL_install_hooks()
{
    // The source returns the address of the one file-scope hook, so every thread shares it and
    // only the state it looks up differs.
    gfx_drawing_state_source.install([] { return &hook; });
    TEX_make_aa_lines_texture.install(&OGL_make_aa_lines_texture);
}
