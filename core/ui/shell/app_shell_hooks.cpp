/*
 * Fills the hooks that lower folders declare with the shell's own handlers: alerts go to the
 * shell's alert handling, native message reports go to the error log, a program launch's shut-down
 * goes to app_shutdown, and preference and analytics questions go to the install engine and
 * graphics device. app_install_subsystem_hooks runs each subsystem's install function in a fixed
 * sequence, the shell's last, once on the main thread before anything fires a hook.
 */
#include "core/CLI/session/CLI_test_report.h"
#include "core/GUI/gui_hooks.h"
#include "core/OGL/OGL_drawing_state.h"
#include "core/TEX/TEX_obj.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_language_files.h"
#include "core/files/FILE_ops.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/UTL_http.h"
#include "core/platform/platform_message_box.h"
#include "core/platform/win32_platform_services.h"
#include "core/ui/app_ui_hooks.h"
#include "core/ui/app_ui_services.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/prefs_file.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_main_loop.h"
#include "core/ui/shell/app_shutdown.h"
#include "core/ui/shell/win_main.h"
#include "core/ui/wmgr_monitors.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_system_info.h"

namespace {

// Not 0: every log line also goes to standard output.
UTL_named_var log_to_stdout("debug/log_2_printf", 5, 0.0f);

// The current graphics device's name and each monitor's current mode.
analytics_machine_description describe_machine()
{
    // Starts empty: with no current device the GPU name stays unset, and with no monitors the
    // display list stays empty.
    analytics_machine_description machine;
    if (gfx_logical_device* device = gfx_get_current_device())
        machine.gpu_name = device->get_device_name();
    for (int monitor = 0; monitor < win32_monitor_count(); ++monitor) {
        // Each monitor adds one width-and-height pair in index order, so the list is as long as
        // the monitor count at the time of the call.
        const monitor_res_struct mode = win32_current_display_mode(monitor, nullptr, nullptr);
        machine.displays.push_back({mode.width, mode.height});
    }
    return machine;
}

} // namespace

void app_shell_install_hooks()
{
    // Every alert is handed to the shell's handler and reported as handled by returning true.
    UTL_alert_handler.install([](const std::string& text1, const std::string& text2, const std::string& text3,
                                 const std::string& text4, int level, const char* source_file, int line) {
        app_handle_alert(text1, text2, text3, text4, level, source_file, line);
        return true;
    });
    // Native boxes never wait in a run driven by a script or a test.
    platform::automated_run.install(
        [] { return UTL_is_automation_run(UTL_cmdline) || UTL_cmdline_has_option(UTL_cmdline, "--testing"); });
    win32_message_report.install(
        [](const std::string& text) { UTL_log_printf(UTL_log_error, "SYS", "Weftcore Message: %s", text.c_str()); });
    // A successful launch of another program shuts this one down first.
    FILE_shutdown.install([](int normal) { app_shutdown(normal); });
    // The named variable is read at each call, so a change takes effect on the next log line
    // without reinstalling.
    UTL_log_echo_to_stdout.install([] { return log_to_stdout.get_float() != 0.0f; });

    // Re-enters the current state with root mode 0; by app_set_state's rule this clears the widget
    // root in every state but the alert's.
    app_ui_service_hooks().app_reapply_state.install(
        [] { app_set_state(app_shell_ui(), app_shell_ui().app_state, 0); });

    prefs_get_betas_flag.install([] { return &ins_get_betas; });
    prefs_get_proxy.install([] { return std::optional<std::string>(UTL_http_get_proxy()); });
    prefs_set_proxy.install([](const std::string& value) { UTL_http_set_proxy(value); });
    analytics_describe_machine.install(&describe_machine);
    // A failed command goes through the common report with its pass flag false and the measured
    // seconds.
    CLI_report_command_failure.install(
        [](CLI_command& command, const std::string& expected, const std::string& found, double seconds) {
            CLI_report(command, expected, found, false, seconds);
        });
}

void app_install_subsystem_hooks()
{
    UTL_system_info_install_hooks();
    FILE_install_hooks();
    UTL_http_install_hooks();
    gfx_install_hooks();
    TEX_install_hooks();
    OGL_install_hooks();
    app_ui_install_hooks();
    gui_install_hooks();
    app_shell_install_hooks();
}
