// Render passes, framebuffers and their attachments on Mesa's software
// driver, with the validation layer on: offscreen framebuffers made through
// the device and a storage provider, passes begun and ended through the
// command executor, and the attachments read back.
//
// Sections: passes begun directly (PassesOnLavapipe: clears, blends compared
// with reference images, per-draw constants, dynamic depth, threads, load and
// store, multisampling, mips, sampled attachments, render areas, cube depth);
// passes made from pass descriptions (DescribedPassesOnLavapipe); fatal
// mistakes and draw-time misses (the death tests at the end).
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_state_binding.h"
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_buffer.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/Vulkan/vk_test_shader.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/job_test_support.h"
#include "support/death_test_folder.h"
#include "support/test_shaders.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;

// Builds the description of one square-or-rectangular image for a framebuffer or a texture. A
// sample count above 1 selects the multisampled 2D type, so image_desc(rgba8, 4, 4, 0, 4) gives a
// 4-sample image whose usage is render_target alone.
gfx_texture_desc image_desc(fmt format, std::int32_t width, std::int32_t height, std::uint32_t usage,
                            std::uint32_t samples = 1)
{
    gfx_texture_desc desc;
    desc.type = samples > 1 ? gfx_texture_2d_multisample : gfx_texture_2d;
    desc.format = format;
    // render_target is always added, so every image made here can be bound as an attachment even
    // when the caller passes a usage of 0.
    desc.usage = usage | gfx_texture_usage::render_target;
    desc.width = width;
    desc.height = height;
    desc.samples = samples;
    return desc;
}

// Usage added to every image a test later reads back with copy_out.
constexpr std::uint32_t readable = gfx_texture_usage::copy_source;

// Packs four 8-bit channels with red in bits 0-7 and alpha in bits 24-31, e.g. rgba(64, 128, 191,
// 255) is 0xFFBF8040. This is the order in which the tests compare rgba8 texels read back as
// 32-bit words. A value above 255 would spill into the next channel; every caller stays within
// 0..255.
std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Fixture for passes begun directly on the device. device, commands, transfers, begin_commands,
// copy_out and finish come from vk_gpu_test; the helpers here only build passes and framebuffers
// and run empty passes.
class PassesOnLavapipe : public vk_gpu_test {
protected:
    gfx_object_handle<gfx_render_pass> make_pass(const gfx_render_pass_format_desc& desc)
    {
        // A format-only pass: its load and store ops act whenever it is begun on a framebuffer
        // whose images match its formats.
        return device->create_render_pass(desc, "Test pass");
    }

    // A framebuffer whose attachments have storage and views.
    gfx_object_handle<gfx_framebuffer> make_framebuffer(const gfx_render_pass_desc& desc)
    {
        // The provider gives the attachments their memory; it is dropped on return, after
        // committing, and only the framebuffer is kept.
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        gfx_object_handle<gfx_framebuffer> framebuffer = device->create_framebuffer(desc, provider.get(), "Offscreen");
        // Commits before returning, so the attachments have storage before any pass or copy uses
        // them.
        provider->commit_immediately();
        return framebuffer;
    }

    // Begins and ends the pass with no draw in between, so only the load, clear and store
    // operations touch the attachments. Only the first colour slot's clear colour is set; the
    // others keep the defaults of gfx_render_pass_begin_desc.
    void run_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer, const float (&clear)[4],
                  float depth_clear = 1.0f)
    {
        gfx_render_pass_begin_desc begin;
        // `clear` is a reference to a float array, so sizeof gives all 16 bytes of the four
        // floats.
        std::memcpy(begin.clear_colors[0], clear, sizeof clear);
        begin.depth_clear = depth_clear;
        commands->begin_render_pass(pass, framebuffer, begin, "test pass");
        commands->end_render_pass();
    }
};

using PassesOnLavapipeDeathTest = PassesOnLavapipe;

// Colour slot 0 is rgba8 with the given ops and a last field of 0; depth is depth32f, always
// cleared and stored, so both attachments hold known values after any pass.
gfx_render_pass_format_desc color_depth_pass(std::uint32_t load_op, std::uint32_t store_op)
{
    gfx_render_pass_format_desc desc;
    desc.color[0] = {fmt::rgba8, load_op, store_op, 0};
    desc.depth_stencil_format = fmt::depth32f;
    desc.depth_load_op = gfx_load_op_clear;
    desc.depth_store_op = gfx_store_op_store;
    return desc;
}

// Square images matching color_depth_pass, both readable so the tests can copy them out.
gfx_render_pass_desc color_depth_framebuffer(std::int32_t size)
{
    gfx_render_pass_desc desc;
    desc.color[0].image = image_desc(fmt::rgba8, size, size, readable);
    desc.depth.image = image_desc(fmt::depth32f, size, size, readable);
    return desc;
}

// The clear colour (0.25, 0.5, 0.75, 1.0) becomes 8-bit texels by scaling by 255 and rounding:
// 63.75 to 64, 127.5 to 128, 191.25 to 191 and 255.
TEST_F(PassesOnLavapipe, AClearedColourAndDepthReadBack)
{
    auto pass = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_store));
    auto framebuffer = make_framebuffer(color_depth_framebuffer(8));
    begin_commands();
    // Depth is reversed: the description's 0.25 reaches the image as 0.75.
    run_pass(pass.get(), framebuffer.get(), {0.25f, 0.5f, 0.75f, 1.0f}, 0.25f);
    // The copies are only recorded here; their data can be read only after finish().
    auto color = copy_out(framebuffer->get_output_attachment(0));
    auto depth = copy_out(framebuffer->get_depth_attachment());
    finish();

    const std::vector<std::uint32_t> pixels = words(*color);
    // An 8 x 8 target gives 64 words; the first and last texels show the clear covered the whole
    // image.
    ASSERT_EQ(pixels.size(), 64u);
    EXPECT_EQ(pixels.front(), rgba(64, 128, 191, 255));
    EXPECT_EQ(pixels.back(), rgba(64, 128, 191, 255));
    float depth_value = 0.0f;
    // Reads the first texel of the depth copy as a 32-bit float, the depth32f layout.
    std::memcpy(&depth_value, depth->mapped_address(0), sizeof depth_value);
    EXPECT_FLOAT_EQ(depth_value, 0.75f);
}

