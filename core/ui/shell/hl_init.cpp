/*
 * Runs start-up on the main thread: command line and log, language, network, command interface,
 * display and device, then GPU builds, textures and archives, the UI state and dialogs, HTTP,
 * preferences and key bindings. Device calls are skipped when there is no device. GPU work
 * recorded during start-up goes into one command buffer that is pushed as current, submitted after
 * the builds finish, and popped before the device's first frame begins.
 */
#include "core/ui/shell/hl_init.h"

#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_frame.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/environment.h"
#include "core/OGL/reno_class.h"
#include "core/TEX/tman.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/UTL_zip_archive.h"
#include "core/gfx/gfx_builtin_programs.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/platform/platform_os_info.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/prefs_file.h"
#include "core/ui/shell/app_main_loop.h"
#include "core/ui/wmgr_monitors.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/shell/hl_progress.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_cmdline.h"
#include "core/CLI/UTL_dev_command.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_profiler.h"
#include "core/utils/UTL_socket.h"
#include "core/utils/UTL_translation.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

namespace {

// Number of progress steps already shown; it advances only when a step is actually shown, and it
// sets the next step's fraction.
int progress_steps = 0;

void show_progress(const char* english)
{
    // Before the UI is ready nothing is shown and the count stays the same.
    if (!app_shell_ui().ui_ready)
        return;
    std::string text = translate_text(english);
    float fraction = hl_progress_fraction(progress_steps++);
    hl_show_progress(text, fraction);
}

void open_log()
{
    // The log defaults to a fixed file name in the desktop folder; --log_path replaces the whole
    // path, and the change is printed to standard output because the log is not open yet.
    std::string path = FILE_get_os_dir(FILE_dir_desktop) + "Skyloom Installer Log.txt";
    if (UTL_cmdline_has_option(UTL_cmdline, "--log_path")) {
        path = UTL_cmdline_get_value(UTL_cmdline, "--log_path");
        std::printf("Log path changed to: %s\n", path.c_str());
    }
    UTL_log_open_files(UTL_log_folder_from_path(path).c_str(), false);
    UTL_log_write_header();
}

void list_options(const std::map<std::string, std::string>& options)
{
    if (options.empty())
        return;
    const std::string dashes(67, '-');
    std::string text = dashes + "\nApplication was launched with the following command line options...\n";
    // std::map yields the options sorted by name; one with a value prints as 'name'='value', one
    // without as 'name' alone, each on its own tab-indented line.
    for (const auto& [name, value] : options)
        text += value.empty() ? "\t'" + name + "'\n" : "\t'" + name + "'='" + value + "'\n";
    text += dashes + "\n\n";
    UTL_log_write_unprefixed(text);
}

} // namespace

int hl_texture_resolution(bool given, const std::string& value)
{
    if (!given)
        return 5;
    // atol gives 0 for text that is no number, so "abc" yields 0; "-3" is raised to 0 and "9" is
    // lowered to 5.
    long resolution = std::atol(value.c_str());
    if (resolution < 0)
        return 0;
    return resolution > 5 ? 5 : static_cast<int>(resolution);
}

float hl_progress_fraction(int steps_before)
{
    // Worked values: 0 steps gives 0, raised to 0.02; 9 gives 0.5; 17 gives about 0.944, capped at
    // 0.9.
    float fraction = static_cast<float>(steps_before) / 18.0f;
    if (fraction < 0.02f)
        return 0.02f;
    return fraction < 0.9f ? fraction : 0.9f;
}

