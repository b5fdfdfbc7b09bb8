// The immediate geometry batch: sharing and merging of reservations, giving
// back what was not used, replay; the immediate mode's indices and its
// splitting of long primitives; the glyph quad stream.
#include "core/OGL/OGL_imm_batch.h"

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_recording_fixture.h"
#include "core/gfx/gfx_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using OGL_imm = OGL_recording_test;
using P = gfx_primitive_type;

// Four floats a vertex, 16 bytes.
constexpr OGL_vertex_format p2t2 = OGL_format_position2_texcoord2;
// Six floats a vertex, 24 bytes: after six p2t2 vertices (6 × 16 = 96 bytes) a switch to this
// format starts the next record at v1+96.
constexpr OGL_vertex_format p2c4 = OGL_make_vertex_format(2, 0, 4, 0, 0);

// Each record as "<primitive> <vertex binding> <index binding> <first>
// <vertices>/<indices>", offsets counted from the first vertex and the first
// index binding of the list (the streams go on where the last case ended).
std::vector<std::string> describe(const std::vector<OGL_draw_record>& records)
{
    // Offsets are printed relative to the first record's vertex binding, so the expected strings
    // hold whatever the stream already carried from earlier cases.
    std::uint64_t vertex_origin = records.empty() ? 0 : records[0].vertex_binding.offset;
    // Stays 0 when no record is indexed; records without indices print "-" whatever their offset.
    std::uint64_t index_origin = 0;
    // The index origin comes from the first indexed record, since a plain record before it carries
    // no index binding worth counting from.
    for (const OGL_draw_record& r : records)
        if (r.indexed()) {
            index_origin = r.index_binding.offset;
            break;
        }
    std::vector<std::string> out;
    for (const OGL_draw_record& r : records) {
        gfx_memory_ref vertices = r.vertex_binding, indices = r.index_binding;
        vertices.offset -= vertex_origin;
        indices.offset -= index_origin;
        // The first character is replaced so an index binding reads as i1+offset and cannot be
        // mistaken for a vertex one.
        std::string index = OGL_test_ref(indices);
        if (index != "-")
            index[0] = 'i';
        // The primitive prints as its enum value; the cases below use 1 for lines, 3 triangles, 4
        // strips and 5 fans.
        out.push_back(std::to_string(static_cast<int>(r.primitive)) + " " + OGL_test_ref(vertices) + " " + index +
                      " " + std::to_string(r.first) + " " + std::to_string(r.vertex_count) + "/" +
                      std::to_string(r.index_count));
    }
    return out;
}

// What the recording allocator of `usage` holds at a reference of its current block.
template <class T>
const T* memory_at(gfx_recording_device& device, std::uint32_t usage, const gfx_memory_ref& ref)
{
    // The allocator for `usage` finds the block holding `ref`; the pointer is the block's mapping
    // plus the reference's offset, or null when no block holds it.
    gfx_buffer_allocator* allocator = device.get_buffer_allocator(usage);
    gfx_buffer_allocator::buffer_allocation* block = allocator->find_block(ref);
    return block ? reinterpret_cast<const T*>(block->mapping + ref.offset) : nullptr;
}

