// The depth probe on Mesa's software driver, with the validation layer on:
// requests inside a pass read back the depth under their point once the
// pass has ended, unprojected through the drawing state's transform (a test
// drawing state that unprojects as the drawing layer does); a multisampled
// depth is resolved first; the ring wraps; a texture view is refused. Also
// the probe's matrix helpers.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_shader.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "support/test_shaders.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

using fmt = gfx_render_surface_format;

using mat4 = std::array<double, 16>;

mat4 identity()
{
    mat4 m{};
    for (int i = 0; i < 4; ++i)
        m[i * 5] = 1.0;
    return m;
}

// Column-major 4 x 4 inverse by Gauss-Jordan elimination; false when singular.
bool invert(const mat4& m, mat4& inverse)
{
    double a[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            a[row][column] = m[column * 4 + row];
            a[row][column + 4] = row == column ? 1.0 : 0.0;
        }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        if (a[pivot][column] == 0.0)
            return false;
        std::swap(a[pivot], a[column]);
        const double scale = a[column][column];
        for (double& value : a[column])
            value /= scale;
        for (int row = 0; row < 4; ++row) {
            if (row == column)
                continue;
            const double factor = a[row][column];
            for (int k = 0; k < 8; ++k)
                a[row][k] -= factor * a[column][k];
        }
    }
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            inverse[column * 4 + row] = a[row][column + 4];
    return true;
}

// The drawing layer's side as a test sets it: a fixed transform, and the
// unprojection (A = projection x modelview; normalised coordinates from the
// viewport and 2 depth - 1; divided by W).
class unprojecting_drawing_state final : public gfx_drawing_state_hook {
public:
    void on_render_pass_entered() override {}
    void on_env_constants_changed() override {}
    std::uint32_t view_count() override { return 1; }
    void set_y_up(bool) override {}
    gfx_drawing_transform current_transform() override { return transform; }
    bool unproject(float x, float y, float depth, const float modelview[16], const float projection[16],
                   const std::int32_t viewport[4], float out[3]) override
    {
        mat4 mv, p, a, inverse;
        for (int i = 0; i < 16; ++i) {
            mv[i] = modelview[i];
            p[i] = projection[i];
        }
        mat44d_multiply(p.data(), mv.data(), a.data());
        if (!invert(a, inverse))
            return false;
        const double n[4] = {(x - viewport[0]) * 2.0 / viewport[2] - 1.0, (y - viewport[1]) * 2.0 / viewport[3] - 1.0,
                             2.0 * depth - 1.0, 1.0};
        double r[4] = {};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[row] += inverse[k * 4 + row] * n[k];
        if (r[3] == 0.0)
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>(r[i] / r[3]);
        return true;
    }

    gfx_drawing_transform transform{identity(), identity(), identity(), false};
};

gfx_texture_desc square_image_desc(fmt format, std::int32_t size, std::uint32_t samples = 1)
{
    gfx_texture_desc desc;
    desc.type = samples > 1 ? gfx_texture_2d_multisample : gfx_texture_2d;
    desc.format = format;
    desc.usage = gfx_texture_usage::render_target | gfx_texture_usage::copy_source;
    // A multisampled depth is read by the resolve shader.
    if (samples > 1)
        desc.usage |= gfx_texture_usage::sampled;
    desc.width = size;
    desc.height = size;
    desc.samples = samples;
    return desc;
}

