/*
 * Reads the installer's directory text file into a record of files, each holding the versions
 * listed for one path, and chooses which version to install. parse checks the header and follows
 * DIR prefixes and, for source kind 2 only, DISK numbers. It turns each FILE line into a version
 * through read_file_line and drops the whole listing when refuse_path refuses one path. It then
 * sets selected_build to the highest build seen, or to the value of --install_numeric, and
 * pick_file_version uses that build to choose among a file's versions.
 */
#include "core/installer/UTL_installer_directory.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_path_guard.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/files/xmap_class.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int text_file_type = 10001;

constexpr const char* support_line =
    "Please report this problem, with the path below, to Skyloom customer support at support@skyloom.example.";

// Reads the fields of one FILE line in a fixed order: the flags word, the build, the region
// bounds, the download size, the size in kilobytes, the checksum word, then the name up to the
// line end, which is appended to the current DIR prefix.
bool read_file_line(xmap_class& scanner, const std::string& prefix, std::int32_t disc,
                    UTL_installer_file_version& version)
{
    std::int32_t flags = scanner.read_int();
    version.target_system = flags & 3;
    version.kind_bits = flags & 0x30;
    version.scenery = (flags >> 3) & 1;
    version.compression_kind = flags & 0xC0;
    version.build = scanner.read_int();
    for (auto& bound : version.region)
        bound = scanner.read_int();
    version.download_size = scanner.read_float();
    version.installed_size = UTL_installer_installed_size(scanner.read_float());
    scanner.read_word(&version.wanted_checksum);
    std::string name;
    scanner.read_rest_of_line(&name);
    version.path = prefix + name;
    version.disc_number = disc;
    return true;
}

// A path the installer cannot install: one naming a folder, one that would
// leave the installation folder, or a folder archive with no folder.
bool refuse_path(const UTL_installer_file_version& version)
{
    const std::string& path = version.path;
    // The folder test runs first, so a path ending in '/' raises the alert and skips the log lines
    // below.
    if (!path.empty() && path.back() == '/') {
        // A manifest that lists a folder as a file cannot be installed at
        // all: the fatal alert ends the program once it is closed.
        UTL_alert("While reading the directory text file, Skyloom found a path that has no file.",
                  "This cannot be used in the installer.", support_line, path, 4,
                  "core/installer/UTL_installer_directory", 138);
        return true;
    }
    bool unsafe = !FILE_is_safe_relative_path(path);
    // The path already includes the DIR prefix, so a prefix containing '/' is enough to give a
    // zip-folder entry its folder.
    bool folderless_archive = version.compression_kind == ins_compression_zip_folder && path.find('/') == std::string::npos;
    if (unsafe || folderless_archive) {
        UTL_log_printf(UTL_log_error, "INS", "While reading the directory text file, Skyloom found a path that %s.",
                       unsafe ? "would lie outside the installation folder" : "is packed with its folder but has no folder");
        UTL_log_printf(UTL_log_error, "INS", "This cannot be used in the installer.");
        UTL_log_printf(UTL_log_error, "INS", "%s", support_line);
        UTL_log_printf(UTL_log_error, "INS", "%s", path.c_str());
        return true;
    }
    return false;
}

} // namespace

double UTL_installer_installed_size(float kilobytes)
{
    // Rounds up to whole 4096-byte clusters and returns kilobytes. For example, 10.5 gives 10752
    // bytes, which is 3 clusters, so the result is 12.0. An input of 0 gives 0.
    float bytes = std::ceil(static_cast<float>(static_cast<double>(kilobytes) * 1024.0));
    float clusters = std::ceil(bytes / 4096.0f);
    return static_cast<double>(clusters) * 4.0;
}

UTL_installer_directory& ins_directory()
{
    // Built on the first call; every caller then shares this one record.
    static UTL_installer_directory directory;
    return directory;
}

void UTL_installer_directory::clear()
{
    disc_lines.clear();
    files.clear();
    disc_root.clear();
    disc_version = 0;
    source_folder.clear();
    header_result = 0;
    source_kind = 0;
}

int UTL_installer_directory::parse(const std::string& path, UTL_installer_directory& record, std::uint32_t source_kind)
{
    return parse(path, record, source_kind, UTL_cmdline);
}

