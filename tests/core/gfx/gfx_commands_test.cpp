/*
 * Tests the recording front end, where the free gfx_cmd_* calls encode records into the command
 * buffer pushed on the current device. The fixture makes a recording device current, installs a
 * drawing-state hook that counts its calls, and begins and pushes one command buffer. Tests then
 * read the last record through last<T> and last_is<T>, the executor's queries, named stat
 * variables and the device's call log. The legacy-draw tests build their own device without the
 * fixture, and the death tests match the text of fatal checks.
 */
#include "core/gfx/gfx_commands.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_legacy_index_buffers.h"
#include "core/gfx/gfx_test_support.h"
#include "core/utils/UTL_named_var.h"
#include "support/death_test_folder.h"
#include "support/hook_fills.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// Stands in for the drawing-state hook and counts pass entries and constant changes; it reports
// one view and ignores set_y_up.
class counting_drawing_state final : public gfx_drawing_state_hook {
public:
    void on_render_pass_entered() override { ++passes_entered; }
    void on_env_constants_changed() override { ++constants_changed; }
    std::uint32_t view_count() override { return 1; }
    void set_y_up(bool) override {}

    int passes_entered = 0;
    int constants_changed = 0;
};

// The result of the find is dereferenced unchecked, so the named variable must already exist.
float named_value(const char* name) { return UTL_named_var_find(name)->get_float(); }

// A device current on the test thread with a begun, pushed command buffer,
// and a 100 x 100 framebuffer (its depth image 120 x 80).
class GfxRecording : public testing::Test {
protected:
    // The device is made current before the buffer is created and pushed, because recording calls
    // die when either the device or the buffer is missing, as the last death test shows.
    GfxRecording()
    {
        device.make_current();
        // The hook hands out the fixture's own counter, so tests can read passes_entered and
        // constants_changed directly.
        m_hooks.fill(gfx_drawing_state_source, [this] { return &drawing_state; });
        command_buffer = device.create_command_buffer(gfx_queue_capability::graphics, "frame");
        command_buffer->begin();
        device.push_command_buffer(command_buffer.get());
        // The colour image is 100 x 100 and the depth image 120 x 80, so a size taken from the
        // framebuffer is 100 wide (the smaller of 100 and 120) and 80 high (the smaller of 100 and
        // 80).
        framebuffer->color[0] = color.get();
        framebuffer->depth = depth.get();
    }
    ~GfxRecording() override
    {
        // Pops every buffer still pushed, and none if a test already popped its own, before the
        // hooks and the current device are cleared.
        while (device.get_current_command_buffer())
            device.pop_command_buffer();
        m_hooks.clear();
        device.clear_current();
    }

    // The static cast relies on the recording device handing out gfx_recording_command_buffer
    // objects.
    gfx_recording_command_buffer& recorded() { return static_cast<gfx_recording_command_buffer&>(*command_buffer.get()); }
    // Leaves the render size at its default, so the area comes from the framebuffer, 100 x 80.
    void begin_pass(std::uint32_t mode = gfx_render_pass_begin_desc::mode_normal)
    {
        gfx_render_pass_begin_desc desc;
        desc.mode = mode;
        gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), desc, "pass");
    }

    gfx_recording_device device;
    counting_drawing_state drawing_state;
    hook_fills m_hooks;
    gfx_object_handle<gfx_command_buffer> command_buffer;
    gfx_object_handle<gfx_recording_image> color{new gfx_recording_image(&device, "color", 100, 100)};
    gfx_object_handle<gfx_recording_image> depth{new gfx_recording_image(&device, "depth", 120, 80)};
    gfx_object_handle<gfx_recording_framebuffer> framebuffer{new gfx_recording_framebuffer(&device, "fb")};
    gfx_object_handle<gfx_recording_render_pass> pass{
        new gfx_recording_render_pass(&device, "main pass", gfx_rendering_pipeline_info{{10}, 0x33, 0x2})};
};

