/*
 * Implements the run wizard's only step, which fills ins_destination and asks for the launch
 * target. With exactly one registered copy it asks by itself once per visit; otherwise Continue
 * launches whichever copy the picker has written.
 */
#include "app/Installer-f/run_sim_wizard.h"

#include "app/Installer-f/ins_common/ins_ui_pick_dest.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_translation.h"

pick_run_sim::pick_run_sim(wizard_container* parent, int demo)
    : wizard_func(parent, translate_text("Run Skyloom"), "Run Skyloom"), demo(demo)
{
}

wizard_func* pick_run_sim::enter()
{
    // Resetting on entry gives every visit one launch of its own again.
    m_launch_asked = false;
    return this;
}

wizard_func* pick_run_sim::update_header(wizard_header& page)
{
    page.title = translate_text("Run Skyloom");
    page.back = parent->prev_step(this);
    page.next = parent->next_step(this);
    // A launch that was asked for by this step and came back failed: the
    // window has alerted; asking again every frame would alert every frame.
    if (ins_known_installs.size() == 1 && !m_launch_asked) {
        ins_destination = ins_known_installs.front();
        m_launch_asked = true;
        return wizard_target_launch;
    }
    // Here the step has several copies or has already asked once; Continue launches the picked
    // copy, and stays off while none is picked.
    page.next = ins_destination.empty() ? nullptr : wizard_target_launch;
    return this;
}

gui_widget_controller* pick_run_sim::build_screen_body()
{
    const std::string prompt =
        translate_text(demo == 1 ? "Please pick which copy of the Skyloom 12 demo you would like to run."
                                 : "Please pick which copy of Skyloom 12 you would like to run.");
    // The same prompt is passed for both of the picker's texts.
    return new ins_ui_pick_dest(prompt, prompt, &ins_destination);
}

run_sim_wizard::run_sim_wizard(wizard_func* back_target, int demo) : wizard_collection(back_target)
{
    add_step(new pick_run_sim(this, demo));
}
