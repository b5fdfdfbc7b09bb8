/*
 * Text helpers over std::string and string views: UTF-8 and UTF-16 conversion built on decode_utf8
 * and the append helpers, byte-wise case-insensitive comparison, printf-style formatting, case
 * mapping through a replaceable locale source, trimming, replacing, masking of user:password@
 * runs, path clean-up and splitting. Conversions and case mapping decode UTF-8 leniently and turn
 * cut-short or out-of-range sequences into U+FFFD, while str_is_valid_utf8 and the utf8_ index
 * helpers judge the byte pattern strictly. The case locale source is an atomic function pointer,
 * so it can be swapped while other threads read it, and each str_case_locale call asks it afresh.
 */
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf8(std::string& out, char32_t cp)
{
    // The code point's size picks one to four bytes; for example U+00E9 gives 0xC0|(0xE9>>6) =
    // 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }

char32_t combine_surrogates(char32_t high, char32_t low)
{
    // For example, 0xD83D and 0xDE00 give (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
    return ((high - 0xD800) << 10) + (low & 0x3FF) + 0x10000;
}

// Decodes the code point at `pos` and advances `pos` past it. The continuation bytes a lead byte asks for
// are taken without checking their form; a sequence that the end of the text
// cuts short gives U+FFFD.
char32_t decode_utf8(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    char32_t cp = 0;
    std::size_t following = 0;
    if (lead < 0x80) {
        cp = lead;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        following = 3;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        following = 2;
    } else if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        following = 1;
    }
    // Checking the size first keeps the loop below from reading past the text's end; pos +
    // following must be a valid index.
    if (pos + following >= text.size() && following > 0) {
        cp = replacement_character;
    } else {
        for (std::size_t k = 1; k <= following; ++k)
            cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    ++pos;
    // After a lead byte or a stray continuation byte, every continuation byte
    // that follows belongs to it; after an ASCII byte a stray one starts anew.
    if (lead >= 0x80)
        while (pos < text.size() && is_continuation(byte(pos)))
            ++pos;
    // Lead bytes 0xF5..0xF7 can spell values past the last code point; those
    // would not fit a surrogate pair.
    return cp > 0x10FFFF ? replacement_character : cp;
}

void append_utf16(std::u16string& out, char32_t cp)
{
    if (cp > 0xFFFF) {
        // For example, U+1F600 becomes 0xF600; 0xF600 >> 10 = 0x3D gives 0xD83D and 0xF600 & 0x3FF
        // = 0x200 gives 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Going through unsigned char keeps bytes above 0x7F out of the negative range that std::toupper
// does not accept.
int upper_byte(char c) { return std::toupper(static_cast<unsigned char>(c)); }

const std::locale& default_case_locale()
{
    static const std::locale locale = [] {
        try {
            // The std::locale constructor throws runtime_error for a name the system does not
            // know; the classic locale then serves. The static is built once, on first use.
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

std::atomic<str_case_locale_source> case_locale_source{&default_case_locale};

// 256-entry membership table of a separator set.
std::array<bool, 256> byte_set(std::string_view bytes)
{
    std::array<bool, 256> set{};
    // Each byte of the set marks its own slot, so a lookup costs one index per text byte.
    for (char c : bytes)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

template <typename Pieces, typename Piece>
Pieces split_on_text(std::string_view text, std::string_view separator)
{
    Pieces pieces;
    // With an empty separator the whole text is one piece, and an empty text gives no pieces.
    if (separator.empty()) {
        if (!text.empty())
            pieces.push_back(Piece(text));
        return pieces;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t hit = text.find(separator, start);
        std::size_t stop = hit == std::string_view::npos ? text.size() : hit;
        // Empty pieces are dropped: "a,,b" split on "," gives "a" and "b", and a leading or
        // trailing separator adds nothing.
        if (stop > start)
            pieces.push_back(Piece(text.substr(start, stop - start)));
        if (hit == std::string_view::npos)
            break;
        start = hit + separator.size();
    }
    return pieces;
}

} // namespace

// --- Conversion ---------------------------------------------------------------

void utf16_to_utf8(std::u16string_view wide, std::string& out)
{
    out.clear();
    // Each UTF-16 unit becomes at least one byte, so this reserves a lower bound.
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t unit = wide[i];
        if (is_high_surrogate(unit)) {
            char32_t low = i + 1 < wide.size() ? wide[++i] : 0;
            unit = combine_surrogates(unit, low);
        }
        append_utf8(out, unit);
    }
}

void utf8_to_utf16(std::string_view narrow, std::u16string& out)
{
    out.clear();
    // A UTF-8 text never needs more UTF-16 units than it has bytes, so this reservation always
    // suffices.
    out.reserve(narrow.size());
    std::size_t pos = 0;
    while (pos < narrow.size())
        append_utf16(out, decode_utf8(narrow, pos));
}

void utf8_to_utf16_into(std::string_view narrow, std::u16string& out) { utf8_to_utf16(narrow, out); }

std::u16string utf8_to_wstring(std::string_view narrow)
{
    std::u16string out;
    utf8_to_utf16(narrow, out);
    return out;
}

bool str_is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t follow;
        if (byte < 0x80)
            follow = 0;
        else if ((byte & 0xE0) == 0xC0)
            follow = 1;
        else if ((byte & 0xF0) == 0xE0)
            follow = 2;
        else if ((byte & 0xF8) == 0xF0)
            follow = 3;
        else
            return false;
        // Written as a subtraction so the check cannot overflow; a sequence the text's end cuts
        // short is invalid.
        if (follow > text.size() - i - 1)
            return false;
        for (std::size_t k = 1; k <= follow; ++k)
            if (!is_continuation(static_cast<unsigned char>(text[i + k])))
                return false;
        i += follow + 1;
    }
    return true;
}

namespace {

// The length a lead byte announces; 0 for a byte that cannot start a character.
std::size_t utf8_sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

std::size_t utf8_next_index(std::string_view text, std::size_t pos)
{
    // Past the end the index still advances by one, so loops that step with it always make
    // progress.
    if (pos >= text.size())
        return pos + 1;
    std::size_t length = utf8_sequence_length(static_cast<unsigned char>(text[pos]));
    // A lead that cannot start a sequence, an ASCII byte, or a sequence longer than the remaining
    // text moves one byte, as does a sequence with a bad continuation byte below.
    if (length <= 1 || length > text.size() - pos)
        return pos + 1;
    for (std::size_t k = 1; k < length; ++k)
        if (!is_continuation(static_cast<unsigned char>(text[pos + k])))
            return pos + 1;
    return pos + length;
}

std::uint32_t utf8_next_code_point(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    pos = utf8_next_index(text, start);
    // The caller must pass pos inside the text, since its byte is read unchecked.
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = pos - start;
    if (length == 1)
        return lead < 0x80 ? lead : replacement_character;
    // The lead byte keeps 7 - length bits; each continuation byte adds six.
    std::uint32_t value = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = value << 6 | (static_cast<unsigned char>(text[start + k]) & 0x3Fu);
    return value > 0x10FFFF ? replacement_character : value;
}

std::size_t utf8_prev_index(std::string_view text, std::size_t pos)
{
    pos = std::min(pos, text.size());
    if (pos == 0)
        return 0;
    // The nearest lead byte at most four bytes back whose character ends here.
    for (std::size_t back = 1; back <= 4 && back <= pos; ++back) {
        std::size_t candidate = pos - back;
        if (!is_continuation(static_cast<unsigned char>(text[candidate])))
            return utf8_next_index(text, candidate) == pos ? candidate : pos - 1;
    }
    return pos - 1;
}

bool utf8_append(std::uint32_t cp, std::string& out)
{
    // Surrogate values and values past U+10FFFF append nothing and report false.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

std::string string_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result = string_vprintf(format, args);
    va_end(args);
    return result;
}

std::string string_vprintf(const char* format, va_list args)
{
    // Short texts come straight from a local buffer; longer ones are formatted
    // a second time into a string of the length the first pass reported.
    char local[10];
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(local, sizeof local, format, args);
    std::string result;
    if (length < 0) {
        va_end(again);
        return result;
    }
    if (static_cast<std::size_t>(length) < sizeof local) {
        result.assign(local, static_cast<std::size_t>(length));
    } else {
        result.resize(static_cast<std::size_t>(length));
        // size() + 1 lets vsnprintf write its terminator into the slot std::string keeps past its
        // last character.
        int second = std::vsnprintf(result.data(), result.size() + 1, format, again);
        if (second < 0)
            result.clear();
    }
    va_end(again);
    return result;
}

// --- Comparison and search ------------------------------------------------------

bool str_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Letters fold byte by byte in the C locale's sense, so only single-byte letters compare
    // case-insensitively.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_byte(a[i]) != upper_byte(b[i]))
            return false;
    return true;
}

const char* str_istr(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    std::size_t pattern_length = std::strlen(pattern);
    // An empty pattern matches at the text's start; the end check comes after the match test, so a
    // pattern can still match at the text's very end.
    for (const char* start = text;; ++start) {
        std::size_t i = 0;
        while (i < pattern_length && start[i] != '\0' && upper_byte(start[i]) == upper_byte(pattern[i]))
            ++i;
        if (i == pattern_length)
            return start;
        if (*start == '\0')
            return nullptr;
    }
}

bool str_icontains(const std::string& text, const std::string& pattern)
{
    return str_istr(text.c_str(), pattern.c_str()) != nullptr;
}

bool str_icontains_cstr(const std::string& text, const char* pattern)
{
    return str_istr(text.c_str(), pattern) != nullptr;
}

bool str_in_list(std::string_view text, const std::vector<std::string>& list)
{
    // The comparison is exact and case-sensitive.
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool str_is_number(std::string_view text)
{
    if (text.empty())
        return false;
    int points = 0;
    // Signs may sit anywhere and repeat; only more than one '.' is rejected, so "1-2" passes.
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+')
            return false;
    }
    return points <= 1;
}

bool str_is_integer(std::string_view text)
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+';
    });
}