// A zero width and a non-zero height of 50 are both replaced, giving 100 x 80, so any zero size
// makes both come from the framebuffer. The label keeps 31 of its 40 characters.
TEST_F(GfxRecording, BeginPassRecordTakesTheFramebufferAreaAndAShortLabel)
{
    float passes_before = named_value("gfx/stat/num_render_passes");
    gfx_render_pass_begin_desc desc;
    desc.render_width = 0;
    desc.render_height = 50;
    desc.clear_colors[2][1] = 0.5f;
    gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), desc, "a label of forty characters, exactly 40");

    ASSERT_EQ(recorded().records.size(), 1u);
    const auto& record = recorded().last<gfx_cmd_begin_render_pass_record>();
    EXPECT_STREQ(record.label, "a label of forty characters, ex") << "31 characters and the terminator";
    EXPECT_EQ(record.desc.render_width, 100u) << "a zero width takes the smallest attachment's size";
    EXPECT_EQ(record.desc.render_height, 80u) << "both sizes come from the framebuffer";
    EXPECT_EQ(record.desc.clear_colors[2][1], 0.5f);
    EXPECT_EQ(record.pass, pass.get());
    // The default mode is normal, so no bridge is bound.
    EXPECT_FALSE(command_buffer->bound_state().bridge);

    // The executor entered the pass: one viewport and scissor over the area.
    EXPECT_TRUE(gfx_cmd_in_render_pass());
    EXPECT_EQ(gfx_cmd_current_viewport(), (gfx_viewport{0, 0, 100, 80, 0.0f, 1.0f}));
    EXPECT_EQ(gfx_cmd_viewport_count(), 1u);
    EXPECT_EQ(gfx_cmd_current_render_pipeline_info(), pass->get_rendering_info());
    EXPECT_EQ(drawing_state.passes_entered, 1);
    EXPECT_EQ(named_value("gfx/stat/num_render_passes"), passes_before + 1.0f);
    EXPECT_EQ(command_buffer->get_label(), "a label of forty characters, ex");
}

struct scissor_case {
    std::int32_t x, y, width, height;
    gfx_rect2d recorded;
};

TEST_F(GfxRecording, ScissorIsClampedToTheRenderArea)
{
    gfx_render_pass_begin_desc desc;
    desc.render_width = 100;
    desc.render_height = 100;
    gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), desc, "pass");
    gfx_cmd_enable_scissor(true);

    // Each rect is clipped to the 100 x 100 area. For {-5, -5, 20, 20} the right edge 15 stays and
    // the origin moves to 0, giving 15 x 15. For {90, 0, 50, 10} the right edge 140 becomes 100,
    // giving a width of 10. In the last case x clamps to 100, and y + height is INT_MIN + 1 +
    // INT_MAX = 0, so the height is 0.
    const scissor_case cases[] = {
        {-5, -5, 20, 20, {0, 0, 15, 15}},
        {90, 0, 50, 10, {90, 0, 10, 10}},
        {150, 10, 20, 20, {100, 10, 0, 20}},   // wholly to the right: no width
        {10, 10, -20, 5, {10, 10, 0, 5}},      // a negative width records none
        {0, 0, 100, 100, {0, 0, 100, 100}},
        {INT_MAX - 1, INT_MIN + 1, 10, INT_MAX, {100, 0, 0, 0}}, // no overflow on the far edges
    };
    for (const scissor_case& c : cases) {
        gfx_cmd_set_scissor(c.x, c.y, c.width, c.height);
        ASSERT_TRUE(recorded().last_is<gfx_cmd_set_scissor_record>());
        EXPECT_EQ(recorded().last<gfx_cmd_set_scissor_record>().rect, c.recorded)
            << c.x << " " << c.y << " " << c.width << " " << c.height;
    }
}

