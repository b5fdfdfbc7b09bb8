/*
 * Checks how a render pass turns a format description into a compact rendering key and how passes
 * and keys decide compatibility and print themselves. The key holds six colour formats, a
 * depth/stencil byte and a flags byte. Further tests cover framebuffer render areas, the
 * render-pass description's defaults and the references it holds, keys computed from a described
 * pass's images, and the command buffer's copy of a described pass. Descriptor-set update
 * templates and streaming and static sets are covered last. Every fixture runs on a
 * gfx_recording_device, and the streaming-set test makes that device current while its command
 * buffers record.
 */
#include "core/gfx/gfx_render_pass.h"

#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_descriptor_set_layout.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_recording_objects.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_shader_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using fmt = gfx_render_surface_format;

// Fills colour slots from slot 0 in the order given, so a fmt::none entry leaves a gap with later
// slots after it. Callers pass no more colours than desc.color holds; the tests use at most six.
// Samples default to 1 and the depth format to none.
gfx_render_pass_format_desc pass_desc(std::vector<fmt> colors, fmt depth = fmt::none, std::uint32_t samples = 1)
{
    gfx_render_pass_format_desc desc;
    desc.samples = samples;
    for (std::size_t index = 0; index < colors.size(); ++index)
        desc.color[index].format = colors[index];
    desc.depth_stencil_format = depth;
    return desc;
}

// Each test gets its own recording device, so capability switches made in one test do not carry
// into another; make() creates every pass under the name "pass".
class GfxRenderPass : public testing::Test {
protected:
    gfx_object_handle<gfx_render_pass> make(const gfx_render_pass_format_desc& desc)
    {
        return device.create_render_pass(desc, "pass");
    }

    gfx_recording_device device;
};

TEST_F(GfxRenderPass, KeyStopsAtTheFirstMissingColourAndStoresPlainFormats)
{
    // Slot 1 is none, so the count stops at 1 and rgba16f in slot 2 never reaches the key.
    auto pass = make(pass_desc({fmt::rgba8, fmt::none, fmt::rgba16f}));
    EXPECT_EQ(pass->get_color_attachment_count(), 1u);
    // The key reads as six colour formats, then the depth/stencil byte, then the flags byte. Flags
    // 0x02 is one sample shifted left by one, with y-up and depth-sampled clear.
    EXPECT_EQ(pass->get_rendering_info(), (gfx_rendering_pipeline_info{{10, 0, 0, 0, 0, 0}, 0, 0x02}));

    auto bridged = make(pass_desc({fmt::bridge_rgba, fmt::bridge_srgba, fmt::r8}));
    EXPECT_EQ(bridged->get_color_attachment_count(), 3u);
    // With no gap all three slots count. bridge_rgba is stored as rgba8's value 10, the same as in
    // the first key, while the other two keep their own values.
    EXPECT_EQ(bridged->get_rendering_info(), (gfx_rendering_pipeline_info{{10, 13, 7, 0, 0, 0}, 0, 0x02}));
}

TEST_F(GfxRenderPass, DepthStencilByteAndFlags)
{
    struct row {
        fmt depth;
        std::uint8_t byte6;
    };
    // The depth/stencil byte for each depth format. Formats with stencil repeat one value in both
    // nibbles (0x44, 0x66, 0x55), depth-only formats fill only the low nibble (0x03, 0x07), and
    // none leaves the byte 0.
    for (const row& r : {row{fmt::depth24_stencil8, 0x44}, row{fmt::depth32f, 0x03}, row{fmt::stencil8, 0x66},
                         row{fmt::x24_stencil8, 0x55}, row{fmt::depth32f_x8, 0x07}, row{fmt::none, 0x00}}) {
        EXPECT_EQ(make(pass_desc({fmt::rgba8}, r.depth))->get_rendering_info().depth_stencil, r.byte6)
            << gfx_render_surface_format_name(r.depth);
    }

    gfx_render_pass_format_desc desc = pass_desc({fmt::rgba8}, fmt::depth32f, 4);
    desc.y_up = 1;
    desc.depth_sampled = 1;
    desc.bridge = 1;
    const gfx_rendering_pipeline_info key = make(desc)->get_rendering_info();
    // Traced: y_up gives 0x01, four samples shifted left by one give 0x08 and depth_sampled gives
    // 0x40, 0x49 in all. The bridge byte sets no flag bit.
    EXPECT_EQ(key.flags, 0x01 | (4 << 1) | 0x40);
    // sample_count() reads the count back out of the shifted field of flags.
    EXPECT_EQ(key.sample_count(), 4u);
}

