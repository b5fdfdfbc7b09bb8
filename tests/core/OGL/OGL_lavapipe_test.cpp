// The drawing core on Mesa's software driver (validation layer on): after the
// start-up group has built the legacy 2D/3D pipelines for a "ui" offscreen
// target and the minify variants, the immediate mode and the draw context
// draw into the target; the pixels read back are compared with the reference
// picture tests/data/OGL/drawing_core.png and checked where they matter. No draw
// may report a pipeline that was not built. The targets are made as the
// window manager makes its offscreen targets, and every draw binds the
// environment constants.
// Textures of the texture manager draw their texels, and the placeholder
// stands in for what is missing.
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/files/GUI_RES.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_string.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_render_target.h"
#include "core/OGL/environment.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/TEX/TEX_png.h"
#include "core/TEX/ktx2_test_files.h"
#include "core/TEX/tex_fixtures.h"
#include "core/TEX/tex_object_fixture.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_depth_probe.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/thread/UTL_continuation.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>

namespace {

using fmt = gfx_render_surface_format;

constexpr int extent = 64;

// The window manager's part: the test's targets, each under its kinds.
class target_registry {
public:
    void subscribe(int mask, const OGL_render_pass_builder& builder, UTL_continuation_group* group)
    {
        for (auto& [category, passes] : registered)
            if (category & mask)
                builder(category, passes, group);
    }

    std::vector<std::pair<int, std::vector<gfx_render_pass*>>> registered;
};

class DrawingOnLavapipe : public vk_gpu_test {
protected:
    DrawingOnLavapipe() : vk_gpu_test(2, 1) {}

    // The pipelines are built once for the program's device, by the first
    // test, for targets of the formats every test draws into; they stay with
    // the device until the suite ends.
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;
        state = OGL_thread_state_create();
        if (!s_built) {
            s_descriptors_before.emplace();
            build_legacy_programs();
            // The built programs live as long as the suite: the base counts
            // what the test leaves from here.
            settle();
            rebase_counts();
        }
        environment_ubo_init_once();
        ui = make_drawing_target(fmt::bridge_rgba);
        srgb = make_drawing_target(fmt::bridge_srgba);
    }
    void TearDown() override
    {
        // A draw whose pipeline was not built reports it in the log.
        EXPECT_FALSE(log.contains("Unsupported pipeline:"));
        EXPECT_FALSE(log.contains("Affected shader:"));
        // What the programs made for the test's draws stays with them; what
        // the test let go (a depth probe's layout) has gone first.
        if (device) {
            settle();
            rebase_descriptor_counts();
            device->wait_idle();
            OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
            OGL_imm_batch_instance().set_format(OGL_format_immediate_default);
            ui = {};
            srgb = {};
            white = {};
            environment_ubo_release();
        }
        // The state's transform buffer goes back through the deferred
        // release, which the base waits for while the test's pool runs.
        OGL_thread_state_free();
        vk_gpu_test::TearDown();
    }
    static void TearDownTestSuite()
    {
        // The modules' buffers and descriptor sets are released on workers:
        // a pool of its own runs them.
        vk_test_device* shared = shared_device();
        if (shared && s_built) {
            job_test::session releasing{1, 1};
            shared->make_current();
            OGL_release_legacy_programs();
            OGL_font::release_program();
            settle(*shared);
            shared->clear_current();
            settle(*shared);
            EXPECT_TRUE(shared->deferred_releases().none()) << "the legacy programs' releases still running";
            EXPECT_EQ(vk_descriptor_counts{}, *s_descriptors_before) << "descriptor objects the programs made are left";
        }
        s_built = false;
    }

    void build_legacy_programs()
    {
        // Targets of the two formats, for the build only: the pipelines fit
        // any pass of the same formats.
        const vk_offscreen_target for_ui = make_drawing_target(fmt::bridge_rgba);
        const vk_offscreen_target for_srgb = make_drawing_target(fmt::bridge_srgba);
        auto subscriptions = OGL_subscribe_render_passes.fill_for_test(
                [](int mask, OGL_render_pass_builder builder, const std::string&, UTL_continuation_group* g) {
                    s_registry.subscribe(mask, builder, g);
                });
        // The sRGB target only under the tonemap kind: the states that
        // serve it (2 and 6) are all that is built for it.
        s_registry.registered = {{OGL_pass_category::ui, {for_ui.pass.get()}},
                                 {OGL_pass_category::tonemap, {for_srgb.pass.get()}}};
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        OGL_legacy_shaders_queue_build(group.get());
        OGL_minify_init(group.get());
        OGL_font::init_once(group.get());
        UTL_drain_until_group_done_and_release(std::move(group));
        s_registry.registered.clear();
        s_built = true;
        // The font program's glyph stream and sets are made at its first
        // draw and stay with the program, like the pipelines.
        {
            OGL_font warm_up(1);
            warm_up.load("RESOURCE:Roboto-Regular.ttf", 1, 0.01f, 0.0f, 10.0f, 1.0f);
            const vk_offscreen_target target = make_drawing_target(fmt::bridge_rgba);
            draw_into(target, [&] { warm_up.draw_run(51, 75, 0, 0, "a", nullptr, 0, 9999, 0, 1, 0, 0, 0); });
        }
        // The thread's streaming blocks go back when it leaves the device.
        settle();
        device->clear_current();
        settle();
        device->make_current();
    }

