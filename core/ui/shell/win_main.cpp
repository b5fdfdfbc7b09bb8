#include "core/ui/shell/win_main.h"

#include "core/CLI/session/CLI_script_runner.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_globals.h"
#include "core/platform/platform_events.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/prefs_file.h"
#include "core/ui/shell/app_main_loop.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/shell/app_shutdown.h"
#include "core/ui/shell/hl_init.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_machine_id.h"

int ins_get_betas = 0;

namespace {

std::string sim_exe_name_value;
std::string scripted_path_value;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool begins_with(const std::string& text, const char* token) { return text.compare(0, 3, token) == 0; }

// Relaunches the program from the private temporary folder when it runs from
// the installation disc; returns only when it keeps running from here.
void relaunch_from_disc(const std::string& disc_root, const std::string& temp_folder, const std::string& program)
{
    if (!app_runs_from_disc(disc_root, program) || temp_folder.empty())
        return;
    std::string target = temp_folder + FILE_last_path_component(program);
    FILE_clear_read_only(target);
    FILE_copy_tree(program, target);
    FILE_clear_read_only(target);
    // Ends the process (shut-down without saving) when the copy started.
    FILE_launch_and_quit(target, "", 0);
}

void log_system_folders()
{
    std::string text = "os_dir_this_app       =" + FILE_get_os_dir(0) + "\n" +
                       "os_dir_desktop        =" + FILE_get_os_dir(2) + "\n" +
                       "os_dir_definstall     =" + FILE_get_os_dir(5) + "\n" +
                       "os_dir_temp           =" + FILE_get_os_dir(3) + "\n" +
                       "os_dir_prefs          =" + FILE_get_os_dir(4) + "\n\n";
    UTL_log_write_unprefixed(text);
}

} // namespace

bool app_runs_from_disc(const std::string& disc_root, const std::string& program)
{
    size_t shorter = std::min(disc_root.size(), program.size());
    return !disc_root.empty() && program.compare(0, shorter, disc_root, 0, shorter) == 0;
}

std::string app_scripted_start_text(const char* command_line)
{
    std::string text = command_line ? command_line : "";
    // Option tokens are the option map's; they never name the installation or the program.
    std::vector<UTL_cmdline_token> tokens = UTL_cmdline_tokens(command_line);
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
        if (it->name.rfind("--", 0) == 0)
            text.erase(it->begin, it->end - it->begin);
    size_t first = 0;
    while (first < text.size() && is_blank(text[first]))
        ++first;
    size_t last = text.size();
    while (last > first && is_blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

scripted_start app_decode_scripted_start(const std::string& text)
{
    scripted_start start;
    std::string rest = text;
    if (rest.size() > 3 && begins_with(rest, "SCN")) {
        start.scenery_add_remove = true;
        rest.erase(0, 3);
    }
    if (rest.size() > 3 && begins_with(rest, "SCU")) {
        start.scenery_update = true;
        rest.erase(0, 3);
    }
    if (rest.size() > 3 && begins_with(rest, "UPG")) {
        start.scenery_add_remove = true;
        start.upgrade = true;
        rest.erase(0, 3);
    }
    if (!rest.empty()) {
        start.get_betas = 0;
        if (rest.size() > 3 && begins_with(rest, "BTA")) {
            start.get_betas = 1;
            rest.erase(0, 3);
        }
    }
    if (!rest.empty() && rest.back() != '/') {
        start.sim_exe_name = FILE_last_path_component(rest);
        rest = path_folder_part(rest);
    }
    start.path = rest;
    return start;
}

int app_target_os(bool given, const std::string& value)
{
    if (given) {
        const char* names[] = {"ALL", "APL", "IBM", "LIN"};
        for (int i = 0; i < 4; ++i)
            if (value == names[i])
                return i;
    }
    return 2;
}

std::string app_sim_exe_name(bool is_64bit) { return std::string("Skyloom") + (is_64bit ? "" : "-32bit") + ".exe"; }

const std::string& app_sim_exe_name() { return sim_exe_name_value; }
const std::string& app_scripted_path() { return scripted_path_value; }

int win_main(const char* command_line)
{
    if (!win_main_start(command_line))
        return 0;
    win32_run_main_loop(runloop_idle, runloop_frame);
    return win_main_finish();
}

bool win_main_start(const char* command_line)
{
    const app_services& services = app_service_hooks();
    platform::install_quit_signals();

    std::string temp_folder = FILE_get_os_dir(FILE_dir_temp);
    std::string program = FILE_get_os_dir(FILE_dir_program_file);

    std::string disc_root = ins_find_dvd_drive("dvd_version.txt");
    ins_directory().disc_root = disc_root;
    relaunch_from_disc(disc_root, temp_folder, program);

    const char* argv[] = {command_line ? command_line : ""};
    hl_init(1, argv);
    // Asked to quit during start-up: nothing more begins.
    if (app_quit_requested()) {
        app_shutdown(1);
        return false;
    }

    ins_machine_id.clear();
    UTL_machine_id_string(ins_machine_id); // stays empty when no adapter qualifies

    log_system_folders();

    ins_temp_folder = FILE_get_os_dir(FILE_dir_temp);
    ins_directory().clear();
    ins_target_os = 2;
    ins_server_index = 0;
    ins_current_disc = -1;
    ins_send_analytics = 0;
    ins_selection_totals = {};
    ins_target_os =
        app_target_os(UTL_cmdline_has_option(UTL_cmdline, "--os"), UTL_cmdline_get_value(UTL_cmdline, "--os"));
    // The program is built for 64-bit systems only (the log header says so).
    sim_exe_name_value = app_sim_exe_name(true);
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);

    scripted_start start = app_decode_scripted_start(app_scripted_start_text(command_line));
    if (start.get_betas)
        ins_get_betas = *start.get_betas;
    if (start.sim_exe_name)
        sim_exe_name_value = *start.sim_exe_name;
    scripted_path_value = start.path;

    UTL_installer_read_known_installs();
    app_installer* installer = services.installer();
    if (installer)
        installer->choose_first_wizard(start);

    ins_analytics = std::make_unique<ins_analytics_recorder>();
    ins_analytics->start_session("Skyloom Installer", "5.2.1-r1", 0);

    // From here on the floating-window manager is the root of the widget tree.
    gui_set_root_controller(&gui_window_mgr(), gui_root_mode_desktop);
    if (gui_widget_controller* controller = installer ? installer->enter_first_step_and_make_window() : nullptr) {
        gui_floating_window_mgr& windows = gui_window_mgr();
        windows.add_window(controller, 2, 1, true);
        windows.set_window_positioning_mode(controller, 2, -1);
        windows.show_window(controller, true);
        gui_commander::take_focus(controller);
    }

    if (UTL_cmdline_has_option(UTL_cmdline, "--ui_script")) {
        std::string scripts = UTL_cmdline_get_value(UTL_cmdline, "--ui_script");
        new gui_deferred_call([scripts] { CLI_queue_script_files(scripts); });
    }
    return true;
}

int win_main_finish()
{
    // A scripted run ends with its outcome: 1 when a test failed.
    const int status = CLI_run_exit_status();
    app_shutdown(1);
    return status;
}