TEST_F(OGL_imm, ReservationsShareBindingsAndMergeLists)
{
    auto vertices = [](P p, int count, int used = 0) {
        return [=](OGL_imm_batch& b) {
            b.reserve_vertices(p, count);
            // A used count of 0 keeps the whole reservation (6 + 6 gives 12 in the first case); 2
            // of 6 keeps 2 and gives 4 back, so the merged list counts 8.
            b.close_vertices(used);
        };
    };
    auto indexed = [](P p, int v, int i, int used_v = 0, int used_i = 0) {
        return [=](OGL_imm_batch& b) {
            b.reserve_indexed(p, v, i);
            // The same rule per stream: keeping 4 vertices and 3 of 6 indices, then a full quad,
            // gives 8/9.
            b.close_indexed(used_v, used_i);
        };
    };
    auto format = [](OGL_vertex_format f) { return [=](OGL_imm_batch& b) { b.set_format(f); }; };
    struct batch_case {
        const char* name;
        std::vector<std::function<void(OGL_imm_batch&)>> steps;
        std::vector<std::string> records;
    };
    // Stride 16 (p2t2) and 24 (p2c4); the recording device's alignment is 1,
    // so reservations follow each other in the stream. Vertices and indices
    // come from the thread's one allocator, so only indices kept apart from
    // the vertices until the records are taken can follow on.
    const batch_case cases[] = {
            {"two triangle lists merge", {vertices(P::triangles, 6), vertices(P::triangles, 6)}, {"3 v1+0 - 0 12/0"}},
            {"strips share the binding",
             {vertices(P::triangle_strip, 6), vertices(P::triangle_strip, 6)},
             {"4 v1+0 - 0 6/0", "4 v1+0 - 6 6/0"}},
            {"another primitive does not merge",
             {vertices(P::triangles, 3), vertices(P::lines, 2), vertices(P::lines, 2)},
             {"3 v1+0 - 0 3/0", "1 v1+0 - 3 4/0"}},
            {"a new format starts a base record",
             {vertices(P::triangles, 6), format(p2c4), vertices(P::triangles, 6)},
             {"3 v1+0 - 0 6/0", "3 v1+96 - 0 6/0"}},
            {"a close with 2 of 6 gives 4 back",
             {vertices(P::triangles, 6), vertices(P::triangles, 6, 2)},
             {"3 v1+0 - 0 8/0"}},
            {"what was given back is used next",
             {vertices(P::triangle_fan, 10, 4), vertices(P::triangle_fan, 5)},
             {"5 v1+0 - 0 4/0", "5 v1+0 - 4 5/0"}},
            {"a reservation that used nothing leaves no record",
             {vertices(P::triangles, 3), [](OGL_imm_batch& b) {
                  // Giving all six back leaves the reservation empty, so no second record appears.
                  b.reserve_vertices(P::triangles, 6);
                  b.give_back(6);
              }},
             {"3 v1+0 - 0 3/0"}},
            {"indexed lists merge with the base vertex",
             {indexed(P::triangles, 4, 6), indexed(P::triangles, 4, 6)},
             {"3 v1+0 i1+0 0 8/12"}},
            {"indexed after a plain draw starts a base record",
             {vertices(P::triangles, 3), indexed(P::triangles, 4, 6)},
             {"3 v1+0 - 0 3/0", "3 v1+48 i1+0 0 4/6"}},
            {"indexed strips share and do not merge",
             {indexed(P::triangle_strip, 4, 4), indexed(P::triangle_strip, 4, 4, 3, 3)},
             {"4 v1+0 i1+0 0 4/4", "4 v1+0 i1+0 4 3/3"}},
            {"indices given back are not drawn and the next follow on",
             {indexed(P::triangles, 4, 6, 4, 3), indexed(P::triangles, 4, 6)},
             {"3 v1+0 i1+0 0 8/9"}},
            {"a new format puts the indices gathered so far into the stream",
             {indexed(P::triangles, 4, 6), format(p2c4), indexed(P::triangles, 4, 6)},
             {"3 v1+0 i1+0 0 4/6", "3 v1+88 i1+120 0 4/6"}},
            {"many indexed quads are one record",
             {indexed(P::triangles, 4, 6), indexed(P::triangles, 4, 6), indexed(P::triangles, 4, 6),
              indexed(P::triangles, 4, 6), indexed(P::triangles, 4, 6)},
             {"3 v1+0 i1+0 0 20/30"}},
    };
    // In the format-change case the first 4 vertices take bytes 0 to 64 and their 6 indices follow
    // at 64 to 88; the p2c4 vertices start at 88 and their indices at 88 + 96 = 184, which is 120
    // past the first index binding.
    for (const batch_case& c : cases) {
        OGL_imm_batch batch;
        batch.set_format(p2t2);
        for (const auto& act : c.steps)
            act(batch);
        // Every pending record must come out of take_records, which then leaves nothing pending.
        const std::size_t pending = batch.pending().size();
        std::vector<OGL_draw_record> taken;
        batch.take_records(taken);
        EXPECT_EQ(taken.size(), pending) << c.name;
        EXPECT_EQ(describe(taken), c.records) << c.name;
        EXPECT_TRUE(batch.pending().empty());
    }
}

