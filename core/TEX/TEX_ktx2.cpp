/*
 * Reads KTX2 files from a mapping: after the identifier and the nine header fields,
 * basis-universal files go to the transcoder, and uncompressed 2D files have each level's index
 * entry checked against the size its format and sides need, then recorded as a pointer into the
 * mapping. The descriptor and the state are filled before the level index is checked, so callers
 * must go by the result and not by the state. The key/value data are walked last, only for
 * KTXorientation, but a bad entry there still rejects the file. TEX_ktx2_transcode_level later
 * uses the transcoder that TEX_start_basis_transcoding leaves in the state.
 */
#include "core/TEX/TEX_ktx2.h"

#include "core/TEX/TEX_utils.h"
#include "core/debug/UTL_log.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

using fmt = gfx_render_surface_format;

constexpr std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t header_end = 48; // identifier and nine 32-bit fields
constexpr std::size_t index_end = 80;  // then the data format, key/value and supercompression ranges
constexpr std::size_t level_entry_bytes = 24;

constexpr std::uint32_t scheme_none = 0, scheme_basislz = 1, scheme_zstd = 2;

// Fields of a file that holds them (the callers check the size first).
std::uint32_t u32(std::span<const std::uint8_t> file, std::size_t offset)
{
    // Reads four little-endian bytes at offset; the caller keeps offset + 4 within the file.
    return static_cast<std::uint32_t>(TEX_little_endian(file.subspan(offset, 4).data(), 4));
}

std::uint64_t u64(std::span<const std::uint8_t> file, std::size_t offset)
{
    return TEX_little_endian(file.subspan(offset, 8).data(), 8);
}

struct ktx2_header {
    std::uint32_t vk_format, type_size, width, height, depth, layers, faces, levels, scheme;
};

// The file must hold the header (header_end bytes).
ktx2_header header_of(std::span<const std::uint8_t> file)
{
    // Field i sits at 12 + 4 * i, right after the 12-byte identifier: vk_format at 12, the
    // supercompression scheme at 44.
    return {u32(file, 12), u32(file, 16), u32(file, 20), u32(file, 24), u32(file, 28),
            u32(file, 32), u32(file, 36), u32(file, 40), u32(file, 44)};
}

bool has_identifier(std::span<const std::uint8_t> file)
{
    return file.size() >= sizeof identifier && std::memcmp(file.data(), identifier, sizeof identifier) == 0;
}

bool is_astc(fmt format)
{
    return static_cast<int>(format) >= static_cast<int>(fmt::astc_4x4) &&
           static_cast<int>(format) <= static_cast<int>(fmt::astc_12x12_srgb);
}

// Entries in the level index: one per level, at least one.
std::uint32_t stored_levels(const ktx2_header& header) { return std::max(header.levels, 1u); }

// A level count that the sides can have.
bool levels_fit_size(const ktx2_header& header)
{
    // bit_width of the larger side is the length of a full mip chain: 100x40 allows bit_width(100)
    // = 7 levels (100, 50, 25, 12, 6, 3, 1). A count of 0 also passes.
    return header.levels <= static_cast<std::uint32_t>(std::bit_width(std::max(header.width, header.height)));
}

bool range_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    // Subtracts instead of adding so offset + length cannot wrap: offset 10 with length 2^64 - 5
    // in a 100-byte file fails on length <= 90.
    return offset <= size && length <= size - offset;
}

struct level_entry {
    std::uint64_t offset, length, uncompressed;
};

// The index entry of a level; the caller checked that the index fits.
level_entry entry_of(std::span<const std::uint8_t> file, std::uint32_t level)
{
    // Level 2 starts at 80 + 48 = 128, with its offset at 128, its length at 136 and its
    // uncompressed length at 144.
    const std::size_t at = index_end + level_entry_bytes * level;
    return {u64(file, at), u64(file, at + 8), u64(file, at + 16)};
}

bool index_fits(std::span<const std::uint8_t> file, const ktx2_header& header)
{
    // Divides the room after the index instead of multiplying the count, so a huge level count
    // cannot overflow; a 152-byte file holds (152 - 80) / 24 = 3 entries.
    return file.size() >= index_end &&
           (file.size() - index_end) / level_entry_bytes >= static_cast<std::uint64_t>(stored_levels(header));
}

std::uint64_t level_size(fmt format, const ktx2_header& header, std::uint32_t level)
{
    // Each level halves both sides, never below 1: level 3 of a 20x6 image is 2x1.
    return TEX_level_data_size(format, std::max(header.width >> level, 1u), std::max(header.height >> level, 1u));
}

void set_orientation(std::string_view value, TEX_ktx2_state& state)
{
    // Only a letter of the expected pair changes an axis, and a short value leaves the later axes
    // as they were: "ld" sets x to 1 and y to 0 and leaves z.
    if (value.size() > 0 && (value[0] == 'r' || value[0] == 'l'))
        state.orientation_x = value[0] == 'l';
    if (value.size() > 1 && (value[1] == 'd' || value[1] == 'u'))
        state.orientation_y = value[1] == 'u';
    if (value.size() > 2 && (value[2] == 'o' || value[2] == 'i'))
        state.orientation_z = value[2] == 'i';
}

