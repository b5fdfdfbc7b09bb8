#include "core/TEX/TEX_basislz.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

// Reads the bit stream of the global data and the slices: fields are taken
// from the least significant bit of each byte up, Huffman codes bit by bit
// from their first (most significant) bit. Reads past the end give zero bits
// and mark the stream as overrun, which every caller checks before trusting
// what it decoded.
class TEX_basislz_bits {
public:
    static constexpr std::uint32_t invalid = std::numeric_limits<std::uint32_t>::max();

    explicit TEX_basislz_bits(std::span<const std::uint8_t> data) : m_data(data), m_end(std::uint64_t(data.size()) * 8)
    {
    }

    // The next n (at most 32) bits without consuming them.
    std::uint32_t peek(std::uint32_t n) const
    {
        const std::uint64_t byte = m_position >> 3;
        std::uint64_t window = 0;
        if (byte + 8 <= m_data.size() && std::endian::native == std::endian::little) {
            std::memcpy(&window, m_data.data() + byte, 8);
        } else {
            for (std::uint64_t i = 0; i < 8 && byte + i < m_data.size(); ++i)
                window |= std::uint64_t(m_data[static_cast<std::size_t>(byte + i)]) << (8 * i);
        }
        window >>= (m_position & 7);
        return static_cast<std::uint32_t>(window & ((std::uint64_t(1) << n) - 1));
    }
    void skip(std::uint32_t n) { m_position += n; }
    std::uint32_t get(std::uint32_t n)
    {
        const std::uint32_t value = peek(n);
        skip(n);
        return value;
    }
    bool overrun() const { return m_position > m_end; }

    // The next symbol of the code, or invalid for a code it does not have.
    std::uint32_t decode(const TEX_basislz_decoder::huffman& code)
    {
        if (code.m_symbol_count == 0)
            return invalid;
        const std::uint32_t bits = peek(16);
        const std::uint32_t entry = code.m_fast[bits & (code.m_fast.size() - 1)];
        if (entry != 0) {
            skip(entry & 31);
            return entry >> 5;
        }
        // Longer codes: canonical codes of one length are consecutive, so
        // the code read so far, less the first code of its length, indexes
        // that length's symbols.
        std::int32_t value = 0, first = 0, index = 0;
        for (std::uint32_t length = 1; length <= 16; ++length) {
            value |= static_cast<std::int32_t>((bits >> (length - 1)) & 1);
            const std::int32_t count = code.m_counts[length];
            if (value - first < count) {
                skip(length);
                return code.m_sorted[static_cast<std::size_t>(index + value - first)];
            }
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return invalid;
    }

    // Numbers sent in groups of `group` bits, each group's top bit saying
    // that another follows; at most 32 bits of value.
    std::uint32_t variable_length(std::uint32_t group)
    {
        const std::uint32_t payload = group - 1;
        std::uint64_t value = 0;
        for (std::uint32_t shift = 0; shift < 32; shift += payload) {
            const std::uint32_t chunk = get(group);
            value |= std::uint64_t(chunk & ((1u << payload) - 1)) << shift;
            if ((chunk >> payload) == 0)
                break;
        }
        return static_cast<std::uint32_t>(value); // bits past 32 are dropped
    }

private:
    std::span<const std::uint8_t> m_data;
    std::uint64_t m_end;
    std::uint64_t m_position = 0;
};

namespace {

using bits = TEX_basislz_bits;
using huffman = TEX_basislz_decoder::huffman;

// A Huffman table as stored: its symbol count, the code lengths of the small
// code that codes the lengths (in the order below), then the lengths, with
// runs of zeros and repeats of the previous length.
bool read_huffman(bits& in, huffman& code)
{
    static constexpr std::uint8_t order[21] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
    const std::uint32_t total = in.get(14);
    const std::uint32_t length_codes = in.get(5);
    if (total < 1 || length_codes < 1 || length_codes > 21)
        return false;
    std::uint8_t length_lengths[21] = {};
    for (std::uint32_t i = 0; i < length_codes; ++i)
        length_lengths[order[i]] = static_cast<std::uint8_t>(in.get(3));
    huffman length_code;
    if (in.overrun() || !length_code.build(length_lengths))
        return false;

    std::vector<std::uint8_t> lengths(total);
    for (std::uint32_t i = 0; i < total;) {
        const std::uint32_t symbol = in.decode(length_code);
        if (symbol == bits::invalid || in.overrun())
            return false;
        if (symbol <= 16) {
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint32_t run = 0;
        std::uint8_t value = 0;
        switch (symbol) {
        case 17: run = in.get(3) + 3; break;
        case 18: run = in.get(7) + 11; break;
        case 19:
        case 20:
            if (i == 0 || lengths[i - 1] == 0)
                return false;
            run = symbol == 19 ? in.get(2) + 3 : in.get(7) + 7;
            value = lengths[i - 1];
            break;
        default: return false;
        }
        if (run > total - i)
            return false;
        std::fill_n(lengths.begin() + i, run, value);
        i += run;
    }
    return !in.overrun() && code.build(lengths);
}

// ETC1 intensity modifiers (the smaller and the larger of each table); a
// selector value s takes -large, -small, +small, +large for s = 0..3.
constexpr int modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

std::array<std::uint8_t, 16> palette_of(const std::uint8_t colour[3], std::uint32_t table)
{
    const int offsets[4] = {-modifiers[table][1], -modifiers[table][0], modifiers[table][0], modifiers[table][1]};
    std::array<std::uint8_t, 16> palette{};
    for (int s = 0; s < 4; ++s) {
        for (int c = 0; c < 3; ++c) {
            const int base = colour[c] << 3 | colour[c] >> 2;
            palette[static_cast<std::size_t>(4 * s + c)] = static_cast<std::uint8_t>(std::clamp(base + offsets[s], 0, 255));
        }
        palette[static_cast<std::size_t>(4 * s + 3)] = 255;
    }
    return palette;
}

// The approximate move-to-front list of recently used selector numbers: new
// numbers overwrite the back half in turn, a used entry swaps with the one
// at half its position.
class selector_history {
public:
    explicit selector_history(std::uint32_t size) : m_values(size, 0), m_rover(size / 2) {}
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_values.size()); }
    std::uint16_t at(std::uint32_t index) const { return m_values[index]; }
    void add(std::uint16_t value)
    {
        m_values[m_rover++] = value;
        if (m_rover == m_values.size())
            m_rover = size() / 2;
    }
    void use(std::uint32_t index)
    {
        if (index)
            std::swap(m_values[index / 2], m_values[index]);
    }

private:
    std::vector<std::uint16_t> m_values;
    std::uint32_t m_rover;
};

} // namespace

