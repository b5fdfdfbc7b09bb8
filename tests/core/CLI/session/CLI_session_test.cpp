/*
 * These tests cover a command session: lines queued into it, matched against the registered
 * patterns, and turned into commands only when they start in CLI_per_frame. Two helpers drive the
 * tests: action_command runs a test's lambda and finishes in the same frame, and counting_factory
 * shows when a line becomes a command. The fixture starts the interface before constructing its
 * session, and frame() runs one poll. The tests check waits on real and simulated clocks, skip_to,
 * timing lines, file and line context, and sessions destroyed mid-poll. They also check the pipes,
 * help, comments and quit. The last group feeds bytes into the session's line editor, history and
 * tab completion.
 */
#include "core/CLI/session/CLI_session.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/session/CLI_builtins.h"
#include "core/ui/app_ui_state.h"

#include "core/CLI/cli_recording_pipe.h"
#include "core/CLI/session/cli_session_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using tokens = std::vector<std::string>;

// A command that runs the test's action in its per_frame and is done at once.
class action_command final : public CLI_command {
public:
    // The pipe and words go to the base class. The action receives the command itself, so it can
    // write to self.pipe.
    action_command(CLI_output_pipe* pipe, const tokens& words, std::function<void(CLI_command&)> action)
        : CLI_command(pipe, words, 1), m_action(std::move(action))
    {
    }
    void per_frame() override { m_action(*this); }
    // Because it reports done at once, the session starts the next queued command in the same
    // frame.
    bool is_done() override { return true; }

private:
    std::function<void(CLI_command&)> m_action;
};

// Counts the commands it makes, so a test sees when a line becomes commands.
class counting_factory final : public CLI_command_factory {
public:
    explicit counting_factory(int& made) : m_made(made) {}
    // A new command is made only when its line starts, not when it is queued. m_made therefore
    // counts starts.
    void create(CLI_command_list& commands, CLI_output_pipe* pipe, const tokens& words) override
    {
        commands.clear();
        ++m_made;
        commands.push_back(std::make_unique<action_command>(pipe, words, [](CLI_command& self) {
            CLI_printf(self.pipe, "counted\n");
        }));
    }

private:
    // This references the test's local counter, which lives only as long as the test body.
    int& m_made;
};

class CLISession : public cli_session_fixture {
protected:
    void SetUp() override
    {
        cli_session_fixture::SetUp();
        // The interface must be initialised before the session is emplaced, so the session is
        // registered with the fresh interface.
        CLI_init();
        m_session.emplace(&m_pipe);
    }

    // Runs one frame of the command interface with standard error captured.
    std::string frame()
    {
        testing::internal::CaptureStderr();
        CLI_per_frame();
        return testing::internal::GetCapturedStderr();
    }

    // Registers a command whose body runs the action.
    static void add_action(const std::string& pattern, std::function<void(CLI_command&)> action)
    {
        // A local factory stores the action and hands a copy to each command it makes. The pattern
        // is registered with an empty help text.
        struct factory final : CLI_command_factory {
            std::function<void(CLI_command&)> body;
            void create(CLI_command_list& commands, CLI_output_pipe* pipe, const tokens& words) override
            {
                commands.clear();
                commands.push_back(std::make_unique<action_command>(pipe, words, body));
            }
        };
        auto made = std::make_unique<factory>();
        made->body = std::move(action);
        CLI_register_command(pattern, std::move(made), "");
    }

    cli_recording_pipe m_pipe;
    // Made after the set-up emptied the live objects.
    std::optional<CLI_session> m_session;
};