// The first bind passes an index reference with only its first field set. That reference counts as
// empty, and only a vertex-buffer record is written.
TEST_F(GfxRecording, AnEmptyIndexReferenceBindsTheVertexBufferAlone)
{
    gfx_vertex_layout layout{0x2002, 0};
    gfx_memory_ref vertices{7, 256, 64, 0};
    gfx_memory_ref indices{9, 128, 32, 0};

    gfx_cmd_bind_vertex_and_index_buffers(layout, vertices, gfx_memory_ref{9, 0, 0, 0});
    ASSERT_TRUE(recorded().last_is<gfx_cmd_bind_vertex_buffer_record>());
    const auto& vertex_only = recorded().last<gfx_cmd_bind_vertex_buffer_record>();
    EXPECT_EQ(vertex_only.layout, layout);
    EXPECT_EQ(vertex_only.vertices, vertices);

    gfx_cmd_bind_vertex_and_index_buffers(layout, vertices, indices);
    ASSERT_TRUE(recorded().last_is<gfx_cmd_bind_vertex_and_index_buffers_record>());
    const auto& both = recorded().last<gfx_cmd_bind_vertex_and_index_buffers_record>();
    EXPECT_EQ(both.index_type, gfx_index_type_32);
    EXPECT_EQ(both.indices, indices);
    EXPECT_EQ(both.vertices, vertices);
}

// Encoding a bridge record by hand marks the pass as already ended. Ending it then writes an end
// record only in bridge mode, and in both modes it clears the flag and leaves the pass.
TEST_F(GfxRecording, EndingAPassThatWasEndedEarlyRecordsNothing)
{
    struct {
        std::uint32_t mode;
        bool records_end;
    } const cases[] = {{gfx_render_pass_begin_desc::mode_normal, false}, {gfx_render_pass_begin_desc::mode_bridge, true}};
    for (const auto& c : cases) {
        begin_pass(c.mode);
        EXPECT_EQ(command_buffer->bound_state().bridge, c.mode == gfx_render_pass_begin_desc::mode_bridge);
        command_buffer->encode(gfx_cmd_bridge_render_pass_record{});
        std::size_t before = recorded().records.size();
        gfx_cmd_end_render_pass();
        EXPECT_EQ(recorded().records.size() - before, c.records_end ? 1u : 0u) << "mode " << c.mode;
        EXPECT_FALSE(command_buffer->pass_already_ended());
        EXPECT_FALSE(gfx_cmd_in_render_pass());
    }
    // With the flag cleared, the next pass ends normally.
    begin_pass();
    gfx_cmd_end_render_pass();
    EXPECT_TRUE(recorded().last_is<gfx_cmd_end_render_pass_record>());
}

// A fresh buffer starts with state word 0x1e0033 and a shader variant of all ones. The key is
// 0x1e0000 | blend_mode << 5 | cull_face << 3 | 3, and a disabled blend or cull writes its field
// as zero. So the last case, with both off, gives 0x1e0003, whatever 31 and 1 were.
TEST_F(GfxRecording, RecordingDefaultsAndThePipelineKey)
{
    EXPECT_EQ(command_buffer->bound_state().state_word, 0x1e0033u);
    EXPECT_EQ(command_buffer->get_shader_variant(), ~0u);
    EXPECT_GE(recorded().invalidations, 1) << "begin marks all cached state changed";

    struct {
        std::uint8_t blend_enable, cull_enable;
        std::uint32_t blend_mode, cull_face, key;
    } const cases[] = {
        {1, 1, 3, 2, 0x1e0000u | 3u << 5 | 2u << 3 | 3u},
        {0, 1, 3, 2, 0x1e0000u | 2u << 3 | 3u}, // blending off: blend mode none
        {1, 0, 3, 2, 0x1e0000u | 3u << 5 | 3u}, // culling off: cull face none
        {0, 0, 31, 1, 0x1e0003u},
    };
    for (const auto& c : cases) {
        // The fields are written straight into the bound state, so each case builds on the
        // previous case's state word.
        gfx_bound_state& state = recorded().state();
        state.blend_enable = c.blend_enable;
        state.cull_enable = c.cull_enable;
        state.state_word = gfx_state_word::with_field(state.state_word, gfx_state_word::blend_mode_mask,
                                                      gfx_state_word::blend_mode_shift, c.blend_mode);
        state.state_word = gfx_state_word::with_field(state.state_word, gfx_state_word::cull_face_mask,
                                                      gfx_state_word::cull_face_shift, c.cull_face);
        EXPECT_EQ(command_buffer->pipeline_key_state(), c.key);
    }
}