    // A target as the window manager asks for one (the format, the device's
    // depth, one layer, no slices, cleared), with `samples` samples; its
    // output is also a copy source, for the read-back.
    vk_offscreen_target make_drawing_target(fmt format, int samples = 1, std::uint8_t keep_depth = 0,
                                            int width = extent, int height = extent)
    {
        OGL_render_target_spec spec;
        spec.color_format = format;
        spec.depth_format = device->get_depth_format();
        spec.width = width;
        spec.height = height;
        spec.samples = samples;
        spec.clear = 1;
        spec.keep_depth = keep_depth;
        OGL_render_pass_desc desc;
        OGL_make_render_pass_desc(desc, spec);
        gfx_attachment_desc& output = samples > 1 ? desc.images.resolve[0] : desc.images.color[0];
        output.image.usage |= gfx_texture_usage::copy_source;
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        vk_offscreen_target target;
        target.pass = device->create_render_pass(desc.pass, "ui target");
        target.framebuffer = device->create_framebuffer(desc.images, provider.get(), "ui target");
        target.width = static_cast<std::uint32_t>(width);
        target.height = static_cast<std::uint32_t>(height);
        target.format = format;
        provider->commit_immediately();
        return target;
    }

    // A 1 x 1 white texture, uploaded in band.
    gfx_texture* white_texture()
    {
        if (!white) {
            gfx_texture_desc desc;
            desc.format = fmt::rgba8;
            desc.width = desc.height = 1;
            desc.usage = gfx_texture_usage::sampled;
            white = device->create_texture(desc, {}, "white", nullptr, 0);
            const std::uint32_t texel = 0xffffffffu;
            white->begin_specify(gfx_specify_in_band);
            white->specify_level(&texel, 0, 0, fmt::rgba8);
            white->end_specify();
        }
        return white.get();
    }

    // Records `draw` into the target's pass (cleared to `clear`) on a
    // command buffer current on the thread, runs it and reads the colour
    // back as RGBA8 words, rows from the top.
    std::vector<std::uint32_t> draw_into(const vk_offscreen_target& target, const std::function<void()>& draw)
    {
        begin_commands();
        device->push_command_buffer(commands.get());
        gfx_render_pass_begin_desc begin;
        const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        std::memcpy(begin.clear_colors[0], clear, sizeof clear);
        gfx_cmd_begin_render_pass(target.pass.get(), target.framebuffer.get(), begin, "drawing core");
        draw();
        gfx_cmd_end_render_pass();
        gfx_object_handle<gfx_transfer_buffer> out = copy_out(target.colour());
        device->pop_command_buffer();
        finish();
        std::vector<std::uint32_t> pixels = words(*out);
        // A new frame for the streaming memory of the next draw.
        device->end_frame();
        device->begin_frame();
        return pixels;
    }

    static inline target_registry s_registry;
    static inline bool s_built = false;
    // Taken before the first build (not at start-up: the counters are
    // registered then).
    static inline std::optional<vk_descriptor_counts> s_descriptors_before;
    data_home home; // the pipeline caches of the modules
    log_capture log;
    OGL_thread_state* state = nullptr;
    vk_offscreen_target ui, srgb;
    gfx_object_handle<gfx_texture> white;
};

std::array<int, 4> channels(std::uint32_t pixel)
{
    return {static_cast<int>(pixel & 0xff), static_cast<int>((pixel >> 8) & 0xff),
            static_cast<int>((pixel >> 16) & 0xff), static_cast<int>(pixel >> 24)};
}

