/*
 * Builds image files in memory for the reader tests. PNG and JPEG files are written through libpng
 * and libjpeg into byte vectors. BMP, DDS and KTX2 files are assembled field by field with put_le,
 * which appends, and set_le, which patches bytes reserved earlier. ktx2_file reserves its index
 * first and fills in each offset once that part's position is known. png_image_data_end and
 * jpeg_header_end walk a built file's chunks or markers to find a cut point, and exact_mapping
 * maps a heap copy exactly the file's size.
 */
#include "tex_fixtures.h"

#include <jpeglib.h>
#include <png.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tex_test {

namespace {

// Writes the low `size` bytes of value, least significant first: 0x1234 with size 4 appends 34 12
// 00 00.
void put_le(bytes& out, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites bytes already present; at() throws std::out_of_range if the field reaches past the
// end.
void set_le(bytes& out, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

void pad_to(bytes& out, std::size_t alignment)
{
    while (out.size() % alignment)
        out.push_back(0);
}

void png_to_vector(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void png_no_flush(png_structp) {}

} // namespace

// The buffer is allocated even for size 0, and memcpy is skipped then, so a null data pointer is
// never passed. m_copy is declared before m_map, so the copy outlives the mapping during
// destruction.
exact_mapping::exact_mapping(const std::string& path, const std::uint8_t* data, std::size_t size)
    : m_copy(new char[size])
{
    if (size)
        std::memcpy(m_copy.get(), data, size);
    m_map.map(path, m_copy.get(), size);
}

bytes png_file(const png_spec& spec)
{
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to here; the structures are freed and the error becomes an
    // exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png fixture");
    }
    png_set_write_fn(png, &out, png_to_vector, png_no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bit_depth,
                 spec.color_type, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Palette bytes are read as RGB triples. A trailing incomplete triple is ignored, and an empty
    // palette writes no PLTE chunk.
    for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (spec.trns) {
        const bytes& t = *spec.trns;
        // For palette images tRNS holds one alpha per entry. Otherwise it holds 16-bit big-endian
        // samples, two bytes for gray and six for RGB, and at() throws if fewer bytes are given.
        if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, t.data(), static_cast<int>(t.size()), nullptr);
        } else {
            png_color_16 colour{};
            if (spec.color_type == PNG_COLOR_TYPE_GRAY) {
                colour.gray = static_cast<png_uint_16>(t.at(0) << 8 | t.at(1));
            } else {
                colour.red = static_cast<png_uint_16>(t.at(0) << 8 | t.at(1));
                colour.green = static_cast<png_uint_16>(t.at(2) << 8 | t.at(3));
                colour.blue = static_cast<png_uint_16>(t.at(4) << 8 | t.at(5));
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    if (spec.gamma)
        png_set_gAMA(png, info, *spec.gamma);
    std::vector<png_text> texts;
    for (const auto& [key, text] : spec.texts) {
        png_text entry{};
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(key.c_str());
        entry.text = const_cast<char*>(text.c_str());
        texts.push_back(entry);
    }
    if (!texts.empty())
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    bytes rows = spec.rows;
    // Rows are resized to height times libpng's row size, so short input is zero-filled and excess
    // is dropped. A 2x2 8-bit RGB image needs 6 bytes per row, 12 in all.
    rows.resize(row_bytes * static_cast<std::size_t>(spec.height));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < spec.height; ++y)
        pointers.push_back(rows.data() + row_bytes * static_cast<std::size_t>(y));
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::size_t png_image_data_end(const bytes& file)
{
    std::size_t at = 8, end = 0;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, 12 +
    // length bytes in all, starting after the 8-byte signature. The end of the last IDAT wins, and
    // 0 means none was found.
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                                   std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            end = at + 12 + length;
        at += 12 + length;
    }
    return end;
}

bytes bmp_file(const bmp_spec& spec)
{
    const int rows = spec.height < 0 ? -spec.height : spec.height;
    // Rows pad to a multiple of 4 bytes: width 5 takes 15 bytes, padded to 16.
    const std::size_t stride = (static_cast<std::size_t>(spec.width) * 3 + 3) / 4 * 4;
    bytes out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, after which the pixels start.
    put_le(out, 54 + stride * static_cast<std::size_t>(rows), 4);
    put_le(out, 0, 4);  // reserved
    put_le(out, 54, 4); // pixel data offset
    put_le(out, 40, 4); // header size
    put_le(out, static_cast<std::uint32_t>(spec.width), 4);
    put_le(out, static_cast<std::uint32_t>(spec.height), 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(spec.bits_per_pixel), 2);
    put_le(out, static_cast<std::uint32_t>(spec.compression), 4);
    put_le(out, stride * static_cast<std::size_t>(rows), 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 0, 4);
    put_le(out, 0, 4);
    // Each row copies width*3 bytes whatever bits_per_pixel says, then the resize zero-pads that
    // row to its stride.
    for (int y = 0; y < rows; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(spec.width) * 3;
        out.insert(out.end(), spec.pixels.begin() + static_cast<std::ptrdiff_t>(row),
                   spec.pixels.begin() + static_cast<std::ptrdiff_t>(row + static_cast<std::size_t>(spec.width) * 3));
        out.resize(54 + stride * static_cast<std::size_t>(y + 1), 0);
    }
    return out;
}

void dds_with_mips(dds_spec& spec, std::uint32_t levels)
{
    spec.flags |= 0x20000;
    spec.caps |= 0x400000 | 0x8;
    spec.mip_count = levels;
}

bytes dds_file(const dds_spec& spec)
{
    // The header is the 4-byte magic plus 124 bytes, all zeroed first, so fields not set here stay
    // 0. four_cc is cut to 4 bytes, and a shorter one leaves the rest zero.
    bytes out(128, 0);
    out.reserve(128 + spec.data.size());
    std::memcpy(out.data(), "DDS ", 4);
    set_le(out, 4, 124, 4);
    set_le(out, 8, spec.flags, 4);
    set_le(out, 12, static_cast<std::uint32_t>(spec.height), 4);
    set_le(out, 16, static_cast<std::uint32_t>(spec.width), 4);
    set_le(out, 28, spec.mip_count, 4);
    set_le(out, 76, 32, 4);
    set_le(out, 80, spec.pixel_flags, 4);
    std::memcpy(out.data() + 84, spec.four_cc.data(), std::min<std::size_t>(spec.four_cc.size(), 4));
    set_le(out, 108, spec.caps, 4);
    out.insert(out.end(), spec.data.begin(), spec.data.end());
    return out;
}

bytes ktx2_file(const ktx2_spec& spec)
{
    static const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    const std::size_t entries = std::max<std::size_t>(spec.level_count, 1);
    bytes out(identifier, identifier + 12);
    // Nine 32-bit fields follow the 12-byte identifier; the second, the type size, is always
    // written as 1. A level count of 0 still gets one index entry.
    for (std::uint32_t field : {spec.vk_format, 1u, spec.width, spec.height, spec.depth, spec.layers, spec.faces,
                                spec.level_count, spec.scheme})
        put_le(out, field, 4);
    const std::size_t index_at = out.size();
    // Reserves the 32-byte index of descriptor, key/value and global-data offsets and lengths. It
    // adds 24 bytes per level (offset, stored length, uncompressed length), all zero until patched
    // below.
    out.resize(out.size() + 32 + 24 * entries, 0);

    // A data format descriptor of its total size only: the readers skip it.
    const std::size_t dfd_at = out.size();
    put_le(out, 4, 4);
    set_le(out, index_at, dfd_at, 4);
    set_le(out, index_at + 4, 4, 4);

    const std::size_t kvd_at = out.size();
    for (const auto& [key, value] : spec.key_values) {
        // The length counts both zero bytes but not the padding to 4: key "a" with value "bc"
        // records 5 and takes 12 bytes.
        put_le(out, key.size() + 1 + value.size() + 1, 4);
        out.insert(out.end(), key.begin(), key.end());
        out.push_back(0);
        out.insert(out.end(), value.begin(), value.end());
        out.push_back(0);
        pad_to(out, 4);
    }
    if (!spec.key_values.empty()) {
        set_le(out, index_at + 8, kvd_at, 4);
        set_le(out, index_at + 12, out.size() - kvd_at, 4);
    }
    if (!spec.global_data.empty()) {
        pad_to(out, 8);
        set_le(out, index_at + 16, out.size(), 8);
        set_le(out, index_at + 24, spec.global_data.size(), 8);
        out.insert(out.end(), spec.global_data.begin(), spec.global_data.end());
    }

    // Levels are written last to first, each on a 16-byte boundary, so level 0 ends the file.
    // Level data beyond the index's entries is written without an entry.
    for (std::size_t level = spec.levels.size(); level-- > 0;) {
        pad_to(out, 16);
        const bytes& raw = spec.levels[level];
        bytes stored = raw;
        if (spec.scheme == 2) {
            stored.resize(ZSTD_compressBound(raw.size()));
            // With scheme 2, each level is compressed at Zstandard level 19 into a buffer sized by
            // the bound, then shrunk to the returned size. The index records both the stored and
            // raw lengths.
            stored.resize(ZSTD_compress(stored.data(), stored.size(), raw.data(), raw.size(), 19));
        }
        const std::size_t entry = index_at + 32 + 24 * level;
        if (level < entries) {
            set_le(out, entry, out.size(), 8);
            set_le(out, entry + 8, stored.size(), 8);
            set_le(out, entry + 16, raw.size(), 8);
        }
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return out;
}

bytes jpeg_file(int width, int height, int components, const bytes& top, const bytes& bottom, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    bytes row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    while (info.next_scanline < info.image_height) {
        // Rows before half the height take `top` and the rest take `bottom`, so with height 1
        // every row is bottom. Each row repeats the first `components` bytes of its colour.
        const bytes& colour = info.next_scanline < info.image_height / 2 ? top : bottom;
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = colour[i % static_cast<std::size_t>(components)];
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer comes from libjpeg's memory destination and is freed with free after the
    // compressor is destroyed.
    bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::size_t jpeg_header_end(const bytes& file)
{
    // Marker segments after SOI: FF, code, 16-bit big-endian length.
    std::size_t at = 2;
    // Stops at the start-of-scan marker and returns the offset past its header; the length
    // includes its own two bytes. A non-marker byte or running out of data returns 0.
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (file[at + 1] == 0xDA)
            return at + 2 + length;
        at += 2 + length;
    }
    return 0;
}

} // namespace tex_test
