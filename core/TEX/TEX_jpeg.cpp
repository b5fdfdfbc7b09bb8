#include "core/TEX/TEX_jpeg.h"

#include "core/utils/UTL_mem_reserve.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr std::size_t smallest_file = 200;

struct error_manager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool reading_header;
};

[[noreturn]] void error_exit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<error_manager*>(info->err)->jump, 1);
}

// Warnings and traces are formatted as libjpeg expects and dropped.
void output_message(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
}

// libjpeg goes on past the end of the data as if the image ended there. In
// the image data that leaves grey rows, which is what a cut photo shows; in
// the headers it would read invented markers and values as the frame's, so
// a file that ends there is an error.
void emit_message(j_common_ptr info, int level)
{
    auto* error = reinterpret_cast<error_manager*>(info->err);
    if (level < 0 && error->reading_header && error->base.msg_code == JWRN_JPEG_EOF)
        std::longjmp(error->jump, 1);
    if (level < 0) {
        if (error->base.num_warnings == 0)
            (*error->base.output_message)(info);
        ++error->base.num_warnings;
    }
}

// What a decode holds across libjpeg's long jumps: kept outside the frame
// that calls setjmp, so that its values survive the jump.
struct decode_state {
    jpeg_decompress_struct info{};
    error_manager error{};
    std::uint8_t* pixels = nullptr; // freed unless the decode succeeds
};

// libjpeg returns here by a long jump on errors: only trivially destructible
// locals live in this frame, and none is read after the jump.
bool decode(decode_state& state, const unsigned char* data, std::size_t size, bool no_alpha, TEX_image_desc& desc)
{
    if (setjmp(state.error.jump))
        return false;
    jpeg_create_decompress(&state.info);
    jpeg_mem_src(&state.info, data, static_cast<unsigned long>(size));
    state.error.reading_header = true;
    if (jpeg_read_header(&state.info, TRUE) != JPEG_HEADER_OK)
        return false;
    state.error.reading_header = false;
    if (state.info.image_width < 1 || state.info.image_height < 1 ||
        state.info.image_width > static_cast<JDIMENSION>(TEX_max_image_side) ||
        state.info.image_height > static_cast<JDIMENSION>(TEX_max_image_side))
        return false;
    jpeg_start_decompress(&state.info);
    const int components = state.info.output_components;
    if (components != 1 && components != 3 && components != 4)
        return false;

    const std::size_t width = state.info.output_width, height = state.info.output_height;
    const std::size_t bytes = no_alpha ? 3 : 4;
    state.pixels = static_cast<std::uint8_t*>(UTL_mem_try_alloc(width * height * bytes));
    if (!state.pixels)
        return false;
    JSAMPARRAY line = (*state.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&state.info), JPOOL_IMAGE,
                                                      static_cast<JDIMENSION>(width * components), 1);
    while (state.info.output_scanline < state.info.output_height) {
        const std::size_t y = state.info.output_scanline;
        if (jpeg_read_scanlines(&state.info, line, 1) != 1)
            return false;
        std::uint8_t* out = state.pixels + (height - 1 - y) * width * bytes;
        const JSAMPLE* in = line[0];
        for (std::size_t x = 0; x < width; ++x, out += bytes, in += components) {
            if (components == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            if (!no_alpha)
                out[3] = 255;
        }
    }
    jpeg_finish_decompress(&state.info);
    desc.format = no_alpha ? gfx_render_surface_format::rgb8 : gfx_render_surface_format::rgba8;
    desc.width = static_cast<std::int32_t>(width);
    desc.height = static_cast<std::int32_t>(height);
    desc.row_padding = 0;
    desc.has_mips = 0;
    return true;
}

} // namespace

TEX_pixel_buffer TEX_read_jpeg(xmap_class& mapping, bool no_alpha, TEX_image_desc& desc)
{
    if (!mapping.is_open() || static_cast<std::size_t>(mapping.end() - mapping.begin()) < smallest_file)
        return nullptr;
    decode_state state;
    state.info.err = jpeg_std_error(&state.error.base);
    state.error.base.error_exit = error_exit;
    state.error.base.output_message = output_message;
    state.error.base.emit_message = emit_message;
    const bool decoded = decode(state, reinterpret_cast<const unsigned char*>(mapping.begin()),
                                static_cast<std::size_t>(mapping.end() - mapping.begin()), no_alpha, desc);
    jpeg_destroy_decompress(&state.info);
    if (!decoded) {
        std::free(state.pixels);
        return nullptr;
    }
    return TEX_pixel_buffer(state.pixels);
}
