/*
 * Reads a 24-bit uncompressed Windows bitmap from a mapped file into a pixel buffer of the asked
 * format. TEX_read_bmp parses the header through read_header and read_field, which advance the
 * mapping's cursor. It then checks depth, compression and size, and uses the caller's buffer or
 * allocates one. Each file row is converted pixel by pixel with write_pixel. The pixel data are
 * found from the mapping's start through the header's data offset, not through the cursor.
 */
#include "core/TEX/TEX_bmp.h"

#include "core/TEX/TEX_utils.h"

#include "core/debug/UTL_alert.h"
#include "core/utils/UTL_mem_reserve.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace {

using fmt = gfx_render_surface_format;

// Passed with every alert raised here; remedy goes only through raise_file_alert.
constexpr const char* source_name = "core/TEX/TEX_bmp";
constexpr const char* remedy =
    "You may need to remove the third-party add-on that caused this, or rerun the Skyloom installer.";

// Reads the next little-endian field of `size` bytes; false (after the
// scanner's alert) when the file ends first.
bool read_field(xmap_class& mapping, std::uint32_t& value, int size)
{
    // check_remaining raises the scanner's alert itself, so callers only return false.
    if (!mapping.check_remaining(static_cast<std::size_t>(size)))
        return false;
    // Assembles the bytes low first, so the magic bytes 'B','M' read as 'B' | 'M' << 8, the value
    // read_header's caller tests.
    value = static_cast<std::uint32_t>(TEX_little_endian(reinterpret_cast<const std::uint8_t*>(mapping.cursor()), size));
    mapping.set_cursor(mapping.cursor() + size);
    return true;
}

// The 14-byte file header, then the leading fields of the 40-byte info header, each widened to 32
// bits whatever its stored size.
struct bmp_header {
    std::uint32_t magic = 0, file_size = 0, reserved1 = 0, reserved2 = 0, data_offset = 0;
    std::uint32_t header_size = 0, width = 0, height = 0, planes = 0, bits_per_pixel = 0, compression = 0;
};

// Fields are read in file order; the && chain stops at the first field the file lacks.
bool read_header(xmap_class& mapping, bmp_header& header)
{
    std::uint32_t skipped = 0;
    bool ok = read_field(mapping, header.magic, 2) && read_field(mapping, header.file_size, 4) &&
              read_field(mapping, header.reserved1, 2) && read_field(mapping, header.reserved2, 2) &&
              read_field(mapping, header.data_offset, 4) && read_field(mapping, header.header_size, 4) &&
              read_field(mapping, header.width, 4) && read_field(mapping, header.height, 4) &&
              read_field(mapping, header.planes, 2) && read_field(mapping, header.bits_per_pixel, 2) &&
              read_field(mapping, header.compression, 4);
    // Skips the info header's five remaining 4-byte fields, so 54 bytes are read in all.
    for (int i = 0; ok && i < 5; ++i)
        ok = read_field(mapping, skipped, 4);
    return ok;
}

void raise_file_alert(const char* first, const char* second, const std::string& path, int line)
{
    UTL_alert(first, second, remedy, "The problem file was: " + path, 4, source_name, line);
}

// File pixels are stored blue, green, red. Any format other than rgb8 or rgba8 (only alpha8 gets
// here) takes the truncated mean, e.g. 10,20,31 gives 20.
void write_pixel(fmt format, const unsigned char* bgr, std::uint8_t* out)
{
    const std::uint8_t blue = bgr[0], green = bgr[1], red = bgr[2];
    switch (format) {
    case fmt::rgb8:
        out[0] = red;
        out[1] = green;
        out[2] = blue;
        break;
    case fmt::rgba8:
        if (red == 255 && green == 0 && blue == 255) {
            std::memset(out, 0, 4);
        } else {
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = 255;
        }
        break;
    default: out[0] = static_cast<std::uint8_t>((red + green + blue) / 3); break;
    }
}

} // namespace