TEST_F(GfxRecording, EnvironmentConstantsChangeOnlyWhenAValueDiffers)
{
    gfx_env_constant_block& block = gfx_env_constants();
    float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        std::uint32_t index;
        float x, y, z, w;
        bool changes;
    } const steps[] = {
        {3, 1.0f, 2.0f, 3.0f, 4.0f, true},
        {3, 1.0f, 2.0f, 3.0f, 4.0f, false}, // the same four values
        {3, 1.0f, 2.0f, 3.0f, 4.5f, true},
        {12, 0.0f, 0.0f, nan, 0.0f, true},
        {12, 0.0f, 0.0f, nan, 0.0f, true}, // a NaN never compares equal
        {1, -0.0f, 0.0f, 0.0f, 0.0f, false},
    };
    for (const auto& step : steps) {
        // Dirty is cleared before each step so that each step is judged on its own.
        block.dirty = false;
        int hook_before = drawing_state.constants_changed;
        std::size_t calls_before = device.calls.size();
        gfx_set_env_constant(0, step.index, step.x, step.y, step.z, step.w);
        EXPECT_EQ(block.dirty, step.changes) << "constant " << step.index;
        EXPECT_EQ(drawing_state.constants_changed - hook_before, step.changes ? 1 : 0);
        EXPECT_EQ(device.calls.size() - calls_before, step.changes ? 1u : 0u);
    }
    EXPECT_EQ(block.values[2][3], 4.5f);
    ASSERT_FALSE(device.calls.empty());
    // The last step that changed anything was the NaN write to constant 12. The -0.0 step
    // afterwards logged no call.
    EXPECT_EQ(device.calls.back(), "on_constants_changed 0 12");
}

TEST_F(GfxRecording, PipelineRequestSitesAndQueriesWithoutABuffer)
{
    gfx_cmd_set_cull_enable_at(false, "core/OGL/OGL_draw.cpp", 42);
    std::uintptr_t fake_shader = 0x40;
    gfx_cmd_bind_shader(reinterpret_cast<gfx_shader*>(fake_shader), "ui_textured");
    std::string cull_file, face_file, shader;
    int cull_line = -1, face_line = -1;
    gfx_get_pipeline_request_site(cull_file, cull_line, face_file, face_line, shader);
    EXPECT_EQ(cull_file, "core/OGL/OGL_draw.cpp");
    EXPECT_EQ(cull_line, 42);
    EXPECT_EQ(face_file, "");
    EXPECT_EQ(face_line, 0);
    EXPECT_EQ(shader, "ui_textured");
    ASSERT_TRUE(recorded().last_is<gfx_cmd_bind_shader_record>());
    EXPECT_EQ(recorded().last<gfx_cmd_bind_shader_record>().shader,
              reinterpret_cast<gfx_shader*>(fake_shader));

    device.pop_command_buffer();
    EXPECT_EQ(gfx_cmd_viewport_count(), 1u);
    EXPECT_EQ(gfx_cmd_current_viewport(), (gfx_viewport{0, 0, 0, 0, 0.0f, 0.0f}));
    device.clear_current();
    EXPECT_EQ(gfx_cmd_current_viewport(), (gfx_viewport{0, 0, 0, 0, 0.0f, 0.0f}));
}

TEST_F(GfxRecording, DrawsRecordTheirArguments)
{
    // The arguments are primitive, first vertex, vertex count and instance count; the first
    // instance defaults to 0.
    gfx_cmd_draw(gfx_primitive_type::triangle_strip, 4, 10, 2);
    ASSERT_TRUE(recorded().last_is<gfx_cmd_draw_record>());
    const auto& draw = recorded().last<gfx_cmd_draw_record>();
    EXPECT_EQ(draw.primitive, gfx_primitive_type::triangle_strip);
    EXPECT_EQ(draw.first_vertex, 4u);
    EXPECT_EQ(draw.vertex_count, 10u);
    EXPECT_EQ(draw.instance_count, 2u);
    EXPECT_EQ(draw.first_instance, 0u);

    gfx_cmd_draw_indexed(gfx_primitive_type::triangles, 6, 12, -3, 1, 5);
    ASSERT_TRUE(recorded().last_is<gfx_cmd_draw_indexed_record>());
    const auto& indexed = recorded().last<gfx_cmd_draw_indexed_record>();
    EXPECT_EQ(indexed.vertex_offset, -3);
    EXPECT_EQ(indexed.first_instance, 5u);
}