TEST_F(OGL_imm, IndexedReservationsReturnTheBaseVertexToAdd)
{
    OGL_imm_batch batch;
    batch.set_format(p2t2);
    auto quad = [&batch] {
        // The returned base vertex is added to the quad's own indices 0 to 3; the indices are
        // written before close_indexed, while the reservation is open.
        const OGL_indexed_reservation r = batch.reserve_indexed(P::triangles, 4, 6);
        const auto b = static_cast<std::uint32_t>(r.base_vertex);
        const std::uint32_t indices[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::memcpy(r.indices, indices, sizeof indices);
        batch.close_indexed(0, 0);
        return r;
    };
    const OGL_indexed_reservation first = quad();
    const OGL_indexed_reservation second = quad();
    EXPECT_EQ(first.base_vertex, 0);
    EXPECT_EQ(second.base_vertex, 4);
    // The second quad's vertices follow the first quad's directly.
    EXPECT_EQ(second.vertices, first.vertices + 16) << "back to back in the stream";

    std::vector<OGL_draw_record> taken;
    batch.take_records(taken);
    ASSERT_EQ(taken.size(), 1u);
    // Indices are read back from the index-and-storage allocator at the merged record's binding.
    const std::uint32_t* indices = memory_at<std::uint32_t>(
            device, gfx_buffer_usage::index | gfx_buffer_usage::storage, taken[0].index_binding);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ((std::vector<std::uint32_t>(indices, indices + 12)),
              (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}))
            << "both quads' indices, one after the other, in the index stream";
}

TEST_F(OGL_imm, ReplayBindsOncePerSharedBinding)
{
    OGL_imm_batch batch;
    batch.set_format(p2t2);
    // The three strips share one binding and differ only in their first vertex: 0, 4 and 8.
    for (int i = 0; i < 3; ++i) {
        batch.reserve_vertices(P::triangle_strip, 4);
        batch.close_vertices(0);
    }
    // Twelve strip vertices of 16 bytes end at 192, so the indexed quad's vertices bind at 192 and
    // its indices at 192 + 64 = 256.
    batch.reserve_indexed(P::triangles, 4, 6);
    batch.close_indexed(0, 0);
    const std::size_t first = record_count();
    batch.replay_pending();
    EXPECT_EQ(records(first), (std::vector<std::string>{"bind v1+0", "draw 4 0 4", "draw 4 4 4", "draw 4 8 4",
                                                        "bind v1+192 i1+256", "draw_indexed 3 0 6"}));
    EXPECT_TRUE(batch.pending().empty());
}

TEST(OGL_imm_indices, ClassicPrimitivesBecomeLists)
{
    struct index_case {
        const char* name;
        int primitive;
        std::int32_t n;
        std::vector<std::uint32_t> indices;
    };
    const index_case cases[] = {
            {"points", 0, 3, {}},
            {"lines", 1, 3, {10, 11, 12}},
            {"line loop of one vertex", 2, 1, {10, 10}},
            {"line loop", 2, 3, {10, 11, 11, 12, 12, 10}},
            {"line strip", 3, 3, {10, 11, 11, 12}},
            {"line strip of one vertex", 3, 1, {}},
            {"7 triangle vertices draw 2 triangles", 4, 7, {10, 11, 12, 13, 14, 15}},
            {"triangle strip alternates", 5, 5, {10, 11, 12, 12, 11, 13, 12, 13, 14}},
            {"triangle fan", 6, 4, {10, 11, 12, 10, 12, 13}},
            {"quads", 7, 9, {10, 11, 12, 10, 12, 13, 14, 15, 16, 14, 16, 17}},
            {"quad strip", 8, 6, {10, 11, 13, 10, 13, 12, 12, 13, 15, 12, 15, 14}},
            {"quad strip of three", 8, 3, {}},
            {"an unknown primitive", 9, 5, {}},
    };
    for (const index_case& c : cases) {
        // 48 slots filled with all ones; the result is cut to the returned count, so only written
        // indices are compared.
        std::vector<std::uint32_t> out(3 * 16, 0xFFFFFFFFu);
        // The base 10 is added to every index. Incomplete primitives write nothing: seven triangle
        // vertices give two triangles, a one-vertex line strip none, and a one-vertex loop the
        // degenerate pair 10, 10.
        const std::int32_t count = OGL_imm_write_indices(c.primitive, c.n, 10, out.data());
        out.resize(static_cast<std::size_t>(count));
        EXPECT_EQ(out, c.indices) << c.name;
    }
}

