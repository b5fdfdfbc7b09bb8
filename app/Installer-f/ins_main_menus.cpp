/*
 * Builds the two one-step main-menu wizards. Each constructor adds its menu step first, then makes
 * its sub-wizards with that step as back target, so Back from a sub-wizard's first step returns to
 * the menu. The sub-wizards are held by unique_ptr members, not in the step list. Each frame, the
 * menu step fills in the title, text, settings button and choice buttons. Choice targets are the
 * sub-wizards' first steps, matched to the labels by position.
 */
#include "app/Installer-f/ins_main_menus.h"

#include "app/Installer-f/add_remove_scenery_wizard.h"
#include "app/Installer-f/full_install_wizard.h"
#include "app/Installer-f/net_update_wizard.h"
#include "app/Installer-f/run_sim_wizard.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/ui/app_ui_state.h"
#include "core/utils/UTL_translation.h"

main_menu_brand_new::main_menu_brand_new(main_menu_brand_new_wizard* owner)
    : wizard_func(owner, translate_text("Welcome"), "Main Menu - No Existing Installation"), m_owner(owner)
{
}

wizard_func* main_menu_brand_new::update_header(wizard_header& page)
{
    page.title = translate_text("Skyloom 12 Installer");
    page.show_settings = 1;
    page.text = translate_text(
                    "Welcome to Skyloom 12. This installer will guide you through the process of installing Skyloom.") +
                "\n\n" + translate_text("What would you like to install?");
    page.choice_labels = {translate_text("Install a Free Demo of Skyloom"),
                          translate_text("Install a Skyloom Product Purchase")};
    // The targets follow the label order, demo then full install, although the constructor makes
    // the full install first.
    page.choice_targets = {m_owner->demo_install()->first_step(), m_owner->full_install()->first_step()};
    return this;
}

main_menu_brand_new_wizard::main_menu_brand_new_wizard() : wizard_collection(nullptr)
{
    // The step is added before the sub-wizards are made so it can serve as their back target.
    wizard_func* menu = add_step(new main_menu_brand_new(this));
    // Passes 1 here and for the second copy; the unscripted start with a disc and no copies passes
    // 0.
    m_full = std::make_unique<full_install_wizard>(menu, 1);
    m_demo = std::make_unique<demo_install_wizard>(menu);
}

main_menu_brand_new_wizard::~main_menu_brand_new_wizard() = default;

main_menu_existing_install::main_menu_existing_install(main_menu_existing_install_wizard* owner,
                                                       UTL_installer_drive_lister drives)
    : wizard_func(owner, translate_text("Welcome"), "Main Menu - Existing Full Installation"), m_owner(owner),
      m_drives(std::move(drives))
{
}

wizard_func* main_menu_existing_install::enter()
{
    // The registry is read on every entry, including a return from a sub-wizard.
    UTL_installer_read_known_installs();
    return this;
}

wizard_func* main_menu_existing_install::update_header(wizard_header& page)
{
    // Taken by reference so the shared flag can be reset. A disc arrival is handled once: the flag
    // is cleared, the directory record emptied and the disc scanned again.
    int& media_arrived = app_shell_ui().media_arrived;
    if (media_arrived) {
        media_arrived = 0;
        ins_directory().clear();
        ins_detect_dvd(m_drives);
    } else if (ins_directory().source_kind == 0) {
        ins_detect_dvd(m_drives);
    }
    page.title = translate_text("Skyloom 12 Installer/Updater");
    page.show_settings = 1;
    page.text = translate_text("You already have Skyloom 12 installed on this computer. What would you like to do?");
    page.choice_labels = {translate_text("Run Skyloom Now"), translate_text("Add or Remove Scenery"),
                          translate_text("Update Skyloom"), translate_text("Update Scenery Online"),
                          translate_text("Install a Second Copy of Skyloom")};
    // Five targets in the label order: run, scenery, simulator update, scenery update, second
    // copy.
    page.choice_targets = {m_owner->run_wizard()->first_step(), m_owner->scenery_wizard()->first_step(),
                           m_owner->sim_update()->first_step(), m_owner->scenery_update()->first_step(),
                           m_owner->second_copy()->first_step()};
    return this;
}

main_menu_existing_install_wizard::main_menu_existing_install_wizard(UTL_installer_drive_lister drives)
    : wizard_collection(nullptr)
{
    wizard_func* menu = add_step(new main_menu_existing_install(this, std::move(drives)));
    // These sub-wizards get an empty path here, unlike the scripted start, which passes the copy's
    // path.
    m_sim_update = std::make_unique<net_update_wizard>(std::string(), menu, net_update_sim);
    m_scenery_update = std::make_unique<net_update_wizard>(std::string(), menu, net_update_scenery);
    m_run = std::make_unique<run_sim_wizard>(menu, 0);
    m_scenery = std::make_unique<add_remove_scenery_wizard>(std::string(), 0, menu);
    m_second_copy = std::make_unique<full_install_wizard>(menu, 1);
}

main_menu_existing_install_wizard::~main_menu_existing_install_wizard() = default;
