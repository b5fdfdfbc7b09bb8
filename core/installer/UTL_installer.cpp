#include "core/installer/UTL_installer.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_staged_file.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_system_info.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

std::vector<std::string> ins_known_installs;

namespace {

// Lines longer than this arrive in pieces, each taken as a line of its own.
constexpr std::size_t registry_piece_length = 2047;

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using stdio_file = std::unique_ptr<std::FILE, file_closer>;

struct registry_line {
    std::string text;                 // the whole line, without its line end
    std::vector<std::string> pieces;  // the line cut into pieces of at most 2047 bytes
};

// Every line of the file; CR, LF or CR LF ends a line. `content` receives
// the file's bytes as they are. False when the file cannot be opened.
bool read_registry_lines(const std::string& path, std::vector<registry_line>& lines, std::string& content)
{
    stdio_file file(FILE_fopen(path, "rb"));
    if (!file)
        return false;
    content.clear();
    char block[4096];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0)
        content.append(block, got);

    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        registry_line line;
        line.text = content.substr(start, end - start);
        for (std::size_t at = 0; at < line.text.size(); at += registry_piece_length)
            line.pieces.push_back(line.text.substr(at, registry_piece_length));
        if (!line.text.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

// Where the platform record says file names ignore case (as the program
// treats them everywhere), folders differing only in case are one folder.
std::string registry_key(const std::string& path)
{
    return UTL_get_system_info().file_system_case_sensitive ? path : str_to_lower(path);
}

void write_raw_log_line(const std::string& text) { UTL_log_write_unprefixed(text); }

// Replaces the registry with `content`. It is written beside the registry and
// renamed over it only once it is wholly on disk, so a crash or a full disk
// part-way leaves the old list whole. False (the registry untouched, no
// temporary file left) on any failure.
bool replace_registry(const std::string& file_path, const std::string& content)
{
    return FILE_write_file_staged(file_path, content.data(), content.data() + content.size(),
                                  FILE_durability::synced) == 0;
}

} // namespace

void UTL_installer_read_known_installs(const UTL_installer_registry_place& place, std::vector<std::string>& out)
{
    out.clear();
    if (place.disabled)
        return;
    if (place.folder.empty()) {
        write_raw_log_line("WARNING: registration of this weftcore folder failed!\n");
        return;
    }
    const std::string file_path = place.folder + UTL_installer_registry_name;
    std::vector<registry_line> lines;
    std::string content;
    if (!read_registry_lines(file_path, lines, content))
        return;

    std::map<std::string, std::string> by_key;
    std::vector<std::string> missing_lines; // kept as they are when the file is rewritten
    bool rewrite = false;
    for (const registry_line& line : lines) {
        // A NUL byte ends the text the system sees: such a line would name a
        // folder it does not spell. It is no folder, and stays as it is.
        if (line.text.find('\0') != std::string::npos) {
            missing_lines.push_back(line.text);
            continue;
        }
        bool names_a_folder = false;
        for (const std::string& piece : line.pieces) {
            if (!FILE_is_directory(piece))
                continue;
            names_a_folder = true;
            auto [entry, inserted] = by_key.try_emplace(registry_key(piece), piece);
            if (inserted || piece >= entry->second)
                continue;
            UTL_log_printf(UTL_log_warning, "INS", "Found duplicated paths in the installer registry: %s, %s",
                           piece.c_str(), entry->second.c_str());
            entry->second = piece;
            rewrite = true;
        }
        if (!names_a_folder)
            missing_lines.push_back(line.text);
    }

    for (const auto& [key, path] : by_key)
        out.push_back(path);
    std::sort(out.begin(), out.end());
    if (!rewrite)
        return;

    std::vector<std::string> kept = out;
    kept.insert(kept.end(), missing_lines.begin(), missing_lines.end());
    std::sort(kept.begin(), kept.end());
    std::string rewritten;
    for (const std::string& line : kept)
        rewritten += line + "\n";
    if (!replace_registry(file_path, rewritten))
        UTL_log_printf(UTL_log_error, "INS",
                       "The installer could not write to the file %s to rewrite the list of Skyloom installations",
                       file_path.c_str());
}

void UTL_installer_register_install(const UTL_installer_registry_place& place, const std::string& path)
{
    if (place.disabled)
        return;
    if (place.folder.empty()) {
        write_raw_log_line("WARNING: The installer was unable to register this copy of Skyloom; the Skyloom updater "
                           "may not be able to find and update Skyloom! (The installer could not locate the user's "
                           "preferences folder.)\n");
        return;
    }
    const std::string file_path = place.folder + UTL_installer_registry_name;
    std::vector<registry_line> lines;
    std::string content;
    if (read_registry_lines(file_path, lines, content)) {
        bool registered = false;
        const std::string key = registry_key(path);
        for (const registry_line& line : lines) {
            for (const std::string& piece : line.pieces) {
                if (piece == path)
                    registered = true;
                else if (registry_key(piece) == key)
                    UTL_log_printf(UTL_log_debug, "INS",
                                   "Requested registration of Skyloom path with different capitalization (new: %s, "
                                   "old: %s)",
                                   path.c_str(), piece.c_str());
            }
        }
        if (registered)
            return;
    }
    // The preferences folder of this system may not exist before the first save.
    FILE_make_dir_tree(place.folder);
    // The registry is replaced whole with the new line added, so that a full
    // disk never leaves half a line. A last line without its line end (edited
    // by hand) must not swallow the new path.
    if (!content.empty() && content.back() != '\n' && content.back() != '\r')
        content += '\n';
    content += path + "\n";
    if (!replace_registry(file_path, content))
        write_raw_log_line("WARNING: The installer could not write to the file " + file_path +
                           " to register this copy of Skyloom for the Skyloom updater.\n");
}

UTL_installer_registry_place UTL_installer_registry_here()
{
    return {FILE_get_os_dir(FILE_dir_local_app_data), UTL_cmdline_has_option(UTL_cmdline, "--no_known_installs")};
}

void UTL_installer_read_known_installs(std::vector<std::string>& out)
{
    UTL_installer_read_known_installs(UTL_installer_registry_here(), out);
}

void UTL_installer_read_known_installs() { UTL_installer_read_known_installs(ins_known_installs); }

void UTL_installer_register_install(const std::string& path)
{
    UTL_installer_register_install(UTL_installer_registry_here(), path);
}
