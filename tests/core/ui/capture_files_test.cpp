/*
 * Tests how capture file paths are built under the screenshots folder below XDG_DATA_HOME. It
 * covers timestamped names that take a numeric suffix when a file already exists, extension and
 * folder preparation, which command-given paths are accepted, and the movie path maker that keeps
 * a recording going under free numbered names. The fixture points XDG_DATA_HOME at a scratch
 * directory and makes the folder tree before each test, so every expected path starts with
 * `folder`.
 */
#include "core/files/FILE_ops.h"
#include "core/ui/capture_files.h"
#include "core/ui/movie_capture.h"

#include "support/environment_value.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CaptureFiles : public ::testing::Test {
protected:
    scratch_dir data;
    // Members are initialized in declaration order, so `data` already exists when its path is read
    // here and in `folder` below.
    environment_value home{"XDG_DATA_HOME", data.path()};
    const std::string folder = data.path() + "Skyloom/Output/screenshots/";

    // An ASSERT in SetUp stops the test at once, so no path check runs against a folder that could
    // not be made.
    void SetUp() override { ASSERT_EQ(FILE_make_dir_tree(folder), 0); }
};

// With an empty prefix the name starts with " - " and then the time. Each file written under the
// last name pushes the next call one number on: no suffix, then " 1", then " 2".
TEST_F(CaptureFiles, TimestampedNamesTakeTheFirstFreeSuffix)
{
    const std::string time = "2026-12-12 21.05.09";
    const std::string first = capture_make_file_path("", ".avi", time);
    EXPECT_EQ(first, folder + " - 2026-12-12 21.05.09.avi");
    ASSERT_TRUE(scratch_write_file(first, "movie"));
    const std::string second = capture_make_file_path("", ".avi", time);
    EXPECT_EQ(second, folder + " - 2026-12-12 21.05.09 1.avi");
    ASSERT_TRUE(scratch_write_file(second, "movie"));
    EXPECT_EQ(capture_make_file_path("", ".avi", time), folder + " - 2026-12-12 21.05.09 2.avi");

    // The record's folder and a 120-character prefix are cut to 100 together.
    const std::string prefix(120, 'p');
    // Only 81 of the 120 'p's survive, so 19 of the 100 characters go to the folder part. The " -
    // ", the time and the extension are added after the cut.
    EXPECT_EQ(capture_make_file_path(prefix, ".png", time), folder + std::string(81, 'p') + " - " + time + ".png");
    // The local time as the name carries it: no ':' left.
    const std::string now = capture_make_file_path("Shot", ".png");
    // rfind with position 0 only matches at the start, so comparing with 0 is a "starts with"
    // test.
    EXPECT_EQ(now.rfind(folder + "Shot - ", 0), 0u) << now;
    EXPECT_EQ(now.find(':'), std::string::npos) << now;
}

// When the path already ends in the extension it is kept. The comparison is case-sensitive, so
// ".PNG" still gets ".png" appended.
TEST_F(CaptureFiles, PreparedPathEndsInItsExtensionAndHasItsFolder)
{
    const struct {
        std::string path, expected;
    } cases[] = {
        {"take", "take.png"},
        {"take.png", "take.png"},
        {"take.PNG", "take.PNG.png"},
    };
    // The streamed path names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(capture_prepare_path(folder + c.path, ".png"), folder + c.expected) << c.path;

    // One missing level is made; two are not.
    capture_prepare_path(folder + "clips/take", ".avi");
    EXPECT_TRUE(FILE_is_directory(folder + "clips/"));
    capture_prepare_path(folder + "a/b/take", ".avi");
    // Only the side effect is checked, since the returned path is ignored. "a/" is not made
    // because "a/b/" is missing too.
    EXPECT_FALSE(FILE_is_directory(folder + "a/"));
}

// The result is optional. Empty, absolute, backslash, "./" and any path whose ".." leaves the
// folder give no value, while plain subfolder paths resolve under `folder`.
TEST_F(CaptureFiles, CommandPathMustStayInsideTheCaptureFolder)
{
    EXPECT_EQ(capture_command_path("take"), folder + "take");
    EXPECT_EQ(capture_command_path("clips/take.avi"), folder + "clips/take.avi");
    // Each rejected input is printed if it slips through.
    for (const char* outside : {"", "/tmp/take", "../take", "clips/../../take", "a\\b", "./take"})
        EXPECT_FALSE(capture_command_path(outside).has_value()) << outside;
}

// A recording to a given path that fills its file goes on in "name 1.avi",
// "name 2.avi", …, never over a file that exists.
TEST_F(CaptureFiles, ExplicitMoviePathContinuesUnderTheFirstFreeNumberedName)
{
    ASSERT_TRUE(scratch_write_file(folder + "take 1.avi", "an earlier recording"));
    // The maker is called once per file; each call gives the next path to write.
    movie_output::path_maker paths = movie_file_paths(folder + "take");
    // "take.avi" is free, so the first call uses the plain name even though "take 1.avi" is taken.
    EXPECT_EQ(paths(), folder + "take.avi");
    ASSERT_TRUE(scratch_write_file(folder + "take.avi", "full"));
    // With "take.avi" now written, numbering skips the existing "take 1.avi" and lands on 2.
    EXPECT_EQ(paths(), folder + "take 2.avi");
    ASSERT_TRUE(scratch_write_file(folder + "take 2.avi", "full"));
    EXPECT_EQ(paths(), folder + "take 3.avi");
    // The earlier recording is left untouched.
    EXPECT_EQ(scratch_read_file(folder + "take 1.avi"), "an earlier recording");

    // Without a path every file gets a fresh timestamped name.
    movie_output::path_maker fresh = movie_file_paths("");
    const std::string first = fresh();
    EXPECT_EQ(first.rfind(folder + " - ", 0), 0u) << first;
    ASSERT_TRUE(scratch_write_file(first, "full"));
    // The first name now exists, so the next call must give a different one, even within the same
    // second.
    EXPECT_NE(fresh(), first);
}

} // namespace
