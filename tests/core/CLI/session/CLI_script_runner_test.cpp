// Scripts from files through the one script session, and the test report:
// line numbers, directives, parse errors, chained scripts, skips with their
// screenshot, the failure formats and the run's exit status.
#include "core/CLI/session/CLI_script_runner.h"

#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_test_report.h"

#include "core/CLI/cli_recording_pipe.h"
#include "core/CLI/session/cli_session_fixture.h"
#include "support/alert_recorder.h"
#include "support/environment_value.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>

namespace {

using tokens = std::vector<std::string>;

// Each test builds on the session fixture's set-up and then starts the command interface. The
// temporary folder, the data-home override and the alert recorder each live exactly as long as the
// test.
class CLIScripts : public cli_session_fixture {
protected:
    void SetUp() override
    {
        cli_session_fixture::SetUp();
        // CLI_init runs after the base set-up, so the interface starts from the state the fixture
        // has just reset. A test that changes options must shut down and init again, as the skip
        // test does.
        CLI_init();
    }

    // A script file with the text header and the given body; its path.
    std::string script(const std::string& name, const std::string& body)
    {
        // The name is appended straight onto folder.path(), so that path has to end in a separator
        // already.
        const std::string path = folder.path() + name;
        std::ofstream(path, std::ios::binary) << "I\n1000\nCLI_SCRIPT\n" << body;
        return path;
    }

    // Frames of the command interface until the script session is idle (at
    // most 50), with standard output and standard error captured.
    std::string run_frames()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The cap of 50 frames keeps a held wait from hanging the test. With no script session at
        // all, the loop stops after one frame.
        for (int frame = 0; frame < 50; ++frame) {
            CLI_per_frame();
            if (!CLI_script_session() || CLI_script_session()->idle())
                break;
        }
        // The session writes each "Executing:" line to standard error as well, so that stream is
        // drained and dropped. Only standard output is returned.
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    // Queues the "--ui_script" value with standard output captured.
    std::string queue(const std::string& value)
    {
        // Queueing prints the "Queueing script" banners and any framed parse failure at once,
        // before a single frame has run.
        testing::internal::CaptureStdout();
        CLI_queue_script_files(value);
        return testing::internal::GetCapturedStdout();
    }

