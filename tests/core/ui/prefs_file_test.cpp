/*
 * Tests the preferences file and the installer's preference set. A prefs_file in write mode writes
 * the header lines "I" and "10 Version" and then one "key value" line per exchange call; the tests
 * read the file only after the writer's scope ends. In read mode the file is parsed into a map of
 * values, and exchange_int and exchange_string fill the caller's variables from it, with
 * "--pref:key" options taking precedence. The InstallerPrefs fixture points XDG_DATA_HOME at a
 * scratch folder, binds the beta-flag and proxy hooks to its own fields, and drives
 * prefs_load_save with prefs_set_installer.
 */
#include "core/ui/prefs_file.h"

#include "core/utils/UTL_language.h"
#include "core/ui/app_ui_hooks.h"
#include "core/utils/UTL_translation.h"
#include "core/utils/option_scope.h"
#include "support/file_size_limit.h"
#include "support/hook_fills.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(PrefsFile, WrittenThenReadBackByteForByte)
{
    scratch_dir dir;
    std::string path = dir / "Skyloom Test.prf";
    // The loop runs the round trip twice; with the unsafe flag set, an "UNSAFE" line follows the
    // header and nothing else changes.
    for (bool unsafe : {false, true}) {
        {
            // The inner braces end the writer's life before the file is read, so the expected
            // bytes are those of a finished save.
            prefs_file out(path, prefs_file::write_mode, unsafe);
            int lang = 3, beta = 1;
            std::string proxy = "proxy.example:8080", ignored;
            // In write mode nothing is read back, so exchange_int reports false and
            // exchange_string reports 0.
            EXPECT_FALSE(out.exchange_int(lang, "_lang"));
            EXPECT_FALSE(out.exchange_int(beta, "_get_beta"));
            EXPECT_EQ(out.exchange_string(proxy, ignored, "_proxy_host"), 0);
            EXPECT_EQ(out.exchange_string("two words  here", ignored, "_note"), 0);
        }
        EXPECT_EQ(scratch_read_file(path), std::string("I\n10 Version\n") + (unsafe ? "UNSAFE\n" : "") +
                                               "_lang 3\n_get_beta 1\n_proxy_host proxy.example:8080\n"
                                               "_note two words  here\n");

        // The map read back holds only the four keys; the "UNSAFE" marker is not among the values.
        prefs_file in(path, prefs_file::read_mode, false);
        EXPECT_EQ(in.values(), (std::map<std::string, std::string>{{"_lang", "3"},
                                                                   {"_get_beta", "1"},
                                                                   {"_proxy_host", "proxy.example:8080"},
                                                                   {"_note", "two words  here"}}));
        // The -7 sentinel shows that a found key both returns true and overwrites the variable.
        int lang = -7;
        EXPECT_TRUE(in.exchange_int(lang, "_lang"));
        EXPECT_EQ(lang, 3);
    }
}

// A save that cannot be finished (here the file-size limit stops the writes)
// must leave the preferences saved before untouched, and no file beside them.
TEST(PrefsFile, FailedSaveKeepsThePreviousFile)
{
    scratch_dir dir;
    std::string path = dir / "p.prf";
    const std::string previous = "I\n10 Version\n_lang 3\n_proxy_host old:1\n";
    ASSERT_TRUE(scratch_write_file(path, previous));
    {
        // With a 100-byte file-size limit, the 100000-character value cannot be written, so the
        // save cannot complete.
        file_size_limit limit(100);
        prefs_file out(path, prefs_file::write_mode, false);
        std::string ignored;
        out.exchange_string(std::string(100000, 'x'), ignored, "_proxy_host");
    }
    EXPECT_EQ(scratch_read_file(path), previous);
    // The failed save neither replaced the file nor left its staged temporary beside it.
    EXPECT_FALSE(scratch_exists(FILE_staged_file::temporary_name(path)));

    // A save that succeeds replaces the file whole.
    {
        prefs_file out(path, prefs_file::write_mode, false);
        int lang = 5;
        out.exchange_int(lang, "_lang");
    }
    EXPECT_EQ(scratch_read_file(path), "I\n10 Version\n_lang 5\n");
    EXPECT_FALSE(scratch_exists(FILE_staged_file::temporary_name(path)));
}