class DepthProbeOnLavapipe : public vk_gpu_test {
protected:
    static constexpr std::int32_t size = 16;

    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        m_hooks.fill(gfx_drawing_state_source, [this] { return &drawing_state; });
        gfx_render_pass_format_desc format;
        format.color[0] = {fmt::rgba8, gfx_load_op_clear, gfx_store_op_store, 0};
        format.depth_stencil_format = fmt::depth32f;
        format.depth_load_op = gfx_load_op_clear;
        format.depth_store_op = gfx_store_op_store;
        pass = device->create_render_pass(format, "Scene");
        gfx_render_pass_desc targets;
        targets.color[0].image = square_image_desc(fmt::rgba8, size);
        targets.depth.image = square_image_desc(fmt::depth32f, size);
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        framebuffer = device->create_framebuffer(targets, provider.get(), "Scene");
        provider->commit_immediately();
    }
    void TearDown() override
    {
        if (device) {
            pass = {};
            framebuffer = {};
            m_hooks.clear();
        }
        vk_gpu_test::TearDown();
    }

    // One pass over the scene whose depth is cleared to `stored` (the begin
    // description holds 1 - stored: the depth range is reversed) with the
    // image texel (px, py) set to `marked`; `inside` runs inside the pass.
    // The command buffer is submitted; nothing waits for it.
    void draw_scene(float stored, std::int32_t px, std::int32_t py, float marked, const std::function<void()>& inside)
    {
        gfx_object_handle<gfx_command_buffer> commands =
                device->create_command_buffer(gfx_queue_capability::graphics, "Scene");
        device->push_command_buffer(commands.get());
        commands->begin();
        gfx_render_pass_begin_desc begin;
        begin.depth_clear = 1.0f - stored;
        commands->begin_render_pass(pass.get(), framebuffer.get(), begin, "scene");
        VkClearAttachment clear{VK_IMAGE_ASPECT_DEPTH_BIT, 0, {}};
        clear.clearValue.depthStencil = {marked, 0};
        VkClearRect rect{{{px, py}, {1, 1}}, 0, 1};
        vkCmdClearAttachments(static_cast<gfx_vk_command_buffer&>(*commands).get_vk_command_buffer(), 1, &clear, 1,
                              &rect);
        inside();
        commands->end_render_pass();
        commands->end();
        commands->submit();
        device->pop_command_buffer();
    }

    // The world point of window point (x, y) at `depth` under the identity transform.
    static std::array<float, 3> identity_point(std::int32_t x, std::int32_t y, float depth)
    {
        return {x * 2.0f / size - 1.0f, y * 2.0f / size - 1.0f, 2.0f * depth - 1.0f};
    }

    data_home home; // the resolve shader's pipeline cache
    unprojecting_drawing_state drawing_state;
    hook_fills m_hooks;
    gfx_object_handle<gfx_render_pass> pass;
    gfx_object_handle<gfx_framebuffer> framebuffer;
};

using DepthProbeOnLavapipeDeathTest = DepthProbeOnLavapipe;

TEST_F(DepthProbeOnLavapipe, ReadProbeGivesTheWorldPointOfTheDepthUnderEachRequestedPoint)
{
    gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(4, fmt::depth32f);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->get_ring_length(), 4u);
    auto& vk_probe = static_cast<gfx_vk_depth_probe&>(*probe);

    // A y-down pass: window row y is image row 16 - y. The marked texel is
    // under window point (5, 6); its neighbours read the cleared depth. A
    // command buffer keeps one request: one pass per point.
    struct point {
        std::int32_t x, y;
        float depth;
    };
    const point points[] = {{5, 6, 0.5f}, {6, 6, 0.25f}, {5, 5, 0.25f}, {15, 2, 0.25f}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const point& at = points[i];
        std::uint32_t index = ~0u;
        draw_scene(0.25f, 5, size - 6, 0.5f, [&] {
            index = probe->request_probe(at.x, at.y);
            EXPECT_EQ(vk_probe.get_entry(index).state, gfx_vk_depth_probe::entry_requested);
        });
        EXPECT_EQ(index, i);
        const auto& entry = vk_probe.get_entry(index);
        EXPECT_EQ(entry.state, gfx_vk_depth_probe::entry_recorded);
        EXPECT_EQ(entry.offset_x, at.x % 4);
        EXPECT_EQ(entry.block_x, at.x - at.x % 4);
        EXPECT_EQ(entry.offset_y, at.y % 4);
        EXPECT_EQ(entry.block_y, at.y - at.y % 4);
        EXPECT_EQ(entry.viewport[2], size);
        EXPECT_EQ(entry.viewport[3], size);
        float out[3] = {};
        probe->read_probe(index, out);
        const std::array<float, 3> expected = identity_point(at.x, at.y, at.depth);
        EXPECT_NEAR(out[0], expected[0], 1e-5);
        EXPECT_NEAR(out[1], expected[1], 1e-5);
        EXPECT_NEAR(out[2], expected[2], 1e-5);
        EXPECT_EQ(entry.state, gfx_vk_depth_probe::entry_free);
    }
}

