/*
 * Tests the entry code's command-line handling. app_scripted_start_text removes option tokens and
 * leaves the scripted-start text. app_decode_scripted_start splits that text into flags from
 * leading tokens, a folder path and a program name, and one test chains the two functions. The
 * other tests fix the numbers app_target_os gives for each system name, the name app_sim_exe_name
 * gives for each bool, and the prefix test of app_runs_from_disc.
 */
#include "core/ui/shell/win_main.h"

#include <gtest/gtest.h>

namespace {

// Tokens beginning with "--" are dropped even when quoted with spaces inside, and so is the
// whitespace around the rest; a null command line gives the same empty text as "".
TEST(ScriptedStart, TextLeavesOptionTokensOut)
{
    struct {
        const char* command_line;
        const char* text;
    } const cases[] = {
        {nullptr, ""},
        {"", ""},
        {"--no_prefs", ""},
        {"--log_path=/tmp/logs/", ""},
        {"--log_path=\"/tmp/my logs/\" SCNC:/Games/Skyloom 12/", "SCNC:/Games/Skyloom 12/"},
        {"  C:/X/Sim.exe  --os=LIN ", "C:/X/Sim.exe"},
        {"\"--ui_script=a b\" UPGBTA/opt/sky/", "UPGBTA/opt/sky/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_scripted_start_text(c.command_line), c.text) << (c.command_line ? c.command_line : "null");
}

TEST(ScriptedStart, DecodesTokensPathAndProgramName)
{
    struct {
        const char* text;
        bool scn, scu, upg;
        // Left unset only for empty text; any other text gives 0, or 1 once a BTA prefix is
        // followed by more text.
        std::optional<int> betas;
        std::optional<std::string> exe;
        const char* path;
    } const cases[] = {
        {"", false, false, false, std::nullopt, std::nullopt, ""},
        {"SCUC:/X/", false, true, false, 0, std::nullopt, "C:/X/"},
        {"SCNC:/X/", true, false, false, 0, std::nullopt, "C:/X/"},
        {"UPGBTAC:/X/", true, false, true, 1, std::nullopt, "C:/X/"},
        {"SCNSCU", true, false, false, 0, std::string("SCU"), ""},
        {"C:/X/Sim.exe", false, false, false, 0, std::string("Sim.exe"), "C:/X/"},
        {"BTA/opt/sky/", false, false, false, 1, std::nullopt, "/opt/sky/"},
        {"BTA", false, false, false, 0, std::string("BTA"), ""},
        {"scnC:/X/", false, false, false, 0, std::nullopt, "scnC:/X/"},
        {"SCNSCUUPGBTA/a/", true, true, true, 1, std::nullopt, "/a/"},
        {"/home/pilot/Skyloom 12/", false, false, false, 0, std::nullopt, "/home/pilot/Skyloom 12/"},
    };
    // Upper-case prefixes count only when text follows them: "SCNSCU" sets just the SCN flag and
    // keeps "SCU" as the program name, and lower-case "scn" stays in the path.
    for (const auto& c : cases) {
        scripted_start start = app_decode_scripted_start(c.text);
        EXPECT_EQ(start.scenery_add_remove, c.scn) << c.text;
        EXPECT_EQ(start.scenery_update, c.scu) << c.text;
        EXPECT_EQ(start.upgrade, c.upg) << c.text;
        EXPECT_EQ(start.get_betas, c.betas) << c.text;
        EXPECT_EQ(start.sim_exe_name, c.exe) << c.text;
        EXPECT_EQ(start.path, c.path) << c.text;
    }
}

TEST(ScriptedStart, LoneOptionsGiveAnUnscriptedStart)
{
    // Neither the program name nor the betas preference changes for options alone.
    for (const char* command_line : {"--no_prefs", "--log_path=/var/tmp/logs/", "--os=LIN --no_prefs"}) {
        // Options alone leave empty text, which decodes like the first case above, so get_betas
        // stays unset.
        scripted_start start = app_decode_scripted_start(app_scripted_start_text(command_line));
        EXPECT_TRUE(start.path.empty()) << command_line;
        EXPECT_FALSE(start.sim_exe_name) << command_line;
        EXPECT_FALSE(start.get_betas) << command_line;
    }
}

TEST(EntryValues, TargetSystemAndProgramName)
{
    struct {
        bool given;
        const char* value;
        int target;
    } const targets[] = {{false, "", 2}, {true, "ALL", 0}, {true, "APL", 1}, {true, "IBM", 2},
                         {true, "LIN", 3}, {true, "lin", 2}, {true, "LINUX", 2}, {true, "", 2}};
    // Only exact upper-case names map to a number; an absent, empty, lower-case or longer value
    // gives 2.
    for (const auto& t : targets)
        EXPECT_EQ(app_target_os(t.given, t.value), t.target) << t.value;
    EXPECT_EQ(app_sim_exe_name(true), "Skyloom.exe");
    EXPECT_EQ(app_sim_exe_name(false), "Skyloom-32bit.exe");
}

TEST(EntryValues, ProgramRunsFromTheDiscWhenItsPathBeginsWithTheDiscRoot)
{
    struct {
        const char* disc_root;
        const char* program;
        bool from_disc;
    } const cases[] = {
        {"/media/cdrom/", "/media/cdrom/Skyloom Installer", true},
        {"/media/cdrom/", "/media/cdrom/setup/Skyloom Installer", true},
        {"", "/media/cdrom/Skyloom Installer", false},          // no disc
        {"/media/cdrom/", "/home/pilot/Skyloom Installer", false},
        {"/media/cdrom/", "/media/cdrom1/Skyloom Installer", false},
        {"/media/CDROM/", "/media/cdrom/Skyloom Installer", false}, // bytes, not letters
    };
    // The match is a byte prefix, and an empty disc root never matches.
    for (const auto& c : cases)
        EXPECT_EQ(app_runs_from_disc(c.disc_root, c.program), c.from_disc) << c.disc_root << " " << c.program;
}

} // namespace
