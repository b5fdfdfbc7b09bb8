/*
 * Writes the members with minizip into a zip file in a scratch folder, reads the file back as
 * bytes, then edits the headers of any member that asks for an unknown method or a false size. A
 * member with a wrong CRC or an unknown method is written in minizip's raw mode, where the caller
 * supplies the CRC. The header edits happen only after the archive is closed, because the writer
 * records only true values.
 */
#include "support/zip_fixture.h"

#include "support/scratch_dir.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <stdexcept>

namespace {

void add_member(zipFile zf, const zip_fixture_member& m)
{
    zip_fileinfo info{};
    info.tmz_date = {0, 30, 12, 1, 0, 2024};
    // Made by Unix (3) so that the high half of the attributes is a mode.
    const uLong made_by = (3u << 8) | 20u;
    // A name ending in '/' is a folder entry; any data it has is written like any other member's.
    bool folder = !m.name.empty() && m.name.back() == '/';
    // A symlink takes precedence over a folder; the high 16 bits are read back as the Unix mode.
    info.external_fa = m.symlink ? 0xA1FF0000u : folder ? 0x41ED0010u : 0x81A40000u;
    // Symlinks are always stored, so the member's raw bytes are the link target.
    int method = m.deflate && !m.symlink ? Z_DEFLATED : 0;

    // Used only by the raw path, which must supply its own CRC.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()));
    if (m.wrong_crc || m.unknown_method) {
        // Raw mode: the bytes are stored as given and the CRC is ours to write.
        if (zipOpenNewFileInZip4(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, -MAX_WBITS,
                                 8, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0) != ZIP_OK)
            throw std::runtime_error("zip open member");
        zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size()));
        // XOR with a nonzero constant always gives a value different from the true CRC.
        zipCloseFileInZipRaw(zf, m.data.size(), m.wrong_crc ? crc ^ 0x5A5A5A5Au : crc);
        return;
    }
    // Stored members get method 0 and level 0.
    if (zipOpenNewFileInZip4(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                             method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                             made_by, 0) != ZIP_OK)
        throw std::runtime_error("zip open member");
    // Empty data writes nothing, so a folder or an empty file becomes a member with no bytes.
    if (!m.data.empty())
        zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size()));
    zipCloseFileInZip(zf);
}

std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The zip writer writes only true headers: an unknown method or a false size
// is patched into the local and central headers of the member afterwards.
template <class Patch>
void patch_headers(std::vector<std::uint8_t>& b, const std::string& name, Patch patch)
{
    // Scans every offset for a local (PK 3 4) or central (PK 1 2) signature; the name starts after
    // the fixed 30- or 46-byte header, and its length sits at offset 26 or 28.
    for (std::size_t i = 0; i + 46 <= b.size(); ++i) {
        bool local = b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 3 && b[i + 3] == 4;
        bool central = b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 1 && b[i + 3] == 2;
        if (!local && !central)
            continue;
        std::size_t name_at = i + (local ? 30 : 46), name_size = get16(b, i + (local ? 26 : 28));
        if (name_at + name_size > b.size() || std::string(b.begin() + name_at, b.begin() + name_at + name_size) != name)
            continue;
        // Both the local and the central header of the member are patched, since a reader may
        // trust either.
        patch(i, local);
    }
}

void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
}

void patch_method(std::vector<std::uint8_t>& b, const std::string& name, int method)
{
    patch_headers(b, name, [&](std::size_t at, bool local) {
        // The method field is at offset 8 in a local header and 10 in a central one.
        put(b, at + (local ? 8 : 10), static_cast<std::uint32_t>(method), 2);
    });
}

void patch_uncompressed_size(std::vector<std::uint8_t>& b, const std::string& name, std::uint32_t size)
{
    // Only the uncompressed size changes, at offset 22 local or 24 central; the compressed size
    // and CRC stay true.
    patch_headers(b, name, [&](std::size_t at, bool local) { put(b, at + (local ? 22 : 24), size, 4); });
}

} // namespace

std::vector<std::uint8_t> zip_fixture_build(const std::vector<zip_fixture_member>& members)
{
    scratch_dir dir;
    std::string path = dir / "fixture.zip";
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("zipOpen");
    for (const auto& m : members)
        add_member(zf, m);
    // zipClose writes the central directory, so the file is complete only after it.
    zipClose(zf, nullptr);
    std::string text = scratch_read_file(path);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // Members with the same name are all patched, since the match is by name only.
    for (const auto& m : members)
        if (m.unknown_method)
            patch_method(bytes, m.name, m.unknown_method);
    for (const auto& m : members)
        if (m.claimed_size)
            patch_uncompressed_size(bytes, m.name, m.claimed_size);
    return bytes;
}

// An archive with no members holds only the 22-byte end-of-central-directory record.
std::vector<std::uint8_t> zip_fixture_empty() { return zip_fixture_build({}); }
