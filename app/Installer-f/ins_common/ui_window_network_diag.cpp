/*
 * Runs one network-diagnostics pass in a popup. The constructor opens the report on the desktop
 * and hands it, or standard error, to a network_diag run. The layout binds the progress bar to the
 * run's progress and gives it text id 0, which get_text answers with the run's status line. update
 * polls the run each frame, and the first time the run reports it is done, the window closes
 * itself and show_result announces and opens the report.
 */
#include "app/Installer-f/ins_common/ui_window_network_diag.h"

#include "core/GUI/gui_row_col.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_translation.h"

namespace {

constexpr int status_text_id = 0;
constexpr int style_sentence = 3;

} // namespace

ui_window_network_diag::ui_window_network_diag(network_diag_runner runner)
    : popup_widget_controller("Network Diagnostics window", std::string(), std::string(), nullptr, 0, 0, 0, 0)
{
    m_report_path = FILE_get_os_dir(FILE_dir_desktop) + network_diag_report_name;
    // Mode "w" replaces an earlier report of the same name.
    m_report = FILE_fopen(m_report_path, "w");
    if (!m_report)
        UTL_log_printf(UTL_log_error, "INS", "Cannot open %s for writing", m_report_path.c_str());
    // Without a report the run still proceeds, writing to standard error; show_result then only
    // logs a warning.
    m_run = std::make_unique<network_diag>(m_report ? m_report : stderr, std::move(runner));
    build_layout(false);
}

ui_window_network_diag::~ui_window_network_diag()
{
    // The run is destroyed before the report is closed.
    m_run.reset();
    if (m_report)
        std::fclose(m_report);
}

void ui_window_network_diag::build_main_content_area(v11_ui_builder& b)
{
    b.begin_packer("Network Diagnostics outer container");
    b.pack_top();
    b.begin_column(gui_row_col::align_fill, 3, "Network Diagnostics body container");
    b.add_static_text(translate_text("Running network diagnostics. This may take a while..."), style_sentence);
    b.set_text_alignment(1);
    b.end_container();
    b.pack_bottom();
    b.begin_column(gui_row_col::align_fill, 3, "Progress bar");
    network_diag* run = m_run.get();
    // The lambda keeps a raw pointer to the run; the window owns the run through m_run, so the
    // pointer stays valid while the window does.
    b.add_progress_bar(bind_ratio_fn([run] { return run->progress(); }), status_text_id);
    b.end_container();
    b.end_container();
}

void ui_window_network_diag::get_text(int id, std::string& out)
{
    if (id == status_text_id)
        out = m_run->status_text();
}

void ui_window_network_diag::update()
{
    // A true result from the run's update means it is still working. m_finished keeps the close
    // and popup to a single time on later frames.
    if (m_finished || m_run->update())
        return;
    m_finished = true;
    close();
    show_result();
}

void ui_window_network_diag::show_result()
{
    if (!m_report) {
        UTL_log_printf(UTL_log_warning, "INS", "Network diagnostics file not created, cannot be opened");
        return;
    }
    // Closing here flushes the report before it is opened. Nulling it keeps the destructor from
    // closing it again.
    std::fclose(m_report);
    m_report = nullptr;
    std::string message;
    substitute_params_1(message, translate_text("Diagnostic report has been saved to:\n%1:path%"), m_report_path);
    show_message_popup(translate_text("NETWORK DIAGNOSTIC DATA HAS BEEN COLLECTED"), message, UTL_postcard(),
                       translate_text("OK"), 450, 300);
    win32_shell_open_ansi(m_report_path.c_str());
}