// A link left under the temporary name (by an earlier run, or planted) is
// never written through, and the saved file is a file of its own.
TEST(PrefsFile, SaveNeverWritesThroughALinkUnderTheTemporaryName)
{
    scratch_dir dir, outside;
    std::string path = dir / "p.prf";
    ASSERT_TRUE(scratch_write_file(outside / "victim", "keep me"));
    // A symlink from the temporary name to a file in another folder is placed before the save.
    ASSERT_EQ(symlink((outside / "victim").c_str(), FILE_staged_file::temporary_name(path).c_str()), 0);
    {
        prefs_file out(path, prefs_file::write_mode, false);
        int lang = 2;
        out.exchange_int(lang, "_lang");
    }
    EXPECT_EQ(scratch_read_file(outside / "victim"), "keep me");
    EXPECT_EQ(scratch_read_file(path), "I\n10 Version\n_lang 2\n");
    struct stat info {};
    // lstat does not follow links, so S_ISREG shows the saved path is a regular file and not the
    // planted link.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_FALSE(scratch_exists(FILE_staged_file::temporary_name(path)));
}

// Cases: a repeated key keeps its last value; CRLF endings, blank lines, leading spaces, tabs and
// runs of spaces between key and value are accepted; a UTF-8 BOM and a first line of "A" still
// parse; "UNSAFE" and "AUTO_UPDATE" lines never become values; version 9, a first line of "X", a
// header alone and an empty file all give no values.
TEST(PrefsFile, ReadingRules)
{
    scratch_dir dir;
    std::string path = dir / "p.prf";
    struct {
        const char* file;
        std::map<std::string, std::string> values;
    } cases[] = {
        {"I\n10 Version\n_lang 3\n_lang 5\n", {{"_lang", "5"}}},
        {"A\r\n10 Version\r\n_proxy_host    host:3128\r\n\r\n  _get_beta\t1\r\n",
         {{"_proxy_host", "host:3128"}, {"_get_beta", "1"}}},
        {"\xEF\xBB\xBFI\n10 Version\nUNSAFE\n_a 1\nAUTO_UPDATE 1\n_b 2\n", {{"_a", "1"}, {"_b", "2"}}},
        {"I\n9 Version\n_lang 3\n", {}},
        {"X\n10 Version\n_lang 3\n", {}},
        {"I\n10 Version\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        scratch_write_file(path, c.file);
        prefs_file in(path, prefs_file::read_mode, false);
        EXPECT_EQ(in.values(), c.values) << c.file;
        // "kept" shows that the reserved names are never exchanged: both calls return 0 and leave
        // the output untouched.
        std::string out = "kept";
        EXPECT_EQ(in.exchange_string("", out, "UNSAFE"), 0);
        EXPECT_EQ(in.exchange_string("", out, "AUTO_UPDATE"), 0);
        EXPECT_EQ(out, "kept");
    }
    // A missing file reads as an empty map rather than failing.
    prefs_file missing(dir / "missing.prf", prefs_file::read_mode, false);
    EXPECT_TRUE(missing.values().empty());
}

TEST(PrefsFile, IntegersAndOverrides)
{
    scratch_dir dir;
    std::string path = dir / "p.prf";
    // "abc" is found and yields 0, "4x" yields 4 from its leading digits, and "-12" keeps its
    // sign; an absent key returns false and leaves 77 in place.
    scratch_write_file(path, "I\n10 Version\n_get_beta abc\n_lang 4x\n_n -12\n");
    prefs_file in(path, prefs_file::read_mode, false);
    struct {
        const char* key;
        bool found;
        int value;
    } cases[] = {{"_get_beta", true, 0}, {"_lang", true, 4}, {"_n", true, -12}, {"_absent", false, 77}};
    for (const auto& c : cases) {
        int value = 77;
        EXPECT_EQ(in.exchange_int(value, c.key), c.found) << c.key;
        EXPECT_EQ(value, c.value) << c.key;
    }

    option_scope options;
    // The "--pref:" options win over the stored "_lang" 4 and supply "_absent" even for a
    // prefs_file whose file does not exist.
    options.set("--pref:_lang", "2").set("--pref:_absent", "9");
    int value = 0;
    EXPECT_TRUE(in.exchange_int(value, "_lang"));
    EXPECT_EQ(value, 2);
    prefs_file none(dir / "missing.prf", prefs_file::read_mode, false);
    EXPECT_TRUE(none.exchange_int(value, "_absent"));
    EXPECT_EQ(value, 9);

    // The prefix goes in front of the stored key.
    scratch_write_file(path, "I\n10 Version\nsim/_x 5\n");
    prefs_file prefixed(path, prefs_file::read_mode, false);
    // The prefix is prepended to each lookup, so "_x" finds the line "sim/_x 5".
    prefixed.set_key_prefix("sim/");
    EXPECT_TRUE(prefixed.exchange_int(value, "_x"));
    EXPECT_EQ(value, 5);
}

// The installer's own file in a private data folder.
class InstallerPrefs : public testing::Test {
protected:
    scratch_dir dir;
    std::string saved_home;
    int get_betas = 0;
    std::string proxy;
    hook_fills bindings;

    // The current XDG_DATA_HOME is saved first so TearDown can restore it; the hook fills let
    // prefs_load_save read and write the fixture's get_betas and proxy.
    void SetUp() override
    {
        if (const char* home = std::getenv("XDG_DATA_HOME"))
            saved_home = home;
        setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        bindings.fill(prefs_get_betas_flag, [this] { return &get_betas; })
            .fill(prefs_get_proxy, [this] { return std::optional<std::string>(proxy); })
            .fill(prefs_set_proxy, [this](const std::string& value) { proxy = value; });
    }
    // The language globals are reset as well, because prefs_load_save changes the selected
    // language, the loaded language and the dump switch.
    void TearDown() override
    {
        bindings.clear();
        if (saved_home.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
        lang_selected_index = 0;
        lang_unload();
        lang_set_dump_missing(false);
    }
    std::string file_path() const
    {
        std::string path;
        prefs_installer_file_path(path);
        return path;
    }
};

TEST_F(InstallerPrefs, SaveAndLoad)
{
    EXPECT_EQ(file_path(), dir.path() + "Skyloom/Skyloom Installer.prf");

    lang_selected_index = 3;
    get_betas = 1;
    proxy = "";
    // Lines are written in the order _lang, _get_beta, _proxy_host, _dump_untran_strings.
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
    // An empty proxy setting writes no line.
    EXPECT_EQ(scratch_read_file(file_path()), "I\n10 Version\n_lang 3\n_get_beta 1\n_dump_untran_strings 0\n");

    lang_selected_index = 0;
    get_betas = 0;
    proxy = "kept:1";
    // Reading index 3 selects that language and loads it; plural type 2 is what the loaded
    // language reports.
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);
    EXPECT_EQ(lang_selected_index, 3);
    EXPECT_EQ(lang_plural_type(), 2); // Russian was loaded
    EXPECT_EQ(get_betas, 1);
    EXPECT_EQ(proxy, "kept:1"); // nothing stored: the setting stays

    proxy = "proxy:8080";
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
    // A non-empty proxy gets its line between _get_beta and the dump switch.
    EXPECT_EQ(scratch_read_file(file_path()), "I\n10 Version\n_lang 3\n_get_beta 1\n_proxy_host proxy:8080\n_dump_untran_strings 0\n");
    proxy = "";
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);
    EXPECT_EQ(proxy, "proxy:8080");
}

