/*
 * Tests of finding an install disc and reading it. They cover locating the first drive with a
 * non-empty marker file, reading the marker's header, VERSION text and other lines, and scanning
 * drives so that the zipped directory in the named folder is unpacked and parsed in disc mode.
 * Over a folder of fake drives, each case checks the scan's result code, the fields it fills and
 * the single alert raised for an unreadable archive. A disc's LANG lines narrow the offered
 * languages, and a guard object widens them again afterwards. The last test runs ins_detect_dvd
 * against the shared global directory and checks that detecting the same disc again logs and reads
 * nothing.
 */
#include "core/installer/UTL_installer.h"

#include "core/debug/UTL_alert.h"
#include "core/files/FILE_folders.h"
#include "core/files/files_test_folder.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_language.h"
#include "support/alert_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

TEST(DiscDrive, FirstDriveHoldingANonEmptyMarkerIsFound)
{
    files_test_folder drives;
    for (const char* name : {"empty/", "hollow/", "folder/", "first/", "second/"})
        drives.make_folder(name);
    drives.write("hollow/dvd_version.txt", "");         // an empty marker fails
    drives.make_folder("folder/dvd_version.txt");       // so does a folder of that name
    // first and second hold equal valid markers, so drive order alone decides which one is found.
    drives.write("first/dvd_version.txt", "I\n1200\nDVD\n");
    drives.write("second/dvd_version.txt", "I\n1200\nDVD\n");

    const struct {
        const char* what;
        std::vector<std::string> drives;
        std::string found;
    } cases[] = {
        {"no drives", {}, ""},
        {"drives without a usable marker", {drives / "empty/", drives / "hollow/", drives / "folder/"}, ""},
        {"marker only on the second drive", {drives / "empty/", drives / "second/"}, drives / "second/"},
        {"two discs: the first in drive order", {drives / "second/", drives / "first/"}, drives / "second/"},
        {"a drive root that does not exist", {drives / "gone/", drives / "first/"}, drives / "first/"},
    };
    // The drive list is passed as a callable, so each case supplies its own roots; a root that
    // does not exist is passed over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto list = [&] { return c.drives; };
        EXPECT_EQ(ins_find_dvd_drive("dvd_version.txt", list), c.found);
    }

    // The test decides alone; the search only walks the drives in order.
    std::vector<std::string> asked;
    // Here the test for each drive is supplied by the caller. The search stops at the first root
    // the test accepts, so /mnt/c/ is never asked.
    const std::string found = UTL_installer_find_cdrom_drive(
        [&](const std::string& root) {
            asked.push_back(root);
            return root == "/mnt/b/";
        },
        [] { return std::vector<std::string>{"/mnt/a/", "/mnt/b/", "/mnt/c/"}; });
    EXPECT_EQ(found, "/mnt/b/");
    EXPECT_EQ(asked, (std::vector<std::string>{"/mnt/a/", "/mnt/b/"}));
}

