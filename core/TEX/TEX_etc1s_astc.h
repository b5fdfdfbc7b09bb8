#pragma once
// ETC1S blocks rewritten as ASTC 4x4 LDR blocks directly, without going
// through an encoder: an ETC1S block's four colours lie on a line of grey
// offsets from its base colour, so one ASTC partition with endpoints at the
// extreme colours the block uses and a weight per selector value holds it
// closely. Opaque blocks take 8-bit RGB endpoints and weights of 12 levels,
// prepared once per codebook endpoint, so that a block costs only its weight
// packing. Blocks with an alpha slice take RGBA endpoints: one plane when the
// alpha or the colour is constant over the block, else a second weight plane
// for alpha.
//
// One per file, made from its codebooks; it fills its tables as blocks need
// them: one thread at a time.
#include "core/TEX/TEX_basislz.h"

#include <array>
#include <cstdint>
#include <vector>

class TEX_etc1s_astc {
public:
    // Takes the colours of every endpoint of the codebooks.
    explicit TEX_etc1s_astc(const TEX_basislz_decoder& codebooks);

    // One ETC1S block: its endpoint number and its texels' selector values,
    // one byte per row from the top, texel x in bits 2x..2x+1 (the rows of a
    // selector entry, possibly reordered by the caller).
    struct block {
        std::uint32_t endpoint = 0;
        std::uint32_t rows = 0;
    };

    // Writes the ASTC block of the colour block, with the alpha slice's
    // block (its texels' green channel) when `alpha` is not null. Only the
    // texels of `visible` (bit t for texel t, raster order; texel 0 at
    // least), those inside the level, are fitted. Returns the squared error
    // of those texels, summed over their channels (as the fits estimate it).
    int write(block colour, const block* alpha, std::uint16_t visible, std::uint8_t out[16]);

private:
    // An opaque block without weights, and its weight value and error of
    // each selector value.
    struct opaque_block {
        std::uint8_t bits[16];
        std::uint8_t weights[4];
        int errors[4]; // of one texel
    };

    // The opaque block of an endpoint's selector values `used` (one bit
    // each), made on first use.
    const opaque_block& opaque(std::uint32_t endpoint, unsigned used);
    // The errors of the same fit of the endpoint's green channel alone (as
    // an alpha slice's endpoint), made on first use.
    const std::array<int, 4>& alpha_errors(std::uint32_t endpoint, unsigned used);

    int write_opaque(block colour, std::uint16_t visible, std::uint8_t out[16]);
    int write_with_alpha(block colour, block alpha, std::uint16_t visible, std::uint8_t out[16]);
    // The two-partition pattern (its number among the patterns) estimated to
    // hold the block best, if that estimate is below `error`; else -1.
    int two_partition_pattern(block colour, const block* alpha, std::uint16_t visible, int error);

    std::vector<std::array<std::uint8_t, 16>> m_palettes; // per endpoint, RGBA per selector value
    // Per endpoint and set of selector values: 1 + the number of its entry,
    // 0 before it is made.
    std::vector<std::uint32_t> m_opaque_index, m_alpha_index;
    std::vector<opaque_block> m_opaque;
    std::vector<std::array<int, 4>> m_alpha_errors;
};