bool str_is_path_separator(const char* c) { return *c == '/' || *c == '\\'; }

const char* FILE_leaf_name(const char* path)
{
    const char* leaf = path;
    // The result points into path past the last '/' or '\\'; a path ending in a separator gives
    // the empty text at its terminator.
    for (const char* p = path; *p != '\0'; ++p)
        if (str_is_path_separator(p))
            leaf = p + 1;
    return leaf;
}

// --- Transformation -------------------------------------------------------------

void str_set_case_locale_source(str_case_locale_source source)
{
    // A null source restores the default locale, so the stored pointer is never null.
    case_locale_source.store(source != nullptr ? source : &default_case_locale);
}

const std::locale& str_case_locale() { return case_locale_source.load()(); }

std::string str_map_chars(std::string_view text, const std::function<char16_t(char16_t)>& map)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = decode_utf8(text, pos);
        // The map works on UTF-16 units, so a code point above U+FFFF is mapped as its two
        // surrogates; when the mapped high unit is still a high surrogate they are joined again,
        // otherwise each unit is written on its own.
        if (cp > 0xFFFF) {
            char32_t offset = cp - 0x10000;
            char32_t high = map(static_cast<char16_t>(0xD800 + (offset >> 10)));
            char32_t low = map(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
            if (is_high_surrogate(high)) {
                append_utf8(out, combine_surrogates(high, low));
            } else {
                append_utf8(out, high);
                append_utf8(out, low);
            }
        } else {
            append_utf8(out, map(static_cast<char16_t>(cp)));
        }
    }
    return out;
}

