#include "core/gfx/gfx_drawing_state_hook.h"

#include <atomic>

namespace {

class no_drawing_state final : public gfx_drawing_state_hook {
public:
    void on_render_pass_entered() override {}
    void on_env_constants_changed() override {}
    std::uint32_t view_count() override { return 1; }
    void set_y_up(bool) override {}
    gfx_drawing_transform current_transform() override
    {
        gfx_drawing_transform identity;
        for (int i = 0; i < 4; ++i)
            identity.modelview[i * 5] = identity.projection[i * 5] = identity.view_matrix[i * 5] = 1.0;
        return identity;
    }
    bool unproject(float, float, float, const float*, const float*, const std::int32_t*, float*) override
    {
        return false;
    }
};

no_drawing_state default_hook;
std::atomic<gfx_drawing_state_hook*> installed_hook{&default_hook};

} // namespace

void gfx_install_drawing_state_hook(gfx_drawing_state_hook* hook)
{
    installed_hook.store(hook ? hook : &default_hook, std::memory_order_release);
}

gfx_drawing_state_hook& gfx_drawing_state() { return *installed_hook.load(std::memory_order_acquire); }
