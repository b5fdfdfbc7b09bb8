/*
 * Collects draws into records over the current device's streaming vertex and index buffers, then
 * replays them as bind and draw commands. A reservation maps vertex memory and, when indexed,
 * gathers indices in a CPU vector. Records whose memory lies in the base record's buffer reuse the
 * base's binding with an element offset, and contiguous list records merge. The counts of the open
 * reservation live in m_reserved_vertices and m_reserved_indices, which the next reservation
 * overwrites, so it is closed first; gathered indices go into one index slice just before records
 * are taken or replayed. An immediate mode (primitive codes 0 to 8) and a glyph quad stream sit on
 * top.
 */
#include "core/OGL/OGL_imm_batch.h"

#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/exce_class.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const char* const source_name = "core/OGL/OGL_imm_batch";

// Shares reach at most this far from the base record's binding.
constexpr std::int64_t share_limit = 134217728;

constexpr std::uint32_t vertex_usage = gfx_buffer_usage::vertex | gfx_buffer_usage::storage;
constexpr std::uint32_t index_usage = gfx_buffer_usage::index | gfx_buffer_usage::storage;

// Only lists can grow by appending: a strip, fan or quad list drawn on from
// another's last vertex would join the two.
bool mergeable(gfx_primitive_type primitive)
{
    return primitive == gfx_primitive_type::points || primitive == gfx_primitive_type::lines ||
           primitive == gfx_primitive_type::triangles;
}

// The element `ref` starts at, counted from `base` in elements of `stride`
// bytes; -1 when it does not share the base's buffer within reach.
std::int64_t shared_element(const gfx_memory_ref& base, const gfx_memory_ref& ref, std::uint64_t stride)
{
    // A stride of 0, a different buffer or the no_buffer mark all mean the slices cannot share a
    // binding.
    if (stride == 0 || base.buffer != ref.buffer || base.buffer == gfx_memory_ref::no_buffer)
        return -1;
    const auto d = static_cast<std::int64_t>(ref.offset) - static_cast<std::int64_t>(base.offset);
    // The slice must start at or after the base, within share_limit bytes and on a whole element:
    // offsets 4096 and 4192 with stride 32 give element 3, while 4200 gives -1.
    if (d < 0 || d >= share_limit || d % static_cast<std::int64_t>(stride) != 0)
        return -1;
    return d / static_cast<std::int64_t>(stride);
}

gfx_logical_device& current_device()
{
    // It asserts instead of returning null, so callers can hold a reference.
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        assert_failed("gfx_get_current_device()", source_name, __LINE__);
    return *device;
}

} // namespace

gfx_vertex_layout OGL_layout_of(OGL_vertex_format format)
{
    // The low 32 bits of the format are the layout's first word and the high 32 bits its second.
    return gfx_vertex_layout{static_cast<std::uint32_t>(format), static_cast<std::uint32_t>(format >> 32)};
}

// ---- OGL_imm_batch ----------------------------------------------------------------------------------

OGL_imm_batch::~OGL_imm_batch()
{
    // A batch destroyed with records pending uploads their indices and draws them.
    if (!m_records.empty())
        replay_pending();
}

void OGL_imm_batch::set_format(OGL_vertex_format format)
{
    gfx_logical_device* device = gfx_get_current_device();
    // Streams are the device's: a batch that outlives a device (a static
    // batch across test devices) makes new ones on the next.
    if (format == m_format && device == m_device && m_vertices)
        return;
    // The pending records' indices go where their vertices are: into the
    // streams being replaced.
    if (m_indices)
        upload_gathered_indices();
    // Format and device are recorded even without a device; m_vertices stays null, so a later call
    // with a device and the same format still makes streams.
    m_format = format;
    m_device = device;
    m_vertices.reset();
    m_indices.reset();
    // Without a current device the streams stay null, and the next reservation fails its
    // assertion.
    if (!device)
        return;
    m_vertices = std::make_unique<gfx_vertex_buffer_streaming>(OGL_layout_of(format), device, vertex_usage);
    m_indices = std::make_unique<gfx_index_buffer_streaming>(device, index_usage);
}

void OGL_imm_batch::set_format(unsigned position, unsigned normal, unsigned color, unsigned texcoord0,
                               unsigned texcoord1)
{
    set_format(OGL_make_vertex_format(position, normal, color, texcoord0, texcoord1));
}

