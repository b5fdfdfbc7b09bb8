/*
 * Builds the add/remove-scenery wizard from a step plan and supplies its four own steps. The start
 * page copies the wizard's path into ins_destination. The pick page offers the known copies when
 * no path was given. The edit page scans the chosen copy's scenery and lets Next through only with
 * enough disk space and, for a very large selection when source_kind is 3, the user's
 * confirmation. The done page reports the outcome. The steps share ins_destination,
 * ins_selection_totals and the wizard's status, which the done page reads and its leave resets to
 * 0.
 */
#include "app/Installer-f/add_remove_scenery_wizard.h"

#include "app/Installer-f/ins_common/ins_ui_get_support.h"
#include "app/Installer-f/ins_common/ins_ui_pick_dest.h"
#include "app/Installer-f/ins_last_page.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/net_update_wizard.h"
#include "core/debug/UTL_log.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>

add_remove_scenery_standalone_start::add_remove_scenery_standalone_start(add_remove_scenery_wizard* owner,
                                                                         int upgrade)
    : wizard_func(owner, translate_text("Welcome"), "Main Menu - Add or Remove Scenery"), m_owner(owner),
      m_upgrade(upgrade)
{
}

// The destination is overwritten only when the path is non-empty and differs, so the log line
// appears once per change and not on each header update. An empty path keeps whatever destination
// is already set.
wizard_func* add_remove_scenery_standalone_start::update_header(wizard_header& page)
{
    const std::string& path = m_owner->path();
    if (!path.empty() && path != ins_destination) {
        ins_destination = path;
        UTL_log_printf(UTL_log_info, "DST", "Adding/removing scenery for %s", path.c_str());
    }
    page.title = translate_text("Skyloom 12 Installer");
    page.show_settings = 1;
    page.text = translate_text("Welcome to the Skyloom 12 Installer/Updater.") + " " +
                (m_upgrade ? translate_text("This installer will guide you through the process of upgrading your "
                                            "Skyloom 12 demo to a full installation of Skyloom.")
                           : translate_text("This installer will guide you through the process of adding and "
                                            "removing scenery."));
    page.back = parent->prev_step(this);
    page.next = parent->next_step(this);
    return this;
}

dvd_pick_scenery::dvd_pick_scenery(wizard_container* parent, std::string path)
    : wizard_func(parent, translate_text("Select a Skyloom Installation"),
                  "Select an Installation to Add or Remove Scenery"),
      path(std::move(path))
{
}

wizard_func* dvd_pick_scenery::enter()
{
    UTL_installer_server_list& list = ins_server_list();
    list.beta_install_name.clear();
    list.final_install_name.clear();
    list.servers.clear();
    return this;
}

wizard_func* dvd_pick_scenery::update_header(wizard_header& page)
{
    page.title = translate_text("Select a Skyloom Installation to Add or Remove Scenery");
    page.back = parent->prev_step(this);
    page.next = parent->next_step(this);
    // With exactly one known install the destination is forced to it. With two or more, the choice
    // is left to the picker, which receives ins_destination's address.
    if (ins_known_installs.size() == 1 && ins_destination != ins_known_installs.front()) {
        ins_destination = ins_known_installs.front();
        UTL_log_printf(UTL_log_info, "DST", "Defaulting to adding/removing scenery for %s", ins_destination.c_str());
    }
    // Next stays null until some destination exists, for example with no known installs and
    // nothing picked yet.
    if (ins_destination.empty())
        page.next = nullptr;
    return this;
}

gui_widget_controller* dvd_pick_scenery::build_screen_body()
{
    return new ins_ui_pick_dest(
            translate_text("The installer found the following copy of Skyloom 12 to add scenery to."),
            translate_text("Please select the copy of Skyloom you would like to add scenery to."), &ins_destination);
}

dvd_edit_scenery::dvd_edit_scenery(wizard_container* parent)
    : wizard_func(parent, translate_text("Select New Scenery"), "Select Scenery to Add or Remove")
{
}

