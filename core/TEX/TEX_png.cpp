/*
 * Reads PNG images from a memory mapping into a pixel buffer of a requested surface format, and
 * writes pixel buffers out as 8-bit PNG files. TEX_read_png checks the signature, then decode sets
 * libpng's transforms so that each row comes out at exactly the format's bytes per pixel, and
 * fills the caller's buffer or one it allocates. libpng errors long-jump back into decode, so what
 * must be freed lives in read_state and TEX_read_png frees it after decode returns. TEX_write_png
 * maps the format to channels and byte order through layout_for, builds row pointers that follow
 * the padding and flip, and write_file encodes them. Both directions pass the path as libpng's
 * error pointer so that the handlers can name the file.
 */
#include "core/TEX/TEX_png.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_mem_reserve.h"

#include <png.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// How a writable format is stored: srgb adds an sRGB chunk and bgr makes libpng swap the byte
// order of each pixel while writing.
struct png_layout {
    int channels = 0;
    bool srgb = false;
    bool bgr = false;
};

// Fills out only on success and returns false for every format not listed, so r8 and rg8 can be
// read but not written.
bool layout_for(gfx_render_surface_format format, png_layout& out)
{
    using fmt = gfx_render_surface_format;
    switch (format) {
    case fmt::rgb8: out = {3, false, false}; return true;
    case fmt::rgba8: out = {4, false, false}; return true;
    case fmt::srgb8: out = {3, true, false}; return true;
    case fmt::srgba8: out = {4, true, false}; return true;
    case fmt::alpha8: out = {1, false, false}; return true;
    case fmt::bgr8: out = {3, false, true}; return true;
    case fmt::bgra8: out = {4, false, true}; return true;
    case fmt::sbgr8: out = {3, true, true}; return true;
    case fmt::sbgra8: out = {4, true, true}; return true;
    default: return false;
    }
}

// libpng's error pointer is the path being read or written.
[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    UTL_log_printf(UTL_log_error, "TEX", "PNG error loading %s: %s", static_cast<const char*>(png_get_error_ptr(png)),
                   message);
    // Jumps back to the setjmp in decode or write_file, which sees the value 1 as a nonzero
    // return.
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message)
{
    // Warnings about iCCP chunks are dropped silently; every other warning is logged.
    if (std::strncmp(message, "iCCP: ", 6) == 0)
        return;
    UTL_log_printf(UTL_log_warning, "TEX", "PNG warning loading %s: %s",
                   static_cast<const char*>(png_get_error_ptr(png)), message);
}

// ---------------------------------------------------------------------------
// Reading.

// libpng's own memory (rows, inflate state, chunk buffers). A chunk's length
// comes from the file, and libpng takes a buffer of that size before it
// finds that the file is shorter: a damaged length must not cost gigabytes.
// No chunk of an image that the textures take needs more than libpng's
// usual limit for chunk data, nor does any row.
constexpr png_alloc_size_t largest_libpng_allocation = 8000000;

png_voidp allocate(png_structp, png_alloc_size_t size)
{
    // A null return is libpng's out-of-memory case, so an oversized request ends the read instead
    // of reserving memory.
    return size <= largest_libpng_allocation ? UTL_mem_try_alloc(size) : nullptr;
}
void release(png_structp, png_voidp memory) { std::free(memory); }

// What a read holds across libpng's long jumps: kept outside the frame that
// calls setjmp, so that its values survive the jump.
struct read_state {
    // Advanced by read_from_mapping; TEX_read_png writes it back to the mapping whatever the
    // outcome.
    const char* cursor = nullptr;
    const char* end = nullptr;
    std::uint8_t* allocated = nullptr; // pixels of the reader's own, freed on failure
    // Row pointers into the pixels, freed by TEX_read_png after every outcome.
    png_bytep* rows = nullptr;
};

void read_from_mapping(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<read_state*>(png_get_io_ptr(png));
    // The remaining length is compared as an unsigned size, and a short buffer raises a libpng
    // error instead of a partial copy.
    if (count > static_cast<std::size_t>(state->end - state->cursor))
        png_error(png, "PNG Read Error, overran end of buffer!");
    std::memcpy(out, state->cursor, count);
    state->cursor += count;
}

struct read_request {
    const char* path;
    gfx_render_surface_format format;
    // Zero means no fixed row width; otherwise the row length in pixels, which must not be less
    // than the image's width.
    int row_width;
    bool power_of_two_padding;
    int match_mode;
    bool upside_down;
    std::span<std::uint8_t> buffer; // the caller's, or empty
};