TEST_F(OGL_imm, ImmediatePrimitivesDrawWhenTheyEnd)
{
    // The current colour goes into each vertex's colour slot, as the read-back below checks.
    state->current_color = {0.5f, 0.25f, 1.0f, 1.0f};
    std::size_t first = record_count();
    // Primitive 4 is triangles: seven vertices give two triangles, 6 indices, after one bind
    // record.
    OGL_imm_begin(4);
    for (int i = 0; i < 7; ++i)
        OGL_imm_vertex(static_cast<float>(i), 1.0f);
    OGL_imm_end();
    const std::vector<std::string> drawn = records(first);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1], "draw_indexed 3 0 6");
    EXPECT_TRUE(OGL_imm_batch_instance().pending().empty());

    // The first record after `first` is the bind, which holds the vertex binding read back below.
    const gfx_memory_ref vertices = std::get<gfx_cmd_bind_vertex_and_index_buffers_record>(recorded().records[first]).vertices;
    const float* v = memory_at<float>(device, gfx_buffer_usage::vertex | gfx_buffer_usage::storage, vertices);
    ASSERT_NE(v, nullptr);
    // The default format: position 3, normal 3, colour 4, texture coordinate 2.
    EXPECT_EQ((std::vector<float>(v + 12, v + 24)),
              (std::vector<float>{1, 1, 0, 0, 0, 0, 0.5f, 0.25f, 1, 1, 0, 0}));

    first = record_count();
    // A strip with no vertices and a line strip of one vertex both end with nothing to draw.
    OGL_imm_begin(5);
    OGL_imm_end();
    OGL_imm_begin(3);
    OGL_imm_vertex(1, 1);
    OGL_imm_end();
    EXPECT_TRUE(records(first).empty()) << "primitives without enough vertices leave no record";
    EXPECT_TRUE(OGL_imm_batch_instance().pending().empty());
}

TEST_F(OGL_imm, ALongFanIsSplitWithoutAGap)
{
    const std::size_t first = record_count();
    // Primitive 6 is a fan; 2000 vertices do not fit one part.
    OGL_imm_begin(6);
    for (int i = 0; i < 2000; ++i)
        OGL_imm_vertex(static_cast<float>(i), 0.0f);
    OGL_imm_end();
    const std::vector<std::string> drawn = records(first);
    ASSERT_EQ(drawn.size(), 4u);
    // 1024 vertices make 1022 fan triangles, 3066 indices.
    EXPECT_EQ(drawn[1], "draw_indexed 3 0 3066") << "1024 vertices";
    // 2 carried + 976 = 978 vertices make 976 triangles, 2928 indices; 1024 + 976 = 2000.
    EXPECT_EQ(drawn[3], "draw_indexed 3 0 2928") << "the first and the last vertex carried, then 976 more";

    // The second bind record, at first + 2, holds the second part's bindings.
    const auto& bind = std::get<gfx_cmd_bind_vertex_and_index_buffers_record>(recorded().records[first + 2]);
    const float* v = memory_at<float>(device, gfx_buffer_usage::vertex | gfx_buffer_usage::storage, bind.vertices);
    const std::uint32_t* index = memory_at<std::uint32_t>(device, gfx_buffer_usage::index | gfx_buffer_usage::storage,
                                                          bind.indices);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(index, nullptr);
    // The default format has 12 floats a vertex, and x is the first.
    auto x_of = [&](std::uint32_t i) { return v[12 * i]; };
    // The carried vertices are 0 and 1023, and 1024 is the first new one, so no triangle of the
    // fan is lost between the parts.
    EXPECT_EQ((std::vector<float>{x_of(index[0]), x_of(index[1]), x_of(index[2])}),
              (std::vector<float>{0.0f, 1023.0f, 1024.0f}))
            << "the second part's first triangle closes the gap";
}

TEST_F(OGL_imm, TheQuadStreamDrawsWhenFullAndAtTheEnd)
{
    OGL_quad_stream stream;
    const std::size_t first = record_count();
    stream.begin();
    // 1025 quads: the stream draws the first 1024 when full and keeps one.
    for (int q = 0; q < 1025; ++q) {
        float* out = stream.write_pointer();
        // Each quad takes 16 floats at the write pointer; zeroed here, since only the counts
        // matter.
        std::memset(out, 0, 16 * sizeof(float));
        stream.add_quad();
    }
    // One quad is still held after the full draw.
    EXPECT_EQ(stream.quad_count(), 1);
    stream.finish();
    // Bind records are left out; the full draw covers 4 × 1024 = 4096 vertices and finish draws
    // the remaining 4.
    const std::vector<std::string> drawn = records(first, {"bind"});
    EXPECT_EQ(drawn, (std::vector<std::string>{"draw 6 0 4096", "draw 6 0 4"}));

    const std::size_t none = record_count();
    // Without the program the call records nothing.
    OGL_draw_drop_shadow(0, 0, 100, 100, 8, 4);
    EXPECT_EQ(record_count(), none) << "no drop-shadow program is registered";
}

} // namespace
