/*
 * Exercises xmap_class, a cursor-based scanner over bytes from a file, a byte range of a file, a
 * built-in resource named with "RESOURCE:", or a caller's buffer. It also covers the GUI_RES
 * lookup helpers that resolve those resource names. Each test writes its input with
 * files_test_folder, opens it and then drives the readers (lines, words, integers, decimals,
 * keywords, remaining-byte checks), checking the returned values and where the cursor ends up.
 * Alerts and log output are collected by the files_test_alerts and files_test_log fixtures, so
 * tests can require that an open raised none or exactly the expected ones.
 */
#include "core/files/xmap_class.h"

#include "core/files/FILE_support_address.h"
#include "core/files/GUI_RES.h"
#include "files_test_folder.h"

#include <gtest/gtest.h>

TEST(XmapClass, OpensFilesRangesAndResources)
{
    files_test_folder dir;
    files_test_alerts alerts;

    // Four ways to end up closed: default construction, an empty path, a resource name GUI_RES
    // cannot find, and a file that does not exist; the check at the end shows that none of them
    // raised an alert.
    xmap_class empty;
    EXPECT_FALSE(empty.is_open());
    xmap_class from_empty_path("");
    EXPECT_FALSE(from_empty_path.is_open());
    xmap_class absent("RESOURCE:no such asset.png");
    EXPECT_FALSE(absent.is_open());
    xmap_class missing(dir / "missing.txt");
    EXPECT_FALSE(missing.is_open());

    // dir.make writes the file and returns its path, which is why the range below can reopen it as
    // dir / "f.txt".
    xmap_class whole(dir.make("f.txt", "0123456789"));
    ASSERT_TRUE(whole.is_open());
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "0123456789");
    // Offset 3 and length 4 select bytes 3 to 6 of "0123456789", giving "3456"; the cursor starts
    // at the start of the range, not of the file.
    xmap_class range(dir / "f.txt", 3, 4);
    ASSERT_TRUE(range.is_open());
    EXPECT_EQ(std::string(range.begin(), range.end()), "3456");
    EXPECT_EQ(range.cursor(), range.begin());
    EXPECT_EQ(range.path(), dir / "f.txt");

    int size = 0;
    // The upper-case lookup still resolves "palette.png" below because resource names ignore case;
    // begin() equals this pointer, so a resource is scanned where it lies instead of being read
    // into new memory.
    const unsigned char* palette = GUI_RES_find("PALETTE.PNG", &size);
    ASSERT_NE(palette, nullptr);
    xmap_class resource("RESOURCE:palette.png");
    ASSERT_TRUE(resource.is_open());
    EXPECT_EQ(resource.begin(), reinterpret_cast<const char*>(palette));
    EXPECT_EQ(resource.end() - resource.begin(), size);

    // After close has_more is false, so any reader loop that tests has_more ends at once.
    resource.close();
    EXPECT_FALSE(resource.is_open());
    EXPECT_FALSE(resource.has_more());
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST(XmapClass, ScansBytesHeldInMemoryUnderAName)
{
    files_test_folder dir;
    const std::string bytes = "HEAD 42\nrest";
    xmap_class memory;
    // map(name, data, size) borrows the caller's bytes and returns the data pointer itself; end()
    // is data plus size.
    ASSERT_EQ(memory.map("RESOURCE:palette.png", bytes.data(), bytes.size()), bytes.data());
    EXPECT_EQ(memory.path(), "RESOURCE:palette.png"); // the name only labels the bytes
    EXPECT_EQ(memory.end(), bytes.data() + bytes.size());
    // The space after HEAD lets the keyword match even with line ends refused, and read_int then
    // skips that space to read 42.
    EXPECT_TRUE(memory.match_keyword("HEAD", false));
    EXPECT_EQ(memory.read_int(), 42);

    // Mapping a file afterwards, and closing, leave the borrowed bytes alone.
    ASSERT_NE(memory.map(dir.make("f.txt", "file")), nullptr);
    EXPECT_EQ(std::string(memory.begin(), memory.end()), "file");
    memory.map("again", bytes.data(), 4);
    memory.close();
    EXPECT_EQ(bytes, "HEAD 42\nrest");

    xmap_class nothing;
    // A null buffer is refused even with a nonzero size, and the object stays closed.
    EXPECT_EQ(nothing.map("none", nullptr, 10), nullptr);
    EXPECT_FALSE(nothing.is_open());
    xmap_class empty;
    // A zero-length buffer still opens: is_open and has_more differ here, one saying a mapping
    // exists and the other that bytes remain.
    ASSERT_NE(empty.map("empty", bytes.data(), 0), nullptr);
    EXPECT_TRUE(empty.is_open());
    EXPECT_FALSE(empty.has_more());
}

