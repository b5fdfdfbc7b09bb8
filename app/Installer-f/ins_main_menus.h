#pragma once
// The two main menus: the one for a computer without a registered copy
// (install the demo or the product) and the one for a computer with one
// (run, change scenery, update, update scenery, install a second copy).
// Each menu makes its sub-wizards once, with the menu step as their back
// target, and every choice leads to the first step of its sub-wizard.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/installer/UTL_installer.h"

#include <memory>

class add_remove_scenery_wizard;
class demo_install_wizard;
class full_install_wizard;
class net_update_wizard;
class run_sim_wizard;
class main_menu_brand_new_wizard;
class main_menu_existing_install_wizard;

class main_menu_brand_new : public wizard_func {
public:
    explicit main_menu_brand_new(main_menu_brand_new_wizard* owner);
    wizard_func* update_header(wizard_header& page) override;

private:
    main_menu_brand_new_wizard* m_owner;
};

class main_menu_brand_new_wizard : public wizard_collection {
public:
    main_menu_brand_new_wizard();
    ~main_menu_brand_new_wizard() override;

    full_install_wizard* full_install() const { return m_full.get(); }
    demo_install_wizard* demo_install() const { return m_demo.get(); }

private:
    std::unique_ptr<full_install_wizard> m_full;
    std::unique_ptr<demo_install_wizard> m_demo;
};

class main_menu_existing_install : public wizard_func {
public:
    main_menu_existing_install(main_menu_existing_install_wizard* owner, UTL_installer_drive_lister drives);
    // Reads the registry of installations again.
    wizard_func* enter() override;
    // Scans the disc while the install directory record is unfilled, and
    // once more, on an emptied record, after a disc arrived.
    wizard_func* update_header(wizard_header& page) override;

private:
    main_menu_existing_install_wizard* m_owner;
    UTL_installer_drive_lister m_drives;
};

class main_menu_existing_install_wizard : public wizard_collection {
public:
    // `drives` lists the machine's disc drives (tests give their own).
    explicit main_menu_existing_install_wizard(UTL_installer_drive_lister drives = platform::optical_drive_roots);
    ~main_menu_existing_install_wizard() override;

    net_update_wizard* sim_update() const { return m_sim_update.get(); }
    net_update_wizard* scenery_update() const { return m_scenery_update.get(); }
    run_sim_wizard* run_wizard() const { return m_run.get(); }
    add_remove_scenery_wizard* scenery_wizard() const { return m_scenery.get(); }
    full_install_wizard* second_copy() const { return m_second_copy.get(); }

private:
    std::unique_ptr<net_update_wizard> m_sim_update;
    std::unique_ptr<net_update_wizard> m_scenery_update;
    std::unique_ptr<run_sim_wizard> m_run;
    std::unique_ptr<add_remove_scenery_wizard> m_scenery;
    std::unique_ptr<full_install_wizard> m_second_copy;
};
