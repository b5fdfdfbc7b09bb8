/*
 * Tests the command-line helpers: tokenizing a string into a map from option to value, exact
 * lookups, the automation checks, the early options whose text ends the process, and the help
 * text. Tokenizing fills UTL_cmdline_options, and the queries and UTL_cmdline_early_option_text
 * then read only its map. UTL_cmdline_parse also fills the map, and exits with code 0 when an
 * early option is present. The command listing reads two hooks that a hook_fills object installs
 * for as long as it lives.
 */
#include "core/utils/UTL_cmdline.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <optional>

#include <map>
#include <string>

namespace {

using option_map = std::map<std::string, std::string>;

// Tokenizes into a fresh options object and returns only its map.
option_map tokenize(const char* text)
{
    UTL_cmdline_options options;
    UTL_cmdline_tokenize(options, text);
    return options.options;
}

TEST(CmdlineTokenize, ProducesTheOptionMap)
{
    // The cases pin the rules: any whitespace separates tokens; a later duplicate key wins; the
    // key ends at the first '=' and the rest, more '=' included, is the value; quotes group spaces
    // and are dropped, except that a quoted token with no '=' keeps its closing quote; a token
    // with an empty key is dropped; an unclosed quote runs to the end of the text; a closing quote
    // ends a token even with no space after it; keys need no dashes; non-ASCII bytes pass through.
    struct {
        const char* text;
        option_map expected;
    } const cases[] = {
        {"", {}},
        {" \t\r\n\v\f ", {}},
        {"--a=1 --a=2", {{"--a", "2"}}},
        {"--no_prefs --lang=", {{"--no_prefs", ""}, {"--lang", ""}}},
        {"--log_path=\"C:/My Logs/\"", {{"--log_path", "C:/My Logs/"}}},
        {"\"--log_path=C:/My Logs/\"", {{"--log_path", "C:/My Logs/"}}},
        {"\"--no_prefs\"", {{"--no_prefs\"", ""}}},
        {"--server=a=b=c", {{"--server", "a=b=c"}}},
        {"=value --x", {{"--x", ""}}},
        {"\" --x", {{"--x", ""}}},
        {"--ui_script=\"a b", {{"--ui_script", "a b"}}},
        {"--a=\"q\"--b=2", {{"--a", "q"}, {"--b", "2"}}},
        {"-h --monitor_bounds=0,0,10,10", {{"-h", ""}, {"--monitor_bounds", "0,0,10,10"}}},
        {"--name=\xc3\xa9t\xc3\xa9 --\xe2\x80\x83x", {{"--name", "\xc3\xa9t\xc3\xa9"}, {"--\xe2\x80\x83x", ""}}},
        {"SCNC:/Games/Skyloom --os=LIN", {{"SCNC:/Games/Skyloom", ""}, {"--os", "LIN"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenize(c.text), c.expected) << "command line: " << c.text;
}

// A null text is accepted and adds nothing.
TEST(CmdlineTokenize, NullTextLeavesTheMapEmpty) { EXPECT_TRUE(tokenize(nullptr).empty()); }

TEST(CmdlineQueries, PresenceAndValueAreExactAndCaseSensitive)
{
    UTL_cmdline_options options;
    UTL_cmdline_tokenize(options, "--lang=de --no_prefs --Verbose");
    EXPECT_TRUE(UTL_cmdline_has_option(options, "--no_prefs"));
    EXPECT_EQ(UTL_cmdline_get_value(options, "--no_prefs"), "");
    EXPECT_EQ(UTL_cmdline_get_value(options, "--lang"), "de");
    // Lookups match whole keys with case, so --Verbose is not --verbose and --lan is no prefix
    // match for --lang.
    EXPECT_FALSE(UTL_cmdline_has_option(options, "--verbose"));
    EXPECT_FALSE(UTL_cmdline_has_option(options, "--lan"));
    // A missing option reads as empty, as does a present option with no value, so only has_option
    // tells them apart.
    EXPECT_EQ(UTL_cmdline_get_value(options, "--missing"), "");

    std::map<std::string, std::string> copy{{"stale", "x"}};
    // Copying replaces the target map, dropping its stale entry.
    UTL_cmdline_copy_options(options, copy);
    EXPECT_EQ(copy, options.options);
}

TEST(CmdlineQueries, AutomationRunAndQueryKinds)
{
    struct {
        const char* text;
        bool automation_run;
        bool kind2;
        bool kind9;
        bool kind11;
        bool kind10;
    } const cases[] = {
        {"", false, false, false, false, false},
        {"--no_callout", false, true, false, false, false},
        {"--fps_test=1 --load_smo=x", true, true, true, true, true},
        {"--qa_script=q --prefs", false, true, true, true, true},
        {"--script=s", true, false, true, true, true},
        {"--ui_script=u", true, false, false, false, true},
        {"--ui_script=u --no_callout", true, true, false, false, true},
        {"--make_previews", true, true, true, true, true},
        {"--testing", false, false, false, false, false},
    };
    // Each row gives one command line's automation-run result and its answers for query kinds 2,
    // 9, 11 and 10; e.g. --ui_script alone is an automation run answering only kind 10, and adding
    // --no_callout turns on kind 2.
    for (const auto& c : cases) {
        UTL_cmdline_options options;
        UTL_cmdline_tokenize(options, c.text);
        EXPECT_EQ(UTL_is_automation_run(options), c.automation_run) << c.text;
        EXPECT_EQ(UTL_automation_query(options, 2), c.kind2) << c.text;
        EXPECT_EQ(UTL_automation_query(options, 9), c.kind9) << c.text;
        EXPECT_EQ(UTL_automation_query(options, 11), c.kind11) << c.text;
        EXPECT_EQ(UTL_automation_query(options, 10), c.kind10) << c.text;
    }
}

std::string early_text(const char* command_line)
{
    UTL_cmdline_options options;
    UTL_cmdline_tokenize(options, command_line);
    std::optional<std::string> text = UTL_cmdline_early_option_text(options);
    return text ? *text : std::string("<none>");
}

TEST(CmdlineEarlyOptions, FirstPresentOptionWins)
{
    // One text is chosen by a fixed priority, not by position: --version beats --help,
    // --version_semantic beats --version_numeric, and --fps_test beats --help; --fps_test speaks
    // only without --load_smo, and --HELP matches nothing because matching is case-sensitive.
    struct {
        const char* text;
        std::string expected;
    } const cases[] = {
        {"", "<none>"},
        {"--no_prefs --lang=fr", "<none>"},
        {"--version", "Skyloom Installer 5.2.1-r1\n"},
        {"--help --version", "Skyloom Installer 5.2.1-r1\n"},
        {"--version_semantic", "5.2.1-r1\n"},
        {"--version_numeric", "52101\n"},
        {"--version_sha", "cf1d738f5fd8a8f5740f775277d220cbff88f381\n"},
        {"--version_numeric --version_semantic", "5.2.1-r1\n"},
        {"--fps_test=100",
         "FRAMERATE TEST\nA stationary framerate test is not meaningful. Therefore, an fps test must\nbe done while "
         "using a replay file.\nSpecify a replay the --load_smo=X option, where X is usually a file in\nOutput/replays/"
         " or Output/movies/\n"},
        {"--fps_test=100 --load_smo=a.smo", "<none>"},
        {"--HELP", "<none>"},
        {"-h", UTL_cmdline_help_text()},
        {"--fps_test --help", early_text("--fps_test")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(early_text(c.text), c.expected) << c.text;
}

TEST(CmdlineEarlyOptions, HelpTextHasItsBlocks)
{
    const std::string& help = UTL_cmdline_help_text();
    // Fatal: the checks below read the text's last character.
    ASSERT_EQ(help.rfind("Usage: Skyloom [options...]\n\nSkyloom can take a number of command-line flags", 0), 0u);
    EXPECT_EQ(early_text("--help"), help);
    // 47 blocks: 46 empty lines between them, and one newline at the end.
    size_t separators = 0;
    // Counts non-overlapping blank-line pairs by searching on past each one found, so three
    // newlines in a row count once.
    for (size_t at = help.find("\n\n"); at != std::string::npos; at = help.find("\n\n", at + 2))
        ++separators;
    EXPECT_EQ(separators, 46u);
    EXPECT_EQ(help.back(), '\n');
    EXPECT_NE(help.find("\n\nOPTIONS TO AUTO-CONFIGURE SKYLOOM\n\n"), std::string::npos);
    EXPECT_NE(help.find("In \"fake VR\" mode,\n"), std::string::npos);
    EXPECT_NE(help.find("\n\n--qa_script=<file>\n\tThis will use the specified text file to run some time-based "
                        "commands to\n\tmonitor Skyloom's performance.  See the wiki for more info.\n"),
              std::string::npos);
    // The text ends with a full stop and a single newline.
    EXPECT_EQ(help.compare(help.size() - 2, 2, ".\n"), 0);
}

TEST(CmdlineEarlyOptions, CommandListingUsesTheRegistry)
{
    std::vector<std::pair<std::string, std::string>> commands{{"sim/quit", "Quit the installer."},
                                                              {"sim/screenshot", "Take a screenshot."}};
    std::string asked_prefix = "<not asked>";
    std::optional<hook_fills> listing;
    listing.emplace();
    // The two hooks stay installed until hook_fills is destroyed; holding it in std::optional lets
    // the test remove them partway through.
    listing->fill(UTL_cmdline_named_commands, [&] {
        std::vector<UTL_cmdline_named_command> listed;
        for (const auto& [name, description] : commands)
            listed.push_back({name, description});
        return listed;
    });
    listing->fill(UTL_cmdline_complete_command, [&](const std::string& prefix) {
        asked_prefix = prefix;
        return std::vector<std::string>{"sim/screenshot", "sim/", "gui/"};
    });
    // --cmnds=all lists every registered command, its name padded with spaces to 50 characters (8
    // + 42 and 14 + 36), then a space and the description; it also outranks --version.
    EXPECT_EQ(early_text("--cmnds=all --version"),
              std::string("sim/quit") + std::string(42, ' ') + " Quit the installer.\n" + "sim/screenshot" +
                  std::string(36, ' ') + " Take a screenshot.\n");
    // Any other value is a prefix handed to completion, with an empty prefix when there is no
    // value; the results come back sorted.
    EXPECT_EQ(early_text("--cmnds"), "gui/\nsim/\nsim/screenshot\n");
    EXPECT_EQ(asked_prefix, "");
    EXPECT_EQ(early_text("--cmnds=ALL"), "gui/\nsim/\nsim/screenshot\n");
    // Only lowercase all asks for the listing; ALL is passed on as a prefix.
    EXPECT_EQ(asked_prefix, "ALL");
    listing.reset();
    EXPECT_EQ(early_text("--cmnds=all"), "");
}

TEST(CmdlineEarlyOptionsDeathTest, EarlyOptionEndsTheProcessWithCodeZero)
{
    // parse ends the child with code 0 on an early option; reaching exit(3) would fail the
    // expectation.
    EXPECT_EXIT(
        {
            UTL_cmdline_options options;
            UTL_cmdline_parse(options, "--version_numeric");
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CmdlineParse, WithoutEarlyOptionsParsingReturns)
{
    UTL_cmdline_options options;
    UTL_cmdline_parse(options, "--no_prefs --fps_test=1 --load_smo=r");
    // With no early option parse returns, having stored all three options.
    EXPECT_EQ(options.options.size(), 3u);
}

} // namespace
