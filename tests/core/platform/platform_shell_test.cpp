// The shell names over the platform layer: cursor hide counts, message box
// and folder picker in a run without a user, device-change notices.
#include "core/platform/platform_message_box.h"
#include "core/platform/platform_mounts.h"
#include "core/platform/platform_x11_client.h"
#include "core/platform/win32_platform_services.h"
#include "support/test_mount_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

TEST(ShellCursor, HideCountNeverDropsBelowZero)
{
    // The test starts from a visible cursor; an earlier test that left it hidden would stop this
    // one here.
    ASSERT_TRUE(win32_cursor_visible());
    // Two hides leave a count of two, so one show below is not enough to reveal it.
    win32_hide_cursor();
    win32_hide_cursor();
    EXPECT_FALSE(win32_cursor_visible());
    // Show returns the count after its step down: 2 becomes 1 and the cursor stays hidden.
    EXPECT_EQ(win32_show_cursor(), 1);
    EXPECT_FALSE(win32_cursor_visible());
    EXPECT_EQ(win32_show_cursor(), 0);
    // A show at a count of zero returns 0 again instead of going negative, so later hides still
    // take effect.
    EXPECT_EQ(win32_show_cursor(), 0);
    EXPECT_TRUE(win32_cursor_visible());
}

TEST(ShellMessageBox, WithoutAUserItReportsAndReturnsAtOnce)
{
    // The run must be marked as having no user. Without the mark the box could wait for a real
    // answer, so the test stops here instead.
    ASSERT_STREQ(std::getenv("SKYLOOM_NONINTERACTIVE"), "1");
    EXPECT_FALSE(platform::user_can_answer());
    std::vector<std::string> reported;
    std::string out;
    {
        // The inner block bounds the guard returned by fill_for_test, so the test's reporter and
        // the stdout capture end before the checks below.
        auto report = win32_message_report.fill_for_test([&](const std::string& text) { reported.push_back(text); });
        testing::internal::CaptureStdout();
        win32_message_box("Skyloom failed to initialize Vulkan and can't run.");
        out = testing::internal::GetCapturedStdout();
    }
    // On stdout the text gets a "Weftcore Message: " prefix and a newline. The reporter receives
    // the bare text, once.
    EXPECT_EQ(out, "Weftcore Message: Skyloom failed to initialize Vulkan and can't run.\n");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Skyloom failed to initialize Vulkan and can't run.");
    // With no one to answer, the folder picker gives nullptr at once.
    EXPECT_EQ(win32_pick_folder("Choose", "", "", "/tmp"), nullptr);
}

TEST(ShellMessageBox, AutomatedRunMarkOverridesADisplay)
{
    // The value is copied into a string because the pointer from getenv need not survive the
    // unsetenv and setenv below.
    const char* saved = std::getenv("SKYLOOM_NONINTERACTIVE");
    std::string keep = saved ? saved : "";
    // Without the environment mark, only the automated_run query and the display decide whether a
    // user can answer.
    unsetenv("SKYLOOM_NONINTERACTIVE");
    bool automated = true;
    {
        // The query reads `automated` by reference, so changing the variable changes the answer
        // without installing the query again.
        auto query = platform::automated_run.fill_for_test([&] { return automated; });
        // An automated run means no user, whether or not a display exists.
        EXPECT_FALSE(platform::user_can_answer());
        automated = false;
        EXPECT_EQ(platform::user_can_answer(), platform::x11_display_available());
    }
    // Not installed: never automated.
    EXPECT_EQ(platform::user_can_answer(), platform::x11_display_available());
    setenv("SKYLOOM_NONINTERACTIVE", keep.c_str(), 1);
}

TEST(ShellFolderPicker, EntryMustNameAnExistingFolderByAbsolutePath)
{
    // The process id in the name keeps parallel runs from sharing the folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("skyloom-check-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // A regular file inside the folder checks that only folders are accepted, not just any
    // existing path.
    std::ofstream(dir / "file.txt") << "x";
    struct case_t {
        std::string entry;
        bool accepted;
    } cases[] = {
        {dir.string(), true},       {dir.string() + "/", true}, {"", false},
        {"relative/path", false},   {(dir / "file.txt").string(), false},
        {(dir / "missing").string(), false},
    };
    // folder_entry_problem gives an empty string for an accepted entry and problem text otherwise.
    // A trailing slash is accepted. Empty, relative, file and missing entries are refused.
    for (const case_t& c : cases)
        EXPECT_EQ(platform::folder_entry_problem(c.entry).empty(), c.accepted) << c.entry;
    std::filesystem::remove_all(dir);
}

namespace {

// Records each listener call as text, in call order, so a case can compare the whole sequence.
struct device_log {
    std::vector<std::string> calls;
};

// The context is the device_log given to the listener. Media notices record the header's mount
// point.
void on_media(void* context, const win32_device_header* header)
{
    static_cast<device_log*>(context)->calls.push_back("media " + header->mount_point);
}

void on_devices(void* context) { static_cast<device_log*>(context)->calls.push_back("devices"); }

} // namespace

