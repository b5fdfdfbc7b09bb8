#pragma once
// Reading zip members: the one rule for member names and member data that
// unpacking to disk (FILE_unzip), the shared archives (UTL_zip_archive) and the
// install engine's decompressor all follow.
//
// - A member's name is read at its full stored length, however long.
// - A member's data is taken into memory as it arrives: the size in its
//   header is the sender's word and is never allocated up front, except
//   within a bound: a member of at most 64 MiB whose compressed bytes could
//   really inflate to its stated size is inflated in one call (libdeflate)
//   into a buffer of that size.
// - The CRC is checked once the member has been read to its stated end.
//
// Threads: any; a call works on the archive handle it is given, which belongs
// to one thread at a time.
#include "core/files/FILE_result_code.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The code of a member that holds fewer bytes than its header states.
constexpr FILE_result_code FILE_zip_member_short = 0x70004E22u; // 20002

// The information of the member the archive stands on, with its whole name.
// Returns minizip's result (UNZ_OK on success).
int FILE_zip_current_member(unzFile archive, std::string& name, unz_file_info& info);

// What went wrong with a member, for callers whose codes tell the cases apart.
enum class FILE_zip_member_failure { none, open, data, crc };

struct FILE_zip_member_outcome {
    FILE_zip_member_failure failure = FILE_zip_member_failure::none;
    // 0; FILE_zip_member_short for data that ends before the stated size;
    // otherwise (5 << 28) | minizip's result (the member cannot be opened,
    // its data cannot be inflated, or its CRC does not match).
    FILE_result_code code = 0;
};

// Opens the member the archive stands on, reads it whole into `contents` and
// closes it. On any failure `contents` is emptied. `archive_bytes`, when
// given, is the whole archive that `archive` reads from memory: a member
// inflated whole is then inflated from its bytes where they lie instead of
// being copied out first. The outcome and the bytes are the same either way.
FILE_zip_member_outcome FILE_zip_read_member(unzFile archive, const unz_file_info& info,
                                             std::vector<std::uint8_t>& contents,
                                             std::span<const std::uint8_t> archive_bytes = {});
