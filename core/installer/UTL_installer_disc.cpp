// The installation disc: its marker file and the scan that reads the disc's
// install directory.
#include "core/installer/UTL_installer.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/FILE_translation_hook.h"
#include "core/files/FILE_unzip.h"
#include "core/files/UTL_error_text.h"
#include "core/files/xmap_class.h"


int UTL_installer_read_disc_marker(const std::string& path, UTL_installer_disc_marker& marker)
{
    marker = {};
    xmap_class file(path);
    if (!file.is_open())
        return 8;
    static constexpr int accepted[] = {1000, 1100, 1200, 0};
    marker.header_version = file.check_file(xmap_class::type_text, accepted, "DVD");
    if (marker.header_version == 0)
        return 8;
    if (marker.header_version != 1200)
        return 7;
    while (file.has_more()) {
        if (file.match_keyword("VERSION", true)) {
            file.read_rest_of_line(&marker.version_text);
            continue;
        }
        std::string line;
        file.read_rest_of_line(&line);
        if (!line.empty())
            marker.lines.push_back(std::move(line));
    }
    return 0;
}

namespace {

// The unpacking failure ends the program through the common alert: the disc
// cannot be installed from without its directory.
void alert_unpacking_failed(FILE_result_code code, const std::string& archive, const std::string& destination)
{
    const std::string message =
        FILE_translate(std::string("Error during DVD scan: The installer cannot extract a file. Please report this to "
                                   "Skyloom technical support via ") +
                       FILE_support_address + ", and include the information below:");
    const auto detail = [](const char* text, const std::string& value) {
        std::string line = FILE_translate(text);
        const std::size_t start = line.find("%1:");
        const std::size_t end = start == std::string::npos ? start : line.find('%', start + 1);
        if (end != std::string::npos)
            line.replace(start, end - start + 1, value);
        return line;
    };
    UTL_alert(message, detail("Error: %1:message%.", UTL_error_code_to_text(code)),
              detail("Compressed File: %1:file%.", archive), detail("Destination Path: %1:file%.", destination), 4,
              "core/installer/UTL_installer", __LINE__);
}

} // namespace

int UTL_installer_scan_disc(const UTL_installer_disc_fields& disc, const UTL_installer_directory_reader& read_directory,
                            const UTL_installer_drive_lister& drives)
{
    if (disc.disc_root.empty()) {
        disc.disc_root = ins_find_dvd_drive(UTL_installer_disc_marker_name, drives);
        if (disc.disc_root.empty())
            return 6;
    }
    if (!disc.version_text.empty())
        return 1;

    UTL_installer_disc_marker marker;
    const int marker_result = UTL_installer_read_disc_marker(disc.disc_root + UTL_installer_disc_marker_name, marker);
    if (marker_result != 0)
        return marker_result;
    disc.version_text = marker.version_text;
    disc.disc_lines = marker.lines;
    if (disc.version_text.empty())
        return 1;

    // The VERSION text comes from the disc: it must name a folder inside it.
    const std::optional<std::string> archive =
        FILE_safe_join(disc.disc_root, disc.version_text + "/directory.txt.zip", "disc marker VERSION");
    if (!archive) {
        UTL_log_printf(UTL_log_error, "INS", "The disc at %s names an unusable folder: %s", disc.disc_root.c_str(),
                       disc.version_text.c_str());
        disc.version_text.clear();
        return 8;
    }
    disc.disc_version = marker.header_version;

    const std::string temp_folder = FILE_get_os_dir(FILE_dir_temp);
    const FILE_result_code unpacked =
        temp_folder.empty() ? FILE_result_errno_no_entry : FILE_unzip_file(*archive, temp_folder, nullptr);
    if (unpacked != 0) {
        alert_unpacking_failed(unpacked, *archive, temp_folder);
        return 3;
    }
    return read_directory(temp_folder + "directory.txt");
}
