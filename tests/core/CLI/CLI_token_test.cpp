/*
 * Tests the tokenizer, the key that drops an argument token's label, and how typed tokens are
 * matched against registered patterns. A token in angle brackets matches through the handler
 * registered under its key, and a literal token must match byte for byte. Exact mode needs one
 * entry with the same token count. Completion mode lists the next token of every entry that fits,
 * and returns an entry only when the line already matches it fully.
 */
#include "core/CLI/CLI_token.h"

#include "core/CLI/CLI_base.h"

#include "cli_fixture.h"

#include <gtest/gtest.h>

namespace {

using tokens = std::vector<std::string>;

// ends_with_space is the flag CLI_tokenize is expected to report: true when the line ends in white
// space outside a token, as in " \techo  a ".
struct tokenize_case {
    std::string line;
    tokens expected;
    bool ends_with_space;
};

TEST(CLITokenize, SplitsQuotesAndEscapesByTheStateTable)
{
    const tokenize_case cases[] = {
        {"", {}, false},
        {"   \t ", {}, false},
        {"quit", {"quit"}, false},
        {"timing  on", {"timing", "on"}, false},
        {" \techo  a ", {"echo", "a"}, true},
        // Quotes group white space and may open and close inside a word.
        {"a\"b c\"d", {"ab cd"}, false},
        {"echo \"two  words\"", {"echo", "two  words"}, false},
        {"\"\"", {""}, false},
        {"echo \"\" ", {"echo", ""}, true},
        // A backslash outside quotes takes the next byte; n, r and t stand for control bytes.
        {"a\\ b", {"a b"}, false},
        {"\\n\\r\\tx", {"\n\r\tx"}, false},
        {"\\q\\\\", {"q\\"}, false},
        {"say \\\"hi\\\"", {"say", "\"hi\""}, false},
        // Inside quotes a backslash is an ordinary byte.
        {"\"a\\nb\"", {"a\\nb"}, false},
        // An unclosed quote or a trailing backslash ends the last token.
        {"say \"hello world", {"say", "hello world"}, false},
        {"say \"hello ", {"say", "hello "}, false},
        {"a\\", {"a"}, false},
        {"a \\", {"a", ""}, false},
        {"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xff"}, false},
    };
    for (const tokenize_case& c : cases) {
        // Output is preloaded and the flag set to the wrong value, so each case shows that
        // CLI_tokenize replaces both.
        tokens out = {"left over"};
        bool ends = !c.ends_with_space;
        CLI_tokenize(c.line, out, &ends);
        EXPECT_EQ(out, c.expected) << "line: " << c.line;
        EXPECT_EQ(ends, c.ends_with_space) << "line: " << c.line;
    }
}

// Only a label between ':' and the first '>' is dropped: "<a:b>c:d>" becomes "<a>c:d>", while
// "<int:x", which has no '>', and "<int>:x", whose colon comes after the '>', stay as they are.
TEST(CLIHandlerKey, DropsTheLabelOfAnArgumentToken)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<float:seconds>", "<float>"},     {"<string:file_path>", "<string>"}, {"<int>", "<int>"},
        {"<int>:x", "<int>:x"},             {"<int:x", "<int:x"},              {"word", "word"},
        {"<a:b>c:d>", "<a>c:d>"},
    };
    for (const auto& [token, key] : cases)
        EXPECT_EQ(CLI_handler_key(token), key) << token;
}

// Each test starts with an empty registry that holds only the argument handlers, so "<int>",
// "<float>" and "<string>" have handlers and "<cmnd>" has none.
class CLIMatching : public cli_fixture {
protected:
    void SetUp() override
    {
        cli_fixture::SetUp();
        CLI_register_argument_handlers();
    }

    // A factory that makes nothing; only its identity matters here.
    CLI_command_factory* add(const std::string& pattern)
    {
        // A factory that makes no commands; its address identifies which entry matched.
        struct marker final : CLI_command_factory {
            void create(CLI_command_list&, CLI_output_pipe*, const std::vector<std::string>&) override {}
        };
        CLI_register_command(pattern, std::make_unique<marker>(), "");
        // The new entry is the last one in the registry.
        return CLI_registry().back().factory;
    }

    CLI_command_factory* exact(const std::string& line)
    {
        // The stale entry shows that exact mode clears the candidates.
        std::vector<std::string> candidates{"left over"};
        CLI_command_factory* found = CLI_find_command(line, candidates, CLI_match_mode::exact);
        EXPECT_TRUE(candidates.empty()) << "exact mode offers no completions: " << line;
        return found;
    }
};

