#include "core/installer/UTL_installer.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_staged_file.h"
#include "core/files/files_test_folder.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_system_info.h"

#include "support/file_size_limit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// A preferences folder, a folder of installations and a log file per test.
class Registry : public testing::Test {
protected:
    void SetUp() override { prefs.make_folder("prefs"); }

    UTL_installer_registry_place place() const { return {prefs / "prefs/", false}; }
    std::string registry() const { return prefs.read("prefs/skyloom_install_12.txt"); }
    void write_registry(const std::string& text) const { prefs.write("prefs/skyloom_install_12.txt", text); }
    bool registry_exists() const { return std::filesystem::exists(prefs / "prefs/skyloom_install_12.txt"); }
    // An installation folder that exists.
    std::string install(const std::string& name) const
    {
        prefs.make_folder("installs/" + name);
        return prefs / ("installs/" + name + "/");
    }
    // A folder path that does not exist (an unplugged drive).
    std::string missing(const std::string& name) const { return prefs / ("unplugged/" + name + "/"); }
    std::string log() const { return captured.text(); }
    std::vector<std::string> read()
    {
        std::vector<std::string> list = {"stale"};
        UTL_installer_read_known_installs(place(), list);
        return list;
    }

    files_test_folder prefs;
    log_capture captured;
};

// A folder path of exactly `length` bytes below `base` (components kept under
// the system's name limit).
std::string path_of_length(const std::string& base, std::size_t length)
{
    std::string path = base;
    while (path.size() < length) {
        const std::size_t remaining = length - path.size();
        path += remaining > 201 ? std::string(200, 'a') + "/" : std::string(remaining, 'b');
    }
    return path;
}

} // namespace

TEST_F(Registry, ReadsExistingFoldersSortedWhateverTheLineEnds)
{
    const std::string b = install("B"), a = install("a"), c = install("c");
    const std::string text = b + "\r\n" + missing("gone") + "\n\n" + c + "\r" + a;
    write_registry(text);
    EXPECT_EQ(read(), (std::vector<std::string>{b, a, c})); // byte order: capitals first
    EXPECT_EQ(registry(), text);                         // nothing dropped as a duplicate: file untouched
}

TEST_F(Registry, CaseDuplicatesKeepTheFirstInByteOrder)
{
    const std::string upper = install("Sky"), lower = install("sky"), other = install("other");
    const std::string unplugged = missing("Sky on USB");
    const std::string long_unplugged = path_of_length(prefs / "unplugged/", 3000);
    struct duplicate_case {
        const char* what;
        int case_sensitive; // the platform record's flag
        std::string file;
        std::vector<std::string> listed;
        bool rewritten;
        std::string rewritten_text;
    };
    const duplicate_case cases[] = {
        {"later line sorts first: warning, rewrite sorted, missing-folder lines kept whole", 0,
         lower + "\n" + unplugged + "\n" + other + "\n" + long_unplugged + "\n" + upper + "\n",
         {upper, other}, true,
         // sorted byte-wise: ".../installs/Sky/" < ".../installs/other/" < ".../unplugged/S..." < ".../unplugged/a..."
         upper + "\n" + other + "\n" + unplugged + "\n" + long_unplugged + "\n"},
        {"earlier line sorts first: later one dropped silently, file untouched", 0,
         upper + "\n" + unplugged + "\n" + lower + "\n" + other + "\n", {upper, other}, false, ""},
        {"file names that keep case: two folders, no duplicate", 1, lower + "\n" + upper + "\n",
         {upper, lower}, false, ""},
    };
    for (const duplicate_case& c : cases) {
        SCOPED_TRACE(c.what);
        UTL_get_system_info().file_system_case_sensitive = c.case_sensitive;
        write_registry(c.file);
        const std::size_t log_before = log().size();
        EXPECT_EQ(read(), c.listed);
        const std::string logged = log().substr(log_before);
        if (c.rewritten) {
            EXPECT_NE(logged.find("W/INS: Found duplicated paths in the installer registry: " + upper + ", " + lower +
                                  "\n"),
                      std::string::npos)
                << logged;
            EXPECT_EQ(registry(), c.rewritten_text);
            // Read again: nothing left to drop, nothing rewritten.
            EXPECT_EQ(read(), c.listed);
            EXPECT_EQ(registry(), c.rewritten_text);
        } else {
            EXPECT_EQ(logged, "");
            EXPECT_EQ(registry(), c.file);
        }
    }
    UTL_get_system_info().file_system_case_sensitive = 0;
}

