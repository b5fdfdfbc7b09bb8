#include "core/utils/UTL_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

std::string from_utf16(std::u16string_view wide)
{
    std::string out = "stale";
    utf16_to_utf8(wide, out);
    return out;
}

std::u16string to_utf16(std::string_view narrow)
{
    std::u16string out = u"stale";
    utf8_to_utf16(narrow, out);
    return out;
}

TEST(StringConversion, WellFormedTextRoundTrips)
{
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"plain ASCII", u"plain ASCII"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},                   // two-byte sequences
        {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},             // three-byte sequences
        {"\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}}, // U+1F600
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
         std::u16string{u'\x7F', u'\x80', u'\x7FF', u'\x800', u'\xFFFF', char16_t(0xDBFF), char16_t(0xDFFF)}},
    };
    for (const auto& [narrow, wide] : cases) {
        EXPECT_EQ(to_utf16(narrow), wide) << narrow;
        EXPECT_EQ(from_utf16(wide), narrow) << narrow;
        EXPECT_EQ(utf8_to_wstring(narrow), wide);
        std::u16string into;
        utf8_to_utf16_into(narrow, into);
        EXPECT_EQ(into, wide);
    }
}

TEST(StringConversion, MalformedUtf8DecodesWithoutReadingPastTheText)
{
    const std::pair<std::string, std::u16string> cases[] = {
        {std::string("a\x80" "b"), std::u16string{u'a', 0, u'b'}},        // lone continuation byte
        {std::string("a\x80\x80\x80" "b"), std::u16string{u'a', 0, u'b'}}, // a run of them: one zero unit
        {std::string("a\xF8" "b"), std::u16string{u'a', 0, u'b'}},        // invalid lead byte
        {std::string("\xC3\xA9\x80" "b"), std::u16string{u'\xE9', u'b'}}, // a surplus continuation byte joins its sequence
        {std::string("a\xFF"), std::u16string{u'a', 0}},
        // Sequences cut short by the end of the text give the replacement character.
        {std::string("a\xC3"), std::u16string{u'a', u'\xFFFD'}},
        {std::string("\xE6\x97"), std::u16string{u'\xFFFD'}},
        {std::string("\xF0\x9F\x98"), std::u16string{u'\xFFFD'}},
    };
    for (const auto& [narrow, wide] : cases) {
        // A string of exactly the text's length, so ASan sees any read past it.
        auto* copy = new char[narrow.size()];
        std::copy(narrow.begin(), narrow.end(), copy);
        EXPECT_EQ(to_utf16(std::string_view(copy, narrow.size())), wide);
        delete[] copy;
    }
}

// Stepping and decoding share one rule: every step moves, never leaves the
// text, and keeps a well-formed character whole.
TEST(StringConversion, CharacterStepsDecodeWholeCharactersAndStayInTheText)
{
    struct row {
        std::string text;
        std::vector<std::uint32_t> code_points;
        std::vector<std::size_t> starts;
    };
    const row rows[] = {
        {"a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", {'a', 0xE9, 0x6F22, 0x1F600}, {0, 1, 3, 6}},
        {std::string("a\x80" "b"), {'a', 0xFFFD, 'b'}, {0, 1, 2}},         // a lone continuation byte
        {std::string("\xC3" "b"), {0xFFFD, 'b'}, {0, 1}},                 // a lead byte without its continuation
        {std::string("\xE6\xBC"), {0xFFFD, 0xFFFD}, {0, 1}},             // cut short by the end
        {std::string("\xF8\xFF"), {0xFFFD, 0xFFFD}, {0, 1}},             // bytes that lead nothing
        {std::string("\xF7\xBF\xBF\xBF"), {0xFFFD}, {0}},             // a value past U+10FFFF
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        // Exactly the text's bytes, so that ASan sees a read past them.
        const std::unique_ptr<char[]> copy(new char[r.text.size()]);
        std::copy(r.text.begin(), r.text.end(), copy.get());
        const std::string_view text(copy.get(), r.text.size());
        std::vector<std::uint32_t> decoded;
        std::vector<std::size_t> starts;
        for (std::size_t pos = 0; pos < text.size();) {
            starts.push_back(pos);
            const std::size_t next = utf8_next_index(text, pos);
            decoded.push_back(utf8_next_code_point(text, pos));
            EXPECT_EQ(pos, next);
            EXPECT_EQ(utf8_prev_index(text, pos), starts.back());
        }
        EXPECT_EQ(decoded, r.code_points);
        EXPECT_EQ(starts, r.starts);
    }
}

