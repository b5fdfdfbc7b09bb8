#pragma once
// ETC1S blocks of BasisLZ-supercompressed KTX2 files. The file's global data
// hold two codebooks shared by every level: endpoints (a 5-bit colour and an
// intensity table per entry) and selectors (a 2-bit index per texel of a
// 4 x 4 block); each slice codes its blocks as Huffman-coded references
// into them. Decoding a slice gives, per block, its endpoint and selector
// numbers; the codebooks turn a pair into 16 RGBA texels.
//
// Every count, Huffman table and index is checked against the data before
// use: malformed data give false, never a read outside the spans given.
//
// A decoder is built once per file and then only read: any thread, several
// at once.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

// One block of a slice: the numbers of its codebook entries.
struct TEX_etc1s_block {
    std::uint16_t endpoint = 0;
    std::uint16_t selector = 0;
};

class TEX_basislz_decoder {
public:
    // Decodes the codebooks and the slice Huffman tables from the three
    // sections of the global data. False for malformed sections or counts
    // of zero.
    bool init(std::span<const std::uint8_t> endpoint_data, std::uint32_t endpoint_count,
              std::span<const std::uint8_t> selector_data, std::uint32_t selector_count,
              std::span<const std::uint8_t> table_data);

    // Decodes a slice of blocks_x x blocks_y blocks, rows from the top, into
    // `blocks` (resized to that count). False for malformed data, an index
    // outside a codebook or data that end before the last block.
    bool decode_slice(std::span<const std::uint8_t> slice, std::uint32_t blocks_x, std::uint32_t blocks_y,
                      std::vector<TEX_etc1s_block>& blocks) const;

    // The 16 texels of a block, rows from the top, RGBA with alpha 255.
    void block_rgba(TEX_etc1s_block block, std::uint8_t rgba[64]) const;
    // The block's green channel: the alpha that an alpha slice carries.
    void block_alpha(TEX_etc1s_block block, std::uint8_t rgba[64]) const;

    std::uint32_t endpoint_count() const { return static_cast<std::uint32_t>(m_palettes.size()); }
    std::uint32_t selector_count() const { return static_cast<std::uint32_t>(m_selectors.size()); }

    // Canonical Huffman codes over at most 16-bit code lengths, as the
    // global data and the slices store them.
    class huffman {
    public:
        // From the code length of each symbol (0 for unused); false when the
        // lengths over-subscribe the code space or a length is above 16.
        bool build(std::span<const std::uint8_t> lengths);
        std::uint32_t symbols() const { return m_symbol_count; }

    private:
        friend class TEX_basislz_bits;
        static constexpr std::uint32_t fast_bits = 10;
        // Fast table over the next fast_bits bits: symbol << 5 | length, 0
        // where the code is longer.
        std::vector<std::uint32_t> m_fast;
        std::uint16_t m_counts[17] = {};     // codes of each length
        std::vector<std::uint16_t> m_sorted; // symbols by code length, then by value
        std::uint32_t m_symbol_count = 0;
        std::uint32_t m_max_length = 0;
    };

private:
    // Per endpoint the texel of each selector value, RGBA.
    std::vector<std::array<std::uint8_t, 16>> m_palettes;
    // Per selector entry four bytes, one per row, texel x in bits 2x..2x+1.
    std::vector<std::uint32_t> m_selectors;
    huffman m_endpoint_pred, m_endpoint_delta, m_selector, m_selector_run;
    std::uint32_t m_history_size = 0;
};
