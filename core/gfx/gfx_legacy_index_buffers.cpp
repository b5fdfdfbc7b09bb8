/*
 * Keeps the shared index buffers that draw quads and triangle fans as triangle lists, and turns
 * such a draw record into the matching indexed draw. A buffer is made only when a request needs
 * more indices than it holds. It is filled once on the CPU at creation, and each call returns a
 * handle to it.
 */
#include "core/gfx/gfx_legacy_index_buffers.h"

#include "core/gfx/gfx_device_factories.h"

#include <algorithm>

namespace {

// Index and storage; allocation behaviour 1 gives a managed buffer.
constexpr std::uint32_t legacy_usage = gfx_buffer_usage::index | gfx_buffer_usage::storage;
constexpr std::uint32_t managed_allocation = 1;

// Capacity counts indices, and only whole primitives are written: capacity 384 gives 64 quads, the
// last using vertices 252 to 255. Capacities from get are always whole multiples, since both
// minimums and every needed count are.
void fill(std::uint32_t* indices, gfx_legacy_index_kind kind, std::uint32_t capacity)
{
    if (kind == gfx_legacy_index_kind::quads) {
        for (std::uint32_t quad = 0; quad < capacity / 6; ++quad) {
            std::uint32_t v = quad * 4;
            std::uint32_t* out = indices + quad * 6;
            out[0] = v;
            out[1] = v + 1;
            out[2] = v + 2;
            out[3] = v;
            out[4] = v + 2;
            out[5] = v + 3;
        }
    } else {
        for (std::uint32_t triangle = 0; triangle < capacity / 3; ++triangle) {
            std::uint32_t* out = indices + triangle * 3;
            // Every triangle shares vertex 0: triangle 2 reads 0, 3, 4.
            out[0] = 0;
            out[1] = triangle + 1;
            out[2] = triangle + 2;
        }
    }
}

} // namespace

// Any other primitive keeps kind none with an index count of 0. Leftover vertices are dropped: 10
// quad vertices give 2 quads and 12 indices, 5 fan vertices give 3 triangles and 9 indices, and
// fewer than 3 give none.
gfx_legacy_draw gfx_convert_legacy_draw(const gfx_cmd_draw_record& draw)
{
    gfx_legacy_draw legacy;
    // The offset is added to each stored index, so buffers starting at vertex 0 serve any first
    // vertex.
    legacy.indexed.vertex_offset = static_cast<std::int32_t>(draw.first_vertex);
    legacy.indexed.instance_count = draw.instance_count;
    legacy.indexed.first_instance = draw.first_instance;
    if (draw.primitive == gfx_primitive_type::quads) {
        legacy.kind = gfx_legacy_index_kind::quads;
        legacy.primitives = draw.vertex_count / 4;
        legacy.indexed.index_count = legacy.primitives * 6;
    } else if (draw.primitive == gfx_primitive_type::triangle_fan) {
        legacy.kind = gfx_legacy_index_kind::triangle_fan;
        legacy.primitives = draw.vertex_count < 3 ? 0 : draw.vertex_count - 2;
        legacy.indexed.index_count = legacy.primitives * 3;
    }
    return legacy;
}

gfx_object_handle<gfx_buffer_static> gfx_legacy_index_buffers::get_quads(gfx_buffer_factory& factory,
                                                                        std::uint32_t quads)
{
    return get(m_quads, factory, gfx_legacy_index_kind::quads, std::uint64_t{quads} * 6);
}

gfx_object_handle<gfx_buffer_static> gfx_legacy_index_buffers::get_triangle_fan(gfx_buffer_factory& factory,
                                                                               std::uint32_t triangles)
{
    return get(m_fan, factory, gfx_legacy_index_kind::triangle_fan, std::uint64_t{triangles} * 3);
}

gfx_object_handle<gfx_buffer_static> gfx_legacy_index_buffers::get(index_buffer& held, gfx_buffer_factory& factory,
                                                                   gfx_legacy_index_kind kind, std::uint64_t needed)
{
    // Buffers only grow; a smaller request reuses the held one. Replacing it drops only this
    // holder's reference, and earlier handles keep their own. Example: get_quads(10) needs 60
    // indices and gets 384, while get_quads(100) gets 600.
    if (held.capacity < needed) {
        std::uint64_t minimum = kind == gfx_legacy_index_kind::quads ? 384 : 192;
        held.capacity = static_cast<std::uint32_t>(std::max(needed, minimum));
        const char* name = kind == gfx_legacy_index_kind::quads ? "Legacy Quads buffer" : "Legacy triangle fan buffer";
        // Four bytes per 32-bit index.
        held.buffer = factory.create_buffer(std::uint64_t{held.capacity} * 4, legacy_usage, 0, name, managed_allocation);
        fill(static_cast<std::uint32_t*>(held.buffer->begin_specify()), kind, held.capacity);
        held.buffer->end_specify();
    }
    // The copy is the new reference handed to the caller.
    gfx_object_handle<gfx_buffer_static> reference = held.buffer;
    return reference;
}
