// What logical-device creation decides, on synthetic adapters: queue roles,
// device extensions, the capability record, and the common surface format;
// and the format table behind them.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Table-driven tests that feed hand-built adapter data into the pure decision functions behind
// logical-device creation and check each result field by field. Most tests keep a local array of
// rows, each naming its case through SCOPED_TRACE or a streamed message, so one failing row does
// not hide the others. The format-table entries are shared and writable, so the surface-format and
// image tests change one entry through small RAII scope classes that restore it on destruction.
// Death tests check that unknown formats, unknown image types and missing format capabilities
// abort with a message naming the cause. G, C, T and S are short names for the queue flag bits so
// the family rows fit on one line.
constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                       S = VK_QUEUE_SPARSE_BINDING_BIT;
// Shorthand for the sentinel meaning a role has no family, as the async compute column expects
// when no queue is picked.
constexpr std::size_t none = gfx_vk_queue_selection::none;

// Builds a family record with one queue whose kind follows from its flags: any graphics bit makes
// it generic, otherwise a compute bit makes it compute, otherwise it is transfer. Timestamps
// default to 64 valid bits, and presentation is off unless asked for.
gfx_vk_queue_family family(std::uint32_t index, VkQueueFlags flags, bool can_present = false,
                           std::uint32_t timestamp_bits = 64)
{
    gfx_vk_queue_family f;
    f.family_index = index;
    f.properties.queueFlags = flags;
    f.properties.queueCount = 1;
    f.properties.timestampValidBits = timestamp_bits;
    f.can_present = can_present;
    // The order of the tests matters: a G|C|T family counts as generic, not compute, and a C|T
    // family counts as compute, not transfer.
    f.kind = (flags & G) ? gfx_vk_queue_generic : (flags & C) ? gfx_vk_queue_compute : gfx_vk_queue_transfer;
    return f;
}

TEST(GfxVkQueueSelection, RolesOverSyntheticFamilies)
{
    // One row per adapter layout: the flags passed to the selector, the family chosen for each
    // role, and the two lists the selection builds. In every row the family index equals its
    // position, so indices and positions can be read interchangeably.
    struct row {
        const char* what;
        std::vector<gfx_vk_queue_family> families;
        bool no_async, no_transfer;
        std::size_t generic, transfer, presentation, async;
        bool dedicated_transfer;
        // Order of roles as the rows show it: generic, then transfer, then async compute. In the
        // third row that gives {0, 2, 1}.
        std::vector<std::size_t> queue_list;
        // Unlike queue_list, this list leaves out a presentation family that differs from the
        // generic one, as the last row shows ({0, 1} against {0}).
        std::vector<std::uint32_t> family_indices;
    } rows[] = {
        {"one family for everything", {family(0, G | C | T, true)}, false, false, 0, 0, 0, none, false, {0}, {0}},
        {"dedicated transfer family",
         {family(0, G | C | T, true), family(1, T)}, false, false, 0, 1, 0, none, true, {0, 1}, {0, 1}},
        {"transfer and async compute families",
         {family(0, G | C | T, true), family(1, C | T), family(2, T)}, false, false, 0, 2, 0, 1, true, {0, 2, 1},
         {0, 2, 1}},
        {"--gfx_no_transfer keeps the generic queue for transfers",
         {family(0, G | C | T, true), family(1, T)}, false, true, 0, 0, 0, none, false, {0}, {0}},
        {"--gfx_no_async_compute", {family(0, G | C | T, true), family(1, C | T), family(2, T)}, true, false, 0, 2, 0,
         none, true, {0, 2}, {0, 2}},
        {"a sparse transfer family is preferred",
         {family(0, G | C | T | S, true), family(1, T), family(2, T | S)}, false, false, 0, 2, 0, none, true, {0, 2},
         {0, 2}},
        {"a sparse generic family is preferred",
         {family(0, G | C | T, true), family(1, G | C | T | S, true)}, false, false, 1, 1, 1, none, false, {1}, {1}},
        {"presentation from another family stays out of the family lists",
         {family(0, G | C | T), family(1, C | T, true)}, true, false, 0, 0, 1, none, false, {0, 1}, {0}},
    };
    // Each row is run on its own through the selector, with its name in the trace, so every
    // mismatching field is reported for that row.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The second and third arguments are the "no async compute" and "no transfer" switches, in
        // that order, matching the no_async and no_transfer columns.
        gfx_vk_queue_selection s = gfx_vk_select_queues(r.families, r.no_async, r.no_transfer);
        EXPECT_EQ(s.failure, nullptr);
        EXPECT_EQ(s.generic, r.generic);
        EXPECT_EQ(s.transfer, r.transfer);
        EXPECT_EQ(s.presentation, r.presentation);
        EXPECT_EQ(s.async_compute, r.async);
        EXPECT_EQ(s.dedicated_transfer, r.dedicated_transfer);
        EXPECT_EQ(s.queue_list, r.queue_list);
        EXPECT_EQ(s.family_indices, r.family_indices);
        // One family_queues entry is expected per distinct family index, whatever the row.
        EXPECT_EQ(s.family_queues.size(), s.family_indices.size());
    }
}

// Each failure names the first role that could not be filled, and the generic role is checked
// before presentation.
TEST(GfxVkQueueSelection, FailuresNameTheMissingRole)
{
    // An empty family list fails on the generic role, and so does a list whose only family lacks
    // the graphics bit, even though it can present.
    EXPECT_STREQ(gfx_vk_select_queues({}, false, false).failure, "Failed to find a sufficient generic queue");
    std::vector<gfx_vk_queue_family> compute_only = {family(0, C | T, true)};
    EXPECT_STREQ(gfx_vk_select_queues(compute_only, false, false).failure, "Failed to find a sufficient generic queue");
    std::vector<gfx_vk_queue_family> no_present = {family(0, G | C | T), family(1, T)};
    gfx_vk_queue_selection s = gfx_vk_select_queues(no_present, false, false);
    EXPECT_STREQ(s.failure, "Failed to find a sufficient presentation queue");
    // A failed selection leaves the queue list empty, so callers cannot mistake a partial list for
    // a usable one.
    EXPECT_TRUE(s.queue_list.empty());
}

