#include "core/platform/platform_fd.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// fcntl with F_GETFD returns -1 for a number that is not an open descriptor, so this tells closed
// from open without touching the file.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(PlatformFd, ADescriptorIsClosedExactlyOnceByWhoeverOwnsItLast)
{
    scratch_dir dir;
    ASSERT_TRUE(scratch_write_file(dir / "f", "x"));
    // Kept outside the block so the number can still be checked once every owner is gone.
    int raw = -1;
    {
        platform::unique_fd first = platform::open_file(dir / "f", O_RDONLY);
        ASSERT_TRUE(first.valid());
        raw = first.get();
        EXPECT_TRUE(fcntl(raw, F_GETFD) & FD_CLOEXEC) << "never inherited by a started program";
        platform::unique_fd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), raw);
        platform::unique_fd third;
        third = std::move(second);
        // Two moves handed the descriptor on without closing it; only the end of third's scope may
        // close it.
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw)) << "closed when the last owner went";

    platform::unique_fd file = platform::open_file(dir / "f", O_RDONLY);
    raw = file.get();
    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.valid());
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(file.close(), 0) << "closing nothing is no failure";

    platform::unique_fd missing = platform::open_file(dir / "missing", O_RDONLY);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(errno, ENOENT);
}

// Stand-ins for the system write: a pipe that takes three bytes at a time,
// one that is interrupted once, one that moves nothing, one that fails.
int calls = 0;
// Takes at most three bytes a call, so ten bytes need four calls (3, 3, 3, 1) and write_all must
// loop.
ssize_t three_at_a_time(int fd, const void* data, std::size_t size) { return ::write(fd, data, size < 3 ? size : 3); }
ssize_t interrupted_once(int fd, const void* data, std::size_t size)
{
    // calls is reset before each case, so only a case's first call fails with EINTR and the retry
    // writes everything.
    if (calls++ == 0) {
        errno = EINTR;
        return -1;
    }
    return ::write(fd, data, size);
}
ssize_t moves_nothing(int, const void*, std::size_t) { return 0; }
ssize_t disk_full(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST(PlatformFd, WriteAllGoesOnAfterPartialWritesAndReportsWhatStopsIt)
{
    struct {
        const char* name;
        // A null function stands for the system write.
        platform::write_function write;
        int error;
        const char* on_disk;
    } cases[] = {
        {"system write", nullptr, 0, "0123456789"},
        {"partial writes", three_at_a_time, 0, "0123456789"},
        {"interrupted", interrupted_once, 0, "0123456789"},
        {"nothing moved", moves_nothing, EIO, ""},
        {"disk full", disk_full, ENOSPC, ""},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        calls = 0;
        platform::unique_fd file = platform::open_file(dir / "out", O_WRONLY | O_CREAT, 0600);
        ASSERT_TRUE(file.valid());
        // A write that moves zero bytes is expected as EIO, so write_all cannot loop forever on
        // it.
        EXPECT_EQ(platform::write_all(file.get(), "0123456789", 10, c.write), c.error) << c.name;
        EXPECT_EQ(file.close(), 0);
        EXPECT_EQ(scratch_read_file(dir / "out"), c.on_disk) << c.name;
    }
}

} // namespace
