#pragma once
// Line-oriented reading of the installer's text lists (server list, install
// directory) over a read-only mapping of the file. One object belongs to one
// thread.
//
// Blanks are space and tab; a line ends at LF, CR, a NUL byte or the end of
// the bytes. No step moves the cursor past the end.
#include "core/files/FILE_mapped_view.h"

#include <cstdint>
#include <initializer_list>
#include <string>

class ins_text_scanner {
public:
    // Maps the whole file; is_open() is false for a missing, unreadable or empty file.
    explicit ins_text_scanner(const std::string& path);
    // Reads bytes the caller keeps alive (tests, embedded text).
    ins_text_scanner(const char* begin, const char* end);

    bool is_open() const { return m_begin != nullptr && m_begin != m_end; }
    bool has_more() const { return m_cursor < m_end; }
    bool at_line_end() const;

    // The common text header: optional UTF-8 byte-order mark, a first line
    // beginning "A" or "I", a version line whose number must be one of
    // `accepted`, and, when `keyword` is given, a line beginning with it.
    // Returns the accepted version, 0 on any failure; the cursor then stands
    // on the first line after the header.
    int check_file(std::initializer_list<int> accepted, const char* keyword, std::string* version_rest = nullptr);

    // After blanks: the keyword exactly, followed by a blank, or by a line end
    // (or the end of the bytes) when `line_end_allowed`. On success the cursor
    // stands just after it; otherwise it does not move.
    bool match_keyword(const char* keyword, bool line_end_allowed);

    // Skips blanks, takes the text to the line end (inner and trailing blanks
    // kept), then skips line ends, empty lines and the next line's leading blanks.
    void read_rest_of_line(std::string* out);
    // Skips blanks, takes text up to a blank or line end; the cursor stays there.
    void read_word(std::string* out);
    // Skips blanks and '+' signs; an optional '-' and decimal digits. 0 when the
    // line ends first. Digits that do not fit, or no digit, fall back to a
    // lenient reading that takes every character up to a blank or line end as a
    // digit, wrapping in 32 bits.
    std::int32_t read_int();
    // Skips blanks; up to a blank or line end, '-' and '+' set the sign, '.'
    // starts the fraction and every other character counts as a digit. No exponent.
    float read_float();

private:
    void skip_blanks();
    bool is_blank(char c) const { return c == ' ' || c == '\t'; }
    bool is_line_end_char(char c) const { return c == '\n' || c == '\r' || c == '\0'; }

    FILE_mapped_view m_view;
    const char* m_begin = nullptr;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
};