TEST_F(InstallerPrefs, StoredLanguageIsClampedAndSkippedUnderLangOption)
{
    scratch_write_file(dir / "Skyloom/Skyloom Installer.prf", "");
    struct {
        const char* stored;
        bool lang_option;
        int expected;
    } cases[] = {{"3", false, 3}, {"-4", false, 0}, {"99", false, 10}, {"3", true, 0}};
    for (const auto& c : cases) {
        // The folder is created on each pass; an error when it already exists does not matter.
        mkdir((dir / "Skyloom").c_str(), 0755);
        scratch_write_file(dir / "Skyloom/Skyloom Installer.prf", std::string("I\n10 Version\n_lang ") + c.stored + "\n");
        option_scope options;
        if (c.lang_option)
            options.set("--lang", "en");
        lang_selected_index = 0;
        prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);
        EXPECT_EQ(lang_selected_index, c.expected) << c.stored;
    }
}

// The dump switch is kept in the installer's file; an override wins over the
// stored value, and the option that asks for the dump in this run wins over both.
TEST_F(InstallerPrefs, DumpSwitchIsStoredAndTheOptionKeepsItOn)
{
    // First a save with the switch on, to show that it is written as 1.
    lang_set_dump_missing(true);
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::write_mode, false);
    EXPECT_NE(scratch_read_file(file_path()).find("\n_dump_untran_strings 1\n"), std::string::npos);

    struct {
        const char* stored; // nullptr: no line
        const char* override_value; // nullptr: no "--pref:" option
        bool missing_strings;
        bool before;
        bool expected;
    } cases[] = {
        {"1", nullptr, false, false, true},  {"0", nullptr, false, true, false}, {nullptr, nullptr, false, true, true},
        {"0", "1", false, false, true},      {"1", "0", false, true, false},     {"0", nullptr, true, true, true},
        {"x", nullptr, false, true, false},
    };
    for (const auto& c : cases) {
        std::string text = "I\n10 Version\n";
        if (c.stored)
            text += std::string("_dump_untran_strings ") + c.stored + "\n";
        scratch_write_file(file_path(), text);
        option_scope options;
        if (c.override_value)
            options.set("--pref:_dump_untran_strings", c.override_value);
        if (c.missing_strings)
            options.set("--missing_strings");
        lang_set_dump_missing(c.before);
        prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);
        EXPECT_EQ(lang_get_dump_missing(), c.expected) << (c.stored ? c.stored : "-") << " "
                                                       << (c.override_value ? c.override_value : "-") << " "
                                                       << c.missing_strings;
    }
}