struct legacy_case {
    gfx_primitive_type primitive;
    std::uint32_t first_vertex, vertex_count;
    gfx_legacy_index_kind kind;
    std::uint32_t primitives, index_count;
};

// Quads use floor(vertices / 4) primitives at 6 indices each: 7 vertices give 1 quad and 6
// indices, and 400 give 100 quads and 600 indices. A fan of n vertices gives n - 2 triangles: 5
// vertices give 3 triangles and 9 indices. Too few vertices gives zero, and other primitives stay
// unconverted. first_vertex becomes vertex_offset, and the instance fields carry over.
TEST(GfxLegacyDraws, QuadsAndFansBecomeIndexedTriangleLists)
{
    const legacy_case cases[] = {
        {gfx_primitive_type::quads, 0, 7, gfx_legacy_index_kind::quads, 1, 6},
        {gfx_primitive_type::quads, 8, 400, gfx_legacy_index_kind::quads, 100, 600},
        {gfx_primitive_type::quads, 0, 3, gfx_legacy_index_kind::quads, 0, 0},
        {gfx_primitive_type::triangle_fan, 20, 5, gfx_legacy_index_kind::triangle_fan, 3, 9},
        {gfx_primitive_type::triangle_fan, 0, 2, gfx_legacy_index_kind::triangle_fan, 0, 0},
        {gfx_primitive_type::triangles, 0, 9, gfx_legacy_index_kind::none, 0, 0},
    };
    for (const legacy_case& c : cases) {
        // The initialiser order is primitive, first vertex, vertex count, instance count 2, first
        // instance 1.
        gfx_cmd_draw_record draw{c.primitive, c.first_vertex, c.vertex_count, 2, 1};
        gfx_legacy_draw legacy = gfx_convert_legacy_draw(draw);
        EXPECT_EQ(legacy.kind, c.kind) << c.vertex_count;
        EXPECT_EQ(legacy.primitives, c.primitives) << c.vertex_count;
        if (c.kind == gfx_legacy_index_kind::none)
            continue;
        EXPECT_EQ(legacy.indexed.primitive, gfx_primitive_type::triangles);
        EXPECT_EQ(legacy.indexed.first_index, 0u);
        EXPECT_EQ(legacy.indexed.index_count, c.index_count) << c.vertex_count;
        EXPECT_EQ(legacy.indexed.vertex_offset, static_cast<std::int32_t>(c.first_vertex));
        EXPECT_EQ(legacy.indexed.instance_count, 2u);
        EXPECT_EQ(legacy.indexed.first_instance, 1u);
    }
}

std::vector<std::uint32_t> indices_of(const gfx_object_handle<gfx_buffer_static>& buffer)
{
    return static_cast<gfx_recording_buffer*>(buffer.get())->indices();
}

