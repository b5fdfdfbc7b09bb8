#pragma once
// Reading little-endian fields of binary files that tests check. Any thread.
#include <cstddef>
#include <cstdint>
#include <string>

// The 32-bit little-endian number at `offset` of `bytes`.
inline std::uint32_t le_dword_at(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    return value;
}