// Within one step of each channel.
testing::AssertionResult near(std::uint32_t pixel, std::array<int, 3> rgb)
{
    const std::array<int, 4> got = channels(pixel);
    for (int k = 0; k < 3; ++k)
        if (std::abs(got[static_cast<std::size_t>(k)] - rgb[static_cast<std::size_t>(k)]) > 1)
            return testing::AssertionFailure()
                   << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not (" << rgb[0] << ", " << rgb[1]
                   << ", " << rgb[2] << ")";
    return testing::AssertionSuccess();
}

// The scene: a quad of the immediate mode in colour entry 23 over the
// upper-left quarter, and a white quad of the draw context that reaches past
// its clip scope (40, 8, 16, 12) on every side, all under a modelview and an
// orthographic box moved by `x_offset`.
void draw_scene(double x_offset, gfx_texture* white)
{
    OGL_set_ortho(static_cast<float>(x_offset), static_cast<float>(x_offset + extent), 0, extent, -1, 1);
    OGL_reset_transforms();
    OGL_mat44d moved = OGL_current_state()->modelview;
    moved[12] = x_offset;
    OGL_load_transform_state(moved);

    OGL_render_state::apply(OGL_legacy_2d_state(2));
    const auto& blue = OGL_palette_table().entries[23];
    OGL_current_state()->current_color = {blue[0], blue[1], blue[2], 1.0f};
    OGL_imm_begin(7);
    OGL_imm_vertex(0, 32);
    OGL_imm_vertex(0, 64);
    OGL_imm_vertex(32, 64);
    OGL_imm_vertex(32, 32);
    OGL_imm_end();

    OGL_draw_context& context = OGL_ui_draw_context();
    OGL_draw_context::init(context);
    context.reset_to_default_state();
    context.bind_texture(white);
    context.set_color_index(44, 1.0f);
    {
        OGL_clip_scope scope(context, 40, 8, 16, 12);
        float* v = context.begin_vertices(gfx_primitive_type::triangle_strip, 4);
        const float quad[16] = {32, 0, 0, 0, 32, 32, 0, 0, 64, 0, 0, 0, 64, 32, 0, 0};
        std::memcpy(v, quad, sizeof quad);
        context.end_vertices(0);
    }
    context.clear_clip_rect();
    context.flush_all();
}

rgba_image as_picture(const std::vector<std::uint32_t>& pixels)
{
    rgba_image image(extent, extent);
    std::memcpy(image.pixels.data(), pixels.data(), image.pixels.size());
    return image;
}

// The scene is flat colours on pixel-aligned edges: every pixel must be
// within rounding of its reference, none may be off further.
constexpr golden_tolerance exact_within_rounding{2, 0.0, 2};

TEST_F(DrawingOnLavapipe, TheSceneDrawsTheQuadUprightAndTheClipExactlyAlsoFarFromTheOrigin)
{
    const std::vector<std::uint32_t> pixels = draw_into(ui, [&] { draw_scene(0, white_texture()); });
    EXPECT_TRUE(golden_matches("OGL/drawing_core", as_picture(pixels), exact_within_rounding));
    const std::array<int, 3> clear{51, 102, 153}, white{255, 255, 255}, blue{0, 129, 179};
    int clipped = 0;
    for (int row = 0; row < extent; ++row)
        for (int column = 0; column < extent; ++column) {
            // y up: window row 0 is the top of the image.
            const int y = extent - 1 - row;
            const bool in_quad = column < 32 && y >= 32;
            const bool in_clip = column >= 40 && column < 56 && y >= 8 && y < 20;
            clipped += in_clip;
            EXPECT_TRUE(near(pixels[static_cast<std::size_t>(row * extent + column)],
                             in_quad ? blue : in_clip ? white : clear))
                    << column << ", " << y;
        }
    EXPECT_EQ(clipped, 16 * 12);

    const std::vector<std::uint32_t> far = draw_into(ui, [&] { draw_scene(10000, white_texture()); });
    EXPECT_EQ(far, pixels) << "a modelview moved by (10000, 0, 0) changes the picture";
}

TEST_F(DrawingOnLavapipe, AnSrgbTargetGetsTheSameColour)
{
    const std::vector<std::uint32_t> pixels = draw_into(srgb, [&] { draw_scene(0, white_texture()); });
    EXPECT_TRUE(near(pixels[16 * extent + 16], {0, 129, 179}));
}

// One small primitive of each kind in the current vertex format (the
// bound variant's first), through the immediate batch.
void draw_primitive(OGL_imm_batch& batch, gfx_primitive_type primitive)
{
    const int counts[] = {1, 2, 2, 3, 3};
    const int count = counts[static_cast<int>(primitive)];
    const std::uint32_t floats = OGL_format_stride(batch.format()) / 4;
    float* v = batch.reserve_vertices(primitive, count);
    const float corners[3][2] = {{4, 4}, {4, 20}, {20, 4}};
    for (int i = 0; i < count; ++i) {
        std::fill(v, v + floats, 1.0f);
        v[0] = corners[i][0];
        v[1] = corners[i][1];
        if (OGL_format_count(batch.format(), 0) == 3)
            v[2] = 0.0f;
        v += floats;
    }
    batch.close_vertices(0);
    batch.replay_pending();
}

TEST_F(DrawingOnLavapipe, EveryStateDrawsEachPrimitiveBlendModeAndColourMaskItAllows)
{
    int draws = 0;
    draw_into(ui, [&] {
        OGL_set_ortho(0, extent, 0, extent, -1, 1);
        OGL_reset_transforms();
        OGL_imm_batch batch;
        struct program {
            const OGL_render_state* states;
            gfx_shader_module* module;
        } const programs[] = {{OGL_legacy_2d_states(), OGL_legacy_flat_module()},
                              {OGL_legacy_3d_states(), OGL_legacy_depth_module()}};
        for (const program& p : programs)
            for (const OGL_render_state* state = p.states; state; state = state->next) {
                OGL_apply_render_state(*state, *p.module);
                for (std::uint32_t unit = 0; unit < static_cast<std::uint32_t>(state->texture_units); ++unit)
                    OGL_bind_texture_unit(white_texture(), unit);
                batch.set_format(gfx_cmd_current_shader()->get_vertex_layout());
                const gfx_graphics_pipeline_allowed_state allowed = OGL_allowed_pipeline_states(*state);
                for (std::uint32_t primitive = 0; primitive < 8; ++primitive)
                    for (std::uint32_t blend = 0; blend < 32; ++blend)
                        for (std::uint32_t mask : {0u, 15u}) {
                            if (!(allowed.words[0] & (1u << primitive)) || !(allowed.words[2] & (1u << blend)) ||
                                !(allowed.words[6] & (1u << mask)))
                                continue;
                            gfx_cmd_set_blend_mode(blend);
                            gfx_current_command_buffer()->encode(gfx_cmd_set_color_mask_record{mask});
                            draw_primitive(batch, static_cast<gfx_primitive_type>(primitive));
                            ++draws;
                        }
            }
        gfx_cmd_set_blend_mode(1);
        gfx_current_command_buffer()->encode(gfx_cmd_set_color_mask_record{15u});
    });
    // Primitives x blend modes x 2 colour masks: 80 for the 2D states, 68 for the 3D ones.
    EXPECT_EQ(draws, 80 + 68);
}

TEST_F(DrawingOnLavapipe, TheDepthProbeUnprojectsThroughTheDrawingState)
{
    gfx_object_handle<gfx_depth_probe> probe = device->create_depth_probe(4, device->get_depth_format());
    ASSERT_TRUE(probe);
    std::uint32_t index = ~0u;
    draw_into(ui, [&] {
        // A plane at z = 0 of a modelview moved by (2, 1, 0.5), under a box
        // one pixel a unit: the near plane at eye z 1, the far one at -1.
        OGL_set_ortho(0, extent, 0, extent, -1, 1);
        OGL_mat44d moved;
        OGL_matrix_identity(moved.data());
        moved[12] = 2;
        moved[13] = 1;
        moved[14] = 0.5;
        OGL_load_transform_state(moved);
        OGL_apply_render_state(OGL_legacy_3d_state(4), *OGL_legacy_depth_module());
        OGL_imm_begin(7);
        OGL_imm_vertex(-8, -8);
        OGL_imm_vertex(-8, 70);
        OGL_imm_vertex(70, 70);
        OGL_imm_vertex(70, -8);
        OGL_imm_end();
        index = probe->request_probe(5, 6);
    });
    float out[3] = {};
    probe->read_probe(index, out);
    // Window point (5, 6) is world (5, 6): the object point (3, 5, 0).
    EXPECT_NEAR(out[0], 3.0f, 1e-3f);
    EXPECT_NEAR(out[1], 5.0f, 1e-3f);
    EXPECT_NEAR(out[2], 0.0f, 1e-3f);
    probe = {};
}

// ---- Textures ----

gfx_bindable_image* installed_texture(TEX_obj& object)
{
    UTL_spin_lock_guard guard(&object.image_lock());
    return object.image().texture.get();
}

// The texels of an image of the device, copied out after the work so far:
// `layers` layers of width x height texels of `texel_bytes` each, of the
// colour or the depth aspect.
std::vector<std::uint8_t> read_texels(gfx_vk_logical_device& device, gfx_transfer_coordinator& transfers,
                                      gfx_bindable_image* source, VkImageAspectFlags aspect, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t layers, std::uint32_t texel_bytes)
{
    const std::uint64_t size = std::uint64_t(width) * height * layers * texel_bytes;
    gfx_object_handle<gfx_command_buffer> commands =
            device.create_command_buffer(gfx_queue_capability::graphics, "read texels");
    commands->begin();
    auto& buffer = static_cast<gfx_vk_command_buffer&>(*commands.get());
    gfx_vk_image& image = *gfx_vk_current_image(source);
    gfx_object_handle<gfx_transfer_buffer> out =
            transfers.create_transfer_buffer(gfx_buffer_usage::storage, 1, size, "Read back");
    gfx_vk_transition_span(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, true, {});
    buffer.flush_barriers();
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect, 0, 0, layers};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(buffer.get_vk_command_buffer(), image.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           static_cast<gfx_vk_transfer_buffer*>(out.get())->vk_buffer(), 1, &region);
    commands->end();
    commands->submit();
    device.wait_idle();
    device.poll();
    std::vector<std::uint8_t> texels(size);
    std::memcpy(texels.data(), out->mapped_address(0), texels.size());
    return texels;
}