TEST_F(CLISession, CommandsThatFinishAtOnceRunBackToBackInOneFrame)
{
    // A null file name is accepted. The "where" test shows that it is reported as an empty file.
    ASSERT_TRUE(m_session->queue_line("echo one", nullptr, 0));
    // Surrounding spaces and the CRLF are trimmed, while the quoted argument keeps its double
    // space.
    ASSERT_TRUE(m_session->queue_line("  echo   \"two  words\"\r\n", "script.txt", 3));
    EXPECT_TRUE(m_pipe.text.empty());
    EXPECT_EQ(m_session->pending_lines().size(), 2u);
    // A queued line is kept as tokens; no command object exists before its frame.
    EXPECT_TRUE(m_session->commands().empty()); // nothing is made before it runs

    const int flushes = m_pipe.flushes;
    std::string error_output = frame();
    // The pipe shows each "Executing:" line followed by the command's own output.
    EXPECT_EQ(m_pipe.take(), "Executing:     echo one\none\nExecuting:     echo two  words\ntwo  words\n");
    EXPECT_EQ(error_output, "Executing:     echo one\nExecuting:     echo two  words\n");
    EXPECT_EQ(m_pipe.flushes - flushes, 4); // twice around each started command's standard-error line
    EXPECT_TRUE(m_session->idle());

    // An idle session prints nothing, on either stream.
    EXPECT_EQ(frame(), "");
    EXPECT_EQ(m_pipe.text, "");
}

