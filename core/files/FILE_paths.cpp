/*
 * Tests whether a path is absolute, and prefixes relative paths with the base folder taken from
 * get_app_info().
 */
#include "core/files/FILE_paths.h"

#include "core/types/app_info.h"

bool FILE_is_absolute_path(const std::string& path)
{
    if (path.size() > 2 && path[1] == ':' && path[2] == '\\')
        return true;
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

void FILE_make_path_absolute(std::string& path)
{
    if (!FILE_is_absolute_path(path))
        path.insert(0, get_app_info().base_folder);
}
