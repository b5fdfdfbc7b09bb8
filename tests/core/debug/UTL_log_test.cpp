/*
 * Tests the installer log by writing through UTL_log_printf or UTL_log_write_unprefixed, then
 * reading the whole file back and comparing bytes. Each line is the running time, a one-letter
 * level, the category and the message, and it ends in exactly one newline. The LogFile fixture
 * opens the log in a fresh temporary folder. hook_fills replaces the time source, the stdout echo
 * and the system queries so that output is fixed, and TearDown clears these fills so none carries
 * into the next test.
 */
#include "core/debug/UTL_log.h"

#include "support/hook_fills.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Opens the log in a private folder and closes it at the end of the test.
class LogFile : public testing::Test {
protected:
    // false asks for a real log file; LockOnlyOpenWritesNothing shows that true creates no file.
    void SetUp() override { UTL_log_open_files(folder.path().c_str(), false); }
    void TearDown() override
    {
        // This runs even after a test has already closed the log, so a second close is expected to
        // do nothing.
        UTL_log_close();
        hooks.clear();
    }
    // The file is read while the log is still open, so every test using this expects each printed
    // line to be in the file once the call returns.
    std::string contents() const { return read_whole_file(folder.path() + "Skyloom Installer Log.txt"); }

    scoped_temp_folder folder;
    hook_fills hooks;
};

// getline drops each newline, and a final newline yields no empty trailing element, so the count
// equals the number of written lines.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Levels 0 to 3 give D, I, W and E, and any level above 3 also gives E. An empty category still
// keeps its slash, and an embedded newline gets no second prefix.
TEST_F(LogFile, LinesCarryTimeLevelAndTagAndEndInOneNewline)
{
    struct {
        int level;
        const char* category;
        const char* message;
        const char* expected;
    } const cases[] = {
        {0, "INS", "hello", "0:00:00.000 D/INS: hello\n"},
        {1, "GFX/VK", "%s\n", "0:00:00.000 I/GFX/VK: %s\n"}, // literal text, one newline only
        {2, "", "no tag", "0:00:00.000 W/: no tag\n"},
        {3, "XYZ", "", "0:00:00.000 E/XYZ: \n"},
        {7, "SYS", "any level above 3 is an error", "0:00:00.000 E/SYS: any level above 3 is an error\n"},
        {0, "WIZ", "first\nsecond", "0:00:00.000 D/WIZ: first\nsecond\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        // Passing the message through "%s" keeps a % in it literal. The message's own trailing
        // newline ends the line instead of being doubled.
        UTL_log_printf(c.level, c.category, "%s", c.message);
        expected += c.expected;
    }
    // A format that ends in a newline still gives one newline, not two.
    UTL_log_printf(1, "DLG", "%s\n", "formatted");
    expected += "0:00:00.000 I/DLG: formatted\n";
    EXPECT_EQ(contents(), expected);
}

TEST_F(LogFile, RunningTimeComesFromTheFrameTimer)
{
    // 3725.5 s is 1 h, 2 min and 5.5 s, so the result is 1:02:05.500: hours are not padded and
    // milliseconds take three digits.
    hooks.fill(UTL_log_elapsed_seconds, [] { return 3725.5; });
    UTL_log_printf(1, "SYS", "late");
    EXPECT_EQ(contents(), "1:02:05.500 I/SYS: late\n");
}

// The prefix plus 9000 bytes exceeds 8192, so the first line is cut to 8192 bytes with its newline
// at index 8191. The next line starting at 8192 shows that no remainder of the cut spills over.
TEST_F(LogFile, OverlongMessageIsCutToOneLineOf8192Bytes)
{
    std::string message(9000, 'x');
    UTL_log_printf(1, "SYS", "%s", message.c_str());
    UTL_log_printf(1, "SYS", "after");
    std::string text = contents();
    ASSERT_GT(text.size(), 8192u);
    EXPECT_EQ(text[8191], '\n');
    EXPECT_EQ(text.find('\n'), 8191u);
    EXPECT_EQ(text.substr(8192), "0:00:00.000 I/SYS: after\n");
}

// The 19-byte prefix, 8172 'y' and one newline make exactly 8192 bytes, so the newline fits in the
// last byte and nothing is cut or added.
TEST_F(LogFile, MessageEndingExactlyAtTheBufferKeepsItsNewline)
{
    const std::string prefix = "0:00:00.000 I/SYS: ";
    std::string message(8192 - prefix.size() - 1, 'y');
    message += '\n';
    UTL_log_printf(1, "SYS", "%s", message.c_str());
    std::string text = contents();
    EXPECT_EQ(text.size(), 8192u);
    EXPECT_EQ(text, prefix + message);
}

// Lines of different threads may interleave, but each line must parse whole, and each thread's own
// lines must keep their order.
TEST_F(LogFile, ConcurrentWritersLeaveEveryLineWholeAndInOrder)
{
    constexpr int threads = 8;
    constexpr int lines_per_thread = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < lines_per_thread; ++i)
                UTL_log_printf(1, "TEST", "thread %d line %d payload-%032d", t, i, i);
        });
    for (std::thread& writer : writers)
        writer.join();

    // 16000 lines of about 75 bytes: far more than the four staging buffers hold.
    std::vector<std::string> lines = split_lines(contents());
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * lines_per_thread));
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1, payload = -1;
        // sscanf returns 3 only if the whole line matches, so a line torn by another writer stops
        // here.
        ASSERT_EQ(std::sscanf(line.c_str(), "0:00:00.000 I/TEST: thread %d line %d payload-%d", &t, &i, &payload), 3)
            << line;
        ASSERT_TRUE(t >= 0 && t < threads);
        // next[t] is the index each thread must write next, so a line that is missing, repeated or
        // out of order shows up as a mismatch.
        EXPECT_EQ(i, next[t]) << line;
        EXPECT_EQ(payload, i);
        next[t] = i + 1;
    }
    // Every thread must have reached its last line, which proves no line was lost.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], lines_per_thread);
}