TEST_F(CLISession, UnmatchedAndAmbiguousLinesAreReportedAndNotQueued)
{
    // Registering the same pattern twice makes the line ambiguous, and it is reported just like an
    // unknown one.
    CLI_register_command("twice", CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
    CLI_register_command("twice", CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
    EXPECT_FALSE(m_session->queue_line("  bogus line ", "", 0));
    EXPECT_FALSE(m_session->queue_line("twice", "", 0));
    // "soon" is not a float, so no wait pattern matches.
    EXPECT_FALSE(m_session->queue_line("wait soon", "", 0));
    EXPECT_FALSE(m_session->queue_line("   ", "", 0));
    // The report quotes each line exactly as given, spaces included.
    EXPECT_EQ(m_pipe.text, "Command not found: '  bogus line '.\nCommand not found: 'twice'.\n"
                           "Command not found: 'wait soon'.\nCommand not found: '   '.\n");
    EXPECT_TRUE(m_session->idle());
}

TEST_F(CLISession, WaitHoldsTheQueueAndLaterLinesBecomeCommandsOnlyAfterIt)
{
    int made = 0;
    CLI_register_command("count", std::make_unique<counting_factory>(made), "");
    ASSERT_TRUE(m_session->queue_line("wait 2", "", 0));
    ASSERT_TRUE(m_session->queue_line("count", "", 0));

    // The wait is started and holds the session, so the count line behind it stays a pending line.
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     wait 2\n");
    EXPECT_EQ(made, 0);
    EXPECT_EQ(m_session->commands().size(), 1u);
    EXPECT_EQ(m_session->pending_lines().size(), 1u);

    // A line queued while the wait runs is matched at once and made later.
    ASSERT_TRUE(m_session->queue_line("count", "", 0));
    advance(1.5);
    // A second frame neither reprints nor restarts the running wait.
    EXPECT_EQ(frame(), ""); // the running wait is not started again
    EXPECT_EQ(m_pipe.take(), "");
    EXPECT_EQ(made, 0);

    // After 1.5 + 0.5 = 2 seconds the wait ends, and both count lines are made and run in that
    // frame.
    advance(0.5);
    frame();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(m_pipe.take(), "Executing:     count\ncounted\nExecuting:     count\ncounted\n");
}

TEST_F(CLISession, WaitsEndInRealOrSimulatedSecondsAndNonPositiveWaitsAtOnce)
{
    ASSERT_TRUE(m_session->queue_line("wait 0", "", 0));
    ASSERT_TRUE(m_session->queue_line("wait -1", "", 0));
    ASSERT_TRUE(m_session->queue_line("wait 1 sim_time", "", 0));
    ASSERT_TRUE(m_session->queue_line("echo done", "", 0));
    // "wait 0" and "wait -1" finish in their own frame. The simulated wait then holds the echo.
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     wait 0\nExecuting:     wait -1\nExecuting:     wait 1 sim_time\n");
    ASSERT_FALSE(m_session->commands().empty());
    const CLI_command& sim_wait = *m_session->commands().front();
    // The remaining front command is the simulated wait, and its skip_pause_check is 0.
    EXPECT_EQ(sim_wait.skip_pause_check, 0);

    // Real time alone does not end a simulated wait.
    cli_test_real_seconds += 5;
    frame();
    EXPECT_EQ(m_pipe.take(), "");
    // One simulated second ends the wait, and the echo runs in the same frame.
    cli_test_sim_seconds += 1;
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     echo done\ndone\n");
}

TEST_F(CLISession, SkipDropsCommandsUpToAWordAloneAndRunsTheInsertedOnesFirst)
{
    // The action asks for a skip from inside a running command and passes in one inserted command.
    add_action("fail", [this](CLI_command& self) {
        CLI_printf(self.pipe, "failed\n");
        CLI_command_list insert;
        insert.push_back(std::make_unique<action_command>(self.pipe, tokens{"report"}, [](CLI_command& c) {
            CLI_printf(c.pipe, "reported\n");
        }));
        // Stop words match only a line that is a single word. "test x" has two words and is
        // dropped, while "end" alone stops the skip and still runs.
        m_session->skip_to({"test", "end"}, std::move(insert));
    });
    for (const char* line : {"fail", "echo skipped", "test x", "echo skipped_too", "end", "echo after"})
        ASSERT_TRUE(m_session->queue_line(line, "", 0));

    frame();
    // The skip asked for by the failing command waits for the next frame.
    EXPECT_EQ(m_pipe.take(), "Executing:     fail\nfailed\n");
    // The inserted "report" runs before the kept "end"; both dropped echoes never appear.
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     report\nreported\nExecuting:     end\n"
                             "Executing:     echo after\nafter\n");
}

TEST_F(CLISession, SkipWithNothingToStopAtDropsEverythingAndRunsTheInserted)
{
    for (const char* line : {"wait 10", "echo a", "test y", "echo b"})
        ASSERT_TRUE(m_session->queue_line(line, "", 0));
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     wait 10\n");

    CLI_command_list insert;
    insert.push_back(std::make_unique<action_command>(&m_pipe, tokens{"first"}, [](CLI_command&) {}));
    insert.push_back(std::make_unique<action_command>(&m_pipe, tokens{"second"}, [](CLI_command&) {}));
    // A later skip_to replaces a pending one, so only the second request and its two commands take
    // effect.
    m_session->skip_to({"end"}, CLI_command_list{});
    m_session->skip_to({"end"}, std::move(insert)); // replaces the earlier request
    // With no "end" anywhere, the running wait and every queued line are dropped. Only the
    // inserted commands run.
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     first\nExecuting:     second\n");
    EXPECT_TRUE(m_session->idle());
}

TEST_F(CLISession, TimingPrintsStartAndEndLinesAroundEachCommand)
{
    cli_test_sim_seconds = 10;
    cli_test_real_seconds = 20;
    // The clocks start at 10 simulated and 20 wall seconds.
    ASSERT_TRUE(m_session->queue_line("timing on", "", 0));
    ASSERT_TRUE(m_session->queue_line("wait 1.5", "", 0));
    frame();
    EXPECT_TRUE(CLI_timing());
    // "timing on" itself starts before the flag is set, so only its end is timed.
    EXPECT_EQ(m_pipe.take(), "Executing:     timing on\n(End @10.00, duration 0.00 sim, 0.00 wall)\n"
                             "\n(Start @10.00 sim, 20.00 wall)\nExecuting:     wait 1.5\n");
    // The wait counts real time: 1.5 wall seconds end the 1.5-second wait. The end line gives sim
    // 10 + 0.75 = 10.75 and wall 1.50.
    cli_test_sim_seconds += 0.75;
    cli_test_real_seconds += 1.5;
    frame();
    EXPECT_EQ(m_pipe.take(), "(End @10.75, duration 0.75 sim, 1.50 wall)\n");
}

TEST_F(CLISession, CurrentFileAndLineBelongToTheRunningCommandOnly)
{
    std::vector<std::pair<std::string, int>> seen;
    // The action captures the file and line visible while each command runs.
    add_action("where", [&](CLI_command&) { seen.emplace_back(CLI_current_file(), CLI_current_line()); });
    ASSERT_TRUE(m_session->queue_line("where", "a.txt", 7));
    ASSERT_TRUE(m_session->queue_line("where", nullptr, 0));
    ASSERT_TRUE(m_session->queue_line("where", "b.txt", 9));
    frame();
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"a.txt", 7}, {"", 0}, {"b.txt", 9}}));
    // Once the frame ends, the context is cleared.
    EXPECT_EQ(CLI_current_file(), "");
    EXPECT_EQ(CLI_current_line(), 0);
}