void OGL_imm_batch::append_as_base(const OGL_draw_record& record)
{
    m_records.push_back(record);
    // The new record becomes the base: later reservations in the same buffer reuse its vertex
    // binding and count elements from it.
    m_base = static_cast<std::int32_t>(m_records.size()) - 1;
}

float* OGL_imm_batch::reserve_vertices(gfx_primitive_type primitive, std::int32_t count)
{
    if (!m_vertices)
        assert_failed("m_vertices", source_name, __LINE__);
    // m_reserved_indices of -1 marks a reservation without indices, which the two-count give_back
    // ignores.
    m_reserved_vertices = count;
    m_reserved_indices = -1;
    auto* data = reinterpret_cast<float*>(m_vertices->map(static_cast<std::uint64_t>(count)));
    OGL_draw_record candidate;
    candidate.format = m_format;
    // The candidate first binds its own mapped slice and switches to the base's binding below when
    // it can share.
    candidate.vertex_binding = m_vertices->get_memory_ref();
    candidate.primitive = primitive;
    candidate.vertex_count = count;

    // A new base is needed when none exists, it was trimmed away, or the format changed, since a
    // shared binding has one layout.
    if (m_base < 0 || m_records.empty() || m_records[static_cast<std::size_t>(m_base)].format != m_format) {
        append_as_base(candidate);
        return data;
    }
    const OGL_draw_record& base = m_records[static_cast<std::size_t>(m_base)];
    const std::int64_t first = shared_element(base.vertex_binding, candidate.vertex_binding, m_vertices->get_stride());
    if (first < 0) {
        append_as_base(candidate);
        return data;
    }
    // Sharing means drawing from element `first` of the base's binding, so consecutive records
    // need only one bind in replay.
    candidate.vertex_binding = base.vertex_binding;
    candidate.first = static_cast<std::int32_t>(first);
    OGL_draw_record& last = m_records.back();
    // Merge example: the last record draws 100 vertices from element 0 and this slice starts at
    // element 100, so the last record grows to 100 + count and no record is added.
    if (last.format == m_format && last.primitive == primitive && !last.indexed() && mergeable(primitive) &&
        candidate.first == last.first + last.vertex_count) {
        last.vertex_count += count;
        return data;
    }
    m_records.push_back(candidate);
    return data;
}

OGL_indexed_reservation OGL_imm_batch::reserve_indexed(gfx_primitive_type primitive, std::int32_t vertex_count,
                                                       std::int32_t index_count)
{
    if (!m_vertices || !m_indices)
        assert_failed("m_vertices", source_name, __LINE__);
    m_reserved_vertices = vertex_count;
    m_reserved_indices = index_count;
    OGL_indexed_reservation out;
    out.vertices = reinterpret_cast<float*>(m_vertices->map(static_cast<std::uint64_t>(vertex_count)));
    const std::size_t first_index = m_gathered_indices.size();
    // A negative index count gathers nothing. out.indices points into the vector and stays valid
    // only until the vector grows again.
    m_gathered_indices.resize(first_index + static_cast<std::size_t>(std::max(index_count, 0)));
    out.indices = m_gathered_indices.data() + first_index;
    OGL_draw_record candidate;
    candidate.format = m_format;
    candidate.vertex_binding = m_vertices->get_memory_ref();
    // All gathered indices end up in one slice, so an indexed base's index
    // binding is always shared and a reservation's indices follow on from
    // the last's.
    candidate.index_binding.buffer = OGL_draw_record::gathered_indices;
    candidate.primitive = primitive;
    candidate.vertex_count = vertex_count;
    candidate.index_count = index_count;
    // For indexed records, `first` counts indices in the gathered vector, which become offsets in
    // the uploaded slice.
    candidate.first = static_cast<std::int32_t>(first_index);

    if (m_base < 0 || m_records.empty() || m_records[static_cast<std::size_t>(m_base)].format != m_format) {
        append_as_base(candidate);
        return out;
    }
    // A base without indices has no index binding to share.
    const OGL_draw_record& base = m_records[static_cast<std::size_t>(m_base)];
    const std::int64_t base_vertex =
            shared_element(base.vertex_binding, candidate.vertex_binding, m_vertices->get_stride());
    if (base_vertex < 0 || !base.indexed()) {
        append_as_base(candidate);
        return out;
    }
    // The base vertex is where this slice starts in the base's vertex buffer; callers add it to
    // their indices so they address vertices through the shared binding.
    out.base_vertex = static_cast<std::int32_t>(base_vertex);
    candidate.vertex_binding = base.vertex_binding;
    OGL_draw_record& last = m_records.back();
    // Merging needs the indices to follow on in the gathered vector; the vertex count grows too,
    // so trimming can take vertices off the end.
    if (last.format == m_format && last.primitive == primitive && last.indexed() && mergeable(primitive) &&
        candidate.first == last.first + last.index_count) {
        last.index_count += index_count;
        last.vertex_count += vertex_count;
        return out;
    }
    m_records.push_back(candidate);
    return out;
}