TEST(ShellDeviceChanges, FilterCallsTheListenerByKind)
{
    device_log log;
    // The listener holds the context pointer, the media callback and the devices callback, in that
    // order.
    win32_device_change_listener listener{&log, on_media, on_devices};
    // A volume with the media flag counts as a disc. The same volume kind without the flag, as in
    // the next header, stands for a network share.
    win32_device_header disc{win32_dbt_devtyp_volume, win32_dbtf_media, "/media/cdrom"};
    win32_device_header network{win32_dbt_devtyp_volume, 0, "/mnt/share"};
    win32_device_header device{win32_dbt_devtyp_deviceinterface, 0, ""};
    struct case_t {
        win32_window_message message;
        int handled;
        std::vector<std::string> calls;
    } cases[] = {
        {{0, 0x0100, win32_dbt_devicearrival, &disc}, 0, {}},
        {{0, win32_wm_devicechange, win32_dbt_devicearrival, &disc}, 1, {"media /media/cdrom"}},
        {{0, win32_wm_devicechange, win32_dbt_devicearrival, &network}, 1, {}},
        {{0, win32_wm_devicechange, win32_dbt_devicearrival, &device}, 1, {"devices"}},
        {{0, win32_wm_devicechange, win32_dbt_deviceremovecomplete, &disc}, 1, {"devices"}},
        {{0, win32_wm_devicechange, 0x0007, nullptr}, 1, {}},
    };
    win32_set_device_change_listener(&listener);
    for (const case_t& c : cases) {
        log.calls.clear();
        EXPECT_EQ(win32_device_change_filter(c.message), c.handled);
        EXPECT_EQ(log.calls, c.calls) << "wparam " << c.message.wparam;
    }
    // With the listener cleared, the filter still reports the disc arrival as handled but calls no
    // one.
    win32_set_device_change_listener(nullptr);
    log.calls.clear();
    EXPECT_EQ(win32_device_change_filter(cases[1].message), 1);
    EXPECT_TRUE(log.calls.empty());
}

TEST(ShellDeviceChanges, MountsAppearingAndGoingAwayBecomeNotices)
{
    std::filesystem::path table = std::filesystem::temp_directory_path() / ("skyloom-mounts-" + std::to_string(getpid()));
    // Truncating rewrites the whole table, so each write is a complete new state.
    auto write = [&](const std::string& text) { std::ofstream(table, std::ios::trunc) << text; };
    const std::string base = "proc /proc proc rw 0 0\n/dev/sda1 / ext4 rw 0 0\n";
    write(base);
    // The watcher is built after the base table is written, so that table is its starting point
    // and the first poll reports nothing.
    platform::mount_watcher watcher(table.string());
    device_log log;
    win32_device_change_listener listener{&log, on_media, on_devices};
    win32_set_device_change_listener(&listener);

    win32_poll_device_changes(watcher);
    EXPECT_TRUE(log.calls.empty()) << "nothing changed yet";

    // The octal escape \040 is a space, so "SKYLOOM\04012" is announced as "SKYLOOM 12". An
    // iso9660 mount gives a media notice.
    write(base + "/dev/sr0 /media/user/SKYLOOM\\04012 iso9660 ro 0 0\n");
    win32_poll_device_changes(watcher);
    EXPECT_EQ(log.calls, std::vector<std::string>{"media /media/user/SKYLOOM 12"});

    log.calls.clear();
    write(base + "/dev/sr0 /media/user/SKYLOOM\\04012 iso9660 ro 0 0\n//server/share /mnt/share cifs rw 0 0\n"
                 "/dev/sdb1 /media/user/STICK vfat rw 0 0\n");
    win32_poll_device_changes(watcher);
    // Of the two new mounts, only the vfat stick gives a notice. The cifs share gives none.
    EXPECT_EQ(log.calls, std::vector<std::string>{"devices"}) << "the stick only; the network share says nothing";

    log.calls.clear();
    write(base + "//server/share /mnt/share cifs rw 0 0\n");
    win32_poll_device_changes(watcher);
    // Removing the disc gives a generic devices notice, not a media one, so two removals give two
    // devices notices.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"devices", "devices"})) << "disc and stick removed";

    log.calls.clear();
    write(base);
    win32_poll_device_changes(watcher);
    EXPECT_TRUE(log.calls.empty()) << "a network share going away says nothing";
    win32_set_device_change_listener(nullptr);
    std::filesystem::remove(table);
}