TEST_F(CLISession, ACommandMayDeleteTheSessionPolledAfterItsOwn)
{
    cli_recording_pipe other_pipe;
    auto first = std::make_unique<CLI_session>(&m_pipe);
    auto second = std::make_unique<CLI_session>(&other_pipe);
    // The swap leaves the session at the higher address in `second`, the one this test expects to
    // be polled after `first`.
    if (second.get() < first.get())
        std::swap(first, second);
    CLI_session* later = second.get();
    // The action destroys `second` partway through the frame's poll.
    add_action("close other", [&](CLI_command&) { second.reset(); });

    ASSERT_TRUE(first->queue_line("close other", "", 0));
    ASSERT_TRUE(first->queue_line("echo \"still here\"", "", 0));
    ASSERT_TRUE(later->queue_line("echo never", "", 0));
    frame();
    EXPECT_EQ(second, nullptr);
    const std::string output = m_pipe.take() + other_pipe.take();
    EXPECT_NE(output.find("still here\n"), std::string::npos);
    // The destroyed session's echo never runs, while `first` goes on with its own next line.
    EXPECT_EQ(output.find("never"), std::string::npos);
}

TEST_F(CLISession, DeletingASessionDeletesItsQueuedCommands)
{
    int made = 0;
    CLI_register_command("count", std::make_unique<counting_factory>(made), "");
    {
        CLI_session session(&m_pipe);
        // The wait starts in the frame below, leaving "count" as a pending line when the session
        // is destroyed.
        ASSERT_TRUE(session.queue_line("wait 5", "", 0));
        ASSERT_TRUE(session.queue_line("count", "", 0));
        frame();
    }
    // Under the sanitizers a leaked command fails the run; none is made or polled later.
    frame();
    EXPECT_EQ(made, 0);
}

TEST(CLIStreamPipe, WritesTheStreamAndTheLog)
{
    log_capture log;
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // The pipe writes into the temporary stream and copies each text to the log.
    CLI_fd_output_pipe pipe(stream);
    // CLI_printf returns the formatted length: "value 7 of ten\n" is 15 bytes.
    EXPECT_EQ(CLI_printf(&pipe, "value %d of %s\n", 7, "ten"), 15);
    // The flush puts the text into the stream before it is rewound and read back.
    pipe.flush();
    std::rewind(stream);
    char read_back[64] = {};
    EXPECT_EQ(std::fread(read_back, 1, sizeof read_back - 1, stream), 15u);
    EXPECT_STREQ(read_back, "value 7 of ten\n");
    std::fclose(stream);
    // Each log line carries the "I/CLI: " prefix.
    EXPECT_TRUE(log.contains("I/CLI: value 7 of ten\n")) << log.text();
    // A null pipe writes nothing and returns 0.
    EXPECT_EQ(CLI_printf(nullptr, "dropped"), 0);
}

TEST_F(CLISession, StandardOutputPipeCarriesAnIdleSessionOfItsOwn)
{
    CLI_stdout_pipe pipe;
    // The pipe owns a session whose output pipe is the pipe itself.
    EXPECT_EQ(pipe.session().pipe(), &pipe);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(pipe.session().queue_line("echo out", "", 0));
    frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Executing:     echo out\nout\n");
}


TEST_F(CLISession, HelpListsEveryPatternSortedAndFiltersByItsWords)
{
    // The listing is sorted, so the test splits it into lines after the echoed command.
    ASSERT_TRUE(m_session->queue_line("help", nullptr, 0));
    frame();
    std::string listing = m_pipe.take();
    ASSERT_EQ(listing.rfind("Executing:     help\n", 0), 0u);
    listing.erase(0, std::string("Executing:     help\n").size());
    std::vector<std::string> lines;
    // Each line ends in '\n', so every find succeeds and `at` moves past it.
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        lines.push_back(listing.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "echo <string>  - UNDOCUMENTED"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "help - Prints a list of all registered commands"), lines.end());
    // Comment patterns contain '#', so no listed line may contain one.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find('#') != l.npos; }),
              0)
        << "the comment patterns are left out";
    // Every registered pattern without a '#' is listed once.
    std::size_t listed = 0;
    // A pattern is counted only if none of its tokens has a '#'. That count must equal the number
    // of listed lines.
    for (const CLI_registry_entry& entry : CLI_registry())
        listed += std::none_of(entry.tokens.begin(), entry.tokens.end(),
                               [](const std::string& t) { return t.find('#') != t.npos; });
    EXPECT_EQ(lines.size(), listed);

    // The filter looks at the patterns (argument labels included), never the help texts.
    ASSERT_TRUE(m_session->queue_line("help seconds", nullptr, 0));
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     help seconds\n"
                             "wait <float:seconds> - Wait a number of seconds real-time, ignoring sim rate\n"
                             "wait <float:seconds> sim_time - Wait a number of seconds of sim-time\n");
}

