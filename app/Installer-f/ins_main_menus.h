#pragma once
// The two main menus: the one for a computer without a registered copy
// (install the demo or the product) and the one for a computer with one
// (run, change scenery, update, update scenery, install a second copy).
// Each menu makes its sub-wizards once, with the menu step as their back
// target; choices whose wizard is not part of the program yet lead nowhere.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/installer/UTL_installer.h"

#include <memory>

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
    // The full-install and demo-install wizards are not part of the program
    // yet: their choices have no target.
    wizard_func* full_install_first_step() { return nullptr; }
    wizard_func* demo_install_first_step() { return nullptr; }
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

    run_sim_wizard* run_wizard() const { return m_run.get(); }

private:
    // The simulator update, the scenery update, the scenery wizard and the
    // second copy are not part of the program yet.
    std::unique_ptr<run_sim_wizard> m_run;
};