bool TEX_basislz_decoder::huffman::build(std::span<const std::uint8_t> lengths)
{
    *this = {};
    for (const std::uint8_t length : lengths) {
        if (length > 16)
            return false;
        ++m_counts[length];
    }
    m_counts[0] = 0;
    std::int32_t left = 1;
    for (std::uint32_t length = 1; length <= 16; ++length) {
        left = (left << 1) - m_counts[length];
        if (left < 0)
            return false;
        if (m_counts[length])
            m_max_length = length;
    }
    std::uint16_t offsets[18] = {};
    for (std::uint32_t length = 1; length <= 16; ++length)
        offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + m_counts[length]);
    m_symbol_count = offsets[17];
    m_sorted.resize(m_symbol_count);
    std::uint16_t next[18];
    std::memcpy(next, offsets, sizeof next);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol])
            m_sorted[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

    // The fast table, indexed by the next bits as read (the code's first bit
    // lowest), for the codes that fit in it.
    const std::uint32_t table_bits = std::clamp(m_max_length, 1u, fast_bits);
    m_fast.assign(std::size_t(1) << table_bits, 0);
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (std::uint32_t length = 1; length <= table_bits; ++length) {
        for (std::uint32_t i = 0; i < m_counts[length]; ++i, ++code, ++index) {
            std::uint32_t reversed = 0;
            for (std::uint32_t b = 0; b < length; ++b)
                reversed |= ((code >> b) & 1) << (length - 1 - b);
            const std::uint32_t entry = std::uint32_t(m_sorted[index]) << 5 | length;
            for (std::uint32_t at = reversed; at < m_fast.size(); at += 1u << length)
                m_fast[at] = entry;
        }
        code <<= 1;
    }
    return true;
}

