#include "core/ui/app_ui_hooks.h"

#include "core/CLI/CLI_base.h"
#include "core/ui/key_translation.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/ui/xtim_class.h"

void app_ui_install_hooks()
{
    OGL_subscribe_render_passes.install(&wmgr_subscribe_drawing_builder);
    CLI_real_seconds.install(&app_frame_timer_elapsed);
    CLI_sim_seconds.install([] { return app_frame_timer().simulated_elapsed; });
    // The window's keys arrive in the program's key codes.
    win32_install_key_translator();
}