// Builds a request whose adapter always lists only the swapchain extension and whose support check
// looks names up in the given set. The lambda captures the set by value, so the request stays
// valid after the argument is gone.
gfx_vk_extension_request request_with(std::set<std::string> supported)
{
    gfx_vk_extension_request request;
    request.adapter_extensions = {"VK_KHR_swapchain"};
    request.supported = [supported](const std::string& name) { return supported.count(name) != 0; };
    return request;
}

// First checks the full set of extensions chosen when every switch allows them, then turns each
// switch off in a copy of that request, one at a time.
TEST(GfxVkDeviceExtensions, AssemblyFollowsSupportFeaturesAndOptions)
{
    const std::set<std::string> everything = {"VK_KHR_push_descriptor",       "VK_EXT_shader_viewport_index_layer",
                                              "VK_EXT_pageable_device_local_memory", "VK_AMD_buffer_marker",
                                              "VK_EXT_extended_dynamic_state", "VK_EXT_validation_cache",
                                              "VK_EXT_descriptor_buffer",     "VK_EXT_full_screen_exclusive"};
    // "everything" claims support for descriptor buffers and full-screen exclusive, yet neither
    // appears in the expected list below: one needs its feature flag, and the other is never
    // requested.
    gfx_vk_extension_request full = request_with(everything);
    full.pageable_memory_feature = true;
    full.extended_dynamic_state_feature = true;
    full.aftermath = true;
    gfx_vk_extension_choice all = gfx_vk_choose_device_extensions(full);
    // The order here is the required order, starting with the adapter's swapchain.
    // VK_EXT_memory_priority is not in the supported set, yet it follows the pageable-memory
    // extension, so it is added together with it.
    EXPECT_EQ(all.names, (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_push_descriptor",
                                                   "VK_EXT_shader_viewport_index_layer",
                                                   "VK_EXT_pageable_device_local_memory", "VK_EXT_memory_priority",
                                                   "VK_AMD_buffer_marker", "VK_EXT_extended_dynamic_state",
                                                   "VK_EXT_validation_cache"}));
    EXPECT_TRUE(all.push_descriptors && all.pageable_memory && all.amd_buffer_markers && all.extended_dynamic_state &&
                all.validation_cache);
    // Support alone is not enough here: descriptor buffers stay off until
    // descriptor_buffer_feature is set.
    EXPECT_FALSE(all.descriptor_buffers);

    // Each row holds a request that differs from "full" in one way, an extension that must then be
    // missing, and a pointer to the choice flag to check, so one loop can test different flags.
    struct row {
        const char* what;
        gfx_vk_extension_request request;
        const char* absent;
        // A pointer to a bool member of the choice, read as choice.*flag in the loop.
        bool gfx_vk_extension_choice::*flag;
        bool flag_value;
    };
    gfx_vk_extension_request descriptor_buffers = full;
    descriptor_buffers.descriptor_buffer_feature = true;
    gfx_vk_extension_request no_push = full;
    no_push.no_push_descriptors = true;
    gfx_vk_extension_request no_pageable_feature = full;
    no_pageable_feature.pageable_memory_feature = false;
    gfx_vk_extension_request no_amd = full;
    // Same support as "everything" except the AMD marker extension, so aftermath is still
    // requested but the markers cannot be turned on.
    no_amd.supported = [everything](const std::string& name) {
        return name != "VK_AMD_buffer_marker" && everything.count(name) != 0;
    };
    gfx_vk_extension_request no_aftermath = full;
    no_aftermath.aftermath = false;
    // Two rows expect the marker extension to be missing for different reasons: no support while
    // aftermath is on, and aftermath off while support is there.
    row rows[] = {
        {"descriptor buffers turn push descriptors off", descriptor_buffers, "VK_KHR_push_descriptor",
         &gfx_vk_extension_choice::push_descriptors, false},
        {"--gfx_no_push_descriptors", no_push, "VK_KHR_push_descriptor", &gfx_vk_extension_choice::push_descriptors,
         false},
        {"pageable memory needs the feature", no_pageable_feature, "VK_EXT_memory_priority",
         &gfx_vk_extension_choice::pageable_memory, false},
        {"--aftermath without the marker extension", no_amd, "VK_AMD_buffer_marker",
         &gfx_vk_extension_choice::amd_buffer_markers, false},
        {"markers only with --aftermath", no_aftermath, "VK_AMD_buffer_marker",
         &gfx_vk_extension_choice::amd_buffer_markers, false},
    };
    for (const row& r : rows) {
        gfx_vk_extension_choice choice = gfx_vk_choose_device_extensions(r.request);
        // Counting the name instead of searching for it also catches a duplicate, and the message
        // names the row because this loop has no SCOPED_TRACE.
        EXPECT_EQ(std::count(choice.names.begin(), choice.names.end(), std::string(r.absent)), 0) << r.what;
        EXPECT_EQ(choice.*r.flag, r.flag_value) << r.what;
    }
    gfx_vk_extension_choice with_buffers = gfx_vk_choose_device_extensions(descriptor_buffers);
    EXPECT_TRUE(with_buffers.descriptor_buffers);
    // The descriptor-buffer extension takes index 1, the slot push descriptors hold in the full
    // request, since the two are not requested together.
    EXPECT_EQ(with_buffers.names[1], "VK_EXT_descriptor_buffer");
    // Full-screen exclusive mode is never asked for on this platform.
    EXPECT_EQ(std::count(all.names.begin(), all.names.end(), std::string("VK_EXT_full_screen_exclusive")), 0);
}