int UTL_installer_directory::parse(const std::string& path, UTL_installer_directory& record, std::uint32_t source_kind,
                                   const UTL_cmdline_options& options)
{
    // Only the parse fields are reset here. disc_lines, disc_root, disc_version and source_folder
    // keep the values they had before.
    record.header_result = 0;
    record.files.clear();
    record.source_kind = source_kind;
    record.highest_build = 0;
    record.selected_build = -1;
    std::string prefix;
    std::string previous_path;
    bool have_previous = false;
    // The disc starts at 0 for source kind 2 and at -1 otherwise, and only a DISK line, which is
    // read only for kind 2, changes it.
    std::int32_t disc = source_kind == 2 ? 0 : -1;

    xmap_class scanner(path);
    // An empty file counts as unreadable. header_result then stays 0 and selected_build stays -1.
    if (!scanner.is_open() || !scanner.has_more())
        return UTL_installer_unreadable;
    const int accepted[] = {1100, 0};
    int version = scanner.check_file(text_file_type, accepted, "INSTALLER");
    record.header_result = static_cast<std::uint32_t>(version);
    if (version == 0)
        return UTL_installer_header_rejected;

    while (scanner.has_more()) {
        if (scanner.match_keyword("DIR", false)) {
            scanner.read_rest_of_line(&prefix);
        } else if (source_kind == 2 && scanner.match_keyword("DISK", false)) {
            disc = scanner.read_int();
            scanner.read_rest_of_line(nullptr);
        } else if (scanner.match_keyword("FILE", false)) {
            UTL_installer_file_version entry;
            read_file_line(scanner, prefix, disc, entry);
            if (refuse_path(entry)) {
                // Left as a rejected file leaves it: nothing of the lines before counts.
                record.files.clear();
                record.header_result = 0;
                record.highest_build = 0;
                return UTL_installer_bad_path;
            }
            if (entry.build > record.highest_build)
                record.highest_build = entry.build;
            // Consecutive FILE lines with the same path share one version list. The same path
            // appearing again after a different path starts a new list.
            if (!have_previous || entry.path != previous_path)
                record.files.emplace_back();
            previous_path = entry.path;
            have_previous = true;
            record.files.back().push_back(std::move(entry));
        } else {
            scanner.read_rest_of_line(nullptr);
        }
    }

    record.selected_build = record.highest_build;
    if (UTL_cmdline_has_option(options, "--install_numeric")) {
        // strtol reads a non-numeric value as 0, and then the first version with a build of 0 or
        // more is chosen.
        record.selected_build =
            static_cast<std::int32_t>(std::strtol(UTL_cmdline_get_value(options, "--install_numeric").c_str(), nullptr, 10));
        UTL_log_printf(UTL_log_debug, "INS", "Build number selected to %d by command line.\n", record.selected_build);
    }
    return UTL_installer_parsed;
}

const UTL_installer_file_version& UTL_installer_directory::pick_file_version(const UTL_installer_directory& record,
                                                                             int file_index)
{
    // at() throws std::out_of_range for an index outside files. A list is never empty, because
    // parse creates each one only to push an entry into it.
    const UTL_installer_version_list& versions = record.files.at(static_cast<size_t>(file_index));
    // The first match in listed order is returned, not the smallest build. With builds 100, 120,
    // 130 and a selected build of 120, the 120 entry is returned; with 140 selected, none matches
    // and the last entry (130) is returned.
    for (const auto& version : versions)
        if (version.build >= record.selected_build)
            return version;
    return versions.back();
}

UTL_installer_file_version& UTL_installer_directory::pick_file_version(UTL_installer_directory& record, int file_index)
{
    // Because record is non-const here, the entry found belongs to a mutable record, so the
    // const_cast returns a writable reference into it.
    const auto& found = pick_file_version(static_cast<const UTL_installer_directory&>(record), file_index);
    return const_cast<UTL_installer_file_version&>(found);
}

bool UTL_installer_file_has_checksum(const UTL_installer_version_list& versions, const std::string& checksum)
{
    // Compares each version's checksum as an exact string. An empty list gives false.
    for (const auto& version : versions)
        if (version.wanted_checksum == checksum)
            return true;
    return false;
}