// A texture-mapped quad of the draw context over (x, y, w, h), white.
void textured_quad(OGL_draw_context& context, float x, float y, float w, float h)
{
    context.set_color_index(51, 1.0f);
    float* v = context.begin_vertices(gfx_primitive_type::triangle_strip, 4);
    const float quad[16] = {x, y, 0, 0, x, y + h, 0, 1, x + w, y, 1, 0, x + w, y + h, 1, 1};
    std::memcpy(v, quad, sizeof quad);
    context.end_vertices(0);
}

TEST_F(DrawingOnLavapipe, TexturesDrawTheirTexelsAndThePlaceholderStandsIn)
{
    // The loader sizes textures by the device's limit (the test device is
    // made without the hardware check that reads it; lavapipe's is 16384).
    device->max_texture_size = 16384;
    // The texture layer answers the backend's placeholder, as the program's
    // entry installs it.
    auto placeholder = gfx_vk_placeholder_texture.fill_for_test(&TEX_placeholder_image);
    tman_class manager;
    manager.TEX_init();

    // A 2 x 2 buffer, rows bottom first: red, green / blue, yellow; nearest,
    // clamped.
    constexpr std::uint32_t nearest = 0x0200C402;
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    TEX_pixel_buffer pixels(static_cast<std::uint8_t*>(std::malloc(sizeof texels)));
    std::memcpy(pixels.get(), texels, sizeof texels);
    TEX_obj* four = manager.create_texture_from_buffer(nearest, std::move(pixels), 2, 2, 1, false, "four", 0);

    // An 8 x 8 PNG in four quadrants, rows top first in the file.
    scratch_dir files;
    const std::array<std::array<std::uint8_t, 3>, 4> quadrant{{{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 40}}};
    tex_test::png_spec spec;
    spec.width = spec.height = 8;
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const auto& c = quadrant[static_cast<std::size_t>((row < 4 ? 0 : 2) + (column < 4 ? 0 : 1))];
            spec.rows.insert(spec.rows.end(), c.begin(), c.end());
        }
    const tex_test::bytes png = tex_test::png_file(spec);
    std::ofstream(files / "quadrants.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    TEX_obj* file = manager.get_texture(0, nearest, 0, files / "quadrants.png", 1, nullptr, 0);
    TEX_obj* missing = manager.get_texture(0, nearest, 0, files / "missing.png", 1, nullptr, 0);

    const std::vector<std::uint32_t> pixels_read = draw_into(ui, [&] {
        OGL_set_ortho(0, extent, 0, extent, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context& context = OGL_ui_draw_context();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
        context.bind_texture(four);
        textured_quad(context, 0, 32, 32, 32);
        context.bind_texture(file);
        textured_quad(context, 32, 32, 32, 32);
        context.bind_texture(missing);
        textured_quad(context, 0, 0, 32, 32);
        // No texture in the bound data: the backend samples the placeholder.
        context.bind_texture(static_cast<gfx_bindable_image*>(nullptr));
        textured_quad(context, 32, 0, 32, 32);
        context.flush_all();
    });
    const std::string out_folder = std::filesystem::path(SKYLOOM_TEST_CACHE_DIR).parent_path() / "test-out";
    std::filesystem::create_directories(out_folder);
    EXPECT_TRUE(TEX_write_png(out_folder + "/textures.png", {fmt::rgba8, extent, extent, 0, 0}, pixels_read.data(),
                              false));

    // At (x, y) up from the bottom left.
    auto at = [&](int x, int y) { return pixels_read[static_cast<std::size_t>((extent - 1 - y) * extent + x)]; };
    EXPECT_TRUE(near(at(8, 40), {255, 0, 0}));
    EXPECT_TRUE(near(at(24, 40), {0, 255, 0}));
    EXPECT_TRUE(near(at(8, 56), {0, 0, 255}));
    EXPECT_TRUE(near(at(24, 56), {255, 255, 0}));
    EXPECT_TRUE(near(at(40, 56), {200, 40, 40})) << "the file's top left at the top left";
    EXPECT_TRUE(near(at(56, 56), {40, 200, 40}));
    EXPECT_TRUE(near(at(40, 40), {40, 40, 200}));
    EXPECT_TRUE(near(at(56, 40), {220, 220, 40}));
    EXPECT_TRUE(near(at(16, 16), {192, 192, 192})) << "a missing file draws the grey placeholder";
    EXPECT_TRUE(near(at(48, 16), {192, 192, 192})) << "a null texture samples the placeholder";

    // The dither pattern's first row, and the depth placeholder's two layers.
    const std::vector<std::uint8_t> dither =
            read_texels(*device, *transfers, installed_texture(*manager.builtin("dither_4x4")),
                        VK_IMAGE_ASPECT_COLOR_BIT, 8, 8, 1, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(dither.begin(), dither.begin() + 8),
              (std::vector<std::uint8_t>{0, 194, 48, 242, 12, 206, 60, 255}));
    const std::vector<std::uint8_t> depth =
            read_texels(*device, *transfers, manager.depth_placeholder_view()->get_texture(), VK_IMAGE_ASPECT_DEPTH_BIT,
                        2, 2, 2, 4);
    for (std::size_t i = 0; i < depth.size(); i += 4) {
        float value = 0;
        std::memcpy(&value, depth.data() + i, 4);
        EXPECT_EQ(value, 1.0f) << "texel " << i / 4;
    }

    // The process's placeholder lets go of this device's texture.
    TEX_obj(0, "none", {}, 1, 0x02, 0, 0, nullptr, 0, false).make_placeholder();
    for (TEX_obj* object : {four, file, missing})
        TEX_release(object);
    for (const char* name : {"blank_gray", "blank_gray_array", "black.png", "black_opaque.png", "white.png",
                             "new_HUD.png", "checkerboard.png", "black_arr.png", "mirror", "dither_4x4", "aa-lines"})
        TEX_release(manager.builtin(name));
}

// The basis-universal test files through the texture manager and the load
// pipeline (transcoded to BC3: lavapipe samples no ASTC), from level 0 and
// with one level skipped, each drawn texel for texel at the bottom left of
// the target over its clear colour. The reference is the encoder's own BC3
// transcode of that level, blended the same way; rows that run upwards load
// as stored, so those files draw their reference upside down.
TEST_F(DrawingOnLavapipe, BasisTexturesDrawTheEncodersBc3Transcode)
{
    device->max_texture_size = 16384;
    auto placeholder = gfx_vk_placeholder_texture.fill_for_test(&TEX_placeholder_image);
    tman_class manager;
    manager.TEX_init();
    scratch_dir files;
    constexpr std::uint32_t nearest_scaled = 0x0000C402; // the manager's factor applies
    const std::uint8_t clear[3] = {51, 102, 153};
    for (const tex_test::basis_file& file : tex_test::basis_files()) {
        if (file.levels < 2)
            continue; // no chain: refused by the loader
        const std::vector<std::uint8_t> data = tex_test::read_bytes(tex_test::basis_path(std::string(file.name) + ".ktx2"));
        for (const std::uint32_t skip : {0u, 1u}) {
            SCOPED_TRACE(std::string(file.name) + " from level " + std::to_string(skip));
            const std::string path = files / (std::string(file.name) + "_" + std::to_string(skip) + ".ktx2");
            std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            tex_test::texture_resolution().set(5 - static_cast<int>(skip));
            TEX_obj* texture = manager.get_texture(0, nearest_scaled, 0, path, 1, nullptr, 0);
            tex_test::texture_resolution().set(5);
            ASSERT_NE(texture, nullptr);
            const int width = static_cast<int>(std::max(file.width >> skip, 1u));
            const int height = static_cast<int>(std::max(file.height >> skip, 1u));
            {
                UTL_spin_lock_guard guard(&texture->image_lock());
                EXPECT_EQ(texture->image().format, fmt::rgba_bc3);
                EXPECT_EQ(texture->image().texture_width, width);
                EXPECT_EQ(texture->image().texture_height, height);
            }
            const std::vector<std::uint32_t> pixels = draw_into(ui, [&] {
                OGL_set_ortho(0, extent, 0, extent, -1, 1);
                OGL_reset_transforms();
                OGL_draw_context& context = OGL_ui_draw_context();
                OGL_draw_context::init(context);
                context.reset_to_default_state();
                context.bind_texture(texture);
                textured_quad(context, 0, 0, static_cast<float>(width), static_cast<float>(height));
                context.flush_all();
            });
            TEX_release(texture);

            // The visible part of the texture (at most the target's size),
            // and the same part of the references blended as drawn: the
            // encoder's BC3 transcode and the lossless texels. The loader
            // turns BC levels of 8 rows and more upside down unless their
            // rows run upwards; otherwise the picture draws upside down.
            const rgba_image encoder_bc3 = tex_test::basis_reference(file, "bc3", skip);
            const rgba_image lossless = tex_test::basis_lossless(file, skip);
            ASSERT_EQ(encoder_bc3.width, width);
            ASSERT_EQ(lossless.width, width);
            const int shown_w = std::min(width, extent), shown_h = std::min(height, extent);
            const bool upside_down = (file.orientation && file.orientation[1] == 'u') || height < 8;
            rgba_image expected(shown_w, shown_h), exact(shown_w, shown_h), got(shown_w, shown_h);
            const rgba_image drawn = as_picture(pixels);
            auto blend = [&](const std::uint8_t* r, std::uint8_t* out) {
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<std::uint8_t>((r[c] * r[3] + clear[c] * (255 - r[3]) + 127) / 255);
                out[3] = 255;
            };
            for (int y = 0; y < shown_h; ++y)
                for (int x = 0; x < shown_w; ++x) {
                    const int row = upside_down ? height - 1 - (height - shown_h + y) : height - shown_h + y;
                    blend(encoder_bc3.at(x, row), expected.at(x, y));
                    blend(lossless.at(x, row), exact.at(x, y));
                    std::memcpy(got.at(x, y), drawn.at(x, extent - shown_h + y), 4);
                    got.at(x, y)[3] = 255;
                }
            const std::string name = std::string("TEX_ktx2/") + file.name + "_from_level_" + std::to_string(skip);
            EXPECT_TRUE(png_write_rgba(golden_output_folder() + name + ".png", got));
            // Two BC3 encoders choose different end points for the same
            // texels, so the picture is the encoder's within a tolerance that
            // still catches a flip or a shift (15% of the pixels: the small
            // levels have few), and about as close to the lossless texels as
            // the encoder's own BC3 (2 dB less at most).
            constexpr golden_tolerance bc3_encoders{8, 0.15, 96};
            const golden_difference difference = golden_compare(expected, got, bc3_encoders);
            EXPECT_TRUE(difference.within(bc3_encoders)) << difference.describe(bc3_encoders);
            if (!difference.within(bc3_encoders))
                png_write_rgba(golden_output_folder() + name + ".diff.png", difference.picture);
            EXPECT_GE(tex_test::psnr(exact, got), tex_test::psnr(exact, expected) - 2.0);
        }
    }
    TEX_obj(0, "none", {}, 1, 0x02, 0, 0, nullptr, 0, false).make_placeholder();
    for (const char* name : {"blank_gray", "blank_gray_array", "black.png", "black_opaque.png", "white.png",
                             "new_HUD.png", "checkerboard.png", "black_arr.png", "mirror", "dither_4x4", "aa-lines"})
        TEX_release(manager.builtin(name));
}

TEST_F(DrawingOnLavapipe, AMultisampledTargetResolvesItsClearIntoTheSampledOutput)
{
    // Four samples resolved into a single-sampled image, the depth kept for
    // sampling: the clear colour arrives in the output.
    const vk_offscreen_target multisampled = make_drawing_target(fmt::bridge_rgba, 4, 1);
    EXPECT_EQ(multisampled.framebuffer->get_color_attachment(0)->m_desc.samples, 4u);
    EXPECT_EQ(multisampled.framebuffer->get_output_attachment(0)->m_desc.samples, 1u);
    const std::vector<std::uint32_t> pixels = draw_into(multisampled, [] {});
    for (std::size_t at : {std::size_t{0}, pixels.size() / 2, pixels.size() - 1})
        EXPECT_TRUE(near(pixels[at], {51, 102, 153})) << at;
}

// ---- Text ----

constexpr int text_width = 320, text_height = 112;

// The fonts as the interface's font table makes them: 14-point Roboto for
// the body text (style 3) and 42-point Roboto outlined by 0.01 (style 57),
// each with the Simplified Chinese face behind it.
struct table_fonts {
    OGL_font body{2};
    OGL_font outlined{1};
    table_fonts()
    {
        body.load("RESOURCE:Roboto-Regular.ttf", 0, 0.0f, 0.0f, 14.0f, 1.0f);
        body.add_fallback_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 14.0f);
        outlined.load("RESOURCE:Roboto-Regular.ttf", 1, 0.01f, 0.0f, 42.0f, 1.0f);
        outlined.add_fallback_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 42.0f);
    }
};

