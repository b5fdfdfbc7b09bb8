// Graphics and compute pipelines: the variant key's hash, the conversions of
// a key and a target into a create info, and pipeline sets building and
// finding pipelines on Mesa's software driver.
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "resources/shader_mapping_digests.h"

#include "support/log_capture.h"
#include "support/test_shaders.h"

#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>

namespace {

// Packs the eight fields into one state word by shift: primitive from bit 0, cull from bit 3,
// blend from bit 5, depth from bit 10, stencil from bit 12, polygon at bit 16, mask from bit 17
// and alpha from bit 21. Nothing is masked, so a value too wide for its slot spills into the next
// field. For example, state(3, 2, 1, 2, 0, 0, 15, 0) is 3 + 16 + 32 + 2048 + 1966080 = 1968179.
constexpr std::uint32_t state(std::uint32_t primitive, std::uint32_t cull, std::uint32_t blend, std::uint32_t depth,
                              std::uint32_t stencil, std::uint32_t polygon, std::uint32_t mask, std::uint32_t alpha)
{
    return primitive | cull << 3 | blend << 5 | depth << 10 | stencil << 12 | polygon << 16 | mask << 17 | alpha << 21;
}

// Builds a render target description from a default-constructed info. Colour formats fill slots
// from index 0 in the order given, and slots not named keep their defaults. The sample count goes
// in flags shifted left by one, ORed with extra_flags. For example, samples 4 with no extra flags
// gives flags 8.
gfx_rendering_pipeline_info target(std::initializer_list<std::uint8_t> colors, std::uint8_t depth_stencil,
                                   std::uint8_t samples, std::uint8_t extra_flags = 0)
{
    gfx_rendering_pipeline_info info;
    int i = 0;
    for (std::uint8_t c : colors)
        info.color_formats[i++] = c;
    info.depth_stencil = depth_stencil;
    info.flags = static_cast<std::uint8_t>(samples << 1 | extra_flags);
    return info;
}

constexpr std::uint8_t rgba8 = 10, rgba16f = 20, r32ui = 27, depth32f = 3, depth32f_stencil8 = 5;

// Gives formats the capabilities a test needs and puts the old ones back.
class format_capabilities {
public:
    // Saves the format's current capabilities before overwriting them. Setting the same code twice
    // saves the intermediate value as well, and the destructor's reverse walk still ends on the
    // first saved value.
    void set(std::uint8_t code, std::uint32_t capabilities)
    {
        gfx_format_info& info = gfx_vk_find_format_info(static_cast<gfx_render_surface_format>(code));
        m_saved.emplace_back(&info, info.capabilities);
        info.capabilities = capabilities;
    }
    // Restores in reverse order of set(), so every format ends with the capabilities it had before
    // the first set() on it. Those are the values the rest of the test binary sees.
    ~format_capabilities()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            it->first->capabilities = it->second;
    }

private:
    std::vector<std::pair<gfx_format_info*, std::uint32_t>> m_saved;
};

constexpr std::uint32_t renderable = gfx_texture_capability::render_target | gfx_texture_capability::blending;

// Fixture for building graphics create infos without a device; the formats member puts the global
// format table back when each test ends.
class CreateInfo : public ::testing::Test {
protected:
    // The four formats get render target and blending. r32ui gets render target only, which lets a
    // blended r32ui attachment hit the blending death check. Depth clamp is reported as supported,
    // and layout word 0x21 is one the conversion accepts; ConversionFailuresAreFatal swaps in 0x5
    // to reach the component range check.
    void SetUp() override
    {
        for (std::uint8_t code : {rgba8, rgba16f, depth32f, depth32f_stencil8})
            formats.set(code, renderable);
        formats.set(r32ui, gfx_texture_capability::render_target);
        facts.depth_clamp = true;
        sources.layout_word = 0x21;
    }

    format_capabilities formats;
    gfx_vk_pipeline_sources sources;
    gfx_vk_pipeline_device_facts facts;
};

} // namespace

// Pins the key hash to fixed values. Both the index and the order of the values feed it: {5, {1,
// 2}} and {5, {2, 1}} hash differently, and so do index 0 and index 1 with no values.
TEST(VariantKeyHash, MatchesTheReferenceVectors)
{
    const struct {
        std::uint64_t index;
        std::vector<int> values;
        std::uint64_t hash;
    } cases[] = {
        {0, {}, 0xa8c7f832c651b37eull},       {1, {}, 0x89cd3129bb62695dull},
        {83, {7}, 0x64dac0b536787a59ull},     {5, {1, 2}, 0xec24f1defe0dc868ull},
        {5, {2, 1}, 0xe9f3f740e248e1dbull},   {0xFFFFFFFFu, {-1}, 0x15132e04ff82182aull},
    };
    // Streams the index so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(gfx_pipeline_key_hash({c.index, c.values}), c.hash) << c.index;
    // Keys with the same index but a different value compare unequal; identical keys compare
    // equal.
    EXPECT_FALSE((gfx_vk_variant_key{5, {1, 2}} == gfx_vk_variant_key{5, {1, 3}}));
    EXPECT_TRUE((gfx_vk_variant_key{5, {1, 2}} == gfx_vk_variant_key{5, {1, 2}}));
}

