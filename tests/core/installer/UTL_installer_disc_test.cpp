#include "core/installer/UTL_installer.h"

#include "core/files/files_test_folder.h"

#include <gtest/gtest.h>

TEST(DiscDrive, FirstDriveHoldingANonEmptyMarkerIsFound)
{
    files_test_folder drives;
    for (const char* name : {"empty/", "hollow/", "folder/", "first/", "second/"})
        drives.make_folder(name);
    drives.write("hollow/dvd_version.txt", "");         // an empty marker fails
    drives.make_folder("folder/dvd_version.txt");       // so does a folder of that name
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto list = [&] { return c.drives; };
        EXPECT_EQ(ins_find_dvd_drive("dvd_version.txt", list), c.found);
    }

    // The test decides alone; the search only walks the drives in order.
    std::vector<std::string> asked;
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
        UTL_installer_disc_marker marker;
        marker.lines = {"stale"};
        EXPECT_EQ(UTL_installer_read_disc_marker(disc / "dvd_version.txt", marker), c.result);
        EXPECT_EQ(marker.version_text, c.version);
        EXPECT_EQ(marker.lines, c.lines);
    }
    UTL_installer_disc_marker marker;
    EXPECT_EQ(UTL_installer_read_disc_marker(disc / "missing.txt", marker), 8);
}
