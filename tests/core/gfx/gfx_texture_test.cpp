/*
 * Tests textures, texture views and samplers on a recording device whose format records cover only
 * rgba8, r8 and rgba_bc3. The texture tests follow the upload protocol: begin_specify sets the
 * upload format, the source format and the upload size of one layer; specify_level copies,
 * converts or block-compresses a level into staging and records an upload; end_specify clears the
 * size and both formats. The view tests check how gfx_texture_view_desc derives a view's type,
 * size and range, and how views and mip trees hold their texture alive. The sampler tests check
 * how samplers are shared through the device's cache, including across threads.
 */
#include "core/gfx/gfx_texture.h"

#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_texture_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using format = gfx_render_surface_format;

// The records of the formats these tests upload in.
gfx_recording_setup upload_formats()
{
    // These are the only records, so uploads here are in rgba8, r8, or 4×4 blocks of 16 bytes. A
    // rgba_comp texture uploads as rgba_bc3.
    gfx_recording_setup setup;
    setup.formats = {{.format = format::rgba8, .channels = 4, .block_bytes = 4},
                     {.format = format::r8, .channels = 1, .block_bytes = 1},
                     {.format = format::rgba_bc3, .channels = 4, .block_width = 4, .block_height = 4, .block_bytes = 16}};
    return setup;
}

gfx_texture_desc texture_desc(format f, std::int32_t width, std::int32_t height, bool mipmapped,
                              std::uint32_t usage = gfx_texture_usage::sampled)
{
    gfx_texture_desc desc;
    desc.format = f;
    desc.width = width;
    desc.height = height;
    // mipmapped is stored as 0 or 1. usage defaults to sampled, which is the case that is not
    // complete at creation.
    desc.mipmapped = mipmapped ? 1 : 0;
    desc.usage = usage;
    return desc;
}

using texture_handle = gfx_object_handle<gfx_recording_texture>;

texture_handle make_texture(gfx_logical_device& device, const gfx_texture_desc& desc, const std::string& name = "tex")
{
    // Built directly with new; the returned handle holds the only reference, which the reference
    // counts checked later rely on.
    return texture_handle(new gfx_recording_texture(&device, name, false, desc));
}

// ---- Completion and the upload protocol ----

TEST(GfxTexture, RenderTargetsAndDynamicTexturesAreCompleteAtCreationOthersWaitForTheirUpload)
{
    gfx_recording_device device(upload_formats());
    const struct {
        std::uint32_t usage;
        bool complete;
    } cases[] = {
        {gfx_texture_usage::render_target, true},
        {gfx_texture_usage::dynamic, true},
        {gfx_texture_usage::sampled | gfx_texture_usage::render_target, true},
        {gfx_texture_usage::sampled, false},
        {gfx_texture_usage::storage | gfx_texture_usage::copy_destination, false},
    };
    // Any usage with the render_target or dynamic bit is done at creation. Sampled alone, or
    // storage with copy_destination, reports is_done false.
    for (const auto& c : cases)
        EXPECT_EQ(make_texture(device, texture_desc(format::rgba8, 4, 4, false, c.usage))->is_done(), c.complete)
            << c.usage;
}

TEST(GfxTexture, BeginSpecifyStoresTheUploadFormatAndTheUploadSizeOfOneLayer)
{
    gfx_recording_device device(upload_formats());
    const struct {
        format texture_format;
        std::int32_t width, height;
        bool mipmapped;
        format upload, source;
        std::uint64_t size;
    } cases[] = {
        // 9 levels down to 1 x 1.
        {format::rgba8, 256, 128, true, format::rgba8, format::none, 174764},
        {format::rgba8, 256, 128, false, format::rgba8, format::none, 131072},
        // 5 levels of at least one 16-byte block: 256 + 64 + 16 + 16 + 16.
        {format::rgba_comp, 16, 16, true, format::rgba_bc3, format::rgba8, 368},
        // Levels padded to 4 bytes: 3 x 1 then 1 x 1 of one byte each.
        {format::r8, 3, 1, true, format::r8, format::none, 8},
    };
    // For the first case, the nine levels of 256×128 rgba8 take 131072 + 32768 + 8192 + 2048 + 512
    // + 128 + 32 + 8 + 4 = 174764 bytes. The unmipmapped case keeps only the first term.
    for (const auto& c : cases) {
        texture_handle texture = make_texture(device, texture_desc(c.texture_format, c.width, c.height, c.mipmapped));
        // A generic compressed texture reports rgba_bc3 as upload format and rgba8 as the source
        // it is fed in; plain formats report none as source.
        texture->begin_specify(gfx_specify_in_band);
        EXPECT_EQ(texture->get_specify_mode(), gfx_specify_in_band);
        EXPECT_EQ(texture->get_upload_format(), c.upload) << c.width << "x" << c.height;
        EXPECT_EQ(texture->get_source_format(), c.source);
        EXPECT_EQ(texture->get_upload_size(), c.size) << c.width << "x" << c.height;
        // After end_specify, none of the size and formats set by begin_specify remain.
        texture->end_specify();
        EXPECT_EQ(texture->get_upload_size(), 0u);
        EXPECT_EQ(texture->get_upload_format(), format::none);
        EXPECT_EQ(texture->get_source_format(), format::none);
    }
}

