/*
 * Checks FILE_mapped_view, which maps a window of a file that starts at the offset rounded down to
 * the mapping granularity, then exposes only the requested bytes. Each test opens a view with an
 * offset and a length (or to_end). It compares aligned_offset, delta (the distance from the
 * rounded start to the offset), mapped_length and size with worked values, and the bytes with a
 * substring of what was written. Failures are checked for their error code, for leaving the view
 * closed with null data, and for the lines they add to the log captured by files_test_log.
 */
#include "core/files/FILE_mapped_view.h"

#include "files_test_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds size lowercase letters whose 26-letter cycle shifts by one every 251 bytes, so bytes read
// from a wrong offset are unlikely to match by chance.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

} // namespace

TEST(FileMappedView, GranularityIsTheWindowsOneOrAPageMultiple)
{
    // Any granularity that is a multiple of 64 KiB passes, so a larger page size still satisfies
    // it.
    EXPECT_EQ(FILE_mapped_view::granularity() % 65536, 0u);
}

TEST(FileMappedView, WholeFileFromAnOffset)
{
    // The rows below hard-code 64 KiB alignment, so the test stops here on any other granularity.
    ASSERT_EQ(FILE_mapped_view::granularity(), 65536u) << "expectations below assume 64 KiB views";
    files_test_folder dir;
    const std::string bytes = pattern(100);
    dir.write("hundred.bin", bytes);
    const std::string path = dir / "hundred.bin";

    struct row {
        std::uint64_t offset;
        bool opens;
        int error;
        std::uint64_t delta, mapped, size;
    };
    // With 64 KiB granules every offset in a 100-byte file aligns to 0, so delta equals the offset
    // and mapped_length stays 100. Offset 100 opens an empty view at the very end, while 101 or
    // any offset beyond fails as outside_file.
    const row rows[] = {
        {0, true, 0, 0, 100, 100},
        {99, true, 0, 99, 100, 1},
        {100, true, 0, 100, 100, 0},
        {101, false, FILE_mapped_view::outside_file, 0, 0, 0},
        {65535, false, FILE_mapped_view::outside_file, 0, 0, 0},
        {70000, false, FILE_mapped_view::outside_file, 0, 0, 0},
    };
    for (const row& r : rows) {
        FILE_mapped_view view;
        int error = -1;
        EXPECT_EQ(view.open(path, r.offset, FILE_mapped_view::to_end, error), r.opens) << r.offset;
        if (!r.opens) {
            EXPECT_EQ(error, r.error);
            EXPECT_FALSE(view.is_open());
            continue;
        }
        EXPECT_EQ(view.aligned_offset(), 0u);
        EXPECT_EQ(view.delta(), r.delta);
        EXPECT_EQ(view.mapped_length(), r.mapped);
        EXPECT_EQ(view.size(), r.size);
        EXPECT_EQ(std::string(view.data(), view.size()), bytes.substr(r.offset));
    }
}

TEST(FileMappedView, RangeAfterTheFirstGranule)
{
    files_test_folder dir;
    const std::string bytes = pattern(80000);
    dir.write("big.bin", bytes);
    FILE_mapped_view view;
    int error = -1;
    // 70000 rounds down to 65536, so delta is 70000 - 65536 = 4464 and mapped_length is 4464 + 10
    // = 4474, yet data() begins at byte 70000.
    ASSERT_TRUE(view.open(dir / "big.bin", 70000, 10, error));
    EXPECT_EQ(view.aligned_offset(), 65536u);
    EXPECT_EQ(view.delta(), 4464u);
    EXPECT_EQ(view.mapped_length(), 4474u);
    EXPECT_EQ(std::string(view.data(), view.size()), bytes.substr(70000, 10));

    // The last byte of the file exactly.
    ASSERT_TRUE(view.open(dir / "big.bin", 79999, 1, error));
    EXPECT_EQ(view.data()[0], bytes.back());
}