TEST(VertexInput, SlotsFeedTheirLocationsAtRunningOffsets)
{
    // Layout word 0x21 yields two attributes at consecutive locations. Each offset is the running
    // sum of the earlier sizes: a 4-byte float at offset 0, then a two-component 16-bit format at
    // offset 4. That makes the stride 8.
    const gfx_vk_vertex_input mixed = gfx_vk_make_vertex_input(0x21, 0x10);
    ASSERT_EQ(mixed.attribute_count, 2u);
    EXPECT_EQ(mixed.attributes[0].location, 0u);
    EXPECT_EQ(mixed.attributes[0].format, VK_FORMAT_R32_SFLOAT);
    EXPECT_EQ(mixed.attributes[0].offset, 0u);
    EXPECT_EQ(mixed.attributes[1].location, 1u);
    EXPECT_EQ(mixed.attributes[1].format, VK_FORMAT_R16G16_SNORM);
    EXPECT_EQ(mixed.attributes[1].offset, 4u);
    ASSERT_TRUE(mixed.has_binding);
    EXPECT_EQ(mixed.binding.stride, 8u);

    // Texture coordinates feed locations 6 and 7; 16-bit triples round up to 8 bytes.
    const gfx_vk_vertex_input texcoords = gfx_vk_make_vertex_input(0x43003, 0x10000);
    // Here the second attribute sits at location 6 with offset 12, and the third at location 7
    // with a four-component 16-bit format. The three sizes 12, 12 and 8 sum to a stride of 32.
    ASSERT_EQ(texcoords.attribute_count, 3u);
    EXPECT_EQ(texcoords.attributes[1].location, 6u);
    EXPECT_EQ(texcoords.attributes[1].offset, 12u);
    EXPECT_EQ(texcoords.attributes[2].location, 7u);
    EXPECT_EQ(texcoords.attributes[2].format, VK_FORMAT_R16G16B16A16_SNORM);
    EXPECT_EQ(texcoords.binding.stride, 12u + 12u + 8u);

    // A layout word of 0 gives no attributes and no binding, whatever the second argument holds.
    const gfx_vk_vertex_input none = gfx_vk_make_vertex_input(0, 0x11111);
    EXPECT_EQ(none.attribute_count, 0u);
    EXPECT_FALSE(none.has_binding);
}

TEST(CanonicalKey, ExtendedDynamicStateDropsDepthStencilAndTopologyWithinItsClass)
{
    const gfx_rendering_pipeline_info t = target({rgba8}, 0x55, 1);
    // Each key is built from state s, vertex formats 0x1, the fixed target and vertex layout 0x2,
    // with extended dynamic state switched on or off by eds.
    const auto key = [&](std::uint32_t s, bool eds) { return gfx_vk_canonical_key({s, 0x1}, t, 0x2, eds); };
    // With extended dynamic state, states that differ in primitive (1 against 2), depth (2 against
    // 1) and stencil (7 against 3) collapse to one key; without it they stay distinct.
    EXPECT_EQ(key(state(1, 0, 1, 2, 7, 0, 15, 0), true), key(state(2, 0, 1, 1, 3, 0, 15, 0), true));
    EXPECT_NE(key(state(1, 0, 1, 2, 7, 0, 15, 0), false), key(state(2, 0, 1, 1, 3, 0, 15, 0), false));
    // With extended dynamic state, primitive 5 becomes 3 and the depth and stencil fields are
    // zeroed. Cull, blend and mask are kept.
    EXPECT_EQ(key(state(5, 2, 1, 2, 7, 0, 15, 0), true).state, state(3, 2, 1, 0, 0, 0, 15, 0));
    // Primitive 0 keeps its value, while depth and stencil are still dropped.
    EXPECT_EQ(key(state(0, 0, 1, 2, 7, 0, 15, 0), true).state, state(0, 0, 1, 0, 0, 0, 15, 0));
    // Without extended dynamic state the state word passes through unchanged.
    EXPECT_EQ(key(state(3, 2, 1, 2, 7, 0, 15, 0), false).state, state(3, 2, 1, 2, 7, 0, 15, 0));
    // No vertex input: the formats go.
    EXPECT_EQ(gfx_vk_canonical_key({state(3, 0, 0, 0, 0, 0, 15, 0), 0x11}, t, 0, false).vertex_formats, 0u);
}