wizard_func* dvd_edit_scenery::enter()
{
    // The scan runs before the totals, so ins_selection_totals describes this copy's installed
    // scenery when the map first shows.
    ins_scan_installed_scenery(false);
    ins_compute_selection_totals();
    return this;
}

wizard_func* dvd_edit_scenery::update_header(wizard_header& page)
{
    page.title = translate_text("Select Scenery");
    page.text = translate_text(
            "Click on the world map to select the scenery you would like to install. Scenery that you deselect will "
            "be removed; scenery that you select will be installed. If you fly into an area with no scenery "
            "installed, you will see only ocean.");
    page.back = parent->prev_step(this);
    // A null next holds the user on the map while the disk-space service reports too little room;
    // the picker's two texts show which case holds.
    page.next = ins_needed(ins_services().has_enough_disk_space, "disk-space check")() ? parent->next_step(this)
                                                                                          : nullptr;
    return this;
}

gui_widget_controller* dvd_edit_scenery::build_screen_body()
{
    return new ins_ui_scenery_picker(
            translate_text("You have enough free disk space to install this scenery."),
            translate_text("You do not have enough free disk space to install this scenery."));
}

// Back and other moves always leave (1). Only a forward move can be refused, and only when
// confirm_long_install returns false.
int dvd_edit_scenery::can_leave(int reason) { return reason == nav_forward ? confirm_long_install() : 1; }

bool dvd_edit_scenery::confirm_long_install()
{
    // Any source_kind other than 3 passes without asking, whatever the selection's size.
    if (ins_directory().source_kind != 3)
        return true;
    const double download_kb = ins_selection_totals.download_size;
    // The threshold is 30*1024*1024 = 31,457,280 in download_size's units. For example, 20,000,000
    // is below it and returns true at once, while 40,000,000 goes on to the dialog.
    if (30.0 * 1024 * 1024 > download_kb)
        return true;
    const ins_step_services& services = ins_services();
    // A rate of 0 (nothing measured) would divide by zero: count it as one byte a second.
    const double rate = std::max(1.0, ins_needed(services.transfer_rate, "transfer rate")());
    // The duration argument is download_kb * 1000 / rate. For example, 40,000,000 at a measured
    // rate of 1,000,000 gives 40,000; with no measurement the clamp to 1 gives 40,000,000,000.
    const std::string duration = ins_needed(services.format_duration, "duration format")(download_kb * 1000.0 / rate);
    // The size shown is the installed size, not the download size that triggered the warning, so
    // the two figures can differ.
    const std::string size = ins_needed(services.format_size, "size format")(ins_selection_totals.installed_size);
    ins_abort_question question;
    question.title = translate_text("LONG INSTALLATION TIME EXPECTED");
    std::string estimate;
    substitute_params_2(estimate,
                        translate_text("This will take approximately %1:time% to complete, and it will consume "
                                       "%2:disk space% on your hard drive."),
                        duration, size);
    question.message = translate_text("You have selected a very large amount of scenery to install.") + "\n\n" + estimate;
    question.stop_label = translate_text("Change Scenery");
    question.stop_text = translate_text("To select less scenery for a faster installation.");
    question.continue_label = translate_text("Continue Install");
    question.continue_text =
            translate_text("To keep your current scenery selection (and corresponding long installation time).");
    // A true answer from ask_abort makes this return false, which can_leave passes on to refuse
    // the forward move. A false answer lets the move go on.
    return !ins_needed(services.ask_abort, "abort dialog")(question);
}

dvd_done_scenery::dvd_done_scenery(wizard_container* parent, int upgrade)
    : wizard_func(parent, translate_text(upgrade ? "Upgrade Demo" : "Finish"),
                  upgrade ? "Scenery Installation Complete - Upgrade Your Demo" : "Scenery Installation Complete"),
      m_upgrade(upgrade)
{
}

dvd_done_scenery::~dvd_done_scenery() = default;

