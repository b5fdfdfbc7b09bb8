// Every hook of the program is installed after the entry's installation: a
// hook that no layer installs would otherwise make its feature silently do
// nothing. Every hook is also listed with the folder that fills it, so that a
// new hook, or one renamed or dropped, shows here too.
// The whole program is linked here, so every layer's hooks are present.
#include "app/Installer-f/app_hooks.h"
#include "core/platform/UTL_hook.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Every hook with the folder that fills it.
const std::map<std::string, std::string> every_hook = {
    {"platform::automated_run", "core/ui/shell"},
    {"platform::native_modal_begin", "core/gfx"},
    {"platform::native_modal_end", "core/gfx"},
    {"win32_message_report", "core/ui/shell"},
    {"UTL_log_elapsed_seconds", "core/ui"},
    {"UTL_log_echo_to_stdout", "core/ui/shell"},
    {"UTL_log_processor_description", "core/utils"},
    {"UTL_log_set_operating_system", "core/utils"},
    {"UTL_log_set_memory_class", "core/utils"},
    {"UTL_log_file_system_case_sensitive", "core/utils"},
    {"UTL_alert_handler", "core/ui/shell"},
    {"lang_read_file", "core/files"},
    {"lang_read_stored_language", "core/ui"},
    {"UTL_cmdline_named_commands", "core/ui"},
    {"UTL_cmdline_complete_command", "core/ui"},
    {"CLI_real_seconds", "core/ui"},
    {"CLI_sim_seconds", "core/ui"},
    {"CLI_sim_paused", "core/ui"},
    {"CLI_quit_requested", "core/ui"},
    {"CLI_report_command_failure", "core/ui/shell"},
    {"UTL_thread_attach_graphics", "core/gfx"},
    {"UTL_thread_detach_graphics", "core/gfx"},
    {"UTL_thread_poll_graphics", "core/gfx"},
    {"FILE_shutdown", "core/ui/shell"},
    {"UTL_curl_error_text", "core/installer"},
    {"gfx_frame_seconds", "core/ui"},
    {"gfx_start_backend", "core/gfx/Vulkan"},
    {"gfx_force_rebuild_render_passes", "core/ui"},
    {"gfx_drawing_state_source", "core/OGL"},
    {"OGL_subscribe_render_passes", "core/ui"},
    {"gfx_window_key_translator", "core/ui"},
    {"gfx_vk_placeholder_texture", "core/TEX"},
    {"key_binding_gui_dispatch", "core/GUI"},
    {"prefs_get_betas_flag", "core/ui/shell"},
    {"analytics_describe_machine", "core/ui/shell"},
    {"ins_modified_file_question", "app/Installer-f"},
    {"prefs_get_proxy", "core/ui/shell"},
    {"prefs_set_proxy", "core/ui/shell"},
    {"gui_cursor_name", "core/GUI"},
    {"gui_cursor_hotspot", "core/GUI"},
    {"app_ui_services::gui_get_cursor", "core/GUI"},
    {"app_ui_services::gui_get_help_text", "core/GUI"},
    {"app_ui_services::help_tip_create", "core/GUI"},
    {"app_ui_services::help_tip_set_text", "core/GUI"},
    {"app_ui_services::help_tip_anchor_set_direction", "core/GUI"},
    {"app_ui_services::gui_floating_window_mgr_add_window", "core/GUI"},
    {"app_ui_services::gui_floating_window_mgr_show_window", "core/GUI"},
    {"app_ui_services::gui_floating_window_mgr_has_window", "core/GUI"},
    {"app_ui_services::gui_floating_window_mgr_set_window_flags", "core/GUI"},
    {"app_ui_services::gui_floating_window_mgr_set_window_bounds", "core/GUI"},
    {"app_ui_services::gui_help_tip_font", "core/GUI"},
    {"app_ui_services::gui_mouse_down", "core/GUI"},
    {"app_ui_services::gui_mouse_up", "core/GUI"},
    {"app_ui_services::gui_mouse_hover", "core/GUI"},
    {"app_ui_services::gui_mouse_drag", "core/GUI"},
    {"app_ui_services::gui_mouse_wheel", "core/GUI"},
    {"app_ui_services::gui_root_commander_take_focus", "core/GUI"},
    {"app_ui_services::app_reapply_state", "core/ui/shell"},
    {"TEX_make_aa_lines_texture", "core/OGL"},
    {"app_services::installer", "app/Installer-f"},
    {"app_alert_hooks::create_loading_screen", "app/Installer-f"},
    {"app_alert_hooks::loading_screen_set_progress", "app/Installer-f"},
};

// Walks the chain of every hook in the process once the entry has installed its fills, and checks
// it against every_hook both ways: each hook in the chain must be uniquely named, listed and
// installed, and each listed name must occur in the chain.
TEST(ProgramHooks, EachIsListedAndInstalled)
{
    // The installed() check below depends on this call coming first; without it every hook in the
    // chain would be reported as not installed.
    app_install_hooks();
    // Holds the names met in the chain, both to catch a repeated name and for the reverse pass at
    // the end.
    std::set<std::string> seen;
    // The chain is followed from first() through next() until it returns null, so every hook in it
    // is visited exactly once.
    for (const UTL_hook_base* hook = UTL_hook_base::first(); hook; hook = hook->next()) {
        const std::string name = hook->name();
        // insert reports false as its second value when the name is already in the set. Two hooks
        // both named "lang_read_file" would therefore fail here on the second one.
        EXPECT_TRUE(seen.insert(name).second) << "two hooks are named " << name;
        const auto listed = every_hook.find(name);
        // An unlisted name has no folder to report, so it gets its own failure.
        if (listed == every_hook.end()) {
            ADD_FAILURE() << "hook " << name << " is not listed here: add it with the folder that fills it";
            // Skips the installed check for an unlisted hook, leaving one failure per unlisted
            // hook instead of two.
            continue;
        }
        // The failure message names the folder from the table, which tells the maintainer which
        // layer's installation left this hook empty.
        EXPECT_TRUE(hook->installed())
            << name << " is not installed by the program's entry (filled by " << listed->second << ")";
    }
    // Reverse pass: a listed name that never appeared in the chain counts 0 in the set, which
    // flags a renamed or dropped hook whose entry is still in the table.
    for (const auto& [name, filler] : every_hook)
        EXPECT_TRUE(seen.count(name)) << name << " is listed, but the program has no hook of that name";
}

} // namespace
