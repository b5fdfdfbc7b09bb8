/*
 * Replaces a file by writing a temporary file beside it and renaming that file over the target.
 * open or open_in records the target, its folder descriptor and the durability, then create makes
 * the temporary file. write appends to it any number of times, and commit optionally syncs, closes
 * and renames. Any failing step goes through fail, which discards the temporary file and records
 * where the failure happened. The destructor discards whatever was not committed.
 */
#include "core/files/FILE_staged_file.h"

#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Resets the location to ("", -1), so a step that succeeds leaves no stale location from an
// earlier call.
void clear_location(std::string* failure_file, int* failure_line)
{
    if (failure_file)
        failure_file->clear();
    if (failure_line)
        *failure_line = -1;
}

// The folder part of an absolute path, "/" for a file at the top.
std::string folder_of(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    // "/a/b.txt" gives "/a"; "/b.txt" gives "/".
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

// Discards first, so the temporary file is gone before the code is returned. The recorded location
// is this source file's short path plus the caller's __LINE__.
FILE_result_code FILE_staged_file::fail(int error, int line, std::string* failure_file, int* failure_line)
{
    discard();
    if (failure_file)
        *failure_file = FILE_short_source_path(__FILE__);
    if (failure_line)
        *failure_line = line;
    return FILE_result_from_errno(error != 0 ? error : EIO);
}

FILE_result_code FILE_staged_file::open(const std::string& target, FILE_durability durability,
                                        std::string* failure_file, int* failure_line)
{
    clear_location(failure_file, failure_line);
    // Drops any file still staged by an earlier open on the same object.
    discard();
    m_folder = AT_FDCWD;
    m_target = target;
    FILE_make_path_absolute(m_target);
    m_durability = durability;
    // A path ending in '/' names a folder, which no file replaces.
    if (m_target.empty() || m_target.back() == '/')
        return fail(EISDIR, __LINE__, failure_file, failure_line);
    // On an empty target or one ending in '/', such as "/data/", the code returns EISDIR before
    // anything is created.
    return create(failure_file, failure_line);
}

FILE_result_code FILE_staged_file::open_in(int folder, const std::string& name, FILE_durability durability,
                                           std::string* failure_file, int* failure_line)
{
    clear_location(failure_file, failure_line);
    discard();
    m_folder = folder;
    m_target = name;
    m_durability = durability;
    // A name with '/' in it, such as "a/b", is refused with EINVAL because the name must be a
    // single component of the open folder.
    if (m_target.empty() || m_target.find('/') != std::string::npos)
        return fail(EINVAL, __LINE__, failure_file, failure_line);
    return create(failure_file, failure_line);
}

FILE_result_code FILE_staged_file::create(std::string* failure_file, int* failure_line)
{
    m_temporary = temporary_name(m_target);
    struct stat previous {};
    // fstatat with flag 0 follows links. The old mode is kept only when the target is a regular
    // file, so a new target keeps the mode it was created with.
    const bool replaces = ::fstatat(m_folder, m_target.c_str(), &previous, 0) == 0 && S_ISREG(previous.st_mode);
    constexpr int create_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    m_file = platform::open_file_at(m_folder, m_temporary, create_flags, 0666);
    // With O_EXCL, EEXIST means something already occupies the temporary name.
    if (!m_file.valid() && errno == EEXIST) {
        // What an earlier run left under the name is removed (never followed)
        // and the file made anew; O_EXCL | O_NOFOLLOW refuses whatever
        // appears under the name in between.
        if (::unlinkat(m_folder, m_temporary.c_str(), 0) != 0 && errno != ENOENT) {
            int error = errno;
            m_temporary.clear(); // not ours: nothing to remove
            return fail(error, __LINE__, failure_file, failure_line);
        }
        m_file = platform::open_file_at(m_folder, m_temporary, create_flags, 0666);
    }
    if (!m_file.valid()) {
        int error = errno;
        m_temporary.clear(); // not ours: nothing to remove
        return fail(error, __LINE__, failure_file, failure_line);
    }
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits
    // of st_mode.
    if (replaces && ::fchmod(m_file.get(), previous.st_mode & 07777) != 0)
        return fail(errno, __LINE__, failure_file, failure_line);
    return 0;
}

FILE_result_code FILE_staged_file::write(const void* data, std::size_t size, std::string* failure_file,
                                         int* failure_line)
{
    clear_location(failure_file, failure_line);
    if (!m_file.valid())
        return fail(EBADF, __LINE__, failure_file, failure_line);
    // write_all returns 0 on success or an errno value.
    if (int error = platform::write_all(m_file.get(), data, size))
        return fail(error, __LINE__, failure_file, failure_line);
    return 0;
}

FILE_result_code FILE_staged_file::commit(std::string* failure_file, int* failure_line)
{
    clear_location(failure_file, failure_line);
    if (!m_file.valid())
        return fail(EBADF, __LINE__, failure_file, failure_line);
    const bool synced = m_durability == FILE_durability::synced;
    if (synced && ::fsync(m_file.get()) != 0)
        return fail(errno, __LINE__, failure_file, failure_line);
    // A close can carry a delayed write error.
    if (int error = m_file.close())
        return fail(error, __LINE__, failure_file, failure_line);
    // Both names are in the same folder, so the target is replaced in a single rename.
    if (::renameat(m_folder, m_temporary.c_str(), m_folder, m_target.c_str()) != 0)
        return fail(errno, __LINE__, failure_file, failure_line);
    // The temporary name no longer exists, so discard and the destructor leave it alone.
    m_temporary.clear();
    // Folder sync results are not checked, because the rename has already succeeded and commit
    // returns 0 either way.
    if (synced) {
        // The rename itself reaches the disk with its folder.
        if (m_folder != AT_FDCWD) {
            ::fsync(m_folder);
        } else {
            platform::unique_fd folder = platform::open_file(folder_of(m_target), O_RDONLY | O_DIRECTORY);
            if (folder.valid())
                ::fsync(folder.get());
        }
    }
    return 0;
}

void FILE_staged_file::discard()
{
    // Closes the descriptor before the name is unlinked.
    m_file.reset();
    if (!m_temporary.empty())
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
    m_temporary.clear();
}

FILE_result_code FILE_write_file_staged(const std::string& target, const char* begin, const char* end,
                                        FILE_durability durability, std::string* failure_file, int* failure_line)
{
    FILE_staged_file file;
    FILE_result_code code = file.open(target, durability, failure_file, failure_line);
    // Each step runs only if the previous one returned 0, so the first failure's code is returned,
    // and that step has already discarded the temporary file.
    if (code == 0)
        code = file.write(begin, static_cast<std::size_t>(end - begin), failure_file, failure_line);
    if (code == 0)
        code = file.commit(failure_file, failure_line);
    return code;
}