    // Members initialise in declaration order, and data_home reads folder.path(). The folder
    // therefore has to stay declared above it.
    scoped_temp_folder folder;
    // Screenshots land in the test's own data folder.
    environment_value data_home{"XDG_DATA_HOME", folder.path() + "data"};
    // The recorder keeps each alert's level, text lines and file, so the tests can compare them.
    alert_recorder alerts;
};

// This gives the offset of the first match. When the piece is missing, it records a non-fatal
// failure and returns npos.
std::size_t position(const std::string& text, const std::string& piece)
{
    std::size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << "no \"" << piece << "\" in:\n" << text;
    return at;
}

TEST_F(CLIScripts, LinesReportTheirNumbersAfterCommentsBlanksAndDirectives)
{
    // Lines 1-3 are the header.
    const std::string path = script("numbers.txt", "echo \"line four\"\n"
                                                   "  \t# an indented comment\n"
                                                   "\n"
                                                   "# line seven\n"
                                                   "\r\n"
                                                   "  expect text \"nothing here\"  \n"
                                                   "end\n"
                                                   "_line_ 100\n"
                                                   "expect text \"nothing here\"\n"
                                                   "end\n"
                                                   "_file_ other source.txt\n"
                                                   "expect text \"nothing here\"");
    // Each queued script begins with a label line carrying its path, which is why the failures
    // quote the path.
    queue(path);
    const std::string out = run_frames();
    // Leading blanks and tabs, trailing spaces, comments, blank lines and CRLF-only lines are all
    // still counted as lines.
    EXPECT_NE(out.find("Test failed: In file '" + path + "', line 9\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Test failed: In file '" + path + "', line 100\n"), std::string::npos) << out;
    // "_file_" renames the reported file, but the line count carries on instead of restarting.
    EXPECT_NE(out.find("Test failed: In file 'other source.txt', line 103\n"), std::string::npos) << out;
    // The label line comes first: the path becomes the label the failures quote.
    EXPECT_LT(position(out, "LABEL: " + path + "\n"), position(out, "line four"));
    // "nothing here" names no widget, so each expect fails with the not-in-hierarchy reason.
    EXPECT_NE(out.find("Test failed: during \"" + path + "\", expected \"nothing here\" visible, but found "
                       "\"nothing here\" not in widget hierarchy\n"),
              std::string::npos)
        << out;
    // Failed tests leave the run's exit status at 1.
    EXPECT_EQ(CLI_run_exit_status(), 1);
}

TEST_F(CLIScripts, ALineThatMatchesNoCommandIsFramedAlertedAndEndsTheRunWithTwo)
{
    const std::string path = script("broken.txt", "echo before\n_file_ origin.txt\nexpect txt x\necho after\n");
    const std::string out = queue(path);
    // The frame opens with three newlines and a rule line. It closes with a rule and one blank
    // line.
    const std::string framed = "\n\n\n+-------------------------------------------------------------------------------\n"
                               "Couldn't parse the line:\nexpect txt x\n\n"
                               "From the file " + path + "\n"
                               "(Originally line 6 in file origin.txt\n"
                               "Check your syntax & try again\n"
                               "+-------------------------------------------------------------------------------\n\n";
    // The "Command not found" report comes before the frame.
    EXPECT_NE(out.find("Command not found: 'expect txt x'.\n"), std::string::npos) << out;
    EXPECT_LT(position(out, "Command not found"), position(out, framed));
    // There is one alert at level 4. Its text omits the "(Originally" line that the printed frame
    // has.
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].level, 4);
    EXPECT_EQ(alerts.alerts[0].texts, (tokens{"Couldn't parse the line:", "expect txt x", "From the file " + path,
                                              "Check your syntax & try again"}));
    // The status becomes 2 while queueing, before any frame runs.
    EXPECT_EQ(CLI_run_exit_status(), 2);
    // Nothing after the broken line was queued; without a "_file_" line the
    // "Originally" line is left out.
    const std::string run = run_frames();
    // Queueing stops at the broken line, so the echo after it never runs.
    EXPECT_EQ(run.find("after"), std::string::npos) << run;
    // With no "_file_" line to give an origin, the "(Originally" line is not printed.
    const std::string plain = script("plain.txt", "nonsense words\n");
    EXPECT_EQ(queue(plain).find("(Originally"), std::string::npos);
}

// Empty pieces between and after the "&&" separators are skipped, so the banners name only the two
// scripts.
TEST_F(CLIScripts, ChainedScriptsAreAnnouncedAndRunOneAfterTheOtherOnOneSession)
{
    const std::string a = script("a.txt", "echo a1\necho a2\n");
    const std::string b = script("b.txt", "echo b1\n");
    // Each script gets its own banner wrapped in two blank lines on each side.
    const std::string banners = queue(a + "&&&&" + b + "&&");
    EXPECT_EQ(banners, "\n\nQueueing script " + a + "\n\n\n\nQueueing script " + b + "\n\n");
    CLI_session* session = CLI_script_session();
    ASSERT_NE(session, nullptr);
    // The count is 1 label + 2 echoes for a, then 1 label + 1 echo for b, giving 5.
    EXPECT_EQ(session->pending_lines().size(), 5u) << "two label lines and three echoes on one session";
    const std::string out = run_frames();
    // Each search starts just past the previous match, so the loop checks both presence and order.
    std::size_t at = 0;
    for (const std::string& piece : {"LABEL: " + a, std::string("a1\n"), std::string("a2\n"), "LABEL: " + b,
                                     std::string("b1\n")}) {
        std::size_t found = out.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " after " << at << " in:\n" << out;
        at = found + piece.size();
    }
    // The second script joined the same session instead of making a new one.
    EXPECT_EQ(CLI_script_session(), session);
    EXPECT_EQ(CLI_run_exit_status(), 0);
}