// A plane drawn through the records and the draw-time binding, its depth
// 0.2 + 0.4 x + 0.3 y over the target in normalised window coordinates (y
// from the bottom). With four samples the probe resolves the depth first:
// the mean of the standard sample positions is the texel's centre, so a
// multisampled plane reads as the single-sampled one does. The texel read for
// window point (x, y) is image texel (x, 16 - y), centred on (x + 0.5, y - 0.5).
TEST_F(DepthProbeOnLavapipe, APlaneDrawnWithOneOrFourSamplesGivesTheWorldPointUnderEachPoint)
{
    const std::vector<std::uint32_t> vertex = test_shader_code("position_depth.vert");
    const std::vector<std::uint32_t> fragment = test_shader_code("white.frag");
    auto plane_depth = [](float nx, float ny) { return 0.2f + 0.4f * nx + 0.3f * ny; };
    // One triangle over the whole target; normalised window x = (ndc x + 1) / 2.
    const float vertices[3][3] = {{-1.0f, -1.0f, plane_depth(0.0f, 0.0f)},
                                  {3.0f, -1.0f, plane_depth(2.0f, 0.0f)},
                                  {-1.0f, 3.0f, plane_depth(0.0f, 2.0f)}};
    gfx_object_handle<gfx_transfer_buffer> vertex_buffer =
            transfers->create_transfer_buffer(gfx_buffer_usage::vertex, 0, sizeof vertices, "Plane");
    std::memcpy(vertex_buffer->mapped_address(0), vertices, sizeof vertices);
    // Triangles, no culling or blending, depth tested and written, rgba.
    const std::uint32_t state_word = 3u | (2u << gfx_state_word::depth_mode_shift) |
                                     (0xfu << gfx_state_word::color_mask_shift);

    struct point {
        std::int32_t x, y;
    };
    const point points[] = {{5, 6}, {10, 9}, {15, 3}};
    for (std::uint32_t samples : {1u, 4u}) {
        gfx_render_pass_format_desc format;
        format.samples = samples;
        format.color[0] = {fmt::rgba8, gfx_load_op_clear, gfx_store_op_store, 0};
        format.depth_stencil_format = fmt::depth32f;
        format.depth_load_op = gfx_load_op_clear;
        format.depth_store_op = gfx_store_op_store;
        gfx_object_handle<gfx_render_pass> plane_pass = device->create_render_pass(format, "Plane");
        gfx_render_pass_desc targets;
        targets.color[0].image = square_image_desc(fmt::rgba8, size, samples);
        targets.depth.image = square_image_desc(fmt::depth32f, size, samples);
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        gfx_object_handle<gfx_framebuffer> plane_framebuffer =
                device->create_framebuffer(targets, provider.get(), "Plane");
        provider->commit_immediately();
        // Before the scene's shader: the probe's own resolve module is still
        // going when the shader's end waits for its own module's layouts.
        gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(4, fmt::depth32f);
        vk_test_graphics_shader shader(*device, vertex, fragment, 0x3);
        shader.build({{state_word, 0}}, plane_pass->get_rendering_info());

        for (bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << samples << " samples, reverse depth " << reverse);
            drawing_state.transform.reverse_depth = reverse;
            for (const point& at : points) {
                SCOPED_TRACE(testing::Message() << "point " << at.x << ", " << at.y);
                gfx_object_handle<gfx_command_buffer> commands =
                        device->create_command_buffer(gfx_queue_capability::graphics, "Plane");
                device->push_command_buffer(commands.get());
                commands->begin();
                gfx_render_pass_begin_desc begin;
                begin.depth_clear = 1.0f; // stored 0: every drawn depth passes
                commands->begin_render_pass(plane_pass.get(), plane_framebuffer.get(), begin, "plane");
                commands->encode(gfx_cmd_bind_vertex_buffer_record{{0x3, 0},
                                                                   vertex_buffer->get_memory_ref()});
                commands->encode(gfx_cmd_bind_shader_record{shader.get()});
                commands->encode(gfx_cmd_set_cull_enable_record{false});
                commands->encode(gfx_cmd_set_blend_enable_record{false});
                commands->encode(gfx_cmd_set_depth_mode_record{2});
                commands->encode(gfx_cmd_draw_record{gfx_primitive_type::triangles, 0, 3, 1, 0});
                const std::uint32_t index = probe->request_probe(at.x, at.y);
                const gfx_bound_state before = commands->bound_state();
                commands->end_render_pass();
                // The resolve leaves the caller's drawing state as it was.
                EXPECT_EQ(commands->bound_state().shader, shader.get());
                EXPECT_EQ(commands->bound_state().state_word, before.state_word);
                EXPECT_EQ(commands->bound_state().blend_enable, 0);
                EXPECT_EQ(commands->bound_state().vertex_layout.components, 0x3u);
                commands->end();
                commands->submit();
                device->pop_command_buffer();

                float out[3] = {};
                probe->read_probe(index, out);
                const float depth = plane_depth((at.x + 0.5f) / size, (at.y - 0.5f) / size);
                const std::array<float, 3> expected = identity_point(at.x, at.y, reverse ? 1.0f - depth : depth);
                EXPECT_NEAR(out[0], expected[0], 1e-5);
                EXPECT_NEAR(out[1], expected[1], 1e-5);
                EXPECT_NEAR(out[2], expected[2], 1e-5);
            }
        }
        device->wait_idle();
        device->poll();
    }
    drawing_state.transform.reverse_depth = false;
}