// An opaque triangle of three vertex colours, then a half-transparent red one
// over it and over the clear colour, drawn through the records into an
// offscreen target and compared with its reference picture.
TEST_F(PassesOnLavapipe, ABlendedTriangleOverAShadedOneAndTheClearColour)
{
    // A 64 x 48 offscreen target; the centre sampled below is (32, 24).
    vk_offscreen_target target = make_target(64, 48);
    // Triangles, no culling, blend mode 1 ("blend"), depth none, rgba written.
    const std::uint32_t state_word = 3u | (1u << gfx_state_word::blend_mode_shift) |
                                     (0xfu << gfx_state_word::color_mask_shift);
    // Position (2 floats) at location 0, colour (4 floats) at location 1.
    vk_test_graphics_shader shader(*device, test_shader_code("colour.vert"), test_shader_code("colour.frag"), 0x42);
    // One pipeline is built: the state word above with a second field of 0, against the target's
    // rendering info. A draw in any other state has no pipeline.
    shader.build({{state_word, 0}}, target.pass->get_rendering_info());
    // Six floats per vertex: x and y, then red, green, blue and alpha, matching the colour
    // shader's two inputs.
    const float vertices[6][6] = {// red, green and blue corners, at the left and the top
                                  {-0.8f, 0.9f, 1.0f, 0.0f, 0.0f, 1.0f},
                                  {0.2f, 0.9f, 0.0f, 1.0f, 0.0f, 1.0f},
                                  {-0.3f, -0.3f, 0.0f, 0.0f, 1.0f, 1.0f},
                                  // half-transparent red over the middle
                                  {-0.5f, -0.5f, 1.0f, 0.0f, 0.0f, 0.5f},
                                  {0.5f, -0.5f, 1.0f, 0.0f, 0.0f, 0.5f},
                                  {0.0f, 0.75f, 1.0f, 0.0f, 0.0f, 0.5f}};
    // 6 vertices of 6 floats make a 144-byte host-visible buffer, filled through its mapping.
    gfx_object_handle<gfx_transfer_buffer> vertex_buffer = transfers->create_transfer_buffer(
        gfx_buffer_usage::vertex, 0, sizeof vertices, "Triangles");
    std::memcpy(vertex_buffer->mapped_address(0), vertices, sizeof vertices);

    // Drawn through the records: the draw-time binding binds the pipeline of
    // the state word, the viewport and the dynamic state.
    gfx_vk_command_buffer& buffer = begin_commands();
    // Clears to opaque blue; the corner check and the blend in the centre both rely on this
    // colour.
    begin_pass(target, {0.0f, 0.0f, 1.0f, 1.0f});
    // The record's layout value matches the one given to the shader's constructor; a different
    // layout finds no shader variant at draw time.
    buffer.encode(gfx_cmd_bind_vertex_buffer_record{{0x42, 0}, vertex_buffer->get_memory_ref()});
    buffer.encode(gfx_cmd_bind_shader_record{shader.get()});
    buffer.encode(gfx_cmd_set_cull_enable_record{false});
    // Six vertices as one instance make the two triangles, the opaque one first so the red one
    // blends over it.
    buffer.encode(gfx_cmd_draw_record{gfx_primitive_type::triangles, 0, 6, 1, 0});
    commands->end_render_pass();
    const rgba_image picture = read_back(target);

    // Source alpha 0.5 over the clear colour: half red, half blue.
    const std::uint8_t* centre = picture.at(32, 24);
    // The red triangle has alpha 0.5 over blue: red is 0.5 * 255 = 127.5 and blue is 0.5 * 255 =
    // 127.5, so either rounding of 128 is accepted.
    EXPECT_NEAR(centre[0], 128, 1);
    EXPECT_EQ(centre[1], 0);
    EXPECT_NEAR(centre[2], 128, 1);
    // A corner pixel covered by neither triangle keeps the clear colour exactly.
    const std::uint8_t* corner = picture.at(63, 0);
    EXPECT_EQ(rgba(corner[0], corner[1], corner[2], corner[3]), rgba(0, 0, 255, 255)) << "the clear colour";
    // The whole picture is compared with the stored reference image.
    EXPECT_TRUE(golden_matches("gfx/Vulkan/pass_blended_triangles", picture));
}

namespace {

// The drawing layer's per-thread state as the draw-time binding reads it:
// transform constants in a streaming constant buffer, uploaded on request,
// and an environment constant buffer.
class uploading_drawing_state final : public gfx_drawing_state_hook {
public:
    // The factory backs the streaming buffer of transform constants; the environment buffer is
    // only pointed to and must outlive this object.
    uploading_drawing_state(gfx_buffer_factory* factory, gfx_buffer* environment)
        : m_transforms(factory, gfx_buffer_usage::constant), m_environment(environment)
    {
    }

    void on_render_pass_entered() override {}
    void on_env_constants_changed() override {}
    // A single view, so one set of transform constants serves each draw.
    std::uint32_t view_count() override { return 1; }
    void set_y_up(bool y_up) override { m_y_up = y_up; }
    // The binding reads these flags to decide what to upload and then clears them; the test also
    // sets them to fake a change.
    std::uint32_t flags() override { return m_flags; }
    void set_flags(std::uint32_t flags) override { m_flags = flags; }
    bool y_up() override { return m_y_up; }
    gfx_buffer_streaming* transform_buffer() override { return &m_transforms; }
    // Writes the 16 bytes of `colour` into a fresh slice of the streaming buffer and counts the
    // call, so the test can see how often the binding asked for an upload.
    void update_transform_buffer() override
    {
        std::memcpy(m_transforms.map(sizeof colour), colour, sizeof colour);
        m_transforms.unmap();
        ++uploads;
    }
    gfx_buffer* environment_buffer() override { return m_environment; }

    // The colour the transforms slot carries to the shader; its red channel becomes the red of the
    // picture.
    float colour[4] = {};
    int uploads = 0;

private:
    gfx_constant_buffer_streaming m_transforms;
    gfx_buffer* m_environment;
    // Starting with this flag makes the first draw upload the transforms.
    std::uint32_t m_flags = gfx_drawing_flags::transforms_never_uploaded;
    bool m_y_up = false;
};

// A block of float4 values in a host-visible buffer of the given usage.
gfx_object_handle<gfx_transfer_buffer> float4_buffer(gfx_transfer_coordinator& transfers, std::uint32_t usage,
                                                     std::initializer_list<float> values, const char* name)
{
    // Sixteen bytes hold exactly four floats; every caller passes four values, copied into the
    // mapped memory at offset 0.
    gfx_object_handle<gfx_transfer_buffer> buffer = transfers.create_transfer_buffer(usage, 0, 16, name);
    std::memcpy(buffer->mapped_address(0), std::data(values), 16);
    return buffer;
}

} // namespace