TEST_F(GfxRenderPass, Compatibility)
{
    const gfx_render_pass_format_desc base = pass_desc({fmt::rgba8, fmt::r16f}, fmt::depth32f);
    struct row {
        const char* change;
        void (*apply)(gfx_render_pass_format_desc&);
        bool compatible;
    };
    // Each row changes one thing in a copy of base and states whether the two passes must stay
    // compatible. The bridge byte, bridge formats and load/store ops are ignored; y-up, samples,
    // formats and depth sampling are not. A colour placed after the empty slot 2 also breaks
    // compatibility, although the key of the first test dropped colours after a gap.
    const row rows[] = {
        {"nothing", [](gfx_render_pass_format_desc&) {}, true},
        {"bridge byte", [](gfx_render_pass_format_desc& d) { d.bridge = 1; }, true},
        {"bridge format for rgba8", [](gfx_render_pass_format_desc& d) { d.color[0].format = fmt::bridge_rgba; }, true},
        {"load and store ops", [](gfx_render_pass_format_desc& d) { d.color[0].load_op = 2, d.depth_store_op = 1; }, true},
        {"y-up", [](gfx_render_pass_format_desc& d) { d.y_up = 1; }, false},
        {"sample count", [](gfx_render_pass_format_desc& d) { d.samples = 4; }, false},
        {"colour format", [](gfx_render_pass_format_desc& d) { d.color[1].format = fmt::rgba16f; }, false},
        {"a colour after a gap", [](gfx_render_pass_format_desc& d) { d.color[3].format = fmt::r8; }, false},
        {"depth format", [](gfx_render_pass_format_desc& d) { d.depth_stencil_format = fmt::depth24_stencil8; }, false},
        {"depth sampled", [](gfx_render_pass_format_desc& d) { d.depth_sampled = 1; }, false},
    };
    auto reference = make(base);
    for (const row& r : rows) {
        gfx_render_pass_format_desc changed = base;
        r.apply(changed);
        auto other = make(changed);
        // Both directions are checked, so the relation has to stay symmetric.
        EXPECT_EQ(reference->is_compatible_with(*other), r.compatible) << r.change;
        EXPECT_EQ(other->is_compatible_with(*reference), r.compatible) << r.change;
    }

    // Without a depth attachment the depth-sampled byte does not count.
    gfx_render_pass_format_desc sampled = pass_desc({fmt::rgba8});
    sampled.depth_sampled = 1;
    EXPECT_TRUE(make(pass_desc({fmt::rgba8}))->is_compatible_with(*make(sampled)));
}

TEST_F(GfxRenderPass, ViewportArraySupportTakesPartInCompatibility)
{
    // With only layered rendering, viewport-array support depends on the pass being
    // single-sampled.
    device.layer_arr = true; // layered rendering only: single-sampled passes support viewport arrays
    auto single = make(pass_desc({fmt::rgba8}, fmt::none, 1));
    auto multi = make(pass_desc({fmt::rgba8}, fmt::none, 4));
    EXPECT_TRUE(single->supports_viewport_array());
    EXPECT_FALSE(multi->supports_viewport_array());
    // Turning on viewport arrays after the passes exist changes the answer, so support is read
    // from the device's capabilities at each call.
    device.viewport_arr = true;
    EXPECT_TRUE(multi->supports_viewport_array());
}

