#pragma once
// A reference to a range of GPU buffer memory, handed out by every buffer kind
// and bound by the command records. A plain value: any thread.
#include <cstdint>

struct gfx_memory_ref {
    static constexpr std::uint64_t no_buffer = ~std::uint64_t{0};

    std::uint64_t buffer = no_buffer; // backend buffer handle
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t address = 0; // GPU address of the buffer's start; 0 without buffer addresses

    // A reference that names no memory (no buffer or no bytes).
    bool is_empty() const { return buffer == no_buffer || size == 0; }

    friend bool operator==(const gfx_memory_ref&, const gfx_memory_ref&) = default;
};

static_assert(sizeof(gfx_memory_ref) == 32);
