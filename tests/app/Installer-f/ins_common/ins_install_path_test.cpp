// Whether a folder may take a new installation, whether a chosen folder is
// an installed copy, and the destination picker that lists and finds copies.
#include "app/Installer-f/ins_common/ins_install_path.h"
#include "app/Installer-f/ins_common/ins_ui_pick_dest.h"
#include "core/GUI/gui_basic_button.h"

#include "core/files/FILE_result_code.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_globals.h"
#include "core/files/UTL_error_text.h"
#include "core/platform/platform_x11_client.h"

#include "app/Installer-f/ins_common/no_skin_images.h"
#include "support/alert_recorder.h"
#include "support/environment_value.h"
#include "support/log_capture.h"
#include "support/scoped_temp_folder.h"
#include "support/unprivileged.h"
#include "support/x11_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Makes the four standard folders under the path, which must end in a separator because the names
// are simply appended; the path is returned for use as the copy.
std::string make_copy(const std::string& path)
{
    for (const char* standard : {"Airfoils", "Instructions", "Output", "Resources"})
        fs::create_directories(path + standard);
    return path;
}

TEST(NewInstallPath, EachOutcomeOfTheCheckAndNoFolderLeft)
{
    // The 0555 mode of the locked folder only refuses the new folder to a user that cannot
    // override permissions.
    run_unprivileged([] {
        scoped_temp_folder folder;
        const std::string base = folder.path();
        fs::create_directories(base + "exists");
        fs::create_directories(base + "locked");
        fs::permissions(base + "locked", fs::perms(0555));
        // Names holding ':', '/' or '\' are bad; a destination that exists counts with or without
        // its final separator; the system roots and program folders are protected; a folder that
        // cannot be made under the locked one has no permission.
        struct {
            std::string name;
            std::string destination;
            install_path_check expected;
        } const cases[] = {
            {"a:b", base + "new/", path_bad_name},
            {"a/b", base + "new/", path_bad_name},
            {"a\\b", base + "new/", path_bad_name},
            {"", base + "exists/", path_exists},
            {"", base + "exists", path_exists},
            {"", "/", path_protected},
            {"", "/Applications/Skyloom 12/", path_protected},
            {"", "C:\\", path_protected},
            {"", "C:\\Program Files\\Skyloom 12\\", path_protected},
            {"", base + "locked/new/", path_no_permission},
            {"Skyloom 12", base + "Skyloom 12/", path_ok},
            {"", base + "plain", path_ok},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ins_check_new_install_path(c.name, c.destination), c.expected) << c.name << " " << c.destination;
        // Another spelling of the protected folder is judged by creating it (here a relative
        // name that cannot be made where the test runs from).
        EXPECT_NE(ins_check_new_install_path("", "C:\\program files\\x\\"), path_protected);

        log_capture captured;
        // The parent folder is missing, so the folder cannot be made; the error is logged with the
        // system's text for its code.
        EXPECT_EQ(ins_check_new_install_path("", base + "missing/new/"), path_failed);
        // The system's text of the code keeps its own line end.
        EXPECT_TRUE(captured.contains(" E/INS: Attempting to validate the install path " + base +
                                      "missing/new/ returned error " +
                                      UTL_error_code_to_text(FILE_result_from_errno(ENOENT)) + ".\n"))
            << captured.text();
        // The mode is set back before the folder is read and removed.
        fs::permissions(base + "locked", fs::perms(0755));
        // No folder the check made may be left: only the two the test made itself remain, and the
        // locked one is still empty.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(base))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());

        EXPECT_EQ(left, (std::vector<std::string>{"exists", "locked"}));
        EXPECT_TRUE(fs::is_empty(base + "locked"));
    });
}