TEST_F(GfxRenderPass, KeyCompatibility)
{
    // A hand-built key: 10 and 20 in colour slots 0 and 1, a depth/stencil byte of 0x44, and flags
    // 0x03, that is y-up plus one sample.
    const gfx_rendering_pipeline_info base{{10, 20, 0, 0, 0, 0}, 0x44, 0x03};
    struct row {
        gfx_rendering_pipeline_info other;
        bool compatible;
    };
    // Only bit 7 of flags and bridge_rgba against rgba8 (30 against 10) may differ. The sample
    // field, y-up, depth-sampled bit, either nibble of the depth/stencil byte and every colour
    // slot, the sixth included, must match. For example, 0x05 is y-up plus two samples.
    const row rows[] = {
        {base, true},
        {{{30, 20, 0, 0, 0, 0}, 0x44, 0x03}, true},         // bridge_rgba is stored as rgba8
        {{{10, 20, 0, 0, 0, 0}, 0x44, 0x83}, true},         // bit 7 is not part of the key
        {{{10, 20, 0, 0, 0, 0}, 0x44, 0x05}, false},        // samples
        {{{10, 20, 0, 0, 0, 0}, 0x04, 0x03}, false},        // stencil nibble
        {{{10, 20, 0, 0, 0, 0}, 0x44, 0x02}, false},        // y-up
        {{{10, 20, 0, 0, 0, 0}, 0x44, 0x43}, false},        // depth sampled
        {{{10, 20, 0, 0, 0, 7}, 0x44, 0x03}, false},        // sixth colour
    };
    // is_compatible also takes the device. A failing row prints its first colour, its
    // depth/stencil byte and its flags.
    for (const row& r : rows)
        EXPECT_EQ(base.is_compatible(device, r.other), r.compatible)
            << int(r.other.color_formats[0]) << " " << int(r.other.depth_stencil) << " " << int(r.other.flags);
}

// describe() joins the colour formats and the depth format with slashes. After them, in
// parentheses, come the sample count with +Y or -Y for y-up, then bridge and dsample where set,
// separated by slashes.
TEST(GfxRenderPassDescribe, Names)
{
    gfx_render_pass_format_desc desc = pass_desc({fmt::rgba8}, fmt::depth32f);
    desc.y_up = 1;
    desc.bridge = 1;
    EXPECT_EQ(gfx_render_pass::describe(desc), "rgba8/depth32f (1+Y/bridge)");

    // Colour attachments 1 to 4 are listed even after a gap; the sixth is not.
    gfx_render_pass_format_desc wide = pass_desc({fmt::rgba16f, fmt::none, fmt::r8, fmt::rg8, fmt::r32f, fmt::rgba8},
                                                 fmt::depth24_stencil8, 4);
    wide.depth_sampled = 1;
    // The none in slot 1 is skipped and rgba8 in slot 5 is not printed; four samples without y-up
    // print as 4-Y.
    EXPECT_EQ(gfx_render_pass::describe(wide), "rgba16f/r8/rg8/r32f/depth24_stencil8 (4-Y/dsample)");
}

TEST(GfxFramebuffer, RenderAreaIsTheSmallestExtentOfOutputsAndDepth)
{
    gfx_recording_device device;
    gfx_object_handle<gfx_recording_image> color(new gfx_recording_image(&device, "color", 800, 600));
    gfx_object_handle<gfx_recording_image> depth(new gfx_recording_image(&device, "depth", 1024, 512));
    gfx_object_handle<gfx_recording_image> multisampled(new gfx_recording_image(&device, "msaa", 300, 300));
    gfx_object_handle<gfx_recording_image> resolved(new gfx_recording_image(&device, "resolved", 900, 700));
    gfx_recording_framebuffer framebuffer(&device, "fb");
    // With nothing attached the area keeps its starting extent of -1 by -1 while get_width() reads
    // 0.
    EXPECT_EQ(framebuffer.get_render_area(), (gfx_rect2d{0, 0, -1, -1})) << "no attachments: the largest values";
    EXPECT_EQ(framebuffer.get_width(), 0u);

    framebuffer.color[0] = color.get();
    framebuffer.depth = depth.get();
    // The area takes the smaller extent on each axis, min(800, 1024) by min(600, 512), while width
    // and height come from the colour image alone, 800 by 600.
    EXPECT_EQ(framebuffer.get_render_area(), (gfx_rect2d{0, 0, 800, 512}));
    EXPECT_EQ(framebuffer.get_width(), 800u);
    EXPECT_EQ(framebuffer.get_height(), 600u);

    // A resolve image stands for its colour attachment.
    framebuffer.color[1] = multisampled.get();
    framebuffer.resolve[1] = resolved.get();
    // The 300-by-300 multisampled image does not shrink the area, because its 900-by-700 resolve
    // image is measured instead and both its sides exceed 800 by 512.
    EXPECT_EQ(framebuffer.get_render_area(), (gfx_rect2d{0, 0, 800, 512}));
}