TEST(StringConversion, Utf16SurrogateEdges)
{
    // A lone low surrogate is encoded by itself in three bytes.
    EXPECT_EQ(from_utf16(std::u16string{u'a', char16_t(0xDC00)}), "a\xED\xB0\x80");
    // A high surrogate at the end pairs with a zero unit: U+10000 + (hi - 0xD800) << 10.
    EXPECT_EQ(from_utf16(std::u16string{char16_t(0xD83D)}), "\xF0\x9F\x90\x80");
}

TEST(StringPrintf, ShortAndLongResults)
{
    EXPECT_EQ(string_printf("%d", 42), "42");
    EXPECT_EQ(string_printf("%s", "123456789"), "123456789"); // 9 bytes: fits the local buffer
    EXPECT_EQ(string_printf("%s", "1234567890"), "1234567890"); // 10 bytes: the second pass
    std::string longer(5000, 'x');
    EXPECT_EQ(string_printf("<%s>", longer.c_str()), "<" + longer + ">");
    EXPECT_EQ(string_printf("%s", ""), "");
}

TEST(StringCompare, IgnoringAsciiCase)
{
    EXPECT_TRUE(str_iequal("Hello", "hELLO"));
    EXPECT_FALSE(str_iequal("Hello", "Hell"));
    EXPECT_FALSE(str_iequal("\xC3\xA9", "\xC3\x89")); // é and É differ: bytes >= 0x80 as they are
    EXPECT_TRUE(str_iequal("", ""));

    const char* text = "The Quick Brown Fox";
    EXPECT_EQ(str_istr(text, "quick"), text + 4);
    EXPECT_EQ(str_istr(text, "FOX"), text + 16);
    EXPECT_EQ(str_istr(text, ""), text);
    EXPECT_EQ(str_istr(text, "foxes"), nullptr);
    EXPECT_EQ(str_istr(nullptr, "a"), nullptr);
    EXPECT_EQ(str_istr(text, nullptr), nullptr);
    const char* empty = "";
    EXPECT_EQ(str_istr(empty, ""), empty);
    EXPECT_EQ(str_istr(empty, "a"), nullptr);
    EXPECT_TRUE(str_icontains("Skyloom Installer", "INSTALL"));
    EXPECT_FALSE(str_icontains("Skyloom", "loomy"));
    EXPECT_TRUE(str_icontains_cstr("Skyloom", "SKY"));
    EXPECT_TRUE(str_in_list("b", {"a", "b"}));
    EXPECT_FALSE(str_in_list("B", {"a", "b"}));
}

TEST(StringCompare, NumberAndIntegerForms)
{
    const struct {
        const char* text;
        bool number;
        bool integer;
    } cases[] = {
        {"12.5", true, false}, {"-42", true, true}, {"+7", true, true}, {"1.2.3", false, false},
        {"", false, false},    {"12a", false, false}, {".", true, false}, {" 1", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str_is_number(c.text), c.number) << c.text;
        EXPECT_EQ(str_is_integer(c.text), c.integer) << c.text;
    }
}

