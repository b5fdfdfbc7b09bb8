/*
 * Implements the network update's own steps and the wizard that strings them together with the
 * shared steps. The wizard's constructor turns net_update_plan into steps through
 * ins_build_planned_steps, passing itself as the maker of its own steps. The steps share installer
 * globals: ins_destination is chosen in net_start or net_pick_dest and read by net_done. The
 * selection totals are filled when net_check_disk is entered and are read both there and in
 * net_done. net_done clears the wizard's status when it is left.
 */
#include "app/Installer-f/net_update_wizard.h"

#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_common/ins_ui_eula.h"
#include "app/Installer-f/ins_common/ins_ui_get_support.h"
#include "app/Installer-f/ins_common/ins_ui_pick_dest.h"
#include "app/Installer-f/ins_last_page.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/debug/UTL_log.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/ui/shell/win_main.h"
#include "core/utils/UTL_translation.h"

#include <stdexcept>

net_start::net_start(net_update_wizard* owner)
    : wizard_func(owner, translate_text("Welcome"), "Main Menu - Web Update"), m_owner(owner)
{
}

wizard_func* net_start::enter()
{
    // Entering reads the registry again, so the count of known copies used by update_header
    // reflects the installations as they are now.
    UTL_installer_read_known_installs();
    return this;
}

wizard_func* net_start::update_header(wizard_header& page)
{
    // The old value is kept only to log a change; update_header runs repeatedly, and logging each
    // call would flood the log.
    const std::string before = ins_destination;
    // The wizard's path wins, then a single registered copy; with none or several the destination
    // is cleared, and net_pick_dest keeps Continue off until one is picked.
    if (!m_owner->path().empty())
        ins_destination = m_owner->path();
    else if (ins_known_installs.size() == 1)
        ins_destination = ins_known_installs.front();
    else
        ins_destination.clear();
    if (ins_destination != before)
        UTL_log_printf(UTL_log_info, "DST", "Updater selected installation %s", ins_destination.c_str());
    page.title = translate_text("Skyloom 12 Web Updater");
    page.show_settings = 1;
    page.text = translate_text(
            "This installer will guide you through the process of updating your copy of Skyloom 12 to the latest "
            "version.");
    page.back = parent->prev_step(this);
    page.next = parent->next_step(this);
    return this;
}

// The betas checkbox reads and writes the global ins_get_betas flag.
gui_widget_controller* net_start::build_screen_body() { return new ins_ui_net_start(&ins_get_betas); }

ins_ui_net_start::ins_ui_net_start(int* betas) : gui_layout_widget_controller("Net start WC")
{
    v11_ui_builder b(this);
    b.begin_packer("Net start outer container");
    b.pack_bottom();
    b.begin_column(3, 3, "Betas container");
    b.begin_packer("Warning and more info btn");
    b.pack_right();
    b.add_tertiary_button(translate_text("Learn More"), 0, 15, 12);
    b.pack_fill();
    // The lambda returns true for every call, so the box does not depend on any other state.
    b.add_checkbox(translate_text("Check for new betas as well as updates"),
                   bind_int(betas, 0, 1, [] { return true; }),
                   translate_text("If you check this, the latest beta version will be installed when available. "
                                  "Beta versions include the latest features but may contain bugs."),
                   0, -1);
    // The three end_container calls close, in reverse order, the inner packer, the column and the
    // outer packer opened above.
    b.end_container();
    b.add_vertical_spacer(8);
    b.add_static_text(translate_text("Leave this off unless you understand the risks of using Skyloom betas!"), 10);
    b.end_container();
    b.end_container();
    b.finish();
}

// The command id is ignored, so the "Learn More" button and any other command open the same lookup
// page.
void ins_ui_net_start::run_command(int) { ins_open_lookup_page("/_lookup_12_/installer_betas.html"); }

net_pick_dest::net_pick_dest(wizard_container* parent)
    : wizard_func(parent, translate_text("Pick Destination"), "Choose Copy of Skyloom to Update")
{
}

wizard_func* net_pick_dest::update_header(wizard_header& page)
{
    page.title = translate_text("Pick Destination");
    page.show_settings = 1;
    page.back = parent->prev_step(this);
    // Continue stays off until the picker has written a copy into ins_destination.
    page.next = ins_destination.empty() ? nullptr : parent->next_step(this);
    return this;
}

gui_widget_controller* net_pick_dest::build_screen_body()
{
    return new ins_ui_pick_dest(translate_text("The installer found the following copy of Skyloom 12 to update."),
                                translate_text("Please select which copy of Skyloom 12 you would like to update."),
                                &ins_destination);
}

