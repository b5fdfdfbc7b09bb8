#pragma once
// The two wizards that install a new copy: the full product (from the
// network or an installation disc, with the scenery chosen on the world map)
// and the free demo (from the network, simulator files only), with their own
// steps: the disc start's welcome, the scenery choice and the last pages.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "app/Installer-f/ins_planned_steps.h"

#include <memory>

class net_update_wizard;

// The welcome page of a disc start; re-reads the drives after a disc arrived.
class dvd_start : public wizard_func {
public:
    explicit dvd_start(wizard_container* parent);
    // Reads the registry again and empties the destination.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
};

class dvd_scenery_install : public wizard_func {
public:
    explicit dvd_scenery_install(wizard_container* parent);
    // Scans the destination against the install directory and computes the totals.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Next asks the long-installation warning.
    int can_leave(int reason) override;
};

class dvd_done_install : public wizard_func {
public:
    explicit dvd_done_install(wizard_container* parent);
    ~dvd_done_install() override;
    // After success: a new simulator update of the new copy.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Clears the wizard's status and extra value.
    void leave() override;

    net_update_wizard* update_wizard() const { return m_update.get(); }

private:
    std::unique_ptr<net_update_wizard> m_update;
};

class demo_done : public wizard_func {
public:
    explicit demo_done(wizard_container* parent);
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Clears the wizard's status.
    void leave() override;
};

class full_install_wizard : public wizard_collection, private ins_own_step_maker {
public:
    // from_menu 0: a disc start, beginning with the welcome page.
    full_install_wizard(wizard_func* back_target, int from_menu);

private:
    wizard_func* make_own_step(own_step step) override;
};

class demo_install_wizard : public wizard_collection, private ins_own_step_maker {
public:
    explicit demo_install_wizard(wizard_func* back_target);

private:
    wizard_func* make_own_step(own_step step) override;
};
