/*
 * Exercises the whole-file, copy, delete, folder, listing, path, disk and launch helpers of
 * FILE_ops on real files in a fresh files_test_folder. Each check looks at both the
 * FILE_result_code returned and what is left on disk. Failures are compared with the codes
 * FILE_result_from_errno gives, such as 0x30000002 for ENOENT, 0x30000005 for EACCES and
 * 0x30000091 for ENOTEMPTY. Several tests plant symbolic links into a second folder to show that
 * copying and deleting do not act through them. test_mount_table, files_test_log,
 * files_test_alerts and FILE_shutdown.fill_for_test capture the mount, log, alert and shutdown
 * calls so they can be checked.
 */
#include "core/files/FILE_ops.h"

#include "core/files/FILE_paths.h"
#include "core/types/app_info.h"
#include "files_test_folder.h"
#include "support/file_size_limit.h"
#include "support/test_mount_table.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Calls FILE_list_directory and checks its contract: the returned count equals the number of
// names, and one kind is given per name. The kinds are handed back only when a pointer is passed.
std::vector<std::string> listed(const std::string& folder, int wanted_kind, std::vector<int>* kinds = nullptr)
{
    std::vector<std::string> names;
    std::vector<int> got_kinds;
    int count = FILE_list_directory(folder, wanted_kind, names, got_kinds);
    EXPECT_EQ(count, static_cast<int>(names.size()));
    EXPECT_EQ(names.size(), got_kinds.size());
    if (kinds)
        *kinds = got_kinds;
    return names;
}

// Makes the entries of a folder impossible to delete for as long as it lives:
// by taking the write permission away, or, for root, whom permissions do not
// stop, by the file system's immutable flag.
class undeletable_entries {
public:
    // Non-root users lose the folder's write permission (0500), so no entry in it can be unlinked.
    // Root is not stopped by that, so the immutable flag is set instead. held_ records whether the
    // step worked, and holds() lets a test skip when it did not.
    explicit undeletable_entries(const std::string& folder) : folder_(folder)
    {
        if (geteuid() != 0) {
            held_ = chmod(folder_.c_str(), 0500) == 0;
            return;
        }
        held_ = set_immutable(true);
    }
    ~undeletable_entries() { release(); }
    undeletable_entries(const undeletable_entries&) = delete;
    undeletable_entries& operator=(const undeletable_entries&) = delete;

    bool holds() const { return held_; }
    // held_ is cleared first so the destructor does nothing after an explicit release. The owner's
    // write permission comes back as 0700, or for root the immutable flag is cleared.
    void release()
    {
        if (!held_)
            return;
        held_ = false;
        if (geteuid() != 0)
            chmod(folder_.c_str(), 0700);
        else
            set_immutable(false);
    }

private:
    // Reads the folder's inode flags and writes them back with FS_IMMUTABLE_FL set or cleared,
    // keeping the other bits. Returns false if the folder cannot be opened or either ioctl fails.
    bool set_immutable(bool on)
    {
        int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return done;
    }

    std::string folder_;
    bool held_ = false;
};

} // namespace

