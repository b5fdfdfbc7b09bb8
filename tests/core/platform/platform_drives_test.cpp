#include "core/platform/platform_drives.h"

#include <gtest/gtest.h>

TEST(OpticalDrives, MountTableGivesIso9660AndUdfFoldersInOrder)
{
    const std::string table = "sysfs /sys sysfs rw,nosuid 0 0\n"
                              "/dev/sr1 /media/user/SKYLOOM\\04012 iso9660 ro,nosuid 0 0\n"
                              "/dev/sda1 / ext4 rw,relatime 0 0\n"
                              "/dev/sr0 /mnt/dvd udf ro 0 0\n"
                              "/dev/loop0 /mnt/back\\134slash/ iso9660 ro 0 0\n"
                              "/dev/sr2 /mnt/fake iso9660x ro 0 0\n"
                              "broken-line\n"
                              "/dev/sr3 /mnt/odd\\04 udf ro 0 0";
    const std::vector<std::string> expected = {"/media/user/SKYLOOM 12/", "/mnt/dvd/", "/mnt/back\\slash/",
                                               "/mnt/odd\\04/"};
    EXPECT_EQ(platform::optical_drive_roots_from_mount_table(table), expected);
    EXPECT_TRUE(platform::optical_drive_roots_from_mount_table("").empty());
}