void OGL_imm_batch::upload_gathered_indices()
{
    if (m_gathered_indices.empty())
        return;
    if (!m_indices)
        assert_failed("m_indices", source_name, __LINE__);
    const std::size_t count = m_gathered_indices.size();
    // All gathered indices go into one slice at once, so each record's `first` is an offset into
    // it.
    std::memcpy(m_indices->map(count), m_gathered_indices.data(), count * sizeof(std::uint32_t));
    m_indices->unmap(count);
    const gfx_memory_ref slice = m_indices->get_memory_ref();
    // Only records still marked with the gathered_indices placeholder get the new slice; earlier
    // uploads keep theirs.
    for (OGL_draw_record& record : m_records)
        if (record.index_binding.buffer == OGL_draw_record::gathered_indices)
            record.index_binding = slice;
    // Emptied, not freed: the next frame gathers into the same storage.
    m_gathered_indices.clear();
}

void OGL_imm_batch::trim_last(std::int32_t vertices_not_used, std::int32_t indices_not_used)
{
    // Nothing happens without records, or when both counts are zero or negative.
    if (m_records.empty() || (vertices_not_used <= 0 && indices_not_used <= 0))
        return;
    OGL_draw_record& last = m_records.back();
    // The unused tail is at the end of the last record even after merges: a merged record of 200
    // vertices whose last reservation of 100 used 60 keeps 160.
    last.vertex_count -= std::max(vertices_not_used, 0);
    if (last.indexed())
        last.index_count -= std::max(indices_not_used, 0);
    // An indexed record is empty when no indices remain, whatever its vertex count; a list record
    // is empty when no vertices remain.
    const bool empty = last.indexed() ? last.index_count <= 0 : last.vertex_count <= 0;
    if (!empty)
        return;
    m_records.pop_back();
    // The base went with it: the next reservation starts a new one.
    if (m_base >= static_cast<std::int32_t>(m_records.size()))
        m_base = -1;
}

void OGL_imm_batch::close_vertices(std::int32_t used)
{
    // A used count of 0 means the whole reservation was used, not none of it; giving back the full
    // count keeps nothing.
    if (used == 0)
        used = m_reserved_vertices;
    give_back(m_reserved_vertices - used);
}

void OGL_imm_batch::close_indexed(std::int32_t used_vertices, std::int32_t used_indices)
{
    if (used_vertices == 0)
        used_vertices = m_reserved_vertices;
    if (used_indices == 0)
        used_indices = m_reserved_indices;
    give_back(m_reserved_vertices - used_vertices, m_reserved_indices - used_indices);
}

void OGL_imm_batch::give_back(std::int32_t vertices_not_used)
{
    // With no reservation open this returns, so a second close does nothing.
    if (m_reserved_vertices < 0)
        return;
    // A count of 0 keeps the whole slice: a reservation that used nothing
    // keeps its memory until the frame ends, and its record goes.
    m_vertices->unmap(static_cast<std::uint64_t>(std::max(m_reserved_vertices - vertices_not_used, 0)));
    trim_last(vertices_not_used, 0);
    m_reserved_vertices = -1;
}

void OGL_imm_batch::give_back(std::int32_t vertices_not_used, std::int32_t indices_not_used)
{
    if (m_reserved_vertices < 0 || m_reserved_indices < 0)
        return;
    // More indices than reserved were written past the gathered ones.
    if (indices_not_used < 0)
        assert_failed("used indices <= reserved indices", source_name, __LINE__);
    m_vertices->unmap(static_cast<std::uint64_t>(std::max(m_reserved_vertices - vertices_not_used, 0)));
    // Unused indices are cut from the end of the gathered vector, never more than were reserved.
    const std::size_t given_back = static_cast<std::size_t>(std::min(indices_not_used, m_reserved_indices));
    m_gathered_indices.resize(m_gathered_indices.size() - given_back);
    trim_last(vertices_not_used, indices_not_used);
    m_reserved_vertices = m_reserved_indices = -1;
}

