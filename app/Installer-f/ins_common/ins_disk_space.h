#pragma once
// How much room an installation needs and whether the chosen drive has it:
// the size, duration and rate formats, the disk-space summary for a folder,
// the sufficiency test for ins_destination, and the one-text screen that
// shows the summary. Main thread only (the totals and the destination are
// main-thread state).
#include "core/GUI/gui_widget_controller.h"
#include "core/files/FILE_result_code.h"

#include <cstdint>
#include <string>

// "%.0f KB" up to 1024 kilobytes, "%.0f MB" up to 1024000, then "%.1f GB"
// (kilobytes / 1048576).
std::string ins_format_size(float kilobytes);
// Whole seconds below 120, whole minutes below 7200, then whole hours, each
// in the current language's singular or plural form.
std::string ins_format_duration(float seconds);
// Whole kilobytes per second, singular or plural.
std::string ins_format_rate(float kilobytes_per_second);

// The volume query behind the summary and the test: total bytes and bytes
// free to the user of the volume holding the path's folder part. Tests put a
// drive of their own size in its place.
using ins_disk_space_query = FILE_result_code (*)(const std::string& path, std::uint64_t* total_bytes,
                                                  std::uint64_t* free_bytes);
void ins_set_disk_space_query(ins_disk_space_query query); // null: the real volume

// The summary for the volume of the path's folder part (a trailing separator
// belongs to the last component): disk size, free space, the install total,
// the download size and time while the transfer rate (ins_transfer_rate) is
// known, then the enough or short text (both already translated). Empty when
// the volume cannot be queried.
std::string ins_disk_space_text(const std::string& path, const std::string& enough, const std::string& short_text);

// The volume of ins_destination has more free kilobytes than the install
// total; true when it cannot be queried. Equal values count as short here,
// while the summary calls them enough.
bool ins_has_enough_disk_space();

// The disk-space screen: the summary for ins_destination, recomputed every
// frame so that it follows the destination, the selection and the free space.
class ins_ui_show_disk_space : public gui_widget_controller {
public:
    ins_ui_show_disk_space(std::string enough_text, std::string short_text);

    void prepare() override;
    const std::string& summary() const { return m_summary; }

private:
    std::string m_enough_text;
    std::string m_short_text;
    std::string m_summary;
};
