// The installed-file scan as the checksum step drives it: one step a call,
// never waiting, until every wanted file's checksum is in the directory.
#include "core/installer/ins_file_scan.h"

#include "core/installer/ins_globals.h"
#include "core/utils/UTL_md5.h"
#include "directory_fixture.h"
#include "install_test_support.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

class ins_file_scan : public directory_fixture {
protected:
    void TearDown() override
    {
        ins_scan_stop();
        directory_fixture::TearDown();
    }

    scratch_dir install;
    quiet_stdout quiet;
};

TEST_F(ins_file_scan, a_missing_install_folder_reads_none_at_the_first_call_without_a_thread)
{
    set_fixture_directory({{"a.txt", "a"}, {"b/none.txt", "x"}, {"b/c.txt", "c"}});
    // A file whose wanted checksum is the text "NONE" matches a missing file.
    fixture_version(1).wanted_checksum = "NONE";
    ins_destination = install / "not there/";
    int cursor = 0;
    float progress = -1.0f;
    EXPECT_EQ(ins_scan_installed_files(&cursor, 0, &progress), ins_scan_done);
    EXPECT_FALSE(scan_threads_running());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fixture_version(i).installed_checksum, "NONE") << i;
        EXPECT_EQ(fixture_version(i).match, i == 1 ? 1 : 0) << i;
    }
}

// More files than the three queues and the workers hold at once: the first
// call must stop feeding at a full queue and later calls go on from there.
TEST_F(ins_file_scan, steps_never_wait_and_report_progress_until_every_sum_is_set)
{
    constexpr int file_count = 7000;
    std::vector<fixture_file> files;
    ASSERT_NO_FATAL_FAILURE(write_many_fixture_files(
            file_count, install.path(),
            [](int i) { return i % 3 == 0 ? "file " + std::to_string(i) : std::string("changed"); }, files));
    // Neither wanted nor read: a file for another system keeps its record.
    files.push_back({"other system.txt", "o", false, {}, 1});
    set_fixture_directory(files);
    fixture_version(file_count).installed_checksum = "untouched";
    ins_destination = install.path();

    log_capture log;
    int cursor = 0;
    float progress = 0.0f;
    int result = ins_scan_working;
    int working_calls = 0;
    bool fed_in_parts = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((result = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working) {
        ++working_calls;
        EXPECT_FLOAT_EQ(progress, static_cast<float>(cursor) / static_cast<float>(file_count + 1));
        fed_in_parts = fed_in_parts || cursor < file_count;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    ASSERT_EQ(result, ins_scan_done);
    EXPECT_TRUE(fed_in_parts) << "the first call stops feeding at a full queue";
    EXPECT_GT(working_calls, 0);
    EXPECT_EQ(cursor, file_count + 1);
    EXPECT_FLOAT_EQ(progress, 1.0f);
    EXPECT_FALSE(scan_threads_running());
    for (int i = 0; i < file_count; ++i) {
        const std::string expected = md5_hex(i % 3 == 0 ? "file " + std::to_string(i) : "changed");
        ASSERT_EQ(fixture_version(i).installed_checksum, expected) << i;
        ASSERT_EQ(fixture_version(i).match, i % 3 == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(fixture_version(file_count).installed_checksum, "untouched");
    const std::string text = log.text();
    const std::string line = "I/INS: Filesystem scan took ";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "one line per scan";
}

TEST_F(ins_file_scan, an_unreadable_file_stops_the_scan_with_its_error_and_stop_ends_every_thread)
{
    run_unprivileged([] {
        scratch_dir own; // the user's own installation
        ASSERT_NO_FATAL_FAILURE(set_flat_fixture_copy(40, own.path()));
        ASSERT_EQ(chmod((own / "f17.txt").c_str(), 0), 0);
        ins_destination = own.path();

        int cursor = 0;
        float progress = 0.0f;
        int result = ins_scan_working;
        while ((result = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working) {
        }
        ASSERT_EQ(result, ins_scan_failed);
        std::string subject;
        EXPECT_EQ(ins_scan_last_error(&subject), 0x30000005u) << "access denied";
        EXPECT_EQ(subject, own / "f17.txt");
        EXPECT_TRUE(ins_scan_stop());
        EXPECT_FALSE(scan_threads_running());

        // A new scan starts afresh once the file is readable.
        ASSERT_EQ(chmod((own / "f17.txt").c_str(), 0644), 0);
        cursor = 0;
        while ((result = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working) {
        }
        EXPECT_EQ(result, ins_scan_done);
        EXPECT_EQ(fixture_version(17).match, 1);
    });
}

} // namespace
