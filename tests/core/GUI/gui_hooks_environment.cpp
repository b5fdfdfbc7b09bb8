// The drawing layer's fills of the graphics layer's hooks (the threads'
// drawing states) and the graphics layer's own, installed once for the test
// program as the program's entry installs them: the toolkit's drawing tests
// draw through them.
#include "core/OGL/OGL_drawing_state.h"
#include "core/gfx/gfx_init.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests([] {
    gfx_install_hooks();
    OGL_install_hooks();
});

} // namespace
