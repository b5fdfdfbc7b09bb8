#include "core/files/FILE_paths.h"

namespace {
std::string& base_folder()
{
    static std::string folder;
    return folder;
}
} // namespace

void FILE_set_base_folder(const std::string& folder) { base_folder() = folder; }

const std::string& FILE_base_folder() { return base_folder(); }

bool FILE_is_absolute_path(const std::string& path)
{
    if (path.size() > 2 && path[1] == ':' && path[2] == '\\')
        return true;
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

void FILE_make_path_absolute(std::string& path)
{
    if (!FILE_is_absolute_path(path))
        path.insert(0, base_folder());
}