TEST(GfxFramebuffer, DescriptionStartsWithDefaultRecordsAndReleasesItsImages)
{
    gfx_recording_device device;
    gfx_object_handle<gfx_framebuffer_attachment> image(new gfx_recording_image(&device, "image", 4, 4));
    {
        // A fresh description holds default sampler and texture descriptions and zero colour
        // flags; its depth sampler starts with anisotropy 1 and a minimum LOD of -1000.
        gfx_render_pass_desc desc;
        EXPECT_EQ(desc.depth.sampler, gfx_sampler_desc{});
        EXPECT_EQ(desc.depth.sampler.max_anisotropy, 1.0f);
        EXPECT_EQ(desc.depth.sampler.min_lod, -1000.0f);
        EXPECT_EQ(desc.resolve[5].image, gfx_texture_desc{});
        EXPECT_EQ(desc.color[0].flags, 0);
        desc.color[0].attachment = image;
        desc.depth.attachment = image;
        // Three references: the local handle and the two handles stored in desc.
        EXPECT_EQ(image->reference_count(), 3);
    }
    // Destroying desc drops both of its handles, leaving only the local one.
    EXPECT_EQ(image->reference_count(), 1);
    EXPECT_EQ(image->get_image_kind(), gfx_image_framebuffer_attachment);
}

// A 64-by-32 texture description of the given format and sample count.
gfx_texture_desc image_of(fmt format, std::uint32_t samples = 1)
{
    gfx_texture_desc desc;
    desc.format = format;
    desc.width = 64;
    desc.height = 32;
    desc.samples = samples;
    return desc;
}

TEST(GfxDescribedPass, KeyFromTheImagesOfTheDescription)
{
    gfx_recording_device device;
    // Each image stays held by a handle for the whole test, so the raw pointers put into
    // descriptions below stay valid.
    auto image = [&device](fmt format, std::uint32_t samples = 1) {
        return gfx_object_handle<gfx_recording_image>(new gfx_recording_image(&device, "image", image_of(format, samples)));
    };
    auto rgba8 = image(fmt::rgba8);
    auto bridge = image(fmt::bridge_rgba, 4);
    auto depth8 = image(fmt::depth32f, 8);
    auto depth_stencil = image(fmt::depth24_stencil8);
    auto depth32 = image(fmt::depth32f);
    auto stencil = image(fmt::stencil8);
    auto wide_depth = image(fmt::depth32f_x8);

    struct row {
        const char* what;
        std::function<void(gfx_pass_description&)> fill;
        gfx_rendering_pipeline_info key;
    };
    // Each row fills a fresh description and gives the key compute_rendering_info must produce.
    // Unlike a render pass, this path keeps bridge_rgba as 30 and keeps slots after an empty one
    // in place.
    const row rows[] = {
        {"nothing: one sample", [](gfx_pass_description&) {}, {{0, 0, 0, 0, 0, 0}, 0, 0x02}},
        // An empty slot stays 0 and later slots keep their places; bridge
        // formats are kept as they are.
        {"colours with a gap",
         [&](gfx_pass_description& d) {
             d.color[0].image = rgba8.get();
             d.color[2].image = bridge.get();
         },
         {{10, 0, 30, 0, 0, 0}, 0, 4 << 1}},
        {"the largest sample count of the images",
         [&](gfx_pass_description& d) {
             d.color[5].image = bridge.get();
             d.color[5].resolve = rgba8.get();
             d.depth.image = depth8.get();
         },
         {{0, 0, 0, 0, 0, 30}, 0x03, 8 << 1}},
        {"depth with stencil in both nibbles",
         [&](gfx_pass_description& d) { d.depth.image = depth_stencil.get(); },
         {{}, 0x44, 0x02}},
        {"depth only", [&](gfx_pass_description& d) { d.depth.image = depth32.get(); }, {{}, 0x03, 0x02}},
        {"a format above 15 keeps its low bits",
         [&](gfx_pass_description& d) { d.depth.image = wide_depth.get(); },
         {{}, 0x07, 0x02}},
        {"a separate stencil image in the high nibble",
         [&](gfx_pass_description& d) {
             // A separate stencil image puts stencil8's 6 in the high nibble next to depth32f's 3
             // in the low one, giving 0x63.
             d.depth.image = depth32.get();
             d.stencil.image = stencil.get();
         },
         {{}, 0x63, 0x02}},
        {"y-up and depth sampled",
         [&](gfx_pass_description& d) {
             // With no images the sample field is 1 (0x02); y_up adds 0x01 and depth_sampled adds
             // 0x40 even without a depth image.
             d.y_up = true;
             d.depth_sampled = true;
         },
         {{}, 0, 0x01 | 0x02 | 0x40}},
    };
    for (const row& r : rows) {
        gfx_pass_description desc;
        r.fill(desc);
        EXPECT_EQ(gfx_command_buffer::compute_rendering_info(desc), r.key) << r.what;
    }
}