TEST(StringPaths, LeafNameAndSeparators)
{
    EXPECT_STREQ(FILE_leaf_name("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(FILE_leaf_name("plain"), "plain");
    EXPECT_STREQ(FILE_leaf_name("folder/"), "");
    EXPECT_TRUE(str_is_path_separator("/"));
    EXPECT_TRUE(str_is_path_separator("\\"));
    EXPECT_FALSE(str_is_path_separator(":"));
}

const std::locale& german_locale()
{
    static const std::locale locale("de_DE.UTF-8");
    return locale;
}

TEST(StringCase, MapsUtf8LettersOfEveryScript)
{
    // The default locale source (C.UTF-8) must already map non-ASCII letters,
    // so that case mapping works before any language is loaded.
    const struct {
        const char* lower;
        const char* upper;
    } cases[] = {
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},                     // été / ÉTÉ
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"}, // привет
        {"skyloom 12", "SKYLOOM 12"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},       // no case: unchanged
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                       // outside the BMP: unchanged
    };
    for (int round = 0; round < 2; ++round) {
        str_set_case_locale_source(round == 0 ? nullptr : &german_locale);
        for (const auto& c : cases) {
            EXPECT_EQ(str_to_upper(c.lower), c.upper) << c.lower;
            EXPECT_EQ(str_to_lower(c.upper), c.lower) << c.upper;
        }
    }
    str_set_case_locale_source(nullptr);
    // One unit maps to one unit: ß keeps its length in upper case.
    EXPECT_EQ(str_to_upper("stra\xC3\x9F" "e"), "STRA\xC3\x9F" "E");
}

TEST(StringCase, MapCharsSeesEveryUnitOfASurrogatePair)
{
    std::u16string seen;
    std::string out = str_map_chars("a\xF0\x9F\x98\x80", [&seen](char16_t unit) {
        seen.push_back(unit);
        return unit;
    });
    EXPECT_EQ(out, "a\xF0\x9F\x98\x80");
    EXPECT_EQ(seen, (std::u16string{u'a', char16_t(0xD83D), char16_t(0xDE00)}));
}

TEST(StringEdit, CredentialsAreMaskedWhereverTheyStand)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@host:8080/path", "http://user:***@host:8080/path"},
        {"--proxy=user:secret@proxy:3128", "--proxy=user:***@proxy:3128"},
        {"user:p@ss@host", "user:***@host"},                      // the password ends at the last '@'
        {"a user:pw@h and b:x@y", "a user:***@h and b:***@y"},     // every one of several
        {"[\"--proxy=u:pw@h\", \"--x\"]", "[\"--proxy=u:***@h\", \"--x\"]"},
        {"host:8080", "host:8080"},                                // nothing to mask
        {"mail@example.test", "mail@example.test"},
        {"user:@host", "user:@host"},                              // no password
        {"http://user:***@host", "http://user:***@host"},          // masked twice reads the same
        {"", ""},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(str_mask_credentials(text), masked) << text;
}

