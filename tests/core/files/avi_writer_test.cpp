/*
 * Checks the AVI movie writer byte for byte against files built here field by field.
 * avi_writer_open writes a 224-byte header, and avi_writer_write_frame appends one chunk per frame
 * inside the movi list. avi_writer_close appends the idx1 index and patches the sizes, the frame
 * count and the largest frame size into the header. Other tests cover the rounding of the frame
 * duration, the rule that reports a file full before 2 GiB, and how a write error sticks so that
 * later frames and the index are not written.
 */
#include "core/files/avi_writer.h"

#include "support/file_size_limit.h"
#include "support/little_endian_fields.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Expected file bytes, written field by field as the format lays them out.
struct byte_builder {
    // Fields go in least significant byte first, as AVI stores them. fourcc copies exactly four
    // characters, so its text must be at least four long.
    std::string bytes;
    byte_builder& fourcc(const char* text)
    {
        bytes.append(text, 4);
        return *this;
    }
    byte_builder& dword(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(value >> shift));
        return *this;
    }
    byte_builder& word(std::uint16_t value)
    {
        bytes.push_back(static_cast<char>(value));
        bytes.push_back(static_cast<char>(value >> 8));
        return *this;
    }
};

// The header of a 640 x 360 movie at 20 frames per second, with the fields
// that the close patches.
std::string golden_header(bool compressed, std::uint32_t riff_size, std::uint32_t frames, std::uint32_t largest,
                          std::uint32_t movie_size)
{
    // The header adds up to 224 bytes: 12 for RIFF, 12 for the hdrl list head, 64 for avih, 12 for
    // the strl list head, 64 for strh, 48 for strf and 12 for the movi list head. The size 192
    // covers hdrl, avih and the whole strl list, and 116 covers strl, strh and strf.
    byte_builder b;
    b.fourcc("RIFF").dword(riff_size).fourcc("AVI ");
    b.fourcc("LIST").dword(192).fourcc("hdrl");
    // A frame lasts 50000 microseconds at 20 frames per second. The patched total frame count sits
    // at byte 48.
    b.fourcc("avih").dword(56).dword(50000).dword(0).dword(0).dword(16).dword(frames).dword(0).dword(1).dword(0);
    b.dword(640).dword(360).dword(0).dword(0).dword(0).dword(0);
    b.fourcc("LIST").dword(116).fourcc("strl");
    b.fourcc("strh").dword(56).fourcc("vids").fourcc(compressed ? "mjpg" : "DIB ").dword(0).word(0).word(0);
    // A scale of 50000 over a rate of 1000000 again gives 20 frames per second. The largest frame
    // size, patched at close, sits at byte 144.
    b.dword(0).dword(50000).dword(1000000).dword(0).dword(frames).dword(largest).dword(0xFFFFFFFFu).dword(0);
    b.word(0).word(0).word(640).word(360);
    // Motion JPEG names its codec and an image size of width times height times three, while
    // uncompressed frames leave both zero.
    b.fourcc("strf").dword(40).dword(40).dword(640).dword(360).word(1).word(24);
    if (compressed)
        b.fourcc("MJPG").dword(640 * 360 * 3);
    else
        b.dword(0).dword(0);
    b.dword(0).dword(0).dword(0).dword(0);
    b.fourcc("LIST").dword(movie_size).fourcc("movi");
    return b.bytes;
}

std::string frame_bytes(std::size_t size, char fill) { return std::string(size, fill); }