// The failing expect shoots a screenshot and then skips to its block's "end". The block "second"
// still runs.
TEST_F(CLIScripts, AFailureSkipsToTheEndOfItsTestAfterAScreenshotAndTheNextTestRuns)
{
    const std::string body = "test first\n"
                             "expect text \"a/b\\c\"\n"
                             "echo skipped\n"
                             "end\n"
                             "test second\n"
                             "echo \"second runs\"\n"
                             "end\n";
    const std::string path = script("blocks.txt", body);
    queue(path);
    std::string out = run_frames();
    EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
    // The screenshot's name drops the slash and the backslash from "a/b\c", giving "abc". The
    // screenshot runs before the block's "end".
    EXPECT_LT(position(out, "Executing:     screenshot Expected \"abc\" visible\n"),
              position(out, "Executing:     end\n"));
    EXPECT_NE(out.find("second runs"), std::string::npos) << out;
    ASSERT_EQ(alerts.alerts.size(), 1u);
    // A failed test raises a level-1 alert. Its last line names the enclosing test block.
    EXPECT_EQ(alerts.alerts[0].level, 1);
    EXPECT_EQ(alerts.alerts[0].texts,
              (tokens{"Test failed!", "Expected \"a/b\\c\" visible",
                      "But found \"a/b\\c\" not in widget hierarchy", "In test: first"}));

    // Told not to skip: the block runs on and nothing is shot.
    CLI_shutdown();
    m_options.set("--dont_skip_tests");
    CLI_init();
    queue(path);
    out = run_frames();
    EXPECT_NE(out.find("skipped"), std::string::npos) << out;
    EXPECT_EQ(out.find("screenshot"), std::string::npos) << out;
}

// In these cases, a label adds "during" and a closing period after a time. Zero seconds leaves the
// time out. A line above 0 adds the "In file" line.
TEST_F(CLIScripts, TheFourFailureFormatsAndTheInFileLineOnlyAboveLineZero)
{
    struct {
        std::string label;
        double seconds;
        int line;
        std::string printed;
    } const cases[] = {
        {"step", 2.25, 4,
         "Test failed: during \"step\", expected E, but found F after 2.2 seconds.\n"
         "Test failed: In file 'f.txt', line 4\n"},
        {"step", 0.0, 0, "Test failed: during \"step\", expected E, but found F\n"},
        {"", 3.0, 0, "Test failed: expected E, but found F after 3.0 seconds\n"},
        {"", std::numeric_limits<double>::quiet_NaN(), 0, "Test failed: expected E, but found F after nan seconds\n"},
        {"", 0.0, 1, "Test failed: expected E, but found F\nTest failed: In file 'f.txt', line 1\n"},
    };
    for (const auto& c : cases) {
        cli_recording_pipe pipe;
        CLI_set_label(c.label);
        // Every report flushes the pipe exactly once.
        CLI_test_report(&pipe, "E", "F", false, c.seconds, "f.txt", c.line);
        EXPECT_EQ(pipe.text, c.printed);
        EXPECT_EQ(pipe.flushes, 1);
    }
    cli_recording_pipe pipe;
    // A passing check prints only what was found. It adds no label, time or file line.
    CLI_test_report(&pipe, "E", "F", true, 5.0, "f.txt", 3);
    EXPECT_EQ(pipe.text, "Test succeeded: found F\n");
    // No script session: no skip was asked of anyone.
    EXPECT_EQ(CLI_script_session(), nullptr);
}