// Baseline inputs for capability detection: a few core and Vulkan 1.2 features, a set of limits,
// and two families. The transfer family reports zero timestamp bits.
struct capability_fixture {
    gfx_vk_feature_set enabled;
    VkPhysicalDeviceLimits limits{};
    // The generic family keeps the default 64 timestamp bits, and the transfer family is built
    // with 0.
    std::vector<gfx_vk_queue_family> families = {family(0, G | C | T, true), family(1, T, false, 0)};
    capability_fixture()
    {
        enabled.core.samplerAnisotropy = VK_TRUE;
        enabled.core.shaderInt16 = VK_TRUE;
        enabled.v12.shaderFloat16 = VK_TRUE;
        enabled.v12.shaderOutputLayer = VK_TRUE;
        enabled.v12.shaderOutputViewportIndex = VK_TRUE;
        limits.maxSamplerAnisotropy = 16;
        limits.maxImageDimension2D = 16384;
        limits.maxPerStageDescriptorSampledImages = 1000;
        limits.maxDescriptorSetUniformBuffersDynamic = 8;
        limits.maxDescriptorSetStorageBuffersDynamic = 4;
        limits.framebufferColorSampleCounts = limits.framebufferDepthSampleCounts =
            limits.framebufferStencilSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    }
    // The inputs hold pointers to this fixture's features and limits, so the fixture must outlive
    // them, and later edits to "enabled" are seen through them. The family list, by contrast, is
    // copied.
    gfx_vk_capability_inputs inputs() const
    {
        gfx_vk_capability_inputs in;
        in.enabled = &enabled;
        in.limits = &limits;
        // This is a copy, so a change to fx.families after this call has to be assigned to the
        // inputs again.
        in.families = families;
        return in;
    }
};

// Stub that overrides the virtual queries of gfx_device_capabilities with empty results, so the
// test can create an object and check only the fields gfx_vk_fill_capabilities writes.
class test_capabilities : public gfx_device_capabilities {
public:
    std::uint64_t get_buffer_alignment(std::uint32_t) override { return 0; }
    std::string get_driver_version_string() override { return {}; }
    std::string get_device_name() override { return {}; }
    std::string get_api_version_string() override { return {}; }
    void detect_capabilities(gfx_logical_device&) override {}
    gfx_device_check_result get_support_status() override { return {}; }
};

TEST(GfxVkCapabilities, DetectionFromEnabledFeaturesAndLimits)
{
    // The baseline is checked field by field first, then each row below changes one input and
    // checks only the fields that change should affect.
    capability_fixture f;
    test_capabilities caps;
    gfx_vk_fill_capabilities(f.inputs(), caps);
    // The transfer family has no timestamps, but only graphics and compute
    // families count.
    EXPECT_TRUE(caps.coarse_timer_avail);
    EXPECT_TRUE(caps.precise_timer_avail);
    EXPECT_TRUE(caps.shader_cache_avail);
    EXPECT_TRUE(caps.viewport_arr);
    EXPECT_TRUE(caps.layer_arr);
    EXPECT_TRUE(caps.anisotropic_avail);
    EXPECT_EQ(caps.max_iso_filtering, 16.0f);
    EXPECT_EQ(caps.max_texture_size, 16384);
    EXPECT_EQ(caps.max_tex_units, 1000);
    EXPECT_TRUE(caps.shader_int16);
    // The fixture enables shaderFloat16, but the capability stays off until the inputs ask for
    // fp16.
    EXPECT_FALSE(caps.shader_float16); // needs "--gfx_enable_fp16"
    EXPECT_FALSE(caps.tess_avail);
    EXPECT_TRUE(caps.msaa_shader_write);
    EXPECT_EQ(caps.max_dynamic_uniform_buffers, 8);
    EXPECT_EQ(caps.max_dynamic_storage_buffers, 4);
    // The fixture offers 1 and 4 samples on all three attachment kinds. Without 2 the exponent
    // stops at 0, so 4 is never reached.
    EXPECT_EQ(caps.max_samples, 0); // 2 samples missing, so 4 does not count
    EXPECT_FALSE(caps.has_sparse_bindings);
    EXPECT_FALSE(caps.astc_avail);

    // Each row has a change hook that may edit the fixture, the inputs or both, and a check on the
    // filled record. Plain function pointers work because the lambdas capture nothing.
    struct row {
        const char* what;
        void (*change)(capability_fixture&, gfx_vk_capability_inputs&);
        bool (*check)(const test_capabilities&);
    } rows[] = {
        {"--no_timer", [](capability_fixture&, gfx_vk_capability_inputs& in) { in.no_timer = true; },
         [](const test_capabilities& c) { return !c.coarse_timer_avail && !c.precise_timer_avail; }},
        {"a compute family without timestamps",
         [](capability_fixture& fx, gfx_vk_capability_inputs& in) {
             fx.families.push_back(family(2, C | T, false, 0));
             // The inputs were copied from the fixture earlier, so the longer family list must be
             // assigned again. A compute family with no timestamps turns both timers off, unlike
             // the transfer family.
             in.families = fx.families;
         },
         [](const test_capabilities& c) { return !c.coarse_timer_avail && !c.precise_timer_avail; }},
        {"--no_shader_cache", [](capability_fixture&, gfx_vk_capability_inputs& in) { in.no_shader_cache = true; },
         [](const test_capabilities& c) { return !c.shader_cache_avail; }},
        {"--gfx_enable_fp16", [](capability_fixture&, gfx_vk_capability_inputs& in) { in.enable_fp16 = true; },
         [](const test_capabilities& c) { return c.shader_float16; }},
        {"one of the two output features", [](capability_fixture& fx, gfx_vk_capability_inputs&) {
             // Written through the fixture because the inputs only point at its features. Turning
             // one feature off clears both the viewport and the layer arrays.
             fx.enabled.v12.shaderOutputViewportIndex = VK_FALSE;
         },
         [](const test_capabilities& c) { return !c.viewport_arr && !c.layer_arr; }},
        {"descriptor buffers leave the dynamic maxima", [](capability_fixture&, gfx_vk_capability_inputs& in) {
             // With descriptor buffers, both dynamic buffer maxima are left at 0 and the limits of
             // 8 and 4 are ignored.
             in.descriptor_buffers = true;
         },
         [](const test_capabilities& c) { return c.max_dynamic_uniform_buffers == 0 && c.max_dynamic_storage_buffers == 0; }},
        {"sparse bindings with their page size", [](capability_fixture&, gfx_vk_capability_inputs& in) {
             in.sparse_bindings = true;
             in.sparse_page_size = 65536;
         },
         [](const test_capabilities& c) { return c.has_sparse_bindings && c.sparse_page_size == 65536; }},
        {"ASTC with the feature and every format record", [](capability_fixture& fx, gfx_vk_capability_inputs& in) {
             // ASTC needs both this feature bit and astc_records. The next two rows each remove
             // one of them.
             fx.enabled.core.textureCompressionASTC_LDR = VK_TRUE;
             in.astc_records = true;
         },
         [](const test_capabilities& c) { return c.astc_avail; }},
        {"no ASTC without the records", [](capability_fixture& fx, gfx_vk_capability_inputs&) {
             fx.enabled.core.textureCompressionASTC_LDR = VK_TRUE;
         },
         [](const test_capabilities& c) { return !c.astc_avail; }},
        {"no ASTC without the feature", [](capability_fixture&, gfx_vk_capability_inputs& in) { in.astc_records = true; },
         [](const test_capabilities& c) { return !c.astc_avail; }},
    };
    for (const row& r : rows) {
        // A fresh fixture for every row keeps one row's edits out of the next.
        capability_fixture fx;
        gfx_vk_capability_inputs in = fx.inputs();
        // The hook runs after inputs() has taken its pointers and copies, so feature edits apply
        // through the pointer and family edits must be copied in by the hook.
        r.change(fx, in);
        test_capabilities c;
        gfx_vk_fill_capabilities(in, c);
        EXPECT_TRUE(r.check(c)) << r.what;
    }
}

