// The 2D draw context on the recording device: state caches, the order of
// replay (geometry of a flush before its text), clipping with scopes, text
// keys, the rounded frame and the colour table.
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/TEX_obj.h"

#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_recording_fixture.h"
#include "core/gfx/gfx_buffer.h"
#include "core/thread/UTL_continuation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using P = gfx_primitive_type;

// A font that writes what the context asks of it into `log`, with the
// number of records the command buffer held at the time.
class logging_font final : public OGL_font_batcher {
public:
    logging_font(std::string name, std::vector<std::string>& log, std::function<std::size_t()> records)
        : m_name(std::move(name)), m_log(log), m_records(std::move(records))
    {
    }
    void begin_batch(int color_index, int second_color_index, float alpha, bool) override
    {
        m_log.push_back(m_name + " begin " + std::to_string(color_index) + " " + std::to_string(second_color_index) +
                        " @" + std::to_string(m_records()));
    }
    float draw_run(int, int, float x, float y, const char* begin, const char* end, float, float, int, float, float,
                   float, float) override
    {
        m_log.push_back(m_name + " run " + std::string(begin, end) + " " + std::to_string(static_cast<int>(x)));
        return y;
    }
    void end_batch() override { m_log.push_back(m_name + " end"); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    std::function<std::size_t()> m_records;
};

class OGL_context : public OGL_recording_test {
protected:
    OGL_context()
    {
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        OGL_legacy_shader_2d::queue_build(group.get());
        OGL_palette_init_defaults();
        begin_pass();
        OGL_set_ortho(0, 100, 0, 100, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
        state->flags = 0; // the transforms of the pass were sent
    }

    // A strip of four vertices (position 2, texture coordinate 2).
    void quad(float x0, float y0, float x1, float y1)
    {
        float* v = context.begin_vertices(P::triangle_strip, 4);
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
        for (const auto& c : corners) {
            *v++ = c[0];
            *v++ = c[1];
            *v++ = 0.0f;
            *v++ = 0.0f;
        }
        context.end_vertices(0);
    }

    OGL_draw_context context;
    // No pass registered: the legacy module is made and nothing is built.
    decltype(OGL_subscribe_render_passes)::test_scope subscriptions = OGL_subscribe_render_passes.fill_for_test(
            [](int, OGL_render_pass_builder, const std::string&, UTL_continuation_group*) {});
};

// Each set_color and bind_texture below is issued twice, so the expected command count of two
// shows that the second call of each pair matched the cache and recorded nothing.
TEST_F(OGL_context, RepeatedStateRecordsNothingUntilTheCachesAreReset)
{
    // The context holds references to what it binds.
    gfx_object_handle<gfx_recording_texture> held(new gfx_recording_texture(&device, "texture"));
    // `held` owns one reference, so the count of 3 checked next means the recorded bind command
    // and the context's texture cache each hold one more, and the repeated bind added none.
    gfx_recording_texture& texture = *held.get();
    context.set_color(1, 1, 1, 1);
    context.set_color(1, 1, 1, 1);
    context.bind_texture(&texture);
    context.bind_texture(&texture);
    EXPECT_EQ(texture.reference_count(), 3) << "the command's and the cache's";
    EXPECT_EQ(context.commands().size(), 2u) << "one colour and one texture command";

    // flush_all empties the state caches and leaves the clip mode undetermined, so the same colour
    // and texture as before are recorded again afterwards.
    context.flush_all();
    EXPECT_EQ(context.get_clip_mode(), OGL_draw_context::clip_undetermined);
    context.set_color(1, 1, 1, 1);
    context.bind_texture(&texture);
    EXPECT_EQ(context.commands().size(), 2u) << "after a flush both are recorded again";

    // The expected rgba is the default table's entry 3 with the given alpha as the fourth
    // component.
    context.set_color_index(3, 0.5f);
    ASSERT_FALSE(context.commands().empty());
    ASSERT_TRUE(std::holds_alternative<OGL_color_command>(context.commands().back()));
    EXPECT_EQ(std::get<OGL_color_command>(context.commands().back()).rgba, (std::array<float, 4>{0, 0.8f, 0, 0.5f}));

    // The tint multiplies only entries below index 10: entry 0 becomes {0.5, 1, 1}, while entry 44
    // keeps its default white. The table is reset at the end so the tint does not reach later
    // tests.
    OGL_palette_table().tint = {0.5f, 1.0f, 1.0f};
    context.set_color_index(0, 1.0f);
    EXPECT_EQ(std::get<OGL_color_command>(context.commands().back()).rgba, (std::array<float, 4>{0.5f, 1, 1, 1}))
            << "entries below 10 are tinted";
    context.set_color_index(44, 1.0f);
    EXPECT_EQ(std::get<OGL_color_command>(context.commands().back()).rgba, (std::array<float, 4>{1, 1, 1, 1}));
    OGL_palette_init_defaults();
}

// Text is queued before any geometry here, yet the flush must replay the geometry first and draw
// both texts after it.
TEST_F(OGL_context, AFlushReplaysStateBeforeEachBatchThenTheText)
{
    std::vector<std::string> log;
    // The counter samples the recorded command count, so each begin line in the log shows how many
    // records came before that text batch started.
    logging_font font("A", log, [this] { return record_count(); });
    gfx_object_handle<gfx_recording_texture> held(new gfx_recording_texture(&device, "texture"));
    gfx_recording_texture& texture = *held.get();

    context.draw_string(0, &font, 0, 0, 5, 5, "first", 0, 9999, 0, 1);
    context.bind_texture(&texture);
    context.set_color(0.25f, 0.5f, 0.75f, 1.0f);
    // Both quads share one texture and colour, so they become one vertex-buffer bind and two
    // draws; the second draw starts at vertex 4.
    quad(0, 0, 10, 10);
    quad(20, 0, 30, 10);
    context.draw_string(0, &font, 0, 0, 6, 6, "second", 0, 9999, 0, 1);

    // `first` marks where the flush's own records begin, and records(first) lists only those. The
    // device calls are cleared so the colour-constants upload is the first call seen.
    const std::size_t first = record_count();
    device.calls.clear();
    context.flush_all();
    const std::vector<std::string> replayed = records(first);
    ASSERT_GE(replayed.size(), 4u);
    const std::vector<std::string> geometry(replayed.begin(), replayed.begin() + 4);
    // The colour is not a record. It reaches the shader as a constants change, so the first four
    // records are the texture, the buffer bind and the two draws.
    EXPECT_EQ(geometry, (std::vector<std::string>{"texture 0", "bind v1+0", "draw 4 0 4", "draw 4 4 4"}));
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.front(), "on_constants_changed 4 2") << "the colour reaches constant 2";