// Set 12 names the bare preferences folder and exchanges no key, so not even
// an override on the command line reaches a value; unknown sets do nothing.
TEST_F(InstallerPrefs, OtherSetsExchangeNothing)
{
    std::string sim;
    prefs_sim_file_path(sim);
    EXPECT_EQ(sim, "Output/preferences/Skyloom.prf");

    option_scope options;
    options.set("--pref:_get_beta", "1").set("--pref:_lang", "4").set("--pref:_proxy_host", "over:1");
    get_betas = 0;
    proxy = "mine:2";
    lang_selected_index = 2;
    // Sets 7 and 13 are not known sets; none of the three may touch the bound fields, despite the
    // overrides.
    for (int set : {prefs_set_preferences_folder, 7, 13}) {
        prefs_load_save(nullptr, set, prefs_file::read_mode, false);
        EXPECT_EQ(get_betas, 0) << set;
        EXPECT_EQ(proxy, "mine:2") << set;
        EXPECT_EQ(lang_selected_index, 2) << set;
    }
    // The installer's set takes the overrides.
    prefs_load_save(nullptr, prefs_set_installer, prefs_file::read_mode, false);
    EXPECT_EQ(get_betas, 1);
    EXPECT_EQ(proxy, "over:1");
    EXPECT_EQ(lang_selected_index, 4);
}

TEST_F(InstallerPrefs, LanguageChoiceReadsTheStoredLanguage)
{
    // The language choice reads the stored language through core/ui's fill.
    hook_install_scope installs;
    // Installing the app hooks connects lang_choose_at_startup to the installer file's stored
    // "_lang".
    app_ui_install_hooks();
    mkdir((dir / "Skyloom").c_str(), 0755);
    scratch_write_file(file_path(), "I\n10 Version\n_lang 6\n");
    EXPECT_EQ(lang_choose_at_startup(), 6);
    option_scope options;
    options.set("--pref:_lang", "8");
    // An override also wins here: 8 is returned over the stored 6.
    EXPECT_EQ(lang_choose_at_startup(), 8);
}

} // namespace
