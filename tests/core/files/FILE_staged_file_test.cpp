/*
 * Checks FILE_write_file_staged and FILE_staged_file, which write new contents under
 * FILE_staged_file::temporary_name(target) and put them in place as a whole. The tests show that
 * the old file's data is left alone (a hard link still reads the old bytes) and that permissions
 * are carried over. Leftovers under the temporary name are removed rather than written through.
 * Failures and an uncommitted object leave the target as it was, checked by counting the folder's
 * entries.
 */
#include "core/files/FILE_staged_file.h"

#include "support/file_size_limit.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Stages the whole text onto target, synced unless another durability is asked for.
FILE_result_code write_staged(const std::string& target, const std::string& text,
                              FILE_durability durability = FILE_durability::synced)
{
    return FILE_write_file_staged(target, text.data(), text.data() + text.size(), durability);
}

TEST(StagedFile, ReplacesTheTargetWholeAndKeepsItsPermissions)
{
    scratch_dir dir;
    const std::string target = dir / "list.txt";
    // Both durability modes must give the same visible result.
    for (FILE_durability durability : {FILE_durability::unsynced, FILE_durability::synced}) {
        ASSERT_TRUE(scratch_write_file(target, "old contents, longer than the new"));
        fs::permissions(target, fs::perms(0640));
        // A second name for the old file: writing in place would change it too.
        fs::create_hard_link(target, dir / "second name");
        EXPECT_EQ(write_staged(target, "new", durability), 0u);
        EXPECT_EQ(scratch_read_file(target), "new");
        // The second name still reads the old bytes, so the target is a new file put in place, not
        // the old one rewritten.
        EXPECT_EQ(scratch_read_file(dir / "second name"), "old contents, longer than the new");
        EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
        fs::remove(dir / "second name");
        // With the extra name removed, only the target remains, so no temporary file is left.
        EXPECT_EQ(scratch_entry_count(dir.path()), 1u) << "no temporary file is left";
    }

    // umask 022 turns the new file's 0666 into 0644; the old mask is put back right after.
    const mode_t mask = umask(022);
    EXPECT_EQ(write_staged(dir / "fresh.txt", "first"), 0u);
    umask(mask);
    EXPECT_EQ(fs::status(dir / "fresh.txt").permissions(), fs::perms(0644)) << "a new file: 0666 less the umask";
}

// What an earlier run left under the temporary name is removed first; a link
// there is removed as a link, never written through, and never put in place.
TEST(StagedFile, WhateverAnEarlierRunLeftUnderTheTemporaryNameGoesFirst)
{
    scratch_dir dir, outside;
    const std::string target = dir / "prefs.prf";
    // Leftovers are planted under the exact name the staged write will use.
    const std::string temporary = FILE_staged_file::temporary_name(target);
    ASSERT_TRUE(scratch_write_file(outside / "victim", "keep me"));
    struct {
        const char* what;
        void (*plant)(const std::string& temporary, const std::string& victim);
    } cases[] = {
        {"a partial file", [](const std::string& t, const std::string&) { scratch_write_file(t, "half a fi"); }},
        {"a link to another file", [](const std::string& t, const std::string& v) { fs::create_symlink(v, t); }},
        {"a dangling link", [](const std::string& t, const std::string& v) { fs::create_symlink(v + ".none", t); }},
    };
    // Each case plants a leftover, then stages over it. The target must end up a regular file with
    // the new text, the temporary name must be gone, and the victim must be unchanged with no
    // .none file created.
    for (const auto& c : cases) {
        c.plant(temporary, outside / "victim");
        EXPECT_EQ(write_staged(target, "written"), 0u) << c.what;
        EXPECT_EQ(scratch_read_file(target), "written") << c.what;
        EXPECT_FALSE(fs::is_symlink(target)) << c.what;
        EXPECT_FALSE(scratch_exists(temporary)) << c.what;
        EXPECT_EQ(scratch_read_file(outside / "victim"), "keep me") << c.what;
        EXPECT_FALSE(scratch_exists(outside / "victim.none")) << c.what;
    }
}

TEST(StagedFile, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    scratch_dir dir;
    const std::string target = dir / "registry.txt";
    const std::string previous(1000, 'p');
    ASSERT_TRUE(scratch_write_file(target, previous));
    {
        file_size_limit limit(4096); // the disk fills up part-way
        // The size limit's EFBIG failure is reported as FILE_result_from_errno(EFBIG).
        EXPECT_EQ(write_staged(target, std::string(100000, 'n')), FILE_result_from_errno(EFBIG));
    }
    EXPECT_EQ(scratch_read_file(target), previous);
    // One entry left means the partial temporary file was removed.
    EXPECT_EQ(scratch_entry_count(dir.path()), 1u);

    // A target in a missing folder, and a folder path, fail before anything is made.
    EXPECT_NE(write_staged(dir / "missing/registry.txt", "x"), 0u);
    // Both calls must fail before anything is created, as the count of one shows.
    EXPECT_NE(write_staged(dir / "sub/", "x"), 0u);
    EXPECT_EQ(scratch_entry_count(dir.path()), 1u);

    // A staged file that is never committed leaves nothing behind.
    {
        // The object is destroyed without a commit, which must remove its temporary file and leave
        // the target untouched.
        FILE_staged_file staged;
        ASSERT_EQ(staged.open(target, FILE_durability::synced), 0u);
        ASSERT_EQ(staged.write("abandoned", 9), 0u);
        EXPECT_TRUE(scratch_exists(FILE_staged_file::temporary_name(target)));
    }
    EXPECT_EQ(scratch_read_file(target), previous);
    EXPECT_EQ(scratch_entry_count(dir.path()), 1u);
}

} // namespace
