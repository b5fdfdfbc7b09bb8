#pragma once
// Output files of the program's own data formats: opened and given the
// common header (byte order, version) before the caller writes the body.
// Any thread; a stream belongs to one thread at a time.
#include <fstream>
#include <ios>
#include <ostream>
#include <string>

class FILE_staged_file;

namespace x_std {

// An output file stream opened from a UTF-8 path.
class ofstream : public std::ofstream {
public:
    // Opens for output (added to `mode`); sets the fail state when the file
    // cannot be opened, clears the state when it is open. `sharing` is kept
    // for callers written against shared-access opens: files are never locked.
    void open(const std::string& path, std::ios::openmode mode, int sharing = 0);
};

} // namespace x_std

// Types of ouf_open and xmap_class::check_file.
constexpr int ouf_type_binary = 10000;
constexpr int ouf_type_text = 10001;

// The name ouf_open gives the file of a path: absolute, its last three
// characters (the ending) lower-cased.
std::string ouf_file_name(const std::string& path);

// Opens `path` (made absolute, its last three characters lower-cased) and
// writes the header: text "I\n<version> Version<notice>\n" (no notice when it
// is "no-copyright-string"), binary 'i' and the version as 4 little-endian
// bytes. A first failure makes the missing folder (one level) and tries
// again; a second raises an alert and returns false.
bool ouf_open(x_std::ofstream& stream, const std::string& path, int type, int version, const std::string& notice,
              std::ios::openmode extra_binary_mode = std::ios::openmode());

// The same for a file that replaces its target only once it is complete:
// stages the file (durably) for `path` with the same naming, folder and alert
// rules, and writes the header into `text`, whose bytes the caller writes to
// the staged file and commits. False when the file cannot be staged.
bool ouf_open_staged(FILE_staged_file& staged, std::ostream& text, const std::string& path, int type, int version,
                     const std::string& notice);
