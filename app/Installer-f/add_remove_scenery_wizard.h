#pragma once
// The add/remove-scenery wizard: finds the copy, fetches the install
// directory, scans the installed scenery, shows the world map with the
// installed regions selected, installs what was newly selected and deletes
// what was deselected, and reports. With the upgrade flag (a demo turning
// into a full copy) success hands over at once to the simulator update.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "app/Installer-f/ins_planned_steps.h"

#include <memory>
#include <string>

class add_remove_scenery_wizard;
class net_update_wizard;

class add_remove_scenery_standalone_start : public wizard_func {
public:
    add_remove_scenery_standalone_start(add_remove_scenery_wizard* owner, int upgrade);
    // Takes the wizard's path as the destination (logged when it changes).
    wizard_func* update_header(wizard_header& page) override;

private:
    add_remove_scenery_wizard* m_owner;
    int m_upgrade;
};

class dvd_pick_scenery : public wizard_func {
public:
    dvd_pick_scenery(wizard_container* parent, std::string path);
    // Empties the server list's folders and servers, so that the list is fetched again.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;

    std::string path;
};

class dvd_edit_scenery : public wizard_func {
public:
    explicit dvd_edit_scenery(wizard_container* parent);
    // Scans the copy's scenery into the cell grids and computes the totals.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Next asks the long-installation warning; other moves never ask.
    int can_leave(int reason) override;

    // True when the selection may go on: no network download of the full
    // product, or one under 30 GiB, or the user chose "Continue Install".
    static bool confirm_long_install();
};

class dvd_done_scenery : public wizard_func {
public:
    dvd_done_scenery(wizard_container* parent, int upgrade);
    ~dvd_done_scenery() override;
    // After success: a new simulator update for the copy; with the upgrade
    // flag its first step at once.
    wizard_func* enter() override;
    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Clears the wizard's status.
    void leave() override;

    net_update_wizard* update_wizard() const { return m_update.get(); }

private:
    int m_upgrade;
    std::unique_ptr<net_update_wizard> m_update;
};

class add_remove_scenery_wizard : public wizard_collection, private ins_own_step_maker {
public:
    add_remove_scenery_wizard(const std::string& path, int upgrade, wizard_func* back_target);

    const std::string& path() const { return m_path; }

private:
    wizard_func* make_own_step(own_step step) override;

    std::string m_path;
    int m_upgrade;
};