    ASSERT_EQ(log.size(), 4u);
    // A record count of first + 4 at begin shows that all four geometry records came before the
    // text.
    EXPECT_EQ(log[0], "A begin 0 0 @" + std::to_string(first + 4)) << "both texts after the geometry";
    EXPECT_EQ((std::vector<std::string>(log.begin() + 1, log.end())),
              (std::vector<std::string>{"A run first 5", "A run second 6", "A end"}));
    // Text drawing changes texture and colour, so the flush binds the texture again and restores
    // the geometry's colour.
    EXPECT_EQ(replayed.back(), "texture 0") << "the texture is bound again after the text";
    EXPECT_EQ(state->current_color, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}))
            << "the colour of the geometry is back after the text";
    // After a flush, neither a command nor a pending draw is left over.
    EXPECT_TRUE(context.commands().empty());
    EXPECT_TRUE(context.draws().empty());
}

// Quads that share one state and are written through separate indexed reservations should merge
// into a single indexed draw per state.
TEST_F(OGL_context, IndexedQuadsOfOneStateAreOneDraw)
{
    // Quads as indexed triangle lists, each index offset by the base vertex
    // the reservation returns: five in one colour, then three in another.
    auto indexed_quad = [this](float x) {
        // Each reservation gives pointers to its vertex and index space plus `base_vertex`, which
        // is where its vertices sit in the shared buffer. Indices must be offset by it, because
        // quads of one state share the buffer.
        const OGL_indexed_reservation r = context.begin_indexed(P::triangles, 4, 6);
        const float corners[4][2] = {{x, 0}, {x, 10}, {x + 10, 0}, {x + 10, 10}};
        float* v = r.vertices;
        for (int k = 0; k < 4; ++k)
            for (float value : {corners[k][0], corners[k][1], 0.0f, 0.0f})
                *v++ = value;
        const auto b = static_cast<std::uint32_t>(r.base_vertex);
        // Two triangles per quad: (b, b+1, b+2) and (b+2, b+1, b+3), which cover the square
        // between x and x+10.
        const std::uint32_t indices[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        std::copy(indices, indices + 6, r.indices);
        context.end_indexed(0, 0);
    };
    context.set_color(1, 1, 1, 1);
    for (int i = 0; i < 5; ++i)
        indexed_quad(static_cast<float>(10 * i));
    context.set_color(0, 0, 0, 1);
    for (int i = 0; i < 3; ++i)
        indexed_quad(static_cast<float>(10 * i));

    const std::size_t first = record_count();
    context.flush_all();
    const std::vector<std::string> replayed = records(first, {"other"});
    std::vector<std::string> draws;
    for (const std::string& text : replayed)
        if (text.rfind("draw", 0) == 0)
            draws.push_back(text);
    // There are 6 indices per quad, so five quads give 30 and three give 18.
    EXPECT_EQ(draws, (std::vector<std::string>{"draw_indexed 3 0 30", "draw_indexed 3 0 18"}))
            << "one draw per colour";

    // The second colour's quads draw the vertices they wrote.
    std::size_t last_bind = 0;
    // The last vertex-and-index bind recorded after `first` belongs to the second colour's draw.
    for (std::size_t i = first; i < record_count(); ++i)
        if (std::holds_alternative<gfx_cmd_bind_vertex_and_index_buffers_record>(recorded().records[i]))
            last_bind = i;
    const auto& bind = std::get<gfx_cmd_bind_vertex_and_index_buffers_record>(recorded().records[last_bind]);
    gfx_buffer_allocator* allocator =
            device.get_buffer_allocator(gfx_buffer_usage::vertex | gfx_buffer_usage::index | gfx_buffer_usage::storage);
    ASSERT_NE(allocator->find_block(bind.vertices), nullptr);
    // find_block maps the binding to its allocator block, and `mapping` is that block's CPU view,
    // so vertices and indices can be read back at the binding offsets.
    const std::byte* block = allocator->find_block(bind.vertices)->mapping;
    const auto* vertices = reinterpret_cast<const float*>(block + bind.vertices.offset);
    const auto* indices = reinterpret_cast<const std::uint32_t*>(block + bind.indices.offset);
    std::vector<float> x_of_last_triangle;
    // Quad 2's indices are 12 to 17, and 15 to 17 form its second triangle (b+2, b+1, b+3). With 4
    // floats per vertex, vertices[4 * index] is x, which should read 30, 20, 30 for the quad at x
    // = 20.
    for (int k = 15; k < 18; ++k)
        x_of_last_triangle.push_back(vertices[4 * indices[k]]);
    EXPECT_EQ(x_of_last_triangle, (std::vector<float>{30, 20, 30})) << "the third quad's second triangle";
}

// Text runs are grouped by layer and then by a key of font and colours; each key holds its runs in
// queue order.
TEST_F(OGL_context, TextRunsQueuePerLayerAndKey)
{
    std::vector<std::string> log;
    logging_font a("A", log, [] { return 0; });
    logging_font b("B", log, [] { return 0; });
    context.draw_string(0, &a, 0, 0, 1, 1, "one", 0, 9999, 0, 1);
    context.draw_string(0, &a, 0, 0, 2, 2, "two", 0, 9999, 0, 1);
    // Of the five calls on this key, only three runs are kept: the empty string and the span that
    // starts with a zero byte add none.
    context.draw_string(0, &a, 0, 0, 3, 3, "", 0, 9999, 0, 1);
    const char with_zero[] = "\0hidden";
    context.draw_text(0, &a, 0, 0, 4, 4, with_zero, with_zero + sizeof with_zero - 1, 0, 9999, 0, 1);
    // A null end means the text runs up to its terminating zero.
    context.draw_text(0, &a, 0, 0, 5, 5, "ends at the zero", nullptr, 0, 9999, 0, 1);
    ASSERT_EQ(context.text_layers().size(), 1u);
    ASSERT_EQ(context.text_layers()[0].size(), 1u);
    ASSERT_EQ(context.text_layers()[0].begin()->second.size(), 3u);
    EXPECT_EQ(context.text_layers()[0].begin()->second.back().text, "ends at the zero");

    // Layer 3 uses font b with colour indices 2 and 7. Layer 0 gets a second key from the other
    // first colour.
    context.draw_string(3, &b, 2, 7, 1, 1, "top", 0, 9999, 0, 0.5f);
    context.draw_string(0, &a, 1, 0, 1, 1, "other colour", 0, 9999, 0, 1);
    EXPECT_EQ(context.text_layers().size(), 4u) << "layers 1 to 3 are made for layer 3";
    EXPECT_EQ(context.text_layers()[0].size(), 2u);

    context.flush_text();
    EXPECT_TRUE(context.text_layers().empty());
    ASSERT_FALSE(log.empty());
    // With a counter that always answers 0, the first begin line ends in @0. Layer 0's font A
    // batch opens the flush, and layer 3's font B batch closes it.
    EXPECT_EQ(log.front(), "A begin 0 0 @0");
    EXPECT_EQ(log.back(), "B end") << "layer 3 after layer 0";
}

// A font that writes the colour-table entries its batches are drawn in.
class colour_logging_font final : public OGL_font_batcher {
public:
    explicit colour_logging_font(std::vector<std::string>& log) : m_log(log) {}
    void begin_batch(int color_index, int second_color_index, float, bool) override
    {
        // The table is read at call time, so the log shows the entry values in force while the
        // flush draws, not the values set afterwards.
        m_log.push_back("begin " + entry(color_index) + " / " + entry(second_color_index));
    }
    float draw_run(int color_index, int, float, float y, const char* begin, const char* end, float, float, int,
                   float, float, float, float) override
    {
        m_log.push_back(std::string(begin, end) + " " + entry(color_index));
        return y;
    }
    void end_batch() override {}

private:
    // Formats the three components of the table entry at `index` with %g, so exact defaults such
    // as 0 and 1 print without trailing digits.
    static std::string entry(int index)
    {
        const auto& c = OGL_palette_table().entries[static_cast<std::size_t>(index)];
        char text[64];
        std::snprintf(text, sizeof text, "%g,%g,%g", static_cast<double>(c[0]), static_cast<double>(c[1]),
                      static_cast<double>(c[2]));
        return text;
    }
    std::vector<std::string>& m_log;
};

TEST_F(OGL_context, TextKeepsTheColourItsSharedEntryHeldWhenItWasQueued)
{
    std::vector<std::string> log;
    colour_logging_font font(log);
    // One entry set again before each line, as a table does for its cells.
    OGL_palette_set_color(89, 1, 0, 0);
    context.draw_string(0, &font, 89, 22, 1, 1, "selected", 0, 9999, 0, 1);
    OGL_palette_set_color(89, 0, 1, 0);
    context.draw_string(0, &font, 89, 22, 1, 2, "plain", 0, 9999, 0, 1);
    OGL_palette_set_color(89, 1, 0, 0);
    context.draw_string(0, &font, 89, 22, 1, 3, "selected again", 0, 9999, 0, 1);
    OGL_palette_set_color(89, 0, 1, 0);
    context.draw_string(0, &font, 89, 22, 1, 4, "plain again", 0, 9999, 0, 1);
    // Changed after the last line: no text is drawn in it.
    OGL_palette_set_color(89, 0, 0, 1);
    OGL_palette_set_color(22, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(context.text_layers()[0].size(), 2u) << "one batch per colour";

    context.flush_text();
    const std::string grey = "0.054902,0.0627451,0.0627451"; // entry 22's default
    // The second colour stays the value entry 22 had when the text was queued, not the 0.5 grey
    // set later. The green batch comes before the red one.
    EXPECT_EQ(log, (std::vector<std::string>{"begin 0,1,0 / " + grey, "plain 0,1,0", "plain again 0,1,0",
                                             "begin 1,0,0 / " + grey, "selected 1,0,0", "selected again 1,0,0"}));
    // After the flush, each entry holds the value last set on it again.
    EXPECT_EQ(OGL_palette_table().entries[89], (std::array<float, 3>{0, 0, 1})) << "the entries hold their own again";
    EXPECT_EQ(OGL_palette_table().entries[22], (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
    OGL_palette_init_defaults();
}

TEST_F(OGL_context, ClipScopesIntersectAndRestore)
{
    const std::size_t first = record_count();
    context.set_clip_rect(0, 0, 100, 100);
    {
        // The scope intersects with the clip in force. x 50..150 against 0..100 leaves 50..100, a
        // width of 50, and the same happens on y.
        OGL_clip_scope inner(context, 50, 50, 100, 100);
        EXPECT_EQ(context.clip_rect(), (std::array<float, 4>{50, 50, 50, 50}));
        {
            // A scope that is disjoint from the current clip keeps its own origin with zero size.
            // The recorded scissor, though, is "100 100 0 0", as the record list below shows.
            OGL_clip_scope outside(context, 200, 200, 10, 10);
            EXPECT_EQ(context.clip_rect(), (std::array<float, 4>{200, 200, 0, 0}));
        }
    }
    EXPECT_EQ(context.clip_rect(), (std::array<float, 4>{0, 0, 100, 100}));
    // Each scope records its intersected scissor on entry and restores the outer one on exit.
    // "scissor on" is recorded only once, when the first rectangle is set.
    EXPECT_EQ(records(first), (std::vector<std::string>{"scissor 0 0 100 100", "scissor on", "scissor 50 50 50 50",
                                                        "scissor 100 100 0 0", "scissor 50 50 50 50",
                                                        "scissor 0 0 100 100"}));

    quad(0, 0, 1, 1);
    const std::size_t before = context.commands().size();
    // Setting the rectangle that is already in force while clipping is on flushes nothing, so the
    // pending quad stays unflushed.
    context.set_clip_rect(0, 0, 100, 100);
    EXPECT_EQ(context.commands().size(), before) << "the same rectangle while clipping does not flush";

    // Starting from no clip, a scope sets its rectangle, turns the scissor on, and on exit turns
    // it off instead of restoring a rectangle.
    context.clear_clip_rect();
    const std::size_t unclipped = record_count();
    {
        OGL_clip_scope scope(context, 10, 10, 20, 20);
    }
    EXPECT_EQ(records(unclipped), (std::vector<std::string>{"scissor 10 10 20 20", "scissor on", "scissor off"}));
    EXPECT_EQ(context.get_clip_mode(), OGL_draw_context::clip_off);
}

TEST_F(OGL_context, AScopeAfterAFlushStartsFromTheScissorInForce)
{
    // The rectangle is stored and then cleared, so 0,0,40,40 remains only as a stale value.
    context.set_clip_rect(0, 0, 40, 40);
    context.clear_clip_rect();
    context.flush_all(); // the stored rectangle stays, the mode is undetermined
    {
        // The mode is undetermined after the flush, so the scope does not intersect with the stale
        // rectangle.
        OGL_clip_scope scope(context, 50, 50, 20, 20);
        EXPECT_EQ(context.clip_rect(), (std::array<float, 4>{50, 50, 20, 20}))
                << "not cut by the rectangle of a clip that is no longer on";
    }
    EXPECT_EQ(context.get_clip_mode(), OGL_draw_context::clip_off);

    context.set_clip_rect(0, 0, 60, 60);
    // Clipping was on before this flush, so the scope cuts 50..70 against 0..60 on each axis,
    // giving 50,50,10,10. The scope lives to the end of the test.
    context.flush_all(); // mid-pass: the scissor is still on
    OGL_clip_scope scope(context, 50, 50, 20, 20);
    EXPECT_EQ(context.clip_rect(), (std::array<float, 4>{50, 50, 10, 10}));
}

TEST_F(OGL_context, ATransformChangeIsRecordedBeforeTheGeometryThatFollowsIt)
{
    // The first quad is still pending when the transform changes, so the change must close that
    // batch and record the transform command after it.
    quad(0, 0, 1, 1);
    OGL_mat44d moved;
    OGL_matrix_identity(moved.data());
    // Only element 12 differs from identity, so the recorded transform command can be checked by
    // that single value.
    moved[12] = 25;
    OGL_load_transform_state(moved);
    quad(0, 0, 1, 1);
    // Two commands: the first quad's batch and then the transform. The second quad is still
    // pending and not yet a command.
    ASSERT_EQ(context.commands().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<OGL_batch_command>(context.commands()[0]));
    ASSERT_TRUE(std::holds_alternative<OGL_transform_command>(context.commands()[1]));
    EXPECT_EQ(std::get<OGL_transform_command>(context.commands()[1]).modelview[12], 25.0);

    // The flush puts back the identity modelview it found, and it sets transforms_changed because
    // the fixture had cleared all flags.
    OGL_reset_transforms();
    context.flush_all();
    EXPECT_EQ(state->modelview[12], 0.0) << "the flush restores the modelview it found";
    EXPECT_TRUE(state->flags & OGL_flags::transforms_changed);
}

TEST_F(OGL_context, TheRoundedFrameIsAFanAroundFourCorners)
{
    // "white.png" as the texture manager's start-up installs it: the frame
    // binds what the object answers.
    gfx_object_handle<gfx_texture> white(new gfx_recording_texture(&device, "white.png"));
    // The texture object is given an installed image whose texture is the recording texture, and
    // then marked done. The frame binds whatever texture this object yields.
    TEX_obj white_object(0, "white.png", {}, 1, 0x02002802, 3, 2, nullptr, 0, false);
    TEX_obj_image image;
    image.texture = white;
    white_object.install_result(1, image, 1, 1, 2, 0);
    white->mark_done();
    context.set_white_texture(&white_object);
    context.draw_rounded_frame({10, 20, 110, 70}, 10, 23, 0.5f);
    ASSERT_EQ(context.batch().pending().size(), 1u);
    const OGL_draw_record& fan = context.batch().pending()[0];
    EXPECT_EQ(fan.primitive, P::triangle_fan);
    // 44 vertices are 11 per corner arc, so vertices 0, 11, 22 and 33 start the four corners and
    // 10, 21, 32 and 43 end them.
    EXPECT_EQ(fan.vertex_count, 44);
    // Two commands, the bind of the white texture and the colour, as the stream message says; the
    // fan itself is still a pending batch record.
    ASSERT_EQ(context.commands().size(), 2u) << "the white texture and the colour";
    EXPECT_EQ(std::get<OGL_bind_texture_command>(context.commands()[0]).texture.get(), white.get());

    gfx_buffer_allocator* allocator = device.get_buffer_allocator(gfx_buffer_usage::vertex | gfx_buffer_usage::storage);
    const auto* v = reinterpret_cast<const float*>(allocator->find_block(fan.vertex_binding)->mapping +
                                                   fan.vertex_binding.offset);
    struct corner_point {
        int vertex;
        float x, y;
    };
    // Top-left from 180 degrees round to 90, then top-right, bottom-right, bottom-left.
    const corner_point points[] = {{0, 10, 60}, {10, 20, 70}, {11, 100, 70}, {21, 110, 60},
                                   {22, 110, 30}, {32, 100, 20}, {33, 20, 20}, {43, 10, 30}};
    for (const corner_point& p : points) {
        EXPECT_NEAR(v[4 * p.vertex], p.x, 1e-4f) << p.vertex;
        EXPECT_NEAR(v[4 * p.vertex + 1], p.y, 1e-4f) << p.vertex;
    }
}

TEST_F(OGL_context, TheVariantSelectsTheDepthTestedRenderState)
{
    const std::size_t first = record_count();
    // Repeating the same variant records nothing. Variant 1 sets depth mode 1 and going back to 0
    // records depth mode 0, with blending enabled each time.
    context.set_pipeline_variant(1);
    context.set_pipeline_variant(1);
    EXPECT_EQ(records(first, {"shader", "legacy set"}),
              (std::vector<std::string>{"blend_enable 1", "depth_mode 1"}));
    const std::size_t back = record_count();
    context.set_pipeline_variant(0);
    EXPECT_EQ(records(back, {"shader", "legacy set"}),
              (std::vector<std::string>{"blend_enable 1", "depth_mode 0"}));
}

} // namespace