net_check_disk::net_check_disk(wizard_container* parent)
    : wizard_func(parent, translate_text("Check Disk Space"), "Check Disk Space for Update")
{
}

wizard_func* net_check_disk::enter()
{
    // The scan fills the cell grids first, because the totals are computed from them and
    // update_header reads those totals.
    ins_scan_installed_scenery(false);
    ins_compute_selection_totals();
    return this;
}

wizard_func* net_check_disk::update_header(wizard_header& page)
{
    page.title = translate_text("Check Disk Space");
    page.back = parent->prev_step(this);
    page.next = parent->next_step(this);
    // Nothing to fetch or delete: on to the install in the same frame.
    if (ins_selection_totals.selected_count == 0 && ins_selection_totals.delete_count == 0)
        return parent->next_step(this);
    // Both services go through ins_needed, which hands back the callable under the given label.
    const ins_step_services& services = ins_services();
    if (ins_needed(services.has_enough_disk_space, "disk-space check")()) {
        // With enough space, the text names the compressed download size and the source folder of
        // the install directory.
        const std::string size =
                ins_needed(services.format_size, "size format")(ins_selection_totals.download_size);
        substitute_params_2(page.text,
                            translate_text("You are about to download %1:download size% of compressed data to "
                                           "update to %2:install name%."),
                            size, ins_directory().source_folder);
    } else {
        // Without enough space there is no Continue, so the install cannot be reached from here.
        page.next = nullptr;
        page.text = translate_text("There is a newer version of Skyloom 12 available, but you do not have enough "
                                   "free disk space to download and install the update.") +
                    "\n\n" + translate_text("Please free some space on your hard drive.");
    }
    return this;
}

gui_widget_controller* net_check_disk::build_screen_body()
{
    return new ins_ui_show_disk_space(translate_text("You have enough free disk space to update Skyloom 12."),
                                      translate_text("You do not have enough free disk space to update Skyloom 12."));
}

net_done::net_done(wizard_container* parent) : wizard_func(parent, translate_text("Finish"), "Update Complete") {}

wizard_func* net_done::update_header(wizard_header& page)
{
    // Back goes to the wizard's back target, not to the install step before it.
    page.back = parent->back_target();
    page.next = wizard_target_quit;
    page.title = translate_text("Finished Web Update");
    const std::string& path = ins_destination; // shown with '/' as stored
    // A nonzero status means the install failed. The text joins the failure advice and the
    // technical message, and the early return leaves out the launch choice.
    if (parent->status() != 0) {
        page.text = translate_text("There was a problem updating Skyloom.") + " " +
                    ins_failure_advice(parent->status(),
                                       translate_text("Please check your internet connection and try again, or "
                                                      "contact Quillon Research tech support for help."),
                                       translate_text("Please try the updater again later or contact Quillon "
                                                      "Research tech support for help.")) +
                    ins_technical_problem(parent->status_message());
        return this;
    }
    // The same totals that let the disk check pass by itself decide here between "finished" and
    // "already up to date".
    if (ins_selection_totals.selected_count != 0 || ins_selection_totals.delete_count != 0)
        substitute_params_1(page.text, translate_text("Finished updating %1:install path%."), path);
    else
        substitute_params_1(page.text,
                            translate_text("This copy of Skyloom (%1:install path%) is already up to date."), path);
    page.choice_labels = {translate_text("Fly Skyloom Now")};
    page.choice_targets = {wizard_target_launch};
    return this;
}

gui_widget_controller* net_done::build_screen_body()
{
    // The support body is shown only after a failure; a successful update has no body.
    return parent->status() != 0 ? new ins_ui_get_support() : nullptr;
}

// Leaving resets the status to 0 with an empty message, so the failure is not reported on a later
// visit.
void net_done::leave() { parent->set_status(0, std::string()); }

net_update_wizard::net_update_wizard(const std::string& path, wizard_func* back_target, install_type type)
    : wizard_collection(back_target), m_path(path), m_type(type)
{
    // The plan leaves out the destination picker when a path was given, and each built step is
    // added in plan order.
    ins_build_planned_steps(this, net_update_plan(!path.empty(), type), *this,
                            [this](wizard_func* step) { add_step(step); });
}

wizard_func* net_update_wizard::make_own_step(own_step step)
{
    switch (step) {
    case own_step::net_start:
        return new net_start(this);
    case own_step::net_pick_dest:
        return new net_pick_dest(this);
    case own_step::net_check_disk:
        return new net_check_disk(this);
    case own_step::net_done:
        return new net_done(this);
    default:
        // Own steps of other wizards' plans are rejected with std::logic_error.
        throw std::logic_error("not a step of the network update");
    }
}
