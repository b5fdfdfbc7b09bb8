#include "core/platform/platform_drives.h"
#include "core/platform/platform_mounts.h"

#include "support/environment_value.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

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


// A run of the real program reads the table file that the environment names
// (the test-only setting of the end-to-end runs); an eject there takes the
// drive's lines out of the file, as a disc taken out leaves the kernel's
// table, and touches no device.
TEST(OpticalDrives, AnEnvironmentTableFileStandsForTheSystemsAndItsEjectsOpenDrivesThere)
{
    scratch_dir folder;
    const std::string table = folder / "mounts";
    ASSERT_TRUE(scratch_write_file(table, "/dev/sda1 / ext4 rw 0 0\n"
                                          "/dev/sr0 /media/disc\\0401 iso9660 ro 0 0\n"
                                          "/dev/sr1 /media/other udf ro 0 0\n"
                                          "/dev/sr0 /media/again iso9660 ro 0 0\n"));
    {
        environment_value given(platform::test_mount_table_variable, table);
        platform::set_mount_table_path({}); // the default, as the program starts with it
        EXPECT_EQ(platform::mount_table_path(), table);
        EXPECT_EQ(platform::optical_drive_roots(),
                  (std::vector<std::string>{"/media/disc 1/", "/media/other/", "/media/again/"}));

        EXPECT_EQ(platform::eject_drive("/dev/sr0"), 0);
        EXPECT_EQ(scratch_read_file(table), "/dev/sda1 / ext4 rw 0 0\n/dev/sr1 /media/other udf ro 0 0\n");
        EXPECT_EQ(platform::optical_drive_roots(), std::vector<std::string>{"/media/other/"});
        EXPECT_EQ(platform::eject_drive("/dev/sr7"), 0) << "an empty drive opens too";
        EXPECT_FALSE(scratch_exists(table + ".eject"));
    }
    platform::set_mount_table_path({});
    EXPECT_EQ(platform::mount_table_path(), platform::kernel_mount_table);
    EXPECT_EQ(platform::eject_drive("/dev/skyloom-no-such-drive"), ENOENT) << "the kernel's request again";
}
