#pragma once
// Streaming buffers: per-frame vertex, index and constant data. They own no
// memory: every time their contents change they take a fresh slice from the
// calling thread's buffer allocator, the caller writes it, and the slice
// stays valid until the end of the frame. The buffer holds a reference to the
// allocator of its last map, so a buffer that outlives the thread's allocator
// set (the thread left the device) never reads a freed allocator; that
// allocator's blocks are gone then and its slices are no longer current. The
// usual pattern:
//
//     if (!buffer.is_current()) {           // or when the data changed
//         write(buffer.map(count));
//         buffer.unmap(count);
//     }
//     bind(buffer.get_memory_ref());        // only within this frame
//
// Threads: a streaming buffer is mapped and bound by one thread at a time,
// and only on a thread on which its device is current (the slice comes from
// that thread's allocator).
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_command_record.h"

#include <cstddef>
#include <cstdint>

class gfx_buffer_factory;

class gfx_buffer_streaming : public gfx_buffer {
public:
    // `stride`: bytes per counted element.
    gfx_buffer_streaming(gfx_buffer_factory* factory, std::uint32_t usage, std::uint64_t stride);

    // The slice of the last map; a reference with no buffer before the first.
    gfx_memory_ref get_memory_ref() override { return m_ref; }

    // A fresh slice of count x stride bytes to write into.
    std::byte* map(std::uint64_t count);
    // Ends the write of count elements (0: all that was mapped).
    void unmap(std::uint64_t count = 0);
    // True from a map until the next recycling of the allocator it came from.
    bool is_current() const;

    std::uint64_t get_stride() const { return m_stride; }

private:
    gfx_buffer_factory* m_factory;
    gfx_object_handle<gfx_buffer_allocator> m_allocator; // of the last map
    gfx_memory_ref m_ref;
    std::uint64_t m_stride;
    std::uint64_t m_generation = ~std::uint64_t{0};
};

class gfx_vertex_buffer_streaming : public gfx_buffer_streaming {
public:
    gfx_vertex_buffer_streaming(gfx_vertex_layout layout, gfx_buffer_factory* factory, std::uint32_t usage);

    // Bytes per vertex: each attribute's components (4-byte floats or 2-byte
    // integers) rounded up to 4 bytes. An unknown component format is fatal.
    static std::uint64_t stride_of(gfx_vertex_layout layout);

    gfx_vertex_layout get_layout() const { return m_layout; }

private:
    gfx_vertex_layout m_layout;
};

// 32-bit indices.
class gfx_index_buffer_streaming : public gfx_buffer_streaming {
public:
    gfx_index_buffer_streaming(gfx_buffer_factory* factory, std::uint32_t usage)
        : gfx_buffer_streaming(factory, usage, 4)
    {
    }
};

// Counts are bytes.
class gfx_constant_buffer_streaming : public gfx_buffer_streaming {
public:
    gfx_constant_buffer_streaming(gfx_buffer_factory* factory, std::uint32_t usage)
        : gfx_buffer_streaming(factory, usage, 1)
    {
    }
};