TEST(GfxTexture, UploadLevelPlacesEachLevelOfEachLayerAtItsStagingOffsetAndASecondCallReplacesTheFirst)
{
    gfx_recording_device device(upload_formats());
    gfx_texture_desc desc = texture_desc(format::rgba8, 4, 2, true);
    desc.layers = 2;
    texture_handle texture = make_texture(device, desc);
    texture->begin_specify(gfx_specify_background);
    // Each layer takes 32 + 8 + 4 bytes: 4×2, 2×1 and 1×1 texels of four bytes each.
    ASSERT_EQ(texture->get_upload_size(), 32u + 8 + 4);

    // Level 1 of layer 1 is 2 x 1 texels, after layer 0 and level 0 of layer 1.
    const std::uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t second[8] = {9, 10, 11, 12, 13, 14, 15, 16};
    // The second argument is the layer and the third the level, as the offsets below show: (1, 1)
    // lands at 44 + 32 and (0, 2) at 32 + 8.
    texture->specify_level(first, 1, 1, format::rgba8);
    // Writing the same layer and level again replaces the first upload record and its bytes, so
    // three calls leave two uploads.
    texture->specify_level(second, 1, 1, format::rgba8);
    // r8 pixels are converted into the upload format: opaque alpha.
    const std::uint8_t red[1] = {200};
    texture->specify_level(red, 0, 2, format::r8);

    ASSERT_EQ(texture->uploads.size(), 2u);
    const gfx_texture_upload& replaced = texture->uploads[0];
    // Layer 1 starts after one 44-byte layer, and its level 1 starts after the 32 bytes of its
    // level 0.
    EXPECT_EQ(replaced.staging_offset, 44u + 32);
    EXPECT_EQ(replaced.layer, 1u);
    EXPECT_EQ(replaced.level, 1u);
    EXPECT_EQ((std::vector<std::uint32_t>{replaced.width, replaced.height, replaced.depth}),
              (std::vector<std::uint32_t>{2, 1, 1}));
    EXPECT_EQ(std::memcmp(texture->staging.data() + 76, second, 8), 0);

    const gfx_texture_upload& converted = texture->uploads[1];
    // Level 2 of layer 0 lies after 32 + 8 bytes. The single r8 byte becomes four bytes, with
    // green and blue 0 and alpha 255.
    EXPECT_EQ(converted.staging_offset, 40u);
    EXPECT_EQ((std::vector<std::uint32_t>{converted.width, converted.height}), (std::vector<std::uint32_t>{1, 1}));
    EXPECT_EQ((std::vector<std::uint8_t>(texture->staging.begin() + 40, texture->staging.begin() + 44)),
              (std::vector<std::uint8_t>{200, 0, 0, 255}));
    // Staging holds the 44-byte upload size once for each of the two layers, whether or not every
    // level was written.
    EXPECT_EQ(texture->staging.size(), 88u) << "one upload size per layer";
}

