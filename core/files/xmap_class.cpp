/*
 * Scans a read-only byte range with a cursor. map() sets begin, cursor and end from a mapped file
 * range, an embedded asset or bytes the caller holds. Every reading step stops at end, treating
 * space and tab as blanks and NUL, CR and LF as line ends. check_file moves the cursor back to the
 * start and reads the common data-file header with those same steps. Callers therefore map first,
 * then check the header, then read the body.
 */
#include "core/files/xmap_class.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_paths.h"
#include "core/files/FILE_support_address.h"
#include "core/files/GUI_RES.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

} // namespace

xmap_class::xmap_class(const std::string& path, std::uint64_t offset, std::uint64_t length)
{
    if (!path.empty())
        map(path, offset, length);
}

const char* xmap_class::map(const std::string& path, std::uint64_t offset, std::uint64_t length)
{
    path_ = path;
    std::string name = path;
    const bool resource = GUI_RES_strip_prefix(name);
    // Only relative file paths are checked, and the alert is raised once for each backslash or
    // colon in them.
    if (!resource && !FILE_is_absolute_path(path)) {
        for (char c : path)
            if (c == '\\' || c == ':')
                UTL_alert("Skyloom received a bad directory character. Skyloom only uses '/'!",
                          "The path in question is:", path, "", 5, __FILE__, __LINE__);
    }
    // Closing after path_ is set keeps the new name for messages while dropping any earlier view.
    close();

    if (resource) {
        int size = 0;
        const unsigned char* data = GUI_RES_find(name, &size);
        // An unknown asset leaves the object closed, so null comes back.
        if (data) {
            begin_ = cursor_ = reinterpret_cast<const char*>(data);
            end_ = begin_ + size;
        }
        return begin_;
    }

    int error = 0;
    // A length of 0 asks for the rest of the file from offset.
    if (!view_.open(path, offset, length == 0 ? FILE_mapped_view::to_end : length, error)) {
        // Only mapping and range failures are reported; any other error returns null silently, and
        // the object stays closed either way.
        if (error == FILE_mapped_view::map_failed) {
            std::printf("Failed to map file %s\n", path.c_str());
            std::fflush(stdout);
        } else if (error == FILE_mapped_view::outside_file) {
            UTL_log_write_unprefixed("Warning: Cannot map '" + path + "': requested range " + std::to_string(offset) +
                                     " +" + std::to_string(length) + " is outside the file\n");
        }
        return nullptr;
    }
    begin_ = cursor_ = view_.data();
    end_ = begin_ + view_.size();
    // A view of an empty range still counts as open: its first byte is where
    // the range starts.
    return begin_;
}

const char* xmap_class::map(const std::string& path, const char* data, std::size_t length)
{
    close();
    path_ = path;
    // Null data keeps begin null after the close, so is_open() is false even when length is
    // nonzero.
    if (data) {
        begin_ = cursor_ = data;
        end_ = data + length;
    }
    return begin_;
}

void xmap_class::close()
{
    view_.close();
    begin_ = cursor_ = end_ = nullptr;
}

void xmap_class::set_cursor(const char* position)
{
    if (position < begin_)
        position = begin_;
    if (position > end_)
        position = end_;
    cursor_ = position;
}

// Past the end counts as a line end, so loops that stop on line ends also stop at the end of the
// bytes.
bool xmap_class::is_line_end_at(const char* p) const { return p >= end_ || is_line_end(*p); }

bool xmap_class::at_line_end() const { return is_line_end_at(cursor_); }

bool xmap_class::at_blank() const { return cursor_ < end_ && is_blank(*cursor_); }

void xmap_class::skip_blanks()
{
    while (cursor_ < end_ && is_blank(*cursor_))
        ++cursor_;
}

void xmap_class::read_word(std::string* word)
{
    skip_blanks();
    const char* start = cursor_;
    while (cursor_ < end_ && !is_blank(*cursor_) && !is_line_end(*cursor_))
        ++cursor_;
    if (word)
        word->assign(start, cursor_);
}

