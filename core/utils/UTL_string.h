#pragma once
// String utilities: UTF-8 / UTF-16 conversion, printf into a string, case-
// insensitive comparison, case mapping, splitting, trimming, replacing and
// number text. Free functions without state: any thread. Case mapping reads
// the case locale source, which the language module installs once at start-up
// on the main thread before other threads run.
#include "core/utils/UTL_small_vector.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <locale>
#include <string>
#include <string_view>
#include <vector>

// --- Conversion ---------------------------------------------------------------

// Replaces `out` with the UTF-8 form of the UTF-16 text. A high surrogate takes
// the next unit as its partner unchecked (a zero unit at the end of the text).
void utf16_to_utf8(std::u16string_view wide, std::string& out);

// Replaces `out` with the UTF-16 form of the UTF-8 text. Stray continuation
// bytes and 0xF8..0xFF give a zero unit; nothing beyond the text is read.
void utf8_to_utf16(std::string_view narrow, std::u16string& out);
void utf8_to_utf16_into(std::string_view narrow, std::u16string& out);
std::u16string utf8_to_wstring(std::string_view narrow);

// The UTF-8 rule that path forms and the translation loader share: ASCII
// bytes stand alone; a lead byte 110xxxxx, 1110xxxx or 11110xxx is followed
// by 1, 2 or 3 bytes 10xxxxxx; any other byte from 0x80 up is invalid.
bool str_is_valid_utf8(std::string_view text);

// Character steps over UTF-8 text that may be invalid. A character is a
// lead byte with all the continuation bytes it announces; any other byte is
// a character of its own, so a step always moves and never leaves the text.
// The offset of the character after the one at `pos` (pos + 1 at or past the end).
std::size_t utf8_next_index(std::string_view text, std::size_t pos);
// The code point of the character at `pos` (< the length), by the same rule,
// and `pos` moved to utf8_next_index: a byte that is a character of its own
// without being ASCII, and a lead byte that spells a value past U+10FFFF,
// read as U+FFFD.
std::uint32_t utf8_next_code_point(std::string_view text, std::size_t& pos);
// The offset of the character before `pos` (pos must be 1 or more and at most
// the length); the result is the start of the character that ends at `pos`
// when there is one, else pos - 1.
std::size_t utf8_prev_index(std::string_view text, std::size_t pos);
// Appends the UTF-8 form of the code point (1 to 4 bytes); false, and
// nothing appended, for a surrogate or a value above 0x10FFFF.
bool utf8_append(std::uint32_t code_point, std::string& out);

// printf into a new string; a formatting error gives an empty string.
std::string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string string_vprintf(const char* format, va_list args);

// --- Comparison and search (ASCII case folding; bytes >= 0x80 as they are) ----

bool str_iequal(std::string_view a, std::string_view b);
// First place in `text` where `pattern` matches ignoring case; null when none or
// when either is null. An empty pattern matches at the start.
const char* str_istr(const char* text, const char* pattern);
bool str_icontains(const std::string& text, const std::string& pattern);
bool str_icontains_cstr(const std::string& text, const char* pattern);
bool str_in_list(std::string_view text, const std::vector<std::string>& list);
// Non-empty, only digits, '-', '+' and at most one '.'.
bool str_is_number(std::string_view text);
// Non-empty, only digits, '-' and '+'.
bool str_is_integer(std::string_view text);
bool str_is_path_separator(const char* c);
// The text after the last '/' or '\' (the whole text when there is none).
const char* FILE_leaf_name(const char* path);

// --- Transformation -----------------------------------------------------------

// Where case mapping takes its locale from. The language module installs the
// locale of the loaded language; until then (and in tools and tests) case
// mapping uses "C.UTF-8", whose tables map every script's letters.
using str_case_locale_source = const std::locale& (*)();
void str_set_case_locale_source(str_case_locale_source source);
// The locale case mapping uses now.
const std::locale& str_case_locale();

// Every UTF-16 unit of the text lower- or upper-cased by the case locale; one
// unit maps to one unit, so every character keeps its length.
std::string str_to_lower(std::string_view text);
std::string str_to_upper(std::string_view text);
// The text with `map` applied to every UTF-16 unit.
std::string str_map_chars(std::string_view text, const std::function<char16_t(char16_t)>& map);

// Without leading and trailing bytes of " \r\n\t\v\f".
std::string str_trim(std::string_view text);
// Replaces every occurrence left to right; the search resumes after each
// inserted replacement. An empty `find` changes nothing.
void str_replace_all(std::string& text, std::string_view find, std::string_view replacement);
std::string str_replaced(std::string_view text, std::string_view find, std::string_view replacement);
// CR -> "\r" and LF -> "\n" as two characters each, and back.
void str_escape_line_breaks(std::string& text);
void str_unescape_line_breaks(std::string& text);
// The text with the password of every "user:password@" written as "***"
// ("http://user:***@host:8080/", "--proxy=user:***@host"), so that a setting
// that carries credentials can be logged or reported. A password runs from the
// first ':' to the last '@' of a run of bytes without blanks, quotes, '/',
// '=', ',' or ';'.
std::string str_mask_credentials(std::string_view text);
// Splits at the last '.': "a.tar.gz" -> "a.tar" and "gz"; without a '.' the
// base is the whole name and the extension empty.
void str_split_extension(std::string_view name, std::string& base, std::string& extension);
// Removes, in place, every "/<directory>/.." step after the first character:
// "x/a/b/../../c" becomes "x/c". Stops at the first ".." whose directory has
// no slash before it ("a/../c" and "../c" stay), and never removes a ".."
// directory with its parent step.
void UTL_collapse_parent_dirs(std::string& path);

// Display text of an integer. Styles: 0 "%d"; 1 at least max(precision, 1)
// digits zero-padded; 2 right-aligned in `precision` characters; 3 signed and
// zero-padded like 1; 4 "%d" with one ',' before the last three digits of a
// positive value of four or more characters. Any other style is 0. With
// `double_zero` a result of exactly "0" becomes "00".
std::string str_format_int(int value, int precision, int style, bool double_zero);

// --- Splitting (empty pieces are never returned) ------------------------------

using str_view_pieces = UTL_small_vector<std::string_view, 8>;
using str_string_pieces = UTL_small_vector<std::string, 8>;

// Pieces between occurrences of `separator` (searched as a whole). The views
// point into `text`.
str_view_pieces str_split_views(std::string_view text, std::string_view separator);
str_string_pieces str_split_strings(std::string_view text, std::string_view separator);
// Maximal runs of bytes that are not in the set `separators`.
std::vector<std::string> str_split(std::string_view text, std::string_view separators);
// Non-empty lines split at LF; a CR stays at the end of its line.
std::vector<std::string> str_split_lines(std::string_view text);