// Bytes per pixel once libpng's transforms are applied; 0 marks a format that decode refuses.
int bytes_per_pixel(gfx_render_surface_format format)
{
    using fmt = gfx_render_surface_format;
    switch (format) {
    case fmt::alpha8:
    case fmt::r8: return 1;
    case fmt::rg8: // read as RGB, compacted afterwards
    case fmt::rgb8: return 3;
    case fmt::rgba8: return 4;
    default: return 0;
    }
}

// Only text is folded to lower case, so lower must already be lower case; a match needs both to
// end together, so "Comment" matches "comment" but "Comments" does not.
bool equals_ignoring_case(const char* text, const char* lower)
{
    for (; *text && *lower; ++text, ++lower)
        if (std::tolower(static_cast<unsigned char>(*text)) != *lower)
            return false;
    return *text == *lower;
}

// Only the first comment with non-empty text is examined, because the break stops the loop even
// when it carries no marker. Markers are tried in order, so a comment holding both
// NORMAL_SEPARATE_ALPHA and NORMAL_METALNESS gives separate alpha.
int kind_from_comment(png_structp png, png_infop info)
{
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        if (!texts[i].key || !texts[i].text || !texts[i].text[0] || !equals_ignoring_case(texts[i].key, "comment"))
            continue;
        const std::string_view text = texts[i].text;
        if (text.find("NORMAL_SEPARATE_ALPHA") != std::string_view::npos)
            return TEX_png_kind_normal_separate_alpha;
        if (text.find("NORMAL_HIGH_PRECISION") != std::string_view::npos)
            return TEX_png_kind_normal_high_precision;
        if (text.find("NORMAL_METALNESS") != std::string_view::npos)
            return TEX_png_kind_normal_metalness;
        break;
    }
    return TEX_png_kind_plain;
}

// Packs the first two bytes of every three into rows of two-byte pixels,
// front to back: each output row ends at or before the next input row.
void compact_to_two_channels(std::uint8_t* pixels, std::size_t width, std::size_t rows, std::size_t input_stride,
                             std::size_t output_padding)
{
    // The output stride is buffer width times 2, never more than the input's times 3, so writing
    // forward never overtakes unread bytes: with buffer width 4, row 1 is written from byte 8
    // while it is read from byte 12.
    const std::size_t output_stride = width * 2 + output_padding;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint8_t* in = pixels + row * input_stride;
        std::uint8_t* out = pixels + row * output_stride;
        for (std::size_t x = 0; x < width; ++x) {
            out[2 * x] = in[3 * x];
            out[2 * x + 1] = in[3 * x + 1];
        }
        // The padding still holds bytes of the three-channel rows, so it is cleared.
        std::memset(out + width * 2, 0, output_padding);
    }
}

// refused means decode returned normally without pixels; jumped means a libpng error ended it.
enum class read_outcome { read, refused, jumped };

