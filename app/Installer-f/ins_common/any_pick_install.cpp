/*
 * Implements the destination step. The step owns the parent folder and the install name, and its
 * screen edits both through pointers. The screen's prepare() compares them with the last seen
 * copies. On a change it refreshes the disk-space summary and posts a postcard, whose receive()
 * sets revalidate. The next update_header then joins the two into ins_destination, runs the path
 * check and, when it passes, rebuilds a fresh package selection. A file-static pointer tracks the
 * step entered last, so the console command, registered once per process, can reach it.
 */
#include "app/Installer-f/ins_common/any_pick_install.h"

#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_common/ins_page_text.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_translation.h"

#include <cstdlib>
#include <memory>

namespace {

// Cleared by the destructor of the step it points at, so the console command does not reach a
// destroyed step.
any_pick_install* live_step = nullptr;
// Keeps the command to one registration, however many wizards construct this step.
bool command_registered = false;

// Both separators count, so a backslash-ended path from the folder picker gets no extra '/'. An
// empty string does not end in a separator.
bool ends_in_separator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Skips the assignment and the log line when nothing changed, because update_header calls this on
// every page update.
void set_destination(const std::string& destination)
{
    if (ins_destination == destination)
        return;
    ins_destination = destination;
    UTL_log_printf(UTL_log_info, "DST", "Set installation destination to %s", ins_destination.c_str());
}

// A fresh installation: the folder does not exist, so the scan marks every
// file of the install directory as not installed at its first step.
void prepare_fresh_selection(int sim_only)
{
    ins_set_package_filter(1, sim_only == 0, sim_only == 0);
    int cursor = 0;
    float progress = 0.0f;
    int step = ins_scan_working;
    // Drives the incremental scan to its end inside one call: each call advances cursor and
    // returns ins_scan_working until done, so this page update waits for the whole scan.
    while ((step = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working) {
    }
    // A failed scan is stopped, and the region table, scenery scan and totals are still rebuilt
    // afterwards.
    if (step == ins_scan_failed)
        ins_scan_stop();
    ins_clear_region_table();
    ins_scan_installed_scenery(true);
    ins_compute_selection_totals();
}

} // namespace

// Examples: ("C:/Users/a", "Sim") and ("C:/Users/a/", "Sim") both give "C:/Users/a/Sim/". An empty
// parent gives "Sim/".
std::string ins_join_install_destination(const std::string& parent_folder, const std::string& install_name)
{
    // A parent typed or set without its final separator still names a folder:
    // the name goes inside it, never glued onto its last component.
    std::string destination = parent_folder;
    if (!destination.empty() && !ends_in_separator(destination))
        destination += '/';
    return destination + install_name + "/";
}

// path_failed and any value not listed share the default wording. Only path_protected puts the
// new-location request after a blank line; the others put their follow-up after a space.
std::string ins_pick_install_result_text(install_path_check result, const std::string& install_name,
                                         const std::string& shown_folder)
{
    // Translated once up front because four of the texts below end with it.
    const std::string new_location = translate_text("Please pick a new installation location.");
    switch (result) {
    case path_ok:
        return ins_translated("The installer will create the folder \u201c%1:install name%\u201d inside the folder "
                              "\u201c%2:parent folder%.\u201d",
                              install_name, shown_folder);
    case path_bad_name:
        return translate_text("Please pick a name for your Skyloom folder that does not contain slashes or the "
                              "\u2018:\u2019 character.");
    case path_protected:
        return ins_translated("Skyloom cannot be installed to the location \u201c%1:parent folder%,\u201d because "
                              "this location is known to cause problems with Skyloom.",
                              shown_folder) +
               "\n\n" + new_location;
    case path_no_permission:
        return ins_translated("You do not have permission to install Skyloom to the location "
                              "\u201c%1:parent folder%.\u201d",
                              shown_folder) +
               " " + new_location;
    case path_read_only:
        return ins_translated("The location \u201c%1:parent folder%\u201d is on a read-only DVD-ROM or drive.",
                              shown_folder) +
               " " + new_location;
    case path_exists:
        return ins_translated("The folder \u201c%1:install name%\u201d already exists inside the folder "
                              "\u201c%2:parent folder%.\u201d",
                              install_name, shown_folder) +
               " " + translate_text("Please change the install name or destination.");
    case path_failed:
    default:
        return ins_translated("Skyloom cannot be installed to the location \u201c%1:parent folder%.\u201d",
                              shown_folder) +
               " " + new_location;
    }
}

// install_name is declared before texts, so it is initialised from the parameter's default_name
// before the parameter is moved into the member. Reordering those members would read a moved-from
// string.
any_pick_install::any_pick_install(wizard_collection* parent, int require_space, int sim_only,
                                   pick_install_texts texts)
    : wizard_func(parent, translate_text("Pick Destination"), "Pick Installation"),
      parent_folder(FILE_get_os_dir(FILE_dir_home)), install_name(texts.default_name), sim_only(sim_only),
      texts(std::move(texts)), require_space(require_space)
{
    if (!command_registered) {
        command_registered = true;
        CLI_register_command("set_installer_destination <string>",
                             CLI_make_callable_factory(&any_pick_install::set_destination_command), std::string());
    }
}

any_pick_install::~any_pick_install()
{
    if (live_step == this)
        live_step = nullptr;
}

any_pick_install* any_pick_install::live() { return live_step; }

void any_pick_install::set_destination_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    if (!live_step) {
        CLI_printf(pipe, "ERROR: destination being set but there is no live pick-destination wizard.\n");
        return;
    }
    // tokens[0] is the command word, so a call without an argument does nothing and prints
    // nothing.
    if (tokens.size() < 2)
        return;
    // The folder is taken as given; it is checked only at the next page update, through
    // revalidate.
    live_step->parent_folder = tokens[1];
    live_step->revalidate = true;
}

