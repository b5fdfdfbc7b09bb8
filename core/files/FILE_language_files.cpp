/*
 * Gives the language code its file reader: the file is opened with the mapped-file scanner, its
 * type and version are checked when a version list is given, and the rest is copied into body.
 */
#include "core/files/FILE_language_files.h"

#include "core/files/xmap_class.h"
#include "core/utils/UTL_language.h"

namespace {

int read_language_file(const std::string& path, int type, const int* versions, const char* keyword, std::string& body)
{
    xmap_class file(path, 0, 0);
    if (!file.is_open())
        return -1;
    int version = 0;
    if (versions) {
        version = file.check_file(type, versions, keyword, nullptr);
        if (version == 0)
            return 0;
    }
    body.assign(file.cursor(), file.end());
    return version;
}

} // namespace

void FILE_install_hooks() { lang_read_file.install(&read_language_file); }
