#include "core/ui/shell/app_shell_hooks.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/installer/analytics_recorder.h"
#include "core/ui/wmgr_monitors.h"

namespace {

// The current graphics device's name and each monitor's current mode.
analytics_machine_description describe_machine()
{
    analytics_machine_description machine;
    if (gfx_logical_device* device = gfx_get_current_device())
        machine.gpu_name = device->get_device_name();
    for (int monitor = 0; monitor < win32_monitor_count(); ++monitor) {
        const monitor_res_struct mode = win32_current_display_mode(monitor, nullptr, nullptr);
        machine.displays.push_back({mode.width, mode.height});
    }
    return machine;
}

} // namespace

void app_shell_install_hooks() { analytics_describe_machine.install(&describe_machine); }