// After close, both formatted and unprefixed writes are dropped, and the earlier line stays in the
// file.
TEST_F(LogFile, NothingIsWrittenAfterClose)
{
    UTL_log_printf(1, "SYS", "kept");
    UTL_log_close();
    UTL_log_printf(1, "SYS", "dropped");
    UTL_log_write_unprefixed("dropped too\n");
    EXPECT_EQ(contents(), "0:00:00.000 I/SYS: kept\n");
}

// Unprefixed text is written as given, with no time, level or added newline, in call order between
// the lines.
TEST_F(LogFile, UnprefixedTextFollowsTheLinesStoredBeforeIt)
{
    UTL_log_printf(1, "SYS", "one");
    UTL_log_write_unprefixed("\t'--os'='LIN'\n");
    UTL_log_printf(1, "SYS", "two");
    EXPECT_EQ(contents(), "0:00:00.000 I/SYS: one\n\t'--os'='LIN'\n0:00:00.000 I/SYS: two\n");
}

TEST_F(LogFile, EchoWritesTheSameBytesToStandardOutput)
{
    // With the echo hook on, stdout gets the same bytes as the file.
    hooks.fill(UTL_log_echo_to_stdout, [] { return true; });
    testing::internal::CaptureStdout();
    UTL_log_printf(2, "NET", "echoed %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "0:00:00.000 W/NET: echoed 7\n");
    EXPECT_EQ(contents(), out);
}

// The pieces are matched in order rather than as the exact text, because dates and machine figures
// vary. The hooks fix the CPU text and capture the operating-system text and memory class. A false
// 64-bit flag would store "32", so the checks at the end also prove that true was passed.
TEST_F(LogFile, HeaderDescribesProgramSystemAndMemory)
{
    std::string os_text;
    int memory_class = -1;
    hooks.fill(UTL_log_processor_description, [] { return std::string("Test CPU - Speed: 3.0 GHz - Cores: 4"); })
        .fill(UTL_log_set_operating_system,
              [&](bool is_64bit, const std::string& text) { os_text = is_64bit ? text : "32"; })
        .fill(UTL_log_set_memory_class, [&](int value) { memory_class = value; })
        .fill(UTL_log_file_system_case_sensitive, [] { return false; });
    UTL_log_write_header();
    std::string text = contents();

    const char* in_order[] = {
        "Installer log.txt for Skyloom Installer 5.2.1-r1 (cf1d738f5fd8a8f5740f775277d220cbff88f381)\n",
        "Compiled on ",
        "\nInstaller Started on ",
        "\n\nThis log file is generated automatically by Quillon Research applications and contains diagnostics "
        "about your graphics hardware, installation, and any error conditions.\n",
        "If you need to contact tech support or file a bug, please send us this file. NOTE: this file is rewritten "
        "every time you start ANY of your Weftcore applications.\n\n",
        "Linux ",
        "This is a 64-bit version of Linux.\n",
        "CPU type: Test CPU - Speed: 3.0 GHz - Cores: 4\n          Microcode ",
        "Physical Memory (total for computer): ",
        "Maximum Virtual Memory (for Skyloom only): ",
        "\nWeftcore folder:'', case sensitive=0\n\n",
    };
    // at moves past each piece that is found, so every later piece must appear after it.
    size_t at = 0;
    for (const char* piece : in_order) {
        size_t found = text.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
        at = found + std::strlen(piece);
    }
    // The header ends in a blank line.
    EXPECT_EQ(text.compare(text.size() - 2, 2, "\n\n"), 0);
    // The start time is the C library's 24-character date form.
    size_t started = text.find("Started on ") + std::strlen("Started on ");
    // The C library's asctime-style form is 24 characters before its newline.
    EXPECT_EQ(text.find('\n', started) - started, 24u);
    EXPECT_EQ(os_text.rfind("LIN", 0), 0u);
    EXPECT_NE(os_text.find("_64_64bit"), std::string::npos);
    EXPECT_GT(memory_class, 0);
}

// The folder keeps everything up to and including the last '/'. A value without one is returned
// whole, so "mylog" stays "mylog", not empty.
TEST(LogFolder, PathSelectsTheFolderUpToItsLastSeparator)
{
    struct {
        const char* value;
        const char* folder;
    } const cases[] = {
        {"D:/logs/my.txt", "D:/logs/"},
        {"/var/tmp/logs/", "/var/tmp/logs/"},
        {"/var/tmp/logs", "/var/tmp/"},
        {"mylog", "mylog"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UTL_log_folder_from_path(c.value), c.folder) << c.value;
}

// The folder is passed without a trailing separator, and the log path still gains one. The earlier
// content is replaced, not appended to.
TEST(LogFolder, FileIsCreatedAnewInTheFolder)
{
    scoped_temp_folder folder;
    std::string path = folder.path() + "Skyloom Installer Log.txt";
    {
        std::ofstream old(path);
        old << "old run\n";
    }
    std::string without_slash = folder.path().substr(0, folder.path().size() - 1);
    UTL_log_open_files(without_slash.c_str(), false);
    EXPECT_EQ(UTL_log_file_path(), path);
    UTL_log_printf(1, "SYS", "new run");
    UTL_log_close();
    EXPECT_EQ(read_whole_file(path), "0:00:00.000 I/SYS: new run\n");
}

// true opens only the lock: no log file is created and printed lines are dropped.
TEST(LogFolder, LockOnlyOpenWritesNothing)
{
    scoped_temp_folder folder;
    UTL_log_open_files(folder.path().c_str(), true);
    UTL_log_printf(1, "SYS", "dropped");
    UTL_log_close();
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "Skyloom Installer Log.txt"));
}

// Sizes just above a boundary move up a class (1024 gives 1, 1025 gives 2; 4096 gives 4, 4097
// gives 6). 0 gives 1, and anything past 131072 gives 0.
TEST(LogMemoryClass, PhysicalMegabytesMapToClasses)
{
    struct {
        std::uint64_t megabytes;
        int memory_class;
    } const cases[] = {{0, 1},      {1024, 1},   {1025, 2},    {3072, 3},     {4096, 4},     {4097, 6},
                       {8192, 8},   {8193, 16},  {32768, 32},  {65536, 64},   {131072, 128}, {131073, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(UTL_log_memory_class(c.megabytes), c.memory_class) << c.megabytes;
}

} // namespace