TEST(XmapClass, ReportsRangesItCannotMap)
{
    files_test_folder dir;
    const std::string path = dir.make("f.txt", "0123456789");
    files_test_log log;

    // Capture has to start before construction, since the message is printed from the constructor.
    testing::internal::CaptureStdout();
    xmap_class past_end(path, 5, 10);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(past_end.is_open());
    EXPECT_NE(out.find("Failed to map file " + path + "\n"), std::string::npos) << out;

    // A zero length does not rescue an offset outside the file.
    xmap_class outside(path, 70000, 0);
    EXPECT_FALSE(outside.is_open());
    EXPECT_NE(log.text().find("Warning: Cannot map '" + path + "': requested range 70000 +0 is outside the file\n"),
              std::string::npos);
}

TEST(XmapClass, BadDirectoryCharactersInRelativePaths)
{
    struct row {
        const char* path;
        std::size_t alerts;
    };
    for (const row& r : {row{"folder\\file.txt", 1}, row{"a\\b:c", 2}, row{"C:\\x/y:z\\w", 0}, row{"/abs\\x:y", 0},
                         row{"RESOURCE:a\\b", 0}, row{"plain/file.txt", 0}}) {
        files_test_alerts alerts;
        // The alerts come from construction alone, and these files need not exist.
        xmap_class x(r.path);
        ASSERT_EQ(alerts.alerts.size(), r.alerts) << r.path;
        for (const auto& alert : alerts.alerts) {
            EXPECT_EQ(alert.text1, "Skyloom received a bad directory character. Skyloom only uses '/'!");
            EXPECT_EQ(alert.text2, "The path in question is:");
            EXPECT_EQ(alert.text3, r.path);
            EXPECT_EQ(alert.level, 5);
        }
    }
}

TEST(XmapClass, WordsAndRestsOfLines)
{
    files_test_folder dir;
    xmap_class x(dir.make("t.txt", "abc  \r\n\r\n  next  one two\n\n"));
    std::string text;
    x.read_rest_of_line(&text);
    EXPECT_EQ(text, "abc  ");
    EXPECT_EQ(*x.cursor(), 'n');

    // read_word stops at the first blank after a word and skips leading blanks before the next
    // one: after "one" the cursor is on the single space, and after "two" it is on the line end.
    x.read_word(&text);
    EXPECT_EQ(text, "next");
    EXPECT_TRUE(x.at_blank());
    x.read_word(&text);
    EXPECT_EQ(text, "one");
    EXPECT_EQ(*x.cursor(), ' ');
    x.read_word(&text);
    EXPECT_EQ(text, "two");
    EXPECT_TRUE(x.at_line_end());
    // At a line end the rest is empty, and the two trailing line ends are consumed; at the end of
    // data at_line_end still holds and read_word gives an empty word.
    x.read_rest_of_line(&text);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(x.has_more());
    EXPECT_TRUE(x.at_line_end());
    x.read_word(&text);
    EXPECT_EQ(text, "");
}