TEST(FileOps, WholeFileWriteAndRead)
{
    files_test_folder dir;
    // The length 17 is given explicitly so the embedded NUL and the 0xff byte are part of the
    // content.
    const std::string content("line one\n\0binary\xff", 17);
    EXPECT_EQ(FILE_write_file(dir / "a.bin", content.data(), content.data() + content.size()), 0u);
    // Every output starts stale, so the checks below show that a successful read replaces the
    // vector's contents, empties the file name and sets the line to -1.
    std::vector<char> bytes{'x'};
    std::string file = "stale";
    int line = 7;
    EXPECT_EQ(FILE_read_file(dir / "a.bin", bytes, &file, &line), 0u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    EXPECT_EQ(file, "");
    EXPECT_EQ(line, -1);

    // An empty range makes an empty file; writing again truncates.
    EXPECT_EQ(FILE_write_file(dir / "a.bin", content.data(), content.data()), 0u);
    EXPECT_TRUE(FILE_file_exists(dir / "a.bin"));
    EXPECT_EQ(dir.read("a.bin"), "");
}

TEST(FileOps, WholeFileFailuresReportCodeAndLocation)
{
    files_test_folder dir;
    dir.make_folder("sub");
    const char data[] = "abc";

    std::string file;
    int line = 0;
    // Writing into a missing folder gives ENOENT's code, and the failure is located in
    // FILE_ops.cpp under its two-component source path.
    EXPECT_EQ(FILE_write_file(dir / "missing/a.txt", data, data + 3, &file, &line), 0x30000002u);
    EXPECT_EQ(file, "files/FILE_ops.cpp");
    EXPECT_GT(line, 0);

    std::vector<char> bytes(100, 'x');
    struct row {
        std::string path;
        FILE_result_code code;
    };
    // Reading a folder, with or without its trailing '/', gives EACCES's code, while a missing
    // file or folder gives ENOENT's.
    for (const row& r : {row{dir / "missing.txt", 0x30000002u}, row{dir / "sub", 0x30000005u},
                         row{dir / "sub/", 0x30000005u}, row{dir / "missing/a.txt", 0x30000002u}}) {
        file.clear();
        line = 0;
        EXPECT_EQ(FILE_read_file(r.path, bytes, &file, &line), r.code) << r.path;
        // On failure the buffer is not just cleared: its capacity drops from 100 to 0.
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(bytes.capacity(), 0u);
        EXPECT_EQ(file, "files/FILE_ops.cpp");
        EXPECT_GT(line, 0);
    }
}

TEST(FileOps, FailedWritesLeaveNoPartialFile)
{
    files_test_folder dir;
    dir.write("source.bin", std::string(5000, 's'));
    std::string big(5000, 'x');
    {
        // While the limit holds, files may not grow past 1000 bytes, so both 5000-byte writes fail
        // part-way. The checks after the scope show that both partial targets were removed.
        file_size_limit limit(1000);
        EXPECT_EQ(FILE_write_file(dir / "big.bin", big.data(), big.data() + big.size()), 0x300000DFu);
        EXPECT_EQ(FILE_copy_file(dir / "source.bin", dir / "copy.bin"), 0x300000DFu);
    }
    EXPECT_FALSE(FILE_file_exists(dir / "big.bin"));
    EXPECT_FALSE(FILE_file_exists(dir / "copy.bin"));

    // A device is written to, and never removed after a failure.
    EXPECT_EQ(FILE_write_file("/dev/full", big.data(), big.data() + 1), 0x30000070u);
    EXPECT_TRUE(FILE_file_exists("/dev/full"));
}

TEST(FileOps, CopyFile)
{
    files_test_folder dir;
    dir.write("a.txt", "alpha");
    dir.write("b.txt", "old and longer");
    // The source gets mode 0640 so the copy can be seen to carry it onto the target that already
    // existed.
    chmod((dir / "a.txt").c_str(), 0640);
    EXPECT_EQ(FILE_copy_file(dir / "a.txt", dir / "b.txt"), 0u);
    EXPECT_EQ(dir.read("b.txt"), "alpha");
    struct stat info;
    ASSERT_EQ(stat((dir / "b.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A file copied onto itself fails and keeps its bytes.
    EXPECT_EQ(FILE_copy_file(dir / "a.txt", dir / "a.txt"), 0x30000020u);
    EXPECT_EQ(dir.read("a.txt"), "alpha");

    // A missing source fails with ENOENT's code before any target is created.
    EXPECT_EQ(FILE_copy_file(dir / "none.txt", dir / "c.txt"), 0x30000002u);
    EXPECT_FALSE(FILE_file_exists(dir / "c.txt"));
}

TEST(FileOps, CopyTreeCopiesLinksAsLinks)
{
    files_test_folder dir;
    files_test_folder outside;
    outside.write("secret.txt", "outside");
    dir.make_folder("src/sub/deeper");
    dir.write("src/top.txt", "top");
    dir.write("src/sub/deeper/leaf.txt", "leaf");
    // The link points outside the tree being copied. The lstat below checks that the copy is a
    // link with the same target text, not a copy of what it points to.
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "src/link").c_str()), 0);

    EXPECT_EQ(FILE_copy_tree(dir / "src", dir / "dst"), 0u);
    EXPECT_EQ(dir.read("dst/top.txt"), "top");
    EXPECT_EQ(dir.read("dst/sub/deeper/leaf.txt"), "leaf");
    struct stat info;
    ASSERT_EQ(lstat((dir / "dst/link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    char target[4096] = {};
    ASSERT_GT(readlink((dir / "dst/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), outside.path());

    // Links already standing in the target are replaced, not written through.
    outside.write("victim.txt", "untouched");
    dir.make_folder("dst2");
    // dst2/sub links to the outside folder and dst2/top.txt to victim.txt. After the copy,
    // victim.txt is unchanged and no deeper folder appears outside, so neither link was followed.
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "dst2/sub").c_str()), 0);
    ASSERT_EQ(symlink((outside / "victim.txt").c_str(), (dir / "dst2/top.txt").c_str()), 0);
    EXPECT_EQ(FILE_copy_tree(dir / "src", dir / "dst2"), 0u);
    EXPECT_EQ(dir.read("dst2/top.txt"), "top");
    EXPECT_EQ(dir.read("dst2/sub/deeper/leaf.txt"), "leaf");
    EXPECT_EQ(outside.read("victim.txt"), "untouched");
    EXPECT_FALSE(FILE_is_directory(outside / "deeper"));

    // A single file copies as a file.
    EXPECT_EQ(FILE_copy_tree(dir / "src/top.txt", dir / "single.txt"), 0u);
    EXPECT_EQ(dir.read("single.txt"), "top");
    // A missing source fails.
    EXPECT_NE(FILE_copy_tree(dir / "nothing", dir / "x"), 0u);
}

TEST(FileOps, DeleteTreeRemovesLinksWithoutFollowingThem)
{
    files_test_folder dir;
    files_test_folder outside;
    outside.make_folder("keep");
    outside.write("keep/file.txt", "precious");
    outside.write("other.txt", "precious too");
    dir.make_folder("tree/a/b");
    dir.write("tree/a/b/x.txt", "x");
    dir.write("tree/.hidden", "h");
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "tree/a/to_outside").c_str()), 0);
    ASSERT_EQ(symlink((outside / "other.txt").c_str(), (dir / "tree/file_link").c_str()), 0);

    // The trailing '/' names the folder. The hidden file and both links inside go with it, and the
    // checks after show nothing outside was touched.
    EXPECT_EQ(FILE_delete_tree(dir / "tree/"), 0u);
    EXPECT_FALSE(FILE_is_directory(dir / "tree/"));
    EXPECT_EQ(outside.read("keep/file.txt"), "precious");
    EXPECT_EQ(outside.read("other.txt"), "precious too");

    // A link named as the folder to delete is not entered: emptying it is
    // refused, and deleting the tree removes the link alone.
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "linked").c_str()), 0);
    // Emptying a folder reached only through a link is refused with 0x30000003, the code
    // FILE_make_dir_tree gives when a plain file blocks its path.
    EXPECT_EQ(FILE_delete_contents(dir / "linked/"), 0x30000003u);
    EXPECT_EQ(FILE_delete_tree(dir / "linked/"), 0u);
    struct stat info;
    // lstat failing means the link itself is gone, while the files it pointed to remain.
    EXPECT_NE(lstat((dir / "linked").c_str(), &info), 0);
    EXPECT_EQ(outside.read("other.txt"), "precious too");
    EXPECT_EQ(outside.read("keep/file.txt"), "precious");
}

