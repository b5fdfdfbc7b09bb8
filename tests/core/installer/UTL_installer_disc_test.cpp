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