TEST(XmapClass, ReadLineStepsOverOneLineEnd)
{
    files_test_folder dir;
    xmap_class x(dir.make("t.txt", std::string("  one\r\ntwo\rthree\n\nfour\0five\r\n", 29)));
    std::vector<std::string> lines;
    while (x.has_more()) {
        std::string line;
        x.read_line(line);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "", "four", "five"}));

    xmap_class y(dir.make("u.txt", "abcdef\nnext\n"));
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With room for 4 the buffer gets 3 characters and a terminator; the rest of the line
    // ("def\n") is still consumed, leaving the cursor on the 'n' of "next".
    y.read_line(buffer, 4);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(*y.cursor(), 'n');
    // Called through the FileInterface base reference, a buffer of 1 holds only the terminator,
    // yet the whole line "next\n" is consumed, leaving nothing.
    FileInterface& file = y;
    file.read_line(buffer, 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(file.has_more());
}

TEST(XmapClass, Integers)
{
    files_test_folder dir;
    struct row {
        std::string text;
        int value;
        char cursor_on; // 0: at the end
    };
    // read_int skips spaces and any run of sign characters, where the last sign counts ("-+4" is
    // 4). A sign followed by a space yields 0, and it does not cross a line end. Overflow wraps,
    // so 2147483648 comes back as the minimum int. Every character counts as a digit, so 'x' adds
    // 120 - 48 = 72 and then 72 * 10 + 1 = 721.
    const row rows[] = {
        {"+12 Version", 12, ' '},
        {"  ++3", 3, 0},
        {"12abc", 12, 'a'},
        {"-7\n", -7, '\n'},
        {"- 5", 0, ' '},
        {"99999999999 x", 1215752191, ' '},   // out of range: wraps
        {"-2147483648", -2147483647 - 1, 0},
        {"2147483648", -2147483647 - 1, 0},    // lenient, wrapped
        {"\n5", 0, '\n'},
        {"\r\n5", 0, '\r'},
        {"-+4", 4, 0},
        {"1a", 1, 'a'},
        {"x1", 721, 0},                       // lenient: every character counts as a digit
    };
    for (const row& r : rows) {
        xmap_class x(dir.make("n.txt", r.text));
        EXPECT_EQ(x.read_int(), r.value) << r.text;
        if (r.cursor_on) {
            // When the data is used up there is no character to dereference, so 0 is compared
            // instead.
            EXPECT_EQ(x.has_more() ? *x.cursor() : 0, r.cursor_on) << r.text;
        } else {
            EXPECT_FALSE(x.has_more()) << r.text;
        }
    }
}

TEST(XmapClass, DecimalNumbers)
{
    files_test_folder dir;
    // read_float takes a sign, an optional fraction ("7." is 7) and the spaces between numbers;
    // after the last one the cursor is left on the '\n', not past it.
    xmap_class x(dir.make("f.txt", " -12.5 3 +0.25 7. 1.0625\n"));
    EXPECT_FLOAT_EQ(x.read_float(), -12.5f);
    EXPECT_FLOAT_EQ(x.read_float(), 3.0f);
    EXPECT_FLOAT_EQ(x.read_float(), 0.25f);
    EXPECT_FLOAT_EQ(x.read_float(), 7.0f);
    EXPECT_FLOAT_EQ(x.read_float(), 1.0625f);
    EXPECT_TRUE(x.at_line_end());
}

TEST(XmapClass, Keywords)
{
    files_test_folder dir;
    struct row {
        std::string text;
        bool line_end_allowed;
        char terminator;
        bool matched;
        std::ptrdiff_t cursor_after; // cursor offset afterwards
    };
    // Matching is exact and case-sensitive; the keyword must be followed by a blank, by the given
    // terminator, or by a line end or end of data when those are allowed. A tab counts as a blank,
    // a NUL as an end, and "\r\n" is refused when line ends are not allowed. Skipped leading
    // spaces stay skipped on failure (cursor 2), and on success the cursor sits just past the
    // keyword, on the '=' when that is the terminator.
    const row rows[] = {
        {"SERVERS list", true, 0, true, 7},  {"  SERVERS\n", true, 0, true, 9}, {"SERVERS\tx", false, 0, true, 7},
        {"SERVERS", true, 0, true, 7},        {"SERVERS", false, 0, false, 0},   {"SERVERS\r\n", false, 0, false, 0},
        {"SERVERSX", true, 0, false, 0},      {"  SERVERSX", true, 0, false, 2}, {"SERVERS=1", true, '=', true, 7},
        {"SERVERS=1", true, 0, false, 0},     {"servers ", true, 0, false, 0},   {"SERV", true, 0, false, 0},
        {std::string("SERVERS\0", 8), true, 0, true, 7},
    };
    for (const row& r : rows) {
        xmap_class x(dir.make("k.txt", r.text));
        EXPECT_EQ(x.match_keyword("SERVERS", r.line_end_allowed, r.terminator), r.matched) << r.text;
        EXPECT_EQ(x.cursor() - x.begin(), r.cursor_after) << r.text;
    }
}

