/*
 * Turns pipeline descriptions and render targets into Vulkan graphics pipelines and keeps them in
 * per-target tables for lookup. Small converters decode fields of the state word into vertex
 * attributes, topology, dynamic-rendering formats, dynamic states and blend state, and
 * gfx_vk_graphics_pipeline_info gathers them into one create info. queue_pipelines groups targets
 * into compatible classes, gets a table per class and collects the unbuilt keys under the writer
 * lock, then dispatches one background task per class. Each task creates its pipelines without the
 * lock and inserts them under it, destroying any that lost a race. lookup reads the tables under
 * the reader lock and reports a miss after leaving it.
 */
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_diagnostics.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_stencil_ops.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_threadpool.h"

#include <algorithm>
#include <thread>

namespace {

// Passed to gfx_abort and the assertion helpers as the file label in their messages.
constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_pipeline_graphics";

using namespace gfx_state_word;

// The mask selects the field in place and the shift moves it down to bit 0.
std::uint32_t field_of(std::uint32_t word, std::uint32_t mask, std::uint32_t shift) { return (word & mask) >> shift; }

// Vertex slot n feeds shader location slot_locations[n]; locations 3 to 5 are never fed from here.
constexpr std::uint32_t slot_locations[5] = {0, 1, 2, 6, 7};

// FNV-1a: each byte is XORed into the state before the multiply by the 64-bit FNV prime, starting
// from the 64-bit offset basis. An empty run returns the basis unchanged.
std::uint64_t fnv1a64(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// count must be 1 to 4 and picks the 1- to 4-component format; gfx_vk_make_vertex_input, the
// caller here, skips 0 and aborts above 4 first.
VkFormat attribute_format(std::uint32_t count, bool int16)
{
    static const VkFormat floats[] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT,
                                      VK_FORMAT_R32G32B32A32_SFLOAT};
    static const VkFormat snorms[] = {VK_FORMAT_R16_SNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16B16_SNORM,
                                      VK_FORMAT_R16G16B16A16_SNORM};
    return int16 ? snorms[count - 1] : floats[count - 1];
}

VkCullModeFlags cull_mode(std::uint32_t cull)
{
    switch (cull) {
    case 0: return VK_CULL_MODE_NONE;
    case 1: return VK_CULL_MODE_FRONT_BIT;
    case 2: return VK_CULL_MODE_BACK_BIT;
    default: gfx_abort(source_name, __LINE__, "Unknown cull face");
    }
}

// Row 0 of the table is never read: mode 0 leaves blending off with zero factors. Modes 1 to 7
// copy their row and both equations add, so mode 1 gives colour = src*srcAlpha + dst*(1-srcAlpha)
// and alpha = src + dst*(1-srcAlpha). The write mask is set in every mode, so channels are masked
// even without blending.
VkPipelineColorBlendAttachmentState blend_attachment(std::uint32_t state)
{
    struct factors {
        VkBlendFactor src_color, dst_color, src_alpha, dst_alpha;
    };
    static const factors table[8] = {
        {},
        {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
         VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE,
         VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE},
        {VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
         VK_BLEND_FACTOR_ONE},
        {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
        {VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR, VK_BLEND_FACTOR_DST_COLOR,
         VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
        {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ZERO},
    };
    const std::uint32_t mode = field_of(state, blend_mode_mask, blend_mode_shift);
    // Modes above 7 would index past the eight rows, so they abort first.
    if (mode > 7)
        gfx_abort(source_name, __LINE__, "Unsupported blend mode");
    VkPipelineColorBlendAttachmentState attachment{};
    attachment.blendEnable = mode != 0 ? VK_TRUE : VK_FALSE;
    if (mode != 0) {
        attachment.srcColorBlendFactor = table[mode].src_color;
        attachment.dstColorBlendFactor = table[mode].dst_color;
        attachment.srcAlphaBlendFactor = table[mode].src_alpha;
        attachment.dstAlphaBlendFactor = table[mode].dst_alpha;
    }
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    // Bits 17-20 are red, green, blue, alpha, as are the write-mask bits.
    attachment.colorWriteMask = field_of(state, color_mask_mask, color_mask_shift);
    return attachment;
}

// Looks up the format's info and, when the wanted capability bit is missing, passes gfx_assert_msg
// the expression text, the message and the caller's line, with the format's name for the message's
// %s.
const gfx_format_info& checked_format(std::uint8_t code, std::uint32_t capability, const char* expression,
                                      const char* message, int line)
{
    const auto format = static_cast<gfx_render_surface_format>(code);
    const gfx_format_info& info = gfx_vk_find_format_info(format);
    if (!(info.capabilities & capability))
        gfx_assert_msg(expression, source_name, line, message, gfx_render_surface_format_name(format));
    return info;
}

VkFormat render_target_format(std::uint8_t code)
{
    return static_cast<VkFormat>(checked_format(code, gfx_texture_capability::render_target,
                                                "format.capabilities & gfx_texture_capability::render_target",
                                                "Format %s is used as render target, but doesn't support render "
                                                "target usage",
                                                __LINE__)
                                     .vk_format);
}

// Codes 4, 5 and 6 are the ones gfx_vk_make_rendering_formats gives a stencil format to.
bool depth_stencil_code(std::uint8_t code) { return code >= 4 && code <= 6; }

} // namespace

// Takes a reader slot by exchanging the word for one more, but only while no writer has set
// 0x80000000. A weak exchange may fail spuriously or lose to another thread; either just uses up a
// try. Acquire on success pairs with the release stores in unlock and unlock_shared.
void gfx_vk_rw_spin_lock::lock_shared()
{
    for (;;) {
        for (int tries = 0; tries < 101; ++tries) {
            std::uint32_t seen = m_word.load(std::memory_order_relaxed);
            if (seen != 0x80000000u &&
                m_word.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            // Eases the spin before the next try; after 101 failed tries the thread yields and the
            // count starts over.
            __builtin_ia32_pause();
        }
        std::this_thread::yield();
    }
}

// A writer only gets in when the word is exactly 0, with no readers and no writer; while readers
// keep the count above 0 it keeps spinning and yielding.
void gfx_vk_rw_spin_lock::lock()
{
    for (;;) {
        for (int tries = 0; tries < 101; ++tries) {
            // Reset each try because a failed exchange writes the seen value into expected.
            std::uint32_t expected = 0;
            if (m_word.compare_exchange_weak(expected, 0x80000000u, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
            __builtin_ia32_pause();
        }
        std::this_thread::yield();
    }
}

// Each slot reads a 4-bit count from layout_word and a 4-bit format flag from formats_word at the
// same shift. Attributes share one interleaved binding in slot order: layout 0x23 with formats
// 0x10 gives slot 0 three floats at offset 0 and slot 1 two 16-bit values at offset 12, stride 16.
gfx_vk_vertex_input gfx_vk_make_vertex_input(std::uint32_t layout_word, std::uint32_t formats_word)
{
    gfx_vk_vertex_input input;
    std::uint32_t offset = 0;
    for (std::uint32_t slot = 0; slot < 5; ++slot) {
        const std::uint32_t count = (layout_word >> (4 * slot)) & 0xFu;
        // Empty slots add no attribute and no bytes, so later slots move down in the array but
        // keep their own locations.
        if (count == 0)
            continue;
        if (count > 4)
            gfx_abort(source_name, __LINE__, "Components out of range");
        const bool int16 = ((formats_word >> (4 * slot)) & 0xFu) != 0;
        VkVertexInputAttributeDescription& attribute = input.attributes[input.attribute_count++];
        attribute.location = slot_locations[slot];
        attribute.binding = 0;
        attribute.format = attribute_format(count, int16);
        attribute.offset = offset;
        // Rounds the size up to a multiple of 4: three 16-bit values are 6 bytes, and (6 + 3) & ~3
        // = 8.
        offset += (count * (int16 ? 2u : 4u) + 3u) & ~3u;
    }
    // Every attribute adds at least 4 bytes, so a binding exists exactly when some attribute does.
    if (offset != 0) {
        input.has_binding = true;
        input.binding.binding = 0;
        input.binding.stride = offset;
        input.binding.inputRate = VK_VERTEX_INPUT_RATE_VERTEX;
    }
    return input;
}

VkPrimitiveTopology gfx_vk_primitive_topology(std::uint32_t primitive)
{
    static const VkPrimitiveTopology topologies[] = {
        VK_PRIMITIVE_TOPOLOGY_POINT_LIST,    VK_PRIMITIVE_TOPOLOGY_LINE_LIST,      VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
    };
    if (primitive > 5)
        gfx_abort(source_name, __LINE__, "Unknown primitive topology type");
    return topologies[primitive];
}

gfx_graphics_pipeline_desc gfx_vk_canonical_key(const gfx_graphics_pipeline_desc& desc,
                                                const gfx_rendering_pipeline_info& target, std::uint32_t layout_word,
                                                bool extended_dynamic_state)
{
    // The last argument is true when the low 20 bits of the layout word, the five 4-bit slot
    // counts, are all zero, so no vertex attribute is fed.
    gfx_graphics_pipeline_desc key = gfx_graphics_pipeline_desc::adapt_to_target(
        desc, target.color_formats[0], target.depth_stencil & 0xF,
        (target.flags & gfx_rendering_pipeline_info::depth_sampled_bit) != 0, target.sample_count() > 1,
        (layout_word & 0xFFFFFu) == 0);
    // Depth test and write, stencil test and op and topology are then set at draw time, and the
    // topology only has to match its class, so these fields are folded out and more descriptions
    // share one pipeline. Primitive 0 stays 0, 1 and 2 become 1, 3 and up become 3: a strip (4) or
    // fan (5) shares the key of a triangle list (3).
    if (extended_dynamic_state) {
        key.state &= ~(depth_mode_mask | stencil_op_mask);
        const std::uint32_t primitive = field_of(key.state, primitive_mask, primitive_shift);
        const std::uint32_t topology_class = primitive == 0 ? 0 : primitive <= 2 ? 1 : 3;
        key.state = with_field(key.state, primitive_mask, primitive_shift, topology_class);
    }
    return key;
}

std::vector<VkDynamicState> gfx_vk_dynamic_states(bool extended_dynamic_state)
{
    // These seven are set per draw on every pipeline; extended dynamic state adds the five whose
    // fields gfx_vk_canonical_key drops, twelve in all.
    std::vector<VkDynamicState> states = {VK_DYNAMIC_STATE_VIEWPORT,
                                          VK_DYNAMIC_STATE_SCISSOR,
                                          VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
                                          VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                                          VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
                                          VK_DYNAMIC_STATE_DEPTH_BIAS,
                                          VK_DYNAMIC_STATE_BLEND_CONSTANTS};
    if (extended_dynamic_state)
        states.insert(states.end(), {VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
                                     VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,
                                     VK_DYNAMIC_STATE_STENCIL_OP});
    return states;
}

// Colour formats come from each non-zero colour byte in order, so a zero byte leaves no gap. The
// low nibble gives depth for codes 1 to 5 and stencil for 4 to 6; otherwise stencil comes from the
// high nibble. So 0x05 gives both from code 5, 0x06 only stencil, and 0x62 depth from 2 and
// stencil from 6.
gfx_vk_rendering_formats gfx_vk_make_rendering_formats(const gfx_rendering_pipeline_info& target)
{
    gfx_vk_rendering_formats formats;
    for (std::uint8_t code : target.color_formats)
        if (code != 0)
            formats.color[formats.color_count++] = render_target_format(code);
    const std::uint8_t depth = target.depth_stencil & 0xF;
    const std::uint8_t stencil = target.depth_stencil >> 4;
    if (depth >= 1 && depth <= 5)
        formats.depth = render_target_format(depth);
    if (depth_stencil_code(depth))
        formats.stencil = render_target_format(depth);
    else if (depth_stencil_code(stencil))
        formats.stencil = render_target_format(stencil);
    return formats;
}

gfx_vk_graphics_pipeline_info::gfx_vk_graphics_pipeline_info(const gfx_vk_pipeline_sources& sources,
                                                             const gfx_vk_pipeline_device_facts& facts,
                                                             const gfx_graphics_pipeline_desc& desc,
                                                             const gfx_rendering_pipeline_info& target)
    : formats(gfx_vk_make_rendering_formats(target)),
      vertex_input(gfx_vk_make_vertex_input(sources.layout_word, desc.vertex_formats)),
      dynamic_states(gfx_vk_dynamic_states(facts.extended_dynamic_state))
{
    // The member initialisers have already run, so formats, vertex_input and dynamic_states hold
    // their arrays by the time the structures below point at them.
    const std::uint32_t s = desc.state;
    rendering.viewMask = 0;
    rendering.colorAttachmentCount = formats.color_count;
    rendering.pColorAttachmentFormats = formats.color.data();
    rendering.depthAttachmentFormat = formats.depth;
    rendering.stencilAttachmentFormat = formats.stencil;

    const VkShaderModule modules[2] = {sources.vertex, sources.fragment};
    const VkShaderStageFlagBits stage_bits[2] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT};
    // Both stages share one entry point name and one specialization info, so the constants reach
    // the vertex and fragment shader alike.
    for (int i = 0; i < 2; ++i) {
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = stage_bits[i];
        stages[i].module = modules[i];
        stages[i].pName = sources.entry_point;
        stages[i].pSpecializationInfo = sources.specialization;
    }

    vertex_input_state.vertexAttributeDescriptionCount = vertex_input.attribute_count;
    vertex_input_state.pVertexAttributeDescriptions = vertex_input.attributes.data();
    if (vertex_input.has_binding) {
        vertex_input_state.vertexBindingDescriptionCount = 1;
        vertex_input_state.pVertexBindingDescriptions = &vertex_input.binding;
    }

    input_assembly.topology = gfx_vk_primitive_topology(field_of(s, primitive_mask, primitive_shift));
    input_assembly.primitiveRestartEnable = VK_FALSE;

    // Viewports and scissors themselves are dynamic, so only their counts are fixed, and Vulkan
    // requires both counts to be equal.
    viewport.viewportCount = facts.viewport_array ? 2 : 1;
    viewport.scissorCount = viewport.viewportCount;

    // Depth clamping is on when the target has no first colour format or the state writes no
    // colour channel; without device support that hits an assertion.
    const bool depth_clamp = target.color_formats[0] == 0 || field_of(s, color_mask_mask, color_mask_shift) == 0;
    if (depth_clamp && !facts.depth_clamp)
        gfx_assert_msg("m_device->has_depth_clamp()", source_name, __LINE__,
                       "Depth clamp enabled but device doesn't support depth clamping");
    rasterization.depthClampEnable = depth_clamp ? VK_TRUE : VK_FALSE;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = field_of(s, polygon_mode_mask, polygon_mode_shift) ? VK_POLYGON_MODE_LINE
                                                                                    : VK_POLYGON_MODE_FILL;
    rasterization.cullMode = cull_mode(field_of(s, cull_face_mask, cull_face_shift));
    rasterization.frontFace = (target.flags & gfx_rendering_pipeline_info::y_up_bit) ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                     : VK_FRONT_FACE_CLOCKWISE;
    // Depth bias is always enabled; its values are dynamic, so each draw sets them and zero values
    // add no bias.
    rasterization.depthBiasEnable = VK_TRUE;
    rasterization.lineWidth = 1.0f;

    const std::uint32_t samples = target.sample_count();
    // VkSampleCountFlagBits values equal their sample counts, so the count casts directly.
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(samples);
    multisample.sampleShadingEnable = VK_FALSE;
    // Only with more than one sample; alpha to one then replaces the fragment's alpha with 1 after
    // coverage is taken from it.
    if (field_of(s, alpha_to_coverage_mask, alpha_to_coverage_shift) && samples > 1) {
        multisample.alphaToCoverageEnable = VK_TRUE;
        multisample.alphaToOneEnable = VK_TRUE;
    }

    // Mode 0 turns the test off, 2 tests and writes unless the target's depth is being sampled,
    // and any other value tests without writing. A fragment passes when its depth is at least the
    // stored one.
    const std::uint32_t depth_mode = field_of(s, depth_mode_mask, depth_mode_shift);
    depth_stencil.depthTestEnable = depth_mode != 0 ? VK_TRUE : VK_FALSE;
    depth_stencil.depthWriteEnable =
        depth_mode == 2 && !(target.flags & gfx_rendering_pipeline_info::depth_sampled_bit) ? VK_TRUE : VK_FALSE;
    depth_stencil.depthCompareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
    depth_stencil.depthBoundsTestEnable = VK_FALSE;
    const std::uint32_t stencil_op = field_of(s, stencil_op_mask, stencil_op_shift);
    depth_stencil.stencilTestEnable = stencil_op != 0 ? VK_TRUE : VK_FALSE;
    // Stencil op 0 leaves the test off and both face states zeroed.
    if (stencil_op != 0) {
        const gfx_vk_stencil_states states = gfx_vk_stencil_op_states(stencil_op);
        depth_stencil.front = states.front;
        depth_stencil.back = states.back;
    }

    // With no first colour format the blend state keeps zero attachments.
    if (target.color_formats[0] != 0) {
        const VkPipelineColorBlendAttachmentState attachment = blend_attachment(s);
        // Blending is only checked when enabled: each non-zero colour byte, up to color_count of
        // them, must support blending. Every colour attachment then gets the same state.
        if (attachment.blendEnable) {
            std::uint32_t checked = 0;
            for (std::uint8_t code : target.color_formats) {
                if (checked == formats.color_count)
                    break;
                if (code == 0)
                    continue;
                checked_format(code, gfx_texture_capability::blending,
                               "format.capabilities & gfx_texture_capability::blending",
                               "Format %s used as a blended color attachment but doesn't support blending capability",
                               __LINE__);
                ++checked;
            }
        }
        for (std::uint32_t i = 0; i < formats.color_count; ++i)
            blend_attachments[i] = attachment;
        blend.attachmentCount = formats.color_count;
        blend.pAttachments = blend_attachments.data();
    }
    blend.logicOpEnable = VK_FALSE;

    dynamic.dynamicStateCount = static_cast<std::uint32_t>(dynamic_states.size());
    dynamic.pDynamicStates = dynamic_states.data();

    // The rendering structure chained here supplies the attachment formats, which is why
    // renderPass stays null.
    create_info.pNext = &rendering;
    // The flag follows the device, so every pipeline built on a descriptor-buffer device carries
    // it.
    create_info.flags = facts.descriptor_buffers ? VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT : 0;
    create_info.stageCount = 2;
    create_info.pStages = stages.data();
    create_info.pVertexInputState = &vertex_input_state;
    create_info.pInputAssemblyState = &input_assembly;
    create_info.pViewportState = &viewport;
    create_info.pRasterizationState = &rasterization;
    create_info.pMultisampleState = &multisample;
    create_info.pDepthStencilState = &depth_stencil;
    create_info.pColorBlendState = &blend;
    create_info.pDynamicState = &dynamic;
    create_info.layout = sources.layout;
    create_info.renderPass = VK_NULL_HANDLE;
    create_info.subpass = 0;
    create_info.basePipelineHandle = VK_NULL_HANDLE;
    // A null base handle with index -1 makes the pipeline no derivative.
    create_info.basePipelineIndex = -1;
}

// Writes state and vertex_formats low byte first into 8 bytes, so the hash depends on those two
// words only and not on host byte order.
std::size_t gfx_vk_pipeline_set::key_hash::operator()(const gfx_graphics_pipeline_desc& key) const
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(key.state >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(key.vertex_formats >> (8 * i));
    }
    return static_cast<std::size_t>(fnv1a64(bytes, sizeof bytes));
}

// m_counter binds to the module's count of pipelines, which build adds to under the lock.
gfx_vk_pipeline_set::gfx_vk_pipeline_set(gfx_vk_logical_device* device, gfx_shader_module* module,
                                         const gfx_vk_pipeline_sources& sources, const gfx_shader_variant_key& key)
    : m_device(device), m_module(module), m_counter(module->get_num_pipelines()), m_sources(sources),
      m_specializations(key.specializations), m_spec_constants(key.spec_constants)
{
    const std::vector<int>& spec_constants = key.spec_constants;
    m_facts.extended_dynamic_state = device->has_extended_dynamic_state();
    m_facts.descriptor_buffers = device->uses_descriptor_buffers();
    m_facts.viewport_array = device->viewport_arr;
    m_facts.depth_clamp = device->depth_clamp_available();
    // Each constant becomes a 4-byte entry with ID i at offset 4*i: constants {5, -1} give entries
    // (0, 0, 4) and (1, 4, 4), 8 bytes of data and the values 5 and 0xFFFFFFFF.
    for (std::size_t i = 0; i < spec_constants.size(); ++i) {
        m_spec_values.push_back(static_cast<std::uint32_t>(spec_constants[i]));
        m_spec_entries.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(4 * i), 4});
    }
    m_spec_info.mapEntryCount = static_cast<std::uint32_t>(m_spec_entries.size());
    m_spec_info.pMapEntries = m_spec_entries.data();
    m_spec_info.dataSize = 4 * m_spec_values.size();
    m_spec_info.pData = m_spec_values.data();
    // The sources' specialization pointer is replaced by the set's own info, which points into
    // m_spec_entries and m_spec_values; those vectors must not change afterwards, and since the
    // set cannot be copied the pointers stay valid.
    m_sources.specialization = &m_spec_info;
}

gfx_vk_pipeline_set::~gfx_vk_pipeline_set()
{
    for (const auto& t : m_tables)
        for (const auto& [key, pipeline] : t->pipelines)
            vkDestroyPipeline(m_device->get_device(), pipeline, g_vk_allocation_callbacks);
}

gfx_graphics_pipeline_desc gfx_vk_pipeline_set::canonical_key(const gfx_graphics_pipeline_desc& desc,
                                                              const gfx_rendering_pipeline_info& target) const
{
    return gfx_vk_canonical_key(desc, target, m_sources.layout_word, m_facts.extended_dynamic_state);
}

// The first table whose target is compatible serves the given one, so each class has one table.
// Callers hold the lock in either mode.
gfx_vk_pipeline_set::table* gfx_vk_pipeline_set::find_table(const gfx_rendering_pipeline_info& target) const
{
    for (const auto& t : m_tables)
        if (t->target.is_compatible(*m_device, target))
            return t.get();
    return nullptr;
}

void gfx_vk_pipeline_set::queue_pipelines(std::uintptr_t owner, std::span<const gfx_graphics_pipeline_desc> pipelines,
                                          std::span<const gfx_rendering_pipeline_info> targets,
                                          UTL_continuation_group* group)
{
    // Targets are reduced to the first of each compatible class, so a class costs at most one
    // table and one task.
    std::vector<gfx_rendering_pipeline_info> classes;
    for (const gfx_rendering_pipeline_info& target : targets)
        if (std::none_of(classes.begin(), classes.end(), [&](const gfx_rendering_pipeline_info& kept) {
                return kept.is_compatible(*m_device, target);
            }))
            classes.push_back(target);

    std::vector<std::pair<table*, std::vector<pending_entry>>> work;
    bool any_pending = false;
    // Tables are created and their maps read under the writer lock, so no build inserts in
    // between. Tables sit behind unique_ptr, so the pointers handed to tasks stay valid as
    // m_tables grows.
    m_lock.lock();
    for (const gfx_rendering_pipeline_info& target : classes) {
        table* class_table = find_table(target);
        if (!class_table) {
            m_tables.push_back(std::make_unique<table>());
            class_table = m_tables.back().get();
            class_table->target = target;
            class_table->pipelines.reserve(8);
        }
        std::vector<pending_entry> pending;
        for (const gfx_graphics_pipeline_desc& desc : pipelines) {
            // Keys already built or already pending in this request are skipped; two requests can
            // still both queue a key, which build settles.
            const gfx_graphics_pipeline_desc key = canonical_key(desc, target);
            if (class_table->pipelines.contains(key) ||
                std::any_of(pending.begin(), pending.end(), [&](const pending_entry& e) { return e.key == key; }))
                continue;
            pending.push_back({key, desc});
        }
        any_pending = any_pending || !pending.empty();
        work.emplace_back(class_table, std::move(pending));
    }
    m_lock.unlock();

    // With nothing pending no task is dispatched and no unit of the group is taken.
    if (!any_pending)
        return;
    for (auto& [class_table, pending] : work) {
        if (pending.empty())
            continue;
        // Each task holds one unit of the group and resumes it only after build returns.
        UTL_continuation unit = group->as_continuation();
        // A structured binding is captured through an initializer: Clang 14
        // does not capture bindings by name.
        job_system::dispatch(job_system::make_function_item([this, table = class_table, owner, pending = std::move(pending),
                                                             unit = std::make_shared<UTL_continuation>(
                                                                 std::move(unit))]() mutable {
                                 build(table, std::move(pending), owner);
                                 unit->resume();
                             }),
                             job_system::ctx_background_back);
    }
}

VkPipeline gfx_vk_pipeline_set::create_pipeline(const gfx_graphics_pipeline_desc& desc,
                                                const gfx_rendering_pipeline_info& target) const
{
    // The create info lives on the stack for the call; creation goes through the module's pipeline
    // cache from m_sources, and failures go to gfx_vk_check_result_at with the call's text.
    const gfx_vk_graphics_pipeline_info info(m_sources, m_facts, desc, target);
    VkPipeline result = VK_NULL_HANDLE;
    gfx_vk_check_result_at(vkCreateGraphicsPipelines(m_device->get_device(), m_sources.cache, 1, &info.create_info,
                                                     g_vk_allocation_callbacks, &result),
                           "vkCreateGraphicsPipelines(m_device->get_device(), m_cache, 1, &info, "
                           "g_vk_allocation_callbacks, &result)",
                           source_name, __LINE__);
    return result;
}

void gfx_vk_pipeline_set::build(table* class_table, std::vector<pending_entry> pending, std::uintptr_t owner)
{
    // The table's target never changes once the table exists.
    std::vector<VkPipeline> made;
    // Pipelines are made from each entry's original description, not its key, and without the
    // lock, so lookups go on while creation runs.
    made.reserve(pending.size());
    for (const pending_entry& entry : pending)
        made.push_back(create_pipeline(entry.desc, class_table->target));

    int count = 0;
    m_lock.lock();
    // Only a key that was new records its owner and its place in order and counts toward
    // m_counter, so a lost race adds nothing.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (class_table->pipelines.emplace(pending[i].key, made[i]).second) {
            class_table->owners.emplace(pending[i].key, owner);
            class_table->order.push_back(pending[i].key);
            ++count;
        } else {
            // Another task made it meanwhile; the first one stays.
            vkDestroyPipeline(m_device->get_device(), made[i], g_vk_allocation_callbacks);
        }
    }
    gfx_count_built_pipelines(m_counter, count);
    m_lock.unlock();
}

