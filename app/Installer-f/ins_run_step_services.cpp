/*
 * Fills every member of the step services record with lambdas. These build the installer's
 * concrete shared steps from the planned structures and forward the disk-space, format,
 * abort-dialog and transfer-rate questions to their functions. Calling it again replaces the
 * earlier members.
 */
#include "app/Installer-f/ins_run_step_services.h"

#include "app/Installer-f/ins_common/any_checksum.h"
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_pick_install.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_common/ins_sync_dialogs.h"
#include "app/Installer-f/ins_planned_steps.h"
#include "core/installer/ins_globals.h"

void ins_install_run_step_services()
{
    ins_step_services& services = ins_services();
    services.install_info = [](wizard_collection* wizard, const planned_install_info& plan) -> wizard_func* {
        // Copied out so the callback holds its own method value and never reads the plan reference
        // after this step is made.
        const install_method_type method = plan.method;
        return new any_get_install_info_net(wizard, plan.no_betas,
                                            {plan.title, plan.wait_text_end, plan.server_text, plan.percent_text},
                                            [method] { return method; });
    };
    services.checksum = [](wizard_collection* wizard, const planned_checksum& plan) -> wizard_func* {
        return new any_checksum(wizard, {plan.sim_files, plan.scenery_files, plan.extras, plan.existence_only},
                                {plan.title, plan.text});
    };
    services.pick_install = [](wizard_collection* wizard, const planned_pick_install& plan) -> wizard_func* {
        return new any_pick_install(wizard, plan.require_space, plan.sim_only,
                                    {plan.default_name, plan.name_prompt, plan.folder_prompt, plan.enough_space_text,
                                     plan.short_space_text});
    };
    services.run_install = [](wizard_collection* wizard, const planned_run_install& plan) -> wizard_func* {
        // Hands the first thirteen texts over in order, 0 through 12.
        const auto& t = plan.texts;
        return new any_run_install(wizard, plan.new_install,
                                   {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12]},
                                   plan.receipt_kind);
    };
    services.has_enough_disk_space = [] { return ins_has_enough_disk_space(); };
    // Both formats narrow the double to float before formatting.
    services.format_size = [](double kilobytes) { return ins_format_size(static_cast<float>(kilobytes)); };
    services.format_duration = [](double seconds) { return ins_format_duration(static_cast<float>(seconds)); };
    services.ask_abort = [](const ins_abort_question& q) {
        // Passes the question's six texts in its field order and returns the dialog's answer as it
        // comes.
        return ins_show_abort_dialog(q.title, q.message, q.stop_label, q.stop_text, q.continue_label,
                                     q.continue_text);
    };
    // Reads the global at each call, so the rate follows the latest download rather than the value
    // at start-up.
    services.transfer_rate = [] { return static_cast<double>(ins_transfer_rate); };
}
