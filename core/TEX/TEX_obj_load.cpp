// The load pipeline of texture objects: file search, recognition, decoding,
// resolution, mip levels, conversions, and the graphics descriptions.
#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_dds.h"
#include "core/TEX/TEX_ktx2.h"
#include "core/TEX/TEX_mipmaps.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_png.h"
#include "core/TEX/TEX_utils.h"
#include "core/TEX/tman.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/xmap_class.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_profiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fmt = gfx_render_surface_format;

// Passed to every fatal alert raised here as the source that raised it, alongside a fixed number
// for each alert.
const char* const source_name = "core/TEX/TEX_obj";

// Whether the loader builds software mip chains (1) or only box-reduces (0).
UTL_named_var good_minify("textures/good_minify", 5, 1.0f);

// Loads refuse any file whose decoded width or height is above this, before any resolution factor
// is applied.
constexpr std::int32_t largest_texture_side = 8192;
constexpr std::uint8_t ktx2_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// One colour mode of the flag word: the pixel format a load asks the decoders for, and a value
// handed only to the PNG reader.
struct color_mode {
    fmt format;
    int png_match;
};

// Colour modes 0-15; 0 is refused before the table is read.
constexpr color_mode color_modes[16] = {
        {fmt::none, 0},  {fmt::rgb8, 0},    {fmt::rgba8, 0}, {fmt::alpha8, 0}, {fmt::rgb8, 2},  {fmt::rgb8, 1},
        {fmt::rgba8, 1}, {fmt::depth24, 0}, {fmt::bgra8, 0}, {fmt::r8, 0},     {fmt::rg8, 0},   {fmt::rgb8, 0},
        {fmt::rgb8, 0},  {fmt::rgb8, 0},    {fmt::rgb8, 0},  {fmt::rgb8, 0},
};

// True when any bit of `bit` is set in `flags`, so a mask of two bits asks whether either is set.
bool has(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0; }

// Zero and negative values are never powers of two; the cast is only reached for positive values.
bool is_power_of_two(std::int32_t value) { return value > 0 && std::has_single_bit(static_cast<std::uint32_t>(value)); }

// Reads a named setting as an integer, truncating a float setting; an unknown name reads as 0.
std::int32_t named_int(const char* name)
{
    const UTL_named_var* var = UTL_named_var_find(name);
    if (!var)
        return 0;
    return var->is_int() ? var->get_int() : static_cast<std::int32_t>(var->get_float());
}

// Every device query below goes through this; with no current device, max_texture_size reads 0 and
// ASTC is taken as unavailable.
gfx_device_capabilities* current_capabilities() { return gfx_get_current_device(); }

// 0 when there is no current device, which also makes compute_scale skip its size cap and makes
// TEX_check_dimension refuse every value.
std::int32_t max_texture_size()
{
    gfx_device_capabilities* caps = current_capabilities();
    return caps ? caps->max_texture_size : 0;
}

// Decides both the ASTC file probe in choose_file and what the KTX2 reader is allowed to produce.
bool device_takes_astc()
{
    gfx_device_capabilities* caps = current_capabilities();
    return caps && caps->astc_avail;
}

// Relies on the ASTC formats being contiguous in the enumeration, from astc_4x4 to
// astc_12x12_srgb.
bool is_astc(fmt format)
{
    return static_cast<int>(format) >= static_cast<int>(fmt::astc_4x4) &&
           static_cast<int>(format) <= static_cast<int>(fmt::astc_12x12_srgb);
}

// The BC1-BC5 range and the ASTC range; these formats cannot be flipped or channel-reduced like
// plain pixel rows.
bool is_block_format(fmt format)
{
    return (static_cast<int>(format) >= static_cast<int>(fmt::rgb_bc1) &&
            static_cast<int>(format) <= static_cast<int>(fmt::rg_bc5)) ||
           is_astc(format);
}

// A depth format makes the sampler compare instead of filter.
bool is_depth(fmt format)
{
    return format == fmt::depth16 || format == fmt::depth24 || format == fmt::depth32f ||
           format == fmt::depth24_stencil8 || format == fmt::depth32f_stencil8 || format == fmt::depth32f_x8;
}

