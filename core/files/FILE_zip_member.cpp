#include "core/files/FILE_zip_member.h"

#include <algorithm>

namespace {

FILE_result_code zip_code(int result) { return FILE_make_result(FILE_domain_zip, result); }

// Inflates the open member into `contents`, growing the buffer with the
// bytes that really come: by doubling, in reads of at most one block, and
// never past the stated size (minizip stops there). Returns minizip's last
// result: negative on a failure, else the count of the last read.
int inflate_member(unzFile archive, std::uint64_t stated_size, std::vector<std::uint8_t>& contents)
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
                                             std::vector<std::uint8_t>& contents)
{
    contents.clear();
    int opened = unzOpenCurrentFile(archive);
    if (opened != UNZ_OK)
        return {FILE_zip_member_failure::open, zip_code(opened)};
    int read = inflate_member(archive, info.uncompressed_size, contents);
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
