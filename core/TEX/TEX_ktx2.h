#pragma once
// KTX2 texture files read from a mapping: the header, the level index and the
// key/value data (for KTXorientation) of uncompressed files, and the
// basis-universal files (ETC1S under BasisLZ, UASTC stored or under
// Zstandard) that the transcoder turns level by level into BC3 blocks, or
// ASTC 4x4 blocks for a device that takes ASTC.
//
// Keeps no shared state: any thread, several at once; a state belongs to one
// load.
#include "core/TEX/TEX_image_desc.h"
#include "core/TEX/TEX_ktx2_transcoder.h"
#include "core/files/xmap_class.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>
#include <optional>
#include <span>

// Results of TEX_read_ktx2 and TEX_start_basis_transcoding.
constexpr int TEX_ktx2_read = 0;
constexpr int TEX_ktx2_not_ktx2 = 1;
constexpr int TEX_ktx2_invalid = 2;
constexpr int TEX_ktx2_unsupported = 3;

// The texture format of a KTX2 vkFormat (rgb8, srgb8, rgba8, srgba8, the BC1
// to BC5 formats and the 28 ASTC formats); none for the others.
gfx_render_surface_format TEX_ktx2_format(std::uint32_t vk_format);

// One level of the image: its bytes inside the mapping, or (data null) the
// size that the transcoder writes it in.
struct TEX_ktx2_level {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// What a load keeps beside the mapping between reading the file and copying
// its levels.
struct TEX_ktx2_state {
    std::optional<TEX_ktx2_transcoder> transcoder; // constructed for basis-universal files
    gfx_render_surface_format target_format = gfx_render_surface_format::none; // what the transcoder writes
    UTL_small_vector<TEX_ktx2_level, 4> levels;
    // KTXorientation: x 0 "r" / 1 "l", y 0 "d" / 1 "u" (rows run upwards),
    // z 0 "o" / 1 "i"; 0 without the entry.
    std::uint8_t orientation_x = 0, orientation_y = 0, orientation_z = 0;
    std::uint32_t level_count = 0;
};

// Reads the file held by the mapping. The descriptor gets the size (row
// padding 0) and has_mips when more than one level is stored; the state the
// levels, the orientation and the level count. Basis-universal files
// (BasisLZ or Zstandard supercompression, and UASTC stored as it is: vkFormat
// undefined with a UASTC data format descriptor) go on with
// TEX_start_basis_transcoding. Results: TEX_ktx2_read; not_ktx2 without the
// identifier; invalid for a file cut short or with levels or key/value
// entries outside the file or of the wrong size; unsupported for a format,
// supercompression, depth, layers or faces the textures do not take, and for
// an ASTC file when the device takes no ASTC.
int TEX_read_ktx2(xmap_class& mapping, bool device_takes_astc, TEX_image_desc& desc, TEX_ktx2_state& state);

// The transcoder's part of TEX_read_ktx2: a new transcoder over the whole
// mapping (unsupported, with the debug line "init() failed. ...", when it
// does not take the file; invalid, with the error line
// "start_transcoding() failed. ...", when the file's index or global data
// are damaged). The target is ASTC 4x4 when the device takes ASTC, else BC3;
// the levels are listed without data, sized in the target format.
int TEX_start_basis_transcoding(xmap_class& mapping, bool device_takes_astc, TEX_image_desc& desc,
                                TEX_ktx2_state& state);

// The loader's step for a basis-universal file: level `level` transcoded
// into the destination (exactly the level's size in the target format).
// False without a transcoder or when the level's data do not decode.
bool TEX_ktx2_transcode_level(TEX_ktx2_state& state, std::uint32_t level, std::span<std::uint8_t> destination);