TEST_F(CLISession, CommentsStandApartAndTheOutputFileIsRefused)
{
    // A comment is "#" followed by a space and up to 14 words. Each accepted comment still runs as
    // a command and prints its "Executing:" line.
    EXPECT_TRUE(m_session->queue_line("# a b", nullptr, 0));
    EXPECT_TRUE(m_session->queue_line("#", nullptr, 0));
    EXPECT_TRUE(m_session->queue_line("# 1 2 3 4 5 6 7 8 9 10 11 12 13 14", nullptr, 0));
    // The pattern is matched, but this session refuses file output with an error when the line
    // runs.
    EXPECT_TRUE(m_session->queue_line("set_output_file out.txt", nullptr, 0));
    frame();
    EXPECT_EQ(m_pipe.take(), "Executing:     # a b\nExecuting:     #\nExecuting:     # 1 2 3 4 5 6 7 8 9 10 11 12 13 "
                             "14\nExecuting:     set_output_file out.txt\nERROR: Tried to set an output file, but "
                             "this session doesn't support file output.\n");
    // "#a" has no space after the '#', and 15 words is one more than the limit; neither matches.
    EXPECT_FALSE(m_session->queue_line("#a b", nullptr, 0));
    EXPECT_FALSE(m_session->queue_line("# 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", nullptr, 0));
    EXPECT_EQ(m_pipe.take(),
              "Command not found: '#a b'.\nCommand not found: '# 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15'.\n");
}