wizard_func* any_pick_install::enter()
{
    live_step = this;
    // Forces a check on every visit, so check_result never carries over from an earlier visit.
    revalidate = true;
    return this;
}

void any_pick_install::receive(std::int64_t, std::int64_t) { revalidate = true; }

wizard_func* any_pick_install::update_header(wizard_header& page)
{
    page.title = ins_translated("Pick Install Destination for %1:install%.", ins_directory().source_folder);
    page.back = parent->prev_step(this);
    page.next = parent->next_step(this);
    // With an empty name the destination is the parent itself, Next is withheld, and no check
    // runs. check_result and revalidate keep their values until a name is typed.
    if (install_name.empty()) {
        set_destination(parent_folder);
        page.next = nullptr;
        page.text = texts.name_prompt;
        return this;
    }
    set_destination(ins_join_install_destination(parent_folder, install_name));
    // The check and the selection rebuild run only when something set revalidate: entry, a screen
    // change or the console command. A failing result leaves the earlier selection in place.
    if (revalidate) {
        revalidate = false;
        check_result = ins_check_new_install_path(install_name, ins_destination);
        if (check_result == path_ok)
            prepare_fresh_selection(sim_only);
    }
    page.text = ins_pick_install_result_text(check_result, install_name, parent_folder);
    // The disk-space condition is evaluated on each update when require_space is 1, so freeing
    // space enables Next without a new path check.
    if (check_result != path_ok || (require_space == 1 && !ins_has_enough_disk_space()))
        page.next = nullptr;
    return this;
}

gui_widget_controller* any_pick_install::build_screen_body()
{
    // The screen writes into this step's own strings through pointers, so the step must outlive
    // it. The postcard reaches receive() on this step.
    return new ins_ui_pick_install(&parent_folder, &install_name, texts, UTL_postcard(this, 0, 0));
}

ins_ui_pick_install::ins_ui_pick_install(std::string* parent_folder, std::string* install_name,
                                         pick_install_texts texts, const UTL_postcard& notify)
    : gui_layout_widget_controller("Installation location picker WC"), m_notify(notify),
      m_parent_folder(parent_folder), m_install_name(install_name), m_seen_name(*install_name),
      m_seen_folder(*parent_folder), m_texts(std::move(texts))
{
    // Computed before the builder binds m_space_text, so the first frame already shows a summary.
    update_space_text();
    v11_ui_builder builder(this);
    builder.begin_packer("Installation location packer");
    builder.pack_bottom();
    builder.add_bound_text(bind_string(&m_space_text, false, [] { return true; }), 10);
    builder.pack_fill();
    builder.add_file_name_box(translate_text("Installation Name"), text_name, text_folder,
                              translate_text("Change Destination"), command_change_folder, 1);
    builder.end_container();
    builder.finish();
}

void ins_ui_pick_install::update_space_text()
{
    m_space_text = ins_disk_space_text(ins_join_install_destination(*m_parent_folder, *m_install_name),
                                       m_texts.enough_space_text, m_texts.short_space_text);
}

void ins_ui_pick_install::prepare()
{
    // Polling against the seen copies catches edits from the name box and from the console command
    // alike, with one notification per change.
    if (*m_install_name == m_seen_name && *m_parent_folder == m_seen_folder)
        return;
    m_seen_name = *m_install_name;
    m_seen_folder = *m_parent_folder;
    update_space_text();
    m_notify.send();
}

// Paths are shown as the program keeps them: '/' is the native separator here.
void ins_ui_pick_install::get_text(int id, std::string& out)
{
    if (id == text_name)
        out = *m_install_name;
    else if (id == text_folder)
        out = *m_parent_folder;
}

// The edit box hands UTF-8 text.
bool ins_ui_pick_install::set_text(int id, const std::string& text)
{
    // Only the name is written here; the folder changes through run_command or the console
    // command.
    if (id != text_name)
        return false;
    *m_install_name = text;
    return true;
}

void ins_ui_pick_install::run_command(int)
{
    const std::string title = translate_text("Select Destination");
    const std::string button = translate_text("Select");
    // The returned string is released with std::free on every path. A null result leaves the
    // folder unchanged.
    std::unique_ptr<char, decltype(&std::free)> chosen(
        win32_pick_folder(title.c_str(), m_texts.folder_prompt.c_str(), button.c_str(), m_parent_folder->c_str()),
        &std::free);
    if (!chosen)
        return;
    *m_parent_folder = chosen.get();
    update_space_text();
    m_notify.send();
    // Recording the folder as seen keeps the next prepare() from sending a second notification for
    // the same change.
    m_seen_folder = *m_parent_folder;
}
