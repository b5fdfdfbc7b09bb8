#pragma once
// KTX2 texture files read from a mapping: the header, the level index and the
// key/value data (for KTXorientation) of uncompressed files, and the
// supercompressed files that the transcoder decodes level by level.
//
// The transcoder takes Zstandard-supercompressed files (scheme 2) whose
// vkFormat is one the textures know, each level decoded into the format it
// was stored in. BasisLZ (scheme 1) and UASTC files are not taken: their
// load fails as an unsupported file.
//
// Keeps no shared state: any thread, several at once; a state belongs to one
// load.
#include "core/TEX/TEX_image_desc.h"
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

// Decodes the levels of a Zstandard-supercompressed KTX2 file held in memory.
class TEX_ktx2_transcoder {
public:
    // Takes the whole file; false when it is not one the transcoder decodes
    // (not KTX2, not Zstandard, a vkFormat without a texture format, a depth,
    // layers, faces other than one, or a side outside 1..TEX_max_image_side).
    // The bytes must outlive the transcoder.
    bool init(std::span<const std::uint8_t> file);
    // Checks the level index: every level inside the file and of the size its
    // decoded pixels take. False otherwise.
    bool start_transcoding();

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // Levels stored in the file (at least 1).
    std::uint32_t level_count() const { return m_levels; }
    gfx_render_surface_format format() const { return m_format; }

    // Decodes one level into a buffer of exactly its size (the level's
    // TEX_level_data_size). False when the level is not listed, the buffer is
    // of another size, or the data do not decode to exactly that many bytes.
    bool transcode_level(std::uint32_t level, std::span<std::uint8_t> destination) const;

private:
    std::span<const std::uint8_t> m_file;
    gfx_render_surface_format m_format = gfx_render_surface_format::none;
    std::uint32_t m_width = 0, m_height = 0, m_levels = 0;
    bool m_started = false;
};

// One level of the image: its bytes inside the mapping, or (data null) the
// size that the transcoder writes it in.
struct TEX_ktx2_level {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// What a load keeps beside the mapping between reading the file and copying
// its levels.
struct TEX_ktx2_state {
    std::optional<TEX_ktx2_transcoder> transcoder; // constructed for supercompressed files
    gfx_render_surface_format target_format = gfx_render_surface_format::none; // what the transcoder writes
    UTL_small_vector<TEX_ktx2_level, 4> levels;
    // KTXorientation: x 0 "r" / 1 "l", y 0 "d" / 1 "u" (rows run upwards),
    // z 0 "o" / 1 "i"; 0 without the entry.
    std::uint8_t orientation_x = 0, orientation_y = 0, orientation_z = 0;
    std::uint32_t level_count = 0;
};

// Reads the file held by the mapping. The descriptor gets the size (row
// padding 0) and has_mips when more than one level is stored; the state the
// levels, the orientation and the level count. Supercompressed files go on
// with TEX_start_basis_transcoding. Results: TEX_ktx2_read; not_ktx2 without
// the identifier; invalid for a file cut short or with levels or key/value
// entries outside the file or of the wrong size; unsupported for a format,
// supercompression, depth, layers or faces the textures do not take, and for
// an ASTC file when the device takes no ASTC.
int TEX_read_ktx2(xmap_class& mapping, bool device_takes_astc, TEX_image_desc& desc, TEX_ktx2_state& state);

// The transcoder's part of TEX_read_ktx2: a new transcoder over the whole
// mapping; its levels are listed without data, sized in the target format.
int TEX_start_basis_transcoding(xmap_class& mapping, bool device_takes_astc, TEX_image_desc& desc,
                                TEX_ktx2_state& state);

// The loader's step for a supercompressed file: level `level` decoded into
// the destination (exactly the level's size). False without a transcoder.
bool TEX_ktx2_transcode_level(const TEX_ktx2_state& state, std::uint32_t level, std::span<std::uint8_t> destination);
