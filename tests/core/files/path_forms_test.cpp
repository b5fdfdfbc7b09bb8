/*
 * Tests the file layer's path and text helpers: which paths count as absolute, the absolute and
 * UTF-16 forms, the portable and native separator forms with non-UTF-8 bytes re-read in the system
 * code page, UTF-8 validity, the removal of characters illegal in names, and packing a date and
 * time into DOS form.
 */
#include "core/files/FILE_path_forms.h"

#include <gtest/gtest.h>

namespace {

TEST(PathForms, AbsolutePathTest)
{
    // Absolute means a leading slash or backslash, or a drive letter followed by a backslash. A
    // drive letter followed by a forward slash, or standing alone, is relative.
    struct {
        const char* path;
        bool absolute;
    } cases[] = {{"C:\\Temp", true}, {"/x", true}, {"\\x", true}, {"C:/Temp", false},
                 {"Temp/x", false},  {"", false},  {"C:", false}, {"C:\\", true}};
    for (const auto& c : cases)
        EXPECT_EQ(FILE_is_absolute_path(c.path), c.absolute) << c.path;
}

TEST(PathForms, AbsoluteAndWideForms)
{
    // The base folder is empty, so relative paths stay as they are.
    struct {
        std::string path, absolute;
    } cases[] = {{"C:/Temp", "C:/Temp"}, {"/x/y", "/x/y"}, {"Output/preferences/", "Output/preferences/"}};
    for (const auto& c : cases) {
        std::string p = c.path;
        FILE_make_path_absolute(p);
        EXPECT_EQ(p, c.absolute);
    }
    std::u16string wide;
    // Each multi-byte UTF-8 sequence here becomes one UTF-16 code unit.
    FILE_wide_path("/d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5", wide);
    EXPECT_EQ(wide, u"/d\u00e9j\u00e0/\u65e5");
}

TEST(PathForms, PortableAndNativeForms)
{
    struct {
        // A colon not followed by a backslash becomes a separator. The portable form keeps the
        // backslash right after a drive letter and uses slashes elsewhere, while the native form
        // uses backslashes throughout.
        std::string path, portable, native;
    } cases[] = {
        {"C:\\A\\B:C", "C:\\A/B/C", "C:\\A\\B\\C"},
        {"a:b\\c", "a/b/c", "a\\b\\c"},
        {"Custom Data/x.txt", "Custom Data/x.txt", "Custom Data\\x.txt"},
        {"D:\\", "D:\\", "D:\\"},
        // Valid UTF-8 stays byte for byte apart from the separators.
        {"Fran\xC3\xA7" "ais\\\xE6\x97\xA5\xE6\x9C\xAC", "Fran\xC3\xA7" "ais/\xE6\x97\xA5\xE6\x9C\xAC",
         "Fran\xC3\xA7" "ais\\\xE6\x97\xA5\xE6\x9C\xAC"},
        // A lone 0xE9 is re-read in the system code page: e acute.
        {"caf\xE9\\x", "caf\xC3\xA9/x", "caf\xC3\xA9\\x"},
        // 0x80 is the euro sign in that code page.
        {"\x80", "\xE2\x82\xAC", "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        std::string portable = c.path, native = c.path;
        FILE_make_portable_path(portable);
        FILE_make_native_path(native);
        EXPECT_EQ(portable, c.portable) << c.path;
        EXPECT_EQ(native, c.native) << c.path;
    }
}

TEST(PathForms, Utf8Validity)
{
    struct {
        std::string text;
        bool valid;
    } cases[] = {{"", true},
                 {"plain", true},
                 {"\xC3\xA9", true},
                 {"\xF0\x9F\x98\x80", true},
                 {"\xC3", false},         // lead byte at the end
                 {"\xE6\x97", false},     // cut short
                 {"\xE9t\xE9", false},    // Latin-1
                 {"\x80", false},         // continuation byte alone
                 {"\xF8\x80\x80\x80\x80", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FILE_is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(PathForms, IllegalNameCharacters)
{
    EXPECT_EQ(FILE_remove_illegal_name_chars("a/b:c?~"), "abc");
    // The length 9 keeps the embedded NUL, which is removed with the other reserved characters.
    EXPECT_EQ(FILE_remove_illegal_name_chars(std::string("<x>\\\"|*\0y", 9)), "xy");
    EXPECT_EQ(FILE_remove_illegal_name_chars("test name-1.txt"), "test name-1.txt");
}

TEST(PathForms, DosDateTime)
{
    // Worked example for the first case: year 124 is 44 years after 1980, so the date half is
    // 44<<9 | 1<<5 | 1 = 0x5821, with the month counted from 0 and stored plus one. The time half
    // is 12<<11 | 30<<5 | 45/2 = 0x63D6, with the seconds halved. Year 207 is the last that fits,
    // and any field out of range gives 0.
    struct {
        int s, m, h, d, mon, y;
        std::uint32_t expected;
    } cases[] = {
        {45, 30, 12, 1, 0, 124, 0x582163D6u}, // 1 January 2024 12:30:45
        {45, 30, 12, 1, 0, 2024, 0},          // a year, not years since 1900
        {0, 0, 0, 1, 0, 80, 0x00210000u},     // 1 January 1980
        {0, 0, 0, 1, 0, 24, 0x58210000u},     // below 80 counts from 2000
        {59, 59, 23, 31, 11, 207, 0xFF9FBF7Du},
        {60, 0, 0, 1, 0, 124, 0},
        {0, 60, 0, 1, 0, 124, 0},
        {0, 0, 24, 1, 0, 124, 0},
        {0, 0, 0, 0, 0, 124, 0},
        {0, 0, 0, 32, 0, 124, 0},
        {0, 0, 0, 1, 12, 124, 0},
        {0, 0, 0, 1, -1, 124, 0},
        {0, 0, 0, 1, 0, 208, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FILE_dos_date_time(c.s, c.m, c.h, c.d, c.mon, c.y), c.expected)
            << c.y << "-" << c.mon << "-" << c.d << " " << c.h << ":" << c.m << ":" << c.s;
}

} // namespace
