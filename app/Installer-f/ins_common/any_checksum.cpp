/*
 * Polls the install engine's scan from the page's header update and moves on when it finishes.
 * enter prepares a visit, update_header drives it, and leave stops what was polled.
 */
#include "app/Installer-f/ins_common/any_checksum.h"

#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/utils/UTL_translation.h"

any_checksum::any_checksum(wizard_container* wizard, checksum_scan_flags flags, checksum_texts texts)
    : wizard_func(wizard, translate_text("Scan Existing Files"), "Scan Existing Files"), m_flags(flags),
      m_texts(std::move(texts))
{
}

wizard_func* any_checksum::enter()
{
    m_files_queued = 0;
    m_started = 0;
    // The package filter is set before the first poll, so the first scan call already sees which
    // files to read.
    ins_set_package_filter(m_flags.sim_files, m_flags.scenery_files, m_flags.extras);
    return this;
}

void any_checksum::leave()
{
    // Only a scan this visit polled is ours to stop.
    if (m_started)
        ins_scan_stop();
    m_started = 0;
}

wizard_func* any_checksum::update_header(wizard_header& page)
{
    page.title = m_texts.title;
    // The folder as stored: on this system '/' is the native separator.
    substitute_params_1(page.text, m_texts.text, ins_destination);
    page.back = parent->prev_step(this);
    page.next = nullptr;
    // This is set before polling, so leave stops the scan even when this poll is the visit's last.
    m_started = 1;

    float progress = 0.0f;
    switch (ins_scan_installed_files(&m_files_queued, m_flags.existence_only, &progress)) {
    case ins_scan_working: {
        const std::string queued = std::to_string(m_files_queued);
        const std::string total = std::to_string(ins_directory().files.size());
        substitute_params_2(page.progress_text, translate_text("Scanning %1:number% of %2:total% files."), queued,
                            total);
        page.progress = progress;
        return this;
    }
    case ins_scan_done:
        // Done moves on without stopping the scan here; m_started is set, so leave stops it.
        return parent->next_step(this);
    case ins_scan_failed: {
        std::string subject;
        const FILE_result_code code = ins_scan_last_error(&subject);
        // The status carries the file error's code and its text, which the last step reports.
        parent->set_status(static_cast<int>(code), UTL_error_code_to_text(code));
        ins_scan_stop();
        return parent->last_step();
    }
    default:
        return this;
    }
}
