#include "core/files/FILE_zip_member.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

FILE_result_code zip_code(int result) { return FILE_make_result(FILE_domain_zip, result); }

// Reads the open member into `contents`, growing the buffer with the bytes
// that really come: by doubling, in reads of at most one block, and never
// past the stated size (minizip stops there). Inflated bytes for a member
// opened normally, its stored bytes for one opened raw. Returns minizip's
// last result: negative on a failure, else the count of the last read.
int read_member_data(unzFile archive, std::uint64_t stated_size, std::vector<std::uint8_t>& contents)
{
    constexpr std::uint64_t block = 1u << 20;
    int read = 0;
    while (contents.size() < stated_size) {
        std::uint64_t at = contents.size();
        std::uint64_t wanted = std::min(block, stated_size - at);
        if (contents.capacity() < at + wanted)
            contents.reserve(static_cast<std::size_t>(
                std::max(at + wanted, std::min<std::uint64_t>(stated_size, 2 * contents.capacity()))));
        contents.resize(static_cast<std::size_t>(at + wanted));
        read = unzReadCurrentFile(archive, contents.data() + at, static_cast<unsigned>(wanted));
        contents.resize(static_cast<std::size_t>(at) + static_cast<std::size_t>(std::max(read, 0)));
        if (read <= 0)
            break;
    }
    return read;
}

// Members up to this stated size are inflated in one call into a buffer of
// that size; larger ones stream through minizip. Whole-buffer inflate is
// several times faster, but it allocates the size before a byte is inflated:
// the cap, and the check against the compressed bytes that really came,
// keep a lying header from taking more than that.
constexpr std::uint64_t whole_buffer_cap = 64u << 20;
// Deflate cannot expand one byte into more than about 1032.
constexpr std::uint64_t deflate_max_ratio = 1033;

struct decompressor_deleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One inflater per thread, made on first use: its tables are built anew for
// every member anyway, so keeping it only saves the allocation.
libdeflate_decompressor* thread_inflater()
{
    thread_local std::unique_ptr<libdeflate_decompressor, decompressor_deleter> inflater(
        libdeflate_alloc_decompressor());
    return inflater.get();
}

// The member the archive stands on, read whole in the fast way: its stored
// bytes raw (where they lie, when the whole archive is in memory), inflated
// by libdeflate straight into a buffer of the stated size, the CRC checked
// here. False when the member is not one this path takes, or anything about
// it is off (a read error, data that does not inflate to exactly the stated
// size, a wrong CRC): the caller then reads it through minizip's stream,
// which reports each case with its own code.
bool read_whole_member(unzFile archive, const unz_file_info& info, std::span<const std::uint8_t> archive_bytes,
                       std::vector<std::uint8_t>& contents)
{
    bool encrypted = (info.flag & 1u) != 0;
    bool deflated = info.compression_method == Z_DEFLATED;
    if (encrypted || (!deflated && info.compression_method != 0) || info.uncompressed_size > whole_buffer_cap)
        return false;
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK)
        return false;
    std::span<const std::uint8_t> stored_bytes;
    std::vector<std::uint8_t> stored;
    // Opened raw, the archive stands at the member's stored bytes.
    std::uint64_t at = unzGetCurrentFileZStreamPos64(archive);
    if (!archive_bytes.empty() && at <= archive_bytes.size() && info.compressed_size <= archive_bytes.size() - at) {
        stored_bytes = archive_bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(info.compressed_size));
    } else {
        int read = read_member_data(archive, info.compressed_size, stored);
        if (read < 0 || stored.size() != info.compressed_size) {
            unzCloseCurrentFile(archive);
            return false;
        }
        stored_bytes = stored;
    }
    unzCloseCurrentFile(archive); // raw: no CRC check here
    if (!deflated) {
        if (stored.empty())
            contents.assign(stored_bytes.begin(), stored_bytes.end());
        else
            contents.swap(stored);
    } else {
        if (info.uncompressed_size > stored_bytes.size() * deflate_max_ratio + 1024)
            return false;
        libdeflate_decompressor* inflater = thread_inflater();
        if (!inflater)
            return false;
        contents.resize(static_cast<std::size_t>(info.uncompressed_size));
        if (libdeflate_deflate_decompress(inflater, stored_bytes.data(), stored_bytes.size(), contents.data(),
                                          contents.size(), nullptr) != LIBDEFLATE_SUCCESS) {
            std::vector<std::uint8_t>().swap(contents);
            return false;
        }
    }
    if (contents.size() != info.uncompressed_size ||
        libdeflate_crc32(0, contents.data(), contents.size()) != static_cast<std::uint32_t>(info.crc)) {
        std::vector<std::uint8_t>().swap(contents);
        return false;
    }
    return true;
}

} // namespace

int FILE_zip_current_member(unzFile archive, std::string& name, unz_file_info& info)
{
    int result = unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK)
        return result;
    // One byte more than the name: minizip leaves a name that fills its
    // buffer without a terminating zero.
    name.assign(info.size_filename + 1, '\0');
    result = unzGetCurrentFileInfo(archive, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0);
    name.resize(info.size_filename);
    return result;
}

FILE_zip_member_outcome FILE_zip_read_member(unzFile archive, const unz_file_info& info,
                                             std::vector<std::uint8_t>& contents,
                                             std::span<const std::uint8_t> archive_bytes)
{
    contents.clear();
    if (read_whole_member(archive, info, archive_bytes, contents))
        return {};
    int opened = unzOpenCurrentFile(archive);
    if (opened != UNZ_OK)
        return {FILE_zip_member_failure::open, zip_code(opened)};
    int read = read_member_data(archive, info.uncompressed_size, contents);
    // Closing checks the CRC, once the member has been read to its stated end.
    int closed = unzCloseCurrentFile(archive);
    FILE_zip_member_outcome outcome;
    if (read < 0)
        outcome = {FILE_zip_member_failure::data, zip_code(read)};
    else if (contents.size() != info.uncompressed_size)
        outcome = {FILE_zip_member_failure::data, FILE_zip_member_short};
    else if (closed != UNZ_OK)
        outcome = {FILE_zip_member_failure::crc, zip_code(closed)};
    if (outcome.failure != FILE_zip_member_failure::none)
        std::vector<std::uint8_t>().swap(contents);
    return outcome;
}
