#include "core/ui/app_ui_hooks.h"

#include "core/CLI/CLI_base.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_managed_buffer.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/ui/cmnd_registry.h"
#include "core/ui/key_translation.h"
#include "core/ui/prefs_file.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/wmgr_render_passes.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_language.h"

void app_ui_install_hooks()
{
    // The frame timer's clocks.
    UTL_log_elapsed_seconds.install(&app_frame_timer_elapsed);
    gfx_frame_seconds.install(&app_frame_timer_elapsed);
    CLI_real_seconds.install(&app_frame_timer_elapsed);
    CLI_sim_seconds.install([] { return app_frame_timer().simulated_elapsed; });
    CLI_sim_paused.install([] { return app_frame_timer().time_ratio == 0; });
    CLI_quit_requested.install(&app_quit_requested);

    // The drawing layer's pipeline builders follow the window manager's render passes.
    OGL_subscribe_render_passes.install(&wmgr_subscribe_drawing_builder);
    // A shader reload rebuilds the pipelines of every registered render pass.
    gfx_force_rebuild_render_passes.install(&wmgr_force_rebuild_render_passes);

    // The preference file's stored language.
    lang_read_stored_language.install(&prefs_read_stored_language);

    // The named commands that "--cmnds" lists.
    UTL_cmdline_named_commands.install([] {
        const cmnd_registry& registry = cmnd_registry_instance();
        std::vector<UTL_cmdline_named_command> listed;
        for (std::size_t id = 0; id < registry.command_count(); ++id)
            listed.push_back({registry.command_name(id), registry.command_description(id)});
        return listed;
    });
    UTL_cmdline_complete_command.install([](const std::string& prefix) {
        std::vector<std::string> pieces;
        cmnd_registry_instance().complete_name(prefix, pieces);
        return pieces;
    });

    // The window's keys arrive in the program's key codes.
    win32_install_key_translator();
}