const char* const mixed_text = "Skyloom Déjà Привет 安装";
const char* const round_word = "Goo";
constexpr float mixed_x = 8, mixed_y = 84, round_x = 12, round_y = 20;

rgba_image as_image(const std::vector<std::uint32_t>& pixels, int width, int height)
{
    rgba_image image(width, height);
    std::memcpy(image.pixels.data(), pixels.data(), image.pixels.size());
    return image;
}

// The pixel at (x, y) up from the bottom left.
std::uint32_t pixel_at(const std::vector<std::uint32_t>& pixels, int width, int height, int x, int y)
{
    return pixels[static_cast<std::size_t>((height - 1 - y) * width + x)];
}

bool is_clear(std::uint32_t pixel)
{
    const std::array<int, 4> c = channels(pixel);
    return std::abs(c[0] - 51) <= 2 && std::abs(c[1] - 102) <= 2 && std::abs(c[2] - 153) <= 2;
}

TEST_F(DrawingOnLavapipe, TextInEveryScriptAndAnOutlinedWordMatchTheReference)
{
    table_fonts fonts;
    const vk_offscreen_target target = make_drawing_target(fmt::bridge_rgba, 1, 0, text_width, text_height);
    const std::vector<std::uint32_t> pixels = draw_into(target, [&] {
        OGL_set_ortho(0, text_width, 0, text_height, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context& context = OGL_ui_draw_context();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
        context.draw_string(1, &fonts.body, 51, 22, mixed_x, mixed_y, mixed_text, 0, 9999, 0, 1.0f);
        context.draw_string(1, &fonts.outlined, 51, 75, round_x, round_y, round_word, 0, 9999, 0, 1.0f);
        context.flush_all();
    });
    EXPECT_TRUE(golden_matches("OGL/text", as_image(pixels, text_width, text_height)));
    ASSERT_NE(fonts.body.atlas_texture(), nullptr) << "the atlas went up as a texture";
    EXPECT_EQ(fonts.body.atlas_texture()->get_name(), "Font atlas");

    // Every character of the mixed line leaves ink in its advance box.
    float pen = mixed_x;
    const std::string_view mixed(mixed_text);
    for (std::size_t at = 0; at < mixed.size();) {
        const std::uint32_t c = utf8_next_code_point(mixed, at);
        const float advance = fonts.body.get_glyph(c);
        if (c != ' ') {
            int ink = 0;
            for (int y = static_cast<int>(mixed_y); y < static_cast<int>(mixed_y) + 10; ++y)
                for (int x = static_cast<int>(pen); x < static_cast<int>(pen + advance); ++x)
                    ink += !is_clear(pixel_at(pixels, text_width, text_height, x, y));
            EXPECT_GT(ink, 0) << "code point " << c;
        }
        pen += advance;
    }

    // The outlined word: the corners of every glyph quad are background,
    // its middle is filled white inside a dark outline.
    pen = round_x;
    for (const char* p = round_word; *p; ++p) {
        const OGL_font_glyph* g = fonts.outlined.find_glyph(static_cast<unsigned char>(*p));
        ASSERT_NE(g, nullptr);
        const int x0 = static_cast<int>(std::floor(pen + g->offset_x));
        const int y0 = static_cast<int>(std::floor(round_y + g->offset_y));
        const int x1 = x0 + (g->x1 - g->x0) - 1, y1 = y0 + (g->y1 - g->y0) - 1;
        for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x0, y1}, std::pair{x1, y0}, std::pair{x1, y1}})
            EXPECT_TRUE(is_clear(pixel_at(pixels, text_width, text_height, x, y)))
                    << "corner (" << x << ", " << y << ") of '" << *p << "'";
        pen += g->advance;
    }
    int white = 0, dark = 0;
    for (int y = static_cast<int>(round_y); y < static_cast<int>(round_y) + 30; ++y)
        for (int x = static_cast<int>(round_x); x < static_cast<int>(pen); ++x) {
            const std::array<int, 4> c = channels(pixel_at(pixels, text_width, text_height, x, y));
            white += c[0] > 240 && c[1] > 240 && c[2] > 240;
            // The outline is a thin black band: darker than the background.
            dark += c[0] + c[1] + c[2] < 51 + 102 + 153 - 60;
        }
    EXPECT_GT(white, 200) << "the fill";
    EXPECT_GT(dark, 150) << "the outline";
}

