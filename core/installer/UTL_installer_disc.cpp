// The installation disc: its marker file and the scan that reads the disc's
// install directory.
#include "core/installer/UTL_installer.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/FILE_translation_hook.h"
#include "core/files/FILE_unzip.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http_hosts.h"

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

namespace {

// The unpacking failure ends the program through the common alert: the disc
// cannot be installed from without its directory.
void alert_unpacking_failed(FILE_result_code code, const std::string& archive, const std::string& destination)
{
    const std::string support =
        UTL_http_lookup_url(UTL_http_hosts_settings(), UTL_cmdline, "/_lookup_12_/installer_support_400.html");
    const std::string message =
        FILE_translate("Error during DVD scan: The installer cannot extract a file. Please report this to Skyloom "
                       "technical support via " +
                       support + ", and include the information below:");
    const auto detail = [](const char* text, const std::string& value) {
        std::string line = FILE_translate(text);
        const std::size_t start = line.find("%1:");
        const std::size_t end = start == std::string::npos ? start : line.find('%', start + 1);
        if (end != std::string::npos)
            line.replace(start, end - start + 1, value);
        return line;
    };
    UTL_alert(message, detail("Error: %1:message%.", UTL_error_code_to_text(code)),
              detail("Compressed File: %1:file%.", archive), detail("Destination Path: %1:file%.", destination), 4,
              "core/installer/UTL_installer", __LINE__);
}

} // namespace

int UTL_installer_scan_disc(const UTL_installer_disc_fields& disc, const UTL_installer_directory_reader& read_directory,
                            const UTL_installer_drive_lister& drives)
{
    if (disc.disc_root.empty()) {
        disc.disc_root = ins_find_dvd_drive(UTL_installer_disc_marker_name, drives);
        if (disc.disc_root.empty())
            return 6;
    }
    if (!disc.version_text.empty())
        return 1;

    UTL_installer_disc_marker marker;
    const int marker_result = UTL_installer_read_disc_marker(disc.disc_root + UTL_installer_disc_marker_name, marker);
    if (marker_result != 0)
        return marker_result;
    disc.version_text = marker.version_text;
    disc.disc_lines = marker.lines;
    if (disc.version_text.empty())
        return 1;

    // The VERSION text comes from the disc: it must name a folder inside it.
    const std::optional<std::string> archive =
        FILE_safe_join(disc.disc_root, disc.version_text + "/directory.txt.zip", "disc marker VERSION");
    if (!archive) {
        UTL_log_printf(UTL_log_error, "INS", "The disc at %s names an unusable folder: %s", disc.disc_root.c_str(),
                       disc.version_text.c_str());
        disc.version_text.clear();
        return 8;
    }
    disc.disc_version = marker.header_version;

    const std::string temp_folder = FILE_get_os_dir(FILE_dir_temp);
    const FILE_result_code unpacked =
        temp_folder.empty() ? FILE_result_errno_no_entry : FILE_unzip_file(*archive, temp_folder, nullptr);
    if (unpacked != 0) {
        alert_unpacking_failed(unpacked, *archive, temp_folder);
        return 3;
    }
    return read_directory(temp_folder + "directory.txt");
}