TEST(XmapClass, CheckRemainingAlertsAtTheEnd)
{
    files_test_folder dir;
    files_test_alerts alerts;
    xmap_class x(dir.make("b.bin", "abc"));
    // check_remaining(n) holds when at least n bytes remain from the cursor: "abc" passes for 3
    // and fails for 4, raising one level-1 alert that names the file and the support address.
    EXPECT_TRUE(x.check_remaining(3));
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(x.check_remaining(4));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].text1, "Trying to scan beyond the end of the file!");
    EXPECT_EQ(alerts.alerts[0].text2, dir / "b.bin");
    EXPECT_EQ(alerts.alerts[0].text3,
              std::string("Please report this to Skyloom technical support via ") + FILE_support_address() + ".");
    EXPECT_EQ(alerts.alerts[0].text4, "Be sure to include the file you were trying to read.");
    EXPECT_EQ(alerts.alerts[0].level, 1);

    xmap_class closed;
    // A closed mapping fails any request and still alerts.
    EXPECT_FALSE(closed.check_remaining(1));
    EXPECT_EQ(alerts.alerts.size(), 2u);

    // The address follows the one the host settings install.
    FILE_set_support_address("http://127.0.0.1:8080/_lookup_12_/installer_support_400.html");
    EXPECT_FALSE(x.check_remaining(4));
    FILE_set_support_address("");
    ASSERT_EQ(alerts.alerts.size(), 3u);
    EXPECT_EQ(alerts.alerts[2].text3, "Please report this to Skyloom technical support via "
                                      "http://127.0.0.1:8080/_lookup_12_/installer_support_400.html.");
}

TEST(GuiRes, ResourcePaths)
{
    struct row {
        std::string path;
        bool resource;
        std::string after;
    };
    // Only the exact upper-case "RESOURCE:" at position 0 is stripped, returning true; "RESOURCE:"
    // alone becomes empty and still counts as a resource. Any other spelling returns false and
    // leaves the path as it was.
    for (const row& r : {row{"RESOURCE:French.txt", true, "French.txt"}, row{"resource:French.txt", false, "resource:French.txt"},
                         row{"RESOURCE", false, "RESOURCE"}, row{"RESOURCE:", true, ""},
                         row{"/RESOURCE:x", false, "/RESOURCE:x"}}) {
        std::string path = r.path;
        EXPECT_EQ(GUI_RES_strip_prefix(path), r.resource) << r.path;
        EXPECT_EQ(path, r.after);
    }
}

TEST(GuiRes, LookupIgnoresCase)
{
    // Both spellings must give the same pointer and size, and the bytes start with the PNG
    // signature.
    int lower_size = -1, upper_size = -1;
    const unsigned char* lower = GUI_RES_find("palette.png", &lower_size);
    const unsigned char* upper = GUI_RES_find("PALETTE.PNG", &upper_size);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower_size, upper_size);
    EXPECT_GT(lower_size, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lower), 4), "\x89PNG");
    EXPECT_TRUE(GUI_RES_exists("Palette.Png"));

    // A failed lookup returns null and leaves the size argument alone, so 77 survives; exists
    // matches whole names only, so "palette" without its extension is false.
    int untouched = 77;
    EXPECT_EQ(GUI_RES_find("", &untouched), nullptr);
    EXPECT_EQ(GUI_RES_find("no such asset", &untouched), nullptr);
    EXPECT_EQ(untouched, 77);
    EXPECT_FALSE(GUI_RES_exists(""));
    EXPECT_FALSE(GUI_RES_exists("palette"));
}
