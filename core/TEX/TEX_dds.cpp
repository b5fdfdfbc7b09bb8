/*
 * Parses a DDS header in place from a mapping, turning its pixel format flags or FourCC into a
 * render surface format and filling the image descriptor without copying any pixel data.
 */
#include "core/TEX/TEX_dds.h"

#include "core/TEX/TEX_utils.h"

#include <cstring>

namespace {

// The 4-byte magic plus the 124-byte header. The flags are the DDS mip-map count flag, the mip-map
// caps bit, and the pixel format's alpha, FourCC and RGB flags.
constexpr std::size_t header_bytes = 128;
constexpr std::uint32_t flag_mip_map_count = 0x20000;
constexpr std::uint32_t caps_mip_map = 0x400000;
constexpr std::uint32_t pixel_alpha = 0x1;
constexpr std::uint32_t pixel_four_cc = 0x4;
constexpr std::uint32_t pixel_rgb = 0x40;

// Reads the little-endian 32-bit field at a byte offset; every offset used lies below
// header_bytes, which the size check has proved present.
std::uint32_t field(const std::uint8_t* header, std::size_t offset)
{
    return static_cast<std::uint32_t>(TEX_little_endian(header + offset, 4));
}

} // namespace

bool TEX_read_dds(const std::string&, xmap_class& mapping, const std::uint8_t*& data, TEX_image_desc& desc)
{
    using fmt = gfx_render_surface_format;
    if (!mapping.is_open() || static_cast<std::size_t>(mapping.end() - mapping.begin()) < header_bytes ||
        std::memcmp(mapping.begin(), "DDS ", 4) != 0)
        return false;
    const auto* header = reinterpret_cast<const std::uint8_t*>(mapping.begin());
    const std::uint32_t flags = field(header, 8);
    const std::uint32_t height = field(header, 12);
    const std::uint32_t width = field(header, 16);
    const std::uint32_t mip_count = field(header, 28);
    const std::uint32_t pixel_flags = field(header, 80);
    const std::uint32_t caps = field(header, 108);

    // The RGB flag is tested first, so it wins when both flags are set; an unknown FourCC or
    // neither flag leaves none, which fails below.
    fmt format = fmt::none;
    if (pixel_flags & pixel_rgb) {
        format = pixel_flags & pixel_alpha ? fmt::bgra8 : fmt::bgr8;
    } else if (pixel_flags & pixel_four_cc) {
        const auto* four_cc = mapping.begin() + 84;
        if (std::memcmp(four_cc, "DXT1", 4) == 0)
            format = fmt::rgb_bc1;
        else if (std::memcmp(four_cc, "DXT3", 4) == 0)
            format = fmt::rgba_bc2;
        else if (std::memcmp(four_cc, "DXT5", 4) == 0)
            format = fmt::rgba_bc3;
    }
    if (format == fmt::none || width < 1 || height < 1 || width > TEX_max_image_side || height > TEX_max_image_side)
        return false;

    desc.format = format;
    desc.width = static_cast<std::int32_t>(width);
    desc.height = static_cast<std::int32_t>(height);
    desc.row_padding = 0;
    // All three are needed: a count without both flags, or both flags with a count of 0, reports
    // no mips.
    desc.has_mips = (flags & flag_mip_map_count) && (caps & caps_mip_map) && mip_count != 0;
    data = header + header_bytes;
    return true;
}