// A target with only a depth format and depth field 2 gives clamped depth, no blend or colour
// attachments and no stencil format. Depth writes stay on because the target lacks
// depth_sampled_bit, and the compare op is greater-or-equal.
TEST_F(CreateInfo, DepthOnlyTargetClampsDepthAndHasNoColourAttachments)
{
    const gfx_vk_graphics_pipeline_info info(sources, facts, {state(3, 2, 1, 2, 0, 0, 15, 0), 0},
                                             target({}, depth32f, 1));
    EXPECT_EQ(info.rasterization.depthClampEnable, VK_TRUE);
    EXPECT_EQ(info.blend.attachmentCount, 0u);
    EXPECT_EQ(info.rendering.colorAttachmentCount, 0u);
    EXPECT_EQ(info.rendering.depthAttachmentFormat, VK_FORMAT_D32_SFLOAT);
    EXPECT_EQ(info.rendering.stencilAttachmentFormat, VK_FORMAT_UNDEFINED);
    EXPECT_EQ(info.depth_stencil.depthWriteEnable, VK_TRUE);
    EXPECT_EQ(info.depth_stencil.depthCompareOp, VK_COMPARE_OP_GREATER_OR_EQUAL);
}

TEST_F(CreateInfo, EveryColourAttachmentGetsTheSameBlendState)
{
    // Enabling the viewport array is what gives two viewports below; the next test, without it,
    // gets one.
    facts.viewport_array = true;
    // The depth_stencil byte repeats code 5 in both nibbles, and both the depth and the stencil
    // attachment formats come out as D32_S8. Mask 0x5 keeps only the R and B write bits, cull 1
    // gives front culling, polygon 1 gives lines, primitive 4 gives a triangle strip, and alpha 1
    // turns on alpha to coverage.
    const gfx_vk_graphics_pipeline_info info(sources, facts, {state(4, 1, 1, 0, 0, 1, 0x5, 1), 0},
                                             target({rgba8, rgba16f}, depth32f_stencil8 | depth32f_stencil8 << 4, 4,
                                                    gfx_rendering_pipeline_info::y_up_bit |
                                                        gfx_rendering_pipeline_info::depth_sampled_bit));
    ASSERT_EQ(info.rendering.colorAttachmentCount, 2u);
    EXPECT_EQ(info.formats.color[1], VK_FORMAT_R16G16B16A16_SFLOAT);
    ASSERT_EQ(info.blend.attachmentCount, 2u);
    // The attachments must match byte for byte, padding included, because one blend state is
    // copied to every colour attachment.
    EXPECT_EQ(std::memcmp(&info.blend_attachments[0], &info.blend_attachments[1], sizeof(info.blend_attachments[0])), 0);
    const VkPipelineColorBlendAttachmentState& a = info.blend_attachments[0];
    EXPECT_EQ(a.blendEnable, VK_TRUE);
    EXPECT_EQ(a.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
    EXPECT_EQ(a.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(a.srcAlphaBlendFactor, VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(a.colorWriteMask, VkColorComponentFlags{VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_B_BIT});
    EXPECT_EQ(info.rendering.depthAttachmentFormat, VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(info.rendering.stencilAttachmentFormat, VK_FORMAT_D32_SFLOAT_S8_UINT);
    // Depth field 0 and a colour write mask of 0x5 leave clamp off even though the facts allow it.
    // Only the depth-only target and the mask-0 death case below turn it on.
    EXPECT_EQ(info.rasterization.depthClampEnable, VK_FALSE);
    EXPECT_EQ(info.rasterization.cullMode, VkCullModeFlags{VK_CULL_MODE_FRONT_BIT});
    EXPECT_EQ(info.rasterization.polygonMode, VK_POLYGON_MODE_LINE);
    EXPECT_EQ(info.rasterization.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(info.input_assembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
    EXPECT_EQ(info.multisample.rasterizationSamples, VK_SAMPLE_COUNT_4_BIT);
    EXPECT_EQ(info.multisample.alphaToCoverageEnable, VK_TRUE);
    EXPECT_EQ(info.viewport.viewportCount, 2u);
    EXPECT_EQ(info.dynamic.dynamicStateCount, 7u);
    EXPECT_EQ(info.vertex_input_state.vertexBindingDescriptionCount, 1u);
    // The create info chains the rendering info held inside the same object, as dynamic rendering
    // requires.
    EXPECT_EQ(info.create_info.pNext, &info.rendering);
}

TEST_F(CreateInfo, DepthWritesStopOnReadOnlyTargetsAndStencilStatesComeFromTheOp)
{
    // Depth field 2 on a target flagged depth_sampled_bit keeps the depth test but turns writes
    // off. Stencil op 5 enables the stencil test with front and back states that differ.
    const gfx_vk_graphics_pipeline_info info(
        sources, facts, {state(3, 0, 0, 2, 5, 0, 15, 0), 0},
        target({rgba8}, depth32f_stencil8, 1, gfx_rendering_pipeline_info::depth_sampled_bit));
    EXPECT_EQ(info.depth_stencil.depthTestEnable, VK_TRUE);
    EXPECT_EQ(info.depth_stencil.depthWriteEnable, VK_FALSE);
    EXPECT_EQ(info.depth_stencil.stencilTestEnable, VK_TRUE);
    EXPECT_NE(std::memcmp(&info.depth_stencil.front, &info.depth_stencil.back, sizeof(VkStencilOpState)), 0)
        << "op 5 has different faces";
    EXPECT_EQ(info.blend_attachments[0].blendEnable, VK_FALSE);
    EXPECT_EQ(info.multisample.alphaToCoverageEnable, VK_FALSE);
    EXPECT_EQ(info.viewport.viewportCount, 1u);
}

TEST_F(CreateInfo, ConversionFailuresAreFatal)
{
    // The threadsafe style re-runs the test body in a child process up to each death statement.
    // The changes made to formats, sources and facts before a statement therefore hold in the
    // child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Format code 22 loses every capability, so using it as a target must fail the render-target
    // check.
    formats.set(22, 0);
    const gfx_rendering_pipeline_info color = target({rgba8}, 0, 1);
    const auto make = [&](std::uint32_t s, const gfx_rendering_pipeline_info& t) {
        const gfx_vk_graphics_pipeline_info info(sources, facts, {s, 0}, t);
    };
    // Each value here is out of the range its conversion accepts: primitive 6, cull 3 and blend 8
    // each reach the fatal default of their switch.
    EXPECT_DEATH(make(state(6, 0, 0, 0, 0, 0, 15, 0), color), "Unknown primitive topology type");
    EXPECT_DEATH(make(state(3, 3, 0, 0, 0, 0, 15, 0), color), "Unknown cull face");
    EXPECT_DEATH(make(state(3, 0, 8, 0, 0, 0, 15, 0), color), "Unsupported blend mode");
    // Blend 1 on r32ui, which SetUp gave render target but not blending, must die on the blending
    // capability.
    EXPECT_DEATH(make(state(3, 0, 1, 0, 0, 0, 15, 0), target({r32ui}, 0, 1)),
                 "Format r32ui used as a blended color attachment but doesn't support blending capability");
    EXPECT_DEATH(make(state(3, 0, 0, 0, 0, 0, 15, 0), target({22}, 0, 1)),
                 "Format rg32f is used as render target, but doesn't support render target usage");
    // Layout word 0x5 fails the component range check; the next line restores 0x21 so later cases
    // fail only for their own reason.
    sources.layout_word = 0x5;
    EXPECT_DEATH(make(state(3, 0, 0, 0, 0, 0, 15, 0), color), "Components out of range");
    sources.layout_word = 0x21;
    // A colour write mask of 0 asks for depth clamp, which must die once the facts deny clamp
    // support.
    facts.depth_clamp = false;
    EXPECT_DEATH(make(state(3, 0, 0, 0, 0, 0, 0, 0), color),
                 "Depth clamp enabled but device doesn't support depth clamping");
}

namespace {

// A vertex shader fed at locations 0 and 6 (layout word 0x2002), a fragment
// shader with one colour output and one without any.
class LavapipePipelines : public vk_gpu_test {
protected:
    LavapipePipelines() : vk_gpu_test(1, 2) {}

    // Without a device the fixture skips all Vulkan setup; TearDown checks for the device in the
    // same way.
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        if (!device)
            return;

        gfx_shader_module_desc d;
        d.name = "gstack";
        // Copies the 16-byte mapping digest. The specialization list names the switches by
        // position, which is how a variant key's values are printed by name later.
        std::memcpy(d.mapping_hash.data(), k_shader_mapping_digest_gstack, 16);
        d.specializations = {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                             {"FILTER_NAN", 2}};
        // The module owns the pipeline cache that every set and shader made in these tests uses.
        module = std::make_unique<gfx_vk_shader_module>(device, d, nullptr);

        vertex = shader_module("uv.vert");
        colored = shader_module("uv.frag");
        depth_only = shader_module("no_output.frag");
        // An empty pipeline layout, with no descriptor set layouts or push constants, is enough
        // for these shaders.
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        ASSERT_EQ(vkCreatePipelineLayout(device->get_device(), &layout_info, g_vk_allocation_callbacks, &layout),
                  VK_SUCCESS);
    }

    // Sets go first because each holds a raw pointer to the module and pipelines made from this
    // layout and these shader modules. The module is reset last.
    void TearDown() override
    {
        if (device) {
            sets.clear();
            for (VkShaderModule m : {vertex, colored, depth_only})
                vkDestroyShaderModule(device->get_device(), m, g_vk_allocation_callbacks);
            vkDestroyPipelineLayout(device->get_device(), layout, g_vk_allocation_callbacks);
            module.reset();
        }
        vk_gpu_test::TearDown();
    }

    VkShaderModule shader_module(const std::string& name)
    {
        const std::vector<std::uint32_t> code = test_shader_code(name);
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // codeSize is in bytes, so the word count is multiplied by four.
        info.codeSize = code.size() * 4;
        info.pCode = code.data();
        VkShaderModule made = VK_NULL_HANDLE;
        // An EXPECT rather than an ASSERT lets the caller go on with VK_NULL_HANDLE when creation
        // fails.
        EXPECT_EQ(vkCreateShaderModule(device->get_device(), &info, g_vk_allocation_callbacks, &made), VK_SUCCESS);
        return made;
    }

    gfx_vk_pipeline_set& make_set(VkShaderModule fragment, const gfx_shader_variant_key& key = {})
    {
        gfx_vk_pipeline_sources sources;
        sources.cache = module->get_pipeline_cache();
        sources.layout = layout;
        sources.vertex = vertex;
        sources.fragment = fragment;
        sources.layout_word = 0x2002;
        // Sets live in unique_ptrs, so the returned reference stays valid when later calls grow
        // the vector.
        sets.push_back(std::make_unique<gfx_vk_pipeline_set>(device, module.get(), sources, key));
        return *sets.back();
    }

    // Queues and waits, helping, until every pipeline of the request exists.
    void build(gfx_vk_pipeline_set& set, std::uintptr_t owner, const std::vector<gfx_graphics_pipeline_desc>& keys,
               const std::vector<gfx_rendering_pipeline_info>& targets)
    {
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        set.queue_pipelines(owner, keys, targets, group.get());
        // The group handle is moved in, so the drain helper drops the last reference once every
        // queued job has finished.
        UTL_drain_until_group_done_and_release(std::move(group));
    }

    data_home home;
    std::unique_ptr<gfx_vk_shader_module> module;
    VkShaderModule vertex = VK_NULL_HANDLE, colored = VK_NULL_HANDLE, depth_only = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<std::unique_ptr<gfx_vk_pipeline_set>> sets;
};

std::vector<gfx_graphics_pipeline_desc> legacy_keys()
{
    std::vector<gfx_graphics_pipeline_desc> keys;
    // Fills keys with every state the legacy 2D allowance enumerates.
    legacy_2d_allowed_state().enumerate(keys);
    return keys;
}

} // namespace

// Targets that differ only where compatibility does not look share a table;
// one pipeline is made per canonical key; a second request makes nothing new;
// the module's counter and the owner counts follow.
TEST_F(LavapipePipelines, OnePipelinePerCanonicalKeyAndTargetClass)
{
    gfx_vk_pipeline_set& set = make_set(colored);
    const gfx_rendering_pipeline_info with_stencil = target({rgba8}, 0x55, 1);
    gfx_rendering_pipeline_info same_class = with_stencil;
    // Flag bit 0x80 is outside the compatibility key, so this target lands in with_stencil's
    // table, and the two depth-less and depth-stencil targets make two tables.
    same_class.flags |= 0x80; // not part of the key
    const gfx_rendering_pipeline_info plain = target({rgba8}, 0, 1);
    const std::vector<gfx_graphics_pipeline_desc> keys = legacy_keys();

    const float counted_before = module->get_num_pipelines().get_float();
    build(set, 1, keys, {with_stencil, same_class, plain});
    EXPECT_EQ(set.count_tables(), 2u);
    // With dynamic depth and stencil a class needs one pipeline per blend
    // mode; without, the stencil target needs all twelve.
    const bool eds = device->has_extended_dynamic_state();
    // With extended dynamic state each of the two tables needs only its two blend-mode pipelines,
    // 4 in all. Without it the stencil table keeps all twelve canonical keys and the plain table
    // two, 14 in all.
    const std::uint64_t expected = eds ? 2 + 2 : 12 + 2;
    EXPECT_EQ(set.count_pipelines(std::nullopt), expected);
    // Owner 1 requested everything, so its count equals the total; owner 2 has requested nothing
    // yet.
    EXPECT_EQ(set.count_pipelines(1), expected);
    EXPECT_EQ(set.count_pipelines(2), 0u);
    // The module's pipeline counter must rise by exactly the number of pipelines made.
    EXPECT_EQ(module->get_num_pipelines().get_float() - counted_before, static_cast<float>(expected));

    for (const gfx_graphics_pipeline_desc& key : keys) {
        const VkPipeline found = set.lookup(key, same_class);
        EXPECT_NE(found, VK_NULL_HANDLE);
        // Targets in the same class must return the very same pipeline handle.
        EXPECT_EQ(found, set.lookup(key, with_stencil));
        EXPECT_NE(set.lookup(key, plain), VK_NULL_HANDLE);
    }
    EXPECT_EQ(set.lookup(keys[0], target({rgba16f}, 0, 1)), VK_NULL_HANDLE) << "no table for that class";
    // A triangle-strip state is not among the legacy keys. It is found only when extended dynamic
    // state folds strips into the triangle-list key.
    EXPECT_EQ(set.lookup({state(4, 2, 1, 0, 0, 0, 15, 0), 0}, plain) != VK_NULL_HANDLE, eds)
        << "strips share the triangle pipeline only with dynamic topology";

    // A repeat request under a new owner for an existing target and keys makes no pipelines. Owner
    // 2 therefore counts zero, which shows owner counts record only pipelines an owner caused to
    // be made.
    build(set, 2, keys, {plain});
    EXPECT_EQ(set.count_pipelines(std::nullopt), expected);
    EXPECT_EQ(set.count_pipelines(2), 0u) << "nothing new was made";
}

TEST_F(LavapipePipelines, ExtendedDynamicStateSharesPipelinesAcrossDepthStencilAndLineKinds)
{
    if (!device->has_extended_dynamic_state())
        GTEST_SKIP() << "the device has no extended dynamic state";
    gfx_vk_pipeline_set& set = make_set(colored);
    const gfx_rendering_pipeline_info t = target({rgba8}, 0x55, 1);
    // The three keys differ only in line primitive kind and in depth and stencil fields, so all
    // must fold into one pipeline.
    build(set, 1,
          {{state(1, 0, 1, 2, 7, 0, 15, 0), 0}, {state(2, 0, 1, 1, 3, 0, 15, 0), 0}, {state(1, 0, 1, 0, 0, 0, 15, 0), 0}},
          {t});
    EXPECT_EQ(set.count_pipelines(std::nullopt), 1u);
    // A state never requested (stencil 8) still finds the shared pipeline, because lookup
    // canonicalises first.
    EXPECT_EQ(set.lookup({state(2, 0, 1, 2, 8, 0, 15, 0), 0}, t), set.lookup({state(1, 0, 1, 0, 0, 0, 15, 0), 0}, t));
}

// A depth-only target: the driver accepts depth clamp without colour
// attachments (the validation layer watches the whole test).
TEST_F(LavapipePipelines, DepthOnlyTargetsBuild)
{
    // An ASSERT, because the build below needs clamp for a target with no colour attachments.
    ASSERT_TRUE(device->depth_clamp_available());
    gfx_vk_pipeline_set& set = make_set(depth_only);
    const gfx_rendering_pipeline_info t = target({}, depth32f, 1);
    build(set, 3, {{state(3, 2, 1, 2, 0, 0, 15, 0), 0}}, {t});
    // The lookup state differs from the built one in blend and mask. It still hits because, with
    // no colour attachments, neither field is part of the key.
    EXPECT_NE(set.lookup({state(3, 2, 0, 2, 0, 0, 0, 0), 0}, t), VK_NULL_HANDLE);
}

namespace {

// The log without the time stamp that starts each entry.
std::string untimed(const std::string& log)
{
    // Matches a time stamp such as "12:03:45.678 " at the start of the text or after a newline.
    // Replacing it with $1 keeps that newline, so line breaks survive.
    static const std::regex stamp("(^|\n)[0-9]+:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ");
    return std::regex_replace(log, stamp, "$1");
}

// The lines every pipeline-miss report ends with while nothing recorded a
// pipeline request.
const char* const request_site_lines = "E/VK: Cull enable last set by: :0\n"
                                       "E/VK: Cull face last set by: :0\n"
                                       "E/VK: Last shader: \n";

} // namespace

// A miss in a compatible table names the request, its canonical key, the
// shader and its specialization, then every key the table holds in the order
// they were built; a class without any table names only the request.
TEST_F(LavapipePipelines, AMissReportsWhatTheSetHoldsForTheTarget)
{
    gfx_shader_variant_key key;
    // describe_specialization prints each value followed by ", ", so an empty list prints just
    // "Entries: . Specs: ".
    key.specializations = {1, 0, -2};
    key.spec_constants = {7};
    gfx_vk_pipeline_set& set = make_set(colored, key);
    EXPECT_EQ(set.describe_specialization(), "Entries: 1, 0, -2, . Specs: 7, ");
    const gfx_rendering_pipeline_info t = target({rgba8}, 0, 1);
    // missing differs from both built keys in cull, polygon and vertex formats. The two built keys
    // are queued by separate builds so their order in the report is fixed.
    const gfx_graphics_pipeline_desc built_first{state(3, 0, 0, 0, 0, 0, 15, 0), 0},
        built_second{state(3, 2, 1, 0, 0, 0, 15, 0), 0}, missing{state(3, 1, 0, 0, 0, 1, 15, 0), 0x10};
    build(set, 1, {built_first}, {t});
    build(set, 1, {built_second}, {t});

    {
        log_capture log;
        EXPECT_EQ(set.lookup(missing, t), VK_NULL_HANDLE);
        const std::string expected = "E/VK: Unsupported pipeline: " + missing.to_string() +
                                     "E/VK: Canonical pipeline: " + set.canonical_key(missing, t).to_string() + "\n" +
                                     "E/VK: Affected shader: gstack\n"
                                     "E/VK: Shader specialization: Entries: 1, 0, -2, . Specs: 7, \n"
                                     "E/VK: Here's what we DO have:\n"
                                     "E/VK:    " + set.canonical_key(built_first, t).to_string() + "\n" +
                                     "E/VK:    " + set.canonical_key(built_second, t).to_string() + "\n" +
                                     request_site_lines;
        // A find rather than an equality check, because other log lines may come before the
        // report; both texts are printed on failure.
        EXPECT_NE(untimed(log.text()).find(expected), std::string::npos) << untimed(log.text()) << expected;
    }
    {
        log_capture log;
        // The rgba16f class has no table, so the report takes its shorter form with no canonical
        // key and no held keys.
        EXPECT_EQ(set.lookup(missing, target({rgba16f}, 0, 1)), VK_NULL_HANDLE);
        const std::string expected = std::string("E/VK: Affected shader: gstack\n"
                                                 "E/VK: Shader specialization: Entries: 1, 0, -2, . Specs: 7, \n") +
                                     "E/VK: The requested pipeline is: " + missing.to_string() + request_site_lines;
        EXPECT_NE(untimed(log.text()).find(expected), std::string::npos) << untimed(log.text()) << expected;
    }
    {
        log_capture log;
        EXPECT_NE(set.lookup(built_second, t), VK_NULL_HANDLE);
        // The raw text is searched, as a hit should add no error line at all.
        EXPECT_EQ(log.text().find("E/VK:"), std::string::npos) << "a hit reports nothing";
    }
}

// A table made for a target without any key: the list of what the set has is
// empty, and a set without switches or constants says so.
TEST_F(LavapipePipelines, AMissInAnEmptyTableListsNothingItHolds)
{
    gfx_vk_pipeline_set& set = make_set(colored);
    const gfx_rendering_pipeline_info t = target({rgba8}, 0, 1);
    // An empty key list still creates a table for the target, which is why the miss below takes
    // the table form.
    build(set, 1, {}, {t});
    ASSERT_EQ(set.count_tables(), 1u);
    log_capture log;
    EXPECT_EQ(set.lookup({state(3, 0, 0, 0, 0, 0, 15, 0), 0}, t), VK_NULL_HANDLE);
    // Only the tail is checked: empty specialization lists, then a heading with no keys under it.
    const std::string expected = std::string("E/VK: Shader specialization: Entries: . Specs: \n"
                                             "E/VK: Here's what we DO have:\n") +
                                 request_site_lines;
    EXPECT_NE(untimed(log.text()).find(expected), std::string::npos) << untimed(log.text());
}

// The entry for a vertex layout: the exact word first, else the last entry
// that takes any layout; without either the miss report names the module,
// the layout asked for and each layout the shader has.
TEST_F(LavapipePipelines, VertexLayoutChoiceAndItsMissReport)
{
    // Trace of the rule: in {a, 0, c, 0} asking for b there is no exact match, so the last
    // wildcard, index 3, wins. In {0, a} asking for a, the exact match at 1 beats the earlier
    // wildcard. In {a, a} the first exact match, 0, wins. {a, c} and the empty list give -1.
    constexpr std::uint32_t a = 0x2002, b = 0x0003, c = 0x0104;
    struct {
        std::vector<std::uint32_t> words;
        std::uint32_t requested;
        int index;
    } const cases[] = {
        {{a, 0}, b, 1}, {{a, 0, c, 0}, b, 3}, {{0, a}, a, 1}, {{a, a}, a, 0}, {{a, c}, b, -1}, {{}, b, -1},
    };
    // Inside the loop, c names the case and hides the layout constant c.
    for (const auto& c : cases) {
        std::vector<gfx_vk_graphics_shader::vertex_layout_entry> entries;
        for (std::uint32_t word : c.words) {
            gfx_vk_graphics_shader::vertex_layout_entry entry;
            entry.vertex = vertex;
            entry.fragment = colored;
            entry.layout_word = word;
            entries.push_back(entry);
        }
        const gfx_vk_graphics_shader shader(device, module.get(), std::move(entries), 0, {},
                                            module->get_pipeline_cache(), layout);
        log_capture log;
        EXPECT_EQ(shader.find_vertex_layout(c.requested), c.index) << c.words.size();
        std::string expected;
        if (c.index < 0) {
            expected = "E/GFX: Shader for module gstack failed to find layout " + gfx_vertex_layout_name(c.requested) +
                       "\n";
            for (std::uint32_t word : c.words)
                expected += "I/GFX:    I do have: " + gfx_vertex_layout_name(word) + "\n";
        }
        const std::string text = untimed(log.text());
        // Everything from the report on is compared, so a found layout must leave no report and an
        // empty expected string.
        const std::size_t report = text.find("E/GFX: Shader for module");
        EXPECT_EQ(report == std::string::npos ? std::string() : text.substr(report), expected);
    }
}

// A draw's GPU-crash checkpoint names its shader variant: the module, the
// vertex layout, the stage ids, and the switch values of the variant.
TEST_F(LavapipePipelines, ADrawCheckpointNamesItsShaderVariant)
{
    gfx_shader_variant_key key;
    // Six values, one per switch in SetUp's module description, which prints them by name in that
    // order.
    key.specializations = {2, 1, 0, 1, 0, 1};
    gfx_vk_graphics_shader::vertex_layout_entry entry;
    entry.vertex = vertex;
    entry.vertex_id = 7;
    entry.fragment = colored;
    entry.fragment_id = 9;
    entry.layout_word = 0x2002;
    gfx_vk_graphics_shader shader(device, module.get(), {entry}, 0, key, module->get_pipeline_cache(), layout);
    gfx_vk_draw_checkpoint draw;
    draw.shader = &shader;
    // Variant index 0 picks the only layout entry, whose stage ids 7 and 9 appear in the text.
    draw.variant_index = 0;
    const std::string text = draw.describe();
    EXPECT_NE(text.find("Shader: gstack, vertex layout: " + gfx_vertex_layout_name(0x2002) +
                        "\nVertex ID: 7, Fragment ID: 9\nSpecializations:\n\tGSTACK_MODE = 2\n\tFORMAT = 1\n"
                        "\tCOLOR = 0\n\tOUTPUT_FORMAT = 1\n\tGAMMA = 0\n\tFILTER_NAN = 1\n\nDescriptor set info:\n"),
              std::string::npos)
            << text;
    // The module from SetUp declares no specialization constants, so that block must be absent.
    EXPECT_EQ(text.find("Spec constants"), std::string::npos) << "the module declares none";
}

// A dispatch's checkpoint names its compute variant: the module, the compute
// id and workgroup sizes, and the switch values and specialization constants
// the variant was made with (signed); a module that declares neither prints
// neither block.
TEST_F(LavapipePipelines, ADispatchCheckpointNamesItsComputeVariant)
{
    const VkShaderModule compute = shader_module("tiles.comp");
    // Any loadable mapping serves: the description names the switches and constants.
    gfx_shader_module_desc plain;
    plain.name = "gstack";
    std::memcpy(plain.mapping_hash.data(), k_shader_mapping_digest_gstack, 16);
    // switched is plain plus two switches and two constants, so the two cases differ only in the
    // blocks printed.
    gfx_shader_module_desc switched = plain;
    switched.specializations = {{"MODE", 3}, {"CLAMP", 2}};
    switched.spec_constants = {{"TILE", 1}, {"BIAS", 0}};
    gfx_shader_variant_key switched_key;
    switched_key.specializations = {2, 1};
    switched_key.spec_constants = {16, -3};
    struct {
        const gfx_shader_module_desc& desc;
        const gfx_shader_variant_key& key;
        std::string shader_text;
    } const cases[] = {
        {switched, switched_key,
         "Shader: gstack\nShader ID: 11, local_size_x: 8, local_size_y: 4, local_size_z: 1\n"
         "Specializations:\n\tMODE = 2\n\tCLAMP = 1\nSpec constants:\n\tTILE = 16\n\tBIAS = -3\n\n"},
        {plain, {}, "Shader: gstack\nShader ID: 11, local_size_x: 8, local_size_y: 4, local_size_z: 1\n\n"},
    };
    for (const auto& c : cases) {
        // Each case gets its own module, because switch and constant names come from the module's
        // description.
        gfx_vk_shader_module compute_module(device, c.desc, nullptr);
        const gfx_vk_compute_shader shader(device, &compute_module, compute, 11, {8, 4, 1}, c.key,
                                           compute_module.get_pipeline_cache(), layout);
        gfx_vk_dispatch_checkpoint dispatch;
        dispatch.shader = &shader;
        dispatch.x = 2;
        dispatch.y = 3;
        dispatch.z = 1;
        const std::string text = dispatch.describe();
        // Skips the first line of the description and compares everything after it.
        const std::size_t body = text.find('\n') + 1;
        // No descriptor sets are bound, so each of the four slots prints nullptr. The dispatch
        // line echoes x, y and z.
        EXPECT_EQ(text.substr(body), c.shader_text +
                                         "Descriptor set info:\nDescriptor set 0 = nullptr;\nDescriptor set 1 = "
                                         "nullptr;\nDescriptor set 2 = nullptr;\nDescriptor set 3 = nullptr;\n\n"
                                         "dispatch(2, 3, 1)\n");
    }
    // The shader module made at the start of this test is destroyed here; TearDown only destroys
    // the three made in SetUp.
    vkDestroyShaderModule(device->get_device(), compute, g_vk_allocation_callbacks);
}
