// The disk-space summary: its size, duration and rate formats, the summary
// text for a drive of the test's own size, and the sufficiency test.
#include "app/Installer-f/ins_common/ins_disk_space.h"

#include "core/installer/ins_globals.h"

#include "app/Installer-f/ins_common/no_skin_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The drive the summary sees: its size, its free bytes, or a failed query.
struct test_drive {
    // The fake drive's state; SetUp only resets the failure flag, so each test sets the sizes it
    // needs.
    static inline std::uint64_t total = 0;
    static inline std::uint64_t available = 0;
    static inline bool fails = false;
    static inline std::string asked;

    // The path is recorded before a failure too, so a test can see which folder was asked even
    // when the query fails.
    static FILE_result_code query(const std::string& path, std::uint64_t* total_bytes, std::uint64_t* free_bytes)
    {
        asked = path;
        if (fails)
            return 0x30000003u; // path not found
        *total_bytes = total;
        *free_bytes = available;
        return 0;
    }
};

// Swaps in the fake drive query and saves the globals the tests change; TearDown removes the fake
// and puts the globals back.
class DiskSpaceSummary : public testing::Test {
protected:
    // Image sizes without the image cache (nothing is drawn).
    no_skin_images skin;
    void SetUp() override
    {
        saved_totals = ins_selection_totals;
        saved_destination = ins_destination;
        saved_rate = ins_transfer_rate;
        test_drive::fails = false;
        ins_set_disk_space_query(&test_drive::query);
    }
    void TearDown() override
    {
        ins_set_disk_space_query(nullptr);
        ins_selection_totals = saved_totals;
        ins_destination = saved_destination;
        ins_transfer_rate = saved_rate;
    }
    // A selection that needs `installed` kilobytes and downloads `download`.
    static void select(double installed, double download)
    {
        ins_selection_totals.installed_size = installed;
        ins_selection_totals.download_size = download;
    }

    ins_selection_totals_record saved_totals;
    std::string saved_destination;
    float saved_rate = 0.0f;
};

// Sizes up to 1024 KB stay in KB, up to 1024000 KB go to whole MB by rounding (1025 / 1024 =
// 1.0009 gives "1 MB"), and above that to GB with one decimal (500000000 / 1048576 = 476.84 gives
// "476.8 GB").
TEST(DiskSpaceFormats, SizesDurationsAndRatesAtTheirBoundaries)
{
    const std::pair<float, const char*> sizes[] = {
        {0.0f, "0 KB"},          {1024.0f, "1024 KB"},        {1025.0f, "1 MB"},
        {1024000.0f, "1000 MB"}, {1024001.0f, "1.0 GB"},      {500000000.0f, "476.8 GB"},
    };
    for (const auto& [kilobytes, text] : sizes)
        EXPECT_EQ(ins_format_size(kilobytes), text) << kilobytes;

    // Below 120 the seconds are shown, below 7200 whole minutes, and from then on whole hours,
    // each cut down rather than rounded: 119.9 gives 119 seconds and 7199 gives 119 minutes.
    const std::pair<float, const char*> durations[] = {
        {1.0f, "1 second"},     {90.0f, "90 seconds"},   {119.9f, "119 seconds"}, {120.0f, "2 minutes"},
        {150.0f, "2 minutes"},  {7199.0f, "119 minutes"}, {7200.0f, "2 hours"},    {7300.0f, "2 hours"},
    };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(ins_format_duration(seconds), text) << seconds;

    // Rates are cut down to whole kilobytes, and 1 takes the singular.
    EXPECT_EQ(ins_format_rate(1.9f), "1 kilobyte/second");
    EXPECT_EQ(ins_format_rate(250.7f), "250 kilobytes/second");
}