// A described pass whose depth is a multisampled depth-stencil texture: the
// resolve reads it through a depth view of its own, made once for the texture.
TEST_F(DepthProbeOnLavapipe, AMultisampledDepthStencilTextureOfADescribedPassIsResolvedThroughADepthView)
{
    gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(2, fmt::depth32f_stencil8);
    gfx_texture_desc desc = square_image_desc(fmt::depth32f_stencil8, size, 4);
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    gfx_object_handle<gfx_texture> depth = device->create_texture(desc, {}, "Depth", provider.get(), 0);
    provider->commit_immediately();
    for (float stored : {0.75f, 0.5f}) {
        SCOPED_TRACE(stored);
        gfx_object_handle<gfx_command_buffer> commands =
                device->create_command_buffer(gfx_queue_capability::graphics, "Described");
        device->push_command_buffer(commands.get());
        commands->begin();
        gfx_pass_description pass_desc;
        pass_desc.name = "described";
        pass_desc.depth = {depth.get(), gfx_load_op_clear, gfx_store_op_store, 1.0f - stored};
        commands->execute_begin_render_pass(pass_desc);
        const std::uint32_t index = probe->request_probe(6, 7);
        commands->execute_end_render_pass();
        commands->end();
        commands->submit();
        device->pop_command_buffer();
        float out[3] = {};
        probe->read_probe(index, out);
        const std::array<float, 3> expected = identity_point(6, 7, stored);
        EXPECT_NEAR(out[0], expected[0], 1e-5);
        EXPECT_NEAR(out[1], expected[1], 1e-5);
        EXPECT_NEAR(out[2], expected[2], 1e-5);
    }
}

