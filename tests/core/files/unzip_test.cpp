#include "core/files/FILE_unzip.h"

#include "core/files/UTL_zip_archive.h"

#include "support/log_capture.h"
#include "support/memory_ceiling.h"
#include "support/scratch_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every path below `folder`, relative, folders ending in '/'.
std::set<std::string> tree(const std::string& folder, const std::string& prefix = "")
{
    std::set<std::string> out;
    DIR* d = opendir((folder + prefix).c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        lstat((folder + prefix + name).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out.insert(prefix + name + "/");
            auto sub = tree(folder, prefix + name + "/");
            out.insert(sub.begin(), sub.end());
        } else {
            out.insert(prefix + name);
        }
    }
    closedir(d);
    return out;
}

// Both entry points, so that every case runs from memory and from a file.
enum class source { memory, file };

FILE_result_code unzip(source from, const std::vector<std::uint8_t>& bytes, const std::string& out_dir,
                       std::string* first = nullptr)
{
    if (from == source::memory)
        return FILE_unzip_memory(bytes.data(), bytes.size(), out_dir, first);
    scratch_dir holder;
    std::string path = holder / "archive.zip";
    scratch_write_file(path, std::string(bytes.begin(), bytes.end()));
    return FILE_unzip_file(path, out_dir, first);
}

class Unzip : public testing::TestWithParam<source> {
protected:
    scratch_dir dir;
    std::string out = dir / "out/";
    void SetUp() override { ASSERT_EQ(mkdir(out.c_str(), 0755), 0); }
};

TEST_P(Unzip, WritesFoldersAndFilesSkippingMacMetadataAndRepeats)
{
    auto bytes = zip_fixture_build({{"a/", ""},
                                    {"a/b.txt", "bee"},
                                    {"__MACOSX/", ""},
                                    {"__MACOSX/a/._b.txt", "junk"},
                                    {"empty.txt", ""}});
    std::string first = "unchanged";
    EXPECT_EQ(unzip(GetParam(), bytes, out, &first), 0u);
    EXPECT_EQ(first, "a/");
    EXPECT_EQ(tree(out), (std::set<std::string>{"a/", "a/b.txt", "empty.txt"}));
    EXPECT_EQ(scratch_read_file(out + "a/b.txt"), "bee");
    EXPECT_EQ(scratch_read_file(out + "empty.txt"), "");

    // Again into the same folder: the folder exists, the file is replaced.
    scratch_write_file(out + "a/b.txt", "old contents that are longer");
    EXPECT_EQ(unzip(GetParam(), bytes, out, nullptr), 0u);
    EXPECT_EQ(scratch_read_file(out + "a/b.txt"), "bee");
}

TEST_P(Unzip, MemberWithoutItsFolderFailsAfterTheMembersBefore)
{
    log_capture log;
    auto bytes = zip_fixture_build({{"first.txt", "1"}, {"c/d.txt", "2"}, {"last.txt", "3"}});
    EXPECT_EQ(unzip(GetParam(), bytes, out), 0x40000002u);
    EXPECT_EQ(tree(out), (std::set<std::string>{"first.txt"}));
    std::string text = log.text();
    EXPECT_NE(text.find("Zip to file failed with error 1073741826. file = FILE_unzip.cpp line = "), std::string::npos)
        << text;
    EXPECT_NE(text.find(". inFile=" + out + "c/d.txt.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UNZIP zip_to_file failed with err=1073741826\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Zip to file failed with error err = 1073741826. file = FILE_unzip.cpp line = "),
              std::string::npos)
        << text;
}

TEST_P(Unzip, CrcMismatchLeavesNoFileForThatMember)
{
    auto bytes = zip_fixture_build({{"ok.txt", "fine"}, {"bad.txt", "damaged", false, false, true}});
    EXPECT_EQ(unzip(GetParam(), bytes, out), 0x5FFFFF97u);
    EXPECT_EQ(tree(out), (std::set<std::string>{"ok.txt"}));
}