// The exponent is the largest n such that every count from 2 up to 2^n is in all three masks. In
// the third row, depth stops at 4, so n is 2. With all counts up to 16 the result is still 3, so
// it goes no higher than 8 samples.
TEST(GfxVkCapabilities, MaxSamplesNeedEveryCountBelow)
{
    // Sample counts are single bits equal to their value, as in VkSampleCountFlagBits.
    constexpr VkSampleCountFlags s1 = 1, s2 = 2, s4 = 4, s8 = 8, s16 = 16;
    struct row {
        VkSampleCountFlags color, depth, stencil;
        std::int32_t exponent;
    } rows[] = {
        {s1, s1, s1, 0},
        {s1 | s2 | s4 | s8 | s16, s1 | s2 | s4 | s8 | s16, s1 | s2 | s4 | s8 | s16, 3},
        {s1 | s2 | s4 | s8, s1 | s2 | s4, s1 | s2 | s4 | s8, 2},
        {s1 | s2 | s4 | s8, s1 | s2 | s4 | s8, s1 | s2, 1},
        {s1 | s4 | s8, s1 | s4 | s8, s1 | s4 | s8, 0},
        {0, 0, 0, 0},
    };
    // A row with a gap at 2 gives 0 even though 4 and 8 are present, and all-zero masks give 0 as
    // well.
    for (const row& r : rows)
        EXPECT_EQ(gfx_vk_max_sample_exponent(r.color, r.depth, r.stencil), r.exponent)
            << r.color << " " << r.depth << " " << r.stencil;
}

// Gives sbgra8 the render-target capability (or not) for one test.
class surface_format_scope {
public:
    // Holds a reference to the shared table entry for sbgra8 and saves its capabilities, so the
    // destructor can put them back after the test has changed them.
    explicit surface_format_scope(bool render_target)
        : m_info(gfx_vk_find_format_info(gfx_render_surface_format::sbgra8)), m_saved(m_info.capabilities)
    {
        // Sets the entry to exactly render_target or to nothing. Any other capability bits are
        // dropped until the scope ends.
        m_info.capabilities = render_target ? gfx_texture_capability::render_target : 0;
    }
    // The restore runs even when an ASSERT ends the test early, since the scope is then destroyed.
    ~surface_format_scope() { m_info.capabilities = m_saved; }

private:
    // A reference into the format table, so the change is seen by every lookup in this process
    // while the scope lives.
    gfx_format_info& m_info;
    std::uint32_t m_saved;
};