TEST_F(CLISession, CommandsFinishingAtOnceBehindQuitRunInItsFrame)
{
    // The quit flag stays set for the process: the run is a child's.
    EXPECT_EXIT(
        {
            m_session->queue_line("quit", nullptr, 0);
            m_session->queue_line("echo after", nullptr, 0);
            m_session->queue_line("wait 1", nullptr, 0);
            m_session->queue_line("echo later", nullptr, 0);
            const bool before = app_quit_requested();
            frame();
            const bool ran = m_pipe.take() == "Executing:     quit\nExecuting:     echo after\nafter\n"
                                              "Executing:     wait 1\n";
            std::exit(!before && app_quit_requested() && ran ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// Feeds each byte of `keys` to the session's line editor.
void press(CLI_session& session, const std::string& keys)
{
    // Bytes above 0x7F reach edit_key as negative values.
    for (char key : keys)
        session.edit_key(static_cast<signed char>(key));
}

// These build n copies of the sequence the editor prints for one cursor step left or right, for
// use in the expected output.
std::string left(int n)
{
    std::string moves;
    for (int i = 0; i < n; ++i)
        moves += "\x1b[D";
    return moves;
}

std::string right(int n)
{
    std::string moves;
    for (int i = 0; i < n; ++i)
        moves += "\x1b[C";
    return moves;
}

} // namespace

TEST_F(CLISession, TheLineEditorMovesInsertsAndDeletesAtTheCursor)
{
    // The editor reads these single control bytes as the four arrow keys.
    const std::string up = "\x1e", down = "\x1f", to_left = "\x1c", to_right = "\x1d";
    struct {
        const char* what;
        std::string keys;
        std::string printed;
        std::string line;
        std::size_t cursor;
    } const cases[] = {
        {"typing at the end echoes", "ab\xC8", "ab\xC8", "ab\xC8", 3},
        {"start and end of the line", "abc\x01\x05", "abc" + left(3) + right(3), "abc", 3},
        {"inserting before the end", "abc" + to_left + to_left + "X",
         "abc" + left(2) + "<rewrite 'abc' as 'aXbc'>" + left(2), "aXbc", 2},
        {"backspace before the end", "abc" + to_left + "\b", "abc" + left(1) + "<rewrite 'abc' as 'ac'>" + left(1),
         "ac", 1},
        {"delete at the end", "abc\x7f", "abc<rewrite 'abc' as 'ab'>", "ab", 2},
        {"backspace at the start does nothing", "ab\x01\b\x7f", "ab" + left(2), "ab", 0},
        {"arrows stop at the ends", "a" + to_right + to_left + to_left, "a" + left(1), "a", 0},
        {"a line feed is ignored", "a\n", "a", "a", 1},
        {"TAB without candidates rings", "zzz\t", "zzz<bell>", "zzz", 3},
        {"TAB with one candidate completes", "ec\t", "ec<rewrite 'ec' as 'echo '>", "echo ", 5},
        {"the arrows up and down on an empty history", up + down, "<rewrite '' as ''>", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a new session that shares the fixture's pipe; take() empties that pipe
        // between cases.
        CLI_session session(&m_pipe);
        press(session, c.keys);
        EXPECT_EQ(m_pipe.take(), c.printed);
        EXPECT_EQ(session.current_line(), c.line);
        EXPECT_EQ(session.cursor(), c.cursor);
        // Editing alone queues nothing, so every session stays idle.
        EXPECT_TRUE(session.idle());
    }
}

TEST_F(CLISession, TheLineEditorKeepsAHistoryOfEveryReturn)
{
    const std::string up = "\x1e", down = "\x1f";
    // Each "\r" is echoed as "\n" and queues the line.
    press(*m_session, "echo a\recho b\r");
    EXPECT_EQ(m_pipe.take(), "echo a\necho b\n");
    EXPECT_EQ(m_session->pending_lines().size(), 2u);

    // Up past the oldest entry does nothing; down past the newest stays on it.
    press(*m_session, up + up + up + down + down + down);
    EXPECT_EQ(m_pipe.take(), "<rewrite '' as 'echo b'><rewrite 'echo b' as 'echo a'>"
                             "<rewrite 'echo a' as 'echo b'><rewrite 'echo b' as ''><rewrite '' as ''>");

    // A recalled entry edited keeps the edit, and runs as the newest line too.
    press(*m_session, up + up + "c\r");
    EXPECT_EQ(m_session->history(), (tokens{"echo ac", "echo b", "echo ac", ""}));
    ASSERT_FALSE(m_session->pending_lines().empty());
    EXPECT_EQ(m_session->pending_lines().back().tokens, (tokens{"echo", "ac"}));

    // An empty return queues nothing but still adds an entry; an unknown line
    // is reported on the pipe.
    m_pipe.take();
    // The two returns add two history entries, 4 + 2 = 6. Only "echo ac" from the earlier step
    // stays pending, giving 3 lines, because the empty line and the unknown one are not queued.
    press(*m_session, "\rnope\r");
    EXPECT_EQ(m_pipe.take(), "\nnope\nCommand not found: 'nope'.\n");
    EXPECT_EQ(m_session->history().size(), 6u);
    EXPECT_EQ(m_session->pending_lines().size(), 3u);
}

TEST_F(CLISession, TabOnTheCommonStartListsEachGroupOnce)
{
    // The four patterns share "zoo ". The next bytes are 'a', 'a', 'b' and 0xE9.
    for (const char* pattern : {"zoo alpha", "zoo apple <int>", "zoo beta", "zoo \xE9t\xE9"})
        CLI_register_command(pattern, CLI_make_callable_factory([](CLI_output_pipe*, const tokens&) {}), "");
    // The one common start is completed, with "zoo " as the new line.
    press(*m_session, "zo\t");
    EXPECT_EQ(m_pipe.take(), "zo<rewrite 'zo' as 'zoo '>");
    press(*m_session, "\t");
    // Grouped by the next byte as a signed value, 0xE9 first; each group
    // shows what its candidates share from there on.
    EXPECT_EQ(m_pipe.take(), "\n  \xE9t\xE9 \n  a\n  beta \nzoo ");
    // After "zoo a", alpha and apple split at the next byte. Apple's argument leaves a trailing
    // space after "pple", and the line is reprinted last.
    press(*m_session, "a\t");
    EXPECT_EQ(m_pipe.take(), "a\n  lpha\n  pple \nzoo a");
}