TEST(FileMappedView, FailuresLeaveNothingOpen)
{
    files_test_folder dir;
    dir.write("empty.bin", "");
    dir.write("small.bin", pattern(5000));
    files_test_log log;

    struct row {
        std::string path;
        std::uint64_t offset, length;
        int error;
    };
    // Empty, missing and folder paths fail as cannot_open, while ranges running past the file's
    // 5000 bytes fail as map_failed instead of producing a mapping.
    const row rows[] = {
        {dir / "empty.bin", 0, FILE_mapped_view::to_end, FILE_mapped_view::cannot_open},
        {dir / "empty.bin", 0, 10, FILE_mapped_view::cannot_open},
        {dir / "missing.bin", 0, FILE_mapped_view::to_end, FILE_mapped_view::cannot_open},
        {dir.path(), 0, FILE_mapped_view::to_end, FILE_mapped_view::cannot_open},
        // Past the end: within the last page and wholly beyond it; never a fault.
        {dir / "small.bin", 4990, 20, FILE_mapped_view::map_failed},
        {dir / "small.bin", 0, 200000, FILE_mapped_view::map_failed},
        {dir / "small.bin", 70000, 10, FILE_mapped_view::map_failed},
        // A length that wraps around once the offset's distance from its granule is added.
        {dir / "small.bin", 5, FILE_mapped_view::to_end - 1, FILE_mapped_view::map_failed},
    };
    for (const row& r : rows) {
        FILE_mapped_view view;
        int error = -1;
        EXPECT_FALSE(view.open(r.path, r.offset, r.length, error)) << r.path << " " << r.offset;
        EXPECT_EQ(error, r.error) << r.path << " " << r.offset;
        EXPECT_FALSE(view.is_open());
        EXPECT_EQ(view.data(), nullptr);
    }
    const std::string text = log.text();
    // The log reports the aligned request: offset 4990 aligns to 0 with delta 4990, so the logged
    // length is 4990 + 20 = 5010.
    EXPECT_NE(text.find("E/XMAP: Failed to map file " + dir / "small.bin" +
                        ", offset: 0, length: 5010. Error: Reached the end of the file.\r\n"),
              std::string::npos)
        << text;
    // Every failed view is followed by the memory status.
    EXPECT_NE(text.find("E/MEM: "), std::string::npos) << text;
    // The empty file is refused without any log line naming it.
    EXPECT_EQ(text.find("empty.bin"), std::string::npos);
}

TEST(FileMappedView, AFileTheSystemCannotMapIsLoggedWithTheMemoryStatus)
{
    // Attribute files of sysfs have a size but refuse to be mapped.
    const std::string path = "/sys/devices/system/cpu/online";
    // The sysfs file is needed only as a real file that refuses mapping, so the test is skipped
    // where it cannot be read.
    if (access(path.c_str(), R_OK) != 0)
        GTEST_SKIP() << path << " is not readable here";
    files_test_log log;
    FILE_mapped_view view;
    int error = -1;
    EXPECT_FALSE(view.open(path, 0, FILE_mapped_view::to_end, error));
    EXPECT_EQ(error, FILE_mapped_view::map_failed);
    EXPECT_FALSE(view.is_open());
    const std::string text = log.text();
    // The memory status is searched for from the failure line on, so it must come after that line.
    const std::size_t failed = text.find("E/XMAP: Failed to map file " + path + ", offset: 0, length: ");
    ASSERT_NE(failed, std::string::npos) << text;
    EXPECT_NE(text.find("E/MEM: ", failed), std::string::npos) << text;
}

TEST(FileMappedView, CloseTwiceAndMove)
{
    files_test_folder dir;
    dir.write("f.bin", "abcdef");
    FILE_mapped_view view;
    int error = -1;
    ASSERT_TRUE(view.open(dir / "f.bin", 2, FILE_mapped_view::to_end, error));
    // Moving hands over the mapping: the source reports closed and the new owner still reads from
    // offset 2.
    FILE_mapped_view moved = std::move(view);
    EXPECT_FALSE(view.is_open());
    ASSERT_TRUE(moved.is_open());
    EXPECT_EQ(std::string(moved.data(), moved.size()), "cdef");
    // close may be called again without harm; afterwards the view is closed and its size is 0.
    moved.close();
    moved.close();
    EXPECT_FALSE(moved.is_open());
    EXPECT_EQ(moved.size(), 0u);
}