// Walks the key/value entries: a 32-bit length, a key ending in a zero byte
// and its value, the next entry 4-byte aligned. False for a range outside
// the file, an entry outside the range or a key without its zero byte.
bool read_key_values(std::span<const std::uint8_t> file, TEX_ktx2_state& state)
{
    // The range's offset and length are 32-bit fields at 56 and 60, inside the first 80 bytes that
    // both callers make sure the file has.
    const std::uint64_t offset = u32(file, 56), length = u32(file, 60);
    if (!range_inside(offset, length, file.size()))
        return false;
    const std::uint64_t end = offset + length;
    for (std::uint64_t at = offset; at < end;) {
        if (end - at < 4)
            return false;
        const std::uint64_t entry = u32(file, at);
        // Compared with end - at - 4 rather than added to at; the check above keeps this from
        // wrapping.
        if (entry > end - at - 4)
            return false;
        const auto* bytes = reinterpret_cast<const char*>(file.data() + at + 4);
        const std::string_view pair(bytes, entry);
        // The key ends at the first zero byte; the value is everything after it, including any
        // trailing zero.
        const std::size_t zero = pair.find('\0');
        if (zero == std::string_view::npos)
            return false;
        if (pair.substr(0, zero) == "KTXorientation")
            set_orientation(pair.substr(zero + 1), state);
        // Rounds the 4-byte length plus the entry up to a multiple of four: a 19-byte entry
        // advances 24 bytes. Padding that runs past end simply ends the loop.
        at += (4 + entry + 3) / 4 * 4;
    }
    return true;
}

const char* scheme_name(std::uint32_t scheme)
{
    switch (scheme) {
    case scheme_none: return "none";
    case scheme_basislz: return "BASISLZ";
    case scheme_zstd: return "ZSTD";
    default: return "(unknown)";
    }
}

// Whether the data format descriptor's colour model is UASTC (166); false
// when the descriptor is not inside the file.
bool describes_uastc(std::span<const std::uint8_t> file)
{
    constexpr std::uint64_t model_at = 12; // total size, block header words, then the model byte
    if (file.size() < index_end)
        return false;
    const std::uint64_t offset = u32(file, 48), length = u32(file, 52);
    // The model byte must lie inside the descriptor's range, hence length > 12.
    return range_inside(offset, length, file.size()) && length > model_at && file[offset + model_at] == 166;
}

std::span<const std::uint8_t> bytes_of(const xmap_class& mapping)
{
    // A closed mapping gives an empty span, which fails the size checks of both callers.
    if (!mapping.is_open())
        return {};
    return {reinterpret_cast<const std::uint8_t*>(mapping.begin()), static_cast<std::size_t>(mapping.end() - mapping.begin())};
}

} // namespace

gfx_render_surface_format TEX_ktx2_format(std::uint32_t vk_format)
{
    switch (vk_format) {
    case 23: return fmt::rgb8;
    case 29: return fmt::srgb8;
    case 37: return fmt::rgba8;
    case 43: return fmt::srgba8;
    case 131: return fmt::rgb_bc1;
    case 133: return fmt::rgba_bc1;
    case 135: return fmt::rgba_bc2;
    case 137: return fmt::rgba_bc3;
    case 139: return fmt::r_bc4;
    case 141: return fmt::rg_bc5;
    default: break;
    }
    // VK_FORMAT_ASTC_4x4_UNORM_BLOCK (157) to VK_FORMAT_ASTC_12x12_SRGB_BLOCK
    // (184) in the same order as the texture formats.
    if (vk_format >= 157 && vk_format <= 184)
        return static_cast<fmt>(static_cast<std::uint32_t>(fmt::astc_4x4) + (vk_format - 157));
    // vkFormat 0 also lands here, which is why basis files are detected apart from this map.
    return fmt::none;
}