TEST(FileOps, DeleteContentsStopsAtTheFirstFailure)
{
    files_test_folder dir;
    dir.write("tree/a.txt", "a");
    dir.make_folder("tree/locked");
    dir.write("tree/locked/x.txt", "x");
    dir.write("tree/z.txt", "z");
    // locked/x.txt becomes undeletable. In name order locked sits between a.txt and z.txt, so the
    // expectations below hold when a.txt is deleted, locked fails with EACCES's code and z.txt is
    // never reached.
    undeletable_entries locked(dir / "tree/locked");
    if (!locked.holds())
        GTEST_SKIP() << "no way to lock a folder here";
    EXPECT_EQ(FILE_delete_contents(dir / "tree/"), 0x30000005u);
    locked.release();
    // What came before the failure is gone; the walk stopped there.
    EXPECT_FALSE(FILE_file_exists(dir / "tree/a.txt"));
    EXPECT_TRUE(FILE_file_exists(dir / "tree/locked/x.txt"));
    EXPECT_TRUE(FILE_file_exists(dir / "tree/z.txt"));
}

TEST(FileOps, DeleteFilesAndFolders)
{
    files_test_folder dir;
    dir.make_folder("empty");
    dir.make_folder("full");
    dir.write("full/f.txt", "");
    dir.write("file.txt", "");

    // An empty path is refused with 0x40000002.
    EXPECT_EQ(FILE_delete(""), 0x40000002u);
    EXPECT_EQ(FILE_delete(dir / "empty"), 0x30000005u); // taken for a file
    // Only the trailing '/' makes FILE_delete treat the path as a folder. A non-empty folder fails
    // with ENOTEMPTY's code, and deleting the same file twice gives ENOENT's code the second time.
    EXPECT_EQ(FILE_delete(dir / "empty/"), 0u);
    EXPECT_FALSE(FILE_is_directory(dir / "empty"));
    EXPECT_EQ(FILE_delete(dir / "full/"), 0x30000091u);
    EXPECT_EQ(FILE_delete(dir / "file.txt"), 0u);
    EXPECT_EQ(FILE_delete(dir / "file.txt"), 0x30000002u);
    // A trailing backslash marks a folder just as '/' does.
    EXPECT_EQ(FILE_delete(dir / "full\\"), 0x30000091u);
}

