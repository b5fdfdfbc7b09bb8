#include "core/ui/shell/app_shutdown.h"

#include "core/CLI/session/CLI_interface.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_globals.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/exce_class.h"
#include "core/types/app_info.h"
#include "core/ui/prefs_file.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/wmgr_monitors.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_notifiable.h"
#include "core/utils/UTL_socket.h"

namespace {

// The notification sent right before the preferences are written.
constexpr std::uint32_t prefs_category = 2, prefs_code = 12;

} // namespace

bool app_shutdown_saves_prefs()
{
    return !UTL_is_automation_run(UTL_cmdline) && !UTL_cmdline_has_option(UTL_cmdline, "--no_prefs") &&
           !UTL_cmdline_has_option(UTL_cmdline, "--no_save_prefs");
}

void app_shutdown(int normal)
{
    if (normal) {
        if (gfx_logical_device* device = gfx_get_current_device())
            device->save_validation_cache();
        gfx_save_pipeline_caches();
        exce_stop_draining();
        wmgr_finish_captures();
        if (app_shutdown_saves_prefs()) {
            UTL_notifiable::notify_all(prefs_category, prefs_code, nullptr);
            prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
        }
    } else {
        exce_stop_draining();
    }
    // The display is not torn down; windows end with the process (and with
    // them the X connection; there is no window class to unregister).
    wmgr_display_setup(0);
    if (normal && CLI_allowed())
        CLI_shutdown();
    net_cleanup();
    // The analytics recorder goes with its open session and install events,
    // sending nothing.
    ins_analytics.reset();
    // The GPU's deferred releases run on the workers and on the run loop:
    // they are carried out while both still stand, or their memory would be
    // dropped with them. A fatal end leaves them: the device may be lost.
    if (normal)
        if (gfx_logical_device* device = gfx_get_current_device())
            device->finish_deferred_releases();
    // Parks and frees the worker pool and the error-record queues, clears the
    // main-thread record and writes "Clean exit from threads.".
    if (main_thread_registered())
        UTL_threadpool_shutdown();
    UTL_log_flush_now();
    UTL_log_close();
    free_app_info();
}
