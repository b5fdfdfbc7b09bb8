#pragma once
// Small draws without GPU buffers of their own. OGL_imm_batch hands out room
// in two streaming buffers of the calling thread (vertices and 32-bit
// indices) and describes what was written by draw records; a reservation
// whose memory follows on from the base record's shares its binding (no new
// bind when replayed), and contiguous lists of points, lines or triangles
// merge into one record (one draw call). Records are replayed as
// bind-then-draw commands on the current command buffer.
//
// A thread's streams take their slices from one allocator for vertex, index
// and storage data, so index slices mapped one per reservation would lie
// between the vertex slices and never follow on from each other: indexed
// quads could not merge. The batch therefore gathers the indices of its
// pending records in memory of its own and copies them into one slice of
// the index stream when it hands its records out or replays them.
//
// Also the immediate mode (begin / vertex / end in the manner of classic
// fixed-function drawing, which turns loops, strips, fans and quads into
// indexed lists and draws each primitive when it ends) and the glyph quad
// stream that fonts fill.
//
// Threads: a batch, its streams and the immediate mode belong to the thread
// that draws with them (the main thread for the user interface); the device
// must be current there.
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_record.h"

#include <cstdint>
#include <memory>
#include <vector>

class gfx_logical_device;

// The vertex format word: five 4-bit float counts in the low word
// (position, normal, colour, texture coordinates 0 and 1); the high word,
// the graphics layer's component encodings, is 0 for every format here.
using OGL_vertex_format = std::uint64_t;

constexpr OGL_vertex_format OGL_make_vertex_format(unsigned position, unsigned normal, unsigned color,
                                                   unsigned texcoord0, unsigned texcoord1)
{
    return position | normal << 4 | color << 8 | texcoord0 << 12 | texcoord1 << 16;
}

// Position 2 + texture coordinate 2: the draw context's default and the glyph quads.
constexpr OGL_vertex_format OGL_format_position2_texcoord2 = OGL_make_vertex_format(2, 0, 0, 2, 0);
// Position 3 + normal 3 + colour 4 + texture coordinate 2 (9267): the
// immediate mode's format when no shader is bound.
constexpr OGL_vertex_format OGL_format_immediate_default = OGL_make_vertex_format(3, 3, 4, 2, 0);

// The count of attribute 0 (position) to 4 (texture coordinate 1).
constexpr unsigned OGL_format_count(OGL_vertex_format format, int attribute)
{
    return static_cast<unsigned>((format >> (4 * attribute)) & 0xf);
}
// Bytes per vertex: 4 per counted component.
constexpr std::uint32_t OGL_format_stride(OGL_vertex_format format)
{
    std::uint32_t floats = 0;
    for (int attribute = 0; attribute < 5; ++attribute)
        floats += OGL_format_count(format, attribute);
    return 4 * floats;
}
gfx_vertex_layout OGL_layout_of(OGL_vertex_format format);

// One draw: where its vertices (and indices) are bound and what it draws
// from there. An index binding with no buffer marks a draw without indices.
struct OGL_draw_record {
    // The index binding of a pending record whose indices the batch still
    // holds; taken or replayed records always carry a real one.
    static constexpr std::uint64_t gathered_indices = gfx_memory_ref::no_buffer - 1;

    OGL_vertex_format format = 0;
    gfx_memory_ref vertex_binding;
    gfx_memory_ref index_binding;
    gfx_primitive_type primitive = gfx_primitive_type::points;
    std::int32_t vertex_count = 0; // indexed: vertices written, used only for trimming
    std::int32_t index_count = 0;
    std::int32_t first = 0; // first vertex, or first index when indexed

    bool indexed() const { return index_binding.buffer != gfx_memory_ref::no_buffer; }
};

// A reservation with indices: where to write and the vertex number the
// caller adds to every index it writes. The index pointer is valid until the
// reservation is closed.
struct OGL_indexed_reservation {
    float* vertices = nullptr;
    std::uint32_t* indices = nullptr;
    std::int32_t base_vertex = 0;
};