TEST(FileOps, MakeFolders)
{
    files_test_folder dir;
    EXPECT_EQ(FILE_make_dir(dir / "one"), 0u);
    EXPECT_EQ(FILE_make_dir(dir / "two/"), 0u);
    EXPECT_TRUE(FILE_is_directory(dir / "one"));
    EXPECT_TRUE(FILE_is_directory(dir / "two/"));
    // An existing folder gives FILE_result_already_exists with or without the trailing '/'. A
    // missing parent gives ENOENT's code, because FILE_make_dir creates only the last level.
    EXPECT_EQ(FILE_make_dir(dir / "one"), FILE_result_already_exists);
    EXPECT_EQ(FILE_make_dir(dir / "one/"), FILE_result_already_exists);
    EXPECT_EQ(FILE_make_dir(dir / "a/b"), 0x30000002u);

    // FILE_make_dir_tree creates each missing level, and it reports already-exists when every
    // level is present.
    EXPECT_EQ(FILE_make_dir_tree(dir / "a/b/c/"), 0u);
    EXPECT_TRUE(FILE_is_directory(dir / "a/b/c"));
    EXPECT_EQ(FILE_make_dir_tree(dir / "a/b/c"), FILE_result_already_exists);
    dir.write("plain", "");
    // A plain file in the way fails with 0x30000003 and is left as a file.
    EXPECT_EQ(FILE_make_dir_tree(dir / "plain/x"), 0x30000003u);
    EXPECT_FALSE(FILE_is_directory(dir / "plain"));
    EXPECT_TRUE(FILE_file_exists(dir / "plain"));
    // FILE_file_exists is false for the folder a, so it answers for files only.
    EXPECT_FALSE(FILE_file_exists(dir / "a"));
    EXPECT_FALSE(FILE_file_exists(dir / "nothing"));
}

TEST(FileOps, RealErrors)
{
    struct row {
        FILE_result_code code;
        bool real;
    };
    // Success, 0x300000B7 (EEXIST's code) and 0x40000011 do not count as real errors, while
    // EACCES's code and 0x40000002 do.
    for (const row& r : {row{0, false}, row{0x300000B7u, false}, row{0x40000011u, false}, row{0x30000005u, true},
                         row{0x40000002u, true}})
        EXPECT_EQ(FILE_is_real_error(r.code), r.real) << std::hex << r.code;
}

TEST(FileOps, MoveKeepsAnExistingTarget)
{
    files_test_folder dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    // FILE_move takes a folder and two names inside it.
    EXPECT_EQ(FILE_move(dir.path(), "a.txt", "c.txt"), 0u);
    EXPECT_EQ(dir.read("c.txt"), "a");
    EXPECT_FALSE(FILE_file_exists(dir / "a.txt"));
    // An existing target is not overwritten: the move fails with FILE_result_already_exists and
    // b.txt keeps its byte.
    EXPECT_EQ(FILE_move(dir.path(), "c.txt", "b.txt"), FILE_result_already_exists);
    EXPECT_EQ(dir.read("b.txt"), "b");
    // A missing source gives ENOENT's code.
    EXPECT_EQ(FILE_move(dir.path(), "gone.txt", "d.txt"), 0x30000002u);
}

