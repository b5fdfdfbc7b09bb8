// The installation disc: its marker file and the scan that reads the disc's
// install directory.
#include "core/installer/UTL_installer.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/FILE_support_address.h"
#include "core/files/FILE_unzip.h"
#include "core/files/UTL_error_text.h"
#include "core/files/xmap_class.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_translation.h"

// Asks the lister for its roots once and returns the first root the test accepts, in the lister's
// order; the result is empty text when none passes or the list is empty.
std::string UTL_installer_find_cdrom_drive(const UTL_installer_drive_test& test, const UTL_installer_drive_lister& drives)
{
    for (const std::string& root : drives())
        if (test(root))
            return root;
    return {};
}

// A drive counts as holding the marker only when the marker file under its root opens and is not
// empty, so an empty marker file is treated like a missing one.
bool UTL_installer_disc_marker_test(const std::string& root, const std::string& marker_name)
{
    const xmap_class marker(root + marker_name);
    return marker.is_open() && marker.begin() != marker.end();
}

std::string ins_find_dvd_drive(const std::string& marker_name, const UTL_installer_drive_lister& drives)
{
    return UTL_installer_find_cdrom_drive(
        [&](const std::string& root) { return UTL_installer_disc_marker_test(root, marker_name); }, drives);
}

int UTL_installer_read_disc_marker(const std::string& path, UTL_installer_disc_marker& marker)
{
    // Cleared first so that on every failing path the caller sees no version, text or lines left
    // from an earlier read.
    marker = {};
    xmap_class file(path);
    if (!file.is_open())
        return 8;
    // Zero ends the list of accepted versions; check_file answers the accepted version found in
    // the header, or 0 when the header is not accepted.
    static constexpr int accepted[] = {1000, 1100, 1200, 0};
    marker.header_version = file.check_file(xmap_class::type_text, accepted, "DVD");
    if (marker.header_version == 0)
        return 8;
    // Versions 1000 and 1100 pass the header check but answer 7, so the lines are read only from a
    // 1200 marker.
    if (marker.header_version != 1200)
        return 7;
    while (file.has_more()) {
        // The rest of a VERSION line becomes the version text, and a later VERSION line replaces
        // an earlier one; every other non-empty line is kept, in file order.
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
        translate_text(std::string("Error during DVD scan: The installer cannot extract a file. Please report this to "
                                   "Skyloom technical support via ") +
                       FILE_support_address() + ", and include the information below:");
    const auto detail = [](const char* text, const std::string& value) {
        std::string line;
        substitute_params_1(line, translate_text(text), value);
        return line;
    };
    UTL_alert(message, detail("Error: %1:message%.", UTL_error_code_to_text(code)),
              detail("Compressed File: %1:file%.", archive), detail("Destination Path: %1:file%.", destination), 4,
              "core/installer/UTL_installer", __LINE__);
}

} // namespace

int UTL_installer_directory::scan_dvd(const UTL_installer_drive_lister& drives)
{
    // The drive is searched only while no root is known: once one is found, later scans reuse it,
    // and a failed search leaves the root empty so the next call searches again.
    if (disc_root.empty()) {
        disc_root = ins_find_dvd_drive(UTL_installer_disc_marker_name, drives);
        if (disc_root.empty())
            return 6;
    }
    // A non-empty source folder means an earlier scan already read the marker, including a scan
    // that found no zipped directory, so the marker is not read twice.
    if (!source_folder.empty())
        return 1;

    const std::string marker_path = disc_root + UTL_installer_disc_marker_name;
    UTL_installer_disc_marker marker;
    const int marker_result = UTL_installer_read_disc_marker(marker_path, marker);
    if (marker_result != 0)
        return marker_result;
    source_folder = marker.version_text;
    disc_lines = marker.lines;
    lang_restrict_to_file(marker_path);
    // With no VERSION line the root stays set and the folder stays empty, so each later call reads
    // the marker again and answers 1 again.
    if (source_folder.empty())
        return 1;

    // The VERSION text comes from the disc: it must name a folder inside it.
    const std::optional<std::string> archive =
        FILE_safe_join(disc_root, source_folder + "/directory.txt.zip", "disc marker VERSION");
    // The folder is cleared so that a later scan reads the marker anew instead of answering 1.
    if (!archive) {
        UTL_log_printf(UTL_log_error, "INS", "The disc at %s names an unusable folder: %s",
                       disc_root.c_str(), source_folder.c_str());
        source_folder.clear();
        return 8;
    }
    // A disc of the set other than the first carries the marker but no
    // directory: it is read when the install asks for it, never installed
    // from on its own, and its presence must not end the program.
    if (!FILE_file_exists(*archive)) {
        // The source folder stays set, so a later scan answers 1 without looking for the archive
        // again, and the disc version stays 0.
        UTL_log_printf(UTL_log_info, "DVD", "The DVD at path %s holds no install directory in %s",
                       disc_root.c_str(), source_folder.c_str());
        return 3;
    }
    // Set only after the archive is found, so a nonzero disc version means this disc carries the
    // directory.
    disc_version = marker.header_version;

    const std::string temp_folder = FILE_get_os_dir(FILE_dir_temp);
    // Without a temporary folder the unzip is not attempted, and the failure is reported with the
    // no-entry code.
    const FILE_result_code unpacked =
        temp_folder.empty() ? FILE_result_errno_no_entry : FILE_unzip_file(*archive, temp_folder, nullptr);
    if (unpacked != 0) {
        alert_unpacking_failed(unpacked, *archive, temp_folder);
        return 3;
    }
    // The unpacked directory.txt is read from the temporary folder and parsed with source kind 2,
    // the disc.
    return parse(temp_folder + "directory.txt", *this, 2);
}

void ins_detect_dvd(const UTL_installer_drive_lister& drives)
{
    UTL_installer_directory& directory = ins_directory();
    // The state is saved before the scan so that only a change in what was found is logged; a
    // repeated scan of the same disc answers 1 and logs nothing.
    const std::uint32_t old_kind = directory.source_kind;
    const std::string old_root = directory.disc_root;
    const std::string old_version_text = directory.source_folder;
    const int old_version = directory.disc_version;

    const int result = directory.scan_dvd(drives);
    // Compares kind, root and disc version; the source folder is compared only in the success
    // branch. Example: a first call that finds a disc moves the root from empty to that drive, so
    // the change is logged.
    const bool found_changed = old_kind != directory.source_kind || old_root != directory.disc_root ||
                               old_version != directory.disc_version;
    if (result == 0) {
        // A directory read successfully resets the current disc to 0 and marks the scenery cells
        // again.
        ins_current_disc = 0;
        ins_mark_scenery_cells();
        if (found_changed || old_version_text != directory.source_folder)
            UTL_log_printf(UTL_log_info, "DVD", "Found Skyloom DVD at path %s: %s, version %d",
                           directory.disc_root.c_str(), directory.source_folder.c_str(), directory.disc_version);
    } else if ((result == 5 || result == 7 || result == 8) && found_changed) {
        // Results 5, 7 and 8 mean a disc answered but was not accepted; this is logged only when
        // the found state changed, such as a root that was just set.
        UTL_log_printf(UTL_log_info, "DVD", "Found a non-Skyloom DVD at path %s", directory.disc_root.c_str());
    }
}