TEST(GfxTexture, AGenericCompressedTextureIsBlockCompressedFromItsSourceFormat)
{
    gfx_recording_device device(upload_formats());
    texture_handle texture = make_texture(device, texture_desc(format::rgba_comp, 8, 4, false));
    texture->begin_specify(gfx_specify_in_band);
    // 8×4 rgba8 texels form two 4×4 blocks of 16 bytes, so 32 bytes are expected in staging.
    std::vector<std::uint8_t> pixels(8 * 4 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7);
    texture->specify_level(pixels.data(), 0, 0, format::rgba8);

    // The expected bytes come from gfx_compress_blocks itself. This checks that specify_level
    // compresses to rgba_bc3 from rgba8, not how good the encoder is.
    std::unique_ptr<std::uint8_t[]> expected = gfx_compress_blocks(pixels.data(), 8, 4, format::rgba8, format::rgba_bc3);
    ASSERT_EQ(texture->staging.size(), 32u);
    EXPECT_EQ(std::memcmp(texture->staging.data(), expected.get(), 32), 0);
}

// ---- Views ----

TEST(GfxTextureView, DescriptionsFollowTheViewRules)
{
    struct view_case {
        const char* what;
        std::uint32_t type;
        std::int32_t width, height, depth;
        std::uint32_t layers;
        bool mipmapped;
        std::uint32_t base_mip;
        std::int32_t mip_count;
        std::uint32_t base_layer;
        std::int32_t layer_count;
        bool array;
        // Expected.
        std::uint32_t type_out;
        std::int32_t width_out, height_out, depth_out;
        std::uint32_t layers_out, mip_count_out, layer_count_out, mipmapped_out;
    };
    // Fields in order: name, image type, width, height, depth, layers, mipmapped, base mip, mip
    // count, base layer, layer count, array flag; then the expected type, width, height, depth,
    // layers, mip count, layer count and mipmapped. A count of -1 takes everything from the base:
    // 64×64 has seven levels, so base mip 2 leaves five, each side 64 >> 2 = 16.
    const view_case cases[] = {
        {"base mip 2 of 64x64", 0, 64, 64, 1, 1, true, 2, -1, 0, -1, false, 0, 16, 16, 1, 1, 5, 1, 1},
        {"one level is not mipmapped", 0, 64, 64, 1, 1, true, 2, 1, 0, 1, false, 0, 16, 16, 1, 1, 1, 1, 0},
        {"all levels of an unmipmapped", 0, 64, 64, 1, 1, false, 0, -1, 0, -1, false, 0, 64, 64, 1, 1, 1, 1, 0},
        {"sizes stay at least 1", 4, 8, 2, 4, 1, true, 3, 1, 0, 1, false, 4, 1, 1, 1, 1, 1, 1, 0},
        {"one layer of a cube", 5, 32, 32, 1, 1, false, 0, 1, 3, 1, true, 0, 32, 32, 1, 1, 1, 1, 0},
        {"all faces of a cube", 5, 32, 32, 1, 1, false, 0, 1, 0, -1, false, 5, 32, 32, 1, 1, 1, 6, 0},
        {"six layers of a cube array", 6, 32, 32, 1, 2, false, 0, 1, 6, 6, false, 5, 32, 32, 1, 2, 1, 6, 0},
        {"six layers of a cube array, array", 6, 32, 32, 1, 2, false, 0, 1, 6, 6, true, 6, 32, 32, 1, 2, 1, 6, 0},
        {"all of a cube array from 2", 6, 32, 32, 1, 2, false, 0, 1, 2, -1, true, 6, 32, 32, 1, 2, 1, 10, 0},
        {"one layer of a cube array", 6, 32, 32, 1, 2, false, 0, 1, 7, 1, true, 0, 32, 32, 1, 1, 1, 1, 0},
        {"2D array without the flag", 1, 16, 16, 1, 4, false, 0, 1, 0, 3, false, 0, 16, 16, 1, 3, 1, 3, 0},
        {"2D array with the flag", 1, 16, 16, 1, 4, false, 0, 1, 0, 1, true, 1, 16, 16, 1, 1, 1, 1, 0},
        {"2D array all layers from 1", 1, 16, 16, 1, 4, false, 0, 1, 1, -1, false, 0, 16, 16, 1, 4, 1, 3, 0},
        {"multisample array", 3, 16, 16, 1, 4, false, 0, 1, 0, 2, false, 2, 16, 16, 1, 2, 1, 2, 0},
        {"3D levels count depth", 4, 4, 4, 64, 1, true, 1, -1, 0, 1, false, 4, 2, 2, 32, 1, 6, 1, 1},
    };
    // Sizes shift by the base mip but stay at least 1, as 4 >> 3 does for the depth of the fourth
    // case. A single-level view is never mipmapped. The 3D case counts levels by its depth of 64,
    // seven levels, six from base 1.
    for (const view_case& c : cases) {
        gfx_texture_desc image;
        image.type = c.type;
        image.format = format::rgba8;
        image.width = c.width;
        image.height = c.height;
        image.depth = c.depth;
        image.layers = c.layers;
        image.mipmapped = c.mipmapped;
        image.usage = gfx_texture_usage::sampled;
        gfx_texture_view_range range;
        // format none keeps the image's format and usage 0 keeps its usage, as the last two checks
        // show. The resulting range is written into the last argument.
        gfx_texture_desc view = gfx_texture_view_desc(image, format::none, c.base_mip, c.mip_count, c.base_layer,
                                                      c.layer_count, c.array, 0, range);
        EXPECT_EQ(view.type, c.type_out) << c.what;
        EXPECT_EQ(view.width, c.width_out) << c.what;
        EXPECT_EQ(view.height, c.height_out) << c.what;
        EXPECT_EQ(view.depth, c.depth_out) << c.what;
        EXPECT_EQ(view.layers, c.layers_out) << c.what;
        EXPECT_EQ(view.mipmapped, c.mipmapped_out) << c.what;
        EXPECT_EQ(range.mip_count, c.mip_count_out) << c.what;
        EXPECT_EQ(range.layer_count, c.layer_count_out) << c.what;
        EXPECT_EQ(range.base_mip, c.base_mip) << c.what;
        EXPECT_EQ(range.base_layer, c.base_layer) << c.what;
        EXPECT_EQ(view.format, format::rgba8) << c.what;
        EXPECT_EQ(view.usage, gfx_texture_usage::sampled) << c.what;
    }
    // A format and usage given explicitly replace the image's in the view description.
    gfx_texture_view_range range;
    gfx_texture_desc other = gfx_texture_view_desc(texture_desc(format::rgba8, 4, 4, false), format::r8, 0, 1, 0, 1,
                                                   false, gfx_texture_usage::storage, range);
    EXPECT_EQ(other.format, format::r8);
    EXPECT_EQ(other.usage, gfx_texture_usage::storage);
}