// The per-draw constants set (transforms, global constants, environment
// constants, the storage buffer of the bind record) reaches the shader: each
// source gives one channel of the colour. It is written once per change:
// pushed when the device pushes descriptors, else written and bound as a set.
TEST_F(PassesOnLavapipe, PerDrawConstantsReachTheShaderAndAreWrittenAgainOnlyWhenOneChanges)
{
    // An 8 x 8 colour and depth framebuffer; the shader writes every pixel, so three samples stand
    // for all of it.
    auto pass = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_store));
    auto framebuffer = make_framebuffer(color_depth_framebuffer(8));

    // A layout of four bindings for both stages: three uniform buffers, then a storage buffer, one
    // for each channel of the output colour.
    gfx_shader_layout_desc desc;
    const gfx_binding_type types[4] = {gfx_binding_uniform_buffer, gfx_binding_uniform_buffer,
                                       gfx_binding_uniform_buffer, gfx_binding_storage_buffer};
    // Binding i uses slot i and a data offset of 8 * i, so the four bindings sit at offsets 0, 8,
    // 16 and 24.
    for (std::uint32_t i = 0; i < 4; ++i) {
        gfx_shader_binding_desc binding;
        binding.name = "constants";
        binding.type = types[i];
        binding.binding = i;
        binding.count = 1;
        binding.first_slot = i;
        binding.data_offset = 8 * i;
        binding.stage_mask = gfx_stage_vertex | gfx_stage_fragment;
        desc.bindings.push_back(binding);
    }
    // Four slots in the first category, one per binding above.
    desc.max_slot = {4, 0, 0, 0};
    // Set 0 is the module's push set.
    gfx_shader_instance instance;
    // The layout is made directly from the description and handed to the instance.
    instance.layout = gfx_object_handle<gfx_descriptor_set_layout>(
        new gfx_vk_descriptor_set_layout(device, {1, 0, VK_PIPELINE_BIND_POINT_GRAPHICS}, desc));
    // The update template for set 0 covers bindings 0 to 3, so one write or push updates the whole
    // set at once.
    instance.templates[0] = device->create_descriptor_set_update_template(instance.layout, {0, {0, 1, 2, 3}});

    // The fragment shader sums its four inputs, so each channel of the result shows whether one
    // source arrived.
    vk_test_graphics_shader shader(*device, test_shader_code("position.vert"), test_shader_code("uniform_sum.frag"), 0x2,
                                   &instance);
    // Triangles, no culling, no blending, rgba written.
    const std::uint32_t state_word = 3u | (0xfu << gfx_state_word::color_mask_shift);
    // Triangles without blending, rgba written: the one pipeline the later draws use.
    shader.build({{state_word, 0}}, pass->get_rendering_info());

    // One triangle over the whole target.
    const float vertices[3][2] = {{-1.0f, -1.0f}, {3.0f, -1.0f}, {-1.0f, 3.0f}};
    // Three vertices of two floats, written through the mapping.
    gfx_object_handle<gfx_transfer_buffer> vertex_buffer =
        transfers->create_transfer_buffer(gfx_buffer_usage::vertex, 0, sizeof vertices, "Triangle");
    std::memcpy(vertex_buffer->mapped_address(0), vertices, sizeof vertices);
    // Blue channel 0.25 gives 0.25 * 255 = 63.75, so 64 within one.
    auto environment = float4_buffer(*transfers, gfx_buffer_usage::constant, {0.0f, 0.0f, 0.25f, 0.0f}, "Environment");
    // Alpha 1.0 gives 255 in the fourth channel.
    auto storage = float4_buffer(*transfers, gfx_buffer_usage::storage, {0.0f, 0.0f, 0.0f, 1.0f}, "Storage");
    // Same contents as the first storage buffer: the picture stays the same, but binding it must
    // still cause a new write.
    auto other_storage = float4_buffer(*transfers, gfx_buffer_usage::storage, {0.0f, 0.0f, 0.0f, 1.0f}, "Storage 2");
    // The device serves as the buffer factory for the transform constants.
    uploading_drawing_state state(device, environment.get());
    // Red 1.0 in the transforms gives 255 in the first channel.
    state.colour[0] = 1.0f;
    // From here the draw-time binding reads this object as the thread's drawing state; the
    // returned object is held for the rest of the test.
    auto drawing_state = gfx_drawing_state_source.fill_for_test([&state] { return &state; });
    // Global constant 0.5 in the second channel gives 127.5, so 128 within one; marking it dirty
    // makes the first draw upload it and clear the mark.
    gfx_env_constant_block& globals = gfx_env_constants();
    globals.values[0][1] = 0.5f;
    globals.dirty = true;

    // A device that pushes descriptors counts pushes; otherwise set binds are counted. Only the
    // matching counter is compared.
    const bool pushes = device->has_push_descriptors();
    const float pushes_before = gfx_vk_descriptors_bind_count_push.get_float();
    const float set_binds_before = gfx_vk_descriptors_bind_count_sets.get_float();
    // Returns how many writes the current path made since the test began, counted from the
    // readings taken just above.
    auto writes = [&] {
        return pushes ? gfx_vk_descriptors_bind_count_push.get_float() - pushes_before
                      : gfx_vk_descriptors_bind_count_sets.get_float() - set_binds_before;
    };
    const gfx_cmd_draw_record draw{gfx_primitive_type::triangles, 0, 3, 1, 0};

    gfx_vk_command_buffer& buffer = begin_commands();
    gfx_render_pass_begin_desc begin;
    // Default begin settings; the shader covers every pixel, so the clear colour is never seen.
    commands->begin_render_pass(pass.get(), framebuffer.get(), begin, "constants");
    buffer.encode(gfx_cmd_bind_vertex_buffer_record{{0x2, 0},
                                                    vertex_buffer->get_memory_ref()});
    buffer.encode(gfx_cmd_bind_shader_record{shader.get()});
    buffer.encode(gfx_cmd_set_cull_enable_record{false});
    buffer.encode(gfx_cmd_set_blend_enable_record{false});
    // The storage buffer must be bound before the first draw so the first write already includes
    // it.
    buffer.encode(gfx_cmd_bind_storage_buffer_record{storage->get_memory_ref()});
    buffer.encode(draw);
    // The first draw writes the set once, uploads the transforms because of the starting flag, and
    // clears the dirty globals.
    EXPECT_EQ(writes(), 1.0f);
    EXPECT_EQ(state.uploads, 1) << "the transforms had never been uploaded";
    EXPECT_EQ(state.flags(), 0u) << "the binding clears the flags it acted on";
    EXPECT_FALSE(globals.dirty);
    // Same buffers, flags and globals as the last draw, so nothing is written.
    buffer.encode(draw);
    EXPECT_EQ(writes(), 1.0f) << "nothing changed";
    // A new storage buffer alone is enough to write the set again.
    buffer.encode(gfx_cmd_bind_storage_buffer_record{other_storage->get_memory_ref()});
    buffer.encode(draw);
    EXPECT_EQ(writes(), 2.0f) << "a new storage buffer";
    // Only this flag is set, so the set is written again but the transforms are not uploaded a
    // second time.
    state.set_flags(gfx_drawing_flags::env_constants_changed);
    buffer.encode(draw);
    EXPECT_EQ(writes(), 3.0f) << "the environment constants changed";
    EXPECT_EQ(state.uploads, 1);
    commands->end_render_pass();
    auto color = copy_out(framebuffer->get_output_attachment(0));
    finish();
    // Resets the shared global block so its 0.5 does not reach later tests.
    globals = gfx_env_constant_block{};

    const std::vector<std::uint32_t> pixels = words(*color);
    ASSERT_EQ(pixels.size(), 64u);
    // Takes channel `index` of a packed texel: 0 is red, 3 is alpha.
    auto channel = [](std::uint32_t pixel, int index) { return static_cast<int>((pixel >> (8 * index)) & 0xff); };
    // The first texel, texel (4, 4) at index 36, and the last one.
    for (std::uint32_t pixel : {pixels.front(), pixels[4 * 8 + 4], pixels.back()}) {
        EXPECT_EQ(channel(pixel, 0), 255) << "transforms";
        EXPECT_NEAR(channel(pixel, 1), 128, 1) << "global constants";
        EXPECT_NEAR(channel(pixel, 2), 64, 1) << "environment constants";
        EXPECT_EQ(channel(pixel, 3), 255) << "storage buffer";
    }
}

// Two draws through real pipelines, with the calls recorded instead of sent:
// the pipeline is looked up and bound once; with extended dynamic state a
// depth-mode change between the draws only sets the depth state again.
TEST_F(PassesOnLavapipe, ADepthChangeBetweenDrawsKeepsThePipelineWithExtendedDynamicState)
{
    // Without extended dynamic state a depth change needs another pipeline, so the expectations
    // below do not apply.
    if (!device->has_extended_dynamic_state())
        GTEST_SKIP() << "the device has no extended dynamic state";
    auto pass = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_store));
    auto framebuffer = make_framebuffer(color_depth_framebuffer(8));
    vk_test_graphics_shader shader(*device, test_shader_code("colour.vert"), test_shader_code("colour.frag"), 0x42);
    // Depth none in the state word, so the first draw turns the depth test off.
    const std::uint32_t state_word = 3u | (0xfu << gfx_state_word::color_mask_shift);
    shader.build({{state_word, 0}}, pass->get_rendering_info());

    gfx_vk_command_buffer& buffer = begin_commands();
    // Created after begin_commands, so it captures the calls of both draws in `calls`.
    vk_fake_commands recorded;
    commands->begin_render_pass(pass.get(), framebuffer.get(), gfx_render_pass_begin_desc{}, "depth");
    buffer.encode(gfx_cmd_bind_vertex_buffer_record{{0x42, 0}, {}});
    buffer.encode(gfx_cmd_bind_shader_record{shader.get()});
    buffer.encode(gfx_cmd_set_cull_enable_record{false});
    buffer.encode(gfx_cmd_set_blend_enable_record{false});
    const gfx_cmd_draw_record draw{gfx_primitive_type::triangles, 0, 3, 1, 0};
    buffer.encode(draw);
    // The first draw binds the one pipeline and sets the depth test off as dynamic state.
    EXPECT_EQ(recorded.of("vkCmdBindPipeline").size(), 1u);
    EXPECT_EQ(recorded.of("vkCmdSetDepthTestEnableEXT"), std::vector<std::string>{"vkCmdSetDepthTestEnableEXT 0"});
    // Cleared so the next check sees only the calls of the second draw.
    recorded.calls.clear();
    // As the expected calls show, depth mode 2 turns on both depth test and depth write.
    buffer.encode(gfx_cmd_set_depth_mode_record{2});
    buffer.encode(draw);
    // No vkCmdBindPipeline in the list: the pipeline stays bound and only the two depth states and
    // the draw are sent.
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"vkCmdSetDepthTestEnableEXT 1", "vkCmdSetDepthWriteEnableEXT 1",
                                                        "vkCmdDraw 3 1 0 0"}));
    commands->end_render_pass();
    finish();
}

