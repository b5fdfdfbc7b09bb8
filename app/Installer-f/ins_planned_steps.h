#pragma once
// Builds a wizard's steps from its plan (ins_wizard_plans.h): the wizards'
// own steps directly, the shared steps (install information, checksum, pick
// install, run install) through the makers below, and the calls of the
// disk-space and dialog code the own steps use. The shared steps and those
// calls belong to other parts of the installer: the program's start-up fills
// this record with them (ins_install_step_services), tests with their own.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "app/Installer-f/ins_wizard_plans.h"

#include <functional>
#include <stdexcept>
#include <string>

class gui_widget_controller;

// A question of the abort dialog: true when the user chose to stop.
struct ins_abort_question {
    std::string title, message, stop_label, stop_text, continue_label, continue_text;
};

struct ins_step_services {
    // The shared steps, with the texts already translated.
    std::function<wizard_func*(wizard_collection*, const planned_install_info&)> install_info;
    std::function<wizard_func*(wizard_collection*, const planned_checksum&)> checksum;
    std::function<wizard_func*(wizard_collection*, const planned_pick_install&)> pick_install;
    std::function<wizard_func*(wizard_collection*, const planned_run_install&)> run_install;
    // The disk-space summary's answers (its screen is ins_ui_show_disk_space).
    std::function<bool()> has_enough_disk_space;
    std::function<std::string(double kilobytes)> format_size;
    std::function<std::string(double seconds)> format_duration;
    // The synchronous abort dialog.
    std::function<bool(const ins_abort_question&)> ask_abort;
    // Bytes per second of the last install-directory download.
    std::function<double()> transfer_rate;
};

ins_step_services& ins_services();

// The filled-in member; an empty one is a program error (std::logic_error),
// never a step or an answer left out.
template <class Function>
const Function& ins_needed(const Function& function, const char* what)
{
    if (!function)
        throw std::logic_error(std::string("the installer has no ") + what);
    return function;
}

// The plan's texts translated, as the shared steps take them.
planned_install_info ins_translated(const planned_install_info& plan);
planned_checksum ins_translated(const planned_checksum& plan);
planned_pick_install ins_translated(const planned_pick_install& plan);
planned_run_install ins_translated(const planned_run_install& plan);

// Makes the wizard's own steps; the shared steps go through ins_services().
class ins_own_step_maker {
public:
    virtual ~ins_own_step_maker() = default;
    virtual wizard_func* make_own_step(own_step step) = 0;
};

// Appends the plan's steps to the wizard in order through `add`.
void ins_build_planned_steps(wizard_collection* wizard, const std::vector<planned_step>& plan,
                             ins_own_step_maker& own, const std::function<void(wizard_func*)>& add);
