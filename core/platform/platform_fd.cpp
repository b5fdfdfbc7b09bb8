#include "core/platform/platform_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

void unique_fd::reset(int fd) noexcept
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

int unique_fd::close() noexcept
{
    int fd = release();
    if (fd < 0)
        return 0;
    // Linux frees the descriptor even when close fails: it is never retried.
    return ::close(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

unique_fd open_file(const std::string& path, int flags, mode_t mode) { return open_file_at(AT_FDCWD, path, flags, mode); }

unique_fd open_file_at(int folder, const std::string& path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return unique_fd(fd);
}

int write_all(int fd, const void* data, std::size_t size, write_function write)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // One write moves at most 1 GiB: larger counts are cut by the kernel anyway.
        std::size_t piece = std::min<std::size_t>(size, std::size_t{1} << 30);
        ssize_t written = write ? write(fd, bytes, piece) : ::write(fd, bytes, piece);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno != 0 ? errno : EIO;
        }
        if (written == 0)
            return EIO;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace platform