std::string str_to_lower(std::string_view text)
{
    // The facet comes from str_case_locale once per call and is used for every unit of the text.
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(str_case_locale());
    return str_map_chars(text, [&facet](char16_t unit) {
        return static_cast<char16_t>(facet.tolower(static_cast<wchar_t>(unit)));
    });
}

std::string str_to_upper(std::string_view text)
{
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(str_case_locale());
    return str_map_chars(text, [&facet](char16_t unit) {
        return static_cast<char16_t>(facet.toupper(static_cast<wchar_t>(unit)));
    });
}

std::string str_trim(std::string_view text)
{
    constexpr std::string_view blanks = " \r\n\t\v\f";
    std::size_t first = text.find_first_not_of(blanks);
    // A text of blanks only gives an empty string.
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

void str_replace_all(std::string& text, std::string_view find, std::string_view replacement)
{
    // An empty search text returns at once, since it would match at every position.
    if (find.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::string::npos) {
        text.replace(pos, find.size(), replacement);
        // Skipping past the inserted text keeps it from being searched again, so a replacement
        // that contains the search text, such as "a" to "aa", ends.
        pos += replacement.size();
    }
}

std::string str_replaced(std::string_view text, std::string_view find, std::string_view replacement)
{
    std::string copy(text);
    str_replace_all(copy, find, replacement);
    return copy;
}

void str_escape_line_breaks(std::string& text)
{
    // Carriage returns are escaped before line feeds, so "\r\n" becomes "\\r\\n".
    str_replace_all(text, "\r", "\\r");
    str_replace_all(text, "\n", "\\n");
}

void str_unescape_line_breaks(std::string& text)
{
    str_replace_all(text, "\\r", "\r");
    str_replace_all(text, "\\n", "\n");
}

std::string str_mask_credentials(std::string_view text)
{
    static constexpr std::string_view run_ends = " \t\r\n\"'/=,;";
    std::string masked;
    masked.reserve(text.size());
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find_first_of(run_ends, begin);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view run = text.substr(begin, end - begin);
        const std::size_t at = run.rfind('@');
        const std::size_t colon = run.find(':');
        // The text between the first ':' and the last '@' must be at least one byte long before it
        // is masked.
        if (at != std::string_view::npos && colon != std::string_view::npos && colon + 1 < at) {
            masked += run.substr(0, colon + 1);
            masked += "***";
            masked += run.substr(at);
        } else {
            masked += run;
        }
        if (end < text.size())
            masked += text[end];
        begin = end + 1;
    }
    return masked;
}

