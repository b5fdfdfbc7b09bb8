#pragma once
// The network update: brings an installed copy up to date. Welcome (with the
// betas choice) → [the copy, when no path was given] → install information →
// checksum scan → disk check (passed by itself when nothing is to be
// fetched) → install → result. Three kinds: the demo (simulator files only),
// the simulator (everything) and the scenery (scenery and extras).
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "app/Installer-f/ins_planned_steps.h"
#include "app/Installer-f/ins_wizard_plans.h"
#include "core/GUI/gui_widget_controller.h"

#include <string>

class net_update_wizard;

class net_start : public wizard_func {
public:
    explicit net_start(net_update_wizard* owner);
    // Reads the registry of installations again.
    wizard_func* enter() override;
    // Chooses the copy (the wizard's path, else the only registered copy,
    // else none) and logs when the choice changes.
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;

private:
    net_update_wizard* m_owner;
};

class net_pick_dest : public wizard_func {
public:
    explicit net_pick_dest(wizard_container* parent);
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
};

class net_check_disk : public wizard_func {
public:
    explicit net_check_disk(wizard_container* parent);
    // Scans the copy's scenery into the cell grids and computes the totals.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
};

class net_done : public wizard_func {
public:
    explicit net_done(wizard_container* parent);
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Clears the wizard's status.
    void leave() override;
};

// The welcome screen: the betas box bound to the flag, and "Learn More".
class ins_ui_net_start : public gui_layout_widget_controller {
public:
    explicit ins_ui_net_start(int* betas);
    // Any command opens the betas information page.
    void run_command(int id) override;
};

class net_update_wizard : public wizard_collection, private ins_own_step_maker {
public:
    using install_type = net_update_type;

    net_update_wizard(const std::string& path, wizard_func* back_target, install_type type);

    const std::string& path() const { return m_path; }
    install_type type() const { return m_type; }

private:
    wizard_func* make_own_step(own_step step) override;

    std::string m_path;
    install_type m_type;
};