TEST_F(DepthProbeOnLavapipe, ReverseDepthAndTheTransformShapeTheWorldPointAndTheRingWraps)
{
    gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(2, fmt::depth32f);
    drawing_state.transform.reverse_depth = true;
    // The scene scaled by 2 and moved by (1, 0, 0): the world point is
    // half the normalised point, less (0.5, 0, 0).
    drawing_state.transform.modelview[0] = drawing_state.transform.modelview[5] = 2.0;
    drawing_state.transform.modelview[10] = 2.0;
    drawing_state.transform.modelview[12] = 1.0;
    // The last request of a pass replaces the earlier ones on the command buffer.
    std::uint32_t entries[3] = {};
    draw_scene(0.25f, 0, 0, 0.25f, [&] {
        for (std::uint32_t& entry : entries)
            entry = probe->request_probe(8, 8);
    });
    auto& vk_probe = static_cast<gfx_vk_depth_probe&>(*probe);
    EXPECT_EQ(vk_probe.get_entry(1).state, gfx_vk_depth_probe::entry_requested);
    EXPECT_EQ(vk_probe.get_entry(0).state, gfx_vk_depth_probe::entry_recorded);
    EXPECT_EQ(entries[0], 0u);
    EXPECT_EQ(entries[1], 1u);
    EXPECT_EQ(entries[2], 0u) << "the third request of a ring of two takes entry 0 again";
    float out[3] = {};
    probe->read_probe(entries[2], out);
    // A stored 0.25 is read as 0.75 with reverse depth: normalised z 0.5.
    EXPECT_NEAR(out[0], (0.0f - 1.0f) / 2.0f, 1e-5);
    EXPECT_NEAR(out[1], 0.0f, 1e-5);
    EXPECT_NEAR(out[2], 0.5f / 2.0f, 1e-5);
    // Entry 1 was never copied: its reader waits only for the command buffer.
    probe->read_probe(entries[1], out);
    EXPECT_EQ(vk_probe.get_entry(1).state, gfx_vk_depth_probe::entry_free);
}

TEST_F(DepthProbeOnLavapipeDeathTest, ATextureViewAsTheSourceIsFatal)
{
    gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(1, fmt::depth32f);
    gfx_texture_desc desc = square_image_desc(fmt::depth32f, 8);
    desc.usage = gfx_texture_usage::sampled | gfx_texture_usage::copy_source;
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    gfx_object_handle<gfx_texture> texture = device->create_texture(desc, {}, "Depth", provider.get(), 0);
    provider->commit_immediately();
    gfx_object_handle<gfx_texture_view> view = texture->make_view(fmt::none, 0, 1, 0, 1, false, 0);
    gfx_object_handle<gfx_command_buffer> commands =
            device->create_command_buffer(gfx_queue_capability::graphics, "Probe");
    commands->begin();
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                static_cast<gfx_vk_depth_probe&>(*probe).record_copy(
                        static_cast<gfx_vk_command_buffer&>(*commands), 0, 0, view.get(), 0);
            },
            "Texture views are not supported for depth readbacks!");
    commands->end();
    commands->submit();
}

TEST(GfxVkDepthProbeMatrices, MultiplyIsColumnMajorAndConversionWorksInPlace)
{
    // a scales x by 2, b moves by (3, 4, 5): a x b moves by (6, 4, 5) after scaling.
    mat4 a = identity();
    a[0] = 2.0;
    mat4 b = identity();
    b[12] = 3.0;
    b[13] = 4.0;
    b[14] = 5.0;
    mat4 product{};
    mat44d_multiply(a.data(), b.data(), product.data());
    mat4 expected = identity();
    expected[0] = 2.0;
    expected[12] = 6.0;
    expected[13] = 4.0;
    expected[14] = 5.0;
    EXPECT_EQ(product, expected);
    mat44d_multiply(b.data(), a.data(), product.data());
    expected[12] = 3.0;
    EXPECT_EQ(product, expected) << "b x a scales after moving";
    mat44d_multiply(a.data(), b.data(), a.data());
    expected[12] = 6.0;
    EXPECT_EQ(a, expected) << "the result may be an operand";

    mat4 values;
    for (int i = 0; i < 16; ++i)
        values[i] = i * 0.5 - 3.0;
    float separate[16];
    mat44d_to_float(values.data(), separate);
    mat4 in_place = values;
    auto* floats = reinterpret_cast<float*>(in_place.data());
    mat44d_to_float(in_place.data(), floats);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(separate[i], static_cast<float>(values[i])) << i;
        EXPECT_EQ(floats[i], separate[i]) << i;
    }
}

} // namespace
