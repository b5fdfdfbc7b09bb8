#include "core/utils/UTL_uuid.h"

#include <array>
#include <cstdint>
#include <random>

std::string UTL_random_uuid()
{
    // A full Mersenne Twister state from the system's source, so that no two
    // runs (or calls) start the generator alike.
    std::random_device source;
    std::array<std::uint32_t, std::mt19937::state_size> seed_words;
    for (auto& word : seed_words)
        word = source();
    std::seed_seq seed(seed_words.begin(), seed_words.end());
    std::mt19937 generator(seed);

    unsigned char bytes[16];
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t value = generator();
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 10xx
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4

    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
