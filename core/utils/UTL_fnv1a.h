#pragma once
// 64-bit FNV-1a: a cheap, stable hash of text, for keys that must hash the
// same in every run (translation keys, watched texts). Any thread.
#include <cstdint>
#include <string_view>

constexpr std::uint64_t UTL_fnv1a_offset_basis = 0xCBF29CE484222325ull;

constexpr std::uint64_t UTL_fnv1a(std::string_view bytes, std::uint64_t hash = UTL_fnv1a_offset_basis)
{
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
