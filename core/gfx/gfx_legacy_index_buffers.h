#pragma once
// The device's two index buffers with which quads and triangle fans, which
// the GPU does not draw, become indexed triangle lists, and the conversion of
// such a draw. The buffers only grow.
//
// Threads: process-wide and unlocked: one thread at a time draws quads or
// fans (the main thread in this program). Handles may be released anywhere.
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_object.h"

#include <cstdint>

class gfx_buffer_factory;

enum class gfx_legacy_index_kind {
    none,         // not a legacy primitive: draw as recorded
    quads,        // quad i: 4i, 4i+1, 4i+2, 4i, 4i+2, 4i+3
    triangle_fan, // triangle i: 0, i+1, i+2
};

// How a draw is drawn when its primitive is quads or a triangle fan.
struct gfx_legacy_draw {
    gfx_legacy_index_kind kind = gfx_legacy_index_kind::none;
    std::uint32_t primitives = 0; // quads or triangles; 0 draws nothing
    gfx_cmd_draw_indexed_record indexed{gfx_primitive_type::triangles, 0, 0, 0, 0, 0};
};

// Quads need 4 vertices each, fans at least 3; the vertex offset of the
// indexed draw is the draw's first vertex.
gfx_legacy_draw gfx_convert_legacy_draw(const gfx_cmd_draw_record& draw);

class gfx_legacy_index_buffers {
public:
    // A new reference to the quads buffer, made large enough for `quads` first
    // (at least 384 indices, named "Legacy Quads buffer").
    gfx_object_handle<gfx_buffer_static> get_quads(gfx_buffer_factory& factory, std::uint32_t quads);
    // A new reference to the fan buffer, made large enough for `triangles`
    // first (at least 192 indices, named "Legacy triangle fan buffer").
    gfx_object_handle<gfx_buffer_static> get_triangle_fan(gfx_buffer_factory& factory, std::uint32_t triangles);

    std::uint32_t quads_capacity() const { return m_quads.capacity; }
    std::uint32_t triangle_fan_capacity() const { return m_fan.capacity; }

private:
    struct index_buffer {
        gfx_object_handle<gfx_buffer_static> buffer;
        std::uint32_t capacity = 0; // indices
    };

    gfx_object_handle<gfx_buffer_static> get(index_buffer& held, gfx_buffer_factory& factory, gfx_legacy_index_kind kind,
                                             std::uint64_t needed);

    index_buffer m_quads;
    index_buffer m_fan;
};
