#include "core/files/FILE_path_guard.h"

#include "files_test_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(FilePathGuard, TextRules)
{
    using namespace std::string_literals;
    struct row {
        std::string path;
        bool safe;
    };
    const row rows[] = {
        {"x", true},
        {"a/b/c.txt", true},
        {"folder/", true},          // one trailing '/' names a folder
        {"..x/y..", true},          // dots inside a name are fine
        {"C", true},
        {"", false},
        {".", false},
        {"./x", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a/.", false},
        {"/abs", false},
        {"/", false},
        {"C:\\x", false},
        {"C:x", false},
        {"c:/x", false},
        {"a\\b", false},
        {"a//b", false},
        {"a/b//", false},
        {"a\0b"s, false},
        {"a/\0"s, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(FILE_is_safe_relative_path(r.path), r.safe) << "path: " << r.path;
}

TEST(FilePathGuard, JoinsSafePathsAndRefusesUnsafeOnes)
{
    using namespace std::string_literals;
    files_test_folder base;
    base.make_folder("sub");

    EXPECT_EQ(FILE_safe_join(base.path(), "sub/new/file.txt", "test"), base / "sub/new/file.txt");
    EXPECT_EQ(FILE_safe_join(base.path(), "sub/", "test"), base / "sub/");

    // The base folder may be given without its closing '/'.
    std::string without_slash = base.path().substr(0, base.path().size() - 1);
    EXPECT_EQ(FILE_safe_join(without_slash, "a", "test"), base / "a");

    for (const char* bad : {"../x", "/etc/passwd", "C:\\x", "a\\b", "a/../../x", "", ".", "a//b"})
        EXPECT_EQ(FILE_safe_join(base.path(), bad, "test"), std::nullopt) << bad;
    EXPECT_EQ(FILE_safe_join(base.path(), "a\0/b"s, "test"), std::nullopt);
}

TEST(FilePathGuard, RefusesSymbolicLinkComponents)
{
    files_test_folder base;
    files_test_folder outside;
    outside.write("victim.txt", "keep");
    base.make_folder("real");
    ASSERT_EQ(symlink(outside.path().c_str(), (base / "escape").c_str()), 0);
    ASSERT_EQ(symlink((base / "real").c_str(), (base / "real/inner").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere", (base / "dangling").c_str()), 0);

    // A link anywhere below the base is refused, even one that points back
    // inside, a dangling one, or one named as the last component.
    for (const char* relative : {"escape/victim.txt", "escape/new/file", "escape", "escape/", "real/inner/x",
                                 "dangling", "dangling/x"})
        EXPECT_EQ(FILE_safe_join(base.path(), relative, "test"), std::nullopt) << relative;

    // Links above the base are the caller's business.
    std::string linked_base = outside / "base_link";
    ASSERT_EQ(symlink(base.path().c_str(), linked_base.c_str()), 0);
    EXPECT_EQ(FILE_safe_join(linked_base + "/", "real/x", "test"), linked_base + "/real/x");

    // A component that is a file ends the walk: nothing below it can exist.
    base.write("plain", "");
    EXPECT_EQ(FILE_safe_join(base.path(), "plain/x", "test"), base / "plain/x");
}