TEST(FileOps, ListingKindsAndOrder)
{
    files_test_folder dir;
    dir.write("b", "");
    dir.write("A", "");
    dir.write(".dot", "");
    dir.make_folder("Sub");

    std::vector<int> kinds;
    // wanted 0 lists files and folders but not dot names, 2 adds the dot names, and 1 lists
    // folders alone. In the kinds, 0 marks a file and 1 a folder. The order ignores case, since
    // plain byte order would put "Sub" before "b".
    EXPECT_EQ(listed(dir.path(), 0, &kinds), (std::vector<std::string>{"A", "b", "Sub"}));
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(listed(dir.path(), 2, &kinds), (std::vector<std::string>{".dot", "A", "b", "Sub"}));
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(listed(dir.path(), 1, &kinds), (std::vector<std::string>{"Sub"}));
    EXPECT_EQ(kinds, (std::vector<int>{1}));

    // A missing folder gives an empty list.
    EXPECT_TRUE(listed(dir / "missing/", 2).empty());
}

TEST(FileOps, ListingSortsBytesAsSignedAndPrefixesFirst)
{
    files_test_folder dir;
    for (const char* name : {"abc", "ab", "ABD", "\xc3\xa9t\xc3\xa9", "_x", "Z"})
        dir.write(name, "");
    // Bytes compare as signed chars, so the name starting with 0xc3 (negative) comes first.
    // Letters compare as lowercase, so '_' (95) precedes 'a' (97), and "ABD" follows "abc" because
    // 'c' < 'd'. A prefix sorts before the longer name, as "ab" before "abc".
    EXPECT_EQ(listed(dir.path(), 0),
              (std::vector<std::string>{"\xc3\xa9t\xc3\xa9", "_x", "ab", "abc", "ABD", "Z"}));
}

TEST(FileOps, FolderListingSkipsTypedAndReservedNames)
{
    files_test_folder dir;
    for (const char* name : {"plugins", "Resources", "LIVERIES", "cockpit", "notes.TXT", "pics.png", "my.KEYS",
                             "Global Scenery", "Global Scenery 2", "custom scenery", "Custom Scenery", "Aircraft",
                             "x.inst", "data.json", "mine.Acf", "plugins2"})
        dir.make_folder(name);
    dir.write("file.txt", "");
    // Folders named like typed files (.TXT, .png, .KEYS, .inst, .json, .Acf, in any case) or with
    // reserved names are dropped even though they are folders. Names match whole, so "plugins2"
    // survives while "plugins" does not, and of the two scenery spellings only "Custom Scenery"
    // stays.
    EXPECT_EQ(listed(dir.path(), 1), (std::vector<std::string>{"Aircraft", "Custom Scenery", "plugins2"}));
}

TEST(FileOps, FilterEntry)
{
    struct row {
        const char* name;
        int wanted;
        int kind_in;
        bool accepted;
        int kind_out;
    };
    // Each row gives a name, the kinds wanted, the kind passed in, whether the entry is kept and
    // the kind afterwards. Names with a recognized extension are rejected and their kind is
    // rewritten to a type number. Empty, "." and ".." are rejected, ".git" passes only with wanted
    // 2, and "Cockpit" is refused while "cockpits" is kept.
    const row rows[] = {
        {"", 2, 0, false, 0},          {".", 2, 1, false, 1},         {"..", 0, 1, false, 1},
        {".git", 2, 1, true, 1},       {".git", 0, 1, false, 1},      {"a", 0, 1, true, 1},
        {"plane.acf", 1, 1, false, 3}, {"x.WAV", 1, 0, false, 7},     {"x.keys", 1, 1, false, 23},
        {"x.JSON", 1, 1, false, 27},   {"x.PRF", 1, 1, false, 24},    {"x.bmp", 1, 1, false, 14},
        {"Cockpit", 1, 1, false, 1},   {"cockpits", 1, 1, true, 1},   {"file", 1, 0, false, 0},
        {"a.b.flp", 1, 1, false, 25},  {"KEYS", 1, 1, true, 1},       {".KEYS", 1, 1, false, 1},
    };
    for (const row& r : rows) {
        int kind = r.kind_in;
        EXPECT_EQ(FILE_filter_entry(r.name, r.wanted, kind), r.accepted) << r.name << " wanted " << r.wanted;
        EXPECT_EQ(kind, r.kind_out) << r.name;
    }
}