void hl_init(int argc, const char* const* argv)
{
    UTL_cmdline_parse(UTL_cmdline, argc > 0 && argv ? argv[0] : nullptr);
    UTL_mem_install_reserve();
    // The process error mode of Windows has no counterpart here.

    open_log();
    std::map<std::string, std::string> options;
    UTL_cmdline_copy_options(UTL_cmdline, options);
    list_options(options);

    if (UTL_cmdline_has_option(UTL_cmdline, "--lock_main_thread")) {
        // Pins the main thread to affinity mask 1; the previous mask, or 0 when none is returned,
        // is logged truncated to 32 bits.
        std::optional<std::uint64_t> previous = platform::set_current_thread_affinity(1);
        UTL_log_write_unprefixed("Thread affinity was " +
                                 std::to_string(static_cast<std::uint32_t>(previous.value_or(0))) + " is now 1.\n");
    }

    UTL_register_main_thread();
    // DPI awareness: X11 reports the screen's resolution to the window code; nothing to declare.

    reno_settings().tex_res = hl_texture_resolution(UTL_cmdline_has_option(UTL_cmdline, "--tex_res"),
                                                    UTL_cmdline_get_value(UTL_cmdline, "--tex_res"));

    // A negative index means no language was chosen; it is resolved after the dialogs are created,
    // by setting it to 0 and showing the picker.
    lang_selected_index = lang_choose_at_startup();

    // The result is kept and reported by an alert further down, after the dialogs exist.
    const bool network_started = net_startup();
    if (CLI_allowed())
        CLI_init();
    UTL_profiler_init(8192);

    // Display and graphics device; a device that cannot be made ends the process
    // there. The maker's addresses that the graphics alerts name come from the
    // host settings, installed first.
    UTL_http_hosts_install(UTL_cmdline);
    wmgr_display_setup(1);
    // Asked to quit while the display came up (a signal while the device's
    // notice waited for the user): nothing more is started, and the entry
    // goes on to the shut-down.
    if (app_quit_requested())
        return;
    // May be null; every step below that dereferences the device or its command buffer checks it
    // first.
    gfx_logical_device* device = gfx_get_current_device();

    // What start-up records on the GPU until its builds are done goes into
    // the "Init" command buffer.
    gfx_object_handle<gfx_command_buffer> init_commands;
    if (device) {
        // Pushed as the current command buffer, so later start-up recordings go into it until it
        // is popped after submission.
        init_commands = device->create_command_buffer(4, "Init");
        init_commands->begin();
        device->push_command_buffer(init_commands.get());
    }

    OGL_draw_context::init(OGL_ui_draw_context());
    render_settings_set_defaults(reno_settings());
    UTL_thread_set_name("Main Thread");
    start_worker_pool();

    // Pipeline builds run on the workers while the main thread makes the
    // textures and the archive registry, then helps until they are done.
    UTL_counted_handle<UTL_continuation_group> builds = UTL_continuation_group::create();
    // Build jobs are queued into the group only when there is a device; the group is created and
    // drained either way.
    if (device) {
        OGL_legacy_shaders_queue_build(builds.get());
        OGL_minify_init(builds.get());
        OGL_font::init_once(builds.get());
        register_builtin_programs(builds.get());
    }
    if (device) {
        // The built-in textures, the placeholder among them; the rounded
        // frame draws over "white.png".
        tman().TEX_init();
        OGL_ui_draw_context().set_white_texture(tman().builtin("white.png"));
    }
    UTL_art_asset_base<UTL_zip_archive, 1>::init();
    // The main thread blocks here, helping the workers, until every queued build completes; only
    // then is the command buffer ended and submitted.
    UTL_drain_until_group_done_and_release(std::move(builds));

    UTL_thread_random_engine().seed(std::random_device{}());
    environment_ubo_init_once();
    if (device) {
        init_commands->end();
        init_commands->submit();
        device->pop_command_buffer();
        device->post_startup();
        device->begin_frame();
    }

    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    app_ui_state& ui = app_shell_ui();
    ui.ui_ready = true;
    // The main loop's first idle turn moves this starting state to the running state and clears
    // the mouse events.
    ui.app_state = app_state_starting;
    ui.mouse.held[0] = ui.mouse.held[1] = 0;
    ui.mouse.pressed_outside[0] = ui.mouse.pressed_outside[1] = 0;
    ui.mouse.wheel_clicks = 0;

    app_create_dialogs();
    ui.dialogs_ready = true;

    if (lang_selected_index < 0) {
        lang_selected_index = 0;
        app_pick_language();
    }

    if (!network_started)
        UTL_alert("Skyloom could not initialize network services, probably because you are not connected to any "
                  "network.",
                  "You can still fly, but you will not be able to use multiplayer or other network features.", "", "",
                  3, "core/ui/hl_init", 1349);

    UTL_http_init();
    UTL_http_start_thread();

    // Preferences are read only now, after the UI, the dialogs and HTTP are set up; the current
    // language is reloaded right after.
    prefs_load_save(nullptr, prefs_set_preferences_folder, prefs_file::read_mode, false);
    lang_reload_current();

    show_progress("Will initialize plugins.");
    UTL_dev_commands_set_ready();
    UTL_dev_commands_sort();
    key_binding_table_instance().load_defaults();
    show_progress("Starting application.");

    // Releases start-up's hold on the command buffer, which was kept until here; the handle is
    // empty when there was no device.
    init_commands.reset();
}
