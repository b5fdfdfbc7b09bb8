/*
 * Converts paths between the forms the file layer uses: absolute UTF-16 for wide system calls, the
 * portable '/' form (text that is not valid UTF-8 is re-encoded from Windows-1252 first) and the
 * native '\' form built on top of it. It also strips characters a file name cannot hold, and packs
 * broken-down time into the 32-bit DOS date and time.
 */
#include "core/files/FILE_path_forms.h"

#include "core/utils/UTL_string.h"

#include <algorithm>

namespace {

// Needs at least three bytes with ':' and '\' at indexes 1 and 2, as in "C:\"; the first byte is
// not checked.
bool has_drive_prefix(const std::string& path) { return path.size() > 2 && path[1] == ':' && path[2] == '\\'; }

// Code points of Windows-1252 bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80..0x9F go through the table and every other byte is its own code point. No table entry
// exceeds 0xFFFF, so each byte becomes one to three UTF-8 bytes; for example, byte 0xE9 becomes
// 0xC3 0xA9.
std::string cp1252_to_utf8(const std::string& text)
{
    std::string out;
    // Only a size hint: output made of three-byte sequences grows past it.
    out.reserve(text.size() * 2);
    for (unsigned char byte : text) {
        char32_t cp = byte >= 0x80 && byte < 0xA0 ? cp1252_high[byte - 0x80] : byte;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace

void FILE_wide_path(const std::string& path, std::u16string& out)
{
    std::string absolute = path;
    FILE_make_path_absolute(absolute);
    utf8_to_utf16(absolute, out);
}

bool FILE_is_valid_utf8(const std::string& text) { return str_is_valid_utf8(text); }

void FILE_make_portable_path(std::string& path)
{
    if (!FILE_is_valid_utf8(path))
        path = cp1252_to_utf8(path);
    // Starting at index 3 keeps the ':' and '\' of a drive prefix, so "C:\a\b:c" becomes
    // "C:\a/b/c".
    std::size_t start = has_drive_prefix(path) ? 3 : 0;
    for (std::size_t i = start; i < path.size(); ++i)
        if (path[i] == '\\' || path[i] == ':')
            path[i] = '/';
}

void FILE_make_native_path(std::string& path)
{
    FILE_make_portable_path(path);
    // The portable pass has already turned everything after the prefix into '/', so this leaves a
    // single separator kind, e.g. "C:\a/b" becomes "C:\a\b".
    std::replace(path.begin(), path.end(), '/', '\\');
}

std::string FILE_remove_illegal_name_chars(std::string text)
{
    // Each listed character is removed wherever it occurs, with one erase-remove pass per
    // character.
    for (char c : {'/', '\\', '\0', '<', '>', ':', '"', '|', '?', '*', '~'})
        text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

std::uint32_t FILE_dos_date_time(std::int32_t seconds, std::int32_t minutes, std::int32_t hours,
                                 std::int32_t day_of_month, std::int32_t month, std::int32_t year)
{
    // Compared as unsigned numbers, so negative fields are out of range too.
    auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    if (u(year) > 207 || u(month) > 11 || u(day_of_month) < 1 || u(day_of_month) > 31 || u(hours) > 23 ||
        u(minutes) > 59 || u(seconds) > 59)
        return 0;
    // Years 80..207 give 1980..2107, which fits the 7-bit DOS year; smaller values are read as
    // 2000 + year.
    std::uint32_t full_year = u(year) < 80 ? 2000 + u(year) : 1900 + u(year);
    // Bits 31..25 hold the years since 1980, 24..21 the month 1..12, 20..16 the day, 15..11 the
    // hours, 10..5 the minutes, and 4..0 the seconds halved, so an odd second loses 1. Year 124,
    // month 0, day 1 at midnight gives (44 << 25) | (1 << 21) | (1 << 16).
    return ((full_year - 1980) << 25) | ((u(month) + 1) << 21) | (u(day_of_month) << 16) | (u(hours) << 11) |
           (u(minutes) << 5) | (u(seconds) / 2);
}