TEST_F(Registry, RewriteReplacesTheFileWholeOrNotAtAll)
{
    const std::string upper = install("Sky"), lower = install("sky");
    const std::string registry_path = prefs / "prefs/skyloom_install_12.txt";
    // A cap on file sizes that the log file stays below, and lines of
    // unplugged folders that make the registry longer than the cap.
    const std::uintmax_t cap = std::filesystem::file_size(UTL_log_file_path()) + 8192;
    std::vector<std::string> unplugged;
    for (std::size_t total = 0; total <= cap; total += 1501)
        unplugged.push_back(path_of_length(prefs / ("unplugged/" + std::to_string(unplugged.size()) + "/"), 1500));
    std::string text = lower + "\n";
    for (const std::string& line : unplugged)
        text += line + "\n";
    text += upper + "\n";
    std::sort(unplugged.begin(), unplugged.end());
    std::string rewritten = upper + "\n";
    for (const std::string& line : unplugged)
        rewritten += line + "\n";
    const auto folder_entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(prefs / "prefs"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    {
        SCOPED_TRACE("the disk fills up while the new list is written");
        write_registry(text);
        {
            file_size_limit limit(cap); // writes past it fail (EFBIG) as on a full disk
            EXPECT_EQ(read(), (std::vector<std::string>{upper}));
        }
        EXPECT_EQ(registry(), text);
        EXPECT_NE(log().find("E/INS: The installer could not write to the file " + registry_path +
                             " to rewrite the list of Skyloom installations\n"),
                  std::string::npos)
            << log();
        EXPECT_EQ(folder_entries(), (std::vector<std::string>{"skyloom_install_12.txt"}));
    }
    {
        SCOPED_TRACE("the new list replaces the old file, which is never written in place");
        write_registry(text);
        std::filesystem::permissions(registry_path, std::filesystem::perms(0640));
        // A second name for the old file: writing in place would change it too.
        std::filesystem::create_hard_link(registry_path, prefs / "prefs/old.txt");
        EXPECT_EQ(read(), (std::vector<std::string>{upper}));
        EXPECT_EQ(registry(), rewritten);
        EXPECT_EQ(prefs.read("prefs/old.txt"), text);
        EXPECT_EQ(std::filesystem::status(registry_path).permissions(), std::filesystem::perms(0640));
        EXPECT_EQ(folder_entries(), (std::vector<std::string>{"old.txt", "skyloom_install_12.txt"}));
    }
}

// Both ways of writing the registry (a rewrite after reading, a registration)
// replace it through a file beside it: a link under that file's name is
// never written through, and the registry stays a file of its own.
TEST_F(Registry, WritesNeverGoThroughALinkUnderTheTemporaryName)
{
    const std::string registry_path = prefs / "prefs/skyloom_install_12.txt";
    const std::string temporary = FILE_staged_file::temporary_name(registry_path);
    const std::string victim = prefs.make("victim.txt", "keep me");
    const std::string upper = install("Sky"), lower = install("sky"), other = install("other");

    write_registry(lower + "\n" + upper + "\n");
    std::filesystem::create_symlink(victim, temporary);
    EXPECT_EQ(read(), (std::vector<std::string>{upper}));
    EXPECT_EQ(registry(), upper + "\n") << "rewritten";

    std::filesystem::create_symlink(victim, temporary);
    UTL_installer_register_install(place(), other);
    EXPECT_EQ(registry(), upper + "\n" + other + "\n") << "registered";

    EXPECT_EQ(prefs.read("victim.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(registry_path));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
}

// The system sees a path only up to a NUL byte: a line holding one would name
// a folder it does not spell. It is no folder when read, and a rewrite keeps
// it byte for byte.
TEST_F(Registry, ALineHoldingANulByteIsNoFolderAndIsKeptWhole)
{
    UTL_get_system_info().file_system_case_sensitive = 0;
    const std::string upper = install("Sky"), lower = install("sky");
    const std::string nul_line = upper + std::string(1, '\0') + "../../elsewhere/";
    const std::string alone = nul_line + "\n";
    write_registry(alone);
    EXPECT_TRUE(read().empty()) << "the folder before the NUL is not taken";
    EXPECT_EQ(registry(), alone);

    // A duplicate makes the registry be rewritten: the line comes through whole.
    write_registry(lower + "\n" + nul_line + "\n" + upper + "\n");
    EXPECT_EQ(read(), (std::vector<std::string>{upper}));
    EXPECT_EQ(registry(), upper + "\n" + nul_line + "\n");
    const std::string other = install("other");
    UTL_installer_register_install(place(), other);
    EXPECT_EQ(registry(), upper + "\n" + nul_line + "\n" + other + "\n") << "and through a registration";
}

TEST_F(Registry, VeryLongLineIsReadAsPiecesOfAtMost2047Bytes)
{
    const std::string first = path_of_length(prefs / "installs/", 2047);
    const std::string second = path_of_length(prefs / "more/", 953);
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    ASSERT_EQ((first + second).size(), 3000u);
    write_registry(first + second + "\n");
    EXPECT_EQ(read(), (std::vector<std::string>{first, second}));
}

TEST_F(Registry, MissingFileGivesAnEmptyListAndCreatesNothing)
{
    EXPECT_TRUE(read().empty());
    EXPECT_FALSE(registry_exists());
}

TEST_F(Registry, SwitchedOffItNeitherReadsNorWrites)
{
    const std::string upper = install("Sky"), lower = install("sky");
    const std::string text = lower + "\n" + upper + "\n";
    write_registry(text);
    const auto stamp = std::filesystem::last_write_time(prefs / "prefs/skyloom_install_12.txt");
    UTL_installer_registry_place off = place();
    off.disabled = true;

    std::vector<std::string> list = {"stale"};
    UTL_installer_read_known_installs(off, list);
    EXPECT_TRUE(list.empty());
    UTL_installer_register_install(off, install("new"));
    EXPECT_EQ(registry(), text);
    EXPECT_EQ(std::filesystem::last_write_time(prefs / "prefs/skyloom_install_12.txt"), stamp);
}

TEST_F(Registry, RegisteringAppendsOnlyWhatIsNotThereExactly)
{
    const std::string sky = install("Sky");
    UTL_installer_register_install(place(), sky);
    EXPECT_EQ(registry(), sky + "\n");

    UTL_installer_register_install(place(), sky);
    EXPECT_EQ(registry(), sky + "\n");

    const std::string other_case = prefs / "installs/SKY/";
    UTL_installer_register_install(place(), other_case);
    EXPECT_EQ(registry(), sky + "\n" + other_case + "\n");
    EXPECT_NE(log().find("D/INS: Requested registration of Skyloom path with different capitalization (new: " +
                         other_case + ", old: " + sky + ")\n"),
              std::string::npos);

    // A last line written by hand without its line end stays a line of its own.
    const std::string hand = install("hand");
    write_registry(hand);
    UTL_installer_register_install(place(), sky);
    EXPECT_EQ(registry(), hand + "\n" + sky + "\n");
    EXPECT_EQ(read(), (std::vector<std::string>{sky, hand}));
}

TEST_F(Registry, NoPreferencesFolderWritesTheWarningLines)
{
    const UTL_installer_registry_place nowhere{"", false};
    std::vector<std::string> list = {"stale"};
    UTL_installer_read_known_installs(nowhere, list);
    EXPECT_TRUE(list.empty());
    UTL_installer_register_install(nowhere, "/x/");
    EXPECT_EQ(log(), "WARNING: registration of this weftcore folder failed!\n"
                     "WARNING: The installer was unable to register this copy of Skyloom; the Skyloom updater may not "
                     "be able to find and update Skyloom! (The installer could not locate the user's preferences "
                     "folder.)\n");

    // A folder that cannot be made: a file stands where its parent should be.
    prefs.write("a file", "");
    const UTL_installer_registry_place unwritable{prefs / "a file/prefs/", false};
    UTL_installer_register_install(unwritable, "/x/");
    EXPECT_NE(log().find("WARNING: The installer could not write to the file " + (prefs / "a file/prefs/") +
                         "skyloom_install_12.txt to register this copy of Skyloom for the Skyloom updater.\n"),
              std::string::npos);
}

TEST_F(Registry, AnAppendThatCannotBeWrittenWritesTheWarningLine)
{
    const std::string registry_path = prefs / "prefs/skyloom_install_12.txt";
    const std::string sky = install("Sky");
    // A registry already longer than a cap on file sizes that the log file
    // stays below: the appended line fails as on a full disk.
    const std::uintmax_t cap = std::filesystem::file_size(UTL_log_file_path()) + 8192;
    const std::string text = path_of_length(prefs / "unplugged/", static_cast<std::size_t>(cap)) + "\n";
    write_registry(text);
    {
        file_size_limit limit(text.size());
        UTL_installer_register_install(place(), sky);
    }
    EXPECT_EQ(registry(), text);
    EXPECT_NE(log().find("WARNING: The installer could not write to the file " + registry_path +
                         " to register this copy of Skyloom for the Skyloom updater.\n"),
              std::string::npos)
        << log();
}

TEST_F(Registry, ProgramRegistryLivesInTheDataFolderAndObeysTheOption)
{
    // The program's registry: "<data home>/Skyloom/skyloom_install_12.txt".
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string saved_value = saved ? saved : "";
    setenv("XDG_DATA_HOME", (prefs / "data").c_str(), 1);
    const std::string sky = install("Sky"), other = install("other");

    UTL_installer_register_install(sky); // creates the folder on first use
    UTL_installer_register_install(other);
    EXPECT_EQ(prefs.read("data/Skyloom/skyloom_install_12.txt"), sky + "\n" + other + "\n");
    UTL_installer_read_known_installs();
    EXPECT_EQ(ins_known_installs, (std::vector<std::string>{sky, other}));

    UTL_cmdline.options["--no_known_installs"] = "";
    prefs.write("data/Skyloom/skyloom_install_12.txt", other + "\n" + sky + "\n" + prefs / "installs/SKY/\n");
    UTL_installer_read_known_installs();
    EXPECT_TRUE(ins_known_installs.empty());
    UTL_installer_register_install(install("third"));
    EXPECT_EQ(prefs.read("data/Skyloom/skyloom_install_12.txt"), other + "\n" + sky + "\n" + prefs / "installs/SKY/\n");
    UTL_cmdline.options.erase("--no_known_installs");

    if (saved)
        setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
