/*
 * Supplies the own steps of the full-install and demo-install wizards and builds each wizard from
 * its step plan. In the full install, the welcome page detects the disc and reads known installs.
 * The scenery page scans the destination and gates Next on disk space and the long-install check
 * shared with the scenery wizard. The done page reports and, after success, prepares a simulator
 * update. The demo's done page only reports. The steps share ins_destination, ins_directory(),
 * ins_selection_totals and the wizard's status and extra value, which the done pages' leave
 * resets.
 */
#include "app/Installer-f/full_install_wizard.h"

#include "app/Installer-f/add_remove_scenery_wizard.h"
#include "app/Installer-f/ins_common/ins_ui_get_support.h"
#include "app/Installer-f/ins_last_page.h"
#include "app/Installer-f/ins_ui_scenery_picker.h"
#include "app/Installer-f/net_update_wizard.h"
#include "core/debug/UTL_log.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/ui/app_ui_state.h"
#include "core/utils/UTL_translation.h"

#include <stdexcept>
#include <thread>

dvd_start::dvd_start(wizard_container* parent) : wizard_func(parent, translate_text("Welcome"), "Main Menu - DVD") {}

wizard_func* dvd_start::enter()
{
    UTL_installer_read_known_installs();
    ins_destination.clear();
    return this;
}

wizard_func* dvd_start::update_header(wizard_header& page)
{
    // The flag is taken by reference so that resetting it consumes the arrival once; the directory
    // is emptied first, so nothing from the previous disc survives detection.
    int& media_arrived = app_shell_ui().media_arrived;
    if (media_arrived) {
        media_arrived = 0;
        ins_directory().clear();
        ins_detect_dvd();
    } else if (ins_directory().source_kind == 0) {
        ins_detect_dvd();
    }
    page.title = translate_text("Skyloom 12 Installer/Updater");
    page.back = parent->prev_step(this);
    page.show_settings = 1;
    const UTL_installer_directory& directory = ins_directory();
    // The text naming source_folder needs either a known install or a disc root with a nonzero
    // version. For example, an empty disc_root with no known installs falls back to the generic
    // text.
    if (!ins_known_installs.empty() || (!directory.disc_root.empty() && directory.disc_version != 0))
        substitute_params_1(page.text,
                            translate_text("Welcome to the Skyloom 12 Installer. This installer will guide you "
                                           "through the process of installing %1:install name%."),
                            directory.source_folder);
    else
        page.text = translate_text("Welcome to the Skyloom 12 Installer. This installer will guide you through the "
                                   "process of installing Skyloom 12.");
    page.next = parent->next_step(this);
    return this;
}

dvd_scenery_install::dvd_scenery_install(wizard_container* parent)
    : wizard_func(parent, translate_text("Select Scenery"), "DVD Scenery Selection")
{
}