bool TEX_read_bmp(const std::string& path, xmap_class& mapping, TEX_pixel_destination& pixels,
                  gfx_render_surface_format format, int row_width, bool power_of_two_padding, TEX_image_desc& desc)
{
    // Cleared first so that a false return leaves no allocation from an earlier call; bytes is 0
    // for every format other than the three handled.
    pixels.allocated.reset();
    if (!mapping.is_open())
        return false;
    const int bytes = format == fmt::rgb8 ? 3 : format == fmt::rgba8 ? 4 : format == fmt::alpha8 ? 1 : 0;
    if (bytes == 0) {
        UTL_alert("Illegal desired format for bmp.", path, "", "", 4, source_name, 31);
        return false;
    }

    mapping.set_cursor(mapping.begin());
    bmp_header header;
    // Reads from the mapping's start whatever the cursor held before.
    if (!read_header(mapping, header) || header.magic != ('B' | 'M' << 8))
        return false;
    if (header.bits_per_pixel != 24) {
        raise_file_alert("Skyloom attempted to load a bitmap texture with the wrong color depth.",
                         "We need 24-bit color.", path, 52);
        return false;
    }
    if (header.compression != 0) {
        raise_file_alert("Skyloom attempted to load a compressed bitmap texture.", "We do not support compressed bitmaps.",
                         path, 53);
        return false;
    }

    // A negative height stores the rows top-down; the buffer is bottom-up
    // either way.
    const auto width = static_cast<std::int32_t>(header.width);
    const auto signed_height = static_cast<std::int32_t>(header.height);
    // INT_MIN is refused before negation, which would overflow; both orientations are bounded by
    // TEX_max_image_side.
    if (width < 1 || width > TEX_max_image_side || signed_height == 0 || signed_height == INT_MIN ||
        signed_height > TEX_max_image_side || signed_height < -TEX_max_image_side)
        return false;
    const bool top_down = signed_height < 0;
    const std::int32_t height = top_down ? -signed_height : signed_height;

    std::uint64_t buffer_width = static_cast<std::uint64_t>(width), buffer_rows = static_cast<std::uint64_t>(height);
    // An explicit row width wins over power-of-two padding and must hold the image; padding rounds
    // each side up, e.g. 100 x 60 becomes 128 x 64. Sizes are multiplied in 64 bits before the
    // TEX_max_image_bytes check.
    if (row_width != 0) {
        if (row_width < width)
            return false;
        buffer_width = static_cast<std::uint64_t>(row_width);
    } else if (power_of_two_padding) {
        buffer_width = std::bit_ceil(buffer_width);
        buffer_rows = std::bit_ceil(buffer_rows);
    }
    const std::uint64_t stride = buffer_width * static_cast<std::uint64_t>(bytes);
    const std::uint64_t total = stride * buffer_rows;
    if (buffer_width > static_cast<std::uint64_t>(TEX_max_image_side) || total > TEX_max_image_bytes)
        return false;

    std::uint8_t* out = pixels.buffer.data();
    // A non-empty caller buffer is used when it holds at least total bytes; otherwise the buffer
    // is allocated and owned by pixels.allocated.
    if (!pixels.buffer.empty()) {
        if (pixels.buffer.size() < total)
            return false;
    } else {
        pixels.allocated.reset(static_cast<std::uint8_t*>(UTL_mem_alloc(total)));
        out = pixels.allocated.get();
        if (!out)
            return false;
    }

    // File rows are 3 bytes a pixel, rounded up to 4 bytes; only pixels that
    // lie whole inside the file are written, the rest stay 0.
    const std::uint64_t source_stride = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
    // The data offset is clamped to the file size so the subtractions below cannot wrap; an offset
    // past the end leaves every row unread and the buffer zeroed.
    const auto file_size = static_cast<std::uint64_t>(mapping.end() - mapping.begin());
    const std::uint64_t data_start = std::min<std::uint64_t>(header.data_offset, file_size);
    // E.g. width 5 reads file rows of 16 bytes. The buffer is zeroed only when some bytes will not
    // be written: a file too short for every row, or padding columns or rows.
    const bool short_file = file_size - data_start < source_stride * static_cast<std::uint64_t>(height);
    if (short_file || buffer_width != static_cast<std::uint64_t>(width) ||
        buffer_rows != static_cast<std::uint64_t>(height))
        std::memset(out, 0, total);
    const auto* data = reinterpret_cast<const unsigned char*>(mapping.begin());
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint64_t row_start = data_start + source_stride * static_cast<std::uint64_t>(row);
        if (row_start >= file_size)
            break;
        const std::uint64_t whole_pixels = std::min<std::uint64_t>((file_size - row_start) / 3, width);
        // Buffer row 0 is the bottom: a bottom-up file's row r goes to row r, a top-down file's to
        // height - 1 - r. whole_pixels counts full 3-byte pixels left, e.g. 7 bytes give 2.
        std::uint8_t* destination = out + stride * static_cast<std::uint64_t>(top_down ? height - 1 - row : row);
        for (std::uint64_t x = 0; x < whole_pixels; ++x)
            write_pixel(format, data + row_start + 3 * x, destination + x * static_cast<std::uint64_t>(bytes));
    }

    desc.format = format;
    desc.width = width;
    desc.height = height;
    // The bytes after each row's pixels, e.g. buffer width 128, width 100 and rgb8 give 84.
    desc.row_padding = static_cast<std::int32_t>((buffer_width - static_cast<std::uint64_t>(width)) *
                                                 static_cast<std::uint64_t>(bytes));
    desc.has_mips = 0;
    return true;
}