TEST(GfxDescribedPass, BeginKeepsACopyAndEntersWithAnEmptyAreaUntilTheBackendSetsIt)
{
    gfx_recording_device device;
    gfx_object_handle<gfx_recording_image> color(new gfx_recording_image(&device, "color", image_of(fmt::rgba8)));
    gfx_object_handle<gfx_command_buffer> buffer =
        device.create_command_buffer(gfx_queue_capability::graphics, "described");
    buffer->begin();
    {
        gfx_pass_description desc;
        desc.name = "bloom";
        desc.color[0].image = color.get();
        desc.color[0].clear_color[1] = 0.5f;
        // The buffer keeps its own copy, since desc goes out of scope before the checks below read
        // the description back.
        buffer->execute_begin_render_pass(desc);
    } // the caller's description is gone; the buffer's copy stays
    EXPECT_TRUE(buffer->in_render_pass());
    ASSERT_NE(buffer->described_pass(), nullptr);
    EXPECT_EQ(buffer->described_pass()->name, "bloom");
    EXPECT_EQ(buffer->described_pass()->color[0].image, color.get());
    EXPECT_EQ(buffer->described_pass()->color[0].clear_color[1], 0.5f);
    // The key is computed from the copied description's images: rgba8 gives colour format 10.
    EXPECT_EQ(buffer->get_rendering_info().color_formats[0], 10);
    const gfx_bound_state& bound = buffer->bound_state();
    ASSERT_EQ(bound.viewports.size(), 1u);
    // Entering sets one viewport and one scissor of zero size, the viewport with depth range 0 to
    // 1, and a zero render area; these stay zero until a backend sets the area.
    EXPECT_EQ(bound.viewports[0], (gfx_viewport{0, 0, 0, 0, 0.0f, 1.0f}));
    ASSERT_EQ(bound.scissors.size(), 1u);
    EXPECT_EQ(bound.scissors[0], gfx_rect2d{});
    EXPECT_EQ(bound.render_area, gfx_rect2d{});

    buffer->execute_end_render_pass();
    EXPECT_FALSE(buffer->in_render_pass());
    // Ending the pass drops the buffer's copy.
    EXPECT_EQ(buffer->described_pass(), nullptr);
}

// A template that counts its writes and holds what it wrote last.
class counting_template : public gfx_descriptor_set_update_template {
public:
    using gfx_descriptor_set_update_template::gfx_descriptor_set_update_template;

    // Up to date exactly when the data pointer equals the last one written, so any other pointer
    // forces a write.
    bool is_up_to_date(gfx_descriptor_set&, const void* data) override { return data == held; }
    // Records the pointer and counts the write; the set itself is not touched.
    void update(gfx_descriptor_set&, const void* data) override
    {
        held = data;
        ++writes;
    }

    const void* held = nullptr;
    int writes = 0;
};

// Five bindings: a and b at bindings 0 and 1 of set 0, and c, d and e at bindings 0, 2 and 3 of
// set 1.
gfx_shader_layout_desc layout_desc()
{
    gfx_shader_layout_desc desc;
    auto binding = [](std::uint32_t set, std::uint32_t number, const char* name) {
        gfx_shader_binding_desc b;
        b.name = name;
        b.set = set;
        b.binding = number;
        return b;
    };
    desc.bindings = {binding(0, 0, "a"), binding(0, 1, "b"), binding(1, 0, "c"), binding(1, 2, "d"),
                     binding(1, 3, "e")};
    return desc;
}