// A deflate stream that cannot be inflated stops the read short: the
// program's own short-read code, and no file for that member.
TEST_P(Unzip, UnreadableMemberDataLeavesNoFile)
{
    std::string text(5000, ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = "skyloom installer "[i % 18];
    auto bytes = zip_fixture_build({{"m.txt", text}});
    // Local header 30 bytes + name 5: scramble the deflate stream behind it.
    for (std::size_t i = 40; i < 60; ++i)
        bytes[i] ^= 0xFF;
    log_capture log;
    EXPECT_EQ(unzip(GetParam(), bytes, out), 0x70004E22u);
    EXPECT_EQ(tree(out), std::set<std::string>{});
    EXPECT_TRUE(log.contains("Zip to file failed with error 1879068194. file = FILE_unzip.cpp line = ")) << log.text();
}

// A central directory whose record is damaged: the first name query fails
// with the zip library's bad-zip-file result, which ends the walk.
TEST_P(Unzip, DamagedDirectoryRecordEndsTheWalk)
{
    auto bytes = zip_fixture_build({{"a.txt", "a"}});
    // The end record (22 bytes, no comment) holds the directory's offset.
    std::size_t end_record = bytes.size() - 22;
    ASSERT_EQ(bytes[end_record], 'P');
    std::size_t directory = bytes[end_record + 16] | (bytes[end_record + 17] << 8) | (bytes[end_record + 18] << 16) |
                            (static_cast<std::size_t>(bytes[end_record + 19]) << 24);
    ASSERT_EQ(bytes[directory + 2], 1);
    bytes[directory + 2] = 9; // no longer "PK\1\2"
    log_capture log;
    EXPECT_EQ(unzip(GetParam(), bytes, out), 0x5FFFFF99u);
    std::string text = log.text();
    EXPECT_NE(text.find("unzGetCurrentFileInfo err != UNZ_OK! err=1610612633\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Zip to file failed with error err = 1610612633. file = FILE_unzip.cpp line = "),
              std::string::npos)
        << text;
    EXPECT_EQ(tree(out), std::set<std::string>{});
}

TEST_P(Unzip, MemberTheZipLibraryCannotOpen)
{
    zip_fixture_member odd{"odd.bin", "data"};
    odd.unknown_method = 99;
    log_capture log;
    EXPECT_EQ(unzip(GetParam(), zip_fixture_build({{"fine.txt", "ok"}, odd}), out), 0x5FFFFF99u);
    EXPECT_EQ(tree(out), (std::set<std::string>{"fine.txt"}));
    EXPECT_TRUE(log.contains(". inFile=" + out + "odd.bin.\n")) << log.text();
}

TEST_P(Unzip, SymbolicLinkMemberIsSkippedAndNoLinkIsWritten)
{
    auto bytes = zip_fixture_build({{"link", "/etc/passwd", false, true}, {"real.txt", "r"}});
    EXPECT_EQ(unzip(GetParam(), bytes, out), 0u);
    EXPECT_EQ(tree(out), (std::set<std::string>{"real.txt"}));
}

TEST_P(Unzip, ArchiveWithoutMembersFailsAndWritesNothing)
{
    // The zip library refuses an archive without members when it opens it.
    log_capture log;
    EXPECT_EQ(unzip(GetParam(), zip_fixture_empty(), out), 0x70004E21u);
    std::string text = log.text();
    EXPECT_NE(text.find("Zip to file failed with error err = 1879068193. file = FILE_unzip.cpp line = "),
              std::string::npos)
        << text;
    std::string zip_part = GetParam() == source::memory ? ". zip_file=, out_dir=" : "archive.zip, out_dir=";
    EXPECT_NE(text.find(zip_part + out + ".\n"), std::string::npos) << text;
    EXPECT_EQ(tree(out), std::set<std::string>{});
}

TEST_P(Unzip, NamesLeavingTheOutputFolderAreRefused)
{
    std::string outside = dir / "outside.txt";
    const char* names[] = {"../x", "a/../../x", "C:\\x", "a\\..\\..\\x", "./x", "a//x", "../out/x"};
    for (const char* name : names) {
        log_capture log;
        auto bytes = zip_fixture_build({{"a/", ""}, {name, "evil"}});
        EXPECT_EQ(unzip(GetParam(), bytes, out), 0x5FFFFF99u) << name;
        EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"out/", "out/a/"})) << name;
        EXPECT_TRUE(log.contains("Refused zip member")) << name;
        EXPECT_TRUE(log.contains("UNZIP zip_to_file failed with err=1610612633")) << name;
    }
    // A long name is read whole and written under its full name, never cut short.
    {
        std::string folder(150, 'd'), file(150, 'f');
        auto bytes = zip_fixture_build({{folder + "/", ""}, {folder + "/" + file, "long"}});
        EXPECT_EQ(unzip(GetParam(), bytes, out), 0u);
        EXPECT_EQ(scratch_read_file(out + folder + "/" + file), "long");
        std::filesystem::remove_all(out + folder);
    }
    // An absolute name that points into the test's own folder.
    auto bytes = zip_fixture_build({{outside, "evil"}});
    EXPECT_EQ(unzip(GetParam(), bytes, out), 0x5FFFFF99u);
    EXPECT_FALSE(scratch_exists(outside));
}