class OGL_imm_batch {
public:
    OGL_imm_batch() = default;
    // Draws what is still pending first.
    ~OGL_imm_batch();
    OGL_imm_batch(const OGL_imm_batch&) = delete;
    OGL_imm_batch& operator=(const OGL_imm_batch&) = delete;

    // A new format (or a new current device) remakes both streams on the
    // current device; pending records keep the memory they refer to.
    void set_format(OGL_vertex_format format);
    void set_format(unsigned position, unsigned normal, unsigned color, unsigned texcoord0, unsigned texcoord1);

    // Room for `count` vertices of the current format.
    float* reserve_vertices(gfx_primitive_type primitive, std::int32_t count);
    OGL_indexed_reservation reserve_indexed(gfx_primitive_type primitive, std::int32_t vertex_count,
                                            std::int32_t index_count);
    // End the last reservation with the counts used; 0 means all were used.
    void close_vertices(std::int32_t used);
    void close_indexed(std::int32_t used_vertices, std::int32_t used_indices);
    // The same, told by the counts not used.
    void give_back(std::int32_t vertices_not_used);
    void give_back(std::int32_t vertices_not_used, std::int32_t indices_not_used);

    // Appends every pending record to `out`, with its indices in the index
    // stream, and keeps none (the capacity stays, so a steady frame
    // allocates nothing).
    void take_records(std::vector<OGL_draw_record>& out);
    // Binds and draws the records in order; a bind is skipped where the
    // record before used the same buffers.
    static void replay(const OGL_draw_record* records, std::size_t count);
    void replay_pending();

    const std::vector<OGL_draw_record>& pending() const { return m_records; }
    OGL_vertex_format format() const { return m_format; }

private:
    void append_as_base(const OGL_draw_record& record);
    // Copies the gathered indices into one slice of the index stream and
    // binds the pending records that draw from them there.
    void upload_gathered_indices();
    // Subtracts what the last reservation did not use from the last record.
    void trim_last(std::int32_t vertices_not_used, std::int32_t indices_not_used);

    std::vector<OGL_draw_record> m_records;
    std::int32_t m_base = -1;
    std::unique_ptr<gfx_vertex_buffer_streaming> m_vertices;
    std::unique_ptr<gfx_index_buffer_streaming> m_indices;
    gfx_logical_device* m_device = nullptr; // the device the streams belong to
    OGL_vertex_format m_format = 0;
    std::int32_t m_reserved_vertices = -1;
    std::int32_t m_reserved_indices = -1;
    // The indices of the pending records, in reservation order: a record's
    // first index counts from the start.
    std::vector<std::uint32_t> m_gathered_indices;
};

// ---- Immediate mode (classic primitive numbers: 0 points, 1 lines, 2 line
// loop, 3 line strip, 4 triangles, 5 triangle strip, 6 triangle fan, 7 quads,
// 8 quad strip; any other draws nothing) ----

constexpr int OGL_no_primitive = 1282;

// The indices that draw `n` vertices from `base` of a classic primitive as a
// list of lines or triangles (room for 3 per vertex); their count.
std::int32_t OGL_imm_write_indices(int primitive, std::int32_t n, std::uint32_t base, std::uint32_t* out);

void OGL_imm_begin(int primitive);
void OGL_imm_vertex(float x, float y);
void OGL_imm_end();
// The immediate mode's batch (tests look at it).
OGL_imm_batch& OGL_imm_batch_instance();

// ---- The glyph quad stream: four vertices (x, y, u, v) per glyph ----

class OGL_quad_stream {
public:
    static constexpr std::int32_t vertices_per_map = 4096;
    static constexpr std::int32_t quads_per_flush = 1024;

    OGL_quad_stream();
    ~OGL_quad_stream();

    void begin();
    // After the font wrote a glyph's four vertices: counts it, and draws the
    // stream when it is full.
    void add_quad()
    {
        m_write += 16;
        if (++m_quads == quads_per_flush)
            flush_full();
    }
    void flush_full();
    void finish();

    float* write_pointer() const { return m_write; }
    std::int32_t quad_count() const { return m_quads; }

private:
    void draw();

    std::unique_ptr<gfx_vertex_buffer_streaming> m_stream;
    std::int32_t m_quads = 0;
    float* m_write = nullptr;
};