// The draw-time binding outlives a recording thread's buffer allocators: a
// thread that leaves the device and comes back draws with a fresh upload of
// the global constant block, not through the freed allocator's slice.
TEST_F(PassesOnLavapipe, DrawingAgainAfterTheThreadLeftAndReenteredTheDevice)
{
    // The same pass, framebuffer, shader and vertex buffer serve both rounds of drawing.
    auto pass = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_store));
    auto framebuffer = make_framebuffer(color_depth_framebuffer(8));
    vk_test_graphics_shader shader(*device, test_shader_code("colour.vert"), test_shader_code("colour.frag"), 0x42);
    const std::uint32_t state_word = 3u | (0xfu << gfx_state_word::color_mask_shift);
    shader.build({{state_word, 0}}, pass->get_rendering_info());
    // Opaque green over the whole target.
    const float vertices[3][6] = {{-1.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
                                  {3.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
                                  {-1.0f, 3.0f, 0.0f, 1.0f, 0.0f, 1.0f}};
    gfx_object_handle<gfx_transfer_buffer> vertex_buffer =
        transfers->create_transfer_buffer(gfx_buffer_usage::vertex, 0, sizeof vertices, "Triangle");
    std::memcpy(vertex_buffer->mapped_address(0), vertices, sizeof vertices);

    // Records, submits and reads back a full pass each time, so the second call starts a fresh
    // command buffer after the thread came back.
    auto draw = [&] {
        gfx_vk_command_buffer& buffer = begin_commands();
        commands->begin_render_pass(pass.get(), framebuffer.get(), gfx_render_pass_begin_desc{}, "again");
        buffer.encode(gfx_cmd_bind_vertex_buffer_record{{0x42, 0},
                                                        vertex_buffer->get_memory_ref()});
        buffer.encode(gfx_cmd_bind_shader_record{shader.get()});
        buffer.encode(gfx_cmd_set_cull_enable_record{false});
        buffer.encode(gfx_cmd_set_blend_enable_record{false});
        buffer.encode(gfx_cmd_draw_record{gfx_primitive_type::triangles, 0, 3, 1, 0});
        commands->end_render_pass();
        auto color = copy_out(framebuffer->get_output_attachment(0));
        finish();
        return words(*color);
    };
    // Index 27 is texel (3, 3) of the 8 x 8 target, inside the triangle that covers the whole
    // target.
    EXPECT_EQ(draw()[27], rgba(0, 255, 0, 255));
    // Leaving the device frees the thread's buffer allocators; re-entering gives new ones, which
    // the second draw must use.
    device->clear_current();
    device->make_current();
    EXPECT_EQ(draw()[27], rgba(0, 255, 0, 255));
}

// Both passes share one framebuffer: the first clears it to red, the second loads it.
TEST_F(PassesOnLavapipe, LoadOpLoadKeepsTheContentsOfTheLastPass)
{
    auto clearing = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_store));
    auto loading = make_pass(color_depth_pass(gfx_load_op_load, gfx_store_op_store));
    auto framebuffer = make_framebuffer(color_depth_framebuffer(4));
    begin_commands();
    // Clears all 16 texels of the 4 x 4 image to red and stores them.
    run_pass(clearing.get(), framebuffer.get(), {1.0f, 0.0f, 0.0f, 1.0f});
    run_pass(loading.get(), framebuffer.get(), {0.0f, 1.0f, 0.0f, 1.0f}); // its clear colour is not used
    auto color = copy_out(framebuffer->get_output_attachment(0));
    finish();
    EXPECT_EQ(words(*color), std::vector<std::uint32_t>(16, rgba(255, 0, 0, 255)));
}

// Runs once with a resolve done by the rendering and once with a resolve done by a copy; both must
// leave the same colour in the output.
TEST_F(PassesOnLavapipe, MultisampledColourIsResolvedByRenderingOrByACopy)
{
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "resolved by a copy" : "resolved by the rendering");
        gfx_render_pass_format_desc pass_desc;
        pass_desc.samples = 4;
        // The last field is 1 only when the rendering does the resolve.
        pass_desc.color[0] = {fmt::rgba8, gfx_load_op_clear, gfx_store_op_store, std::uint8_t(manual ? 0 : 1)};
        auto pass = make_pass(pass_desc);
        gfx_render_pass_desc desc;
        // Four samples and no readable usage: the multisampled image is never copied out, only its
        // resolve target.
        desc.color[0].image = image_desc(fmt::rgba8, 4, 4, 0, 4);
        // The manual-resolve flag matches the pass's last field, so the two always agree.
        desc.color[0].flags = manual ? gfx_attachment_flags::manual_resolve : 0;
        desc.resolve[0].image = image_desc(fmt::rgba8, 4, 4, readable);
        auto framebuffer = make_framebuffer(desc);
        // With a resolve target the output attachment is the resolved image, not the multisampled
        // colour attachment.
        ASSERT_NE(framebuffer->get_output_attachment(0), framebuffer->get_color_attachment(0));
        begin_commands();
        run_pass(pass.get(), framebuffer.get(), {0.0f, 1.0f, 1.0f, 1.0f});
        auto resolved = copy_out(framebuffer->get_output_attachment(0));
        finish();
        // Cyan (0, 1, 1, 1) in all 16 texels, whichever way it was resolved.
        EXPECT_EQ(words(*resolved), std::vector<std::uint32_t>(16, rgba(0, 255, 255, 255)));
    }
}

TEST_F(PassesOnLavapipe, StoreForSamplingWithMipsLeavesLevelOneAsTheAverages)
{
    // Level 0 is uploaded (a 4 x 4 pattern), loaded by the pass and stored
    // for sampling with its mip chain made.
    gfx_render_pass_format_desc pass_desc;
    // Loading keeps the uploaded level 0; storing for sampling makes the mip chain and leaves the
    // image ready for shaders.
    pass_desc.color[0] = {fmt::rgba8, gfx_load_op_load, gfx_store_op_store_sampled, 0};
    auto pass = make_pass(pass_desc);
    gfx_render_pass_desc desc;
    desc.color[0].image = image_desc(fmt::rgba8, 4, 4, readable | gfx_texture_usage::sampled |
                                                           gfx_texture_usage::copy_destination);
    // A mipmapped 4 x 4 image has levels of 4, 2 and 1 texels per side, hence three levels.
    desc.color[0].image.mipmapped = 1;
    desc.color[0].flags = gfx_attachment_flags::generate_mips;
    auto framebuffer = make_framebuffer(desc);
    // The backend's attachment type, needed for its level count and its image.
    auto* attachment = static_cast<gfx_vk_framebuffer_attachment*>(framebuffer->get_output_attachment(0));
    ASSERT_EQ(attachment->level_count(), 3u);

    // Red is x * 60 (0 to 180), green is y * 40 (0 to 120), blue is 200 on texels where x + y is
    // odd: a pattern whose 2 x 2 averages differ per channel.
    std::vector<std::uint32_t> pattern(16);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            pattern[y * 4 + x] = rgba(x * 60, y * 40, (x + y) % 2 ? 200 : 0, 255);
    gfx_object_handle<gfx_transfer_buffer> upload =
        transfers->create_transfer_buffer(gfx_buffer_usage::storage, 0, 64, "Pattern");
    std::memcpy(upload->mapped_address(0), pattern.data(), 64);

    gfx_vk_command_buffer& buffer = begin_commands();
    gfx_vk_image& image = *attachment->get_image();
    // The image must be in the transfer destination layout before the copy into it.
    gfx_vk_transition_span(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true, {});
    // Flushes the queued barrier so it is recorded before the copy below.
    buffer.flush_barriers();
    VkBufferImageCopy region{};
    // Colour aspect, level 0, layer 0, one layer; the zero row length and height in the region
    // mean tightly packed rows.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vkCmdCopyBufferToImage(buffer.get_vk_command_buffer(), static_cast<gfx_vk_transfer_buffer*>(upload.get())->vk_buffer(),
                           image.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The load op keeps the uploaded texels, so the clear colour is never applied.
    run_pass(pass.get(), framebuffer.get(), {0.0f, 0.0f, 0.0f, 0.0f});
    // After storing for sampling the image waits in the shader-read layout.
    EXPECT_EQ(image.layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Level 1 of the attachment, 2 x 2 texels.
    auto level1 = copy_out(attachment, 1);
    finish();

    const std::vector<std::uint32_t> got = words(*level1);
    ASSERT_EQ(got.size(), 4u);
    // Each level-1 texel is the average of a 2 x 2 block. For texel (0, 0): red (0 + 60 + 0 + 60)
    // / 4 = 30, green (0 + 0 + 40 + 40) / 4 = 20, blue (0 + 200 + 200 + 0) / 4 = 100. The integer
    // division truncates, so a tolerance of one allows for the driver's rounding.
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) {
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                std::uint32_t sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                        sum += (pattern[(y * 2 + dy) * 4 + x * 2 + dx] >> (channel * 8)) & 0xff;
                const int expected = static_cast<int>(sum / 4);
                const int actual = static_cast<int>((got[y * 2 + x] >> (channel * 8)) & 0xff);
                EXPECT_NEAR(actual, expected, 1) << "texel " << x << "," << y << " channel " << channel;
            }
        }
    }
}

