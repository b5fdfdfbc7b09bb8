#include "core/files/FILE_folders.h"

#include "core/platform/platform_folders.h"
#include "core/utils/UTL_system_info.h"

#include <sys/stat.h>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Index of the separator that splits the path, or -1 when there is none.
long split_index(const std::string& path)
{
    long i = static_cast<long>(path.size()) - 1;
    if (path.size() > 1 && is_separator(path.back()))
        --i;
    while (i >= 0 && !is_separator(path[static_cast<size_t>(i)]))
        --i;
    return i;
}

// Makes every missing folder of the path, private to the user (as the XDG
// base-directory rules ask for folders they create).
void make_private_folders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
}

std::string as_folder(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

} // namespace

std::string get_program_path(int kind)
{
    std::string path = platform::executable_path();
    // The program compares file names without regard to case; the log header reports it.
    UTL_get_system_info().file_system_case_sensitive = 0;
    return kind == 2 ? path_folder_part(path) : path;
}

std::string FILE_get_os_dir(int kind)
{
    switch (kind) {
    case FILE_dir_program_folder:
        return get_program_path(2);
    case FILE_dir_program_file:
        return get_program_path(1);
    case FILE_dir_desktop:
        return as_folder(platform::desktop_folder());
    case FILE_dir_temp: {
        // No fallback to a shared folder: without the private folder there is none.
        const std::string& temp = platform::private_temp_folder();
        return temp.empty() ? std::string() : as_folder(temp);
    }
    case FILE_dir_local_app_data: {
        // Windows keeps this folder for every user; here it is made on first use.
        std::string folder = as_folder(platform::data_home_folder()) + "Skyloom/";
        make_private_folders(folder);
        return folder;
    }
    case FILE_dir_home:
        return as_folder(platform::home_folder());
    default:
        return "/";
    }
}

std::string FILE_resolve_output_path(const std::string& path)
{
    if (path.rfind("Output/", 0) != 0)
        return path;
    return FILE_get_os_dir(FILE_dir_local_app_data) + path;
}

std::string path_folder_part(const std::string& path)
{
    if ((path.size() == 2 || path.size() == 3) && path[1] == ':')
        return path;
    long i = split_index(path);
    return i < 0 ? std::string() : path.substr(0, static_cast<size_t>(i) + 1);
}

std::string FILE_last_path_component(const std::string& path)
{
    long i = split_index(path);
    return i < 0 ? path : path.substr(static_cast<size_t>(i) + 1);
}