TEST(StringEdit, TrimReplaceAndEscape)
{
    EXPECT_EQ(str_trim(" \t\r\nhello world\n\v\f "), "hello world");
    EXPECT_EQ(str_trim(" \t\r\n"), "");
    EXPECT_EQ(str_trim(""), "");

    std::string text = "banana";
    str_replace_all(text, "a", "aa");
    EXPECT_EQ(text, "baanaanaa");
    str_replace_all(text, "", "x"); // nothing to find: unchanged, and it ends
    EXPECT_EQ(text, "baanaanaa");
    EXPECT_EQ(str_replaced("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(str_replaced("aaaa", "aa", "b"), "bb");

    std::string lines = "one\r\ntwo\nthree\\";
    str_escape_line_breaks(lines);
    EXPECT_EQ(lines, "one\\r\\ntwo\\nthree\\");
    str_unescape_line_breaks(lines);
    EXPECT_EQ(lines, "one\r\ntwo\nthree\\");
}

TEST(StringEdit, SplitExtension)
{
    const struct {
        const char* name;
        const char* base;
        const char* extension;
    } cases[] = {
        {"archive.tar.gz", "archive.tar", "gz"},
        {"README", "README", ""},
        {".hidden", "", "hidden"},
        {"dir.d/file", "dir", "d/file"}, // the last '.' anywhere in the text
        {"trailing.", "trailing", ""},
    };
    for (const auto& c : cases) {
        std::string base = "x", extension = "y";
        str_split_extension(c.name, base, extension);
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(extension, c.extension) << c.name;
    }
}

TEST(StringEdit, CollapseParentDirs)
{
    const struct {
        const char* path;
        const char* collapsed;
    } cases[] = {
        {"x/a/b/../../c", "x/c"},
        {"a/b/../c.png", "a/c.png"},
        {"/a/../b", "/b"},
        {"a/../c", "a/../c"},             // no slash before the directory: stops
        {"../c", "../c"},
        {"x/../a/b/../c", "x/../a/b/../c"}, // stops at the first step it cannot take
        {"a/b/..x/c", "a/b/..x/c"},       // "..x" is a name, not a parent step
        {"a/../../b", "a/../../b"},
        {"x/y/../..", "x/.."},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        UTL_collapse_parent_dirs(path);
        EXPECT_EQ(path, c.collapsed) << c.path;
    }
}

TEST(StringFormat, IntegerStyles)
{
    const struct {
        int value, precision, style;
        bool double_zero;
        const char* text;
    } cases[] = {
        {42, 5, 0, false, "42"},
        {42, 5, 1, false, "00042"},
        {-42, 5, 1, false, "-00042"},
        {7, 0, 1, false, "7"},
        {42, 5, 2, false, "   42"},
        {42, 3, 3, false, "+042"},
        {-4, 0, 3, false, "-4"},
        {1234567, 0, 4, false, "1234,567"}, // one comma only, before the last three digits
        {1234, 0, 4, false, "1,234"},
        {999, 0, 4, false, "999"},
        {-1234, 0, 4, false, "-1234"},
        {0, 0, 0, true, "00"},
        {0, 0, 4, true, "00"},
        {0, 2, 1, true, "00"},
        {0, 0, 1, false, "0"},
        {0, 0, 3, false, "+0"},
        {-42, 4, 3, false, "-0042"},
        {-42, 5, 2, false, "  -42"},
        {123456, 3, 2, false, "123456"}, // wider than its field
        {5, 0, 9, false, "5"}, // unknown style reads as "%d"
        {5, 3, -1, false, "5"},
        {INT_MIN, 0, 4, false, "-2147483648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str_format_int(c.value, c.precision, c.style, c.double_zero), c.text)
            << c.value << " style " << c.style;
}

TEST(StringSplit, SeparatorSetsAndLines)
{
    EXPECT_EQ(str_split(",a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(str_split(",,,", ",").empty());
    EXPECT_TRUE(str_split("", ",").empty());
    EXPECT_EQ(str_split("a b\tc", " \t"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(str_split("\xC3\xA9|x", "\xA9"), (std::vector<std::string>{"\xC3", "|x"})); // bytes >= 0x80 work as separators
    EXPECT_EQ(str_split_lines("one\r\n\ntwo\n"), (std::vector<std::string>{"one\r", "two"}));
}

TEST(StringSplit, WholeSeparatorTextAndInlinePieces)
{
    str_view_pieces views = str_split_views("a::b::::c::", "::");
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0], "a");
    EXPECT_EQ(views[1], "b");
    EXPECT_EQ(views[2], "c");
    EXPECT_FALSE(views.on_heap());

    std::string text = "1:2:3:4:5:6:7:8:9:10";
    str_string_pieces strings = str_split_strings(text, ":");
    ASSERT_EQ(strings.size(), 10u);
    EXPECT_TRUE(strings.on_heap()); // the ninth piece moves them to the heap, in order
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(strings[static_cast<std::size_t>(i)], std::to_string(i + 1));

    EXPECT_TRUE(str_split_views("::::", "::").empty());
    std::string_view source = "a:b";
    EXPECT_EQ(str_split_views(source, ":")[1].data(), source.data() + 2); // views into the caller's text
}

} // namespace
