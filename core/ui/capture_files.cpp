/*
 * Builds capture file paths: capture_make_file_path joins the cut prefix, the resolved folder and
 * the time text, then counts upward to the first free name and hands it to capture_prepare_path,
 * which also serves paths given directly; capture_command_path only checks a command's path
 * against the capture folder.
 */
#include "core/ui/capture_files.h"

#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/types/UTL_time.h"
#include "core/types/app_info.h"

namespace {

constexpr std::size_t longest_name_start = 100;

} // namespace

std::string capture_make_file_path(const std::string& prefix, const std::string& extension)
{
    return capture_make_file_path(prefix, extension, UTL_local_time_file_text());
}

std::string capture_make_file_path(const std::string& prefix, const std::string& extension,
                                   const std::string& time_text)
{
    // The cut counts the folder as the program record names it, so a long
    // data folder does not eat the prefix.
    std::string start = get_app_info().screenshots_folder + prefix;
    if (start.size() > longest_name_start)
        start.resize(longest_name_start);
    start = FILE_resolve_output_path(start) + " - " + time_text;
    // With prefix "cap", time text "T" and ".png" it tries "… cap - T.png", then "… cap - T
    // 1.png", and so on; the loop has no upper bound.
    for (int n = 0;; ++n) {
        std::string path = start + (n > 0 ? " " + std::to_string(n) : std::string()) + extension;
        if (!FILE_file_exists(path))
            return capture_prepare_path(path, extension);
    }
}

std::string capture_prepare_path(const std::string& path, const std::string& extension)
{
    std::string prepared = path;
    if (prepared.size() < extension.size() ||
        prepared.compare(prepared.size() - extension.size(), extension.size(), extension) != 0)
        prepared += extension;
    const std::string folder = path_folder_part(prepared);
    // An empty folder part or "./" means the current folder, which is never made.
    if (!folder.empty() && folder != "./" && !FILE_is_directory(folder))
        FILE_make_dir(folder);
    return prepared;
}

std::optional<std::string> capture_command_path(const std::string& relative)
{
    return FILE_safe_join(FILE_resolve_output_path(get_app_info().screenshots_folder), relative, "capture path");
}
