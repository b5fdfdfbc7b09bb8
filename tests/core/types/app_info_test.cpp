/*
 * Checks the application info record, its installer name with and without the commit id, the names
 * and folders derived from it and its rebuild after being freed, and the time helpers that split
 * seconds into hours, minutes and seconds and let the clock source be replaced.
 */
#include "core/types/app_info.h"
#include "core/types/UTL_time.h"

#include <gtest/gtest.h>

namespace {

TEST(AppInfo, InstallerNameWithAndWithoutCommit)
{
    std::string name;
    get_app_info().installer_name(name, true);
    EXPECT_EQ(name, "Skyloom Installer 5.2.1-r1 (cf1d738f5fd8a8f5740f775277d220cbff88f381)");
    // The same string is passed again: installer_name replaces its contents rather than appending
    // to them.
    get_app_info().installer_name(name, false);
    EXPECT_EQ(name, "Skyloom Installer 5.2.1-r1");
}

TEST(AppInfo, NamesAreBuiltFromTheProductWord)
{
    const app_info& info = get_app_info();
    EXPECT_EQ(info.full_name, "Skyloom 12.3.0-a2-10839c3f");
    EXPECT_EQ(info.short_name, "Skyloom 12.3.0");
    EXPECT_TRUE(info.base_folder.empty());
    EXPECT_EQ(info.commit_id.size(), 40u);
    for (const std::string* folder : {&info.aircraft_folder, &info.screenshots_folder, &info.preferences_folder,
                                      &info.log_archive_folder, &info.default_data_folder})
        EXPECT_EQ(folder->back(), '/') << *folder;
}

TEST(AppInfo, FreedRecordIsMadeAnewOnNextUse)
{
    // After the record is freed, the next get_app_info builds it again.
    free_app_info();
    EXPECT_EQ(get_app_info().product_word, "Skyloom");
}

TEST(Time, SecondsToHms)
{
    struct {
        float seconds;
        float hours, minutes, rest;
    } const cases[] = {{3725.5f, 1, 2, 5.5f}, {0, 0, 0, 0}, {59.75f, 0, 0, 59.75f}, {7200, 2, 0, 0}};
    for (const auto& c : cases) {
        // The outputs start at -1 so any value left unwritten fails the check.
        float h = -1, m = -1, s = -1;
        seconds_to_hms(c.seconds, h, m, s);
        EXPECT_FLOAT_EQ(h, c.hours);
        EXPECT_FLOAT_EQ(m, c.minutes);
        EXPECT_FLOAT_EQ(s, c.rest);
    }
}

// The replacement clock lambda captures nothing, so the time it returns lives at namespace scope.
std::uint64_t fake_now = 0;

TEST(Time, ClockSourceCanBeReplaced)
{
    double before = time_now_seconds();
    fake_now = time_now_usec() + 5000000;
    UTL_set_clock_source([] { return fake_now; });
    EXPECT_EQ(time_now_usec(), fake_now);
    EXPECT_GE(time_now_seconds() - before, 5.0);
    // A null source restores the real clock, which is behind the faked time set 5 s ahead.
    UTL_set_clock_source(nullptr);
    EXPECT_LT(time_now_usec(), fake_now);
}

} // namespace