TEST_F(DiskSpaceSummary, ShowsTheDriveTheSelectionAndTheDownloadOnlyWhileARateIsKnown)
{
    // The drive's bytes are divided by 1000 for kilobytes: 500000000000 becomes 500000000 KB, that
    // is 476.8 GB, and 2048000 KB / 1048576 = 1.95 is shown as "2.0 GB".
    test_drive::total = 500000000000ull;
    test_drive::available = 2048000000ull; // 2048000 KB
    select(4096.0, 1536.0);
    // With no rate known the download line is left out.
    ins_transfer_rate = 0.0f;
    EXPECT_EQ(ins_disk_space_text("/games/Skyloom 12/", "enough", "short"),
              "Disk size: 476.8 GB\nFree disk space: 2.0 GB\nDisk space needed to install: 4 MB\n\nenough");
    EXPECT_EQ(test_drive::asked, "/games/Skyloom 12/");

    ins_transfer_rate = 12800.0f; // bytes per second: 1536 KB take 120 s
    // The 1536 KB download is 1.5 MB, which rounds to "2 MB".
    EXPECT_EQ(ins_disk_space_text("/games/Skyloom 12/", "enough", "short"),
              "Disk size: 476.8 GB\nFree disk space: 2.0 GB\nDisk space needed to install: 4 MB\n"
              "Download size: 2 MB (2 minutes)\n\nenough");

    // 3000000 KB needed against 2048000 KB free picks the short text.
    select(3000000.0, 1536.0);
    EXPECT_NE(ins_disk_space_text("/games/Skyloom 12/", "enough", "short").find("\n\nshort"), std::string::npos);
}

// Equal space reads as enough, yet the sufficiency test wants strictly more: 4096 KB free for 4096
// KB needed fails, 4097 passes. A failed query gives an empty text and does not stop the
// installation.
TEST_F(DiskSpaceSummary, EqualSpaceReadsEnoughButDoesNotSufficeAndAFailedQueryHoldsNothingBack)
{
    ins_destination = "/games/Skyloom 12/";
    ins_transfer_rate = 0.0f;
    test_drive::total = 10000000ull;
    test_drive::available = 4096000ull; // exactly the 4096 KB the selection needs
    select(4096.0, 100.0);
    const std::string summary = ins_disk_space_text(ins_destination, "enough", "short");
    EXPECT_EQ(summary.substr(summary.size() - 8), "\n\nenough");
    EXPECT_FALSE(ins_has_enough_disk_space());

    test_drive::available = 4097000ull;
    EXPECT_TRUE(ins_has_enough_disk_space());

    test_drive::fails = true;
    EXPECT_EQ(ins_disk_space_text(ins_destination, "enough", "short"), "");
    EXPECT_TRUE(ins_has_enough_disk_space());
}

// The screen has no summary until it is prepared, and each prepare asks the drive again for the
// current destination, so a change of destination or of free space shows on the next frame.
// 1000000 bytes is 1000 KB, below 1024, so the sizes stay in KB.
TEST_F(DiskSpaceSummary, TheScreenFollowsTheDestinationEveryFrame)
{
    ins_transfer_rate = 0.0f;
    test_drive::total = 1000000ull;
    test_drive::available = 1000000ull;
    select(100.0, 10.0);
    ins_ui_show_disk_space screen("room", "no room");
    EXPECT_EQ(screen.summary(), "") << "nothing before the first frame";
    ins_destination = "/first/";
    screen.prepare();
    EXPECT_EQ(test_drive::asked, "/first/");
    EXPECT_EQ(screen.summary(),
              "Disk size: 1000 KB\nFree disk space: 1000 KB\nDisk space needed to install: 100 KB\n\nroom");
    ins_destination = "/second/";
    test_drive::available = 0;
    screen.prepare();
    EXPECT_EQ(test_drive::asked, "/second/");
    EXPECT_EQ(screen.summary(),
              "Disk size: 1000 KB\nFree disk space: 0 KB\nDisk space needed to install: 100 KB\n\nno room");
}

} // namespace
