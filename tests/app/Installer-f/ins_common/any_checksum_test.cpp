// The checksum step in a small wizard, driven frame by frame through the
// main window, over installed copies made for each test.
#include "app/Installer-f/ins_common/any_checksum.h"

#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_md5.h"

#include "app/Installer-f/ins_common/step_test_wizard.h"
#include "core/installer/directory_fixture.h"
#include "core/installer/install_test_support.h"
#include "support/scratch_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Title and text handed to every step these tests open; the page test expects "%1:folder%" to come
// out as the installation path, so the placeholder is filled from the destination.
const checksum_texts texts = {"Scanning", "Looking at %1:folder%"};

class checksum_step : public step_window_test {
protected:
    // The base teardown runs first, then any scan threads still running are stopped before the
    // shared installer globals are reset, so no test's directory, destination or package filter
    // carries over into the next.
    void TearDown() override
    {
        step_window_test::TearDown();
        ins_scan_stop();
        ins_directory().clear();
        ins_destination.clear();
        ins_package_filter = {};
    }

    // The step is built through a factory that `open` calls with the wizard's container; the flags
    // are captured by value, so the factory never refers back to the caller's variable.
    void open_step(checksum_scan_flags flags)
    {
        open([flags](wizard_container* parent) { return new any_checksum(parent, flags, texts); });
    }
    // `count` files "dNN/fNNNN.txt" listed and installed with their listed contents.
    void install_many(int count)
    {
        // Writes the files on disk first and only then lists them as the directory, each with the
        // contents "file N" for its index N.
        std::vector<fixture_file> files;
        write_many_fixture_files(count, install.path(), [](int i) { return "file " + std::to_string(i); }, files);
        set_fixture_directory(files);
        ins_destination = install.path();
    }

    // The fourth field is the one the presence test varies as `existence_only`; 0 here means file
    // contents are compared, not just looked for.
    static constexpr checksum_scan_flags everything = {1, 1, 1, 0};
    scratch_dir install;
    quiet_stdout quiet;
};

// Neither row leaves any work for threads, so the step must pass on during the first frame it
// runs, and every listed file is marked "NONE".
TEST_F(checksum_step, nothing_to_scan_moves_on_in_the_frame_it_is_entered)
{
    const struct {
        const char* name;
        std::vector<fixture_file> files;
        const char* folder;
    } rows[] = {
        {"a missing installation folder", {{"a.txt", "a"}, {"b/c.txt", "c"}}, "not there/"},
        {"an empty install directory", {}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        set_fixture_directory(r.files);
        // With the empty folder the destination is the scratch folder itself; "not there/" names a
        // folder that is never created.
        ins_destination = install / r.folder;
        open_step(everything);
        run_frame();
        EXPECT_EQ(window->current_step(), wizard->after);
        EXPECT_FALSE(scan_threads_running());
        // The empty-directory row has no files, so this loop does nothing for it.
        for (int i = 0; i < static_cast<int>(r.files.size()); ++i)
            EXPECT_EQ(fixture_version(i).installed_checksum, "NONE") << i;
    }
}

TEST_F(checksum_step, the_page_counts_files_gone_past_until_every_result_is_in)
{
    // 7000 files are more than the step queues in one frame, so the scan spans several frames and
    // produces more than one page.
    constexpr int file_count = 7000;
    install_many(file_count);
    std::vector<wizard_header> pages;
    open_step(everything);
    // Each frame's header is recorded in `pages`; the call has to report true, which the test
    // treats as the step having been left.
    ASSERT_TRUE(run_while_current(&pages));
    EXPECT_EQ(window->current_step(), wizard->after);
    EXPECT_EQ(wizard->status(), 0);
    // Every file on disk holds exactly its listed contents, so each one has to match.
    for (int i = 0; i < file_count; ++i)
        ASSERT_EQ(fixture_version(i).match, 1) << i;

    // Every page but the last (which moves on) shows the count so far.
    ASSERT_GE(pages.size(), 2u) << "more files than one call queues";
    // The queued count carried from page to page; it may stay the same but must never go down.
    int before = 0;
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        const wizard_header& page = pages[i];
        EXPECT_EQ(page.title, "Scanning");
        EXPECT_EQ(page.text, "Looking at " + install.path());
        EXPECT_EQ(page.back, wizard->first);
        int queued = -1;
        int total = -1;
        // The text is read back as two numbers; for example "Scanning 3500 of 7000 files." gives
        // queued 3500, and the progress bar must then read 3500 / 7000 = 0.5.
        ASSERT_EQ(std::sscanf(page.progress_text.c_str(), "Scanning %d of %d files.", &queued, &total), 2)
            << page.progress_text;
        EXPECT_EQ(total, file_count);
        EXPECT_GE(queued, before);
        EXPECT_LE(queued, file_count);
        EXPECT_NEAR(page.progress, static_cast<float>(queued) / file_count, 1e-4f);
        before = queued;
    }
    // At least one page before the last has to show some progress, or the count was never updated.
    EXPECT_GT(before, 0);
}