// Formats with no sRGB twin come back unchanged, so flag bit 19 has no effect on them.
fmt srgb_variant(fmt format)
{
    switch (format) {
    case fmt::rgb8: return fmt::srgb8;
    case fmt::rgba8: return fmt::srgba8;
    case fmt::bgr8: return fmt::sbgr8;
    case fmt::bgra8: return fmt::sbgra8;
    case fmt::rgb_comp: return fmt::srgb_comp;
    case fmt::rgba_comp: return fmt::srgba_comp;
    case fmt::rgb_bc1: return fmt::srgb_bc1;
    case fmt::rgba_bc1: return fmt::srgba_bc1;
    case fmt::rgba_bc2: return fmt::srgba_bc2;
    case fmt::rgba_bc3: return fmt::srgba_bc3;
    default: return format;
    }
}

// A candidate name: the name cut at its last '.' (anywhere) plus the extension.
std::string ktx2_candidate(const std::string& name)
{
    // The dot may sit in a directory name, and a name with no dot just gains the extension:
    // "tex/brick.png" gives "tex/brick.ktx2", "brick" gives "brick.ktx2".
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".ktx2";
}

// The name without a three-letter extension, plus another.
std::string sibling_candidate(const std::string& name, const char* extension)
{
    // "stone.png" gives "stone.dds"; a name whose fourth-last character is not a dot keeps all of
    // itself, so "stone" gives "stone.dds".
    if (name.size() > 4 && name[name.size() - 4] == '.')
        return name.substr(0, name.size() - 4) + extension;
    return name + extension;
}

// Step 4: the file that stands for the request's name.
std::string choose_file(const std::string& name, std::uint32_t flags)
{
    // Resource names skip the search and are mapped as given.
    if (name.rfind("RESOURCE:", 0) == 0)
        return name;
    const std::string k = ktx2_candidate(name), d = sibling_candidate(name, ".dds"),
                      p = sibling_candidate(name, ".png"), b = sibling_candidate(name, ".bmp");
    // DDS is tried before PNG only when the named setting reno/comp_texes is non-zero and flag bit
    // 13 is clear.
    const bool dds_first = named_int("reno/comp_texes") != 0 && !has(flags, TEX_flag::no_dds_first);
    // The first existing file wins: KTX2, then DDS and PNG in the order above, then BMP.
    const std::string* order[4] = {&k, dds_first ? &d : &p, dds_first ? &p : &d, &b};
    // When no candidate exists the name itself is kept, and mapping it decides whether the load
    // fails.
    std::string chosen = name;
    for (const std::string* candidate : order)
        if (FILE_file_exists(*candidate)) {
            chosen = *candidate;
            break;
        }
    // With ASTC support the chosen name loses its last three characters and gains "astc.ktx2", so
    // "wall.png" probes "wall.astc.ktx2" and takes it only if that file exists.
    if (device_takes_astc() && chosen.size() > 4) {
        std::string astc = chosen.substr(0, chosen.size() - 3) + "astc.ktx2";
        if (FILE_file_exists(astc))
            chosen = std::move(astc);
    }
    return chosen;
}

// The pixels a load holds and what they are.
struct loaded_image {
    TEX_image_desc desc;
    TEX_pixel_buffer pixels;
};

// An empty buffer, which callers treat as failure, for zero bytes, for more than
// TEX_max_image_bytes, or when the allocator gives nothing.
TEX_pixel_buffer try_alloc(std::uint64_t bytes)
{
    if (bytes == 0 || bytes > TEX_max_image_bytes)
        return {};
    return TEX_pixel_buffer(static_cast<std::uint8_t*>(UTL_mem_try_alloc(static_cast<std::size_t>(bytes))));
}

// Bytes of the whole chain from level 0 of `desc` down to 1 x 1.
std::uint64_t chain_size(fmt format, std::int32_t width, std::int32_t height)
{
    // A descriptor with has_mips set, so the size covers every level down to 1 x 1.
    return TEX_image_data_size(TEX_image_desc{format, width, height, 0, 1});
}

