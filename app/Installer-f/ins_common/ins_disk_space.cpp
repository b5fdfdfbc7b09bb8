/*
 * Turns the selection totals and a volume's size into the disk-space texts and test. Each caller
 * first makes sure the totals exist. It then asks the volume query for byte counts, using the hook
 * set by ins_set_disk_space_query or else FILE_get_disk_space, and converts them to whole
 * kilobytes. The summary picks the short or enough text by comparing the install total with the
 * free space, and adds a download line only when a transfer rate is known; the screen rebuilds
 * that summary in each prepare call.
 */
#include "app/Installer-f/ins_common/ins_disk_space.h"

#include "app/Installer-f/ins_common/ins_page_text.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/files/FILE_ops.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_translation.h"

#include <cstdio>

namespace {

ins_disk_space_query disk_space_query = nullptr;

// Sizes of the install directory are in kilobytes of 1000 bytes; the volume's
// byte counts are brought into the same unit by integer division.
bool volume_kilobytes(const std::string& path, float* total_kb, float* free_kb)
{
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    const ins_disk_space_query query = disk_space_query ? disk_space_query : &FILE_get_disk_space;
    // A failing query returns false and leaves the outputs untouched; otherwise 1,999 bytes become
    // 1 kilobyte, because the division is done on integers before the conversion to float.
    if (query(path, &total, &available) != 0)
        return false;
    *total_kb = static_cast<float>(total / 1000);
    *free_kb = static_cast<float>(available / 1000);
    return true;
}

// The totals are computed by the screens that change the selection; only a
// total never computed (or a selection really empty) is computed here.
void ensure_selection_totals()
{
    if (ins_selection_totals.installed_size == 0.0)
        ins_compute_selection_totals();
}

} // namespace

void ins_set_disk_space_query(ins_disk_space_query query) { disk_space_query = query; }

std::string ins_format_size(float kilobytes)
{
    char text[64];
    // Example: 1,500 kilobytes print as "1 MB" (1500 / 1024 rounded) and 2,000,000 as "1.9 GB".
    if (kilobytes > 1024000.0f)
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(kilobytes) / 1048576.0);
    else if (kilobytes > 1024.0f)
        std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(kilobytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(kilobytes));
    return text;
}

std::string ins_format_duration(float seconds)
{
    // Truncation follows the unit choice: 150 seconds give 2 minutes, 7,199 give 119 minutes and
    // 7,200 give 2 hours.
    if (seconds < 120.0f)
        return ins_counted(static_cast<int>(seconds), "%1:seconds% second", "%1:seconds% seconds");
    if (seconds < 7200.0f)
        return ins_counted(static_cast<int>(seconds / 60.0f), "%1:minutes% minute", "%1:minutes% minutes");
    return ins_counted(static_cast<int>(seconds / 3600.0f), "%1:hours% hour", "%1:hours% hours");
}

std::string ins_format_rate(float kilobytes_per_second)
{
    return ins_counted(static_cast<int>(kilobytes_per_second), "%1:rate% kilobyte/second", "%1:rate% kilobytes/second");
}

std::string ins_disk_space_text(const std::string& path, const std::string& enough, const std::string& short_text)
{
    ensure_selection_totals();
    float total_kb = 0.0f;
    float free_kb = 0.0f;
    if (!volume_kilobytes(path, &total_kb, &free_kb))
        return std::string();
    const ins_selection_totals_record& totals = ins_selection_totals;
    // Equality counts as enough here: 500 kilobytes needed on a volume with 500 free shows the
    // enough text.
    const std::string& status = totals.installed_size > static_cast<double>(free_kb) ? short_text : enough;
    const std::string needed = ins_format_size(static_cast<float>(totals.installed_size));
    std::string out;
    if (ins_transfer_rate > 0.0f) {
        // Download kilobytes times 1000 over the recorded rate: 50,000 kilobytes at a rate of
        // 500,000 give 100 seconds, shown as "100 seconds".
        const double seconds = totals.download_size * 1000.0 / static_cast<double>(ins_transfer_rate);
        substitute_params_6(out,
                            translate_text("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\n"
                                           "Disk space needed to install: %3:required disk space%\n"
                                           "Download size: %4:download size% (%5:download time%)\n\n"
                                           "%6:status message%"),
                            ins_format_size(total_kb), ins_format_size(free_kb), needed,
                            ins_format_size(static_cast<float>(totals.download_size)),
                            ins_format_duration(static_cast<float>(seconds)), status);
    } else {
        substitute_params_4(out,
                            translate_text("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\n"
                                           "Disk space needed to install: %3:required disk space%\n\n"
                                           "%4:status message%"),
                            ins_format_size(total_kb), ins_format_size(free_kb), needed, status);
    }
    return out;
}

bool ins_has_enough_disk_space()
{
    ensure_selection_totals();
    float total_kb = 0.0f;
    float free_kb = 0.0f;
    if (!volume_kilobytes(ins_destination, &total_kb, &free_kb))
        return true;
    return static_cast<double>(free_kb) > ins_selection_totals.installed_size;
}

ins_ui_show_disk_space::ins_ui_show_disk_space(std::string enough_text, std::string short_text)
    : gui_widget_controller("Support btn"), m_enough_text(std::move(enough_text)), m_short_text(std::move(short_text))
{
    v11_ui_builder builder(this);
    builder.begin_fill_row_padded(3, 1, 0, 0, 0, 8, 0, "Support btn frame");
    // The text is bound to m_summary, so what prepare writes there is what the screen shows.
    builder.add_bound_text(bind_string(&m_summary, false, [] { return true; }), 10);
    builder.end_container();
    builder.finish();
}

void ins_ui_show_disk_space::prepare()
{
    m_summary = ins_disk_space_text(ins_destination, m_enough_text, m_short_text);
}