TEST_F(PassesOnLavapipe, SampledAttachmentsAreMadeAvailableClearedAndReadable)
{
    gfx_render_pass_desc desc;
    // Sampled and readable: it must be moved to the shader-read layout and cleared.
    desc.color[0].image = image_desc(fmt::rgba8, 4, 4, readable | gfx_texture_usage::sampled);
    desc.color[1].image = image_desc(fmt::rgba8, 4, 4, readable); // not sampled: left alone
    // A sampled depth image waits in the read-only depth layout, not the colour one.
    desc.depth.image = image_desc(fmt::depth32f, 4, 4, readable | gfx_texture_usage::sampled);
    auto framebuffer = make_framebuffer(desc);
    // Records the work that makes the sampled attachments usable by shaders.
    framebuffer->make_available_for_consumption();
    // Submits the recorded work, waits for the device and polls, so the layouts below reflect work
    // that has finished.
    transfers->flush();
    device->wait_idle();
    device->poll();
    auto layout_of = [&](gfx_bindable_image* image) {
        return static_cast<gfx_vk_framebuffer_attachment*>(image)->get_image()->layout();
    };
    EXPECT_EQ(layout_of(framebuffer->get_color_attachment(0)), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Attachment 1 is not sampled, so it is never touched and keeps the undefined layout.
    EXPECT_EQ(layout_of(framebuffer->get_color_attachment(1)), VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(layout_of(framebuffer->get_depth_attachment()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);

    begin_commands();
    auto color = copy_out(framebuffer->get_color_attachment(0));
    finish();
    // The made-available colour attachment reads back as zero in all 16 texels.
    EXPECT_EQ(words(*color), std::vector<std::uint32_t>(16, 0u));
}

TEST_F(PassesOnLavapipe, RenderAreaAndExtentOfAFramebuffer)
{
    gfx_render_pass_desc desc;
    // Usage 0 leaves only render_target; these images are only measured, never drawn into.
    desc.color[0].image = image_desc(fmt::rgba8, 800, 600, 0);
    desc.color[2].image = image_desc(fmt::rgba8, 16, 16, 0); // after a gap: not part of the framebuffer
    desc.depth.image = image_desc(fmt::depth32f, 1024, 512, 0);
    // With no storage provider the attachments get no memory, as the last check shows.
    gfx_object_handle<gfx_framebuffer> framebuffer = device->create_framebuffer(desc, nullptr, "Sizes");
    // The render area takes the smallest width and height: width min(800, 1024) = 800, height
    // min(600, 512) = 512. The 16 x 16 image in slot 2 does not shrink it.
    EXPECT_EQ(framebuffer->get_render_area(), (gfx_rect2d{0, 0, 800, 512}));
    EXPECT_EQ(framebuffer->get_color_attachment(2), nullptr);
    // The extent follows the first colour attachment, 800 x 600 with one layer, not the render
    // area.
    const gfx_framebuffer_extent extent = framebuffer->get_extent();
    EXPECT_EQ(extent.width, 800u);
    EXPECT_EQ(extent.height, 600u);
    EXPECT_EQ(extent.layers, 1u);
    EXPECT_FALSE(framebuffer->get_color_attachment(0)->has_storage());
}

TEST_F(PassesOnLavapipe, PerLayerTargetsOfACubeDepthHaveTheirOwnDepthViews)
{
    gfx_render_pass_desc desc;
    // A cube of six 8 x 8 faces; only depth, no colour.
    desc.depth.image = image_desc(fmt::depth32f, 8, 8, 0);
    desc.depth.image.type = gfx_texture_cube;
    // Per-layer targets give each face its own view record.
    desc.per_layer = 1;
    auto framebuffer = make_framebuffer(desc);
    const auto& records = static_cast<gfx_vk_framebuffer&>(*framebuffer.get()).view_records();
    ASSERT_EQ(records.size(), 6u);
    // Every record has a depth view and no two faces share one.
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_NE(records[i].depth, VK_NULL_HANDLE);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(records[i].depth, records[j].depth);
    }

    // Without per-layer targets one record covers all six faces.
    desc.per_layer = 0;
    // Same description with per-layer off.
    auto whole = make_framebuffer(desc);
    EXPECT_EQ(static_cast<gfx_vk_framebuffer&>(*whole.get()).view_records().size(), 1u);
}

// What the last vkCmdBeginRendering of the test was asked for (through
// volk's pointer, forwarded to the driver).
struct rendering_watch {
    // What one rendering attachment asked for, copied out before the driver is called.
    struct attachment {
        VkImageView view;
        VkImageLayout layout;
        VkAttachmentLoadOp load;
        VkAttachmentStoreOp store;
        VkResolveModeFlagBits resolve;
        VkClearValue clear;
    };
    // Static members, because the hook below is a lambda without captures so that it can become a
    // plain function pointer; each call of vkCmdBeginRendering replaces their contents.
    static inline std::vector<attachment> colors;
    static inline std::optional<attachment> depth;
    static inline std::optional<attachment> stencil;
    static inline VkRect2D area{};
    static inline std::uint32_t layers = 0;
    static inline int begins = 0;
    // The pointer the hook forwards to and the destructor puts back.
    static inline PFN_vkCmdBeginRendering real = nullptr;

    // Resets the count of begins, keeps the current entry point and installs the hook in its
    // place; it must run after the entry points are loaded or the kept pointer would be
    // overwritten by the loader.
    rendering_watch()
    {
        begins = 0;
        real = vkCmdBeginRendering;
        vkCmdBeginRendering = [](VkCommandBuffer commands, const VkRenderingInfo* info) {
            auto take = [](const VkRenderingAttachmentInfo& a) {
                return attachment{a.imageView, a.imageLayout, a.loadOp, a.storeOp, a.resolveMode, a.clearValue};
            };
            // Colours are rebuilt and depth and stencil reset on each call, so the members always
            // describe the latest begin.
            colors.clear();
            for (std::uint32_t i = 0; i < info->colorAttachmentCount; ++i)
                colors.push_back(take(info->pColorAttachments[i]));
            depth.reset();
            stencil.reset();
            if (info->pDepthAttachment)
                depth = take(*info->pDepthAttachment);
            if (info->pStencilAttachment)
                stencil = take(*info->pStencilAttachment);
            area = info->renderArea;
            layers = info->layerCount;
            ++begins;
            // Forwards to the driver so the rendering still happens and the read-back checks stay
            // valid.
            real(commands, info);
        };
    }
    // Puts the kept entry point back so later tests call the driver directly.
    ~rendering_watch() { vkCmdBeginRendering = real; }
};

class DescribedPassesOnLavapipe : public PassesOnLavapipe {
protected:
    // After the device has loaded its entry points.
    void SetUp() override
    {
        // The watch must be built after the base set-up, since it keeps the entry point it finds
        // at construction.
        PassesOnLavapipe::SetUp();
        watch_rendering.emplace();
    }
    void TearDown() override
    {
        // The watch is removed before the base tear-down so the original entry point is back
        // first.
        watch_rendering.reset();
        PassesOnLavapipe::TearDown();
    }

    // A texture with its storage, and an attachment with its storage.
    gfx_object_handle<gfx_texture> make_texture(const gfx_texture_desc& desc)
    {
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        // Creates the texture with memory from the provider, then commits so the texture has
        // storage before any pass uses it.
        gfx_object_handle<gfx_texture> texture = device->create_texture(desc, {}, "Target texture", provider.get(), 0);
        provider->commit_immediately();
        EXPECT_TRUE(texture->has_storage());
        return texture;
    }
    gfx_object_handle<gfx_framebuffer_attachment> make_attachment(const gfx_texture_desc& desc)
    {
        gfx_object_handle<gfx_framebuffer_attachment> attachment =
            device->create_image_attachment_with_defaults(desc, "Target attachment");
        static_cast<gfx_vk_image_attachment&>(*attachment).create_storage(nullptr);
        EXPECT_TRUE(attachment->has_storage());
        return attachment;
    }

    // Every slot starts with a clear; tests that need another load op set it afterwards.
    static gfx_pass_color_slot color_slot(gfx_bindable_image* image, std::uint32_t store_op, const float (&clear)[4])
    {
        gfx_pass_color_slot slot;
        slot.image = image;
        slot.load_op = gfx_load_op_clear;
        slot.store_op = store_op;
        std::memcpy(slot.clear_color, clear, sizeof clear);
        return slot;
    }

    // Empty until SetUp, so the hook lives exactly as long as each test.
    std::optional<rendering_watch> watch_rendering;
};

using DescribedPassesOnLavapipeDeathTest = DescribedPassesOnLavapipe;

TEST_F(DescribedPassesOnLavapipe, AViewOfATextureAndAnAttachmentAreClearedStoredAndMipped)
{
    // Sampled and mipmapped: a pass that stores it for sampling also makes its mip chain.
    gfx_texture_desc texture_desc = image_desc(fmt::rgba8, 8, 8, readable | gfx_texture_usage::sampled);
    texture_desc.mipmapped = 1;
    auto texture = make_texture(texture_desc);
    // Level 0 only: the pass renders through the view and makes the rest.
    gfx_object_handle<gfx_texture_view> level0 = texture->create_view(fmt::none, 0, 0, 1, 0, 1, false, 0);
    // An 8 x 8 colour attachment and a depth attachment of the same size, so the render area is 8
    // x 8.
    auto attachment = make_attachment(image_desc(fmt::rgba8, 8, 8, readable));
    auto depth = make_attachment(image_desc(fmt::depth32f, 8, 8, readable));

    gfx_pass_description desc;
    desc.name = "described";
    // Cleared to red, stored for sampling with its mips made from level 0.
    desc.color[0] = color_slot(level0.get(), gfx_store_op_store_sampled, {1.0f, 0.0f, 0.0f, 1.0f});
    desc.color[0].generate_mips = true;
    // Slot 1 is empty; slot 2 keeps its place.
    desc.color[2] = color_slot(attachment.get(), gfx_store_op_store, {0.0f, 1.0f, 0.0f, 1.0f});
    // A clear depth of 0.25 reaches Vulkan as 0.75.
    desc.depth = {depth.get(), gfx_load_op_clear, gfx_store_op_store, 0.25f};

    gfx_vk_command_buffer& buffer = begin_commands();
    buffer.execute_begin_render_pass(desc);
    // The smallest image is 8 x 8, so the bound render area covers all of it.
    EXPECT_EQ(buffer.bound_state().render_area, (gfx_rect2d{0, 0, 8, 8}));
    buffer.execute_end_render_pass();
    // Three colour attachments reach Vulkan: slot 1 is passed with no view so that slot 2 keeps
    // its index.
    ASSERT_EQ(rendering_watch::colors.size(), 3u);
    EXPECT_EQ(rendering_watch::colors[0].view, static_cast<gfx_vk_texture_view&>(*level0).get_view());
    EXPECT_EQ(rendering_watch::colors[1].view, VK_NULL_HANDLE);
    EXPECT_EQ(rendering_watch::colors[2].view, gfx_vk_current_image(attachment.get())->view());
    ASSERT_TRUE(rendering_watch::depth);
    EXPECT_FALSE(rendering_watch::stencil) << "depth32f has no stencil part";
    EXPECT_EQ(rendering_watch::depth->clear.depthStencil.depth, 0.75f) << "depth is reversed";
    EXPECT_EQ(rendering_watch::depth->layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // Storing for sampling leaves the texture in the shader-read layout.
    EXPECT_EQ(texture->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << "stored for sampling";
    EXPECT_EQ(level0->m_native_layout, texture->m_native_layout) << "the view keeps a copy of its image's layout";
    // A plain store leaves the attachment in its rendering layout.
    EXPECT_EQ(attachment->m_native_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) << "stored in place";

    std::vector<gfx_object_handle<gfx_transfer_buffer>> levels;
    // 8 x 8 with mips gives four levels: 8, 4, 2 and 1 texels per side.
    for (std::uint32_t level = 0; level < 4; ++level)
        levels.push_back(copy_out(texture.get(), level));
    auto green = copy_out(attachment.get());
    auto depth_out = copy_out(depth.get());
    finish();
    for (std::uint32_t level = 0; level < 4; ++level) {
        // 64, 16, 4 and 1 texels; a red clear averages to red on every level.
        const std::size_t texels = std::size_t{8u >> level} * (8u >> level);
        EXPECT_EQ(words(*levels[level]), std::vector<std::uint32_t>(texels, rgba(255, 0, 0, 255))) << "level " << level;
    }
    EXPECT_EQ(words(*green), std::vector<std::uint32_t>(64, rgba(0, 255, 0, 255)));
    float depth_value = 0.0f;
    std::memcpy(&depth_value, depth_out->mapped_address(0), sizeof depth_value);
    EXPECT_FLOAT_EQ(depth_value, 0.75f);
}

TEST_F(DescribedPassesOnLavapipe, AMultisampledPassResolvesIntoATextureOverTheSmallestAreaAndResumesLoading)
{
    // Four samples of 4 x 4 colour, resolved into a sampled texture of the same size.
    auto multisampled = make_attachment(image_desc(fmt::rgba8, 4, 4, 0, 4));
    auto resolved = make_texture(image_desc(fmt::rgba8, 4, 4, readable | gfx_texture_usage::sampled));
    // The depth image is only 4 x 2, so the render area is 4 x 2.
    auto depth = make_attachment(image_desc(fmt::depth32f, 4, 2, 0, 4));

    gfx_pass_description desc;
    desc.name = "resolved";
    desc.color[0] = color_slot(multisampled.get(), gfx_store_op_store_sampled, {0.0f, 0.0f, 1.0f, 1.0f});
    desc.color[0].resolve = resolved.get();
    // The depth clear of 1.0 reaches Vulkan as 1 - 1.0 = 0.0, as with 0.25 becoming 0.75.
    desc.depth = {depth.get(), gfx_load_op_clear, gfx_store_op_dont_care, 1.0f};

    gfx_vk_command_buffer& buffer = begin_commands();
    buffer.execute_begin_render_pass(desc);
    EXPECT_EQ(rendering_watch::area.extent.width, 4u);
    EXPECT_EQ(rendering_watch::area.extent.height, 2u) << "the smallest image's height";
    EXPECT_EQ(rendering_watch::layers, 1u);
    ASSERT_EQ(rendering_watch::colors.size(), 1u);
    // A resolve target turns on averaging for that colour slot.
    EXPECT_EQ(rendering_watch::colors[0].resolve, VK_RESOLVE_MODE_AVERAGE_BIT);
    EXPECT_EQ(rendering_watch::colors[0].load, VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(rendering_watch::depth->clear.depthStencil.depth, 0.0f) << "a clear value of 1.0 reaches Vulkan as 0.0";
    // The bound rendering info takes the four samples of the attachments.
    EXPECT_EQ(buffer.get_rendering_info().sample_count(), 4u);

    // Suspended and resumed in place: everything loads.
    commands->encode(gfx_cmd_end_rendering_record{});
    commands->encode(gfx_cmd_bridge_render_pass_record{});
    EXPECT_EQ(rendering_watch::begins, 2);
    EXPECT_EQ(rendering_watch::colors[0].load, VK_ATTACHMENT_LOAD_OP_LOAD);
    EXPECT_EQ(rendering_watch::depth->load, VK_ATTACHMENT_LOAD_OP_LOAD);
    commands->end_render_pass(); // a type-16 record ends the described pass
    // Ending through the executor also ends the pass begun from the description.
    EXPECT_FALSE(buffer.in_render_pass());
    // The resolve target takes the store-for-sampling layout of slot 0.
    EXPECT_EQ(resolved->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << "the resolve target is the output";
    auto out = copy_out(resolved.get());
    finish();
    const std::vector<std::uint32_t> pixels = words(*out);
    // The render area is 4 x 2, so only the first 8 texels, two rows of width 4, are checked as
    // blue.
    EXPECT_EQ(std::vector<std::uint32_t>(pixels.begin(), pixels.begin() + 8),
              std::vector<std::uint32_t>(8, rgba(0, 0, 255, 255)))
        << "the two rows of the render area";
}

TEST_F(DescribedPassesOnLavapipe, SampledDepthIsUsedReadOnlyAndKeepsItsContents)
{
    auto color = make_attachment(image_desc(fmt::rgba8, 4, 4, 0));
    // A depth format with a stencil part, sampled and readable.
    auto depth = make_attachment(image_desc(fmt::depth24_stencil8, 4, 4, readable | gfx_texture_usage::sampled));
    gfx_pass_description write;
    write.name = "write depth";
    write.color[0] = color_slot(color.get(), gfx_store_op_store, {0.0f, 0.0f, 0.0f, 1.0f});
    write.depth = {depth.get(), gfx_load_op_clear, gfx_store_op_store_sampled, 0.5f};
    // The stencil slot names no image: it uses the depth image's stencil part and clears it to 7.
    write.stencil = {nullptr, gfx_load_op_clear, gfx_store_op_store, 7};
    // The read pass copies the write pass and then loads both depth and stencil and marks depth as
    // sampled.
    gfx_pass_description read = write;
    read.name = "read depth";
    read.depth_sampled = true;
    read.depth.load_op = gfx_load_op_load;
    read.stencil.load_op = gfx_load_op_load;

    gfx_vk_command_buffer& buffer = begin_commands();
    buffer.execute_begin_render_pass(write);
    ASSERT_TRUE(rendering_watch::stencil) << "the depth image's stencil part";
    // Depth and stencil use one view of the same image.
    EXPECT_EQ(rendering_watch::stencil->view, rendering_watch::depth->view);
    EXPECT_EQ(rendering_watch::stencil->clear.depthStencil.stencil, 7u);
    buffer.execute_end_render_pass();
    EXPECT_EQ(depth->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << "store op 1";

    // Begun after the write pass has left the depth image in the shader-read layout.
    buffer.execute_begin_render_pass(read);
    // A sampled depth image is used read-only: the read-only layout and no store for depth or
    // stencil.
    EXPECT_EQ(rendering_watch::depth->layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    EXPECT_EQ(rendering_watch::depth->store, VK_ATTACHMENT_STORE_OP_NONE);
    EXPECT_EQ(rendering_watch::stencil->store, VK_ATTACHMENT_STORE_OP_NONE);
    // The read-only depth and the sampled bit reach both the state cache and the rendering info
    // that pipelines are built for.
    EXPECT_TRUE(buffer.cache().depth_read_only);
    EXPECT_EQ(buffer.get_rendering_info().flags & gfx_rendering_pipeline_info::depth_sampled_bit,
              gfx_rendering_pipeline_info::depth_sampled_bit);
    buffer.execute_end_render_pass();
    finish();
}

// An image of a kind the backend does not know.
class strange_image : public gfx_bindable_image {
public:
    // An image whose kind value is none the backend handles.
    explicit strange_image(gfx_logical_device* device)
        : gfx_bindable_image(device, "strange", nullptr, gfx_memory_image, gfx_texture_desc{},
                             static_cast<gfx_image_kind>(7))
    {
    }
    // Reports storage so the checks get as far as the image kind.
    bool has_storage() override { return true; }
    void transition_layout(gfx_command_buffer*, gfx_image_layout, bool) override {} // refused before any use
};

// A view of such an image.
class strange_view : public gfx_texture_view {
public:
    // A view of the strange image, used to reach the backend through a pass description.
    explicit strange_view(gfx_bindable_image* image) : gfx_texture_view(image, fmt::none, 0, 1, 0, 1, false, 0) {}
};

TEST_F(DescribedPassesOnLavapipeDeathTest, UnknownImagesAndOperationsAreFatal)
{
    // Handles built from new take over the single reference.
    gfx_object_handle<strange_image> strange(new strange_image(device));
    gfx_object_handle<strange_view> view(new strange_view(strange.get()));
    auto target = make_attachment(image_desc(fmt::rgba8, 4, 4, 0));
    // Each child sends alerts to stderr first, where the death matcher reads them.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_vk_attachment_view(strange.get());
        },
        "Unknown image type");
    // Through a view the same image stops the pass at begin, with another message.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_vk_command_buffer& buffer = begin_commands();
            gfx_pass_description desc;
            desc.color[0] = color_slot(view.get(), gfx_store_op_store, {});
            buffer.execute_begin_render_pass(desc);
        },
        "Unsupported image type");
    // A value the backend does not accept as the load op, then as the store op; both end with the
    // same alert text.
    for (const auto& [load, store] : {std::pair{3u, 0u}, std::pair{0u, 3u}}) {
        EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_vk_command_buffer& buffer = begin_commands();
                gfx_pass_description desc;
                desc.color[0] = color_slot(target.get(), store, {});
                desc.color[0].load_op = load;
                buffer.execute_begin_render_pass(desc);
            },
            "Unknown attachment load up");
    }
}

TEST_F(PassesOnLavapipeDeathTest, FatalFramebufferAndBridgeMistakes)
{
    // Two swapchain attachments in one framebuffer.
    const gfx_texture_desc window_image = image_desc(fmt::bgra8, 4, 4, 0);
    // Two window images built directly with the buffer device.
    gfx_object_handle<gfx_vk_swapchain_attachment> first(
        new gfx_vk_swapchain_attachment(device->buffer_device(), window_image, {}));
    gfx_object_handle<gfx_vk_swapchain_attachment> second(
        new gfx_vk_swapchain_attachment(device->buffer_device(), window_image, {}));
    gfx_render_pass_desc two_windows;
    // A handle built from a raw pointer takes over one reference, so one is added before each
    // second handle shares the image.
    gfx_object::retain(first.get());
    two_windows.color[0].attachment = gfx_object_handle<gfx_framebuffer_attachment>(first.get());
    gfx_object::retain(second.get());
    two_windows.color[1].attachment = gfx_object_handle<gfx_framebuffer_attachment>(second.get());
    // The framebuffer takes at most one swapchain attachment; the second one ends the process with
    // both the message and the failed condition.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            device->create_framebuffer(two_windows, nullptr, "Two windows");
        },
        "\\[Can't have more than one swapchain attachment per framebuffer!\\]\n\\[!m_swapchain_attachment\\]");

    // A linear sampler on a format that cannot be filtered linearly.
    gfx_render_pass_desc integer;
    // An integer format that cannot be filtered linearly, sampled with a minimum filter of 1.
    integer.color[0].image = image_desc(fmt::r32ui, 4, 4, gfx_texture_usage::sampled);
    integer.color[0].sampler.min_filter = 1;
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            device->create_framebuffer(integer, nullptr, "Integer");
        },
        "\\[Texture created with format r32ui and a linear sampler, but format doesn't support linear sampling\\]");

    // Restarting a bridge pass whose colour attachment is not stored.
    auto pass = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_dont_care));
    // The framebuffer itself is valid; only the pass's store op makes the bridge fatal.
    auto framebuffer = make_framebuffer(color_depth_framebuffer(4));
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            begin_commands();
            gfx_render_pass_begin_desc begin;
            begin.mode = gfx_render_pass_begin_desc::mode_bridge;
            commands->begin_render_pass(pass.get(), framebuffer.get(), begin, "bridge");
            commands->encode(gfx_cmd_end_rendering_record{});
            commands->encode(gfx_cmd_bridge_render_pass_record{});
        },
        "\\[Attachment store operation must be STORE for bridge support\\]\n"
        "\\[m_color_attachments\\[i\\].storeOp == VK_ATTACHMENT_STORE_OP_STORE\\]");
}

