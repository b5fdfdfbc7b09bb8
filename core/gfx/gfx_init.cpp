/*
 * Starts graphics for the process. gfx_install_hooks fills the thread and native-modal hooks so
 * that graphics threads get the process device and a drawing state. gfx_init_or_fail then runs the
 * backend hook once: an empty result means running without a device, while an unacceptable verdict
 * or a missing current device ends the process through a fatal box. Otherwise the device's
 * one-time start-up runs. The option queries read the process command line.
 */
#include "core/gfx/gfx_init.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/platform/platform_message_box.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_translation.h"

namespace {

// Declared beside the option that turns async compute off; nothing in this
// program reads it (the option decides).
UTL_named_var disable_async_compute("gfx/disable_async_compute", 5, 0.0f);


// Logs the verdict's message, and its info link only when the link is not empty, then hands the
// translated texts, the verdict's text and the link to gfx_fatal_box_exit, which never returns
// here.
[[noreturn]] void fail(const gfx_device_check_result& result)
{
    UTL_log_printf(UTL_log_error, "GFX", "Failed to initialize Vulkan");
    UTL_log_printf(UTL_log_error, "GFX", "Vulkan layer reported: %s", result.message.c_str());
    if (!result.get_info_link().empty())
        UTL_log_printf(UTL_log_error, "GFX", "For more information, please visit: %s",
                       result.get_info_link().c_str());
    std::string see_log = translate_text("See the Log.txt file for detailed error information.", "");
    std::string cannot_run = translate_text("Skyloom failed to initialize Vulkan and can't run.", "");
    gfx_fatal_box_exit(cannot_run, result.get_text(true), see_log, result.get_info_link());
}

} // namespace

// An empty optional from this hook is what gfx_init_or_fail takes to mean a build without a
// backend.
UTL_hook<std::optional<gfx_device_check_result>()> gfx_start_backend{"gfx_start_backend", UTL_hook_default::nothing};

void gfx_install_hooks()
{
    // Threads started with graphics access work on the process device, with
    // a drawing state of their own; a helping thread keeps its current device
    // going.
    UTL_thread_attach_graphics.install([] {
        // The process device is still null before start-up; such a thread then gets no device but
        // still its own drawing state.
        if (gfx_logical_device* device = gfx_process_device())
            device->make_current();
        gfx_drawing_state().thread_attached();
    });
    UTL_thread_detach_graphics.install([] {
        // Detaching runs in the reverse order of attaching: the drawing state goes while the
        // device is still current, then the slot is cleared.
        gfx_drawing_state().thread_detaching();
        if (gfx_logical_device* device = gfx_get_current_device())
            device->clear_current();
    });
    UTL_thread_poll_graphics.install([] {
        // A thread without a current device polls nothing.
        if (gfx_logical_device* device = gfx_get_current_device())
            device->poll();
    });
    platform::native_modal_begin.install(&gfx_native_modal_begin);
    platform::native_modal_end.install(&gfx_native_modal_end);
}

void gfx_init_or_fail()
{
    // One graphics start-up per process: the display set-up runs it once.
    static bool started = false;
    if (started)
        gfx_assert_msg("!started", "core/gfx/gfx_init", __LINE__, "Graphics start-up called twice");
    // The flag is set before the backend runs, so a failed or backend-less start still counts as
    // the one call.
    started = true;
    std::optional<gfx_device_check_result> started_backend = gfx_start_backend();
    if (!started_backend) {
        UTL_log_printf(UTL_log_warning, "GFX", "No graphics backend in this build: running without a device");
        return;
    }
    const gfx_device_check_result& result = *started_backend;
    // The device is read from the calling thread's slot, so the backend must have made it current
    // on this thread; an acceptable verdict without one still fails.
    gfx_logical_device* device = gfx_get_current_device();
    if (!result.is_acceptable() || !device)
        fail(result);
    // The log is flushed before the device's start-up stage, which can end in a fatal assertion.
    UTL_log_flush();
    device->come_to_life_once();
}

bool gfx_option_printf() { return UTL_cmdline_has_option(UTL_cmdline, "--gfx_printf"); }

bool gfx_option_validation() { return UTL_cmdline_has_option(UTL_cmdline, "--gfx_validation"); }

bool gfx_async_compute_allowed() { return !UTL_cmdline_has_option(UTL_cmdline, "--gfx_no_async_compute"); }
