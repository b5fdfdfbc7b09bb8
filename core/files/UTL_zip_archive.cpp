/*
 * Lets the zip library read archives held in memory by handing it I/O callbacks that read from a
 * byte buffer instead of a file. FILE_zip_memory_source wraps a buffer owned elsewhere.
 * UTL_zip_archive instead keeps its own copy of the bytes and installs itself as the callbacks'
 * opaque pointer. Construction opens the copy, walks every member once to record its name and
 * library position, and sorts the list by name. read_member then binary-searches that list, jumps
 * straight to the recorded position and decompresses into a malloc'ed buffer. Every call on one
 * archive moves the same zip handle and read position.
 */
#include "core/files/UTL_zip_archive.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_zip_member.h"
#include "core/files/xmap_class.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A zip-library failure on an archive that opened and walked cleanly is a
// programming error: a fatal alert naming the failed call.
#define ZIP_CHECK(call, text)                                                                                          \
    do {                                                                                                               \
        if ((call) != UNZ_OK)                                                                                          \
            UTL_alert(text, "", "", "", 5, __FILE__, __LINE__);                                                        \
    } while (0)

// The read, tell and seek rules both memory sources share.
std::uint64_t memory_read(const unsigned char* data, std::uint64_t size, std::uint64_t& position, void* buf,
                          std::uint64_t n)
{
    // Reading at or past the end copies nothing. For example, with size 100, position 90 and n 32,
    // it copies 10 bytes and leaves position at 100.
    std::uint64_t left = position < size ? size - position : 0;
    std::uint64_t count = std::min(n, left);
    if (count > 0)
        std::memcpy(buf, data + position, count);
    position += count;
    return count;
}

// Seeking past the end is accepted; a later read from there returns 0 bytes. An unknown origin
// leaves the position unchanged.
template <class Position>
void memory_seek(Position& position, std::uint64_t size, uLong offset, int origin)
{
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: position = static_cast<Position>(offset); break;
    case ZLIB_FILEFUNC_SEEK_CUR: position = static_cast<Position>(position + offset); break;
    case ZLIB_FILEFUNC_SEEK_END: position = static_cast<Position>(size + offset); break;
    default: break;
    }
}

// Borrowed source callbacks; the opaque pointer is the source record.
voidpf ZCALLBACK borrowed_open(voidpf opaque, const char*, int) { return opaque; }
// Works on a 64-bit copy because memory_read takes a 64-bit position, then stores the result back
// into the record's 32-bit field.
uLong ZCALLBACK borrowed_read(voidpf opaque, voidpf, void* buf, uLong size)
{
    auto* s = static_cast<FILE_zip_memory_source*>(opaque);
    std::uint64_t position = s->position;
    std::uint64_t count = memory_read(s->data, s->size, position, buf, size);
    s->position = static_cast<std::uint32_t>(position);
    return static_cast<uLong>(count);
}
// Writes store nothing and report 0 bytes written.
uLong ZCALLBACK borrowed_write(voidpf, voidpf, const void*, uLong) { return 0; }
long ZCALLBACK borrowed_tell(voidpf opaque, voidpf) { return static_cast<FILE_zip_memory_source*>(opaque)->position; }
long ZCALLBACK borrowed_seek(voidpf opaque, voidpf, uLong offset, int origin)
{
    auto* s = static_cast<FILE_zip_memory_source*>(opaque);
    memory_seek(s->position, s->size, offset, origin);
    return 0;
}
int ZCALLBACK borrowed_close(voidpf, voidpf) { return 0; }
int ZCALLBACK borrowed_error(voidpf, voidpf) { return 0; }

} // namespace

// Every callback casts the opaque pointer back to this record to find the data and position. The
// position starts at 0, so a re-initialised record reads from the beginning.
void FILE_zip_memory_io_init(FILE_zip_memory_source& source, const void* buffer, std::uint32_t size)
{
    source.functions.zopen_file = borrowed_open;
    source.functions.zread_file = borrowed_read;
    source.functions.zwrite_file = borrowed_write;
    source.functions.ztell_file = borrowed_tell;
    source.functions.zseek_file = borrowed_seek;
    source.functions.zclose_file = borrowed_close;
    source.functions.zerror_file = borrowed_error;
    source.functions.opaque = &source;
    source.data = static_cast<const unsigned char*>(buffer);
    source.size = size;
    source.position = 0;
}

