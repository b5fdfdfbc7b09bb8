#include "core/ui/app_ui_hooks.h"

#include "core/CLI/CLI_base.h"
#include "core/ui/xtim_class.h"

void app_ui_install_hooks()
{
    CLI_real_seconds.install(&app_frame_timer_elapsed);
    CLI_sim_seconds.install([] { return app_frame_timer().simulated_elapsed; });
}
