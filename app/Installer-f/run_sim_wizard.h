#pragma once
// The wizard that starts an installed copy of the simulator: its one step
// launches the only registered copy at once, or shows the destination
// picker and launches the copy the user picks with Continue.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"

class pick_run_sim : public wizard_func {
public:
    pick_run_sim(wizard_container* parent, int demo);

    // With exactly one registered copy: that copy, launched at once; after a
    // failed launch the step stops launching by itself until entered again
    // and offers Continue instead.
    wizard_func* update_header(wizard_header& page) override;
    wizard_func* enter() override;
    gui_widget_controller* build_screen_body() override;

    int demo; // 1 when the wizard was made for the demo

private:
    bool m_launch_asked = false; // this visit asked for the launch by itself already
};

class run_sim_wizard : public wizard_collection {
public:
    run_sim_wizard(wizard_func* back_target, int demo);
};