VkPipeline gfx_vk_pipeline_set::lookup(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& target)
{
    // Computed before locking, as the key reads no shared state.
    const gfx_graphics_pipeline_desc key = canonical_key(desc, target);
    m_lock.lock_shared();
    VkPipeline found = VK_NULL_HANDLE;
    std::optional<std::vector<gfx_graphics_pipeline_desc>> held;
    // If the target has a table but not the key, its key list is copied for the miss report while
    // the lock is still held; with no table, held stays empty.
    if (const table* class_table = find_table(target)) {
        auto it = class_table->pipelines.find(key);
        if (it != class_table->pipelines.end())
            found = it->second;
        else
            held = class_table->order;
    }
    m_lock.unlock_shared();
    // Reported after the lock is left: build tasks must be able to go on.
    if (found == VK_NULL_HANDLE)
        gfx_vk_report_pipeline_miss({m_module->get_name(), describe_specialization(), desc, key, std::move(held)});
    return found;
}

std::string gfx_vk_pipeline_set::describe_specialization() const
{
    // Each value keeps its trailing ", ": switch values {1, 2} and no constants give "Entries: 1,
    // 2, . Specs: ".
    std::string text = "Entries: ";
    for (int value : m_specializations)
        text += std::to_string(value) + ", ";
    text += ". Specs: ";
    for (int value : m_spec_constants)
        text += std::to_string(value) + ", ";
    return text;
}

std::uint64_t gfx_vk_pipeline_set::count_tables() const
{
    m_lock.lock_shared();
    const std::uint64_t count = m_tables.size();
    m_lock.unlock_shared();
    return count;
}

// Without an owner every pipeline counts; with one, only keys whose owners entry carries it, which
// is the request whose build inserted the key first.
std::uint64_t gfx_vk_pipeline_set::count_pipelines(std::optional<std::uintptr_t> owner) const
{
    m_lock.lock_shared();
    std::uint64_t count = 0;
    for (const auto& t : m_tables) {
        if (!owner) {
            count += t->pipelines.size();
            continue;
        }
        for (const auto& [key, tag] : t->owners)
            count += tag == *owner ? 1 : 0;
    }
    m_lock.unlock_shared();
    return count;
}
