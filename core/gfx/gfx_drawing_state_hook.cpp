/*
 * Holds the hook through which the drawing layer installs its state, and the fallback used when
 * nothing, or null, is installed.
 */
#include "core/gfx/gfx_drawing_state_hook.h"

UTL_hook<gfx_drawing_state_hook*()> gfx_drawing_state_source{"gfx_drawing_state_source", UTL_hook_default::nothing};

namespace {

class no_drawing_state final : public gfx_drawing_state_hook {
public:
    void on_render_pass_entered() override {}
    void on_env_constants_changed() override {}
    std::uint32_t view_count() override { return 1; }
    void set_y_up(bool) override {}
};

no_drawing_state default_hook;

} // namespace

gfx_drawing_transform gfx_drawing_state_hook::current_transform()
{
    gfx_drawing_transform identity;
    // Indices 0, 5, 10 and 15 form the diagonal of a 4 x 4 matrix, which turns each of the three
    // zeroed matrices into the identity.
    for (int i = 0; i < 4; ++i)
        identity.modelview[i * 5] = identity.projection[i * 5] = identity.view_matrix[i * 5] = 1.0;
    return identity;
}

gfx_drawing_state_hook& gfx_drawing_state()
{
    gfx_drawing_state_hook* installed = gfx_drawing_state_source();
    return installed ? *installed : default_hook;
}