TEST_F(CLIMatching, ArgumentTokensAcceptAndRejectByTheirHandler)
{
    struct match_case {
        const char* pattern;
        const char* typed;
        bool matches;
    };
    // "<int>" takes a sign, a hex or octal prefix and leading blanks, but not "0x" alone or
    // trailing bytes. "<float>" takes nan and hex floats but not inf. A literal is compared byte
    // for byte, so "Quit" and "quit " fail.
    const match_case cases[] = {
        {"<int>", "0x1F", true},     {"<int>", "-3", true},         {"<int>", "010", true},
        {"<int>", "+7", true},       {"<int>", " 5", true},         {"<int:count>", "12", true},
        {"<int>", "3.0", false},     {"<int>", "5x", false},        {"<int>", "", false},
        {"<int>", "0x", false},      {"<int>", "-", false},
        {"<float>", "1e3", true},    {"<float>", "nan", true},      {"<float>", "-2.5", true},
        {"<float>", ".5", true},     {"<float>", "0x1p4", true},    {"<float:seconds>", "3", true},
        {"<float>", "inf", false},   {"<float>", "-infinity", false}, {"<float>", "1e", false},
        {"<float>", "", false},      {"<float>", "1,5", false},
        {"<string>", "", true},      {"<string>", "any thing", true},
        {"<bogus>", "1", false},     {"<cmnd>", "sim/none/none", false}, // no handler registered
        {"quit", "quit", true},      {"quit", "Quit", false},       {"quit", "quit ", false},
        {"", "", false},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(CLI_token_matches(c.pattern, c.typed), c.matches) << c.pattern << " vs '" << c.typed << "'";
}

TEST_F(CLIMatching, EmbeddedNulMakesANumberTokenFail)
{
    // The NUL ends the number early, so the remaining bytes make the token fail.
    EXPECT_FALSE(CLI_token_matches("<int>", std::string("5\0" "1", 3)));
    EXPECT_FALSE(CLI_token_matches("<float>", std::string("5\0" "1", 3)));
}

TEST_F(CLIMatching, ExactModeNeedsExactlyOneEntryOfTheSameLength)
{
    CLI_command_factory* help = add("help");
    CLI_command_factory* help_topic = add("help <string:topic>");
    CLI_command_factory* wait = add("wait <float:seconds>");
    CLI_command_factory* wait_sim = add("wait <float:seconds> sim_time");
    add("twice");
    add("twice");
    add("odd <bogus>");

    EXPECT_EQ(exact("help"), help);
    // Two tokens fit only "help <string:topic>"; the extra space makes no empty token.
    EXPECT_EQ(exact("help  me"), help_topic);
    EXPECT_EQ(exact(" help \"two words\" "), help_topic);
    // Three tokens fit no entry with the "help" prefix.
    EXPECT_EQ(exact("help me now"), nullptr);
    EXPECT_EQ(exact("wait 2.5"), wait);
    EXPECT_EQ(exact("wait   2.5   sim_time"), wait_sim);
    EXPECT_EQ(exact("wait soon"), nullptr);
    // The literal "sim_time" rejects "real_time".
    EXPECT_EQ(exact("wait 1 real_time"), nullptr);
    EXPECT_EQ(exact("Help"), nullptr);
    EXPECT_EQ(exact(""), nullptr);
    // A pattern registered twice stands twice, and a line matching both is not found.
    EXPECT_EQ(CLI_registry().size(), 7u);
    EXPECT_EQ(exact("twice"), nullptr);
    // An argument naming no handler never matches.
    EXPECT_EQ(exact("odd x"), nullptr);
}

TEST_F(CLIMatching, CompletionOffersTheNextTokenOfEveryFittingEntry)
{
    add("quit");
    CLI_command_factory* timing = add("timing on");
    add("echo <string>");
    CLI_command_factory* wait = add("wait <float:seconds>");
    CLI_command_factory* wait_sim = add("wait <float:seconds> sim_time");
    add("help");
    add("help <string>");

    struct completion_case {
        std::string line;
        std::vector<std::string> candidates;
        CLI_command_factory* found;
    };
    // "he" fits both "help" entries, so "help " is offered twice. "wait 3 " offers "sim_time", and
    // "wait" itself is found because its tokens are complete. "ech \"x" gives nothing because a
    // word before the last one must match in full.
    const completion_case cases[] = {
        // One candidate that the pattern accepts gets a space, so the user types on.
        {"qu", {"quit "}, nullptr},
        // ...unless the first word is already the pattern's and the lengths agree.
        {"timing o", {"timing on"}, timing},
        {"timing  o", {"timing on"}, timing},
        // "<string>" offers the empty candidate, then the space.
        {"echo ", {"echo  "}, nullptr},
        {"ech \"x", {}, nullptr},
        {"he", {"help ", "help "}, nullptr},
        {"wait 3 ", {"wait 3 sim_time "}, wait},
        {"wait 3 s", {"wait 3 sim_time"}, wait_sim},
        {"wait x", {}, nullptr},
        {"zz", {}, nullptr},
        // Quotes and escapes are replaced by the bytes they stand for.
        {"\"ti\"ming o", {"timing on"}, timing},
    };
    for (const completion_case& c : cases) {
        // The stale entry shows that completion replaces the candidates.
        std::vector<std::string> candidates{"left over"};
        EXPECT_EQ(CLI_find_command(c.line, candidates, CLI_match_mode::completion), c.found) << c.line;
        EXPECT_EQ(candidates, c.candidates) << c.line;
    }
}

// A literal is offered only when the typed text is a prefix of it. An argument token offers the
// typed text itself only when its handler accepts it, so "0x" gives nothing and "12" gives "12".
TEST_F(CLIMatching, LiteralCompletionNeedsTheWholePrefix)
{
    std::vector<std::string> candidates;
    CLI_complete_token("quit", "qu", candidates);
    EXPECT_EQ(candidates, tokens{"quit"});
    CLI_complete_token("quit", "quitter", candidates);
    EXPECT_TRUE(candidates.empty());
    CLI_complete_token("quit", "", candidates);
    EXPECT_EQ(candidates, tokens{"quit"});
    CLI_complete_token("<bogus>", "", candidates);
    EXPECT_TRUE(candidates.empty());
    CLI_complete_token("<int:n>", "0x", candidates);
    EXPECT_TRUE(candidates.empty());
    CLI_complete_token("<int:n>", "12", candidates);
    EXPECT_EQ(candidates, tokens{"12"});
}

} // namespace