TEST_P(Unzip, SymbolicLinksAlreadyInTheOutputFolderAreNotFollowed)
{
    std::string elsewhere = dir / "elsewhere/";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    scratch_write_file(elsewhere + "victim.txt", "keep");
    ASSERT_EQ(symlink(elsewhere.c_str(), (out + "dirlink").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere + "victim.txt").c_str(), (out + "filelink").c_str()), 0);

    for (const char* name : {"dirlink/victim.txt", "dirlink/new.txt", "filelink"}) {
        auto bytes = zip_fixture_build({{name, "overwritten"}});
        EXPECT_EQ(unzip(GetParam(), bytes, out), 0x5FFFFF99u) << name;
    }
    EXPECT_EQ(scratch_read_file(elsewhere + "victim.txt"), "keep");
    EXPECT_EQ(tree(elsewhere), (std::set<std::string>{"victim.txt"}));
}

INSTANTIATE_TEST_SUITE_P(FromMemoryAndFile, Unzip, testing::Values(source::memory, source::file),
                         [](const auto& info) { return info.param == source::memory ? "memory" : "file"; });

TEST(UnzipOpen, DataThatIsNotAnArchive)
{
    scratch_dir dir;
    log_capture log;
    const char junk[] = "definitely not a zip archive";
    EXPECT_EQ(FILE_unzip_memory(junk, 28, dir.path(), nullptr), 0x70004E21u);
    EXPECT_TRUE(log.contains("Unable to decompress a downloaded zip archive.  Archive length = 28 bytes.")) << log.text();
    EXPECT_EQ(FILE_unzip_file(dir / "missing.zip", dir.path(), nullptr), 0x70004E21u);
    EXPECT_TRUE(log.contains("Archive length = 0 bytes.")) << log.text();
    EXPECT_EQ(tree(dir.path()), std::set<std::string>{});
}