// libpng returns here by a long jump on errors: only trivially destructible
// locals live in this frame, and none is changed after setjmp; what the
// caller must clean up is in `state`.
read_outcome decode(png_structp png, png_infop info, read_state& state, const read_request& request,
                    TEX_image_desc& desc, int* kind)
{
    using fmt = gfx_render_surface_format;
    // Nonzero when on_error jumps back; state then holds whatever was allocated before the error.
    if (setjmp(png_jmpbuf(png)))
        return read_outcome::jumped;

    png_set_read_fn(png, &state, read_from_mapping);
    // TEX_read_png already checked the eight signature bytes and the cursor starts after them.
    png_set_sig_bytes(png, 8);
    // png_read_info then fails for any image wider or taller than TEX_max_image_side.
    png_set_user_limits(png, TEX_max_image_side, TEX_max_image_side);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    const int color_type = png_get_color_type(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool colour = (color_type & PNG_COLOR_MASK_COLOR) != 0;

    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    // After expansion a palette becomes RGB, gray below 8 bits becomes 8-bit gray and tRNS becomes
    // a full alpha channel, so with stripping and packing every channel is one byte.
    if ((color_type == PNG_COLOR_TYPE_PALETTE && bit_depth <= 8) || (!colour && bit_depth < 8) || has_trns)
        png_set_expand(png);
    if (bit_depth == 16)
        png_set_strip_16(png);
    if (bit_depth < 8)
        png_set_packing(png);
    // tRNS counts as alpha because the expansion above turns it into an alpha channel.
    const bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns;

    fmt format = request.format;
    // In alpha mode only rgb8 and rgba8 swap, following the file's alpha: rgb8 asked of an RGBA
    // file becomes rgba8. File mode ignores the requested format.
    if (request.match_mode == TEX_png_match_alpha) {
        if (format == fmt::rgb8 && has_alpha)
            format = fmt::rgba8;
        else if (format == fmt::rgba8 && !has_alpha)
            format = fmt::rgb8;
    } else if (request.match_mode == TEX_png_match_file) {
        format = has_alpha ? fmt::rgba8 : colour ? fmt::rgb8 : fmt::alpha8;
    }

    // Opaque 255 is added as the fourth byte; for every other format alpha is stripped, so alpha8
    // keeps the gray or luminance value, never the file's alpha.
    if (format == fmt::rgba8 && !has_alpha)
        png_set_filler(png, 255, PNG_FILLER_AFTER);
    else if (format != fmt::rgba8 && has_alpha)
        png_set_strip_alpha(png);
    if (format == fmt::alpha8 || format == fmt::r8) {
        if (colour)
            png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1, -1);
    } else if (!colour) {
        png_set_gray_to_rgb(png);
    }

    double gamma = 0;
    // Only logged: no gamma correction is applied to the pixels.
    if (format != fmt::alpha8 && png_get_gAMA(png, info, &gamma) && std::fabs(gamma - 1.0 / 2.2) > 0.001)
        UTL_log_printf(UTL_log_warning, "TEX", "BAD GAMMA: %s\n", request.path);

    if (kind)
        *kind = format == fmt::alpha8 ? TEX_png_kind_alpha : kind_from_comment(png, info);

    const int bytes = bytes_per_pixel(format);
    if (bytes == 0) {
        UTL_log_printf(UTL_log_error, "TEX", "Illegal bits per pixel requested for file %s", request.path);
        return read_outcome::refused;
    }
    png_read_update_info(png, info);
    // The row pointers below assume exactly width times bytes per row, so any other size is an
    // error instead of an overrun.
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * bytes)
        png_error(png, "Unexpected row size after the transformations");

    // Rows and row count of the buffer.
    std::uint64_t buffer_width = width, buffer_rows = height;
    // An explicit row width wins and pads only columns; power-of-two padding pads both. A 100 by
    // 60 rgba8 image becomes 128 by 64: stride 512, padding 112 bytes, total 32768.
    if (request.row_width != 0) {
        if (request.row_width < 0 || static_cast<png_uint_32>(request.row_width) < width)
            png_error(png, "Row width below the image's width");
        buffer_width = static_cast<std::uint64_t>(request.row_width);
    } else if (request.power_of_two_padding) {
        buffer_width = std::bit_ceil(std::uint64_t(width));
        buffer_rows = std::bit_ceil(std::uint64_t(height));
    }
    const std::uint64_t padding = (buffer_width - width) * static_cast<std::uint64_t>(bytes);
    const std::uint64_t stride = buffer_width * static_cast<std::uint64_t>(bytes);
    const std::uint64_t total = stride * buffer_rows;
    // Computed in 64 bits, so the products cannot wrap before this limit check.
    if (buffer_width > static_cast<std::uint64_t>(TEX_max_image_side) || total > TEX_max_image_bytes)
        png_error(png, "Image too large");

    std::uint8_t* pixels = request.buffer.data();
    // The caller's buffer must hold the whole total; otherwise the allocation belongs to state
    // until the read succeeds.
    if (!request.buffer.empty()) {
        if (request.buffer.size() < total)
            png_error(png, "Pixel buffer too small for the image");
    } else {
        state.allocated = static_cast<std::uint8_t*>(UTL_mem_try_alloc(total));
        pixels = state.allocated;
        if (!pixels)
            return read_outcome::refused;
    }
    // Without padding every byte is overwritten by the rows, so zeroing is skipped.
    if (padding != 0 || buffer_rows != height)
        std::memset(pixels, 0, total);
    state.rows = static_cast<png_bytep*>(UTL_mem_try_alloc(sizeof(png_bytep) * height));
    if (!state.rows)
        return read_outcome::refused;
    for (png_uint_32 i = 0; i < height; ++i)
        state.rows[i] = pixels + stride * (request.upside_down ? height - 1 - i : i);
    png_read_image(png, state.rows);

    desc.format = format;
    desc.width = static_cast<std::int32_t>(width);
    desc.height = static_cast<std::int32_t>(height);
    desc.row_padding = static_cast<std::int32_t>(padding);
    desc.has_mips = 0;
    // rg8 was decoded as RGB; keeping red and green gives two bytes per pixel, and the padding is
    // recomputed to match.
    if (format == fmt::rg8) {
        const std::uint64_t two_channel_padding = (buffer_width - width) * 2;
        compact_to_two_channels(pixels, width, buffer_rows, stride, two_channel_padding);
        desc.row_padding = static_cast<std::int32_t>(two_channel_padding);
    }
    return read_outcome::read;
}

