// The installation disc: its marker file and the scan that reads the disc's
// install directory.
#include "core/installer/UTL_installer.h"

#include "core/files/FILE_ops.h"

#include <algorithm>
#include <string_view>

namespace {

// A cursor over the marker's text with the line rules of the program's data
// files: blanks are space and tab; NUL, LF and CR end a line.
class text_cursor {
public:
    explicit text_cursor(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos >= m_text.size(); }
    void skip(std::size_t count) { m_pos = std::min(m_text.size(), m_pos + count); }
    bool starts_with(std::string_view prefix) const { return m_text.substr(m_pos).starts_with(prefix); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }

    void skip_blanks()
    {
        while (!at_end() && is_blank(m_text[m_pos]))
            ++m_pos;
    }

    // Skips blanks, takes the text up to the line end, then skips line ends
    // and blanks up to the next character with content.
    std::string rest_of_line()
    {
        skip_blanks();
        const std::size_t start = m_pos;
        while (!at_end() && !is_line_end(m_text[m_pos]))
            ++m_pos;
        std::string line(m_text.substr(start, m_pos - start));
        while (!at_end() && (is_line_end(m_text[m_pos]) || is_blank(m_text[m_pos])))
            ++m_pos;
        return line;
    }

    // Blanks and '+' signs, an optional '-', then decimal digits; 0 without digits.
    int read_int()
    {
        skip_blanks();
        while (peek() == '+')
            ++m_pos;
        const bool negative = peek() == '-';
        if (negative)
            ++m_pos;
        long long value = 0;
        while (!at_end() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9' && value < 1000000000)
            value = value * 10 + (m_text[m_pos++] - '0');
        return static_cast<int>(negative ? -value : value);
    }

    // After blanks, the keyword exactly, followed by a blank, a line end or the
    // end of the text; the cursor moves past it only on success.
    bool match_keyword(std::string_view keyword)
    {
        skip_blanks();
        if (!starts_with(keyword))
            return false;
        const std::size_t after = m_pos + keyword.size();
        if (after < m_text.size() && !is_blank(m_text[after]) && !is_line_end(m_text[after]))
            return false;
        m_pos = after;
        return true;
    }

private:
    static bool is_blank(char c) { return c == ' ' || c == '\t'; }
    static bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The common text header: "A" or "I", the version line, the keyword line.
// The accepted version, or 0.
int check_text_header(text_cursor& cursor, std::initializer_list<int> versions, std::string_view keyword,
                      std::size_t size)
{
    if (size > 3 && cursor.starts_with("\xEF\xBB\xBF"))
        cursor.skip(3);
    const char first = cursor.peek();
    cursor.rest_of_line();
    if (first != 'A' && first != 'I')
        return 0;
    const int version = cursor.read_int();
    cursor.rest_of_line();
    if (std::find(versions.begin(), versions.end(), version) == versions.end() || version == 0)
        return 0;
    if (!cursor.match_keyword(keyword))
        return 0;
    cursor.rest_of_line();
    return version;
}

} // namespace

int UTL_installer_read_disc_marker(const std::string& path, UTL_installer_disc_marker& marker)
{
    marker = {};
    std::vector<char> bytes;
    if (FILE_read_file(path, bytes) != 0 || bytes.empty())
        return 8;
    const std::string_view text(bytes.data(), bytes.size());
    text_cursor cursor(text);
    marker.header_version = check_text_header(cursor, {1000, 1100, 1200}, "DVD", text.size());
    if (marker.header_version == 0)
        return 8;
    if (marker.header_version != 1200)
        return 7;
    cursor.skip_blanks();
    while (!cursor.at_end()) {
        if (cursor.match_keyword("VERSION")) {
            marker.version_text = cursor.rest_of_line();
            continue;
        }
        std::string line = cursor.rest_of_line();
        if (!line.empty())
            marker.lines.push_back(std::move(line));
    }
    return 0;
}
