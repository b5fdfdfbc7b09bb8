#pragma once
// Image files made in memory for the reader tests: PNG and JPEG through
// libpng and libjpeg, BMP, DDS and KTX2 (Zstandard levels through libzstd)
// byte by byte; and mappings over exactly sized heap copies, so that a read
// past the end is a sanitizer report. Test threads only.
#include "core/TEX/TEX_image_desc.h"
#include "core/files/xmap_class.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tex_test {

using bytes = std::vector<std::uint8_t>;
using fmt = gfx_render_surface_format;

// A mapping over a heap copy of exactly the file's size.
class exact_mapping {
public:
    exact_mapping(const std::string& path, const std::uint8_t* data, std::size_t size);
    exact_mapping(const std::string& path, const bytes& file) : exact_mapping(path, file.data(), file.size()) {}
    xmap_class& map() { return m_map; }

private:
    std::unique_ptr<char[]> m_copy;
    xmap_class m_map;
};

struct png_spec {
    int width = 2, height = 2;
    int color_type = 2; // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    bytes rows;                  // the file's rows, top row first, packed as the file stores them
    bytes palette;               // RGB triples
    std::optional<bytes> trns;   // tRNS contents
    std::optional<double> gamma; // gAMA
    std::vector<std::pair<std::string, std::string>> texts; // tEXt chunks before the image data
};
bytes png_file(const png_spec& spec);

// 24-bit BMP rows in file order (bottom-up unless the height is negative),
// each row's blue, green, red triples padded to 4 bytes by the builder.
struct bmp_spec {
    int width = 2, height = 2;
    int bits_per_pixel = 24;
    int compression = 0;
    bytes pixels; // width * |height| triples, row by row in file order
};
bytes bmp_file(const bmp_spec& spec);

struct dds_spec {
    int width = 4, height = 4;
    std::uint32_t flags = 0x1007;
    std::uint32_t mip_count = 0;
    std::uint32_t pixel_flags = 0x4; // FourCC
    std::string four_cc = "DXT1";
    std::uint32_t caps = 0x1000;
    bytes data;
};
bytes dds_file(const dds_spec& spec);
// The header flags, caps and count of a DDS that holds `levels` levels.
void dds_with_mips(dds_spec& spec, std::uint32_t levels);

struct ktx2_spec {
    std::uint32_t vk_format = 37; // R8G8B8A8_UNORM
    std::uint32_t width = 4, height = 4, depth = 0, layers = 0, faces = 1;
    std::uint32_t level_count = 1;
    std::uint32_t scheme = 0;                                   // 0 none, 1 BasisLZ, 2 Zstandard
    std::vector<bytes> levels;                                  // uncompressed bytes, level 0 first
    std::vector<std::pair<std::string, std::string>> key_values; // value without its zero byte
    bytes global_data;                                          // supercompression global data (BasisLZ)
};
// Levels are stored smallest first and the largest ends the file, as the
// format's writers do; Zstandard levels are compressed here.
bytes ktx2_file(const ktx2_spec& spec);

// A JPEG (components 1 or 3) whose top half is one colour and bottom half
// another, at the given quality.
bytes jpeg_file(int width, int height, int components, const bytes& top, const bytes& bottom, int quality = 90);
// The byte offset just past the start-of-scan header of a JPEG.
std::size_t jpeg_header_end(const bytes& file);

// The byte offset just past the last IDAT chunk (its CRC included).
std::size_t png_image_data_end(const bytes& file);

} // namespace tex_test