void OGL_imm_batch::take_records(std::vector<OGL_draw_record>& out)
{
    // Indices are uploaded first so the taken records carry real index bindings; m_base resets
    // because the records have left the batch.
    upload_gathered_indices();
    out.insert(out.end(), m_records.begin(), m_records.end());
    m_records.clear();
    m_base = -1;
}

void OGL_imm_batch::replay(const OGL_draw_record* records, std::size_t count)
{
    const OGL_draw_record* previous = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const OGL_draw_record& r = records[i];
        // The index offset is compared too: it is the index base of the
        // bound index buffer, so a record with another one needs its bind.
        const bool same_binding = previous && previous->format == r.format &&
                                  previous->vertex_binding.buffer == r.vertex_binding.buffer &&
                                  previous->vertex_binding.offset == r.vertex_binding.offset &&
                                  previous->index_binding.buffer == r.index_binding.buffer &&
                                  previous->index_binding.offset == r.index_binding.offset;
        // The bind is skipped only when the format and both bindings, buffer and offset, match the
        // previous record's, as for records sharing one base.
        if (!same_binding)
            gfx_cmd_bind_vertex_and_index_buffers(OGL_layout_of(r.format), r.vertex_binding, r.index_binding);
        // Indexed draws pass a vertex offset of 0 because the indices already include the base
        // vertex; a record with no counts left draws nothing.
        if (r.index_count > 0)
            gfx_cmd_draw_indexed(r.primitive, static_cast<std::uint32_t>(r.first),
                                 static_cast<std::uint32_t>(r.index_count), 0, 1, 0);
        else if (r.vertex_count > 0)
            gfx_cmd_draw(r.primitive, static_cast<std::uint32_t>(r.first), static_cast<std::uint32_t>(r.vertex_count),
                         1);
        previous = &r;
    }
}

void OGL_imm_batch::replay_pending()
{
    upload_gathered_indices();
    replay(m_records.data(), m_records.size());
    m_records.clear();
    m_base = -1;
}

// ---- Immediate mode ---------------------------------------------------------------------------------