wizard_func* dvd_done_scenery::enter()
{
    // After a failure no update wizard is built, so the page keeps whatever m_update an earlier
    // successful visit left.
    if (parent->status() != 0)
        return this;
    // The old update wizard is destroyed before the new one is built, so two never exist at once,
    // and each successful visit gets one for the current ins_destination.
    m_update.reset();
    m_update = std::make_unique<net_update_wizard>(ins_destination, parent->back_target(), net_update_sim);
    // With the upgrade flag the update's first step replaces this page, so the user goes straight
    // into the simulator update after success.
    return m_upgrade ? m_update->first_step() : this;
}

wizard_func* dvd_done_scenery::update_header(wizard_header& page)
{
    page.title = translate_text("Finished Adding/Removing Scenery");
    page.back = parent->back_target();
    page.next = wizard_target_quit;
    // These two flags choose among four texts. For example, selected_count 3 with delete_count 0
    // gives the new-scenery text, and both at zero give the plain updated text.
    const bool fetched = ins_selection_totals.selected_count != 0;
    const bool deleted = ins_selection_totals.delete_count != 0;
    if (parent->status() == 0) {
        if (fetched)
            page.text = deleted ? translate_text("Scenery has been added/removed to match your choices on the map.")
                                : translate_text("New scenery has been installed to match your choices on the map.");
        else
            page.text = deleted ? translate_text("Scenery has been removed to match your choices on the map.")
                                : translate_text("Your scenery has been updated to match your choices on the map.");
        page.choice_labels = {translate_text("Check for Updates"), translate_text("Run Skyloom Now")};
        // m_update is set only by an enter that saw status 0; without it, the Check for Updates
        // choice gets a null target.
        page.choice_targets = {m_update ? m_update->first_step() : nullptr, wizard_target_launch};
        return this;
    }
    if (fetched)
        page.text = deleted ? translate_text("There were errors while adding and removing your scenery.")
                            : translate_text("There were errors while installing your scenery.");
    else
        page.text = deleted ? translate_text("There were errors while removing your scenery.")
                            : translate_text("There were errors while updating your scenery.");
    // The failure text is the attempted action, then the advice ins_failure_advice picks from the
    // status, then the technical detail built from the status message.
    page.text += " " +
                 ins_failure_advice(parent->status(),
                                    translate_text("Some of your scenery may not be usable. Please check your internet "
                                                   "connection and try again, or contact Quillon Research tech "
                                                   "support for help."),
                                    translate_text("Some of your scenery may not be usable. Please try the installer "
                                                   "again later or contact Quillon Research tech support for help.")) +
                 ins_technical_problem(parent->status_message());
    return this;
}

gui_widget_controller* dvd_done_scenery::build_screen_body()
{
    // Only a failed run shows the support widget; on success the page has no body and the choices
    // carry it.
    return parent->status() != 0 ? new ins_ui_get_support() : nullptr;
}

// Resetting the status means a later pass through the wizard starts from success, and enter then
// builds a fresh update wizard.
void dvd_done_scenery::leave() { parent->set_status(0, std::string()); }

add_remove_scenery_wizard::add_remove_scenery_wizard(const std::string& path, int upgrade, wizard_func* back_target)
    : wizard_collection(back_target), m_path(path), m_upgrade(upgrade)
{
    // Whether a path was given selects the plan. Each step the plan yields is appended in order
    // through add_step, and this wizard's own steps come from make_own_step.
    ins_build_planned_steps(this, add_remove_scenery_plan(!path.empty()), *this,
                            [this](wizard_func* step) { add_step(step); });
}

wizard_func* add_remove_scenery_wizard::make_own_step(own_step step)
{
    // The path goes to the pick page and the upgrade flag to the start and done pages. A plan
    // naming any other own step throws logic_error while the wizard is being constructed.
    switch (step) {
    case own_step::add_remove_scenery_standalone_start:
        return new add_remove_scenery_standalone_start(this, m_upgrade);
    case own_step::dvd_pick_scenery:
        return new dvd_pick_scenery(this, m_path);
    case own_step::dvd_edit_scenery:
        return new dvd_edit_scenery(this);
    case own_step::dvd_done_scenery:
        return new dvd_done_scenery(this, m_upgrade);
    default:
        throw std::logic_error("not a step of the scenery wizard");
    }
}
