#include "core/files/FILE_tree_writer.h"

#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

FILE_result_code write(FILE_tree_writer& tree, const std::string& relative, const std::string& text)
{
    return tree.write_file(relative, text.data(), text.size(), FILE_durability::unsynced);
}

// Files land in the folders below the base, replacing what was there whole
// (its permissions kept) and leaving no temporary file; more folders than
// are kept open still work, and so does a folder written into again after
// the open ones were let go.
TEST(TreeWriter, WritesFilesIntoTheirFoldersBelowTheBase)
{
    scratch_dir base;
    fs::create_directories(base / "a/b");
    ASSERT_TRUE(scratch_write_file(base / "a/b/old.txt", "an older and longer text"));
    fs::permissions(base / "a/b/old.txt", fs::perms(0640));
    FILE_tree_writer tree(base.path(), "test file");

    EXPECT_EQ(write(tree, "top.txt", "top"), 0u);
    EXPECT_EQ(write(tree, "a/b/old.txt", "new"), 0u);
    EXPECT_EQ(write(tree, "a/b/new.txt", "fresh"), 0u);
    EXPECT_EQ(scratch_read_file(base / "top.txt"), "top");
    EXPECT_EQ(scratch_read_file(base / "a/b/old.txt"), "new");
    EXPECT_EQ(fs::status(base / "a/b/old.txt").permissions(), fs::perms(0640));
    EXPECT_EQ(scratch_read_file(base / "a/b/new.txt"), "fresh");
    EXPECT_EQ(scratch_entry_count(base / "a/b"), 2u) << "no temporary file is left";

    constexpr int folders = 300;
    for (int i = 0; i < folders; ++i)
        fs::create_directories(base / ("many/f" + std::to_string(i)));
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < folders; ++i) {
            std::string relative = "many/f" + std::to_string(i) + "/x" + std::to_string(round);
            ASSERT_EQ(write(tree, relative, relative), 0u) << relative;
        }
    EXPECT_EQ(scratch_read_file(base / "many/f0/x1"), "many/f0/x1");
    EXPECT_EQ(scratch_read_file(base / "many/f299/x0"), "many/f299/x0");
}

// Paths that leave the base, or that a link below the base could carry
// elsewhere, are refused (logged, nothing written); a missing folder fails
// with the system's code.
TEST(TreeWriter, RefusesPathsOutOfTheBaseAndThroughLinks)
{
    scratch_dir base, outside;
    fs::create_directories(base / "real");
    fs::create_directory_symlink(outside.path(), base / "linked");
    fs::create_directories(base / "deep");
    fs::create_directory_symlink(outside.path(), base / "deep/linked");
    ASSERT_TRUE(scratch_write_file(outside / "victim", "keep me"));
    fs::create_symlink(outside / "victim", base / "real/victim");
    FILE_tree_writer tree(base.path(), "test file");

    const FILE_result_code refused = FILE_result_from_errno(EINVAL);
    struct {
        const char* relative;
        FILE_result_code code;
        const char* logged; // part of the refusal's log line; null: nothing logged
    } cases[] = {
        {"", refused, "empty path"},
        {"/etc/passwd", refused, "absolute path"},
        {"../escape.txt", refused, "dot component"},
        {"real/../../escape.txt", refused, "dot component"},
        {"real\\x.txt", refused, "backslash"},
        {"linked/x.txt", refused, "symbolic link"},
        {"deep/linked/x.txt", refused, "symbolic link"},
        {"real/victim", refused, "symbolic link"},
        {"missing/x.txt", FILE_result_from_errno(ENOENT), nullptr},
        {"real/", FILE_result_from_errno(EISDIR), nullptr},
    };
    for (const auto& c : cases) {
        log_capture log;
        std::string failure_file;
        int failure_line = -1;
        EXPECT_EQ(tree.write_file(c.relative, "x", 1, FILE_durability::unsynced, &failure_file, &failure_line), c.code)
            << c.relative;
        EXPECT_FALSE(failure_file.empty()) << c.relative;
        EXPECT_GT(failure_line, 0) << c.relative;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.relative << ": " << log.text();
        }
    }
    EXPECT_EQ(scratch_entry_count(outside.path()), 1u) << "nothing was written outside";
    EXPECT_EQ(scratch_read_file(outside / "victim"), "keep me");
    EXPECT_TRUE(fs::is_symlink(base / "real/victim"));
    EXPECT_EQ(scratch_entry_count(base / "real"), 1u);
}

} // namespace