// A draw the shader was not built for, recorded through the drawing calls as
// the program records it: the draw-time binding finds no variant for the
// bound vertex layout, or no pipeline for the state of the draw, logs what it
// was asked and what exists, and only then stops with the fatal alert.
class DrawMissesOnLavapipeDeathTest : public PassesOnLavapipe {
protected:
    // Opaque triangles (no culling, rgba written) in vertex layout v2_n4.
    static constexpr std::uint32_t built_layout = 0x42;
    // The one pipeline the shader is built for: opaque triangles with rgba written and a second
    // field of 0.
    static constexpr gfx_graphics_pipeline_desc built{3u | (0xfu << gfx_state_word::color_mask_shift), 0};
    // Passed to the call that sets cull enable, and expected back in the report as where it was
    // last set.
    static constexpr const char* cull_site = "draw_site.cpp";
    static constexpr int cull_line = 77;

    void SetUp() override
    {
        // When the base set-up leaves no device the resources below are not made.
        PassesOnLavapipe::SetUp();
        if (!device)
            return;
        pass = make_pass(color_depth_pass(gfx_load_op_clear, gfx_store_op_store));
        framebuffer = make_framebuffer(color_depth_framebuffer(8));
        // The shader is built for built_layout only, with the single pipeline `built`.
        shader.emplace(*device, test_shader_code("colour.vert"), test_shader_code("colour.frag"), built_layout);
        shader->build({built}, pass->get_rendering_info());
        // Three vertices of 24 bytes each, zeroed; the child stops at the draw, so the vertex
        // contents never matter.
        vertices = transfers->create_transfer_buffer(gfx_buffer_usage::vertex, 0, 3 * 24, "Triangle");
        std::memset(vertices->mapped_address(0), 0, 3 * 24);
    }
    void TearDown() override
    {
        // Released in reverse order of creation, before the base tear-down.
        vertices = {};
        shader.reset();
        framebuffer = {};
        pass = {};
        PassesOnLavapipe::TearDown();
    }