// A test points the program at a table of its own: the drive list and the
// message pump's notices both follow it, and the kernel's table again after.
TEST(ShellDeviceChanges, DriveListsAndNoticesFollowTheTableInUse)
{
    device_log log;
    win32_device_change_listener listener{&log, on_media, on_devices};
    win32_set_device_change_listener(&listener);
    {
        test_mount_table table;
        EXPECT_EQ(platform::mount_table_path(), table.path());
        EXPECT_TRUE(platform::optical_drive_roots().empty());
        win32_poll_device_changes(); // starts watching the test's table
        EXPECT_TRUE(log.calls.empty());

        table.insert_disc("/media/test/DISC 1");
        win32_poll_device_changes();
        EXPECT_EQ(log.calls, std::vector<std::string>{"media /media/test/DISC 1"});
        // Drive roots are mount points with a trailing slash.
        EXPECT_EQ(platform::optical_drive_roots(), std::vector<std::string>{"/media/test/DISC 1/"});

        log.calls.clear();
        table.unmount("/media/test/DISC 1");
        table.insert_disc("/media/test/DISC 2");
        win32_poll_device_changes();
        // An unmount and an insert seen in one poll are announced removal first, then arrival.
        EXPECT_EQ(log.calls, (std::vector<std::string>{"devices", "media /media/test/DISC 2"}));
        EXPECT_EQ(platform::optical_drive_roots(), std::vector<std::string>{"/media/test/DISC 2/"});
    }
    EXPECT_EQ(platform::mount_table_path(), platform::kernel_mount_table);
    log.calls.clear();
    // Neither the first poll back on the kernel's table nor the next one may report anything.
    win32_poll_device_changes();
    win32_poll_device_changes();
    EXPECT_TRUE(log.calls.empty()) << "the kernel's table, quiet";
    win32_set_device_change_listener(nullptr);
}

TEST(PlatformMounts, ParsesEscapesAndSkipsBrokenLines)
{
    // The broken line and the empty line are dropped. The last line has no newline and only four
    // fields but is kept, which gives three entries.
    auto entries = platform::parse_mounts("/dev/sda1 / ext4 rw 0 0\n"
                                          "broken-line\n"
                                          "\n"
                                          "/dev/sdc1 /media/a\\134b\\011c vfat rw 0 0\n"
                                          "tmpfs /run tmpfs rw");
    ASSERT_EQ(entries.size(), 3u);
    // \134 decodes to a backslash and \011 to a tab.
    EXPECT_EQ(entries[1].mount_point, "/media/a\\b\tc");
    EXPECT_EQ(entries[2].fs_type, "tmpfs");
    // A /dev/sr0 udf entry is optical, an ext4 device is device, and tmpfs is other.
    EXPECT_EQ(platform::classify_mount({"/dev/sr0", "/cd", "udf"}), platform::mount_kind::optical);
    EXPECT_EQ(platform::classify_mount(entries[0]), platform::mount_kind::device);
    EXPECT_EQ(platform::classify_mount(entries[2]), platform::mount_kind::other);
}

// The mount that holds a path is the one with the longest mount point that
// contains it, found after resolving links; escapes in the table are decoded.
TEST(PlatformMounts, TheMountHoldingAPathIsTheDeepestContainingMountPoint)
{
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("skyloom-holding-" + std::to_string(getpid()));
    // The space in "disc one" matches the \040 escape written into the table.
    std::filesystem::create_directories(root / "disc one" / "data");
    // "discs" begins like "disc one" in text only. It must fall to the tmpfs mount, so matching
    // goes by whole path components.
    std::filesystem::create_directories(root / "discs");
    std::filesystem::create_symlink(root / "disc one", root / "link");
    // Mount points are written from the canonical path, so they match paths after links are
    // resolved, even if the temp folder itself sits behind a link.
    const std::string r = std::filesystem::canonical(root).string();
    std::filesystem::path table = root / "mounts";
    std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n"
                         << "tmpfs " << r << " tmpfs rw 0 0\n"
                         << "/dev/sr0 " << r << "/disc\\040one iso9660 ro 0 0\n";
    struct {
        std::string path;
        const char* source; // nullptr: none
    } cases[] = {
        {r + "/disc one/data", "/dev/sr0"},
        {r + "/disc one", "/dev/sr0"},
        {r + "/link/data", "/dev/sr0"}, // through a link into the disc
        {r + "/discs", "tmpfs"},        // a name that only begins like the disc's folder
        {"/", "/dev/sda1"},
        {r + "/missing", nullptr},
    };
    for (const auto& c : cases) {
        std::optional<platform::mount_entry> mount = platform::mount_holding(c.path, table.string());
        // A path that does not exist yields no mount at all, even though "/" contains it by text.
        ASSERT_EQ(mount.has_value(), c.source != nullptr) << c.path;
        if (mount) {
            EXPECT_EQ(mount->source, c.source) << c.path;
        }
    }
    // A table that cannot be read yields no mount.
    EXPECT_FALSE(platform::mount_holding("/", (root / "no-table").string())) << "no table, no mount";
    std::filesystem::remove_all(root);
}

TEST(PlatformMounts, KernelTableIsQuietWhileNothingChanges)
{
    // The default watcher reads the kernel's table. The test expects no mount to change between
    // the two polls.
    platform::mount_watcher watcher;
    EXPECT_TRUE(watcher.poll_changes().empty());
    EXPECT_TRUE(watcher.poll_changes().empty());
}