// Copies the stored levels into a buffer of the whole chain; the levels the
// file lacks repeat the last stored one, so that every level down to 1 x 1 is
// there for the upload. False, logging nothing, when a level does not fit.
bool copy_ktx2_levels(TEX_ktx2_state& state, std::uint32_t first, fmt format, std::int32_t width,
                      std::int32_t height, loaded_image& image)
{
    // The buffer is the whole chain even when the file stores fewer levels.
    const std::uint64_t total = chain_size(format, width, height);
    image.pixels = try_alloc(total);
    if (!image.pixels)
        return false;
    std::uint64_t written = 0;
    std::uint64_t last_offset = 0, last_size = 0;
    std::int32_t w = width, h = height;
    // Starts at `first` so that levels skipped to lower the resolution are never copied; w and h
    // are already the sides of level `first`.
    for (std::uint32_t level = first; level < state.level_count; ++level) {
        const std::uint64_t size = TEX_level_data_size(format, w, h);
        // Each level must be listed, non-empty and fit in what is left of the chain, or the whole
        // copy fails.
        if (level >= state.levels.size() || size == 0 || size > total - written)
            return false;
        std::uint8_t* destination = image.pixels.get() + written;
        // With a transcoder the level is decoded straight into the chain; without one the stored
        // bytes must be exactly the level's size.
        if (state.transcoder) {
            if (!TEX_ktx2_transcode_level(state, level, {destination, static_cast<std::size_t>(size)}))
                return false;
        } else {
            const TEX_ktx2_level& stored = state.levels[level];
            if (!stored.data || stored.size != size)
                return false;
            std::memcpy(destination, stored.data, static_cast<std::size_t>(size));
        }
        last_offset = written;
        last_size = size;
        written += size;
        // The chain ends at 1 x 1 even if the file lists more levels.
        if (w == 1 && h == 1)
            break;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    // Fails when no level was copied, for example when `first` is not below the level count.
    if (last_size == 0)
        return false;
    // The tail is filled with copies of the last level, cut to what remains: with a chain of 100
    // bytes, 80 written and a last level of 16, bytes 80-95 and then 96-99 are filled.
    for (std::uint64_t at = written; at < total; at += std::min(last_size, total - at))
        std::memmove(image.pixels.get() + at, image.pixels.get() + last_offset,
                     static_cast<std::size_t>(std::min(last_size, total - at)));
    // The result always claims a full mip chain.
    image.desc = {format, width, height, 0, 1};
    return true;
}

// Normal maps in memory lose the channels they do not use.
void reduce_normal_map(std::uint32_t flags, loaded_image& image)
{
    // A reference, so the reductions below change the image's own descriptor.
    TEX_image_desc& desc = image.desc;
    const bool rgb = desc.format == fmt::rgb8 || desc.format == fmt::rgba8;
    if (has(flags, TEX_flag::normal_map) && !has(flags, TEX_flag::material_source)) {
        // An alpha-only normal map becomes a flat 2 x 2 two-channel image of bytes 0x82; if that
        // allocation fails the image is left as it was.
        if (desc.format == fmt::alpha8) {
            // A buffer of its own: the old one may hold fewer than 8 bytes.
            TEX_pixel_buffer flat(static_cast<std::uint8_t*>(UTL_mem_try_alloc(8)));
            if (flat) {
                std::memset(flat.get(), 0x82, 8);
                image.pixels = std::move(flat);
                desc = {fmt::rg8, 2, 2, 0, 0};
            }
        } else if (rgb) {
            // Plain RGB or RGBA normal maps keep only red and green; other formats are left alone.
            TEX_extract_rg(image.pixels.get(), desc);
        }
    }
    // Material sources are reduced only when they also carry flag bit 8, whether or not the
    // normal-map bit is set.
    if (has(flags, TEX_flag::material_source) && has(flags, TEX_flag::linear_mips) &&
        (desc.format == fmt::rgb8 || desc.format == fmt::rgba8))
        TEX_extract_rg(image.pixels.get(), desc);
}

bool normal_map_reduction_wanted(std::uint32_t flags)
{
    // Bit 2 of the colour mode asks for the reduction, and flag bit 13 turns it off.
    return (flags & 4u) != 0 && !has(flags, TEX_flag::no_dds_first);
}

} // namespace

void TEX_check_flags(std::uint32_t flags, const std::string& name)
{
    if (!has(flags, TEX_flag::invalid))
        return;
    char value[64];
    // The flag word is printed as a whole number through a double, so the value shown is the full
    // word.
    std::snprintf(value, sizeof value, "%1.0f", static_cast<double>(flags));
    UTL_alert("Trying to bind an invalid filter type!", name, "value:", value, 5, source_name, 91);
    std::abort();
}

