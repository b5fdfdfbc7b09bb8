/*
 * Opens output files of the program's data formats and writes their common header. A path is made
 * absolute with its ending lower-cased, the stream is reopened truncated in binary mode, and the
 * header is written. A failure makes the folder once and retries before raising an alert. The
 * staged variant keeps the same naming, folder and alert steps but writes the header into a stream
 * the caller supplies, not into the file itself.
 */
#include "core/files/ouf_file.h"

#include "core/debug/UTL_alert.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/FILE_staged_file.h"
#include "core/utils/UTL_translation.h"

namespace {

// The header of either type; numbers written after a text header stay fixed-point.
void put_header(std::ostream& stream, int type, int version, const std::string& notice)
{
    if (type == ouf_type_binary) {
        const auto v = static_cast<unsigned int>(version);
        // The version goes out least significant byte first whatever the host's byte order,
        // because it is split by shifts: version 3 becomes 'i', 3, 0, 0, 0.
        const char header[5] = {'i', static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                                static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
        stream.write(header, sizeof header);
    } else {
        stream.setf(std::ios::fixed, std::ios::floatfield);
        stream << "I\n" << version << " Version";
        // The notice is appended with no space of its own, so version 7 with notice "X" gives the
        // line "7 VersionX".
        if (notice != "no-copyright-string")
            stream << notice;
        stream << "\n";
    }
}

bool write_header(x_std::ofstream& stream, const std::string& path, int type, int version, const std::string& notice,
                  std::ios::openmode extra)
{
    // Clearing both before and after the close means a fail state left from earlier use, or set by
    // a failing close, cannot make the fresh open look failed.
    stream.clear();
    if (stream.is_open())
        stream.close();
    stream.clear();
    // Binary mode keeps LF as it is.
    stream.open(path, std::ios::binary | std::ios::trunc | (type == ouf_type_binary ? extra : std::ios::openmode()));
    put_header(stream, type, version, notice);
    // A file that did not open makes the header write fail, so good() covers both the open and the
    // write.
    return stream.good();
}

int checked_type(int type, const std::string& path)
{
    // An unknown type raises an alert and falls back to text, so the caller still gets a file.
    if (type != ouf_type_binary && type != ouf_type_text) {
        UTL_alert("Bad ouf_open type!", path, "", "", 5, __FILE__, __LINE__);
        return ouf_type_text;
    }
    return type;
}

void alert_not_saved(const std::string& full)
{
    UTL_alert(translate_text("The file could not be saved. Check that the directory still exists and is not flagged "
                             "read-only."),
              full, translate_text("The file may be flagged as read-only."),
              translate_text("Change the permission on the file so it's not read-only, or create the folder listed in "
                             "the file path."),
              1, __FILE__, __LINE__);
}

} // namespace

namespace x_std {

void ofstream::open(const std::string& path, std::ios::openmode mode, int)
{
    // The sharing argument is ignored; out is always added, so a mode of binary|trunc alone still
    // opens for writing.
    std::ofstream::open(path, mode | std::ios::out);
    if (is_open())
        clear();
}

} // namespace x_std

std::string ouf_file_name(const std::string& path)
{
    std::string full = path;
    FILE_make_path_absolute(full);
    if (full.size() > 3)
        for (std::size_t i = full.size() - 3; i < full.size(); ++i)
            if (full[i] >= 'A' && full[i] <= 'Z')
                full[i] = static_cast<char>(full[i] - 'A' + 'a');
    return full;
}

bool ouf_open(x_std::ofstream& stream, const std::string& path, int type, int version, const std::string& notice,
              std::ios::openmode extra_binary_mode)
{
    type = checked_type(type, path);
    std::string full = ouf_file_name(path);

    if (write_header(stream, full, type, version, notice, extra_binary_mode))
        return true;
    // The folder comes from the path as given, and only one level is created before the single
    // retry.
    FILE_make_dir(path_folder_part(path));
    if (write_header(stream, full, type, version, notice, extra_binary_mode))
        return true;
    alert_not_saved(full);
    return false;
}

bool ouf_open_staged(FILE_staged_file& staged, std::ostream& text, const std::string& path, int type, int version,
                     const std::string& notice)
{
    type = checked_type(type, path);
    std::string full = ouf_file_name(path);
    // Any nonzero result counts as failure; the folder is then made and the open is tried once
    // more, as in ouf_open.
    if (staged.open(full, FILE_durability::synced) != 0) {
        FILE_make_dir(path_folder_part(path));
        if (staged.open(full, FILE_durability::synced) != 0) {
            alert_not_saved(full);
            return false;
        }
    }
    // The header goes into the caller's text stream, not the staged file, and a text header also
    // leaves that stream in fixed-point notation.
    put_header(text, type, version, notice);
    return text.good();
}