TEST(AviWriter, WritesHeaderFramesAndIndexInTheFileLayout)
{
    scratch_dir dir;
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "Motion JPEG" : "uncompressed");
        const std::string path = dir / (compressed ? "mjpg.avi" : "dib.avi");
        int error = -1;
        std::unique_ptr<avi_writer> writer = avi_writer_open(path, 640, 360, compressed ? 1 : 0, 20.0f, error);
        ASSERT_TRUE(writer);
        EXPECT_EQ(error, 0);
        const std::string first = frame_bytes(1001, 'a');
        const std::string second = frame_bytes(512, 'b');
        EXPECT_EQ(avi_writer_write_frame(*writer, first.data(), 1001), 0);
        EXPECT_EQ(avi_writer_write_frame(*writer, second.data(), 512), 0);
        EXPECT_EQ(avi_writer_close(std::move(writer)), 0);

        const std::string file = scratch_read_file(path);
        // The chunk id tells the format: 00dc for compressed frames, 00db for uncompressed ones.
        const char* chunk = compressed ? "00dc" : "00db";
        // Frames: the odd-sized one is padded with spaces that its size leaves out.
        byte_builder movie;
        // Frame data is padded to a multiple of four: 1001 bytes get three spaces to reach 1004,
        // and 512 needs none.
        movie.fourcc(chunk).dword(1001);
        movie.bytes += first + "   ";
        movie.fourcc(chunk).dword(512);
        movie.bytes += second;
        // The movi list size counts its own four-byte name plus every chunk with its padding.
        const std::uint32_t movie_size = 4 + static_cast<std::uint32_t>(movie.bytes.size());
        byte_builder index;
        // Each index entry takes 16 bytes: chunk id, key-frame flag 16, offset from the start of
        // the movi name, and unpadded size. The first chunk sits at 4, just past the name, and the
        // second at 4 + 8 + 1004, past the first chunk's head and padded data.
        index.fourcc("idx1").dword(32);
        index.fourcc(chunk).dword(16).dword(4).dword(1001);
        index.fourcc(chunk).dword(16).dword(4 + 8 + 1004).dword(512);
        // The RIFF size is the whole file less the eight bytes of RIFF and its size field.
        const std::string expected =
            golden_header(compressed, static_cast<std::uint32_t>(224 - 8 + movie.bytes.size() + index.bytes.size()),
                          2, 1001, movie_size) +
            movie.bytes + index.bytes;
        ASSERT_EQ(file.size(), expected.size());
        // The header is compared first, so a wrong patched field gives a short failure message
        // before the full comparison.
        EXPECT_EQ(file.substr(0, 224), expected.substr(0, 224));
        EXPECT_EQ(file, expected);
    }
}

TEST(AviWriter, FileWithoutFramesIsCompleteAndEmpty)
{
    scratch_dir dir;
    int error = -1;
    std::unique_ptr<avi_writer> writer = avi_writer_open(dir / "empty.avi", 640, 360, 1, 20.0f, error);
    ASSERT_TRUE(writer);
    EXPECT_EQ(avi_writer_close(std::move(writer)), 0);
    const std::string file = scratch_read_file(dir / "empty.avi");
    // With no frames, the file is the header plus an empty idx1 chunk, 232 bytes. The RIFF size
    // 224 is that less eight, and the movi size 4 covers only its name.
    ASSERT_EQ(file.size(), 232u);
    EXPECT_EQ(file.substr(0, 224), golden_header(true, 224, 0, 0, 4));
    EXPECT_EQ(file.substr(224), byte_builder().fourcc("idx1").dword(0).bytes);
}

TEST(AviWriter, FrameDurationIsRoundedToWholeMicroseconds)
{
    scratch_dir dir;
    const struct {
        float rate;
        std::uint32_t microseconds;
    } cases[] = {{20.0f, 50000}, {30.0f, 33333}, {60.0f, 16667}, {29.97f, 33367}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        int error = -1;
        std::unique_ptr<avi_writer> writer = avi_writer_open(dir / "rate.avi", 64, 32, 1, c.rate, error);
        ASSERT_TRUE(writer);
        ASSERT_EQ(avi_writer_close(std::move(writer)), 0);
        const std::string file = scratch_read_file(dir / "rate.avi");
        EXPECT_EQ(le_dword_at(file, 32), c.microseconds); // main header
        EXPECT_EQ(le_dword_at(file, 128), c.microseconds); // stream scale
    }
}

TEST(AviWriter, FullRuleKeepsRoomForOneMoreFrameBelowTwoGibibytes)
{
    constexpr std::uint32_t two_gib = 0x80000000u;
    constexpr std::uint32_t next_640x360 = 8u * 640 * 360; // 1843200
    // end_of_frame chosen so that end + 16 x entries + 8 lands where wanted.
    const struct {
        std::uint32_t projected;
        bool full;
    } cases[] = {
        {1000, false},
        {two_gib - next_640x360, false},
        {two_gib - next_640x360 + 1, true},
        {two_gib, true},
        {two_gib + 1, true},
        {0xFFFFFFF0u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projected);
        // The projected size is the frame end plus 16 bytes per index entry plus the 8-byte idx1
        // head. The file counts as full when fewer than 8 bytes per pixel remain below 2 GiB. At
        // 640 x 360, projected two_gib - 1843200 leaves room for exactly one such frame and is not
        // full, while one byte more is full. Sizes at or past 2 GiB, up to 0xFFFFFFF0, must report
        // full.
        EXPECT_EQ(avi_file_is_full(c.projected - 16 * 3 - 8, 3, 640, 360), c.full);
    }
}