// One member written on its own, as the install engine's decompressor does
// with a handle it positioned itself.
TEST(UnzipMember, WritesTheCurrentMemberOrLeavesNothing)
{
    scratch_dir dir;
    auto bytes = zip_fixture_build({{"good.txt", "contents"}, {"bad.txt", "damaged", false, false, true}});
    FILE_zip_memory_source source;
    FILE_zip_memory_io_init(source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    unzFile handle = unzOpen2("", &source.functions);
    ASSERT_NE(handle, nullptr);
    struct {
        const char* member;
        FILE_result_code code;
        const char* written; // nullptr: no file
    } cases[] = {{"good.txt", 0, "contents"}, {"bad.txt", 0x5FFFFF97u, nullptr}};
    for (const auto& c : cases) {
        ASSERT_EQ(unzLocateFile(handle, c.member, 1), UNZ_OK);
        unz_file_info info{};
        ASSERT_EQ(unzGetCurrentFileInfo(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        std::string target = dir / c.member;
        log_capture log;
        EXPECT_EQ(FILE_unzip_member(handle, target, info), c.code) << c.member;
        if (c.written) {
            EXPECT_EQ(scratch_read_file(target), c.written);
            EXPECT_FALSE(log.contains("Zip to file failed")) << log.text();
        } else {
            EXPECT_FALSE(scratch_exists(target));
            EXPECT_TRUE(log.contains("Zip to file failed with error 1610612631. file = FILE_unzip.cpp line = ")) << log.text();
            EXPECT_TRUE(log.contains(". inFile=" + target + ".\n")) << log.text();
        }
    }
    unzClose(handle);
}

// The size in a member's header is the sender's word: a few bytes that claim
// two or four gigabytes are read in the memory of what really comes, whether
// unpacked to disk or read from a shared archive, and end as a short member.
TEST(UnzipClaimedSize, IsNeverAllocatedUpFront)
{
    const std::string few = "a few bytes";
    for (std::uint32_t claim : {0x7FFFFFFFu, 0xFFFFFFFEu}) {
        scratch_dir dir;
        auto bytes = zip_fixture_build({{"few.txt", few, true, false, false, 0, claim}});
        ASSERT_TRUE(scratch_write_file(dir / "claim.zip", std::string(bytes.begin(), bytes.end())));
        std::string out = dir / "out/";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        log_capture log;
        FILE_result_code from_memory = 0, from_file = 0;
        int member_size = -1;
        unsigned char* member = nullptr;
        {
            memory_ceiling ceiling(256u << 20); // far below the claim: allocating it would fail
            ASSERT_TRUE(ceiling.active());
            from_memory = FILE_unzip_memory(bytes.data(), bytes.size(), out, nullptr);
            from_file = FILE_unzip_file(dir / "claim.zip", out, nullptr);
            UTL_zip_archive archive("claim.qsa", bytes);
            member_size = archive.read_member("few.txt", &member);
        }
        EXPECT_EQ(from_memory, FILE_zip_member_short) << std::hex << claim;
        EXPECT_EQ(from_file, FILE_zip_member_short) << std::hex << claim;
        EXPECT_FALSE(scratch_exists(out + "few.txt"));
        EXPECT_EQ(member_size, 0);
        EXPECT_EQ(member, nullptr);
        EXPECT_TRUE(log.contains("member few.txt is damaged (code 0x70004E22")) << log.text();
    }
}

// A member too big for the disk: the write fails, the code says so, and no
// partly written file remains.
std::string incompressible(std::size_t size)
{
    std::string data(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : data) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

// Calls of the injected write since the test installed it.
int write_calls = 0;

// A disk with room for 64 KiB per file: a write is cut at the limit, the
// next one fails as a full disk does.
ssize_t failing_write(int fd, const void* data, std::size_t size)
{
    const off_t room = 64 * 1024;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= room) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, std::min<std::size_t>(size, static_cast<std::size_t>(room - at)));
}

TEST(UnzipFullDisk, FailedWriteReturnsAnErrorAndRemovesThePartialFile)
{
    auto bytes = zip_fixture_build({{"fits.txt", "small"}, {"big.bin", incompressible(200 * 1024)}});
    // A real small file system where the test may mount one, and the injected
    // failure everywhere.
    for (bool small_file_system : {true, false}) {
        scratch_dir dir;
        std::string out = dir / "small/";
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        if (small_file_system && (geteuid() != 0 || mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0))
            continue;
        if (!small_file_system)
            FILE_unzip_set_write_function(failing_write);

        FILE_result_code code = FILE_unzip_memory(bytes.data(), bytes.size(), out, nullptr);
        EXPECT_EQ(code, 0x4000001Cu) << small_file_system; // errno 28: no space left on device
        EXPECT_EQ(scratch_read_file(out + "fits.txt"), "small") << small_file_system;
        EXPECT_FALSE(scratch_exists(out + "big.bin")) << small_file_system;

        if (small_file_system)
            EXPECT_EQ(umount(out.c_str()), 0);
        else
            FILE_unzip_set_write_function(nullptr);
    }
}

ssize_t short_then_zero(int fd, const void* data, std::size_t size)
{
    return ++write_calls == 1 ? ::write(fd, data, 3) : 0;
}

TEST(UnzipFullDisk, WriteThatStopsShortIsAnError)
{
    scratch_dir dir;
    write_calls = 0;
    FILE_unzip_set_write_function(short_then_zero);
    auto bytes = zip_fixture_build({{"f.txt", "0123456789"}});
    EXPECT_EQ(FILE_unzip_memory(bytes.data(), bytes.size(), dir.path(), nullptr), 0x40000005u);
    FILE_unzip_set_write_function(nullptr);
    EXPECT_FALSE(scratch_exists(dir / "f.txt"));
}

} // namespace