TEST(GfxTextureView, AViewSharesItsTexturesSlotsAndSamplerAndKeepsItAlive)
{
    gfx_recording_device device(upload_formats());
    gfx_object_handle<gfx_texture> texture =
        device.create_texture(texture_desc(format::rgba8, 64, 64, true), {}, "glyphs", nullptr, 0);
    // Native values are set by hand so the view's copies can be compared with them.
    texture->m_native_image = 0x1000;
    texture->m_native_view = 0x2000;
    texture->m_native_layout = 5;
    ASSERT_TRUE(texture->get_sampler());
    // The view takes its own reference to the texture's sampler, so the count is noted first to
    // check that it rises by one.
    const std::int32_t sampler_refs = texture->get_sampler()->reference_count();

    // Base mip 2 with -1 levels on the 64×64 mipmapped texture: seven levels less two gives five,
    // and the width is 16.
    gfx_object_handle<gfx_texture_view> view = texture->make_view(format::none, 2, -1, 0, -1, false, 0);
    EXPECT_EQ(view->get_image_kind(), gfx_image_texture_view);
    EXPECT_EQ(texture->get_image_kind(), gfx_image_texture);
    EXPECT_EQ(view->get_name(), "glyphs");
    EXPECT_EQ(view->get_owner(), texture.get());
    EXPECT_EQ(view->get_texture(), texture.get());
    EXPECT_EQ(view->m_native_image, 0x1000u);
    EXPECT_EQ(view->m_native_view, 0x2000u);
    EXPECT_EQ(view->m_native_layout, 5u);
    EXPECT_EQ(view->get_sampler(), texture->get_sampler());
    EXPECT_EQ(texture->get_sampler()->reference_count(), sampler_refs + 1);
    EXPECT_EQ(view->m_desc.width, 16);
    EXPECT_EQ(view->get_range().mip_count, 5u);

    EXPECT_FALSE(view->has_storage());
    // has_storage is answered from the texture, so changing the texture's flag changes the view's
    // answer.
    static_cast<gfx_recording_texture*>(texture.get())->storage = true;
    EXPECT_TRUE(view->has_storage()) << "asked of the texture";

    gfx_texture* raw = texture.get();
    // After the handle is dropped, the view's reference alone keeps the texture, and its name,
    // alive.
    texture.reset();
    EXPECT_EQ(raw->reference_count(), 1) << "the view's reference";
    EXPECT_EQ(view->get_texture()->get_name(), "glyphs");
    view.reset();
}