    // The pipeline set of the shader's first entry, used to print canonical keys in the expected
    // report.
    const gfx_vk_pipeline_set& pipelines() const
    {
        return *static_cast<gfx_vk_graphics_shader*>(shader->get())->entries()[0].pipelines;
    }

    // Draws one triangle in the layout, blended or not, in a child that must
    // end with the fatal alert of `fatal`; returns the child's log without
    // the time stamps. The alert is the program's own when no user is there:
    // its texts go to the log after everything logged before them.
    std::string draw_until_fatal(gfx_vertex_layout layout, bool blend, const std::string& fatal)
    {
        // The child writes its log into this folder; the parent reads it after the child dies.
        death_test_folder child;
        // The child records through the free drawing functions after pushing the command buffer on
        // the device, so the draw-time binding runs as in the program. The empty alert hook makes
        // the program's own alert path run.
        EXPECT_DEATH(
            {
                gfx_test_child_writes_into(child.path());
                fill_hook_for_process(UTL_alert_handler, nullptr);
                begin_commands();
                device->push_command_buffer(commands.get());
                gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), gfx_render_pass_begin_desc{}, "miss");
                gfx_cmd_bind_vertex_buffer(layout, vertices->get_memory_ref());
                gfx_cmd_bind_shader(shader->get(), "colour test");
                gfx_cmd_set_cull_enable_at(false, cull_site, cull_line);
                gfx_cmd_set_blend_enable(blend);
                gfx_cmd_draw(gfx_primitive_type::triangles, 0, 3, 1);
            },
            "gfx_abort called\n" + fatal);
        // Drops the time stamp at the start of each line, keeping the newline before it, so the
        // report can be compared as plain text.
        return std::regex_replace(gfx_test_child_log(child.path()), std::regex("(^|\n)[0-9:.]+ "), "$1");
    }

    // The report, then the alert line of `fatal` from the draw-time binding.
    static void expect_report_then_fatal(const std::string& log, const std::string& report, const std::string& fatal)
    {
        // The report must come right before the alert line from the command buffer source; the
        // alert's line number varies and is matched with a pattern.
        const std::string expected = report + "E/SYS: Alert (level 5) at core/gfx/Vulkan/gfx_vk_command_buffer:";
        const std::size_t at = log.find(expected);
        ASSERT_NE(at, std::string::npos) << log << "\n---\n" << expected;
        // The rest of the alert line, up to its newline, must be a line number and then the fatal
        // text.
        const std::size_t alert = at + expected.size();
        EXPECT_TRUE(std::regex_match(
            log.substr(alert, log.find('\n', alert) - alert),
            std::regex("[0-9]+: gfx_abort called " + fatal + "  Please report this to Quillon Research\\.")))
            << log;
    }

    gfx_object_handle<gfx_render_pass> pass;
    gfx_object_handle<gfx_framebuffer> framebuffer;
    std::optional<vk_test_graphics_shader> shader;
    gfx_object_handle<gfx_transfer_buffer> vertices;
};

