#pragma once
// File descriptors: the one owning type for an open descriptor, and the
// opening and writing every layer above does through it. Any thread; a
// descriptor belongs to one owner at a time.
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

// An open descriptor, closed exactly once: when its owner goes, or earlier
// through close(), which reports what the close said.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) noexcept : m_fd(fd) {}
    ~unique_fd() { reset(); }
    unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int release() noexcept
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1) noexcept;
    // Closes now: 0, or the errno of a close that failed (a delayed write
    // error shows here). The descriptor is gone either way.
    int close() noexcept;

private:
    int m_fd = -1;
};

// open(2) of the path as given, close-on-exec always added. On failure the
// result is not valid and errno says why.
unique_fd open_file(const std::string& path, int flags, mode_t mode = 0);
// The same for a path relative to an open folder (openat(2); AT_FDCWD: the
// working folder, as open_file).
unique_fd open_file_at(int folder, const std::string& path, int flags, mode_t mode = 0);

// The system write, or a stand-in that tests give for a device they cannot
// make (a disk that fills up at a chosen size).
using write_function = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all of [data, data + size), going on after partial writes and
// interruptions: 0, or the errno of the write that failed (EIO for a write
// that moved nothing).
int write_all(int fd, const void* data, std::size_t size, write_function write = nullptr);

} // namespace platform