TEST(GfxTextureView, AFramebufferAttachmentIsViewedByLevelAndInAnotherFormat)
{
    gfx_recording_device device(upload_formats());
    gfx_texture_desc desc = texture_desc(format::bridge_rgba, 256, 128, true);
    gfx_object_handle<gfx_recording_image> image(new gfx_recording_image(&device, "offscreen", desc, true));
    // The tree stops at the image's levels, or earlier when asked.
    struct {
        std::uint32_t max_levels, levels;
    } const cases[] = {{10, 9}, {4, 4}, {UINT32_MAX, 9}};
    for (const auto& c : cases) {
        gfx_texture_mip_tree tree(image.get(), format::none, 0, 1, false, 0, c.max_levels);
        EXPECT_EQ(tree.level_count(), c.levels) << c.max_levels;
        EXPECT_EQ(tree.texture(), image.get());
        EXPECT_EQ(tree.view(c.levels - 1)->m_desc.width, 256 >> (c.levels - 1));
        EXPECT_EQ(tree.view(c.levels - 1)->get_texture(), image.get());
    }
    // Each tree is destroyed at the end of its loop pass, taking its views' references with it, so
    // only the handle's reference remains.
    EXPECT_EQ(image->reference_count(), 1) << "the trees' views let go of the image";

    gfx_object_handle<gfx_texture_view> all =
            gfx_create_image_view(image.get(), format::bridge_srgba, 0, 0, -1, 0, 1, false, 0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->m_desc.format, format::bridge_srgba);
    EXPECT_EQ(all->get_range().mip_count, 9u);
    EXPECT_EQ(all->get_texture(), image.get());

    // A view is not viewed again through this call.
    EXPECT_FALSE(gfx_create_image_view(all.get(), format::none, 0, 0, 1, 0, 1, false, 0));
}

TEST(GfxTextureView, AMipTreeHasOneSingleLevelViewPerLevelOfWidthAndHeight)
{
    gfx_recording_device device(upload_formats());
    gfx_texture_desc desc = texture_desc(format::rgba8, 100, 30, true);
    // Levels follow width and height only: 100×30 halves to 50, 25, 12, 6, 3, 1, seven levels in
    // all, while a depth of 1000 alone would give ten.
    desc.depth = 1000; // depth does not count
    texture_handle texture = make_texture(device, desc, "target");
    gfx_object_handle<gfx_texture_mip_tree> tree(
        new gfx_texture_mip_tree(texture.get(), format::none, 0, 1, false, gfx_texture_usage::render_target));
    EXPECT_EQ(tree->get_name(), "target");
    ASSERT_EQ(tree->level_count(), 7u);
    // The recording texture notes a swizzle for each of the seven level views, all 0.
    EXPECT_EQ(texture->swizzles, std::vector<std::uint32_t>(7, 0u));
    for (std::uint32_t level = 0; level < 7; ++level) {
        gfx_texture_view* view = tree->view(level);
        EXPECT_EQ(view->get_range().base_mip, level);
        EXPECT_EQ(view->get_range().mip_count, 1u);
        EXPECT_EQ(view->m_desc.mipmapped, 0u);
        EXPECT_EQ(view->m_desc.width, std::max(1, 100 >> level)) << level;
        EXPECT_EQ(view->m_desc.height, std::max(1, 30 >> level)) << level;
        EXPECT_EQ(view->m_desc.usage, gfx_texture_usage::render_target);
    }
    // One reference comes from the handle and one from each of the seven views; destroying the
    // tree releases all seven.
    EXPECT_EQ(texture->reference_count(), 8) << "held by the seven views";
    tree.reset();
    EXPECT_EQ(texture->reference_count(), 1);
}