void xmap_class::read_rest_of_line(std::string* rest)
{
    skip_blanks();
    const char* start = cursor_;
    while (!at_line_end())
        ++cursor_;
    if (rest)
        rest->assign(start, cursor_);
    // Unlike read_line, this consumes every following line end and blank, so empty lines are
    // skipped and the next read starts on the next non-blank character.
    while (cursor_ < end_ && (is_line_end(*cursor_) || is_blank(*cursor_)))
        ++cursor_;
}

void xmap_class::read_line(std::string& line)
{
    skip_blanks();
    const char* start = cursor_;
    while (!at_line_end())
        ++cursor_;
    line.assign(start, cursor_);
    // One line end: CR, LF or CR LF; a NUL is stepped over on its own so that
    // reading always advances.
    if (cursor_ < end_ && *cursor_ == '\0') {
        ++cursor_;
        return;
    }
    // CR then LF is taken as one line end, and a lone CR or lone LF ends one line, but LF followed
    // by CR counts as two.
    if (cursor_ < end_ && *cursor_ == '\r')
        ++cursor_;
    if (cursor_ < end_ && *cursor_ == '\n')
        ++cursor_;
}

void xmap_class::read_line(char* buffer, int size)
{
    std::string line;
    // The whole line is consumed even when the buffer is null or too small, so the next read
    // starts on the following line.
    read_line(line);
    if (size <= 0 || buffer == nullptr)
        return;
    std::size_t n = std::min(line.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
}

int xmap_class::read_int()
{
    skip_blanks();
    // Plus signs are skipped before the start is saved, so the lenient pass never sees them.
    while (cursor_ < end_ && *cursor_ == '+')
        ++cursor_;
    if (cursor_ >= end_ || *cursor_ == '\r' || *cursor_ == '\n')
        return 0;

    const char* start = cursor_;
    const char* p = cursor_;
    bool negative = false;
    if (p < end_ && *p == '-') {
        negative = true;
        ++p;
    }
    std::int64_t value = 0;
    int digits = 0;
    bool fits = true;
    while (p < end_ && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Clamping at the magnitude of the most negative int stops the value from growing yet lets
        // -2147483648 through: its digits reach exactly that value, fits stays true and the
        // negative branch accepts it.
        if (value > 2147483648LL)
            fits = false, value = 2147483648LL;
        ++digits;
        ++p;
    }
    // A sign without digits, a positive value above the int range, or any overflow goes to the
    // lenient pass; a number followed by other characters is accepted here, so "12x" returns 12
    // and leaves the cursor on x.
    if (digits > 0 && fits && (negative || value <= 2147483647LL)) {
        cursor_ = p;
        return static_cast<int>(negative ? -value : value);
    }

    // Lenient reading from the same place: every character up to the next
    // blank or line end counts as a digit, in wrapping 32-bit arithmetic.
    cursor_ = start;
    skip_blanks();
    std::uint32_t sign = 1;
    while (cursor_ < end_ && (*cursor_ == '-' || *cursor_ == '+')) {
        // The last of several signs wins: "-+5" reads as 5.
        sign = *cursor_ == '-' ? ~0u : 1u;
        ++cursor_;
    }
    std::uint32_t lenient = 0;
    while (cursor_ < end_ && !is_blank(*cursor_) && !is_line_end(*cursor_)) {
        // Each character adds its code minus that of '0': "a1" gives 49, then 49 * 10 + 1 = 491,
        // and 2147483648 wraps to itself in 32 bits and comes out as -2147483648.
        lenient = lenient * 10u + static_cast<std::uint32_t>(static_cast<unsigned char>(*cursor_) - '0');
        ++cursor_;
    }
    return static_cast<int>(lenient * sign);
}

float xmap_class::read_float()
{
    skip_blanks();
    float sign = 1.0f;
    std::uint64_t digits_value = 0;
    int fraction_digits = 0;
    bool in_fraction = false;
    // Every character up to a blank or line end is consumed; signs and '.' may stand anywhere, the
    // last sign wins, and any other character is folded in as a digit, so "-1.25" gives 125 with
    // two fraction digits.
    while (cursor_ < end_ && !is_blank(*cursor_) && !is_line_end(*cursor_)) {
        char c = *cursor_++;
        if (c == '-')
            sign = -1.0f;
        else if (c == '+')
            sign = 1.0f;
        else if (c == '.')
            in_fraction = true;
        else {
            digits_value = digits_value * 10 + static_cast<std::uint64_t>(static_cast<unsigned char>(c) - '0');
            if (in_fraction)
                ++fraction_digits;
        }
    }
    // A second '.' changes nothing: "1.2.3" reads as 123 with two fraction digits, that is 123 /
    // 100 = 1.23.
    float scale = 1.0f;
    for (int i = 0; i < fraction_digits; ++i)
        scale *= 10.0f;
    return sign * (static_cast<float>(digits_value) / scale);
}

bool xmap_class::match_keyword(const char* keyword, bool line_end_allowed, char terminator)
{
    skip_blanks();
    std::size_t length = std::strlen(keyword);
    // A keyword longer than what remains fails before any bytes are compared.
    if (remaining() < length || std::memcmp(cursor_, keyword, length) != 0)
        return false;
    const char* after = cursor_ + length;
    // A keyword that is only the start of a longer word fails: matching "end" against "endless"
    // finds 'l' after it.
    bool ends = (after < end_ && is_blank(*after)) || (terminator != 0 && after < end_ && *after == terminator) ||
                (line_end_allowed && is_line_end_at(after));
    if (!ends)
        return false;
    cursor_ = after;
    return true;
}

bool xmap_class::check_remaining(std::size_t n)
{
    // A closed object fails even for an n of 0, so reading from nothing always raises the alert.
    if (cursor_ != nullptr && remaining() >= n)
        return true;
    UTL_alert("Trying to scan beyond the end of the file!", path_,
              std::string("Please report this to Skyloom technical support via ") + FILE_support_address() + ".",
              "Be sure to include the file you were trying to read.", 1, __FILE__, __LINE__);
    return false;
}

int xmap_class::check_file(int type, const int* accepted_versions, const char* keyword, std::string* version_line_rest)
{
    // An unknown type raises an alert and is read as text, the same fallback ouf_open uses.
    if (type != type_binary && type != type_text) {
        UTL_alert("Bad check_file type!", path_, "", "", 5, __FILE__, __LINE__);
        type = type_text;
    }
    // An empty or closed mapping returns 0 before any byte is read.
    if (begin_ == nullptr || begin_ == end_)
        return 0;
    cursor_ = begin_;

    int version = 0;
    if (type == type_binary) {
        // 'i' marks the little-endian order that the writer's binary header uses and 'a' the
        // big-endian one; byte_swap_ keeps the choice for the caller's own binary reads.
        char order = *cursor_++;
        if (order == 'a')
            byte_swap_ = true;
        else if (order == 'i')
            byte_swap_ = false;
        else
            return 0;
        // When fewer than four bytes follow, the alert is raised and the version stays 0, which no
        // list can accept because 0 ends the list.
        if (check_remaining(4)) {
            unsigned char b[4];
            std::memcpy(b, cursor_, 4);
            cursor_ += 4;
            std::uint32_t v = byte_swap_ ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                            std::uint32_t(b[2]) << 8 | b[3])
                                         : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                                            std::uint32_t(b[1]) << 8 | b[0]);
            version = static_cast<int>(v);
        }
    } else {
        if (end_ - begin_ > 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0)
            cursor_ += 3;
        char first = *cursor_++;
        // The rest of the first line is skipped along with any line ends and blanks after it, so
        // the version may follow empty lines.
        read_rest_of_line(nullptr);
        if (first != 'A' && first != 'I')
            return 0;
        version = read_int();
        // For the header the writer produces, this holds "Version" followed by the notice, since
        // leading blanks are skipped first.
        read_rest_of_line(version_line_rest);
    }

    bool accepted = false;
    // A null list accepts nothing.
    for (const int* v = accepted_versions; v && *v != 0; ++v)
        if (*v == version)
            accepted = true;
    if (!accepted)
        return 0;

    if (keyword) {
        // The keyword must begin the text after the header, after blanks, and be followed by a
        // blank or line end; the rest of its line is then skipped.
        if (!match_keyword(keyword, true))
            return 0;
        read_rest_of_line(nullptr);
    }
    return version;
}