// ---------------------------------------------------------------------------
// Writing.

// libpng returns here by a long jump on errors: only trivially destructible
// locals live in this frame.
bool write_file(std::FILE* file, const char* path, const png_layout& layout, int width, int height, png_bytep* rows,
                const char* software)
{
    // The path becomes the error pointer so that on_error and on_warning can name the file.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path), on_error, on_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error frees the structs and returns false; the file stays open for TEX_write_png
    // to close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Rows are stored unfiltered at zlib's highest compression level; the other settings are
    // zlib's usual defaults.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_window_bits(png, 15);
    png_set_compression_method(png, 8);
    png_set_compression_buffer_size(png, 8192);
    // Written as 1/2.2, within the 0.001 that decode's gamma check allows.
    png_set_gAMA(png, info, static_cast<double>(1.0f / 2.2f));
    if (layout.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    const int color_type = layout.channels == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                           : layout.channels == 3 ? PNG_COLOR_TYPE_RGB
                                                  : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Software");
    text.text = const_cast<char*>(software);
    png_set_text(png, info, &text, 1);
    if (layout.bgr)
        png_set_bgr(png);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool TEX_read_png(const std::string& path, xmap_class& mapping, TEX_pixel_destination& pixels,
                  gfx_render_surface_format format, int row_width, bool power_of_two_padding, int match_mode,
                  TEX_image_desc& desc, int* kind, bool upside_down)
{
    // Cleared first so that on failure pixels.allocated holds nothing.
    pixels.allocated.reset();
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, const_cast<char*>(path.c_str()), on_error,
                                               on_warning, nullptr, allocate, release);
    if (!png) {
        UTL_log_printf(UTL_log_error, "TEX", "Cannot create PNG struct: %s", path.c_str());
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        UTL_log_printf(UTL_log_error, "TEX", "Cannot create PNG info struct: %s", path.c_str());
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // The mapping must be open and start with the eight-byte PNG signature.
    if (!mapping.is_open() || mapping.end() - mapping.begin() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(mapping.begin()), 0, 8) != 0) {
        UTL_log_printf(UTL_log_error, "TEX", "PNG file error: %s is not a PNG file", path.c_str());
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    read_state state;
    state.cursor = mapping.begin() + 8;
    state.end = mapping.end();
    const read_request request{path.c_str(), format,     row_width, power_of_two_padding,
                               match_mode,   upside_down, pixels.buffer};
    const read_outcome outcome = decode(png, info, state, request, desc, kind);
    mapping.set_cursor(state.cursor);
    // Rows are freed in every case; the pixel allocation is freed on failure and handed to
    // pixels.allocated on success.
    std::free(state.rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (outcome != read_outcome::read) {
        std::free(state.allocated);
        if (outcome == read_outcome::jumped)
            UTL_log_printf(UTL_log_error, "TEX", "PNG file error: %s", path.c_str());
        return false;
    }
    pixels.allocated.reset(state.allocated);
    return true;
}

bool TEX_write_png(const std::string& path, const TEX_image_desc& desc, const void* pixels, bool upside_down)
{
    png_layout layout;
    if (!layout_for(desc.format, layout)) {
        // Formats layout_for rejects, such as r8 and rg8, cannot be written.
        UTL_alert("Illegal pixel format for png-write.", path, "", "", 5, "core/TEX/TEX_png", 282);
        return false;
    }
    std::string absolute = path;
    FILE_make_path_absolute(absolute);
    std::FILE* file = FILE_fopen(absolute, "wb");
    if (!file)
        return false;

    std::string software;
    get_app_info().installer_name(software, true);
    // The Software text is limited to 255 characters.
    if (software.size() > 255)
        software.resize(255);

    // Bytes from one row's start to the next, the same layout decode reports through row_padding.
    const std::size_t stride =
        static_cast<std::size_t>(desc.row_padding) + static_cast<std::size_t>(layout.channels) * desc.width;
    std::vector<png_bytep> rows(static_cast<std::size_t>(desc.height));
    auto* base = static_cast<png_bytep>(const_cast<void*>(pixels));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[upside_down ? rows.size() - 1 - i : i] = base + i * stride;

    const bool written = write_file(file, absolute.c_str(), layout, desc.width, desc.height, rows.data(), software.c_str());
    // The file is closed even when writing failed, and success needs both steps to succeed.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