void TEX_check_dimension(std::int32_t value, const std::string& name)
{
    // Any value from 1 to the device's maximum passes; with no current device every value fails,
    // since the maximum reads 0.
    if (value >= 1 && value <= max_texture_size())
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%1.0f", static_cast<double>(value));
    UTL_alert("Trying to create a texture either less than 1 or greater than the hw size!", name, "value:", text, 5,
              source_name, 94);
    std::abort();
}

float TEX_obj::compute_scale(const TEX_obj_load_data& request, float scale, std::int32_t width, std::int32_t height)
{
    // Bit 25 keeps the factor at 1; otherwise the manager's factor applies, and bits 23 and 24
    // then double or halve it within 0 to 1.
    float factor = has(request.flags, TEX_flag::full_resolution) ? 1.0f : tman_class::res_factor();
    if (has(request.flags, TEX_flag::double_resolution))
        factor = std::clamp(2.0f * factor, 0.0f, 1.0f);
    if (has(request.flags, TEX_flag::half_resolution))
        factor = std::clamp(factor / 2.0f, 0.0f, 1.0f);
    // The hook's scale can only lower the factor: with the manager's factor 0.5 and a hook scale
    // of 1, r is 0.5.
    float r = std::min(scale, factor);
    // The factor never shrinks a side below one pixel: a 4 x 1024 image with r = 0.1 gets r =
    // 0.25.
    if (width > 0)
        r = std::max(r, 1.0f / static_cast<float>(width));
    if (height > 0)
        r = std::max(r, 1.0f / static_cast<float>(height));
    // Halving until both sides fit: 8192 x 8192 at r = 1 on a device whose maximum is 4096 ends at
    // r = 0.5.
    const std::int32_t largest = max_texture_size();
    if (largest > 0 && r > 0.0f)
        while (static_cast<float>(width) * r > static_cast<float>(largest) ||
               static_cast<float>(height) * r > static_cast<float>(largest))
            r /= 2.0f;
    return r;
}