wizard_func* dvd_scenery_install::enter()
{
    // The loop blocks this step until the scan stops reporting working, yielding between polls.
    // cursor and progress exist only to satisfy the call and are dropped afterwards.
    int cursor = 0;
    float progress = 0.0f;
    int result;
    // The scan's threads do the reading; the window does not draw meanwhile.
    while ((result = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working)
        std::this_thread::yield();
    // A file that could not be read stays unmatched (it is fetched again);
    // the failed scan's pipeline is taken down rather than polled for ever.
    if (result == ins_scan_failed)
        ins_scan_stop();
    // The totals are computed once the scan has ended, whether it finished or failed.
    ins_compute_selection_totals();
    return this;
}

wizard_func* dvd_scenery_install::update_header(wizard_header& page)
{
    page.text = translate_text(
            "Click on the world map to select the scenery you would like to install. You can use this installer to "
            "add or remove scenery later. If you fly into an area with no scenery installed, you will see only "
            "ocean.");
    page.title = translate_text("Select Scenery");
    page.back = parent->prev_step(this);
    // Next stays null while the disk-space service reports too little room.
    page.next = ins_needed(ins_services().has_enough_disk_space, "disk-space check")() ? parent->next_step(this)
                                                                                          : nullptr;
    return this;
}

gui_widget_controller* dvd_scenery_install::build_screen_body()
{
    return new ins_ui_scenery_picker(
            translate_text("You have enough free disk space to install Skyloom 12 with the selected scenery."),
            translate_text("You do not have enough free disk space to install Skyloom 12 with the selected scenery; "
                           "change the install location to another hard drive or select less scenery."));
}

int dvd_scenery_install::can_leave(int reason)
{
    // This reuses the scenery wizard's check, so both wizards warn at the same threshold; Back
    // never asks.
    return reason == nav_forward ? dvd_edit_scenery::confirm_long_install() : 1;
}

dvd_done_install::dvd_done_install(wizard_container* parent)
    : wizard_func(parent, translate_text("Finish"), "DVD Installation Complete")
{
}

dvd_done_install::~dvd_done_install() = default;

wizard_func* dvd_done_install::enter()
{
    // After a failure no update wizard is made, and the page's choices are not built.
    if (parent->status() != 0)
        return this;
    // The previous update wizard goes before a new one is built for the current destination. Its
    // back target is this wizard's first step.
    m_update.reset();
    UTL_log_printf(UTL_log_info, "DST", "Beginning update of %s", ins_destination.c_str());
    m_update = std::make_unique<net_update_wizard>(ins_destination, parent->first_step(), net_update_sim);
    return this;
}

wizard_func* dvd_done_install::update_header(wizard_header& page)
{
    // Back restarts this wizard at its first step, not at the previous page.
    page.back = parent->first_step();
    page.next = wizard_target_quit;
    page.title = translate_text("Finished Installing Skyloom");
    if (parent->status() == 0) {
        page.text = translate_text("Installation was successful.");
        // Check for Updates is offered only when source_kind is 2; Run is offered on every
        // success.
        if (ins_directory().source_kind == 2) {
            page.choice_labels.push_back(translate_text("Check for Updates"));
            page.choice_targets.push_back(m_update ? m_update->first_step() : nullptr);
        }
        page.choice_labels.push_back(translate_text("Run Skyloom Now"));
        page.choice_targets.push_back(wizard_target_launch);
        return this;
    }
    std::string advice;
    const int extra = parent->get_extra();
    // An extra value other than 0 or 2 replaces the status-based advice with the scenery-download
    // text. For example, extra 1 gives that text, while extra 2 falls through to
    // ins_failure_advice.
    if (extra != 0 && extra != 2)
        advice = translate_text("The simulator has been installed, but some scenery files could not be downloaded. "
                                "You can attempt to download the missing scenery later by picking \"Add or Remove "
                                "Scenery\" in the installer.");
    else
        advice = ins_failure_advice(parent->status(),
                                    translate_text("Please check your internet connection and try again, or contact "
                                                   "Quillon Research tech support for help."),
                                    translate_text("Please try the installer again later or contact Quillon Research "
                                                   "tech support for help."));
    page.text = translate_text("There was a problem installing Skyloom 12.") + " " + advice +
                ins_technical_problem(parent->status_message());
    return this;
}

gui_widget_controller* dvd_done_install::build_screen_body()
{
    return parent->status() != 0 ? new ins_ui_get_support() : nullptr;
}

void dvd_done_install::leave()
{
    // Both values are reset, so a later visit does not show this failure again and enter can build
    // an update wizard.
    parent->set_status(0, std::string());
    parent->set_extra(0);
}

demo_done::demo_done(wizard_container* parent)
    : wizard_func(parent, translate_text("Finish"), "Finished Demo Installation")
{
}

wizard_func* demo_done::update_header(wizard_header& page)
{
    // Back is null, so the demo's last page offers no way back.
    page.back = nullptr;
    page.next = wizard_target_quit;
    page.title = translate_text("Finished Web Demo Install");
    if (parent->status() == 0) {
        // The path keeps '/', as stored.
        substitute_params_1(page.text,
                            translate_text("The Skyloom 12 Demo has finished installing at: %1:file path%."),
                            ins_destination);
        page.choice_labels = {translate_text("Fly Skyloom 12 Now")};
        page.choice_targets = {wizard_target_launch};
        return this;
    }
    // On failure the whole text is the advice picked from the status, followed by the technical
    // detail.
    page.text = ins_failure_advice(parent->status(),
                                   translate_text("There was a problem installing the Skyloom 12 Demo. Please check "
                                                  "your internet connection and try again, or contact Quillon "
                                                  "Research tech support for help."),
                                   translate_text("There was a problem installing the Skyloom 12 Demo. Please try the "
                                                  "demo installer again later or contact Quillon Research tech "
                                                  "support for help.")) +
                ins_technical_problem(parent->status_message());
    return this;
}

gui_widget_controller* demo_done::build_screen_body()
{
    return parent->status() != 0 ? new ins_ui_get_support() : nullptr;
}

void demo_done::leave() { parent->set_status(0, std::string()); }

full_install_wizard::full_install_wizard(wizard_func* back_target, int from_menu) : wizard_collection(back_target)
{
    // from_menu selects the plan; the own steps it names come from make_own_step and are appended
    // in plan order.
    ins_build_planned_steps(this, full_install_plan(from_menu), *this, [this](wizard_func* step) { add_step(step); });
}

wizard_func* full_install_wizard::make_own_step(own_step step)
{
    // Only the three full-install steps are built here; any other step throws logic_error during
    // construction.
    switch (step) {
    case own_step::dvd_start:
        return new dvd_start(this);
    case own_step::dvd_scenery_install:
        return new dvd_scenery_install(this);
    case own_step::dvd_done_install:
        return new dvd_done_install(this);
    default:
        throw std::logic_error("not a step of the full install");
    }
}

demo_install_wizard::demo_install_wizard(wizard_func* back_target) : wizard_collection(back_target)
{
    ins_build_planned_steps(this, demo_install_plan(), *this, [this](wizard_func* step) { add_step(step); });
}

wizard_func* demo_install_wizard::make_own_step(own_step step)
{
    // The demo plan may name only demo_done as an own step; any other throws logic_error.
    if (step != own_step::demo_done)
        throw std::logic_error("not a step of the demo install");
    return new demo_done(this);
}