TEST_F(DrawMissesOnLavapipeDeathTest, AVertexLayoutTheShaderHasNoVariantFor)
{
    // The shader lists the one layout it has and then stops.
    const std::string fatal = "Unsupported vertex format for shader";
    expect_report_then_fatal(draw_until_fatal({0x2, 0}, false, fatal),
                             "E/GFX: Shader for module gstack failed to find layout v2\n"
                             "I/GFX:    I do have: v2_n4\n",
                             fatal);
}

TEST_F(DrawMissesOnLavapipeDeathTest, AStateTheShaderHasNoPipelineFor)
{
    // Blending is on by default (mode 1); the shader has only the opaque pipeline.
    const gfx_graphics_pipeline_desc blended{built.state | (1u << gfx_state_word::blend_mode_shift), 0};
    // The canonical keys depend on the target's rendering info.
    const gfx_rendering_pipeline_info& target = pass->get_rendering_info();
    const std::string report = "E/VK: Unsupported pipeline: " + blended.to_string() +
                               "E/VK: Canonical pipeline: " + pipelines().canonical_key(blended, target).to_string() +
                               "\n"
                               "E/VK: Affected shader: gstack\n"
                               "E/VK: Shader specialization: Entries: . Specs: \n"
                               "E/VK: Here's what we DO have:\n"
                               "E/VK:    " + pipelines().canonical_key(built, target).to_string() + "\n" +
                               "E/VK: Cull enable last set by: " + cull_site + ":" + std::to_string(cull_line) + "\n" +
                               "E/VK: Cull face last set by: :0\n"
                               "E/VK: Last shader: colour test\n";
    const std::string fatal = "Pipeline must not be nullptr";
    // Drawn in the built layout but blended, so the layout is found and the pipeline is not.
    expect_report_then_fatal(draw_until_fatal({built_layout, 0}, true, fatal), report, fatal);
}

} // namespace