// No script session exists here, so each run_frames call runs a single frame for this session.
TEST_F(CLIScripts, TestBlocksNameTheAlertAndEndOneLevelAtATime)
{
    cli_recording_pipe pipe;
    CLI_session session(&pipe);
    for (const char* line : {"test A", "subtest B", "label L"})
        ASSERT_TRUE(session.queue_line(line, "", 0));
    run_frames();
    // The report uses the current label, test and subtest to build the alert.
    CLI_test_report(&pipe, "E", "F", false, 0.0, "", 0);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].texts[0], "Test failed during \"L\"!");
    // The test and subtest names are joined with " > ".
    EXPECT_EQ(alerts.alerts[0].texts[3], "In test: A > B");
    EXPECT_EQ(alerts.alerts[0].file, "core/CLI/CLI_testing");

    // One "end" closes only the innermost open block (subtest B here) and also clears the label.
    ASSERT_TRUE(session.queue_line("end", "", 0));
    run_frames();
    EXPECT_EQ(CLI_subtest_name(), "");
    EXPECT_EQ(CLI_test_name(), "A");
    EXPECT_EQ(CLI_current_label(), "");
    // Another test while a subtest is open leaves the subtest.
    for (const char* line : {"subtest C", "test D"})
        ASSERT_TRUE(session.queue_line(line, "", 0));
    run_frames();
    EXPECT_EQ(CLI_test_name(), "D");
    EXPECT_EQ(CLI_subtest_name(), "C");
    // The first "end" closes subtest C and the second closes test D, which leaves both names
    // empty.
    ASSERT_TRUE(session.queue_line("end", "", 0));
    ASSERT_TRUE(session.queue_line("end", "", 0));
    run_frames();
    EXPECT_EQ(CLI_test_name(), "");
}

// The "script" line sends the script's output to the starting session's pipe. Once that session
// and pipe are destroyed, the rest of the script writes to standard output.
TEST_F(CLIScripts, AScriptStartedFromASessionWhosePipeGoesRunsToItsEndOnStandardOutput)
{
    const std::string path = script("long.txt", "echo first\nwait 1\necho second\necho third\n");
    auto pipe = std::make_unique<cli_recording_pipe>();
    auto session = std::make_unique<CLI_session>(pipe.get());
    ASSERT_TRUE(session->queue_line("script \"" + path + "\"", "", 0));
    // The wait is not over, so all 50 frames run and "second" has not been reached.
    std::string out = run_frames(); // the wait holds the script session
    EXPECT_NE(pipe->text.find("first\n"), std::string::npos) << pipe->text;
    EXPECT_EQ(out.find("first"), std::string::npos);

    // The session is destroyed before its pipe while the script session is still waiting on "wait
    // 1".
    session.reset();
    pipe.reset();
    // 1.5 seconds is past the one-second wait, so the remaining echoes run in the next frames.
    advance(1.5);
    out = run_frames();
    EXPECT_NE(out.find("Executing:     echo second\nsecond\n"), std::string::npos) << out;
    EXPECT_NE(out.find("third\n"), std::string::npos) << out;
    ASSERT_NE(CLI_script_session(), nullptr);
    EXPECT_TRUE(CLI_script_session()->idle());
}

TEST_F(CLIScripts, AFileWithAByteOrderMarkAndANulByteReadsEveryLine)
{
    const std::string path = folder.path() + "odd.txt";
    // The lines end in CRLF. A NUL byte sits inside the first body line.
    const char bytes[] = "\xEF\xBB\xBFI\r\n1000\r\nCLI_SCRIPT\r\necho one\0junk\r\necho two\r\n";
    // Subtracting 1 drops the literal's terminator while keeping the embedded NUL.
    std::ofstream(path, std::ios::binary) << std::string(bytes, sizeof bytes - 1);
    queue(path);
    const std::string out = run_frames();
    EXPECT_NE(out.find("Executing:     echo one\none\n"), std::string::npos) << out;
    EXPECT_NE(out.find("two\n"), std::string::npos) << out;
    // The NUL ends that line's text, so "junk" never reaches the command.
    EXPECT_EQ(out.find("junk"), std::string::npos) << out;
}

TEST_F(CLIScripts, AnUnreadableScriptRaisesTheFatalAlert)
{
    // A path that cannot be read raises a level-5 alert straight away from the queue call.
    CLI_queue_script_files(folder.path() + "missing.txt");
    ASSERT_FALSE(alerts.alerts.empty());
    EXPECT_EQ(alerts.alerts.back().level, 5);
    EXPECT_EQ(alerts.alerts.back().texts[0], "ERROR: unable to read command line script.");
    EXPECT_EQ(alerts.alerts.back().texts[1], folder.path() + "missing.txt");
}

} // namespace