TEST(DiscMarker, ReadsVersionAndLinesOrRejectsTheHeader)
{
    files_test_folder disc;
    // Results are 0 for an accepted header, 7 for the older versions 1000 and 1100, and 8 for any
    // other refusal, including a missing file. The keyword line only has to start with the word
    // DVD; DVDX fails.
    const struct {
        const char* what;
        std::string text;
        int result;
        std::string version;
        std::vector<std::string> lines;
    } cases[] = {
        {"plain marker", "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\nLANG en\n  DISC 1 of 8  \n", 0,
         "Skyloom 12 DVD", {"LANG en", "DISC 1 of 8  "}},
        {"byte order mark, CR LF, tabs, first line A",
         "\xEF\xBB\xBF" "A\r\n1200\r\nDVD\r\n\tVERSION\tdisc12\r\n\r\nLANG de\r\n", 0, "disc12", {"LANG de"}},
        {"a later VERSION line replaces an earlier one", "I\n1200\nDVD\nVERSION one\nVERSION two\n", 0, "two", {}},
        {"VERSION followed by a letter is an ordinary line", "I\n1200\nDVD\nVERSIONS many\nVERSION ok\n", 0, "ok",
         {"VERSIONS many"}},
        {"VERSION at the end of the file without text", "I\n1200\nDVD marker of disc one\nVERSION", 0, "", {}},
        {"no VERSION line", "I\n1200\nDVD\nLANG fr\n", 0, "", {"LANG fr"}},
        {"version 1000 is not read on", "I\n1000\nDVD\nVERSION old\n", 7, "", {}},
        {"version 1100 is not read on", "I\n1100\nDVD\nVERSION old\n", 7, "", {}},
        {"version outside the list", "I\n1300\nDVD\nVERSION new\n", 8, "", {}},
        {"wrong keyword", "I\n1200\nDVDX\nVERSION x\n", 8, "", {}},
        {"no keyword line", "I\n1200\n", 8, "", {}},
        {"first byte neither A nor I", "X\n1200\nDVD\nVERSION x\n", 8, "", {}},
        {"empty file", "", 8, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc.write("dvd_version.txt", c.text);
        // Leading blanks and tabs are stripped but trailing ones kept. Blank lines are dropped, a
        // byte order mark and CR LF endings are skipped, and only the last VERSION line counts.
        // VERSIONS stays an ordinary line because a letter follows the keyword.
        UTL_installer_disc_marker marker;
        // The stale line shows that reading replaces the lines in every case; after a refusal both
        // the version text and the lines come back empty.
        marker.lines = {"stale"};
        EXPECT_EQ(UTL_installer_read_disc_marker(disc / "dvd_version.txt", marker), c.result);
        EXPECT_EQ(marker.version_text, c.version);
        EXPECT_EQ(marker.lines, c.lines);
    }
    UTL_installer_disc_marker marker;
    EXPECT_EQ(UTL_installer_read_disc_marker(disc / "missing.txt", marker), 8);
}

namespace {

// One file comes before DISK 3 and one after it. The second file's region numbers 1 2 3 4 give the
// cells that the detection test expects to see marked.
const char* const sample_directory = "I\n1100 Version\nINSTALLER\n"
                                     "FILE 0 1200 0 0 0 0 10 10 0123456789abcdef0123456789abcdef Skyloom.exe\n"
                                     "DISK 3\n"
                                     "FILE 8 1200 1 2 3 4 20 20 fedcba9876543210fedcba9876543210 Global Scenery/a.dsf\n";

// A disc as the drive shows it: the marker and, in the folder its VERSION line
// names, the zipped install directory.
void make_sample_disc(const files_test_folder& drives, const std::string& drive, const std::string& marker,
                      const std::string& version_folder)
{
    drives.make_folder(drive);
    drives.write(drive + "/dvd_version.txt", marker);
    // An empty folder name writes only the marker, as on a later disc of a set.
    if (version_folder.empty())
        return;
    drives.make_folder(drive + "/" + version_folder);
    const auto zip = zip_fixture_build({{"directory.txt", sample_directory}});
    drives.write(drive + "/" + version_folder + "/directory.txt.zip", std::string(zip.begin(), zip.end()));
}

// The captured log lines without their running-time prefix.
std::vector<std::string> log_lines(const log_capture& capture)
{
    std::vector<std::string> lines;
    std::istringstream text(capture.text());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

// The disc's LANG lines narrow the languages offered; every language is
// offered again, and the chosen one kept, when the object goes.
class offered_languages_restorer {
public:
    // saved_ gets its default member initializer before this body runs, so it holds the caller's
    // index before the index is reset to 0.
    offered_languages_restorer() { lang_selected_index = 0; }
    ~offered_languages_restorer()
    {
        // Restricting to a file that lists every language's code is what widens the offer again.
        std::string all;
        for (int i = 0; i < lang_count; ++i)
            all += std::string("LANG ") + lang_info_row(i).code + "\n";
        files_test_folder folder;
        folder.write("all.txt", all);
        lang_restrict_to_file(folder / "all.txt");
        lang_selected_index = saved_;
    }
    offered_languages_restorer(const offered_languages_restorer&) = delete;
    offered_languages_restorer& operator=(const offered_languages_restorer&) = delete;

private:
    int saved_ = lang_selected_index;
};

} // namespace

TEST(DiscScan, ResultsOverDrivesAndSampleDiscs)
{
    offered_languages_restorer languages;
    files_test_folder drives;
    // Each folder acts as one drive: data has another keyword and product is complete. old and
    // future carry refused versions, unversioned has no VERSION line and hollow has no directory.
    // escape's VERSION climbs out of the disc, and broken holds a file that is not a zip.
    make_sample_disc(drives, "data", "I\n1200 Version\nData disc\n", "");
    make_sample_disc(drives, "product", "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\nLANG en\nDISCS 8\n",
                     "Skyloom 12 DVD");
    make_sample_disc(drives, "old", "I\n1100 Version\nDVD\nVERSION Skyloom 11\n", "Skyloom 11");
    make_sample_disc(drives, "future", "I\n1300 Version\nDVD\nVERSION Skyloom 13\n", "Skyloom 13");
    make_sample_disc(drives, "unversioned", "I\n1200 Version\nDVD\nLANG de\n", "");
    make_sample_disc(drives, "hollow", "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\n", "");
    make_sample_disc(drives, "escape", "I\n1200 Version\nDVD\nVERSION ../product/Skyloom 12 DVD\n", "");
    make_sample_disc(drives, "broken", "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\n", "");
    drives.make_folder("broken/Skyloom 12 DVD");
    drives.write("broken/Skyloom 12 DVD/directory.txt.zip", "not a zip archive");
    drives.make_folder("empty");

    struct scan_case {
        const char* what;
        std::vector<std::string> drives;
        int result;
        std::string root;
        std::string version;
        int number;
        std::size_t files;
        std::vector<std::string> lines;
        int alerts;
    };
    // Codes are 6 when no drive has a marker, 7 or 8 from the marker when it is refused, 1 without
    // a VERSION line, 3 when the directory is missing or cannot be unpacked, and 0 on success.
    // disc_root is set whenever a marker is found, even when it is refused. disc_version is 1200
    // for broken but 0 for hollow.
    const scan_case cases[] = {
        {"no drives", {}, 6, "", "", 0, 0, {}, 0},
        {"no marker on any drive", {drives / "empty/"}, 6, "", "", 0, 0, {}, 0},
        {"a marker with another keyword", {drives / "empty/", drives / "data/"}, 8, drives / "data/", "", 0, 0, {}, 0},
        {"accepted version, second drive", {drives / "empty/", drives / "product/"}, 0, drives / "product/",
         "Skyloom 12 DVD", 1200, 2, {"LANG en", "DISCS 8"}, 0},
        {"old version", {drives / "old/"}, 7, drives / "old/", "", 0, 0, {}, 0},
        {"rejected version", {drives / "future/"}, 8, drives / "future/", "", 0, 0, {}, 0},
        {"marker without VERSION line", {drives / "unversioned/"}, 1, drives / "unversioned/", "", 0, 0, {"LANG de"},
         0},
        // A later disc of a set: no directory, no alert, not a disc to install from.
        {"marker without directory", {drives / "hollow/"}, 3, drives / "hollow/", "Skyloom 12 DVD", 0, 0, {}, 0},
        {"directory that cannot be unpacked", {drives / "broken/"}, 3, drives / "broken/", "Skyloom 12 DVD", 1200, 0,
         {}, 1},
        {"VERSION leaving the disc", {drives / "escape/"}, 8, drives / "escape/", "", 0, 0, {}, 0},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.what);
        alert_recorder alerts;
        UTL_installer_directory record;
        const auto drive_list = [&] { return c.drives; };
        EXPECT_EQ(record.scan_dvd(drive_list), c.result);
        EXPECT_EQ(record.disc_root, c.root);
        EXPECT_EQ(record.source_folder, c.version);
        EXPECT_EQ(record.disc_version, c.number);
        EXPECT_EQ(record.disc_lines, c.lines);
        ASSERT_EQ(record.files.size(), c.files);
        if (c.files) {
            // The disc's directory, unpacked and read in disc mode: DISK lines count.
            EXPECT_EQ(record.source_kind, 2u);
            EXPECT_EQ(record.files[0][0].path, "Skyloom.exe");
            EXPECT_EQ(record.files[0][0].disc_number, 0);
            EXPECT_EQ(record.files[1][0].path, "Global Scenery/a.dsf");
            EXPECT_EQ(record.files[1][0].disc_number, 3);
        }
        ASSERT_EQ(alerts.alerts.size(), static_cast<std::size_t>(c.alerts));
        if (c.alerts) {
            const auto& alert = alerts.alerts.front();
            EXPECT_EQ(alert.level, 4);
            // rfind from position 0 only matches at the start, so these lines check prefixes. The
            // last two texts name the archive and the temporary folder it was to be unpacked into.
            EXPECT_EQ(alert.texts[0].rfind("Error during DVD scan: The installer cannot extract a file.", 0), 0u);
            EXPECT_EQ(alert.texts[1].rfind("Error: ", 0), 0u);
            EXPECT_EQ(alert.texts[2], "Compressed File: " + drives / "broken/Skyloom 12 DVD/directory.txt.zip.");
            EXPECT_EQ(alert.texts[3], "Destination Path: " + FILE_get_os_dir(FILE_dir_temp) + ".");
        }
    }
}

TEST(DiscScan, DiscLanguagesNarrowTheOffer)
{
    offered_languages_restorer languages;
    files_test_folder drives;
    // The second LANG line starts with blanks, which are stripped, so both lines count.
    make_sample_disc(drives, "product", "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\nLANG fr\n  LANG en\n",
                     "Skyloom 12 DVD");
    std::vector<int> offered;
    lang_available_list(offered);
    // Before the scan every language is offered.
    ASSERT_EQ(offered.size(), static_cast<std::size_t>(lang_count));

    UTL_installer_directory record;
    EXPECT_EQ(record.scan_dvd([&] { return std::vector<std::string>{drives / "product/"}; }), 0);
    lang_available_list(offered);
    std::sort(offered.begin(), offered.end());
    // After the scan only the two listed languages are offered, and the selected index stays 0.
    EXPECT_EQ(offered, (std::vector<int>{0, 1}));
    EXPECT_EQ(lang_selected_index, 0);
}

TEST(DiscScan, DetectingAgainLogsOnlyChanges)
{
    files_test_folder drives;
    make_sample_disc(drives, "product", "I\n1200 Version\nDVD\n  VERSION Skyloom 12 DVD\n", "Skyloom 12 DVD");
    make_sample_disc(drives, "old", "I\n1100 Version\nDVD\nVERSION Skyloom 11\n", "");
    std::vector<std::string> inserted = {drives / "product/"};
    // The lambda reads inserted by reference, so changing that vector between calls acts as
    // swapping the disc.
    const auto drive_list = [&] { return inserted; };
    // A disc read makes the scheduler read from the disc and marks the cells
    // of its directory's scenery (longitudes 1 to 3, latitudes 2 to 4).
    const auto disc_read = [] {
        int cells = 0;
        for (const auto& band : ins_available_cells)
            for (int cell : band)
                cells += cell;
        // Besides the count of nine, ins_current_disc 0 and the two corner cells pin down where
        // the marked block lies.
        return ins_current_disc == 0 && cells == 9 && ins_available_cells[1][2] && ins_available_cells[3][4];
    };
    const auto forget_disc_read = [] {
        ins_current_disc = -1;
        ins_available_cells = {};
    };
    // The globals are reset and the shared directory emptied first, since other tests may have
    // left them set.
    forget_disc_read();
    UTL_installer_directory& directory = ins_directory();
    directory.clear();

    log_capture first;
    // The first detection logs the drive with its VERSION text, with the leading blanks stripped,
    // and version 1200, and it loads the directory's two files.
    ins_detect_dvd(drive_list);
    EXPECT_EQ(log_lines(first), (std::vector<std::string>{"I/DVD: Found Skyloom DVD at path " + drives / "product/" +
                                                           ": Skyloom 12 DVD, version 1200"}));
    EXPECT_TRUE(disc_read());
    EXPECT_EQ(directory.files.size(), 2u);

    forget_disc_read();
    log_capture again;
    ins_detect_dvd(drive_list); // already read: nothing changes
    EXPECT_EQ(again.text(), "");
    EXPECT_FALSE(disc_read());
    // The record already holds this disc, and a direct scan of it now returns 1.
    EXPECT_EQ(directory.scan_dvd(drive_list), 1);

    // Another disc goes in: the record is emptied and the disc scanned anew.
    inserted = {drives / "old/"};
    directory.clear();
    log_capture other;
    // Detection runs twice but logs once; the disc with the old version is reported as a disc of
    // another kind.
    ins_detect_dvd(drive_list);
    ins_detect_dvd(drive_list);
    EXPECT_EQ(log_lines(other), (std::vector<std::string>{"I/DVD: Found a non-Skyloom DVD at path " + drives / "old/"}));

    // The second disc of a set, without the directory: told once, and not
    // taken for a disc to install from.
    make_sample_disc(drives, "second", "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\n", "");
    inserted = {drives / "second/"};
    directory.clear();
    log_capture second;
    ins_detect_dvd(drive_list);
    ins_detect_dvd(drive_list);
    EXPECT_EQ(log_lines(second), (std::vector<std::string>{"I/DVD: The DVD at path " + drives / "second/" +
                                                            " holds no install directory in Skyloom 12 DVD"}));
    // The disc without a directory leaves the record with no version and no source kind, and
    // nothing is read from it.
    EXPECT_EQ(directory.disc_version, 0);
    EXPECT_EQ(directory.source_kind, 0u);
    EXPECT_FALSE(disc_read());

    inserted.clear();
    directory.clear();
    log_capture none;
    ins_detect_dvd(drive_list);
    // With no disc present, detection logs nothing.
    EXPECT_EQ(none.text(), "");
    EXPECT_FALSE(disc_read());
    // Cleared again so the global record does not carry into other tests.
    directory.clear();
}