TEST(GfxTextureView, SwizzleNamesReadEachByteByItself)
{
    // The lowest byte gives the first character. As the cases show, byte 0 reads I, 1 reads 1, 2
    // reads 0, 3 to 6 read r, g, b, a, and 7 or 0xff read ?.
    const struct {
        std::uint32_t swizzle;
        const char* name;
    } cases[] = {
        {0, "IIII"},
        {0x03020202, "000r"},
        {0x00000007, "?III"},
        {0x06050403, "rgba"},
        {0xff000100, "I1I?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gfx_swizzle_name(c.swizzle), c.name) << std::hex << c.swizzle;
}

// ---- Samplers ----

TEST(GfxSampler, EqualDescriptionsShareOneSamplerAndAnyDifferingFieldMakesAnother)
{
    gfx_recording_device device;
    gfx_sampler_desc desc;
    desc.min_filter = 2;
    desc.mag_filter = 1;
    // Both calls use one description, so the second returns the cached sampler. Two handles plus
    // the cache make three references.
    gfx_object_handle<gfx_sampler> first = device.create_sampler(desc);
    gfx_object_handle<gfx_sampler> second = device.create_sampler(desc);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->get_name(), "sampler");
    EXPECT_EQ(first->reference_count(), 3) << "two callers and the cache";

    // A differing max_lod makes a new description. min_lod 0.0 and -0.0 compare equal, so those
    // two share one sampler, and the cache ends with three entries.
    gfx_sampler_desc lod = desc;
    lod.max_lod = 4.0f;
    gfx_sampler_desc zero_bias = desc;
    zero_bias.min_lod = 0.0f;
    gfx_sampler_desc negative_zero = desc;
    negative_zero.min_lod = -0.0f;
    EXPECT_NE(device.create_sampler(lod).get(), first.get());
    EXPECT_EQ(device.create_sampler(zero_bias).get(), device.create_sampler(negative_zero).get());
    EXPECT_EQ(device.sampler_cache().size(), 3u);

    // A sampled texture takes the cached sampler of its description.
    gfx_object_handle<gfx_texture> texture =
        device.create_texture(texture_desc(format::rgba8, 4, 4, false), desc, "t", nullptr, 0);
    EXPECT_EQ(texture->get_sampler(), first.get());
    gfx_object_handle<gfx_texture> target = device.create_texture(
        texture_desc(format::rgba8, 4, 4, false, gfx_texture_usage::render_target), desc, "r", nullptr, 0);
    EXPECT_EQ(target->get_sampler(), nullptr) << "not sampled";
    // make_sampler ran only for desc, lod and the 0.0 min_lod. The -0.0 lookup, the sampled
    // texture and the render target made none.
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "make_sampler"), 3);
}

TEST(GfxSampler, TheCacheKeepsTheFirstSamplerAddedForADescription)
{
    gfx_recording_device device;
    gfx_sampler_cache cache;
    // Two samplers with equal default descriptions, each held only by its own handle.
    gfx_object_handle<gfx_sampler> first(new gfx_sampler(&device, {}));
    gfx_object_handle<gfx_sampler> second(new gfx_sampler(&device, {}));
    EXPECT_FALSE(cache.find({}));
    EXPECT_TRUE(cache.add(first.get()));
    // add refuses a description that is already present and keeps the first. It takes a reference
    // to what it keeps and none to what it refuses.
    EXPECT_FALSE(cache.add(second.get()));
    EXPECT_EQ(cache.find({}).get(), first.get());
    EXPECT_EQ(second->reference_count(), 1) << "the refused sampler is not kept";
    EXPECT_EQ(first->reference_count(), 2);
}

TEST(GfxSampler, ThreadsMissingTogetherEachUseTheirOwnAndTheCacheHoldsOne)
{
    gfx_recording_device device;
    gfx_sampler_desc desc;
    desc.edge_u = 1;
    constexpr int thread_count = 8;
    std::vector<gfx_object_handle<gfx_sampler>> made(thread_count);
    std::vector<std::thread> threads;
    // All threads may miss the cache together. Each keeps the sampler it got, with the requested
    // description, while the cache keeps one, which later calls return.
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back([&, i] { made[i] = device.create_sampler(desc); });
    for (std::thread& thread : threads)
        thread.join();
    gfx_object_handle<gfx_sampler> cached = device.sampler_cache().find(desc);
    ASSERT_TRUE(cached);
    for (const auto& sampler : made)
        EXPECT_EQ(sampler->get_desc(), desc);
    EXPECT_EQ(device.sampler_cache().size(), 1u);
    EXPECT_EQ(device.create_sampler(desc).get(), cached.get());
}

} // namespace