TEST(GfxDescriptorSets, UpdateTemplateCopiesItsSetsListedBindingsInLayoutOrder)
{
    gfx_object_handle<gfx_descriptor_set_layout> layout(new gfx_descriptor_set_layout(layout_desc()));
    // The entries name set 1 with bindings 3 and 0. The template returns c (binding 0) before e
    // (binding 3), which is layout order rather than listed order.
    gfx_descriptor_set_update_template update_template(layout, gfx_update_template_entries{1, {3, 0}});
    std::vector<std::string> names;
    for (const gfx_shader_binding_desc& binding : update_template.get_bindings())
        names.push_back(binding.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "e"}));
    // Two references: the local handle and the one the template holds.
    EXPECT_EQ(layout->reference_count(), 2) << "the template holds its layout";
}

TEST(GfxDescriptorSets, StreamingSetIsWrittenOncePerCommandBufferForTheSameBindings)
{
    gfx_recording_device device;
    // The device is current while the command buffers below record, and is cleared at the end.
    device.make_current();
    gfx_object_handle<gfx_descriptor_set_layout> layout(new gfx_descriptor_set_layout(layout_desc()));
    // The raw pointer stays usable after instance.templates[0] takes ownership, because instance
    // lives until the end of the test.
    auto* update_template = new counting_template(layout, gfx_update_template_entries{0, {0, 1}});
    gfx_shader_instance instance;
    instance.layout = layout;
    instance.templates[0] = gfx_object_handle<gfx_descriptor_set_update_template>(update_template);

    gfx_descriptor_set_streaming set(&device, device.get_root_queue());
    EXPECT_FALSE(set.is_static());
    EXPECT_EQ(set.get_generation(), 0u);
    const int first_data = 1, second_data = 2;

    auto frame = device.create_command_buffer(gfx_queue_capability::graphics, "first");
    frame->begin();
    // The first update for this command buffer writes and returns true; the same pointer again is
    // up to date, so the call returns false without writing.
    EXPECT_TRUE(set.update(frame.get(), instance, &first_data, 0));
    EXPECT_FALSE(set.update(frame.get(), instance, &first_data, 0));
    EXPECT_EQ(update_template->writes, 1);
    // A new pointer makes the second write, and the set takes on the command buffer's generation.
    EXPECT_TRUE(set.update(frame.get(), instance, &second_data, 0)) << "other bindings are written";
    EXPECT_EQ(set.get_generation(), frame->get_generation());
    frame->end();

    auto next = device.create_command_buffer(gfx_queue_capability::graphics, "next");
    next->begin();
    ASSERT_GT(next->get_generation(), frame->get_generation());
    // A later command buffer has a higher generation, so even unchanged data is written again: the
    // third write.
    EXPECT_TRUE(set.update(next.get(), instance, &second_data, 0)) << "a new command buffer writes again";
    EXPECT_EQ(update_template->writes, 3);

    // Binding appends a streaming-set bind record as the buffer's last record.
    set.bind(next.get());
    auto& recorded = static_cast<gfx_recording_command_buffer&>(*next.get());
    ASSERT_FALSE(recorded.records.empty());
    EXPECT_TRUE(std::holds_alternative<gfx_cmd_bind_streaming_descriptor_set_record>(recorded.records.back()));
    next->end();
    device.clear_current();
}

TEST(GfxDescriptorSets, StaticSetLivesOnTheRootQueueWithItsData)
{
    gfx_recording_device device;
    // The static set keeps the given pointer and count, lives on the root queue and has no entry.
    const int data[3] = {};
    gfx_object_handle<gfx_descriptor_set_static> set = device.create_descriptor_set(data, 3);
    EXPECT_TRUE(set->is_static());
    EXPECT_EQ(set->get_queue(), device.get_root_queue());
    EXPECT_EQ(set->get_data(), data);
    EXPECT_EQ(set->get_count(), 3u);
    EXPECT_EQ(set->get_entry(), nullptr);
}

} // namespace