bool TEX_basislz_decoder::init(std::span<const std::uint8_t> endpoint_data, std::uint32_t endpoint_count,
                               std::span<const std::uint8_t> selector_data, std::uint32_t selector_count,
                               std::span<const std::uint8_t> table_data)
{
    m_palettes.clear();
    m_selectors.clear();
    if (endpoint_count == 0 || selector_count == 0 || endpoint_count > 0xFFFF || selector_count > 0xFFFF)
        return false;

    // Endpoints: intensity tables and colours as deltas from the previous
    // entry, the colour code chosen by the previous value's range.
    bits in(endpoint_data);
    huffman colour_codes[3], intensity_code;
    for (huffman& code : colour_codes)
        if (!read_huffman(in, code))
            return false;
    if (!read_huffman(in, intensity_code))
        return false;
    const bool grey = in.get(1) != 0;
    std::uint32_t intensity = 0;
    std::uint8_t colour[3] = {16, 16, 16};
    auto code_for = [&](std::uint8_t previous) -> huffman& {
        return colour_codes[previous <= 9 ? 0 : previous <= 21 ? 1 : 2];
    };
    m_palettes.reserve(endpoint_count);
    for (std::uint32_t i = 0; i < endpoint_count; ++i) {
        const std::uint32_t delta = in.decode(intensity_code);
        if (delta == bits::invalid)
            return false;
        intensity = (intensity + delta) & 7;
        for (int c = 0; c < (grey ? 1 : 3); ++c) {
            const std::uint32_t colour_delta = in.decode(code_for(colour[c]));
            if (colour_delta == bits::invalid)
                return false;
            colour[c] = static_cast<std::uint8_t>((colour[c] + colour_delta) & 31);
        }
        if (grey)
            colour[1] = colour[2] = colour[0];
        if (in.overrun())
            return false;
        m_palettes.push_back(palette_of(colour, intensity));
    }

    // Selectors: raw, or the first raw and each next one as a byte-wise XOR
    // with the one before.
    bits selectors(selector_data);
    if (selectors.get(2) != 0)
        return false;
    const bool raw = selectors.get(1) != 0;
    huffman delta_code;
    if (!raw && !read_huffman(selectors, delta_code))
        return false;
    m_selectors.reserve(selector_count);
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < selector_count; ++i) {
        std::uint32_t rows = 0;
        for (std::uint32_t row = 0; row < 4; ++row) {
            std::uint32_t value = 0;
            if (raw || i == 0) {
                value = selectors.get(8);
            } else {
                value = selectors.decode(delta_code);
                if (value > 255)
                    return false;
                value ^= (previous >> (8 * row)) & 0xFF;
            }
            rows |= value << (8 * row);
        }
        if (selectors.overrun())
            return false;
        m_selectors.push_back(rows);
        previous = rows;
    }

    bits tables(table_data);
    if (!read_huffman(tables, m_endpoint_pred) || !read_huffman(tables, m_endpoint_delta) ||
        !read_huffman(tables, m_selector) || !read_huffman(tables, m_selector_run))
        return false;
    m_history_size = tables.get(13);
    return !tables.overrun();
}