// A request for 10 quads still creates 384 32-bit indices (1536 bytes), which is 64 quads. Quad q
// reads 4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3, so the last quad, q = 63, starts at 252.
TEST(GfxLegacyDraws, IndexBuffersGrowOnlyWhenTooSmall)
{
    gfx_recording_device device;

    gfx_object_handle<gfx_buffer_static> quads = device.get_legacy_quads_index_buffer(10);
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.back(), "create_buffer 1536 6 0 Legacy Quads buffer 1") << "384 indices at least";
    std::vector<std::uint32_t> indices = indices_of(quads);
    ASSERT_EQ(indices.size(), 384u);
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 12),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(std::vector<std::uint32_t>(indices.end() - 6, indices.end()),
              (std::vector<std::uint32_t>{252, 253, 254, 252, 254, 255})) << "64 quads";
    EXPECT_EQ(static_cast<gfx_recording_buffer*>(quads.get())->specified, 1);

    std::size_t calls = device.calls.size();
    // A request that fits the current buffer returns it again without logging a call.
    EXPECT_EQ(device.get_legacy_quads_index_buffer(64).get(), quads.get());
    EXPECT_EQ(device.calls.size(), calls) << "large enough: no new buffer";

    gfx_object_handle<gfx_buffer_static> grown = device.get_legacy_quads_index_buffer(100);
    EXPECT_NE(grown.get(), quads.get());
    EXPECT_EQ(indices_of(grown).size(), 600u);
    // A count of one means only the test's handle still holds the old buffer.
    EXPECT_EQ(quads->reference_count(), 1) << "the device let the old buffer go";

    // A fan buffer holds 64 triangles at minimum, 192 indices in 768 bytes. Triangle k reads 0,
    // k+1, k+2, so the last, k = 63, is 0, 64, 65.
    gfx_object_handle<gfx_buffer_static> fan = device.get_legacy_triangle_fan_index_buffer(3);
    EXPECT_EQ(device.calls.back(), "create_buffer 768 6 0 Legacy triangle fan buffer 1");
    indices = indices_of(fan);
    ASSERT_EQ(indices.size(), 192u);
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 9),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(std::vector<std::uint32_t>(indices.end() - 3, indices.end()), (std::vector<std::uint32_t>{0, 64, 65}));
    EXPECT_EQ(indices_of(device.get_legacy_triangle_fan_index_buffer(100)).size(), 300u);
}

using GfxRecordingDeathTest = GfxRecording;

// Each check prints its message and the failed condition in brackets. Constants 13 and 0 lie
// outside the range 1 to 12.
TEST_F(GfxRecordingDeathTest, ChecksThatEndTheProgram)
{
    gfx_test_alerts_to_stderr();
    EXPECT_DEATH(gfx_cmd_current_render_pipeline_info(),
                 "\\[Must be in render pass to retrieve render pipeline info\\]\n\\[m_in_render_pass\\]");
    EXPECT_DEATH(gfx_cmd_bind_shader(nullptr, "none"), "\\[null shader was bound\\]\n\\[command.shader\\]");
    EXPECT_DEATH(gfx_set_env_constant(0, 13, 0, 0, 0, 0), "Environment constant 13 out of range");
    EXPECT_DEATH(gfx_set_env_constant(0, 0, 0, 0, 0, 0), "Environment constant 0 out of range");
}

// A viewport beyond the render area (which the calls never make) is logged
// with the pass it was found in, then fatal.
TEST_F(GfxRecordingDeathTest, AViewportOutsideTheRenderAreaIsLoggedAndFatal)
{
    death_test_folder folder;
    begin_pass();
    // A height of 81 passes the render area's 80, which the next scissor call checks.
    recorded().state().viewports[0].height = 81;
    EXPECT_DEATH(
        {
            gfx_test_child_writes_into(folder.path());
            gfx_test_alerts_to_stderr();
            gfx_cmd_set_scissor(0, 0, 10, 10);
        },
        "\\[Viewport outside of render area!\\]\n\\[viewport.y \\+ viewport.height <= m_render_area.height\\]");
    std::string log = gfx_test_child_log(folder.path());
    const char* lines[] = {"E/GFX: Viewport: x=0 y=0 width=100 height=81\n", "E/GFX: Rendering area: 100 x 80\n",
                           "E/GFX: FBO=fb\n", "E/GFX: FBO x=0 y=0 width=100 height=80\n", "E/GFX: RP=main pass\n",
                           "E/GFX: Rendering=pass\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each search starts where the last match was found, so the lines must appear in this
        // order.
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << "no \"" << line << "\" in order in\n" << log;
    }
}

// Checks the device first; once a device is current but nothing is pushed, the buffer check fails
// instead.
TEST(GfxRecordingWithoutBufferDeathTest, RecordingNeedsACurrentDeviceAndBuffer)
{
    gfx_test_alerts_to_stderr();
    EXPECT_DEATH(gfx_cmd_draw(gfx_primitive_type::points, 0, 1, 1), "No current device to record with");
    gfx_recording_device device;
    device.make_current();
    EXPECT_DEATH(gfx_cmd_draw(gfx_primitive_type::points, 0, 1, 1), "No current command buffer to record into");
    device.clear_current();
}

} // namespace
