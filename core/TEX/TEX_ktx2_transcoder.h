#pragma once
// The transcoder of basis-universal KTX2 files: ETC1S blocks supercompressed
// with BasisLZ (scheme 1), and UASTC blocks stored as they are (scheme 0) or
// Zstandard-supercompressed (scheme 2). Each level is transcoded on demand
// into RGBA8 texels, BC3 blocks or ASTC 4x4 blocks, rows in the file's order.
//
// ETC1S texels are exact; BC3 blocks come from the texels through the
// graphics layer's BC3 encoder, ETC1S ASTC blocks through ARM's ASTC encoder
// at its medium preset. Making an encoder context takes 65 ms and more, so
// each thread makes one on first use and keeps it. UASTC blocks map to ASTC 4x4 blocks one to one.
//
// Every field, range and code of the file is checked before use; nothing is
// read outside the bytes given to init, and allocations are bounded by the
// level's size.
//
// One transcoder serves one load: one thread at a time.
#include "core/TEX/TEX_basislz.h"

#include <cstdint>
#include <memory>
#include <span>

enum class TEX_transcode_target {
    rgba8,    // 4 bytes a texel, width x height texels
    bc3,      // 16 bytes a 4 x 4 block
    astc_4x4, // 16 bytes a 4 x 4 block
};

class TEX_ktx2_transcoder {
public:
    TEX_ktx2_transcoder();
    ~TEX_ktx2_transcoder();
    TEX_ktx2_transcoder(TEX_ktx2_transcoder&&) noexcept;
    TEX_ktx2_transcoder& operator=(TEX_ktx2_transcoder&&) noexcept;

    // Takes the whole file; true when it is a basis-universal KTX2 file of
    // one 2D image that the transcoder decodes: ETC1S under BasisLZ, or
    // UASTC stored or under Zstandard (vkFormat undefined, the data format
    // descriptor's colour model saying which), sides 1..TEX_max_image_side,
    // no depth, layers or faces. The bytes must outlive the transcoder.
    bool init(std::span<const std::uint8_t> file);
    // Checks the level index and, for ETC1S, decodes the global data; false
    // for a level or a section outside the file, a level count the sides
    // cannot have or malformed codebooks.
    bool start_transcoding();

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    // Levels stored in the file (at least 1).
    std::uint32_t level_count() const { return m_levels; }
    bool is_etc1s() const { return m_etc1s; }

    // Bytes of level `level` in the target (0 for a level that is not there).
    std::uint64_t level_size(std::uint32_t level, TEX_transcode_target target) const;
    // Transcodes one level into a buffer of exactly level_size bytes. False
    // before start_transcoding, for another size, and for level data that
    // do not decode (malformed slices, an invalid UASTC block, a Zstandard
    // frame of another size).
    bool transcode_level(std::uint32_t level, TEX_transcode_target target, std::span<std::uint8_t> destination);

private:
    struct level_range {
        std::uint64_t offset = 0, length = 0;
    };

    std::uint32_t level_width(std::uint32_t level) const;
    std::uint32_t level_height(std::uint32_t level) const;
    bool etc1s_level(std::uint32_t level, TEX_transcode_target target, std::span<std::uint8_t> destination);
    bool uastc_level(std::uint32_t level, TEX_transcode_target target, std::span<std::uint8_t> destination);

    std::span<const std::uint8_t> m_file;
    std::uint32_t m_width = 0, m_height = 0, m_levels = 0, m_scheme = 0;
    bool m_etc1s = false, m_alpha = false, m_started = false;
    std::unique_ptr<level_range[]> m_level_ranges;
    // ETC1S: the codebooks and, per level, the colour and alpha slices.
    TEX_basislz_decoder m_basislz;
    std::unique_ptr<level_range[]> m_colour_slices, m_alpha_slices;
};
