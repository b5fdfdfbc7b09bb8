/*
 * Moves one cursor through a byte range, taken from a mapped file or from the caller's bytes. Each
 * reader skips leading blanks and stops at a line end or at the end of the range. check_file
 * rewinds to the start and validates the header, leaving the cursor on the first body line for the
 * other readers.
 */
#include "core/installer/ins_text_scanner.h"

#include <cstring>

ins_text_scanner::ins_text_scanner(const std::string& path)
{
    int error = 0;
    // When mapping fails the pointers stay null, so is_open() is false and every reader finds the
    // cursor already at the end.
    if (m_view.open(path, 0, FILE_mapped_view::to_end, error)) {
        m_begin = m_view.data();
        m_cursor = m_begin;
        m_end = m_begin + m_view.size();
    }
}

ins_text_scanner::ins_text_scanner(const char* begin, const char* end) : m_begin(begin), m_cursor(begin), m_end(end) {}

bool ins_text_scanner::at_line_end() const { return m_cursor >= m_end || is_line_end_char(*m_cursor); }

void ins_text_scanner::skip_blanks()
{
    while (m_cursor < m_end && is_blank(*m_cursor))
        ++m_cursor;
}

bool ins_text_scanner::match_keyword(const char* keyword, bool line_end_allowed)
{
    const char* start = m_cursor;
    skip_blanks();
    size_t length = std::strlen(keyword);
    if (static_cast<size_t>(m_end - m_cursor) >= length && std::memcmp(m_cursor, keyword, length) == 0) {
        const char* after = m_cursor + length;
        bool ends_here = after >= m_end || is_line_end_char(*after);
        // The keyword must end at a blank or, when allowed, at a line end: with "VERSION", the
        // text "VERSION 2" matches and "VERSIONS" does not.
        if ((after < m_end && is_blank(*after)) || (line_end_allowed && ends_here)) {
            m_cursor = after;
            return true;
        }
    }
    m_cursor = start;
    return false;
}

void ins_text_scanner::read_rest_of_line(std::string* out)
{
    skip_blanks();
    const char* start = m_cursor;
    while (m_cursor < m_end && !is_line_end_char(*m_cursor))
        ++m_cursor;
    if (out)
        out->assign(start, m_cursor);
    // Line-end characters and blanks are skipped together, so a run of empty lines is passed in
    // one call.
    while (m_cursor < m_end && (is_line_end_char(*m_cursor) || is_blank(*m_cursor)))
        ++m_cursor;
}

void ins_text_scanner::read_word(std::string* out)
{
    skip_blanks();
    const char* start = m_cursor;
    while (m_cursor < m_end && !is_line_end_char(*m_cursor) && !is_blank(*m_cursor))
        ++m_cursor;
    if (out)
        out->assign(start, m_cursor);
}

std::int32_t ins_text_scanner::read_int()
{
    skip_blanks();
    while (m_cursor < m_end && *m_cursor == '+')
        ++m_cursor;
    if (m_cursor >= m_end || *m_cursor == '\r' || *m_cursor == '\n')
        return 0;

    const char* start = m_cursor;
    const char* p = m_cursor;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    std::int64_t value = 0;
    int digits = 0;
    bool fits = true;
    while (p < m_end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // A magnitude past 2147483648 fits neither sign, so the strict reading will be abandoned.
        if (value > 2147483648LL)
            fits = false;
        ++digits;
        ++p;
    }
    // Trace: "-2147483648" gives 2147483648 with negative set and is returned as the smallest
    // int32. "2147483648" without a sign fails here and goes to the lenient reading.
    if (digits > 0 && fits && (negative ? value <= 2147483648LL : value <= 2147483647LL)) {
        m_cursor = p;
        return static_cast<std::int32_t>(negative ? -value : value);
    }

    // Lenient reading from the same place.
    m_cursor = start;
    skip_blanks();
    int sign = 1;
    if (m_cursor < m_end && *m_cursor == '-') {
        sign = -1;
        ++m_cursor;
        if (m_cursor < m_end && *m_cursor == '+') {
            sign = 1;
            ++m_cursor;
        }
    }
    std::uint32_t wrapped = 0;
    while (m_cursor < m_end && !is_blank(*m_cursor) && !is_line_end_char(*m_cursor)) {
        // Each character minus '0' is added as a digit modulo 2^32, so "4294967297" wraps to 1.
        wrapped = wrapped * 10u + static_cast<std::uint32_t>(*m_cursor - '0');
        ++m_cursor;
    }
    // Multiplying by the unsigned form of -1 negates modulo 2^32.
    return static_cast<std::int32_t>(wrapped * static_cast<std::uint32_t>(sign));
}

float ins_text_scanner::read_float()
{
    skip_blanks();
    double value = 0.0;
    double divisor = 1.0;
    bool negative = false;
    bool fraction = false;
    while (m_cursor < m_end && !is_blank(*m_cursor) && !is_line_end_char(*m_cursor)) {
        char c = *m_cursor++;
        if (c == '-') {
            negative = true;
        } else if (c == '+') {
            negative = false;
        } else if (c == '.') {
            fraction = true;
        } else {
            // Trace: "-1.25" gives value 125 and divisor 100, so the result is -1.25.
            value = value * 10.0 + (c - '0');
            if (fraction)
                divisor *= 10.0;
        }
    }
    double result = value / divisor;
    return static_cast<float>(negative ? -result : result);
}

int ins_text_scanner::check_file(std::initializer_list<int> accepted, const char* keyword, std::string* version_rest)
{
    if (!is_open())
        return 0;
    m_cursor = m_begin;
    if (m_end - m_cursor >= 3 && std::memcmp(m_cursor, "\xEF\xBB\xBF", 3) == 0)
        m_cursor += 3;
    // The first character is taken after any byte-order mark, since the mark would otherwise hide
    // the 'A' or 'I'.
    char first = m_cursor < m_end ? *m_cursor : '\0';
    read_rest_of_line(nullptr);
    if (first != 'A' && first != 'I')
        return 0;
    std::int32_t version = read_int();
    read_rest_of_line(version_rest);
    bool known = false;
    // A 0 in `accepted` never matches, so a returned 0 always means failure.
    for (int v : accepted)
        known = known || (v != 0 && v == version);
    if (!known)
        return 0;
    if (keyword) {
        if (!match_keyword(keyword, true))
            return 0;
        read_rest_of_line(nullptr);
    }
    return version;
}