bool TEX_basislz_decoder::decode_slice(std::span<const std::uint8_t> slice, std::uint32_t blocks_x,
                                       std::uint32_t blocks_y, std::vector<TEX_etc1s_block>& blocks) const
{
    // Endpoint predictions come once per 2 x 2 blocks: four 2-bit choices
    // (left, above, above left, coded delta), the two of the odd row kept
    // for it; a last symbol repeats the previous one for a coded count.
    constexpr std::uint32_t repeat_symbol = 256, min_repeat = 3;
    // The selector code: codebook numbers, then history positions, then a
    // run of history position 0 whose length follows in the run code.
    constexpr std::uint32_t long_run_symbol = 63, min_run = 3;
    const std::uint32_t endpoints = endpoint_count(), selectors = selector_count();
    const std::uint32_t run_symbol = selectors + m_history_size;
    if (m_palettes.empty() || blocks_x == 0 || blocks_y == 0)
        return false;

    bits in(slice);
    blocks.resize(std::size_t(blocks_x) * blocks_y);
    std::vector<std::uint16_t> row_endpoints[2] = {std::vector<std::uint16_t>(blocks_x),
                                                   std::vector<std::uint16_t>(blocks_x)};
    std::vector<std::uint8_t> odd_row_predictions((blocks_x + 1) / 2);
    selector_history history(m_history_size);
    std::uint32_t predictions = 0, previous_symbol = 0, repeats = 0, previous_endpoint = 0, selector_run = 0;

    for (std::uint32_t y = 0; y < blocks_y; ++y) {
        std::vector<std::uint16_t>& current = row_endpoints[y & 1];
        const std::vector<std::uint16_t>& above = row_endpoints[(y & 1) ^ 1];
        for (std::uint32_t x = 0; x < blocks_x; ++x) {
            if ((x & 1) == 0) {
                if (y & 1) {
                    predictions = odd_row_predictions[x / 2];
                } else {
                    if (repeats) {
                        --repeats;
                        predictions = previous_symbol;
                    } else {
                        predictions = in.decode(m_endpoint_pred);
                        if (predictions == repeat_symbol) {
                            repeats = in.variable_length(5);
                            repeats = repeats > 0xFFFFFFFF - (min_repeat - 1) ? 0xFFFFFFFF : repeats + min_repeat - 1;
                            predictions = previous_symbol;
                        } else if (predictions > repeat_symbol) {
                            return false;
                        } else {
                            previous_symbol = predictions;
                        }
                    }
                    odd_row_predictions[x / 2] = static_cast<std::uint8_t>(predictions >> 4);
                }
            }

            std::uint32_t endpoint = 0;
            switch (predictions & 3) {
            case 0:
                if (x == 0)
                    return false;
                endpoint = previous_endpoint;
                break;
            case 1:
                if (y == 0)
                    return false;
                endpoint = above[x];
                break;
            case 2:
                if (x == 0 || y == 0)
                    return false;
                endpoint = above[x - 1];
                break;
            default: {
                const std::uint32_t delta = in.decode(m_endpoint_delta);
                if (delta == bits::invalid || delta >= endpoints)
                    return false;
                endpoint = previous_endpoint + delta;
                if (endpoint >= endpoints)
                    endpoint -= endpoints;
            }
            }
            predictions >>= 2;
            current[x] = static_cast<std::uint16_t>(endpoint);
            previous_endpoint = endpoint;

            std::uint32_t symbol = selectors;
            if (selector_run > 0) {
                --selector_run;
            } else {
                symbol = in.decode(m_selector);
                if (symbol == run_symbol) {
                    const std::uint32_t run = in.decode(m_selector_run);
                    if (run == bits::invalid)
                        return false;
                    if (run == long_run_symbol) {
                        const std::uint32_t coded = in.variable_length(8);
                        selector_run = coded > 0xFFFFFFFF - min_run ? 0xFFFFFFFF : coded + min_run;
                    } else {
                        selector_run = run + min_run;
                    }
                    symbol = selectors;
                    --selector_run;
                } else if (symbol == bits::invalid) {
                    return false;
                }
            }
            std::uint32_t selector = symbol;
            if (symbol >= selectors) {
                const std::uint32_t position = symbol - selectors;
                if (position >= history.size())
                    return false;
                selector = history.at(position);
                history.use(position);
            } else if (history.size()) {
                history.add(static_cast<std::uint16_t>(symbol));
            }
            blocks[std::size_t(y) * blocks_x + x] = {static_cast<std::uint16_t>(endpoint),
                                                     static_cast<std::uint16_t>(selector)};
        }
        if (in.overrun())
            return false;
    }
    return true;
}

void TEX_basislz_decoder::block_rgba(TEX_etc1s_block block, std::uint8_t rgba[64]) const
{
    const std::uint8_t* palette = m_palettes[block.endpoint].data();
    const std::uint32_t rows = m_selectors[block.selector];
    for (std::uint32_t texel = 0; texel < 16; ++texel)
        std::memcpy(rgba + 4 * texel, palette + 4 * ((rows >> (2 * texel)) & 3), 4);
}

void TEX_basislz_decoder::block_alpha(TEX_etc1s_block block, std::uint8_t rgba[64]) const
{
    const std::uint8_t* palette = m_palettes[block.endpoint].data();
    const std::uint32_t rows = m_selectors[block.selector];
    for (std::uint32_t texel = 0; texel < 16; ++texel)
        rgba[4 * texel + 3] = palette[4 * ((rows >> (2 * texel)) & 3) + 1];
}