TEST(FileOps, ListingAlertsOnAFolderPathWithoutSeparatorAndGoesOn)
{
    files_test_folder dir;
    dir.write("f", "");
    files_test_alerts capture;
    // The folder path loses its trailing '/'. This raises one alert at level 5 naming the path,
    // and the listing still finds the single file.
    std::string path = dir.path().substr(0, dir.path().size() - 1);
    std::vector<std::string> names;
    std::vector<int> kinds;
    EXPECT_EQ(FILE_list_directory(path, 2, names, kinds), 1);
    ASSERT_EQ(capture.alerts.size(), 1u);
    EXPECT_EQ(capture.alerts[0].text1, "Working path does not appear to be a directory!");
    EXPECT_EQ(capture.alerts[0].text4, path);
    EXPECT_EQ(capture.alerts[0].level, 5);
}

TEST(FileOps, DiskSpaceAndReadOnly)
{
    files_test_folder dir;
    dir.write("f.txt", "x");
    std::uint64_t total = 0, free = 0;
    EXPECT_EQ(FILE_get_disk_space(dir / "f.txt", &total, &free), 0u);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    // On failure the outputs keep their values, and a null pointer may be passed for the free
    // space.
    std::uint64_t untouched = 12345;
    EXPECT_EQ(FILE_get_disk_space(dir / "missing/f.txt", &untouched, nullptr), 0x30000002u);
    EXPECT_EQ(untouched, 12345u);

    // Clearing read-only adds only the owner's write bit: 0444 becomes 0644.
    chmod((dir / "f.txt").c_str(), 0444);
    EXPECT_EQ(FILE_clear_read_only(dir / "f.txt"), 0u);
    struct stat info;
    ASSERT_EQ(stat((dir / "f.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(FILE_clear_read_only(dir / "none.txt"), 0x30000002u);
}

// Only the drive of a disc is asked to eject; a folder on any other mount,
// even one of a local device, is refused and no device hears anything.
TEST(FileOps, EjectReachesOnlyTheDriveOfADisc)
{
    files_test_folder dir;
    for (const char* name : {"disc/", "stick/", "memory/", "disc/sub/"})
        ASSERT_TRUE(FILE_make_dir_tree(dir / name) == 0) << name;
    test_mount_table table;
    // The disc folder is served by drive 1, whose expected eject call names /dev/sr1. The stick
    // and memory folders are an ordinary block device and a tmpfs.
    table.insert_disc(dir / "disc/", 1);
    table.mount("/dev/sdb1", dir / "stick/", "vfat");
    table.mount("tmpfs", dir / "memory/", "tmpfs");
    struct {
        std::string path;
        FILE_result_code result;
        std::vector<std::string> ejects;
    } cases[] = {
        {dir / "disc/", 0, {"/dev/sr1"}},
        {dir / "disc/sub/", 0, {"/dev/sr1"}},
        {dir / "stick/", 0x30000014u, {}},
        {dir / "memory/", 0x30000014u, {}},
        {dir.path(), 0x30000014u, {}}, // the root file system's device
        {dir / "missing/", 0x30000014u, {}},
    };
    // Each case starts with no recorded ejects, so the compared list holds only this path's calls.
    // A folder under the disc mount reaches the same drive, and every refusal gives 0x30000014
    // with no call at all.
    for (const auto& c : cases) {
        table.ejects.clear();
        EXPECT_EQ(FILE_eject_disc(c.path), c.result) << c.path;
        EXPECT_EQ(table.ejects, c.ejects) << c.path;
    }
    // The disc's folder left behind after an unmount is the system disk's.
    table.unmount(dir / "disc/");
    table.ejects.clear();
    EXPECT_EQ(FILE_eject_disc(dir / "disc/"), 0x30000014u);
    EXPECT_TRUE(table.ejects.empty());
    // A drive that refuses reports its error.
    table.insert_disc(dir / "disc/", 0);
    // The drive's EIO refusal comes back as FILE_result_from_errno(EIO).
    table.eject_result = EIO;
    EXPECT_EQ(FILE_eject_disc(dir / "disc/"), FILE_result_from_errno(EIO));
}

TEST(FileOps, RelativePathsAreTakenFromTheBaseFolder)
{
    // The program record names no base folder: relative paths stay relative
    // to the working folder.
    files_test_folder dir;
    dir.write("rel.txt", "from base");
    char saved[4096];
    // The working folder is saved and restored around the relative read.
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::vector<char> bytes;
    EXPECT_EQ(FILE_read_file("rel.txt", bytes), 0u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "from base");
    EXPECT_TRUE(FILE_is_directory("./"));
    ASSERT_EQ(chdir(saved), 0);

    const std::string base = get_app_info().base_folder;
    struct row {
        std::string path;
        bool is_absolute;
        std::string absolute;
    };
    // A drive letter counts as absolute only with a backslash, so "C:/Temp" and a bare "C:" are
    // relative. FILE_make_path_absolute leaves absolute paths alone and puts the base folder in
    // front of the others, so an empty path becomes the base itself.
    for (const row& r : {row{"C:\\Temp", true, "C:\\Temp"}, row{"/x", true, "/x"}, row{"\\x", true, "\\x"},
                         row{"C:/Temp", false, base + "C:/Temp"}, row{"Temp/x", false, base + "Temp/x"},
                         row{"C:", false, base + "C:"}, row{"", false, base}}) {
        EXPECT_EQ(FILE_is_absolute_path(r.path), r.is_absolute) << r.path;
        std::string path = r.path;
        FILE_make_path_absolute(path);
        EXPECT_EQ(path, r.absolute);
    }
}

TEST(FileOps, ShortSourcePath)
{
    struct row {
        const char* path;
        const char* short_form;
    };
    // At most the last two components are kept and backslashes become '/': "C:\src\core\x.cpp"
    // gives "core/x.cpp", and a lone name loses its leading '/'.
    for (const row& r : {row{"/home/dev/core/files/FILE_ops.cpp", "files/FILE_ops.cpp"}, row{"files/a.cpp", "files/a.cpp"},
                         row{"a.cpp", "a.cpp"}, row{"C:\\src\\core\\x.cpp", "core/x.cpp"}, row{"/a.cpp", "a.cpp"}})
        EXPECT_EQ(FILE_short_source_path(r.path), r.short_form) << r.path;
}

TEST(FileOps, LaunchFailureReturnsAndKeepsRunning)
{
    files_test_folder dir;
    files_test_log log;
    bool shut_down = false;
    {
        // For this scope the shutdown hook only records that it ran. A launch that went on to quit
        // after failing shows up in shut_down instead of ending the test.
        auto shutdown = FILE_shutdown.fill_for_test([&](int) { shut_down = true; });
        // A missing program and a file without execute permission both return -1.
        EXPECT_EQ(FILE_launch_and_quit(dir / "no-such-program/", "", 1), -1);
        dir.write("not-executable", "#!/bin/sh\n");
        EXPECT_EQ(FILE_launch_and_quit(dir / "not-executable", "x y", 0), -1);
    }
    EXPECT_FALSE(shut_down);

    // The line is written before the start, whatever its outcome, without the
    // log's line prefix; one trailing separator of the program is dropped.
    EXPECT_EQ(log.text(), "Launching: " + dir / "no-such-program with \n" + "Launching: " + dir /
                              "not-executable with x y\n");
}

TEST(FileOpsDeathTest, LaunchStartsTheProgramWithOneArgumentAndQuits)
{
    // Forked without re-running the test, so that the child launches into
    // this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    files_test_folder dir;
    // Shell characters in the argument reach the program as plain text.
    const std::string name = dir / "made by child; touch injected $(id)";
    // The child must exit with code 0 after printing "shutdown 1", showing that the hook received
    // the flag 1 given to FILE_launch_and_quit.
    EXPECT_EXIT(
        {
            auto shutdown = FILE_shutdown.fill_for_test([](int flag) { std::fprintf(stderr, "shutdown %d\n", flag); });
            FILE_launch_and_quit("/usr/bin/touch/", name, 1);
        },
        testing::ExitedWithCode(0), "shutdown 1");
    // The launched program runs on after the child's end; on a loaded
    // machine it may take many seconds to start.
    bool made = false;
    // Polls every 10 ms up to 6000 times, about 60 seconds in all.
    for (int i = 0; i < 6000 && !made; ++i) {
        made = FILE_file_exists(name);
        if (!made)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    EXPECT_FALSE(FILE_file_exists(dir / "injected"));
    // Returns to the threadsafe style for the death tests that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}
