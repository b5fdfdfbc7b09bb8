/*
 * Writes files below a base folder by opening each path's folder part one component at a time with
 * O_NOFOLLOW, starting from a base descriptor opened on first use. Opened folder descriptors are
 * cached under their relative text. write_file checks the path text, splits it at the last slash,
 * gets the folder handle from open_folder and refuses a link as the final name. It then runs
 * FILE_staged_file's open_in, write and commit in that folder. Failures report this file's short
 * path and a line through the optional outputs.
 */
#include "core/files/FILE_tree_writer.h"

#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/FILE_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// O_DIRECTORY makes the open fail if a component is not a folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY;

bool is_link(int folder, const std::string& name)
{
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW the link itself is examined; a missing name or a failed stat counts
    // as not a link.
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

FILE_tree_writer::FILE_tree_writer(std::string base_folder, const char* what)
    : m_base(std::move(base_folder)), m_what(what)
{
}

int FILE_tree_writer::open_folder(const std::string& folder, std::string_view relative, FILE_result_code& code,
                                  int& line)
{
    // A failed base open leaves the descriptor invalid, so a later call tries again instead of
    // keeping the failure.
    if (!m_base_folder.valid()) {
        // A relative base stands below the program's base folder, as every
        // relative path the program writes does.
        std::string base = m_base;
        FILE_make_path_absolute(base);
        m_base_folder = platform::open_file(base, folder_flags);
        if (!m_base_folder.valid()) {
            code = FILE_result_from_errno(errno);
            line = __LINE__;
            return -1;
        }
    }
    if (folder.empty())
        return m_base_folder.get();
    // The cache key is the folder text as given, e.g. "a/b", so a hit skips the whole component
    // walk.
    if (auto found = m_folders.find(folder); found != m_folders.end())
        return found->second.get();

    platform::unique_fd current;
    int parent = m_base_folder.get();
    // For "a/b": start 0 finds the slash at 1, giving "a"; start 2 finds none, so slash becomes 3,
    // giving "b"; start 4 ends the loop. Each component opens relative to the previous descriptor,
    // which `current` keeps alive until the next one replaces it.
    for (std::size_t start = 0; start < folder.size();) {
        std::size_t slash = folder.find('/', start);
        if (slash == std::string::npos)
            slash = folder.size();
        std::string component = folder.substr(start, slash - start);
        platform::unique_fd next = platform::open_file_at(parent, component, folder_flags | O_NOFOLLOW);
        if (!next.valid()) {
            int error = errno;
            // O_NOFOLLOW on a link fails with ELOOP or ENOTDIR. is_link confirms the cause before
            // the failure is logged as a refused link; other errors keep their own code.
            if ((error == ELOOP || error == ENOTDIR) && is_link(parent, component)) {
                // A link could lead anywhere: refused whatever it points at.
                FILE_log_refused_path(m_what, m_base, relative, "symbolic link");
                error = EINVAL;
            }
            code = FILE_result_from_errno(error);
            line = __LINE__;
            return -1;
        }
        current = std::move(next);
        parent = current.get();
        start = slash + 1;
    }
    // The returned int is borrowed from the map; clearing the map closes every cached descriptor,
    // so a handle is only good until the next open_folder call.
    if (m_folders.size() >= max_open_folders)
        m_folders.clear();
    return m_folders.emplace(folder, std::move(current)).first->second.get();
}

FILE_result_code FILE_tree_writer::write_file(std::string_view relative, const void* bytes, std::size_t size,
                                              FILE_durability durability, std::string* failure_file,
                                              int* failure_line)
{
    // Records this file's short path and the given line only when the caller asked for them.
    auto failed = [&](FILE_result_code code, int line) {
        if (failure_file)
            *failure_file = FILE_short_source_path(__FILE__);
        if (failure_line)
            *failure_line = line;
        return code;
    };
    if (const char* reason = FILE_relative_path_refusal(relative)) {
        FILE_log_refused_path(m_what, m_base, relative, reason);
        return failed(FILE_result_from_errno(EINVAL), __LINE__);
    }
    // A path ending in '/' names a folder, which no file replaces.
    if (relative.back() == '/')
        return failed(FILE_result_from_errno(EISDIR), __LINE__);

    // "a/b/c.txt" gives folder "a/b" and name "c.txt". "c.txt" gives an empty folder, which
    // open_folder answers with the base descriptor.
    std::size_t slash = relative.rfind('/');
    std::string folder(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
    std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    FILE_result_code code = 0;
    int line = -1;
    int handle = open_folder(folder, relative, code, line);
    if (handle < 0)
        return failed(code, line);
    // The last component is checked as well, since the folder walk only covers the folders above
    // it.
    if (is_link(handle, name)) {
        FILE_log_refused_path(m_what, m_base, relative, "symbolic link");
        return failed(FILE_result_from_errno(EINVAL), __LINE__);
    }

    // Each step runs only if the one before returned 0, and each step fills the failure position
    // itself.
    FILE_staged_file file;
    code = file.open_in(handle, name, durability, failure_file, failure_line);
    if (code == 0)
        code = file.write(bytes, size, failure_file, failure_line);
    if (code == 0)
        code = file.commit(failure_file, failure_line);
    return code;
}
