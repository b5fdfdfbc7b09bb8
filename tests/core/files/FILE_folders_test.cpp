/*
 * Tests path splitting into folder part and last component, the running program's path, and the
 * folders FILE_get_os_dir gives for temp, desktop, application data and home. The desktop and
 * application-data folders are driven by the HOME and XDG variables. environment_guard records
 * each variable's first value before a test changes it and restores all of them on destruction, so
 * no test leaks environment changes. Created folders are checked for mode 0700.
 */
#include "core/files/FILE_folders.h"
#include "core/utils/UTL_system_info.h"

#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {

// Both '/' and '\\' separate, and a trailing separator belongs to the last component ("folder/").
// "/" splits into "/" and "". Drive-only values such as "C:" and "C:/" come back whole from both
// functions.
TEST(PathSplitters, FolderPartAndLastComponent)
{
    struct {
        const char* path;
        const char* folder;
        const char* last;
    } const cases[] = {
        {"/home/user/file.txt", "/home/user/", "file.txt"},
        {"/home/user/folder/", "/home/user/", "folder/"},
        {"relative/name", "relative/", "name"},
        {"name.exe", "", "name.exe"},
        {"", "", ""},
        {"/", "/", ""},
        {"/top", "/", "top"},
        {"C:\\Games/Skyloom 12/Skyloom.exe", "C:\\Games/Skyloom 12/", "Skyloom.exe"},
        {"a\\b\\c", "a\\b\\", "c"},
        {"C:", "C:", "C:"},
        {"C:/", "C:/", "C:/"},
        {"C:\\", "C:\\", "C:\\"},
        {"C:/X/", "C:/", "X/"},
        {"SCU", "", "SCU"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(path_folder_part(c.path), c.folder) << c.path;
        EXPECT_EQ(FILE_last_path_component(c.path), c.last) << c.path;
    }
}

// For these paths the two parts join back into the exact path. Drive roots are left out because
// they appear whole in both parts.
TEST(PathSplitters, FolderPartFollowedByLastComponentIsThePath)
{
    for (const char* path : {"/a/b/c", "/a/b/c/", "x", "x/", "/", "//", "a//b", "\\\\server\\share\\f"})
        EXPECT_EQ(path_folder_part(path) + FILE_last_path_component(path), path) << path;
}

TEST(ProgramPath, FileAndFolderOfTheRunningProgram)
{
    // Presetting 1 makes visible that get_program_path(1) stores 0 in the shared system info.
    // Argument 1 gives the file, and 2 gives its folder with a trailing separator.
    UTL_get_system_info().file_system_case_sensitive = 1;
    std::string file = get_program_path(1);
    EXPECT_EQ(UTL_get_system_info().file_system_case_sensitive, 0);
    std::string folder = get_program_path(2);
    EXPECT_EQ(FILE_last_path_component(file), "test_core_files");
    EXPECT_EQ(folder + "test_core_files", file);
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_program_file), file);
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_program_folder), folder);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Kinds with no folder of their own, out-of-range values included, give the root.
TEST(OsDirs, KindWithoutAFolderGivesTheRoot)
{
    for (int kind : {6, -1, 99})
        EXPECT_EQ(FILE_get_os_dir(kind), "/") << kind;
}

// Repeated calls give the same folder. It must exist as a directory that only its owner can read,
// write or enter.
TEST(OsDirs, TemporaryFolderIsPrivateAndStable)
{
    std::string temp = FILE_get_os_dir(FILE_dir_temp);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '/');
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_temp), temp);
    struct stat info{};
    ASSERT_EQ(stat(temp.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Sets environment variables for one test and restores them afterwards.
class environment_guard {
public:
    // Only the first set of a name records the old value, so repeated sets still restore the
    // original. A null value unsets the variable.
    void set(const char* name, const char* value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A variable that did not exist before is unset again rather than left empty.
    ~environment_guard()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // std::nullopt marks a variable that was absent before the first set.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Without XDG values and without a Desktop folder, the desktop is home itself. Once Desktop exists
// it is used. Absolute XDG values then win, and the data folder gains the program's subfolder.
TEST(OsDirs, DesktopAndApplicationDataFollowXdgThenHome)
{
    scoped_temp_folder home;
    // The trailing separator is removed to show that results still end in '/'.
    std::string home_path = home.path().substr(0, home.path().size() - 1);
    environment_guard env;
    env.set("HOME", home_path.c_str());

    env.set("XDG_DESKTOP_DIR", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_desktop), home.path());
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_local_app_data), home.path() + ".local/share/Skyloom/");

    std::filesystem::create_directory(home.path() + "Desktop");
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_desktop), home.path() + "Desktop/");

    env.set("XDG_DESKTOP_DIR", "/srv/desk/");
    std::string data = home.path() + "xdg data";
    env.set("XDG_DATA_HOME", data.c_str());
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_desktop), "/srv/desk/");
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_local_app_data), data + "/Skyloom/");

    // Relative values are not folders of the user: the defaults hold.
    env.set("XDG_DESKTOP_DIR", "desk");
    env.set("XDG_DATA_HOME", "data");
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_desktop), home.path() + "Desktop/");
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_local_app_data), home.path() + ".local/share/Skyloom/");
}

// Only paths beginning with exactly "Output/" move into the data folder. Absolute paths,
// "Outputs/" and lowercase "output/" are returned unchanged.
TEST(OsDirs, OutputPathsLiveInTheApplicationDataFolder)
{
    scoped_temp_folder home;
    environment_guard env;
    std::string data = home.path() + "data";
    env.set("XDG_DATA_HOME", data.c_str());
    const std::pair<const char*, std::string> cases[] = {
        {"Output/diagnostic reports/", data + "/Skyloom/Output/diagnostic reports/"},
        {"Output/shadercache/vulkan/x.pipeline", data + "/Skyloom/Output/shadercache/vulkan/x.pipeline"},
        {"/srv/reports/", "/srv/reports/"},
        {"Outputs/a", "Outputs/a"},
        {"output/a", "output/a"},
    };
    for (const auto& [path, resolved] : cases)
        EXPECT_EQ(FILE_resolve_output_path(path), resolved) << path;
}

// Both the missing ".local" and the final folder are created with mode 0700.
TEST(OsDirs, ApplicationDataFolderIsMadePrivateWhenMissing)
{
    scoped_temp_folder home;
    environment_guard env;
    env.set("HOME", home.path().c_str());
    env.set("XDG_DATA_HOME", nullptr);
    std::string folder = FILE_get_os_dir(FILE_dir_local_app_data);
    EXPECT_EQ(folder, home.path() + ".local/share/Skyloom/");
    for (const std::string& made : {home.path() + ".local", folder}) {
        struct stat info{};
        ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
}

} // namespace

// A separator is added only when HOME lacks one, never doubled.
TEST(OsDirs, HomeFolderEndsInASeparator)
{
    environment_guard environment;
    environment.set("HOME", "/home/pilot/");
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_home), "/home/pilot/");
    environment.set("HOME", "/home/pilot");
    EXPECT_EQ(FILE_get_os_dir(FILE_dir_home), "/home/pilot/");
}