// sbgra8 is made a render target first. Without that, the B8G8R8A8_SRGB entries below would not
// count as candidates.
TEST(GfxVkSurfaceFormat, ChoiceOverOfferedLists)
{
    surface_format_scope scope(true);
    const VkSurfaceFormatKHR offered[] = {
        {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
        {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
    };
    gfx_render_surface_format chosen = gfx_render_surface_format::none;
    const char* error = nullptr;
    // The first entry with the format wins, whatever its colour space.
    const VkSurfaceFormatKHR* first = gfx_vk_pick_surface_format(offered, gfx_render_surface_format::none, &chosen, &error);
    // Entry 0 is UNORM, which is not sbgra8's format, so the first sRGB entry wins even though its
    // colour space is extended linear.
    ASSERT_EQ(first, &offered[1]);
    EXPECT_EQ(chosen, gfx_render_surface_format::sbgra8);
    EXPECT_EQ(error, nullptr);

    // Later windows must offer the common format; the colour space is not compared.
    EXPECT_EQ(gfx_vk_pick_surface_format(offered, gfx_render_surface_format::sbgra8, &chosen, &error), &offered[1]);
    // Neither entry yields a usable surface format here: the first is UNORM, and the second is an
    // R8G8B8A8 layout rather than the common sbgra8 format.
    const VkSurfaceFormatKHR unorm_only[] = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                             {VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    // With a common format given, a miss produces the longer message that names the common window
    // surface format.
    EXPECT_EQ(gfx_vk_pick_surface_format(unorm_only, gfx_render_surface_format::sbgra8, &chosen, &error), nullptr);
    EXPECT_STREQ(error, "Failed to find suitable color format that matches the common window surface format");
    // Reset so the next check sees the message written by the next call, not the one left from
    // this call.
    error = nullptr;
    // With no common format, a miss produces the shorter message.
    EXPECT_EQ(gfx_vk_pick_surface_format(unorm_only, gfx_render_surface_format::none, &chosen, &error), nullptr);
    EXPECT_STREQ(error, "Failed to find suitable color format");
}

// With sbgra8 stripped of its render-target capability, its only matching entry is rejected.
TEST(GfxVkSurfaceFormat, CandidateMustBeARenderTarget)
{
    surface_format_scope scope(false);
    const VkSurfaceFormatKHR offered[] = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    gfx_render_surface_format chosen = gfx_render_surface_format::none;
    const char* error = nullptr;
    EXPECT_EQ(gfx_vk_pick_surface_format(offered, gfx_render_surface_format::none, &chosen, &error), nullptr);
    EXPECT_STREQ(error, "Failed to find suitable color format");
    // On failure the out parameter keeps its earlier value.
    EXPECT_EQ(chosen, gfx_render_surface_format::none);
}

// Two heaps and three types are described; the expected text lists all heaps first, then all types
// in order.
TEST(GfxVkDeviceReport, HeapInfoListsHeapsThenMemoryTypes)
{
    VkPhysicalDeviceMemoryProperties memory{};
    memory.memoryHeapCount = 2;
    // 8 << 30 bytes is shown as "8.00 gb", so sizes of a gigabyte or more are printed in gigabytes
    // with two decimals.
    memory.memoryHeaps[0] = {8ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    // 256 << 20 bytes is below a gigabyte and is shown as "256.00 mb". A heap with no flags is
    // shown as "VkMemoryHeapFlags(0)".
    memory.memoryHeaps[1] = {256ull << 20, 0};
    memory.memoryTypeCount = 3;
    memory.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    memory.memoryTypes[1] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
    // A type with no property flags is printed as "VkMemoryPropertyFlags(0)". Set flags are joined
    // with '|' and no spaces.
    memory.memoryTypes[2] = {0, 1};
    EXPECT_EQ(gfx_vk_heap_info_text(memory),
              "Heap info (2 heaps)\n"
              "\tHeap 0 - Flags: VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, size: 8.00 gb\n"
              "\tHeap 1 - Flags: VkMemoryHeapFlags(0), size: 256.00 mb\n"
              "Memory type info (3 types)\n"
              "\tHeap: 0, flags: VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT\n"
              "\tHeap: 1, flags: VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|VK_MEMORY_PROPERTY_HOST_COHERENT_BIT\n"
              "\tHeap: 1, flags: VkMemoryPropertyFlags(0)\n");
}

// Checks the size and uniqueness of the table, then the stored fields of a sample of entries,
// including formats that share one Vulkan format.
TEST(GfxVkFormatTable, RecordsAndSharedVulkanFormats)
{
    std::span<gfx_format_info> table = gfx_vk_format_table();
    // The exact count of 58 means adding or removing a record has to update this test.
    ASSERT_EQ(table.size(), 58u);
    std::set<int> keys;
    for (const gfx_format_info& info : table)
        keys.insert(static_cast<int>(info.format));
    EXPECT_EQ(keys.size(), 58u); // every format once
    // These enum values have no record. The death test below relies on 16 being one of them.
    for (int missing : {0, 15, 16, 17, 56, 57, 58, 59, 66})
        EXPECT_EQ(keys.count(missing), 0u) << missing;

    using f = gfx_render_surface_format;
    // For block formats the channel count, block size and byte size describe one block: 4 x 4 with
    // 8 or 16 bytes. Depth and stencil rows have 0 channels and 0 bytes, and pairs such as
    // r8/alpha8 and depth24/x24_stencil8 share one Vulkan format.
    struct row {
        gfx_render_surface_format format;
        std::uint32_t channels, block;
        std::uint64_t bytes;
        VkFormat vk;
    } rows[] = {
        {f::r8, 1, 1, 1, VK_FORMAT_R8_UNORM},
        {f::alpha8, 1, 1, 1, VK_FORMAT_R8_UNORM},
        {f::bridge_rgba, 4, 1, 4, VK_FORMAT_R8G8B8A8_UNORM},
        {f::bridge_srgba, 4, 1, 4, VK_FORMAT_R8G8B8A8_SRGB},
        {f::sbgra8, 4, 1, 4, VK_FORMAT_B8G8R8A8_SRGB},
        {f::rgb10a2, 4, 1, 4, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
        {f::rg11b10f, 3, 1, 4, VK_FORMAT_B10G11R11_UFLOAT_PACK32},
        {f::rgba32f, 4, 1, 16, VK_FORMAT_R32G32B32A32_SFLOAT},
        {f::depth24, 0, 1, 0, VK_FORMAT_D24_UNORM_S8_UINT},
        {f::x24_stencil8, 0, 1, 0, VK_FORMAT_D24_UNORM_S8_UINT},
        {f::depth32f_x8, 0, 1, 0, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {f::stencil8, 0, 1, 0, VK_FORMAT_S8_UINT},
        {f::rgb_comp, 3, 4, 8, VK_FORMAT_BC1_RGB_UNORM_BLOCK},
        {f::srgba_comp, 4, 4, 16, VK_FORMAT_BC3_SRGB_BLOCK},
        {static_cast<f>(62), 4, 4, 8, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK},
        {f::rgba_bc1, 4, 4, 8, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {f::rg_bc5, 2, 4, 16, VK_FORMAT_BC5_UNORM_BLOCK},
    };
    // The 62 row uses a value with no named enumerator in this test, so the trace prints raw
    // numbers.
    for (const row& r : rows) {
        // Width and height are both checked against one "block" column, so every listed format has
        // square blocks.
        const gfx_format_info& info = gfx_vk_find_format_info(r.format);
        SCOPED_TRACE(static_cast<int>(r.format));
        EXPECT_EQ(info.format, r.format);
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.block_width, r.block);
        EXPECT_EQ(info.block_height, r.block);
        EXPECT_EQ(info.block_bytes, r.bytes);
        EXPECT_EQ(info.vk_format, static_cast<std::uint32_t>(r.vk));
    }
}

// The aspect mask comes from the format class. depth32f_x8 counts as depth only and x24_stencil8
// as stencil only, while the combined formats carry both bits.
TEST(GfxVkFormatTable, ClassesAndAspects)
{
    using f = gfx_render_surface_format;
    constexpr VkImageAspectFlags colour = VK_IMAGE_ASPECT_COLOR_BIT, depth = VK_IMAGE_ASPECT_DEPTH_BIT,
                                 stencil = VK_IMAGE_ASPECT_STENCIL_BIT;
    struct row {
        gfx_render_surface_format format;
        VkImageAspectFlags aspects;
    } rows[] = {
        {f::rgba8, colour},          {f::alpha8, colour},        {f::rg_bc5, colour},
        {f::depth16, depth},         {f::depth24, depth},        {f::depth32f, depth},
        {f::depth32f_x8, depth},     {f::depth24_stencil8, depth | stencil}, {f::depth32f_stencil8, depth | stencil},
        {f::stencil8, stencil},      {f::x24_stencil8, stencil}, {f::x32_stencil8, stencil},
    };
    for (const row& r : rows) {
        EXPECT_EQ(gfx_vk_aspect_mask(r.format), r.aspects) << static_cast<int>(r.format);
        // Any aspect other than a plain colour one, stencil alone included, counts as depth or
        // stencil.
        EXPECT_EQ(gfx_vk_is_depth_or_stencil(r.format), r.aspects != colour) << static_cast<int>(r.format);
    }
}

// Each row maps one set of format feature bits to capability bits. Attachment bits only count when
// they match the format class, and linear filtering only counts together with sampling.
TEST(GfxVkFormatTable, CapabilitiesFromFormatFeatures)
{
    using f = gfx_render_surface_format;
    using cap = gfx_texture_capability;
    struct row {
        const char* what;
        gfx_render_surface_format format;
        VkFormatFeatureFlags features;
        std::uint32_t capabilities;
    } rows[] = {
        {"colour attachment with blending", f::rgba8,
         VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT,
         cap::render_target | cap::blending},
        {"a depth format is a target only through the depth attachment bit", f::depth32f,
         VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT, 0},
        {"depth attachment", f::depth24_stencil8, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, cap::render_target},
        {"a colour format ignores the depth attachment bit", f::rgba8,
         VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, 0},
        {"linear filtering counts only with sampling", f::rgba8, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, 0},
        {"sampling with linear filtering", f::rgba8,
         VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
         cap::sampling | cap::sampling_linear},
        {"storage, copies and blits", f::r32f,
         VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
             VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT,
         cap::storage_image | cap::copy_source | cap::copy_destination | cap::blit_source | cap::blit_destination},
    };
    // The format is passed along with the features because the meaning of the attachment bits
    // depends on whether it is a colour or a depth format.
    for (const row& r : rows)
        EXPECT_EQ(gfx_vk_capabilities_from_features(r.format, r.features), r.capabilities) << r.what;
}

// The "DeathTest" suffix makes gtest run this suite before the others, which it does for death
// tests.
TEST(GfxVkFormatTableDeathTest, UnknownFormatIsFatal)
{
    // 16 is one of the values without a record. In the pattern, each '\\?' matches a literal
    // question mark in the message.
    EXPECT_DEATH(gfx_vk_find_format_info(static_cast<gfx_render_surface_format>(16)), "Unknown texture format \\?\\?\\?\\?\\?\\?");
}

} // namespace

namespace {

// Gives a format every capability but `missing` for one test.
class capability_scope {
public:
    // Saves the capabilities of one table entry, then grants every capability bit except those in
    // "missing". The destructor restores the saved value.
    capability_scope(gfx_render_surface_format format, std::uint32_t missing)
        : m_info(gfx_vk_find_format_info(format)), m_saved(m_info.capabilities)
    {
        // 0x1ff is the low nine bits. Clearing "missing" from it leaves every other one of those
        // bits set.
        m_info.capabilities = 0x1ff & ~missing;
    }
    ~capability_scope() { m_info.capabilities = m_saved; }

private:
    gfx_format_info& m_info;
    std::uint32_t m_saved;
};

// Builds a texture description for the create-info tests. The usage is passed as a raw number, so
// the tests can also pass values with no named constant.
gfx_texture_desc texture(std::uint32_t type, gfx_render_surface_format format, std::uint32_t usage, int width,
                         int height, std::uint32_t layers = 1, bool mipmapped = false)
{
    gfx_texture_desc desc;
    desc.type = type;
    desc.format = format;
    desc.usage = usage;
    desc.width = width;
    desc.height = height;
    desc.layers = layers;
    // The description stores the mip switch as 1 or 0.
    desc.mipmapped = mipmapped ? 1 : 0;
    return desc;
}

// Only the usage-to-flag mapping is checked here. Create-info, tested further down, adds the
// transfer bits to every image.
TEST(GfxVkImageInfo, UsageFlagsPerUsageBit)
{
    using u = gfx_texture_usage;
    using f = gfx_render_surface_format;
    struct row {
        const char* what;
        std::uint32_t usage;
        gfx_render_surface_format format;
        bool mipmapped;
        VkImageUsageFlags flags;
    } rows[] = {
        {"colour target", u::render_target, f::rgba8, false, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
        {"depth target", u::render_target, f::depth32f, false, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT},
        {"copies", u::copy_source | u::copy_destination, f::rgba8, false,
         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT},
        {"sampled", u::sampled, f::rgba8, true, VK_IMAGE_USAGE_SAMPLED_BIT},
        {"sampled target with a mip chain blits its levels", u::sampled | u::render_target, f::rgba8, true,
         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
             VK_IMAGE_USAGE_TRANSFER_DST_BIT},
        {"sampled target without mips", u::sampled | u::render_target, f::rgba8, false,
         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
        {"sampled copy source", u::sampled_copy_source, f::rgba8, false,
         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT},
        {"storage", u::storage, f::r32f, false, VK_IMAGE_USAGE_STORAGE_BIT},
        {"dynamic and mutable give nothing", u::dynamic | u::mutable_format | 32, f::rgba8, false, 0},
    };
    // The format decides which attachment bit a render target gets, and the mip switch adds the
    // transfer bits only when sampling and a render target are combined.
    for (const row& r : rows)
        EXPECT_EQ(gfx_vk_image_usage_flags(r.usage, r.format, r.mipmapped), r.flags) << r.what;
}

// Each row gives a requested layout, the current layout and a format. The format picks depth or
// colour variants, and the current layout matters only for sampled_keep_general.
TEST(GfxVkImageInfo, LayoutForEachRequest)
{
    using l = gfx_image_layout;
    using f = gfx_render_surface_format;
    struct row {
        gfx_image_layout request;
        VkImageLayout current;
        gfx_render_surface_format format;
        VkImageLayout result;
    } rows[] = {
        {l::sampled, VK_IMAGE_LAYOUT_UNDEFINED, f::rgba8, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {l::sampled, VK_IMAGE_LAYOUT_UNDEFINED, f::depth24_stencil8, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {l::sampled_keep_general, VK_IMAGE_LAYOUT_GENERAL, f::rgba8, VK_IMAGE_LAYOUT_GENERAL},
        {l::sampled_keep_general, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, f::rgba8,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {l::render_target, VK_IMAGE_LAYOUT_UNDEFINED, f::rgba8, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
        {l::render_target, VK_IMAGE_LAYOUT_UNDEFINED, f::stencil8, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
        {l::present, VK_IMAGE_LAYOUT_UNDEFINED, f::sbgra8, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
        {l::copy_source, VK_IMAGE_LAYOUT_GENERAL, f::rgba8, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {l::copy_destination, VK_IMAGE_LAYOUT_GENERAL, f::rgba8, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
        {l::general, VK_IMAGE_LAYOUT_UNDEFINED, f::rgba8, VK_IMAGE_LAYOUT_GENERAL},
        {l::discard, VK_IMAGE_LAYOUT_GENERAL, f::rgba8, VK_IMAGE_LAYOUT_UNDEFINED},
        {static_cast<l>(42), VK_IMAGE_LAYOUT_GENERAL, f::rgba8, VK_IMAGE_LAYOUT_UNDEFINED},
    };
    // sampled_keep_general stays GENERAL only if the image is GENERAL already, and discard and
    // unknown requests both give UNDEFINED.
    for (const row& r : rows)
        EXPECT_EQ(gfx_vk_layout_for_request(r.request, r.current, r.format), r.result)
            << static_cast<int>(r.request) << " from " << r.current;
}

// rgba8 is given every capability so the checks inside create-info pass, and only the fields under
// test can fail.
TEST(GfxVkImageInfo, CreateInfoFromADescription)
{
    capability_scope all(gfx_render_surface_format::rgba8, 0);
    // The create info keeps a pointer into these vectors, so they must outlive every create info
    // built from them.
    const std::vector<std::uint32_t> one_family = {0}, two_families = {0, 2};
    using f = gfx_render_surface_format;

    // Mip levels: 1000 x 600 gives 10; 1 x 1 gives 1; without mips always 1.
    VkImageCreateInfo mipped = gfx_vk_image_create_info(
        texture(gfx_texture_2d, f::rgba8, gfx_texture_usage::sampled, 1000, 600, 1, true), one_family);
    // Levels count the halvings of the larger side down to 1: 1000, 500, 250, 125, 62, 31, 15, 7,
    // 3, 1 gives 10.
    EXPECT_EQ(mipped.mipLevels, 10u);
    EXPECT_EQ(mipped.imageType, VK_IMAGE_TYPE_2D);
    EXPECT_EQ(mipped.format, VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(mipped.usage, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    EXPECT_EQ(mipped.sharingMode, VK_SHARING_MODE_EXCLUSIVE);
    // A 1 x 1 texture has a single level even when mips are asked for.
    EXPECT_EQ(gfx_vk_image_create_info(texture(gfx_texture_2d, f::rgba8, 1, 1, 1, 1, true), one_family).mipLevels, 1u);
    // With mips off the count is 1, whatever the size.
    EXPECT_EQ(gfx_vk_image_create_info(texture(gfx_texture_2d, f::rgba8, 1, 1000, 600), one_family).mipLevels, 1u);

    // A cube of 2 layers has 12 array layers and is cube compatible.
    VkImageCreateInfo cube = gfx_vk_image_create_info(texture(gfx_texture_cube_array, f::rgba8, 1, 64, 64, 2), one_family);
    // Array layers are six per cube, so 2 cubes give 12.
    EXPECT_EQ(cube.arrayLayers, 12u);
    EXPECT_TRUE(cube.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
    EXPECT_EQ(gfx_vk_image_create_info(texture(gfx_texture_3d, f::rgba8, 1, 8, 8), one_family).imageType,
              VK_IMAGE_TYPE_3D);
    EXPECT_TRUE(gfx_vk_image_create_info(texture(gfx_texture_2d, f::rgba8, 1 | gfx_texture_usage::mutable_format, 8, 8),
                                         one_family)
                    .flags &
                VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT);

    // Several families share images that are no attachments.
    VkImageCreateInfo shared = gfx_vk_image_create_info(texture(gfx_texture_2d, f::rgba8, 1, 8, 8), two_families);
    // An image used by two families is created concurrent and lists both family indices.
    EXPECT_EQ(shared.sharingMode, VK_SHARING_MODE_CONCURRENT);
    EXPECT_EQ(shared.queueFamilyIndexCount, 2u);
    // The create info points at the caller's vector data rather than copying it.
    EXPECT_EQ(shared.pQueueFamilyIndices, two_families.data());
    // Usage 2, unlike usage 1 above, keeps the image exclusive even with two families.
    EXPECT_EQ(gfx_vk_image_create_info(texture(gfx_texture_2d, f::rgba8, 2, 8, 8), two_families).sharingMode,
              VK_SHARING_MODE_EXCLUSIVE);
}

// Swizzle bytes pick a component mapping per channel. alpha8 ignores the requested swizzle
// completely.
TEST(GfxVkImageInfo, SwizzlesAndTheAlphaView)
{
    // Each array is one swizzle byte per channel, in r, g, b, a order.
    const std::uint8_t identity[4] = {0, 0, 0, 0}, mixed[4] = {3, 4, 5, 6}, constants[4] = {1, 2, 7, 200};
    // The bytes 3 to 6 map to R, G, B and A in turn.
    VkComponentMapping a = gfx_vk_component_mapping(gfx_render_surface_format::rgba8, mixed);
    EXPECT_EQ(a.r, VK_COMPONENT_SWIZZLE_R);
    EXPECT_EQ(a.g, VK_COMPONENT_SWIZZLE_G);
    EXPECT_EQ(a.b, VK_COMPONENT_SWIZZLE_B);
    EXPECT_EQ(a.a, VK_COMPONENT_SWIZZLE_A);
    // Byte 1 gives ONE and byte 2 gives ZERO. Bytes 7 and 200, like any byte not listed here, give
    // IDENTITY.
    VkComponentMapping c = gfx_vk_component_mapping(gfx_render_surface_format::rgba8, constants);
    EXPECT_EQ(c.r, VK_COMPONENT_SWIZZLE_ONE);
    EXPECT_EQ(c.g, VK_COMPONENT_SWIZZLE_ZERO);
    EXPECT_EQ(c.b, VK_COMPONENT_SWIZZLE_IDENTITY);
    EXPECT_EQ(c.a, VK_COMPONENT_SWIZZLE_IDENTITY);
    // alpha8 reads its one channel as alpha, whatever the view asks.
    for (const std::uint8_t* swizzle : {identity, mixed}) {
        // For alpha8, the colour channels read as zero and alpha reads the stored red channel.
        VkComponentMapping alpha = gfx_vk_component_mapping(gfx_render_surface_format::alpha8, swizzle);
        EXPECT_EQ(alpha.r, VK_COMPONENT_SWIZZLE_ZERO);
        EXPECT_EQ(alpha.g, VK_COMPONENT_SWIZZLE_ZERO);
        EXPECT_EQ(alpha.b, VK_COMPONENT_SWIZZLE_ZERO);
        EXPECT_EQ(alpha.a, VK_COMPONENT_SWIZZLE_R);
    }
}

// Each block runs in a child process with its own scope, so the changed table entry never reaches
// the parent process or the later tests.
TEST(GfxVkImageInfoDeathTest, CapabilityChecksAndUnknownTypes)
{
    const std::vector<std::uint32_t> one_family = {0};
    // Every image transfers both ways, so a format that cannot be copied
    // from fails even when the caller never copies.
    EXPECT_DEATH(
        {
            capability_scope no_copy(gfx_render_surface_format::rgba8, gfx_texture_capability::copy_source);
            gfx_vk_image_create_info(texture(gfx_texture_2d, gfx_render_surface_format::rgba8,
                                             gfx_texture_usage::sampled, 8, 8),
                                     one_family);
        },
        "gfx_texture_capability::copy_source");
    // Asking for a render target when the format lacks that capability aborts, and the message
    // names the missing capability.
    EXPECT_DEATH(
        {
            capability_scope no_target(gfx_render_surface_format::rgba8, gfx_texture_capability::render_target);
            gfx_vk_image_create_info(texture(gfx_texture_2d, gfx_render_surface_format::rgba8,
                                             gfx_texture_usage::render_target, 8, 8),
                                     one_family);
        },
        "gfx_texture_capability::render_target");
    // Every capability is granted here, so the only failure left is the unknown texture type 8.
    EXPECT_DEATH(
        {
            capability_scope all(gfx_render_surface_format::rgba8, 0);
            gfx_vk_image_create_info(texture(8, gfx_render_surface_format::rgba8, 1, 8, 8), one_family);
        },
        "Unknown image type");
}

} // namespace