TEST_F(DrawingOnLavapipe, DrawnLinesAreTheCountedLinesAndTabsDrawNothing)
{
    table_fonts fonts;
    OGL_font& font = fonts.body;
    const float spacing = font.get_line_spacing();
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"C:/Program Files/Skyloom 12/Custom Scenery/Global Airports", 90},
        {"C:\\Program Files\\Skyloom 12\\Resources\\default scenery", 70},
        {"/home/pilot/Skyloom12/Output/preferences/", 50},
        {"Antidisestablishmentarianism is long", 60},
        {"安装程序正在下载文件请稍候", 40},
        {"Привет мир, это установщик", 45},
        {"abc", 0.5f},
        {"one two  three   four", 30},
    };
    std::vector<float> ends;
    const vk_offscreen_target target = make_drawing_target(fmt::bridge_rgba, 1, 0, text_width, text_height);
    draw_into(target, [&] {
        OGL_set_ortho(0, text_width, 0, text_height, -1, 1);
        OGL_reset_transforms();
        for (const auto& c : cases)
            ends.push_back(font.draw_run(51, 22, 0, 100, c.text, nullptr, 0, c.width, 0, 1, 0, 0, 0));
        // No limit: one line per break, y stays.
        ends.push_back(font.draw_run(51, 22, 0, 100, "a\nb\nc", nullptr, 0, 9999, 0, 1, 0, 0, 0));
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string text = cases[i].text;
        const int counted = font.count_wrapped_lines(text.data(), text.data() + text.size(), cases[i].width);
        EXPECT_GT(counted, 1) << text;
        EXPECT_NEAR((100 - ends[i]) / spacing, static_cast<float>(counted), 1e-3f) << text;
    }
    EXPECT_EQ(ends.back(), 100.0f);

    // Tabs advance and draw nothing.
    const std::vector<std::uint32_t> tabs = draw_into(target, [&] {
        OGL_set_ortho(0, text_width, 0, text_height, -1, 1);
        OGL_reset_transforms();
        font.draw_run(51, 22, 10, 50, "\t\t\t", nullptr, 0, 9999, 0, 1, 0, 0, 0);
    });
    EXPECT_TRUE(std::all_of(tabs.begin(), tabs.end(), is_clear));
}