namespace {

// x, y, z, normal (3), colour (4), texture coordinate (2).
using imm_vertex = std::array<float, 12>;

// The immediate mode's process-wide state (one thread draws with it at a time).
struct immediate_state {
    // Holds a primitive code from 0 to 8, or OGL_no_primitive between an end and the next begin.
    int primitive = OGL_no_primitive;
    std::int32_t count = 0;
    // Vertices reserved per batch. index_limit allows three indices per vertex, enough for every
    // code: strips and fans need 3 x (n - 2), quads 6 per 4.
    std::int32_t limit = 0;
    std::int32_t index_limit = 0;
    OGL_vertex_format format = 0;
    float* vertices = nullptr;
    std::uint32_t* indices = nullptr;
    // The reservation's base vertex, added to every index; -1 for points, which draw without
    // indices.
    std::int32_t index_base = -1;
    imm_vertex current{};
    // The previous vertex and the batch's first, carried into the next batch when this one fills.
    imm_vertex previous{};
    imm_vertex first{};
};

immediate_state& imm()
{
    static immediate_state state;
    return state;
}

gfx_primitive_type batch_primitive(int primitive)
{
    // Codes 1 to 3 draw as lines and every code above 3 as triangles, matching the indices
    // OGL_imm_write_indices writes.
    if (primitive == 0)
        return gfx_primitive_type::points;
    if (primitive >= 1 && primitive <= 3)
        return gfx_primitive_type::lines;
    return gfx_primitive_type::triangles;
}

// Writes the vertex as the format asks (each attribute's first floats; the
// second texture coordinate is skipped, left unwritten) and counts it.
void emit(const imm_vertex& v);

void begin_batch(int primitive)
{
    immediate_state& s = imm();
    s.primitive = primitive;
    const gfx_shader* shader = gfx_cmd_current_shader();
    // The bound shader's vertex layout decides which attributes emit writes; without a shader the
    // immediate default is used.
    s.format = shader ? shader->get_vertex_layout() : OGL_format_immediate_default;
    s.count = 0;
    OGL_imm_batch& batch = OGL_imm_batch_instance();
    batch.set_format(s.format & 0xFFFFF);
    // The format is read back from the batch so that emit lays vertices out as the stream does.
    s.format = batch.format();
    // Code 4 takes whole triangles, so its limit is a multiple of 3; 1024 is already a multiple of
    // 2 and 4.
    s.limit = primitive == 4 ? 1023 : 1024;
    s.index_limit = 3 * s.limit;
    if (primitive == 0) {
        // Points draw straight from the vertices; every other code reserves indices that
        // OGL_imm_end writes.
        s.vertices = batch.reserve_vertices(gfx_primitive_type::points, s.limit);
        s.indices = nullptr;
        s.index_base = -1;
        return;
    }
    const OGL_indexed_reservation r = batch.reserve_indexed(batch_primitive(primitive), s.limit, s.index_limit);
    s.vertices = r.vertices;
    s.indices = r.indices;
    s.index_base = r.base_vertex;
}

void emit(const imm_vertex& v)
{
    immediate_state& s = imm();
    // Each vertex takes stride / 4 floats, so components beyond those written stay unwritten.
    float* out = s.vertices + static_cast<std::size_t>(s.count) * (OGL_format_stride(s.format) / 4);
    const int starts[4] = {0, 3, 6, 10};
    for (int attribute = 0; attribute < 4; ++attribute) {
        const unsigned n = std::min(OGL_format_count(s.format, attribute), attribute == 2 ? 4u : attribute == 3 ? 2u : 3u);
        for (unsigned k = 0; k < n; ++k)
            out[k] = v[static_cast<std::size_t>(starts[attribute]) + k];
        out += OGL_format_count(s.format, attribute);
    }
    if (s.count == 0)
        s.first = v;
    ++s.count;
    // Until the limit, only the previous vertex is kept.
    if (s.count < s.limit) {
        s.previous = v;
        return;
    }
    // Full: draw what is there and go on in a new batch, carrying what the
    // primitive needs to continue without a gap.
    const int primitive = s.primitive;
    // These are copied before OGL_imm_end, because begin_batch and emit overwrite the state.
    const imm_vertex previous = s.previous, first = s.first;
    OGL_imm_end();
    begin_batch(primitive);
    switch (primitive) {
    // A line strip repeats its last vertex so that the next batch continues from it.
    case 3: emit(v); break;
    // Strips repeat their last two vertices; the new batch's next vertex then has an even index,
    // so the triangles continue as they would have without the break.
    case 5:
    case 8:
        emit(previous);
        emit(v);
        break;
    case 6:
        // A fan repeats its centre, the batch's first vertex, and then the last one.
        emit(first);
        emit(v);
        break;
    // Points, lines, triangles and quads end on a whole primitive at their limits and carry
    // nothing.
    default: break;
    }
}

} // namespace

// Returns how many indices were written into `out`, which must hold up to 3 x n; vertices past the
// last whole primitive get none.
std::int32_t OGL_imm_write_indices(int primitive, std::int32_t n, std::uint32_t b, std::uint32_t* out)
{
    std::int32_t written = 0;
    auto put = [&](std::int64_t index) { out[written++] = static_cast<std::uint32_t>(index); };
    switch (primitive) {
    case 1:
        for (std::int32_t i = 0; i < n; ++i)
            put(b + i);
        break;
    // A loop joins consecutive vertices and then the last back to the first; a single vertex gives
    // one line from itself to itself.
    case 2:
        if (n <= 0)
            break;
        for (std::int32_t i = 1; i < n; ++i) {
            put(b + i - 1);
            put(b + i);
        }
        put(b + n - 1);
        put(b);
        break;
    case 3:
        for (std::int32_t i = 1; i < n; ++i) {
            put(b + i - 1);
            put(b + i);
        }
        break;
    case 4:
        for (std::int32_t k = 2; k < n; k += 3) {
            put(b + k - 2);
            put(b + k - 1);
            put(b + k);
        }
        break;
    // Odd triangles swap their first two vertices so every triangle in the strip keeps the same
    // winding.
    case 5:
        for (std::int32_t i = 2; i < n; ++i) {
            if (i % 2 == 0) {
                put(b + i - 2);
                put(b + i - 1);
            } else {
                put(b + i - 1);
                put(b + i - 2);
            }
            put(b + i);
        }
        break;
    case 6:
        for (std::int32_t i = 2; i < n; ++i) {
            put(b);
            put(b + i - 1);
            put(b + i);
        }
        break;
    case 7:
        // Each quad a, b, c, d becomes the triangles (a, b, c) and (a, c, d).
        for (std::int32_t k = 3; k < n; k += 4) {
            for (std::int32_t d : {3, 2, 1, 3, 1, 0})
                put(b + k - d);
        }
        break;
    case 8:
        if (n < 4)
            break;
        // Each step of two joins the previous pair to the next: vertices 0, 1, 2, 3 give (0, 1, 3)
        // and (0, 3, 2).
        for (std::int32_t k = 3; k < n; k += 2) {
            for (std::int32_t d : {3, 2, 0, 3, 0, 1})
                put(b + k - d);
        }
        break;
    default: break;
    }
    return written;
}

