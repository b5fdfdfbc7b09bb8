/*
 * Tests the capture helpers that name, prepare and write screenshot files. The CaptureFiles
 * fixture points XDG_DATA_HOME at a scoped temporary folder and TZ at UTC. The screenshots folder
 * therefore lands under that temporary path, and every timestamp formats the same on any machine.
 * TearDown restores both variables and reruns tzset. The tests cover fresh file names and their
 * numbering, prefix cutting, extension and folder handling, command-path confinement, and the PNG
 * output and pending state of screenshot_handler.
 */
#include "core/ui/wmgr_capture.h"

#include "support/golden_image.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;

// 21:05:09 UTC on 12 December 2026.
constexpr std::time_t k_capture_time = 1797109509;

// The application data folder in a private folder, local time in UTC.
class CaptureFiles : public testing::Test {
protected:
    // The caller's values are saved before they are overwritten; an unset variable leaves its
    // saved string empty.
    void SetUp() override
    {
        if (const char* home = std::getenv("XDG_DATA_HOME"))
            saved_home = home;
        if (const char* tz = std::getenv("TZ"))
            saved_tz = tz;
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        setenv("TZ", "UTC", 1);
        // tzset makes the C library reread TZ, so time formatting sees UTC from this point on.
        tzset();
    }
    void TearDown() override
    {
        restore("XDG_DATA_HOME", saved_home);
        restore("TZ", saved_tz);
        // Run again after restoring TZ so later tests format times in the restored zone.
        tzset();
    }
    static void restore(const char* name, const std::string& value)
    {
        // An empty saved value is treated as never set, so the variable is removed instead of
        // being set.
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    std::string screenshots() const { return data.path() + "Skyloom/Output/screenshots/"; }
    // Writes one byte so the path counts as taken when the next free name is looked up.
    static void touch(const std::string& path) { std::ofstream(path) << "x"; }

    scoped_temp_folder data;
    std::string saved_home, saved_tz;
};

TEST_F(CaptureFiles, FreshNamesTakeTheTimeAndANumberWhileTheNameIsTaken)
{
    // An empty prefix still yields the " - " separator before the timestamp. The call also creates
    // the screenshots folder, as the next check shows.
    const std::string first = capture_make_file_path_at("", ".avi", k_capture_time);
    EXPECT_EQ(first, screenshots() + " - 2026-12-12 21.05.09.avi");
    EXPECT_TRUE(std::filesystem::is_directory(screenshots()));
    touch(first);
    // With the plain timestamped name taken, the next free name gets " 1" before the extension;
    // each further taken name raises the number by one.
    const std::string second = capture_make_file_path_at("", ".avi", k_capture_time);
    EXPECT_EQ(second, screenshots() + " - 2026-12-12 21.05.09 1.avi");
    touch(second);
    EXPECT_EQ(capture_make_file_path_at("", ".avi", k_capture_time), screenshots() + " - 2026-12-12 21.05.09 2.avi");
    // Another prefix or another second starts again without a number.
    EXPECT_EQ(capture_make_file_path_at("shot", ".avi", k_capture_time),
              screenshots() + "shot - 2026-12-12 21.05.09.avi");
    EXPECT_EQ(capture_make_file_path_at("", ".avi", k_capture_time + 1), screenshots() + " - 2026-12-12 21.05.10.avi");
}

TEST_F(CaptureFiles, ALongPrefixIsCutWithTheFolderNameToOneHundredCharacters)
{
    std::string prefix;
    // 120 characters cycling a to z, so the point where the prefix is cut is visible in the
    // result.
    for (int i = 0; i < 120; ++i)
        prefix += static_cast<char>('a' + i % 26);
    // Worked example: 19 folder characters plus 81 kept prefix characters make 100, so the last 39
    // of the 120 are dropped; the timestamp and extension are not counted.
    const std::string path = capture_make_file_path_at(prefix, ".png", k_capture_time);
    // "Output/screenshots/" is 19 characters: the prefix keeps its first 81.
    EXPECT_EQ(path, screenshots() + prefix.substr(0, 81) + " - 2026-12-12 21.05.09.png");
    // Exactly 81 characters is at the limit and is kept whole.
    const std::string short_prefix(81, 'p');
    EXPECT_EQ(capture_make_file_path_at(short_prefix, ".png", k_capture_time),
              screenshots() + short_prefix + " - 2026-12-12 21.05.09.png");
}

TEST_F(CaptureFiles, PreparingAddsTheExtensionAndMakesOneMissingFolder)
{
    const std::string base = data.path();
    struct row {
        std::string path, prepared;
    };
    // The extension is added unless the path already ends in exactly ".png". The test is case
    // sensitive (".PNG" gains ".png") and looks only at the final suffix ("a.png.txt").
    for (const row& r : {row{base + "shot", base + "shot.png"}, row{base + "shot.png", base + "shot.png"},
                         row{base + "shot.PNG", base + "shot.PNG.png"}, row{base + "a.png.txt", base + "a.png.txt.png"}})
        EXPECT_EQ(capture_prepare_path(r.path, ".png"), r.prepared);

    // Only a single missing parent is created: "new" is made, but for "gone/deeper" neither folder
    // appears, though the prepared path is still returned.
    EXPECT_EQ(capture_prepare_path(base + "new/shot", ".png"), base + "new/shot.png");
    EXPECT_TRUE(std::filesystem::is_directory(base + "new"));
    EXPECT_EQ(capture_prepare_path(base + "gone/deeper/shot", ".png"), base + "gone/deeper/shot.png");
    EXPECT_FALSE(std::filesystem::exists(base + "gone"));
}

TEST_F(CaptureFiles, CommandPathsMustStayInsideTheScreenshotsFolder)
{
    // Relative names, including spaces and subfolders, resolve under the screenshots folder.
    EXPECT_EQ(capture_command_path("cli_screenshot"), screenshots() + "cli_screenshot");
    EXPECT_EQ(capture_command_path("tests/Expected Main menu"), screenshots() + "tests/Expected Main menu");
    // Refused: empty, any ".." segment, absolute paths, a leading "./", backslashes and a
    // drive-style colon.
    for (const char* refused : {"", "../shot", "/tmp/shot", "a/../../shot", "./shot", "a\\shot", "C:shot"})
        EXPECT_FALSE(capture_command_path(refused).has_value()) << refused;
    // A link inside the folder could lead anywhere.
    std::filesystem::create_directory_symlink(data.path(), screenshots() + "link");
    // The text has no "..", yet the link leads out of the folder and the path is refused, so the
    // check goes beyond the text.
    EXPECT_FALSE(capture_command_path("link/shot").has_value());
}

TEST_F(CaptureFiles, AScreenshotWritesAnOpaquePngAndCountsAsPendingUntilThen)
{
    EXPECT_FALSE(capture_screenshot_pending());
    ASSERT_EQ(capture_folder(), screenshots());
    // Three handlers are alive at once; the path gains ".png" as capture_prepare_path would add
    // it.
    auto first = std::make_unique<screenshot_handler>(screenshots() + "first");
    auto second = std::make_unique<screenshot_handler>(screenshots() + "second.png");
    auto unwritable = std::make_unique<screenshot_handler>(data.path() + "no/such/folder/shot");
    EXPECT_EQ(first->path(), screenshots() + "first.png");
    EXPECT_TRUE(capture_screenshot_pending());
    EXPECT_EQ(first->want_frame(), first.get());

    // Two bgra8 pixels with alpha 0 and 7.
    std::vector<std::uint8_t> pixels = {10, 20, 30, 0, 40, 50, 60, 7};
    // bgra8 bytes are reordered to RGBA and alpha is forced to 255: the pixel 10,20,30,0 reads
    // back as 30,20,10,255.
    first->take_image({fmt::bgra8, 2, 1, pixels.data(), pixels.size()}, 0, first.get(), nullptr);
    const rgba_image written = png_read_rgba(first->path());
    EXPECT_EQ(written.pixels, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
    EXPECT_EQ(written.width, 2);
    EXPECT_EQ(written.height, 1);
    EXPECT_TRUE(capture_screenshot_pending());

    // A file that cannot be written still ends its pending state.
    unwritable->take_image({fmt::bgra8, 2, 1, pixels.data(), pixels.size()}, 0, unwritable.get(), nullptr);
    // second has not received a frame yet, so pending stays true.
    EXPECT_TRUE(capture_screenshot_pending());

    // Formats without an alpha byte are written as they are.
    std::vector<std::uint8_t> rgb = {1, 2, 3};
    auto plain = std::make_unique<screenshot_handler>(screenshots() + "plain");
    // rgb8 carries no alpha; the reader reports the pixel with alpha 255.
    plain->take_image({fmt::rgb8, 1, 1, rgb.data(), rgb.size()}, 0, plain.get(), nullptr);
    EXPECT_EQ(png_read_rgba(plain->path()).pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));

    // A handler that goes without its frame writes nothing and is no longer pending.
    second.reset();
    EXPECT_FALSE(std::filesystem::exists(screenshots() + "second.png"));
    // With second gone, the remaining handlers have all taken their images, so nothing is pending.
    EXPECT_FALSE(capture_screenshot_pending());
    first.reset();
    unwritable.reset();
    EXPECT_FALSE(capture_screenshot_pending());
}

} // namespace