TEST_F(checksum_step, back_mid_scan_stops_it_and_a_new_visit_scans_from_the_start)
{
    constexpr int file_count = 7000;
    install_many(file_count);
    open_step(everything);
    // After one frame the step is still current and its threads are running, which gives Back a
    // scan to interrupt.
    run_frame();
    ASSERT_EQ(window->current_step(), wizard->step) << "more files than one call queues";
    EXPECT_TRUE(scan_threads_running());

    // Back must stop the threads before it returns; the next line checks this at once, with no
    // extra frames.
    window->handle_command(ins_main_back);
    EXPECT_EQ(window->current_step(), wizard->first);
    EXPECT_FALSE(scan_threads_running());

    // A visit that went on from the first visit's place would leave the
    // files before it without a result.
    for (int i = 0; i < file_count; ++i)
        fixture_version(i).installed_checksum.clear();
    // A second visit, entered moving forward, must scan every file again from the first one.
    window->navigate(wizard->step, nav_forward);
    ASSERT_TRUE(run_while_current());
    EXPECT_EQ(window->current_step(), wizard->after);
    // Every result has to be written again by the second visit, because each one was cleared just
    // before it.
    for (int i = 0; i < file_count; ++i)
        ASSERT_EQ(fixture_version(i).installed_checksum, fixture_version(i).wanted_checksum) << i;
}

// Cancel leaves the installer, so the quit flag it sets (never cleared)
// stays in a child process.
TEST_F(checksum_step, cancel_mid_scan_stops_it)
{
    // EXPECT_EXIT runs this in a child process; the child exits 0 only if a scan was running
    // before Cancel and no scan thread is left after it.
    install_many(7000);
    EXPECT_EXIT(
        {
            open_step(everything);
            run_frame();
            const bool scanning = window->current_step() == wizard->step && scan_threads_running();
            window->handle_command(ins_main_cancel);
            std::exit(scanning && !scan_threads_running() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(checksum_step, an_unreadable_file_ends_the_wizard_with_the_scans_status)
{
    // Runs without privileges, so the mode-0 file below really cannot be read; a privileged user
    // could still read it.
    run_unprivileged([this] {
        scratch_dir own; // the user's own installation
        set_flat_fixture_copy(40, own.path());
        // Removes every permission bit from one of the files so the scan fails on it partway
        // through.
        ASSERT_EQ(chmod((own / "f17.txt").c_str(), 0), 0);
        ins_destination = own.path();

        open_step(everything);
        ASSERT_TRUE(run_while_current());
        EXPECT_EQ(window->current_step(), wizard->last);
        // Compared as unsigned so that the status can be written as a hex constant.
        EXPECT_EQ(static_cast<std::uint32_t>(wizard->status()), 0x30000005u) << "access denied, as the scan said";
        EXPECT_EQ(wizard->status_message(), UTL_error_code_to_text(0x30000005u));
        EXPECT_FALSE(scan_threads_running());
    });
}

// The first row compares contents: a.txt holds other bytes, so it does not match and its own
// checksum is recorded. The second row only checks presence: a.txt counts as intact and gets its
// listed checksum. b.txt is never written, so it stays unmatched and "NONE" in both rows.
TEST_F(checksum_step, presence_alone_counts_as_intact_only_when_asked)
{
    const struct {
        int existence_only;
        int match;
        std::string checksum;
    } rows[] = {
        {0, 0, md5_hex("other bytes")},
        {1, 1, md5_hex("alpha")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.existence_only);
        set_fixture_directory({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
        // Only a.txt is put on disk, and with bytes other than the listed "alpha".
        ASSERT_TRUE(scratch_write_file(install / "a.txt", "other bytes"));
        ins_destination = install.path();
        open_step({1, 1, 1, r.existence_only});
        ASSERT_TRUE(run_while_current());
        EXPECT_EQ(window->current_step(), wizard->after);
        EXPECT_EQ(fixture_version(0).match, r.match);
        EXPECT_EQ(fixture_version(0).installed_checksum, r.checksum);
        EXPECT_EQ(fixture_version(1).match, 0) << "missing";
        EXPECT_EQ(fixture_version(1).installed_checksum, "NONE");
    }
}

} // namespace
