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

    // The recorded arguments, waiting up to 5 s for the program to run.
    static std::string recorded(const fs::path& program)
    {
        fs::path args = program.string() + ".args";
        for (int i = 0; i < 250 && !fs::exists(args); ++i)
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