TEST(AviWriter, ReportsFullAfterWritingTheFrame)
{
    // 8 bytes per pixel of 16384 x 16383 leave only 131072 bytes below 2 GiB.
    scratch_dir dir;
    int error = -1;
    // 8 x 16384 x 16383 is 2147352576, which is 131072 below 2 GiB. After the 100000-byte frame
    // the projected size stays under 131072, so the write returns 0. After the 40000-byte frame it
    // passes 140000, so the write returns -1 but the frame is kept.
    std::unique_ptr<avi_writer> writer = avi_writer_open(dir / "huge.avi", 16384, 16383, 1, 20.0f, error);
    ASSERT_TRUE(writer);
    const std::string small = frame_bytes(100000, 's');
    const std::string large = frame_bytes(40000, 'l');
    EXPECT_EQ(avi_writer_write_frame(*writer, small.data(), 100000), 0);
    EXPECT_EQ(avi_writer_write_frame(*writer, large.data(), 40000), -1);
    EXPECT_EQ(avi_writer_close(std::move(writer)), 0);
    const std::string file = scratch_read_file(dir / "huge.avi");
    EXPECT_EQ(le_dword_at(file, 48), 2u); // the frame that filled the file is in it
    EXPECT_EQ(le_dword_at(file, 144), 100000u);
    // The file holds the header, two chunks with their 8-byte heads, and an index of 8 plus 2 x 16
    // bytes.
    EXPECT_EQ(file.size(), 224 + 8 + 100000 + 8 + 40000 + 8 + 32);
}

TEST(AviWriter, DiskFullIsReportedAndNothingMoreIsWritten)
{
    // The bytes sit in the stream's buffer until the close: a full device
    // shows only there, and the file is not reported complete.
    {
        int error = -1;
        // /dev/full opens normally but fails every write with ENOSPC.
        std::unique_ptr<avi_writer> writer = avi_writer_open("/dev/full", 64, 32, 1, 20.0f, error);
        ASSERT_TRUE(writer);
        const std::string frame = frame_bytes(100, 'f');
        EXPECT_EQ(avi_writer_write_frame(*writer, frame.data(), 100), 0);
        EXPECT_EQ(avi_writer_close(std::move(writer)), ENOSPC);
    }
    // A frame larger than the buffer fails at once; the first error stays.
    {
        int error = -1;
        std::unique_ptr<avi_writer> writer = avi_writer_open("/dev/full", 64, 32, 1, 20.0f, error);
        ASSERT_TRUE(writer);
        const std::string frame = frame_bytes(1 << 20, 'f');
        EXPECT_EQ(avi_writer_write_frame(*writer, frame.data(), 1 << 20), ENOSPC);
        EXPECT_EQ(avi_writer_write_frame(*writer, frame.data(), 10), ENOSPC);
        EXPECT_EQ(avi_writer_close(std::move(writer)), ENOSPC);
    }
    // A disk that fills part-way: later frames and the index are skipped.
    scratch_dir dir;
    const std::string path = dir / "cut.avi";
    {
        // Writes past the 64 KiB cap fail with EFBIG. One frame fits (224 + 8 + 50000), a second
        // 50000 does not.
        file_size_limit limit(64 * 1024);
        int error = -1;
        std::unique_ptr<avi_writer> writer = avi_writer_open(path, 64, 32, 1, 20.0f, error);
        ASSERT_TRUE(writer);
        const std::string frame = frame_bytes(50000, 'f');
        EXPECT_EQ(avi_writer_write_frame(*writer, frame.data(), 50000), 0);
        EXPECT_EQ(avi_writer_write_frame(*writer, frame.data(), 50000), EFBIG);
        EXPECT_EQ(avi_writer_write_frame(*writer, frame.data(), 50000), EFBIG);
        EXPECT_EQ(avi_writer_close(std::move(writer)), EFBIG);
    }
    const std::string file = scratch_read_file(path);
    EXPECT_LE(file.size(), 64u * 1024);
    EXPECT_EQ(file.find("idx1"), std::string::npos);
    EXPECT_EQ(le_dword_at(file, 48), 0u); // never patched: no frame count claimed
}

TEST(AviWriter, OpenFailureReturnsNoWriterAndTheErrno)
{
    scratch_dir dir;
    int error = 0;
    // A failed open returns no writer and puts the errno in error: ENOENT for a missing folder,
    // EISDIR when the path is a folder.
    EXPECT_FALSE(avi_writer_open(dir / "missing/movie.avi", 640, 360, 1, 20.0f, error));
    EXPECT_EQ(error, ENOENT);
    error = 0;
    EXPECT_FALSE(avi_writer_open(dir.path(), 640, 360, 1, 20.0f, error));
    EXPECT_EQ(error, EISDIR);
}

} // namespace