OGL_imm_batch& OGL_imm_batch_instance()
{
    // Lives to the end of the process: its streams may refer to a device
    // that a global destructor must not touch.
    static OGL_imm_batch* batch = new OGL_imm_batch();
    return *batch;
}

void OGL_imm_begin(int primitive) { begin_batch(primitive); }

void OGL_imm_vertex(float x, float y)
{
    immediate_state& s = imm();
    // Normal, colour and texture coordinate come from the calling thread's current state; without
    // one they stay zero, as z always does.
    const OGL_thread_state* state = OGL_current_state();
    imm_vertex v{x, y, 0.0f};
    if (state) {
        std::copy(state->current_normal.begin(), state->current_normal.end(), v.begin() + 3);
        std::copy(state->current_color.begin(), state->current_color.end(), v.begin() + 6);
        std::copy(state->current_texcoord.begin(), state->current_texcoord.end(), v.begin() + 10);
    }
    s.current = v;
    emit(v);
}

void OGL_imm_end()
{
    immediate_state& s = imm();
    OGL_imm_batch& batch = OGL_imm_batch_instance();
    std::int32_t n = s.count;
    if (s.primitive == 0) {
        // Points give back the vertices that were not emitted.
        batch.give_back(s.limit - n);
    } else {
        const std::int32_t indices =
                OGL_imm_write_indices(s.primitive, n, static_cast<std::uint32_t>(s.index_base), s.indices);
        // With too few vertices for a whole primitive, every vertex goes back too and the empty
        // record is dropped.
        if (indices == 0)
            n = 0;
        batch.give_back(s.limit - n, s.index_limit - indices);
    }
    // Immediate mode draws at every end, so nothing stays pending between primitives.
    batch.replay_pending();
    s.primitive = OGL_no_primitive;
    s.limit = 0;
    s.count = 0;
}

// ---- Glyph quad stream ------------------------------------------------------------------------------

OGL_quad_stream::OGL_quad_stream()
    : m_stream(std::make_unique<gfx_vertex_buffer_streaming>(OGL_layout_of(OGL_format_position2_texcoord2),
                                                             &current_device(), vertex_usage))
{
}

OGL_quad_stream::~OGL_quad_stream() = default;

void OGL_quad_stream::begin()
{
    // A fixed slice of vertices_per_map vertices is mapped up front; m_quads counts the quads
    // written through m_write.
    m_write = reinterpret_cast<float*>(m_stream->map(vertices_per_map));
    m_quads = 0;
}

void OGL_quad_stream::draw()
{
    gfx_cmd_bind_vertex_buffer(OGL_layout_of(OGL_format_position2_texcoord2), m_stream->get_memory_ref());
    // Each quad is four vertices, drawn from the start of the mapped slice.
    gfx_cmd_draw(gfx_primitive_type::quads, 0, static_cast<std::uint32_t>(m_quads) * 4, 1);
    m_quads = 0;
}

void OGL_quad_stream::flush_full()
{
    // With nothing written, the mapping stays open and nothing is drawn.
    if (m_quads == 0)
        return;
    // Only the vertices written are handed back before drawing, then a fresh slice is mapped for
    // the rest.
    m_stream->unmap(static_cast<std::uint64_t>(m_quads) * 4);
    draw();
    begin();
}

void OGL_quad_stream::finish()
{
    // The mapping is closed even with no quads, and m_write is cleared, so further writes need
    // another begin.
    m_stream->unmap(static_cast<std::uint64_t>(m_quads) * 4);
    if (m_quads != 0)
        draw();
    m_write = nullptr;
}
