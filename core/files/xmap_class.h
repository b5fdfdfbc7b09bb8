#pragma once
// The mapped-file scanner: the bytes of a file (or a range of it) mapped
// read-only, or of an embedded "RESOURCE:" asset, with a cursor and small
// scanning steps for line-oriented text and bounds checks for binary reads.
// An object belongs to one thread at a time; separate objects may map the
// same file on different threads.
#include "core/files/FILE_mapped_view.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Readable files.
class FileInterface {
public:
    virtual ~FileInterface() = default;
    // The next line without its leading blanks; steps over one line end.
    virtual void read_line(std::string& line) = 0;
    // The same into a buffer of `size` bytes: at most size-1 characters and a
    // NUL; the rest of a longer line is skipped.
    virtual void read_line(char* buffer, int size) = 0;
    virtual bool is_open() const = 0;
    virtual bool has_more() const = 0;
};

class xmap_class : public FileInterface {
public:
    // File types of the common header.
    static constexpr int type_binary = 10000;
    static constexpr int type_text = 10001;

    xmap_class() = default;
    // An empty path leaves the object closed; otherwise map(path, offset, length).
    explicit xmap_class(const std::string& path, std::uint64_t offset = 0, std::uint64_t length = 0);
    ~xmap_class() override { close(); }
    xmap_class(const xmap_class&) = delete;
    xmap_class& operator=(const xmap_class&) = delete;

    // Maps the file range (length 0: the rest of the file) or the embedded
    // asset named after "RESOURCE:"; the first byte, or null when nothing
    // could be mapped.
    const char* map(const std::string& path, std::uint64_t offset = 0, std::uint64_t length = 0);
    // Scans `length` bytes that the caller holds in memory (an image handed
    // over with its name, a test's fixture) under the path that messages
    // name. The bytes are borrowed: they must outlive the mapping, and
    // closing leaves them alone. Null data leaves the object closed.
    const char* map(const std::string& path, const char* data, std::size_t length);
    void close();

    bool is_open() const override { return begin_ != nullptr; }
    bool has_more() const override { return cursor_ < end_; }
    void read_line(std::string& line) override;
    void read_line(char* buffer, int size) override;

    // On a NUL, LF or CR, or at the end / on a space or tab.
    bool at_line_end() const;
    bool at_blank() const;

    // Skips blanks and takes the characters up to the next blank or line end.
    void read_word(std::string* word = nullptr);
    // Skips blanks, takes the characters up to the line end, then skips every
    // line end and blank after them (across empty lines).
    void read_rest_of_line(std::string* rest = nullptr);
    // A decimal integer: blanks and '+' signs skipped, optional '-', digits;
    // a malformed or out-of-range number is read leniently (wrapping).
    int read_int();
    // A decimal number without exponent: sign, digits, one '.'.
    float read_float();
    // After blanks, the keyword exactly, followed by a blank, the terminator
    // (when not 0) or, when allowed, a line end. On success the cursor stands
    // after the keyword, else where the keyword would start.
    bool match_keyword(const char* keyword, bool line_end_allowed, char terminator = 0);
    // At least n bytes remain after the cursor; otherwise alerts and false.
    bool check_remaining(std::size_t n);

    // The common header of the program's data files: the accepted version
    // (from the zero-ended list), or 0. Leaves the cursor after the header.
    int check_file(int type, const int* accepted_versions, const char* keyword = nullptr,
                   std::string* version_line_rest = nullptr);

    const std::string& path() const { return path_; }
    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    const char* cursor() const { return cursor_; }
    // For readers that walk the bytes themselves; kept within [begin, end].
    void set_cursor(const char* position);
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - cursor_); }
    // Set by check_file for big-endian binary files.
    bool byte_swap() const { return byte_swap_; }

private:
    void skip_blanks();
    bool is_line_end_at(const char* p) const;

    bool byte_swap_ = false;
    std::string path_;
    const char* begin_ = nullptr;
    const char* cursor_ = nullptr;
    const char* end_ = nullptr;
    FILE_mapped_view view_; // the owner of file bytes; closed for embedded assets
};

