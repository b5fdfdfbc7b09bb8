#include "app/Installer-f/ins_common/any_get_install_info_net.h"

#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_outdated_alert.h"
#include "core/ui/shell/win_main.h"
#include "core/utils/UTL_translation.h"

#include <cstdio>

any_get_install_info_net::any_get_install_info_net(wizard_container* wizard, int no_betas, install_info_texts texts,
                                                   std::function<install_method_type()> method_function)
    : wizard_func(wizard, translate_text("Check Servers"), "Get Installation Info from Internet"),
      m_betas_allowed(no_betas == 0), m_texts(std::move(texts)), m_method_function(std::move(method_function))
{
}

wizard_func* any_get_install_info_net::enter()
{
    // A disc already gave the full product's directory: nothing to fetch.
    if (m_method_function() == install_method_full_product && ins_directory().source_kind == 2)
        return parent->next_step(this);
    return this;
}

void any_get_install_info_net::leave()
{
    m_fetcher.reset();
    m_too_old_shown = false;
}

wizard_func* any_get_install_info_net::update_header(wizard_header& page)
{
    page.title = m_texts.title;
    page.back = parent->prev_step(this);
    page.next = nullptr;
    const install_method_type method = m_method_function();
    if (!m_fetcher) {
        m_fetcher = std::make_unique<download_directory>(method, m_betas_allowed && ins_get_betas != 0);
        m_too_old_shown = false;
    }

    // The page shows the state found at the start of the frame; a change shows on the next.
    switch (m_fetcher->state()) {
    case fetch_state::request_server_list:
    case fetch_state::read_server_list:
        page.text = m_texts.wait_text;
        page.progress = m_fetcher->progress() * 0.01f;
        m_fetcher->do_work();
        break;
    case fetch_state::read_directory: {
        // One reading for the bar and its line: the HTTP thread moves it meanwhile.
        const float progress = m_fetcher->progress();
        char percent[16];
        std::snprintf(percent, sizeof percent, "%d", static_cast<int>(progress));
        substitute_params_1(page.progress_text, m_texts.percent_text, percent);
        page.progress = progress * 0.01f;
        const auto& servers = ins_server_list().servers;
        substitute_params_1(page.text, m_texts.server_text, servers.empty() ? std::string() : servers.front().address);
        m_fetcher->do_work();
        break;
    }
    case fetch_state::fetch_done:
        m_fetcher.reset();
        return parent->next_step(this);
    case fetch_state::fetch_failed: {
        const std::uint32_t error = m_fetcher->error();
        parent->set_status(static_cast<int>(error), UTL_error_code_to_text(error));
        m_fetcher.reset();
        return parent->last_step();
    }
    case fetch_state::installer_too_old:
        // Once per fetch: the alert and the download page do not come back
        // every frame; the step stays on its page, where Back and Cancel work.
        if (!m_too_old_shown) {
            m_too_old_shown = true;
            ins_show_installer_too_old(method == install_method_demo);
        }
        break;
    }
    return this;
}
