#include "app/Installer-f/ins_planned_steps.h"

#include "app/Installer-f/ins_common/ins_ui_eula.h"
#include "core/utils/UTL_translation.h"

#include <array>

namespace {

template <class... Visit>
struct overloaded : Visit... {
    using Visit::operator()...;
};
// Clang 14 does not deduce an aggregate's template arguments from its
// initialiser by itself.
template <class... Visit>
overloaded(Visit...) -> overloaded<Visit...>;

} // namespace

ins_step_services& ins_services()
{
    static ins_step_services services;
    return services;
}

planned_install_info ins_translated(const planned_install_info& plan)
{
    planned_install_info out = plan;
    out.title = translate_text(plan.title);
    // The waiting text, whole: "Contacting <site> to find ... server."
    out.wait_text_end = translate_text("Contacting") + " " + ins_web_site_name() + translate_text(plan.wait_text_end);
    out.server_text = translate_text(plan.server_text);
    out.percent_text = translate_text(plan.percent_text);
    return out;
}

planned_checksum ins_translated(const planned_checksum& plan)
{
    planned_checksum out = plan;
    out.title = translate_text(plan.title);
    out.text = translate_text(plan.text);
    for (std::size_t i = 0; i < plan.note.size(); ++i)
        out.text += (i == 0 ? "\n\n" : " ") + translate_text(plan.note[i]);
    out.note.clear();
    return out;
}

planned_pick_install ins_translated(const planned_pick_install& plan)
{
    planned_pick_install out = plan;
    for (std::string* text : {&out.default_name, &out.name_prompt, &out.folder_prompt, &out.enough_space_text,
                              &out.short_space_text})
        *text = translate_text(*text);
    return out;
}

planned_run_install ins_translated(const planned_run_install& plan)
{
    // The cancel and error dialogs show each choice as a button and a text
    // beside it that read as one sentence ("Continue" "the update."). The
    // same English words also stand alone (the wizard's "Continue", a popup's
    // "Cancel") and beside the other button ("the update."), which a language
    // with another word order cannot translate alike; so the dialogs' buttons
    // and the texts beside them are looked up under contexts of their own:
    // the buttons', the one beside the stop button, the one beside continue.
    const char* button = "abort dialog button";
    const char* stop = "beside the stop button";
    const char* go_on = "beside the continue button";
    // In the order of the record (ins_wizard_plans.h): the cancel question
    // and its two choices, the titles, the error texts and its two choices.
    const std::array<const char*, 13> contexts{"", button, stop, button, go_on, "", "",
                                               "", "", button, stop, button, go_on};
    planned_run_install out = plan;
    for (std::size_t i = 0; i < out.texts.size(); ++i)
        if (!out.texts[i].empty())
            out.texts[i] = translate_text(out.texts[i], contexts[i]);
    return out;
}

void ins_build_planned_steps(wizard_collection* wizard, const std::vector<planned_step>& plan,
                             ins_own_step_maker& own, const std::function<void(wizard_func*)>& add)
{
    ins_step_services& services = ins_services();
    for (const planned_step& entry : plan) {
        add(std::visit(
                overloaded{
                        [&](own_step step) { return own.make_own_step(step); },
                        [&](const planned_install_info& p) {
                            return ins_needed(services.install_info, "install-information step")(wizard, ins_translated(p));
                        },
                        [&](const planned_checksum& p) {
                            return ins_needed(services.checksum, "checksum step")(wizard, ins_translated(p));
                        },
                        [&](const planned_pick_install& p) {
                            return ins_needed(services.pick_install, "pick-install step")(wizard, ins_translated(p));
                        },
                        [&](const planned_run_install& p) {
                            return ins_needed(services.run_install, "run-install step")(wizard, ins_translated(p));
                        },
                        [&](const planned_licence&) { return static_cast<wizard_func*>(new see_eula(wizard)); },
                },
                entry));
    }
}