// A closed scanner throws before anything is copied. The catch calls close() because the
// destructor does not run when a constructor throws, and the zip handle would otherwise stay open.
UTL_zip_archive::UTL_zip_archive(const xmap_class& source)
{
    if (!source.is_open())
        throw 0;
    m_name = source.path();
    m_bytes.assign(source.begin(), source.end());
    try {
        open_and_load_directory();
    } catch (...) {
        close();
        throw;
    }
}

UTL_zip_archive::UTL_zip_archive(std::string name, std::vector<std::uint8_t> bytes)
    : m_name(std::move(name)), m_bytes(std::move(bytes))
{
    try {
        open_and_load_directory();
    } catch (...) {
        close();
        throw;
    }
}

UTL_zip_archive::~UTL_zip_archive() { close(); }

// The opaque pointer is this object, so it must not move while the handle is open; this is why
// copying is deleted. The read position is reset so that the library starts reading at byte 0.
void UTL_zip_archive::open_and_load_directory()
{
    m_io.zopen_file = io_open;
    m_io.zread_file = io_read;
    m_io.zwrite_file = io_write;
    m_io.ztell_file = io_tell;
    m_io.zseek_file = io_seek;
    m_io.zclose_file = io_close;
    m_io.zerror_file = io_error;
    m_io.opaque = this;
    m_position = 0;

    // io_open ignores the name and returns the opaque pointer, so the library reads only from
    // m_bytes.
    m_unz_file = unzOpen2(m_name.c_str(), &m_io);
    // An archive with no first member throws here, which is why an empty archive is rejected.
    if (!m_unz_file || unzGoToFirstFile(m_unz_file) != UNZ_OK)
        throw 0;

    for (;;) {
        // Opening every member during the walk makes a member that cannot be opened fail
        // construction, not a later read_member.
        if (unzOpenCurrentFile(m_unz_file) != UNZ_OK) {
            UTL_log_printf(UTL_log_error, "JUNK", "Error caching Zip file: %s!", m_name.c_str());
            throw 0;
        }
        unz_file_info info{};
        std::string filename;
        ZIP_CHECK(FILE_zip_current_member(m_unz_file, filename, info),
                  "unzGetCurrentFileInfo(m_unz_file, &fileInfo, filename, sizeof(filename), 0, 0, 0, 0) == (0)");
        unz_file_pos file_pos{};
        ZIP_CHECK(unzGetFilePos(m_unz_file, &file_pos), "unzGetFilePos(m_unz_file, &file_pos) == (0)");
        // The recorded position lets read_member jump to a member without scanning the central
        // directory again.
        m_zipped_files.push_back({std::move(filename), file_pos});
        unzCloseCurrentFile(m_unz_file);
        // Any result other than UNZ_OK ends the walk, whether the list ended or the step failed.
        if (unzGoToNextFile(m_unz_file) != UNZ_OK)
            break;
    }
    // The byte-order sort is what makes the lower_bound in read_member valid. Duplicate names are
    // both kept, and a lookup finds the first of them.
    std::sort(m_zipped_files.begin(), m_zipped_files.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
}

int UTL_zip_archive::read_member(const std::string& name, unsigned char** out)
{
    if (!out || m_zipped_files.empty())
        return 0;
    // The match is exact and byte for byte: "A/b.txt" does not find "a/b.txt".
    auto found = std::lower_bound(m_zipped_files.begin(), m_zipped_files.end(), name,
                                  [](const directory_entry& e, const std::string& n) { return e.name < n; });
    if (found == m_zipped_files.end() || found->name != name)
        return 0;

    ZIP_CHECK(unzGoToFirstFile(m_unz_file), "unzGoToFirstFile(m_unz_file) == (0)");
    ZIP_CHECK(unzGoToFilePos(m_unz_file, &found->file_pos),
              "unzGoToFilePos(m_unz_file, &m_zipped_files[index].file_pos) == (0)");

    unz_file_info info{};
    // Only the member's info is fetched again, for FILE_zip_read_member; the null buffers ask for
    // no name, extra field or comment.
    if (unzGetCurrentFileInfo(m_unz_file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        UTL_log_printf(UTL_log_error, "ZIP", "Zip file %s: member %s cannot be read.", m_name.c_str(), name.c_str());
        return 0;
    }
    std::vector<std::uint8_t> contents;
    FILE_zip_member_outcome read = FILE_zip_read_member(m_unz_file, info, contents);
    // Every member opened during the directory walk, so one that no longer
    // opens is a programming error, not damaged data.
    if (read.failure == FILE_zip_member_failure::open)
        UTL_alert("unzOpenCurrentFile(m_unz_file) == (0)", "", "", "", 5, __FILE__, __LINE__);
    FILE_result_code code = read.code;
    // The size is returned as an int: a bigger member cannot be handed out.
    if (code != 0 || contents.size() > static_cast<std::size_t>(INT_MAX)) {
        UTL_log_printf(UTL_log_error, "ZIP", "Zip file %s: member %s is damaged (code 0x%08X, %zu of %lu bytes).",
                       m_name.c_str(), name.c_str(), code, contents.size(), static_cast<unsigned long>(info.uncompressed_size));
        return 0;
    }
    // Callers own a malloc'ed buffer (never null, even for an empty member).
    auto* buffer = static_cast<unsigned char*>(std::malloc(contents.empty() ? 1 : contents.size()));
    // If the allocation fails, 0 is returned and *out is left untouched.
    if (!buffer)
        return 0;
    if (!contents.empty())
        std::memcpy(buffer, contents.data(), contents.size());
    *out = buffer;
    return static_cast<int>(contents.size());
}

// Swapping with empty vectors releases their storage, where clear() would keep it. Nulling the
// handle makes a second call, such as the destructor's after an explicit close(), skip unzClose.
void UTL_zip_archive::close()
{
    if (m_unz_file) {
        unzClose(m_unz_file);
        m_unz_file = nullptr;
    }
    m_name.clear();
    std::vector<std::uint8_t>().swap(m_bytes);
    std::vector<directory_entry>().swap(m_zipped_files);
}

voidpf ZCALLBACK UTL_zip_archive::io_open(voidpf opaque, const char*, int) { return opaque; }

uLong ZCALLBACK UTL_zip_archive::io_read(voidpf opaque, voidpf, void* buf, uLong size)
{
    auto* self = static_cast<UTL_zip_archive*>(opaque);
    // Reads the archive's own copy at m_position, which io_seek and io_tell share.
    return static_cast<uLong>(memory_read(self->m_bytes.data(), self->m_bytes.size(), self->m_position, buf, size));
}

uLong ZCALLBACK UTL_zip_archive::io_write(voidpf, voidpf, const void*, uLong)
{
    // Archives are read-only: any write through the library raises a fatal alert.
    UTL_alert("!\"Writing to UTL_zip_archive_xmap is not supported!\"", "", "", "", 5, __FILE__, __LINE__);
    return 0;
}

long ZCALLBACK UTL_zip_archive::io_tell(voidpf opaque, voidpf)
{
    return static_cast<long>(static_cast<UTL_zip_archive*>(opaque)->m_position);
}

long ZCALLBACK UTL_zip_archive::io_seek(voidpf opaque, voidpf, uLong offset, int origin)
{
    auto* self = static_cast<UTL_zip_archive*>(opaque);
    memory_seek(self->m_position, self->m_bytes.size(), offset, origin);
    // Always reports success to the library, whatever the offset.
    return 0;
}

int ZCALLBACK UTL_zip_archive::io_close(voidpf, voidpf) { return 0; }
int ZCALLBACK UTL_zip_archive::io_error(voidpf, voidpf) { return 0; }