int TEX_obj::load_texture_data(TEX_obj_load_data& request, const TEX_load_completion& completion)
{
    const std::uint32_t flags = request.flags;
    // An invalid flag word aborts the process before anything is read.
    TEX_check_flags(flags, request.name);
    const std::uint32_t mode = flags & TEX_flag::color_mode_mask;
    // Mode 0 stands for no format and aborts the process.
    if (mode == 0) {
        UTL_alert("BAD color enum for tman - see tman for valid colors!  We cannot pass 0.", request.name, "", "", 5,
                  source_name, 488);
        std::abort();
    }
    // The format the decoders are asked to produce; buffer loads take it as their pixels' format
    // as given.
    const fmt asked = color_modes[mode].format;

    TEX_obj_load_result result;
    result.kind = request.kind;
    result.source_width = request.source_width;
    result.source_height = request.source_height;

    loaded_image image;
    xmap_class mapping;
    std::int32_t layers = request.layers;

    // Buffer loads are not searched, decoded or scaled: the pixels are taken as they are.
    if (!request.from_file) {
        TEX_check_dimension(request.buffer_width, request.name);
        TEX_check_dimension(request.buffer_height, request.name);
        TEX_check_dimension(request.layers, request.name);
        // A buffer texture with no pixels fails without the placeholder's fatal checks being
        // passed twice.
        if (!request.pixels)
            return 0;
        image.pixels = std::move(request.pixels);
        image.desc = {asked, request.buffer_width, request.buffer_height, 0,
                      static_cast<std::uint32_t>(request.has_mips != 0)};
        // Buffer targets equal the buffer's sides, since no resolution factor applies to them.
        result.target_width = request.buffer_width;
        result.target_height = request.buffer_height;
    } else {
        std::string name = request.name;
        float scale = 1.0f;
        // The hook may rename the file and lower the scale before the search; without a hook the
        // scale stays 1.
        if (request.source_hook)
            request.source_hook->resolve(name, scale);
        const std::string chosen = choose_file(name, flags);

        // An in-memory file image is mapped under the chosen name, so format detection and
        // messages still see that name.
        if (!request.file_data.empty())
            mapping.map(chosen, reinterpret_cast<const char*>(request.file_data.data()), request.file_data.size());
        else
            mapping.map(chosen);
        // Eight bytes are needed for the longest signature compared below.
        if (!mapping.is_open() || mapping.end() - mapping.begin() < 8)
            return 0;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(mapping.begin());
        const auto size = static_cast<std::size_t>(mapping.end() - mapping.begin());

        enum class kind { none, ktx2, dds, bmp, png } read = kind::none;
        TEX_ktx2_state ktx2;
        const std::uint8_t* dds_data = nullptr;
        TEX_pixel_destination destination;
        int png_kind = TEX_png_kind_plain;
        const bool pad = !has(flags, TEX_flag::keep_npot);
        // The KTX2 identifier is 12 bytes long; at least 13 are required before comparing it.
        if (size >= 13 && std::memcmp(bytes, ktx2_identifier, sizeof ktx2_identifier) == 0) {
            const int status = TEX_read_ktx2(mapping, device_takes_astc(), image.desc, ktx2);
            static const char* const messages[] = {nullptr, "Unknown file format in %s", "Invalid KTX file %s",
                                                   "Unsupported KTX file %s"};
            // Reader statuses 1-3 each log their message and leave the load unrecognised; other
            // failures are silent.
            if (status >= 1 && status <= 3)
                UTL_log_printf(UTL_log_error, "KTX", messages[status], chosen.c_str());
            else if (status == TEX_ktx2_read)
                read = kind::ktx2;
        } else if (std::memcmp(bytes, "DDS ", 4) == 0) {
            if (TEX_read_dds(chosen, mapping, dds_data, image.desc))
                read = kind::dds;
        } else if (std::memcmp(bytes, "BM", 2) == 0) {
            if (TEX_read_bmp(chosen, mapping, destination, asked, 0, pad, image.desc))
                read = kind::bmp;
        } else if (std::memcmp(bytes, png_signature, sizeof png_signature) == 0) {
            if (TEX_read_png(chosen, mapping, destination, asked, 0, pad, color_modes[mode].png_match, image.desc,
                             &png_kind, !request.keep_orientation))
                read = kind::png;
        }
        // An unrecognised file fails, and so does a KTX2 file the reader returned without mip
        // levels.
        if (read == kind::none || (read == kind::ktx2 && !image.desc.has_mips))
            return 0;
        // Only PNG reports a kind of its own; every other source is plain.
        result.kind = read == kind::png ? png_kind : TEX_png_kind_plain;
        // For BMP and PNG this is the decoded pixels; DDS and KTX2 replace it with their own chain
        // below.
        image.pixels = std::move(destination.allocated);

        // Step 7: limits and resolution.
        layers = 1;
        std::int32_t width = image.desc.width, height = image.desc.height;
        if (width > largest_texture_side || height > largest_texture_side) {
            UTL_log_printf(UTL_log_error, "TEX", "Too large a texture, Skyloom can't load file %s", chosen.c_str());
            return 0;
        }
        result.source_width = width;
        result.source_height = height;
        // `s` is at most 1, so v = 1 / s is the reduction divisor: s = 0.25 gives v = 4.
        const float s = compute_scale(request, scale, width, height);
        result.target_width = static_cast<std::int32_t>(static_cast<float>(width) * s);
        result.target_height = static_cast<std::int32_t>(static_cast<float>(height) * s);
        float v = 1.0f / s;

        if (read == kind::dds) {
            if (!is_power_of_two(width) || !is_power_of_two(height)) {
                UTL_log_printf(UTL_log_error, "TEX", "The texture %s is DDS but its size is not power of 2",
                               chosen.c_str());
                return 0;
            }
            if (!image.desc.has_mips) {
                UTL_log_printf(UTL_log_error, "TEX", "The texture %s is DDS but does not have pre-generated mipmaps",
                               chosen.c_str());
                return 0;
            }
            const std::uint8_t* end = bytes + size;
            const fmt format = image.desc.format;
            // Each pass skips one stored level: a 1024 x 1024 file with v = 4 skips two levels and
            // keeps 256 x 256; the skip is capped at the file's end.
            while (v > 1.0f && (width > 1 || height > 1)) {
                dds_data += std::min<std::uint64_t>(TEX_level_data_size(format, width, height),
                                                    static_cast<std::uint64_t>(end - dds_data));
                width = std::max(1, width / 2);
                height = std::max(1, height / 2);
                v /= 2.0f;
            }
            // The levels the file holds completely; a level cut short is reported.
            const std::uint8_t* level_start = dds_data;
            const std::uint8_t* last_complete = nullptr;
            std::uint64_t last_size = 0;
            // Walks the levels from the kept one down to 1 x 1 and remembers the last one the file
            // holds in full.
            for (std::int32_t w = width, h = height;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
                const std::uint64_t level_size = TEX_level_data_size(format, w, h);
                const auto held = static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(0, end - level_start));
                if (held >= level_size) {
                    last_complete = level_start;
                    last_size = level_size;
                    level_start += level_size;
                } else {
                    // Only the first short level is reported; level_start then sits at the end so
                    // later levels hold nothing and are silent.
                    if (held > 0)
                        UTL_log_printf(UTL_log_warning, "TEX",
                                       "The texture %s appears to be truncated (expected %d bytes of mip data, got %d)",
                                       chosen.c_str(), static_cast<int>(level_size), static_cast<int>(held));
                    level_start = end;
                }
                if (w == 1 && h == 1)
                    break;
            }
            if (!last_complete)
                return 0;
            // The buffer covers the full chain from the kept level, and the levels past the last
            // complete one are filled from that level.
            const std::uint64_t total = chain_size(format, width, height);
            image.pixels = try_alloc(total);
            if (!image.pixels || !TEX_copy_with_tail_fill(chosen, dds_data, end, image.pixels.get(), total,
                                                          last_complete, last_size))
                return 0;
            image.desc = {format, width, height, 0, 1};
            // A flipped BC1 image that had no alpha is relabelled as BC1 with alpha.
            if (TEX_flip_image(image.desc, image.pixels.get()) && image.desc.format == fmt::rgb_bc1)
                image.desc.format = fmt::rgba_bc1;
            // Keeping the orientation flips a second time, so the stored order comes back.
            if (request.keep_orientation)
                TEX_flip_image(image.desc, image.pixels.get());
            result.target_width = width;
            result.target_height = height;
        } else if (read == kind::ktx2) {
            std::uint32_t skip = 0;
            // The same halving as for DDS, counting the levels to skip: a 2048 square file with v
            // = 2 starts at its second level, 1024 x 1024.
            while (v > 1.0f && (width > 1 || height > 1)) {
                width = std::max(1, width / 2);
                height = std::max(1, height / 2);
                v /= 2.0f;
                ++skip;
            }
            // With a transcoder the bytes are produced in the transcoder's target format, not the
            // file's.
            const fmt format = ktx2.transcoder ? ktx2.target_format : image.desc.format;
            if (!copy_ktx2_levels(ktx2, skip, format, width, height, image))
                return 0;
            // Only files whose vertical orientation field is 0 are flipped, and only when the
            // request does not keep the orientation.
            if (!request.keep_orientation && ktx2.orientation_y == 0) {
                if (is_astc(format))
                    UTL_log_printf(UTL_log_warning, "TEX",
                                   "The texture %s is ASTC-compressed and cannot be turned upside down; it loads as "
                                   "stored",
                                   chosen.c_str());
                else
                    TEX_flip_image(image.desc, image.pixels.get());
            }
            // Block formats cannot lose channels, so only plain formats are reduced.
            if (normal_map_reduction_wanted(flags) && !is_block_format(format))
                reduce_normal_map(flags, image);
            result.target_width = width;
            result.target_height = height;
        } else {
            // Either flag bit 21 or 22 silences the warning.
            if (!has(flags, TEX_flag::keep_npot | TEX_flag::quiet_npot) &&
                (!is_power_of_two(width) || !is_power_of_two(height)))
                UTL_log_printf(UTL_log_warning, "TEX",
                               "WARNING: texture %s has a size that is not a power of 2; it may not render correctly.",
                               request.name.c_str());
            if (pad) {
                // The decoders were asked to pad, so the sides become the next power of two: 300 x
                // 200 becomes 512 x 256.
                image.desc.width = width = static_cast<std::int32_t>(std::bit_ceil(static_cast<std::uint32_t>(width)));
                image.desc.height = height =
                        static_cast<std::int32_t>(std::bit_ceil(static_cast<std::uint32_t>(height)));
            }
            image.desc.row_padding = 0;
            // Normal maps lose what they do not use, once the rows are the
            // padded buffer's, so that the reduced image and its sizes agree.
            if (normal_map_reduction_wanted(flags)) {
                reduce_normal_map(flags, image);
                width = image.desc.width;
                height = image.desc.height;
            }
            // With good_minify at 0 no mip chain is built; the image is only box-reduced by the
            // whole part of v.
            if (good_minify.get_float() == 0.0f) {
                if (v != 1.0f)
                    TEX_box_reduce(image.desc, image.pixels.get(),
                                   std::min(width, static_cast<std::int32_t>(std::floor(v))),
                                   std::min(height, static_cast<std::int32_t>(std::floor(v))));
            } else {
                // New sides at the factor: width 1024 with v = 2 gives 512, so the ratio is 2 and
                // n below becomes 1.
                const std::int32_t new_width = std::max(1, static_cast<std::int32_t>(static_cast<float>(width) / v));
                const std::int32_t new_height = std::max(1, static_cast<std::int32_t>(static_cast<float>(height) / v));
                const bool mips = has(flags, TEX_flag::mipmapped);
                int n = 0;
                while ((1 << n) < std::max(width / new_width, height / new_height))
                    ++n;
                // Nothing is built when the texture has no mips and needs no reduction, nor when
                // the target is a single pixel.
                if (!(!mips && n == 0) && !(new_width == 1 && new_height == 1)) {
                    // Unmipped textures keep only level n; mipmapped ones build every level from n
                    // down.
                    const int last = mips ? -1 : n;
                    const std::uint64_t bytes_needed = TEX_mipmaps_size(image.desc, n, last);
                    TEX_pixel_buffer built(
                            bytes_needed ? static_cast<std::uint8_t*>(UTL_mem_alloc(bytes_needed)) : nullptr);
                    if (!built)
                        return 0;
                    static UTL_profiler_zone* zone = UTL_profiler_zone_id("TEX_make_mipmaps", "TEX", 0);
                    UTL_profiler_zone_scope scope(zone);
                    // Only the normal-map and linear-mip bits reach the mip builder.
                    if (!TEX_make_mipmaps(image.desc, flags & (TEX_flag::normal_map | TEX_flag::linear_mips),
                                          image.pixels.get(), {built.get(), static_cast<std::size_t>(bytes_needed)}, n,
                                          last))
                        return 0;
                    image.pixels = std::move(built);
                    // The descriptor becomes the first kept level: width >> n and height >> n, at
                    // least 1.
                    image.desc = {image.desc.format, std::max(1, width >> n), std::max(1, height >> n), 0,
                                  static_cast<std::uint32_t>(mips)};
                }
            }
            // A layered image is stored as layers stacked vertically, so the descriptor's height
            // becomes one layer's.
            image.desc.height /= std::max(1, request.layers);
            layers = request.layers;
        }
    }

    // Step 8: conversions.
    TEX_image_desc& desc = image.desc;
    std::uint8_t* pixels = image.pixels.get();
    // Only single-level RGBA buffers that are neither normal maps nor flag bit 8 images get their
    // alpha bled.
    if (desc.format == fmt::rgba8 && !request.from_file && !desc.has_mips && pixels &&
        !has(flags, TEX_flag::normal_map | TEX_flag::linear_mips))
        TEX_alpha_bleed(desc, pixels);
    // Converts heights in place, with a strength of 1, on any source.
    if (has(flags, TEX_flag::height_to_normal) && pixels)
        TEX_height_to_normal(pixels, desc, 1.0f);
    // Flag bit 17 (half-float relabelling) is left unread: it would label
    // bytes as floats without converting them, and no texture sets it.

    // Step 9: material sources choose a component mapping.
    if (has(flags, TEX_flag::material_source)) {
        // Normal-map material sources get a component mapping by format; uncompressed ones gain it
        // only when mipmapped.
        if (has(flags, TEX_flag::normal_map)) {
            // BC1, BC2 and BC3 images load with a mapping and a warning.
            if (desc.format == fmt::rgb_bc1 || desc.format == fmt::rgba_bc1 || desc.format == fmt::rgba_bc2 ||
                desc.format == fmt::rgba_bc3) {
                result.component_mapping = 0x605;
                UTL_log_printf(UTL_log_warning, "TEX", "%s compressed texture used as material source",
                               request.name.c_str());
            } else if (is_block_format(desc.format)) {
                // Other block formats, BC4, BC5 and ASTC, fail the load.
                UTL_log_printf(UTL_log_error, "TEX", "%s: %s cannot be used for TEXTURE_NORMAL", request.name.c_str(),
                               gfx_render_surface_format_name(desc.format));
                return 0;
            } else if (desc.has_mips) {
                if (desc.format == fmt::rgb8) {
                    result.component_mapping = 0x100;
                    TEX_extract_blue_alpha(pixels, desc);
                } else if (desc.format == fmt::rgba8) {
                    TEX_extract_blue_alpha(pixels, desc);
                } else if (desc.format == fmt::alpha8) {
                    // An alpha-only source is relabelled as single-channel so that the mapping
                    // reads its one channel.
                    desc.format = fmt::r8;
                    result.component_mapping = 0x302;
                } else {
                    result.component_mapping = 0x605;
                    UTL_log_printf(UTL_log_warning, "TEX", "%s cannot be compressed", request.name.c_str());
                }
            }
        } else if (desc.format == fmt::r8 || (mode & 9u) == 9u) {
            result.component_mapping = 0x302;
        }
    }
    // Applied after every conversion, so the sRGB twin is chosen for the final format.
    if (has(flags, TEX_flag::srgb))
        desc.format = srgb_variant(desc.format);

    // Step 10: the graphics image description.
    static constexpr struct {
        std::uint32_t type;
        bool depth_from_layers;
        std::uint32_t samples;
    } kinds[8] = {{0, true, 1}, {4, true, 1}, {5, true, 1}, {1, false, 1}, {2, true, 4},
                  {0, true, 1}, {0, true, 1}, {0, true, 1}};
    // Flag bits 4-6 pick one of eight image kinds; kinds 5-7 repeat kind 0.
    const auto& k = kinds[(flags & TEX_flag::kind_mask) >> TEX_flag::kind_shift];
    gfx_texture_desc& description = result.description;
    description.type = k.type;
    description.format = desc.format;
    description.usage = has(flags, TEX_flag::render_target) ? 0x1Bu : 0x19u;
    if (has(flags, TEX_flag::dynamic))
        description.usage |= 4u;
    if (has(flags, TEX_flag::storage))
        description.usage |= 0x100u;
    description.width = desc.width;
    description.height = desc.height;
    // Most kinds put the layer count in depth; kind 3 puts it in layers instead, and depth is 1.
    description.depth = k.depth_from_layers ? layers : 1;
    description.layers = k.depth_from_layers ? 1u : static_cast<std::uint32_t>(layers);
    // Whether the graphics texture is mipmapped follows flag bit 9 alone, not whether the loaded
    // image holds levels.
    description.mipmapped = has(flags, TEX_flag::mipmapped) ? 1u : 0u;
    description.samples = k.samples;
    description.carried_word = 0;
    description.pool = static_cast<std::uint32_t>(request.pool);

    // Step 11: the sampler.
    gfx_sampler_desc& sampler = result.sampler;
    // Flag bit 10 wins over bit 9; with neither the filters are 1.
    if (has(flags, TEX_flag::nearest))
        sampler.min_filter = sampler.mag_filter = 0;
    else if (has(flags, TEX_flag::mipmapped))
        sampler.min_filter = sampler.mag_filter = 2;
    else
        sampler.min_filter = sampler.mag_filter = 1;
    // A set clamp bit gives edge mode 0 for that axis; the default is 1.
    sampler.edge_u = has(flags, TEX_flag::clamp_u) ? 0 : 1;
    sampler.edge_v = has(flags, TEX_flag::clamp_v) ? 0 : 1;
    sampler.edge_w = has(flags, TEX_flag::clamp_w) ? 0 : 1;
    // Depth formats sample with comparison enabled.
    sampler.compare = is_depth(desc.format) ? 1 : 0;
    sampler.max_anisotropy = 1.0f;
    // The level range is left open so that every loaded level can be sampled.
    sampler.min_lod = -1000.0f;
    sampler.max_lod = 1000.0f;

    result.image = desc;
    result.layers = layers;
    result.pixels = image.pixels.get();
    // Opacity is judged only for single-layer images; layered ones are always reported as not
    // opaque.
    result.opaque = layers == 1 && TEX_level0_opaque(desc, result.pixels);
    // The pixel pointer is valid only during this call; the buffer is freed when the function
    // returns.
    completion(result);
    return 1;
}
