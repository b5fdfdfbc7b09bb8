#pragma once
// The install-information step: fetches the server list and the install
// directory (download_directory) while its page shows how far the fetch has
// come, then hands over to the next step; a failure goes to the wizard's last
// step with its status. Back passes over it; every visit fetches afresh.
// Main thread only (a wizard step).
#include "app/Installer-f/ins_common/download_directory.h"
#include "app/Installer-f/ins_common/wizard_func.h"

#include <functional>
#include <memory>
#include <string>

// The wizard's texts, already translated.
struct install_info_texts {
    std::string title;
    std::string wait_text;    // while the server list is fetched
    std::string server_text;  // while the directory is fetched; "%1:…%" is the server's display name
    std::string percent_text; // above the progress bar then; "%1:…%" is the whole percentage
};

class any_get_install_info_net : public wizard_func {
public:
    // no_betas 0 lets the beta preference ("_get_beta") fetch the beta build:
    // the update wizard's form; the others pass 1.
    any_get_install_info_net(wizard_container* wizard, int no_betas, install_info_texts texts,
                             std::function<install_method_type()> method_function);

    wizard_func* update_header(wizard_header& page) override;
    wizard_func* enter() override;
    void leave() override;
    bool skip_when_going_back() override { return true; }

private:
    std::unique_ptr<download_directory> m_fetcher; // null when no fetch is under way
    bool m_betas_allowed;
    install_info_texts m_texts;
    std::function<install_method_type()> m_method_function;
    // The out-of-date alert of this fetch has been shown: it is not shown again
    // while the step stays current.
    bool m_too_old_shown = false;
};