TEST(NewInstallPath, FailuresOfTheTestFolderAreClassifiedByTheirCode)
{
    // No read-only mount can be had here: the platform's code for the
    // system's read-only answer is what the check classifies.
    EXPECT_EQ(FILE_result_from_errno(EROFS), 0x4000001Eu);
    EXPECT_EQ(FILE_result_from_errno(EACCES), 0x30000005u);
    // The two codes for a refused write count as no permission, the read-only code as read only,
    // and the other two codes here as failed.
    struct {
        FILE_result_code code;
        install_path_check expected;
    } const cases[] = {
        {0x30000005u, path_no_permission}, {0x4000000Du, path_no_permission}, {0x4000001Eu, path_read_only},
        {0x30000003u, path_failed},        {0x30000070u, path_failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ins_classify_make_dir_failure(c.code), c.expected) << std::hex << c.code;
}

TEST(ExistingInstallPath, SteamIsRefusedAndProgramFilesWarned)
{
    // The kind is 0 for a plain path, 1 for a program folder and 2 for a Steam copy. The match
    // ignores case, and Steam wins where both appear, as in "/games/sTEAm/Program Files/". A Steam
    // copy is refused, while a program folder is accepted with a warning.
    struct {
        const char* path;
        int kind;
        bool accepted;
        const char* first_text;
    } const cases[] = {
        {"/home/pilot/Skyloom 12/", 0, true, nullptr},
        {"/games/SteamLibrary/Skyloom 12/", 2, false,
         "The copy of Skyloom you selected appears to have been created by Steam."},
        {"/games/sTEAm/Program Files/", 2, false,
         "The copy of Skyloom you selected appears to have been created by Steam."},
        {"C:/program files/Skyloom 12/", 1, true,
         "The path you selected may be protected by the operating system against writing."},
    };
    for (const auto& c : cases) {
        alert_recorder alerts;
        EXPECT_EQ(ins_classify_install_path(c.path), c.kind) << c.path;
        EXPECT_EQ(ins_check_existing_install_path(c.path), c.accepted) << c.path;
        if (!c.first_text) {
            EXPECT_TRUE(alerts.alerts.empty()) << c.path;
            continue;
        }
        ASSERT_EQ(alerts.alerts.size(), 1u) << c.path;
        EXPECT_EQ(alerts.alerts[0].texts[0], c.first_text);
        EXPECT_EQ(alerts.alerts[0].level, 1);
    }
    // Each check raises a single alert holding four texts, with the unused ones empty.
    alert_recorder alerts;
    ins_check_existing_install_path("/Steam/");
    ins_check_existing_install_path("/Program Files/");
    ASSERT_EQ(alerts.alerts.size(), 2u);
    EXPECT_EQ(alerts.alerts[0].texts,
              (std::vector<std::string>{"The copy of Skyloom you selected appears to have been created by Steam.",
                                        "Only Steam's built-in updater can be used on this copy of the simulator.", "",
                                        ""}));
    EXPECT_EQ(alerts.alerts[1].texts,
              (std::vector<std::string>{
                  "The path you selected may be protected by the operating system against writing.",
                  "This may cause problems when updating.",
                  "We recommend installing Skyloom only in locations that are user-writable (like your desktop or "
                  "documents folder).",
                  ""}));
}

// Only directories count, so a file named Resources does not make a copy. A folder name that
// merely contains a standard name counts, as "My Airfoils" and "XResourcesX" do.
TEST(ExistingInstallPath, ASimulatorFolderHoldsAllFourStandardFolders)
{
    scoped_temp_folder folder;
    const std::string copy = make_copy(folder.path() + "copy/");
    const std::string partial = folder.path() + "partial/";
    for (const char* standard : {"Airfoils", "Instructions", "Output"})
        fs::create_directories(partial + standard);
    std::ofstream(partial + "Resources"); // a file does not count
    const std::string named = folder.path() + "named/";
    for (const char* standard : {"My Airfoils", "Instructions old", "Output", "XResourcesX"})
        fs::create_directories(named + standard);
    struct {
        std::string path;
        bool sim;
    } const cases[] = {{copy, true}, {partial, false}, {named, true}, {folder.path() + "missing/", false}};
    for (const auto& c : cases) {
        ins_destination = c.path;
        EXPECT_EQ(ins_is_sim_folder(), c.sim) << c.path;
    }
    // The check reads the global destination, which is cleared again so that it does not carry
    // over to later tests.
    ins_destination.clear();
}

// Clears the destination and the known copies before and after each test. It also points
// XDG_DATA_HOME into the temporary folder, so whatever the picker stores under the data home lands
// there.
class PickDestination : public testing::Test {
protected:
    // Image sizes without the image cache (nothing is drawn).
    no_skin_images skin;
    void SetUp() override
    {
        ins_destination.clear();
        ins_known_installs.clear();
    }
    void TearDown() override
    {
        ins_destination.clear();
        ins_known_installs.clear();
    }
    scoped_temp_folder folder;
    environment_value data_home{"XDG_DATA_HOME", folder.path() + "data"};
};

// A copy is preselected and logged only when exactly one is known and it is neither a Steam copy
// nor in a program folder. The one-copy text is shown only for exactly one known copy; none or
// several give the other text.
TEST_F(PickDestination, PreselectsOnlyOneUsableCopyAndListsTheKnownOnes)
{
    struct {
        std::vector<std::string> installs;
        std::string preselected;
    } const cases[] = {
        {{"/games/sky/"}, "/games/sky/"},
        {{"/games/Program Files/sky/"}, ""},
        {{"/games/steam/sky/"}, ""},
        {{"/games/sky/", "/games/sky2/"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        ins_destination.clear();
        ins_known_installs = c.installs;
        log_capture captured;
        ins_ui_pick_dest picker("one", "many", &ins_destination);
        EXPECT_EQ(ins_destination, c.preselected);
        EXPECT_EQ(captured.lines_with_tag("DST"),
                  c.preselected.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{"I/DST: Set initial target to " + c.preselected});
        const float text_child = c.installs.size() == 1 ? ins_pick_one : ins_pick_several;
        EXPECT_EQ(picker.get_value(ins_pick_upper_text), text_child);
        EXPECT_EQ(picker.get_value(ins_pick_lower_text), text_child);
    }

    // Twelve copies: ten rows with their paths as stored, the selection by position.
    ins_known_installs.clear();
    // Only ten rows exist, so copies 10 and 11 get no row.
    for (int i = 0; i < 12; ++i)
        ins_known_installs.push_back("/games/sky" + std::to_string(i) + "/");
    ins_destination = "/games/sky3/";
    ins_ui_pick_dest picker("one", "many", &ins_destination);
    picker.prepare();
    ASSERT_EQ(picker.radio_buttons().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(picker.get_value(ins_pick_row_squishers + i), 1.0f);
        EXPECT_EQ(picker.radio_buttons()[static_cast<std::size_t>(i)]->get_text(),
                  "/games/sky" + std::to_string(i) + "/");
    }
    // Choices count from 1: the fourth copy, "/games/sky3/", is choice 4, and choice 10 is the
    // last row that can be picked.
    EXPECT_EQ(picker.selected_value(ins_pick_radio_group), 4);
    EXPECT_TRUE(picker.is_choice_enabled(ins_pick_radio_group, 10));
    EXPECT_FALSE(picker.is_choice_enabled(ins_pick_radio_group, 11));

    // After the list shrinks, prepare squishes the rows past the known copies to 0 and empties
    // their text.
    ins_known_installs.resize(2);
    picker.prepare();
    EXPECT_EQ(picker.get_value(ins_pick_row_squishers + 1), 1.0f);
    EXPECT_EQ(picker.get_value(ins_pick_row_squishers + 2), 0.0f);
    EXPECT_EQ(picker.radio_buttons()[2]->get_text(), "");
}

TEST_F(PickDestination, SelectingACopyChecksItAndLogsOnlyAChange)
{
    ins_known_installs = {"/games/sky/", "/games/steam/sky/", "/games/sky2/"};
    ins_ui_pick_dest picker("one", "many", &ins_destination);
    alert_recorder alerts;
    log_capture captured;
    // Each choice is a row number from 1. Choosing the copy already set logs nothing, the Steam
    // copy is refused with one alert and leaves the destination as it was, and row 4 does not
    // exist, so only two changes are logged.
    picker.select(ins_pick_radio_group, 1);
    picker.run_command(1); // the same copy again: nothing
    picker.run_command(2); // a Steam copy: refused with its alert
    picker.run_command(4); // no such row
    picker.select(ins_pick_radio_group, 3);
    EXPECT_EQ(ins_destination, "/games/sky2/");
    EXPECT_EQ(captured.lines_with_tag("DST"),
              (std::vector<std::string>{"I/DST: Set target to /games/sky/", "I/DST: Set target to /games/sky2/"}));
    EXPECT_EQ(alerts.alerts.size(), 1u);
}

// Answers the folder prompt with Return, which takes the folder it shows.
// The prompt's window comes up as slowly as the machine and the X server let
// it, and a key sent before it listens is lost: Return goes again and again
// until the prompt has returned (the test waits in it meanwhile).
class prompt_answerer {
public:
    // The driver thread looks for the prompt's window by title until it has it, then sends Return
    // every 50 ms. It stops once the answerer is destroyed or two minutes have passed. The future
    // is the last member, so the keys, the flag and the window id exist before the thread starts.
    prompt_answerer()
        : m_driver(std::async(std::launch::async, [this] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
              while (!m_done && std::chrono::steady_clock::now() < deadline) {
                  if (m_window == 0)
                      m_window = find_window("Select Skyloom 12");
                  if (m_window != 0)
                      m_keys.send_keys(m_window, {"Return"});
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }))
    {
    }
    // Waits for the thread, so it never outlives the key sender it uses.
    ~prompt_answerer()
    {
        m_done = true;
        m_driver.get();
    }

private:
    // Asks xdotool for a window of this process whose whole title matches. Nothing found, or no
    // xdotool, gives 0.
    static std::uint32_t find_window(const std::string& title)
    {
        const std::string command =
            "xdotool search --all --pid " + std::to_string(getpid()) + " --name '^" + title + "$' 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[64] = {};
            while (std::fgets(buffer, sizeof buffer, pipe))
                out += buffer;
            pclose(pipe);
        }
        // stoul stops at the first line end, so with several matches the first id is taken.
        return out.empty() ? 0u : static_cast<std::uint32_t>(std::stoul(out));
    }

    x11_key_sender m_keys;
    std::atomic<bool> m_done{false};
    std::uint32_t m_window = 0;
    std::future<void> m_driver;
};

TEST_F(PickDestination, FindItClimbsFromInsideACopyAndRefusesAFolderThatIsNone)
{
    // The prompt needs an X display and xdotool to find its window and answer it.
    if (!platform::x11_display_available() || std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no X display or xdotool";
    environment_value user_present{"SKYLOOM_NONINTERACTIVE", "0"};
    const std::string copy = make_copy(folder.path() + "copy/");
    ins_ui_pick_dest picker("one", "many", &ins_destination);
    alert_recorder alerts;

    // The prompt opens on the destination; Return picks the copy's "Resources".
    ins_destination = copy + "Resources/";
    {
        log_capture captured;
        prompt_answerer answer;
        picker.run_command(ins_pick_find_it);
        EXPECT_EQ(ins_destination, copy);
        EXPECT_EQ(captured.lines_with_tag("DST"), std::vector<std::string>{"I/DST: Set target to " + copy});
    }
    // Finding the copy also adds it to the known copies.
    EXPECT_EQ(ins_known_installs, std::vector<std::string>{copy}); // registered and read back
    EXPECT_TRUE(alerts.alerts.empty());

    // A plain folder: no folder up to the root is a copy.
    const std::string plain = folder.path() + "plain/";
    fs::create_directories(plain);
    ins_destination = plain;
    {
        log_capture captured;
        prompt_answerer answer;
        picker.run_command(ins_pick_find_it);
        EXPECT_TRUE(captured.lines_with_tag("DST").empty());
    }
    EXPECT_EQ(ins_destination, plain);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].texts,
              (std::vector<std::string>{"You selected the folder path:", plain,
                                        "But it does not appear to be an installed copy of Skyloom 12.",
                                        "Please be sure to select the folder that contains the Skyloom application."}));
    EXPECT_EQ(ins_known_installs, std::vector<std::string>{copy});
}

} // namespace