TEST_F(DrawingOnLavapipe, TextQueuedBeforeTheAtlasGrowsKeepsItsGlyphs)
{
    const vk_offscreen_target target = make_drawing_target(fmt::bridge_rgba, 1, 0, text_width, text_height);
    auto draw = [&](bool then_grow) {
        table_fonts fonts;
        return draw_into(target, [&] {
            OGL_set_ortho(0, text_width, 0, text_height, -1, 1);
            OGL_reset_transforms();
            fonts.body.begin_batch(51, 22, 1.0f, false);
            fonts.body.draw_run(51, 22, 8, 80, "Skyloom", nullptr, 0, 9999, 0, 1, 0, 0, 0);
            // Hundreds of new glyphs: the atlas takes new rows mid-batch.
            const int height = fonts.body.atlas_height();
            if (then_grow)
                fonts.body.draw_run(51, 22, 8, 40, "安装程序正在下载文件请稍候一二三四五六七八九十百千万亿", nullptr, 0, 9999,
                                    0, 1, 0, 0, 0);
            EXPECT_EQ(fonts.body.atlas_height() > height, then_grow);
            fonts.body.end_batch();
        });
    };
    const std::vector<std::uint32_t> alone = draw(false);
    const std::vector<std::uint32_t> grown = draw(true);
    for (int y = 70; y < 100; ++y)
        for (int x = 0; x < text_width; ++x)
            ASSERT_EQ(pixel_at(grown, text_width, text_height, x, y), pixel_at(alone, text_width, text_height, x, y))
                    << x << ", " << y;
}

