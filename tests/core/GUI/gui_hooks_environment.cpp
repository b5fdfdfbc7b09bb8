// The lower layers' fills that drawing on the GPU needs (the graphics
// layer's own, the drawing layer's thread states and "aa-lines" texture, the
// texture layer's placeholder), installed once for the test program as the
// program's entry installs them.
#include "core/OGL/OGL_drawing_state.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_init.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests([] {
    gfx_install_hooks();
    OGL_install_hooks();
    TEX_install_hooks();
});

} // namespace