int TEX_read_ktx2(xmap_class& mapping, bool device_takes_astc, TEX_image_desc& desc, TEX_ktx2_state& state)
{
    // Cleared first so that a reused state never keeps level pointers from an earlier file, even
    // when this read fails early.
    state.levels.clear();
    const std::span<const std::uint8_t> file = bytes_of(mapping);
    if (file.size() < header_end)
        return TEX_ktx2_invalid;
    // The size is checked before the identifier, so a file under 48 bytes is invalid rather than
    // not_ktx2.
    if (!has_identifier(file))
        return TEX_ktx2_not_ktx2;
    const ktx2_header header = header_of(file);
    // UASTC levels stored as they are have no supercompression to tell them
    // apart: vkFormat undefined and the data format descriptor say it.
    const bool basis = header.scheme == scheme_basislz || header.scheme == scheme_zstd ||
                       (header.scheme == scheme_none && header.vk_format == 0 && describes_uastc(file));
    // Basis files go on whatever their vkFormat; other files need a format that TEX_ktx2_format
    // knows.
    const fmt format = TEX_ktx2_format(header.vk_format);
    if (format == fmt::none && !basis)
        return TEX_ktx2_unsupported;
    UTL_log_printf(UTL_log_debug, "KTX2", "[%s] %ux%ux%u %u layers %u levels %u faces %s", mapping.path().c_str(),
                   header.width, header.height, header.depth, header.layers, header.levels, header.faces,
                   scheme_name(header.scheme));
    // From here on, the transcoder's own checks take the place of the ones below.
    if (basis)
        return TEX_start_basis_transcoding(mapping, device_takes_astc, desc, state);

    if (header.scheme != scheme_none || header.depth != 0 || header.layers != 0 || header.faces != 1 ||
        (is_astc(format) && !device_takes_astc))
        return TEX_ktx2_unsupported;
    if (header.width < 1 || !levels_fit_size(header))
        return TEX_ktx2_invalid;
    if (header.height < 1 || header.width > static_cast<std::uint32_t>(TEX_max_image_side) ||
        header.height > static_cast<std::uint32_t>(TEX_max_image_side))
        return TEX_ktx2_unsupported;

    desc.format = format;
    desc.width = static_cast<std::int32_t>(header.width);
    desc.height = static_cast<std::int32_t>(header.height);
    desc.row_padding = 0;
    // Levels 0 and 1 both give has_mips false.
    desc.has_mips = header.levels > 1;
    state.target_format = format;
    // Keeps the header's count, 0 included, while the index holds stored_levels entries.
    state.level_count = header.levels;
    if (header.levels == 1)
        UTL_log_printf(UTL_log_info, "KTX", "MipMaps may be generated regardless of levelCount");

    if (!index_fits(file, header))
        return TEX_ktx2_invalid;
    for (std::uint32_t level = 0; level < stored_levels(header); ++level) {
        const level_entry entry = entry_of(file, level);
        // Each stored level must be exactly the size of its format at that level's sides; the
        // length field is compared, not the uncompressed length.
        if (!range_inside(entry.offset, entry.length, file.size()) || entry.length != level_size(format, header, level))
            return TEX_ktx2_invalid;
        // The level points into the mapping, so the mapping must outlive every use of these
        // levels.
        state.levels.push_back({file.data() + entry.offset, entry.length});
    }
    // A bad key/value entry turns an otherwise complete read into invalid, and the levels stay in
    // the state.
    return read_key_values(file, state) ? TEX_ktx2_read : TEX_ktx2_invalid;
}

int TEX_start_basis_transcoding(xmap_class& mapping, bool device_takes_astc, TEX_image_desc& desc,
                                TEX_ktx2_state& state)
{
    // Any earlier transcoder is destroyed and a new one is built in place, so the state holds a
    // transcoder even when init fails; transcode_level then refuses it, since it never started.
    state.levels.clear();
    state.transcoder.reset();
    TEX_ktx2_transcoder& transcoder = state.transcoder.emplace();
    const std::span<const std::uint8_t> file = bytes_of(mapping);
    if (!transcoder.init(file)) {
        UTL_log_printf(UTL_log_debug, "KTX2", "init() failed. File [%s] is not a basisu KTX2 container.",
                       mapping.path().c_str());
        return TEX_ktx2_unsupported;
    }
    if (!transcoder.start_transcoding()) {
        UTL_log_printf(UTL_log_error, "KTX2", "start_transcoding() failed. File [%s] is not a supported KTX2 container.",
                       mapping.path().c_str());
        return TEX_ktx2_invalid;
    }
    // Only ASTC 4x4 or BC3; TEX_ktx2_transcode_level derives the transcoder's target from this
    // format.
    const fmt target = device_takes_astc ? fmt::astc_4x4 : fmt::rgba_bc3;
    desc.format = target;
    desc.width = static_cast<std::int32_t>(transcoder.width());
    desc.height = static_cast<std::int32_t>(transcoder.height());
    desc.row_padding = 0;
    desc.has_mips = transcoder.level_count() > 1;
    state.target_format = target;
    state.level_count = transcoder.level_count();
    // Levels carry null data, which marks them as written by the transcoder, sized from the
    // transcoder's own halved sides.
    for (std::uint32_t level = 0; level < transcoder.level_count(); ++level)
        state.levels.push_back({nullptr, TEX_level_data_size(target, std::max(transcoder.width() >> level, 1u),
                                                             std::max(transcoder.height() >> level, 1u))});
    // The orientation is the container's, whatever its levels hold.
    return read_key_values(file, state) ? TEX_ktx2_read : TEX_ktx2_invalid;
}

bool TEX_ktx2_transcode_level(TEX_ktx2_state& state, std::uint32_t level, std::span<std::uint8_t> destination)
{
    if (!state.transcoder)
        return false;
    // Any format other than ASTC 4x4 means BC3, the only other target that
    // TEX_start_basis_transcoding sets.
    const TEX_transcode_target target =
            state.target_format == fmt::astc_4x4 ? TEX_transcode_target::astc_4x4 : TEX_transcode_target::bc3;
    // The level number and the destination's size are checked by transcode_level, which fails
    // unless the destination is exactly the level's size.
    return state.transcoder->transcode_level(level, target, destination);
}