// The first entry of a translation file: its English text and its translation.
std::pair<std::string, std::string> first_entry(const lang_info& row)
{
    std::string name = row.translation_resource ? row.translation_resource : "RESOURCE:Chinese.txt";
    GUI_RES_strip_prefix(name);
    int size = 0;
    const unsigned char* bytes = GUI_RES_find(name, &size);
    if (!bytes)
        return {};
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
    const std::size_t start = text.find("\nSTRING ");
    const std::size_t end = text.find('\n', start + 1);
    const std::string entry = text.substr(start + 8, end - start - 8);
    const std::size_t separator = entry.find("====");
    return {entry.substr(0, separator), entry.substr(separator + 4)};
}

TEST_F(DrawingOnLavapipe, EachLanguageShowsItsNameAndATranslationInTheBodyFont)
{
    table_fonts fonts;
    OGL_font& font = fonts.body;
    constexpr int width = 420, height = 11 * 2 * 20 + 8;
    struct line {
        std::string text;
        float x, y;
    };
    std::vector<line> lines;
    for (int i = 0; i < lang_count; ++i) {
        const auto [english, translated] = first_entry(lang_info_row(i));
        ASSERT_FALSE(english.empty()) << i;
        const float y = static_cast<float>(height - 20 - 40 * i);
        lines.push_back({lang_menu_text(i), 8, y});
        lines.push_back({lang_info_row(i).translation_resource ? translated : english, 24, y - 20});
    }
    const vk_offscreen_target target = make_drawing_target(fmt::bridge_rgba, 1, 0, width, height);
    const std::vector<std::uint32_t> pixels = draw_into(target, [&] {
        OGL_set_ortho(0, width, 0, height, -1, 1);
        OGL_reset_transforms();
        OGL_draw_context& context = OGL_ui_draw_context();
        OGL_draw_context::init(context);
        context.reset_to_default_state();
        for (const line& l : lines)
            context.draw_string(1, &font, 51, 22, l.x, l.y, l.text, 0, 9999, 0, 1.0f);
        context.flush_all();
    });
    EXPECT_TRUE(png_write_rgba(golden_output_folder() + "languages.png", as_image(pixels, width, height)));
    for (const line& l : lines) {
        // Ink in the line's box, and none of it from the replacement glyph.
        const int right = static_cast<int>(l.x + font.measure_string(l.text));
        EXPECT_LT(right, width) << l.text;
        int ink = 0;
        for (int y = static_cast<int>(l.y - font.get_descent()); y < static_cast<int>(l.y + font.get_ascent()); ++y)
            for (int x = static_cast<int>(l.x); x < std::min(right, width); ++x)
                ink += !is_clear(pixel_at(pixels, width, height, x, y));
        EXPECT_GT(ink, 20) << l.text;
        for (std::size_t at = 0; at < l.text.size();)
            EXPECT_GE(font.face_holding(utf8_next_code_point(l.text, at)), 0) << l.text;
    }
}

} // namespace
