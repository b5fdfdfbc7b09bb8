// Opening documents and links: arguments reach the program literally, never
// through a shell, and only web addresses or existing files are opened.
#include "core/platform/platform_open.h"
#include "core/platform/win32_platform_services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A folder with a recorder program that writes its arguments, one a line,
// to "<program>.args".
class OpenTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("skyloom-open-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_recorder = write_recorder("recorder");
        m_saved_opener = platform::opener_program();
        platform::set_opener_program(m_recorder.string());
    }
    void TearDown() override
    {
        platform::set_opener_program(m_saved_opener);
        fs::remove_all(m_dir);
    }

    fs::path write_recorder(const std::string& name)
    {
        fs::path program = m_dir / name;
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

    // The recorded arguments, waiting up to a minute for the program to run:
    // a process of its own, slow to start on a loaded machine.
    static std::string recorded(const fs::path& program)
    {
        fs::path args = program.string() + ".args";
        for (int i = 0; i < 3000 && !fs::exists(args); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(args);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
    fs::path m_recorder;
    std::string m_saved_opener;
};

} // namespace

// A shell would expand $T to the test folder and run the touch.
TEST_F(OpenTest, ShellCharactersInAPathArePassedLiterally)
{
    setenv("T", m_dir.c_str(), 1);
    fs::create_directories(m_dir / "doc; touch $T");
    fs::path document = m_dir / "doc; touch $T" / "pwned";
    std::ofstream(document) << "text";
    ASSERT_TRUE(win32_shell_open_ansi(document.c_str()));
    EXPECT_EQ(recorded(m_recorder), document.string() + "\n");

    fs::remove(m_recorder.string() + ".args");
    const std::string link = "https://example.invalid/a?b=$(touch $T/pwned);touch $T/pwned";
    ASSERT_TRUE(win32_shell_open_ansi(link.c_str()));
    EXPECT_EQ(recorded(m_recorder), link + "\n");
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    unsetenv("T");
}

TEST_F(OpenTest, ProgramsRunDirectlyWithTheirParameterAsOneArgument)
{
    setenv("T", m_dir.c_str(), 1);
    fs::create_directories(m_dir / "prog; touch $T");
    fs::path program = write_recorder("prog; touch $T/pwned");
    ASSERT_TRUE(win32_shell_open(program.c_str(), "--x \"y\" ; touch $T/pwned"));
    EXPECT_EQ(recorded(program), "--x \"y\" ; touch $T/pwned\n");

    fs::path bare = write_recorder("bare");
    ASSERT_TRUE(win32_shell_open(bare.c_str(), nullptr));
    EXPECT_EQ(recorded(bare), "\n") << "no arguments at all";
    EXPECT_FALSE(fs::exists(m_dir / "pwned"));
    EXPECT_FALSE(fs::exists(m_recorder.string() + ".args")) << "programs do not go through the opener";
    unsetenv("T");
}

TEST_F(OpenTest, LocalNamesAreHandedOnAbsolute)
{
    fs::path document = m_dir / "-h";
    std::ofstream(document) << "text";
    fs::path saved = fs::current_path();
    fs::current_path(m_dir);
    bool opened = win32_shell_open_ansi("-h");
    fs::current_path(saved);
    ASSERT_TRUE(opened);
    EXPECT_EQ(recorded(m_recorder), document.string() + "\n");
}

TEST_F(OpenTest, RefusesWhatIsNeitherAWebAddressNorAnExistingFile)
{
    const char* refused[] = {"", "ftp://example.invalid/file", "javascript:alert(1)", "file:///etc/hostname",
                             "HTTP//example.invalid", "/no/such/file/anywhere", "mailto:someone@example.invalid"};
    for (const char* target : refused)
        EXPECT_FALSE(win32_shell_open_ansi(target)) << target;
    EXPECT_FALSE(win32_shell_open_ansi(nullptr));
    EXPECT_FALSE(win32_shell_open("/no/such/program", "x"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(m_recorder.string() + ".args"));
}

TEST_F(OpenTest, MissingOpenerReportsFailure)
{
    platform::set_opener_program((m_dir / "no-such-opener").string());
    EXPECT_FALSE(win32_shell_open_ansi("https://example.invalid/"));
}

// The joined-output form: what the program writes on either stream, in
// order, and how it ended; the arguments reach it as they are.
TEST_F(OpenTest, JoinedOutputHoldsBothStreamsInOrderAndHowTheProgramEnded)
{
    struct row {
        std::vector<std::string> arguments;
        std::string output;
        bool exited;
        int status;
    };
    const row rows[] = {
        {{"-c", "echo out; echo err >&2; echo more; exit 3"}, "out\nerr\nmore\n", true, 3},
        {{"-c", "printf '%s\\n' \"$0\"", "$(id); a|b"}, "$(id); a|b\n", true, 0},
        {{"-c", "echo partial; kill -9 $$"}, "partial\n", false, 9},
        // Standard input is empty: a program reading it ends at once.
        {{"-c", "cat; echo done"}, "done\n", true, 0},
    };
    for (const row& r : rows) {
        platform::spawn_outcome outcome = platform::spawn_program("sh", r.arguments, platform::spawn_joined_output);
        EXPECT_TRUE(outcome.started) << r.arguments.back();
        EXPECT_EQ(outcome.output, r.output) << r.arguments.back();
        EXPECT_EQ(outcome.exited, r.exited) << r.arguments.back();
        EXPECT_EQ(outcome.status, r.status) << r.arguments.back();
    }

    // A name that is no program is not started, through PATH or as a path.
    for (const std::string& missing : {std::string("skyloom-no-such-program"), (m_dir / "none").string(),
                                       std::string()}) {
        platform::spawn_outcome outcome = platform::spawn_program(missing, {}, platform::spawn_joined_output);
        EXPECT_FALSE(outcome.started) << missing;
        EXPECT_TRUE(outcome.output.empty()) << missing;
    }

    // A large output is read while the program writes it (a pipe holds 64 KiB).
    platform::spawn_outcome big =
        platform::spawn_program("sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x"}, platform::spawn_joined_output);
    EXPECT_EQ(big.output, std::string(300000, 'x'));
    EXPECT_TRUE(big.exited);
}