void UTL_collapse_parent_dirs(std::string& path)
{
    for (;;) {
        // The first parent step "/.." that ends the path or a directory.
        std::size_t step = path.find("/..", 1);
        // Only a "/.." that is followed by '/' or by the path's end counts; "/..x" is passed over.
        while (step != std::string::npos && step + 3 < path.size() && path[step + 3] != '/')
            step = path.find("/..", step + 1);
        if (step == std::string::npos)
            return;
        const std::size_t slash = path.rfind('/', step - 1);
        // Without an earlier '/' there is no parent to remove, and a parent that is itself ".."
        // stops the collapsing.
        if (slash == std::string::npos || path.compare(slash + 1, step - slash - 1, "..") == 0)
            return;
        // For example, in "/a/b/../c" the step is at 4 and the slash at 2, so the five bytes
        // "/b/.." go and "/a/c" remains.
        path.erase(slash, step + 3 - slash);
    }
}

void str_split_extension(std::string_view name, std::string& base, std::string& extension)
{
    // The last dot splits the name: "archive.tar.gz" gives "archive.tar" and "gz", and ".bashrc"
    // gives an empty base.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        base.assign(name);
        extension.clear();
    } else {
        base.assign(name.substr(0, dot));
        extension.assign(name.substr(dot + 1));
    }
}

namespace {

// The number styles: a format and what it takes before the value. A '0'
// flag beside a precision is ignored by the formatter (the precision pads
// with zeros), so styles 1 and 3 print as "%.*d" and "%+.*d" would.
enum class count_argument { none, precision, at_least_one_digit };
struct int_style {
    const char* format;
    count_argument count;
};
constexpr int_style int_styles[] = {
    {"%d", count_argument::none},
    {"%0.*d", count_argument::at_least_one_digit},
    {"%*d", count_argument::precision},
    {"%+0.*d", count_argument::at_least_one_digit},
    {"%d", count_argument::none},
};

} // namespace

std::string str_format_int(int value, int precision, int style, bool double_zero)
{
    // A style outside the table uses style 0.
    const int_style& chosen =
        style >= 0 && style < static_cast<int>(std::size(int_styles)) ? int_styles[style] : int_styles[0];
    std::string text;
    switch (chosen.count) {
    case count_argument::none: text = string_printf(chosen.format, value); break;
    case count_argument::precision: text = string_printf(chosen.format, precision, value); break;
    // At least one digit, so precision 0 still prints "0" for a zero value; for example, precision
    // 3 prints 7 as "007".
    case count_argument::at_least_one_digit: text = string_printf(chosen.format, std::max(precision, 1), value); break;
    }
    // Style 4: one comma before the last three digits of a positive value.
    if (style == 4 && text.size() >= 4 && value > 0)
        text.insert(text.size() - 3, 1, ',');
    // Only an exact "0" is doubled; a padded "000" stays as it is.
    if (double_zero && text == "0")
        text = "00";
    return text;
}

// --- Splitting --------------------------------------------------------------------

str_view_pieces str_split_views(std::string_view text, std::string_view separator)
{
    return split_on_text<str_view_pieces, std::string_view>(text, separator);
}

str_string_pieces str_split_strings(std::string_view text, std::string_view separator)
{
    return split_on_text<str_string_pieces, std::string>(text, separator);
}

std::vector<std::string> str_split(std::string_view text, std::string_view separators)
{
    const std::array<bool, 256> is_separator = byte_set(separators);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The pass runs one step past the end so the last piece is flushed; empty pieces between
        // adjacent separators are dropped.
        if (i == text.size() || is_separator[static_cast<unsigned char>(text[i])]) {
            if (i > start)
                pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

std::vector<std::string> str_split_lines(std::string_view text) { return str_split(text, "\n"); }
