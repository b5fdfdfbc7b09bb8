/*
 * Chooses and enters the installer's top-level wizard. A scripted start with a path picks by its
 * flags. Otherwise the disc is scanned, and the presence of a disc, of registered copies and of a
 * single copy short of orbit textures decide between the full install, a scenery upgrade and the
 * two main menus. ins_enter_first_step then follows the hand-overs of each step's enter until one
 * keeps itself. installer_entry, reached through the shell's installer hook, holds the wizard for
 * the rest of the run and makes the main window on the reached step.
 */
#include "app/Installer-f/ins_first_wizard.h"

#include "app/Installer-f/add_remove_scenery_wizard.h"
#include "app/Installer-f/full_install_wizard.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_main_menus.h"
#include "app/Installer-f/net_update_wizard.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/shell/win_main.h"

#include <vector>

namespace {

// Fewer than 50 entries in the one copy's orbit textures (none when the
// folder is missing): a demo-sized copy that the scenery wizard upgrades.
bool one_copy_needs_upgrade()
{
    // With no copy or several copies the upgrade path is never taken.
    if (ins_known_installs.size() != 1)
        return false;
    std::vector<std::string> names;
    std::vector<int> kinds;
    // Only files are counted: 49 of them gives an upgrade, 50 does not.
    return FILE_list_directory(ins_known_installs.front() + "Resources/bitmaps/Earth Orbit Textures/", FILE_kind_file,
                               names, kinds) < 50;
}

void log_choice(const char* text) { UTL_log_printf(UTL_log_debug, "INS", "%s", text); }

// The wizard and the window, kept for the rest of the run.
class installer_entry final : public app_installer {
public:
    void choose_first_wizard(const scripted_start& start) override { m_wizard = ins_choose_first_wizard(start); }
    gui_widget_controller* enter_first_step_and_make_window() override
    {
        // Without a chosen wizard the shell gets no window.
        if (!m_wizard)
            return nullptr;
        return new ins_ui_main(ins_enter_first_step(*m_wizard));
    }

private:
    std::unique_ptr<wizard_collection> m_wizard;
};

} // namespace

std::unique_ptr<wizard_collection> ins_choose_first_wizard(const scripted_start& start,
                                                           const UTL_installer_drive_lister& drives)
{
    // Only a non-empty path makes the start scripted. scenery_update is tested first, so it wins
    // when both flags are set; with neither set the simulator itself is updated.
    if (!start.path.empty()) {
        if (start.scenery_update) {
            log_choice("Scripted start as: scenery update\n");
            return std::make_unique<net_update_wizard>(start.path, nullptr, net_update_scenery);
        }
        if (start.scenery_add_remove) {
            log_choice("Scripted start as: scenery add/remove\n");
            // The upgrade flag becomes the wizard's 1 or 0 argument; the unscripted upgrade paths
            // pass 1.
            return std::make_unique<add_remove_scenery_wizard>(start.path, start.upgrade ? 1 : 0, nullptr);
        }
        log_choice("Scripted start as: sim update\n");
        return std::make_unique<net_update_wizard>(start.path, nullptr, net_update_sim);
    }
    ins_detect_dvd(drives);
    const bool upgrade = one_copy_needs_upgrade();
    const UTL_installer_directory& directory = ins_directory();
    // A disc counts only when both its root and a non-zero version are known.
    if (!directory.disc_root.empty() && directory.disc_version != 0) {
        if (ins_known_installs.empty()) {
            log_choice("Unscripted start as: full DVD install - user has DVD and no installs.\n");
            return std::make_unique<full_install_wizard>(nullptr, 0);
        }
        if (upgrade) {
            log_choice("Unscripted start as: add remove/scenery - user needs to upgrade has a DVD\n");
            return std::make_unique<add_remove_scenery_wizard>(ins_known_installs.front(), 1, nullptr);
        }
        log_choice("Unscripted start as: main menu for user with a DVD.\n");
        // A disc plus copies that need no upgrade lead to the main menu, which keeps the same
        // drive lister for its own later scans.
        return std::make_unique<main_menu_existing_install_wizard>(drives);
    }
    if (ins_known_installs.empty()) {
        log_choice("Unscripted start as: brand new install (no DVD, no installs\n");
        return std::make_unique<main_menu_brand_new_wizard>();
    }
    if (upgrade) {
        log_choice("Unscripted start as: add remove scenery to upgrade existing install - user probably has a "
                   "product purchase\n");
        return std::make_unique<add_remove_scenery_wizard>(ins_known_installs.front(), 1, nullptr);
    }
    log_choice("Unscripted start as: existing install main menu");
    return std::make_unique<main_menu_existing_install_wizard>(drives);
}

wizard_func* ins_enter_first_step(wizard_collection& wizard)
{
    UTL_installer_read_known_installs();
    wizard_func* step = wizard.first_step();
    // Entering may hand over to another step, which is entered in turn. The loop ends at the first
    // step whose enter returns itself.
    for (;;) {
        wizard_func* entered = step;
        step = entered->enter();
        // Each step reached is logged by its untranslated title, including the final one.
        UTL_log_printf(UTL_log_debug, "WIZ", "Starting installer... opening wizard step \"%s\"", step->title.c_str());
        if (step == entered)
            return step;
    }
}

void ins_install_first_wizard_hook()
{
    app_service_hooks().installer.install([] {
        // The entry is made on the first call and then kept until the program ends; every call
        // returns the same object.
        static installer_entry entry;
        return static_cast<app_installer*>(&entry);
    });
}
