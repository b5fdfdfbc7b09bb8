// Samplers' create infos, the fatal paths of samplers and textures, and the
// layout transitions of textures and views on the recording fake of the
// Vulkan calls (the device is made on a fake adapter; textures are given
// wrapped images, so no memory is involved).
#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_transfers.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_test_support.h"
#include "core/thread/job_test_support.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using format = gfx_render_surface_format;

// ---- Samplers ----

TEST(VulkanSampler, CreateInfosFollowTheDescription)
{
    // Each case pairs a description with the filters, mip mode, anisotropy and compare settings
    // expected in the create info; `what` is streamed into every failure message so a failing row
    // can be named.
    struct sampler_case {
        const char* what;
        gfx_sampler_desc desc;
        VkFilter min, mag;
        VkSamplerMipmapMode mip;
        VkBool32 anisotropy, compare;
        VkCompareOp op;
    };
    // Builds a default description and applies one change to it, so every row differs from the
    // defaults by only the fields its lambda touches.
    auto with = [](auto change) {
        gfx_sampler_desc desc;
        change(desc);
        return desc;
    };
    // The filter values show the mapping: 0 gives nearest filters and nearest mips, 1 gives linear
    // filters with nearest mips, and 2 gives linear filters with linear mips. Anisotropy is
    // enabled only above 1.0, and compare 2 sets the operator while leaving compareEnable off.
    const sampler_case cases[] = {
        {"defaults", {}, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, VK_FALSE,
         VK_COMPARE_OP_NEVER},
        {"trilinear", with([](gfx_sampler_desc& d) { d.min_filter = d.mag_filter = 2; }), VK_FILTER_LINEAR,
         VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_FALSE, VK_FALSE, VK_COMPARE_OP_NEVER},
        {"linear with the nearest level", with([](gfx_sampler_desc& d) { d.min_filter = d.mag_filter = 1; }),
         VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, VK_FALSE, VK_COMPARE_OP_NEVER},
        {"anisotropy 1.0 is off", with([](gfx_sampler_desc& d) { d.max_anisotropy = 1.0f; }), VK_FILTER_NEAREST,
         VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, VK_FALSE, VK_COMPARE_OP_NEVER},
        {"anisotropy above 1 is on", with([](gfx_sampler_desc& d) { d.max_anisotropy = 1.5f; }), VK_FILTER_NEAREST,
         VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_TRUE, VK_FALSE, VK_COMPARE_OP_NEVER},
        {"compare 1", with([](gfx_sampler_desc& d) { d.compare = 1; }), VK_FILTER_NEAREST, VK_FILTER_NEAREST,
         VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, VK_TRUE, VK_COMPARE_OP_GREATER_OR_EQUAL},
        {"compare 2: the operator without comparing", with([](gfx_sampler_desc& d) { d.compare = 2; }),
         VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, VK_FALSE,
         VK_COMPARE_OP_GREATER_OR_EQUAL},
    };
    for (const sampler_case& c : cases) {
        // The create info is expected to pass max_anisotropy, min_lod and max_lod through
        // unchanged, and to hold fixed values for the bias, the border colour and normalized
        // coordinates, whatever the row.
        VkSamplerCreateInfo info = gfx_vk_sampler_create_info(c.desc);
        EXPECT_EQ(info.sType, VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO) << c.what;
        EXPECT_EQ(info.minFilter, c.min) << c.what;
        EXPECT_EQ(info.magFilter, c.mag) << c.what;
        EXPECT_EQ(info.mipmapMode, c.mip) << c.what;
        EXPECT_EQ(info.anisotropyEnable, c.anisotropy) << c.what;
        EXPECT_EQ(info.maxAnisotropy, c.desc.max_anisotropy) << c.what;
        EXPECT_EQ(info.compareEnable, c.compare) << c.what;
        EXPECT_EQ(info.compareOp, c.op) << c.what;
        EXPECT_EQ(info.mipLodBias, 0.0f) << c.what;
        EXPECT_EQ(info.minLod, c.desc.min_lod) << c.what;
        EXPECT_EQ(info.maxLod, c.desc.max_lod) << c.what;
        EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE) << c.what;
        EXPECT_EQ(info.unnormalizedCoordinates, VK_FALSE) << c.what;
    }
    // Edge modes are checked on one description with a different value per axis, so a swapped axis
    // would show: 0 is clamp to edge, 1 is repeat and 2 is mirrored repeat.
    gfx_sampler_desc edges;
    edges.edge_u = 0;
    edges.edge_v = 1;
    edges.edge_w = 2;
    VkSamplerCreateInfo info = gfx_vk_sampler_create_info(edges);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
}

TEST(VulkanSamplerDeathTest, UnknownModesAndLinearSamplingOfAFormatThatCannotAreFatal)
{
    // EXPECT_DEATH matches its pattern against the dying child's stderr, so alerts are routed
    // there before any fatal call.
    gfx_test_alerts_to_stderr();
    gfx_sampler_desc filter;
    filter.mag_filter = 3;
    // A filter value of 3 is outside the 0..2 range above and is fatal with the mip-mode message;
    // an edge value of 3 is fatal in the same way.
    EXPECT_DEATH(gfx_vk_sampler_create_info(filter), "Unknown mip mode");
    gfx_sampler_desc edge;
    edge.edge_w = 3;
    EXPECT_DEATH(gfx_vk_sampler_create_info(edge), "Unknown sampler edge");

    // r32f is given plain sampling only, without the linear-sampling capability.
    gfx_format_info nearest_only{.format = format::r32f, .capabilities = gfx_texture_capability::sampling};
    gfx_sampler_desc linear;
    linear.min_filter = 1;
    // Any linear minification filter (1 here) on a format lacking linear sampling is fatal, and
    // the message names the format.
    EXPECT_DEATH(gfx_vk_check_linear_sampling(nearest_only, linear),
                 "Texture created with format r32f and a linear sampler, but format doesn't support linear sampling");
    gfx_vk_check_linear_sampling(nearest_only, gfx_sampler_desc{}); // nearest filtering asks nothing
    // Once the format also reports linear sampling, the same linear sampler passes the check.
    nearest_only.capabilities |= gfx_texture_capability::sampling_linear;
    gfx_vk_check_linear_sampling(nearest_only, linear);
}

// ---- Textures and views on the fake ----

class VulkanTextureOnFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Family 0 is a general family that can also transfer, and family 1 only transfers, so the
        // device can put its transfer queue on a family separate from the generic queue.
        vk_fake_adapter adapter;
        // A dedicated transfer family besides the generic one.
        adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1},
                            {VK_QUEUE_TRANSFER_BIT, 1}};
        // Only family 0 reports presentation support.
        adapter.presents = {true, false};
        device = fake.make_logical_device<vk_runtime_device>(adapter, physical);
        ASSERT_TRUE(device->is_created());
        // The command recorder is reinstalled after the device is made and before any command
        // buffer records.
        commands.reinstall();
        device->make_current();
        // The ownership tests need the two queues on different families; with a shared queue, the
        // family indices in their barriers could not be told apart.
        ASSERT_NE(device->transfer_queue(), device->generic_queue());
        generic_pools = std::make_unique<gfx_vk_command_pool_set>(*device->generic_queue(), 0);
        transfer_pools = std::make_unique<gfx_vk_command_pool_set>(*device->transfer_queue(), 0);
    }
    void TearDown() override
    {
        // If an assertion in SetUp stopped early, there is no device and nothing to tear down.
        if (!device)
            return;
        // Every buffer the test began is ended and submitted, so the fake can run the queues past
        // all recorded work.
        for (auto& buffer : buffers) {
            buffer->end();
            buffer->submit_with(false);
        }
        fake.finish_everything(*device);
        // Views released by the last maintenance pass are destroyed on a
        // worker once the queues are past them.
        vk_test_wait_for_releases(*device);
        // Each view made by make_view must have been destroyed by now, so the fake's live view
        // count is back to zero.
        EXPECT_EQ(fake.device.live_image_views, 0);
        // Buffers go before the pools they were allocated from, and the device goes last.
        buffers.clear();
        generic_pools.reset();
        transfer_pools.reset();
        device->clear_current();
        device.reset();
    }

    gfx_vk_command_buffer& begin_buffer(gfx_vk_command_pool_set& pools)
    {
        // Buffers stay alive in `buffers` until TearDown submits them.
        buffers.emplace_back(new gfx_vk_command_buffer(pools, "texture test"));
        buffers.back()->begin();
        // Commands recorded by begin() are dropped so that flushed() sees only what the test
        // records afterwards.
        commands.commands.clear();
        return *buffers.back();
    }

    // A render-target texture (no sampler: the fake makes none) with a
    // wrapped image in `layout`, or without an image.
    gfx_object_handle<gfx_vk_texture> texture(const std::string& name, format f, bool with_image,
                                              VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
    {
        gfx_texture_desc desc;
        desc.format = f;
        desc.usage = gfx_texture_usage::render_target;
        desc.width = desc.height = 16;
        // The empty braces pass no sampler; without an image the texture reports no storage, which
        // the fatal-path test relies on.
        gfx_object_handle<gfx_vk_texture> made(new gfx_vk_texture(*device, name, desc, {}));
        if (with_image) {
            // The image is wrapped with fixed handle values and starts UNDEFINED; the test at the
            // view checks that the view reports this same VkImage.
            made->fill_in_object(gfx_object_handle<gfx_vk_image>(new gfx_vk_image(
                                     device->buffer_device(), name, desc, reinterpret_cast<VkImage>(0x7000),
                                     reinterpret_cast<VkImageView>(0x7100), VK_IMAGE_LAYOUT_UNDEFINED, false)),
                                 false);
            // The starting layout is forced afterwards, so each test picks the layout its first
            // barrier starts from.
            made->current_image()->set_layout(layout);
        }
        return made;
    }

    // The image barriers of the one vkCmdPipelineBarrier recorded since the buffer began.
    std::vector<VkImageMemoryBarrier> flushed(gfx_vk_command_buffer& buffer)
    {
        // Pending barriers are only recorded into the command stream when flushed, so nothing is
        // visible until this call.
        buffer.flush_barriers();
        std::vector<VkImageMemoryBarrier> barriers;
        for (const vk_fake_command& command : commands.commands) {
            if (command.name == "barrier") {
                barriers.insert(barriers.end(), command.image_barriers.begin(), command.image_barriers.end());
                // The stage masks come from the last barrier command seen; the tests that read
                // them record one barrier per flush.
                last_source_stages = command.source_stages;
                last_destination_stages = command.destination_stages;
            }
        }
        // Clearing the commands lets each later flushed() call return only the barriers recorded
        // since the previous one.
        commands.commands.clear();
        return barriers;
    }

    // Declared first, so by C++ member order it is destroyed last, outliving the device and the
    // worker-run releases that TearDown waits for.
    job_test::session session{1, 1};
    vk_fake fake;
    vk_fake_commands commands;
    std::unique_ptr<gfx_vk_physical_device> physical;
    std::unique_ptr<vk_runtime_device> device;
    std::unique_ptr<gfx_vk_command_pool_set> generic_pools;
    std::unique_ptr<gfx_vk_command_pool_set> transfer_pools;
    std::vector<gfx_object_handle<gfx_vk_command_buffer>> buffers;
    // Stage masks of the most recent barrier, filled in by flushed() for the stage assertions.
    VkPipelineStageFlags last_source_stages = 0;
    VkPipelineStageFlags last_destination_stages = 0;
};

TEST_F(VulkanTextureOnFake, TransitionsRecordOneBarrierEachAndDiscardStartsTheNextFromUndefined)
{
    auto target = texture("target", format::rgba8, true);
    EXPECT_TRUE(target->has_storage());
    EXPECT_TRUE(target->is_done());
    gfx_vk_command_buffer& buffer = begin_buffer(*generic_pools);

    target->transition_layout(&buffer, gfx_image_layout::render_target, true);
    auto barriers = flushed(buffer);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // A plain transition leaves the queue families ignored and covers every level and layer of the
    // image.
    EXPECT_EQ(barriers[0].srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(barriers[0].subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
    EXPECT_EQ(barriers[0].subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);
    // The texture's cached native layout follows the transition as soon as it is recorded, before
    // any submission.
    EXPECT_EQ(target->m_native_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

    // The same layout again still gets its barrier.
    target->transition_layout(&buffer, gfx_image_layout::render_target, true);
    EXPECT_EQ(flushed(buffer).size(), 1u);

    // A discard records no barrier; it only marks both the image and the texture UNDEFINED, so the
    // next barrier starts from there.
    target->transition_layout(&buffer, gfx_image_layout::discard, true);
    EXPECT_TRUE(flushed(buffer).empty());
    EXPECT_EQ(target->current_image()->layout(), VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(target->m_native_layout, VK_IMAGE_LAYOUT_UNDEFINED);

    target->transition_layout(&buffer, gfx_image_layout::copy_source, true);
    barriers = flushed(buffer);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

    // Contents not kept: the barrier starts from UNDEFINED.
    target->transition_layout(&buffer, gfx_image_layout::general, false);
    barriers = flushed(buffer);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
}

TEST_F(VulkanTextureOnFake, OnTheTransferQueueShaderStagesAndAccessesGive)
{
    auto sampled = texture("sampled", format::rgba8, true, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    gfx_vk_command_buffer& buffer = begin_buffer(*transfer_pools);
    // The image starts in TRANSFER_DST and the transition is recorded on a buffer from the
    // transfer pool set.
    sampled->transition_layout(&buffer, gfx_image_layout::sampled, true);
    auto barriers = flushed(buffer);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // On the transfer queue the destination side uses generic memory read and write access, with
    // TOP_OF_PIPE as its only stage, instead of shader stages and accesses.
    EXPECT_EQ(barriers[0].dstAccessMask, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
    EXPECT_EQ(last_destination_stages, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT));
    // The source stages include BOTTOM_OF_PIPE, and none of the vertex, fragment or compute shader
    // bits appear anywhere in them.
    EXPECT_TRUE(last_source_stages & VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    constexpr VkPipelineStageFlags shaders = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    EXPECT_EQ(last_source_stages & shaders, 0u);
}

TEST_F(VulkanTextureOnFake, OwnershipTransfersKeepTheLayoutAndNameBothFamilies)
{
    // A depth format, so the barrier's aspect mask must select depth alone.
    auto target = texture("target", format::depth32f, true, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    gfx_vk_command_buffer& release = begin_buffer(*transfer_pools);
    // Release is recorded on the transfer family's buffer, naming the generic queue as the
    // receiver.
    release.release_ownership(target.get(), device->generic_queue());
    auto barriers = flushed(release);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // An ownership transfer keeps the layout: old and new are the same.
    EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(barriers[0].srcQueueFamilyIndex, device->transfer_queue()->get_queue_family_index());
    EXPECT_EQ(barriers[0].dstQueueFamilyIndex, device->generic_queue()->get_queue_family_index());
    EXPECT_EQ(barriers[0].subresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));

    gfx_vk_command_buffer& acquire = begin_buffer(*generic_pools);
    // The acquire on the generic side must name the same source and destination families as the
    // release, or the pair would not match.
    acquire.acquire_ownership(target.get(), device->transfer_queue());
    barriers = flushed(acquire);
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].srcQueueFamilyIndex, device->transfer_queue()->get_queue_family_index());
    EXPECT_EQ(barriers[0].dstQueueFamilyIndex, device->generic_queue()->get_queue_family_index());
}

TEST_F(VulkanTextureOnFake, AViewTransitionsItsTextureAndReadsItsLayout)
{
    // The image is left UNDEFINED to check which layout the view reports.
    auto target = texture("target", format::rgba8, true, VK_IMAGE_LAYOUT_UNDEFINED);
    // The arguments ask for one level from 0 and one layer from 0; the view gets its own native
    // VkImageView, which TearDown's live count expects to be destroyed.
    gfx_object_handle<gfx_texture_view> view = target->make_view(format::none, 0, 1, 0, 1, false, 0);
    EXPECT_EQ(view->m_native_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
        << "an image without a layout is read through the read-only layout";
    EXPECT_EQ(view->m_native_image, 0x7000u);
    EXPECT_NE(view->m_native_view, 0u);
    // Looking up the current image through the view gives the texture's own image, not a copy.
    EXPECT_EQ(gfx_vk_current_image(view.get()), target->current_image());
    gfx_vk_command_buffer& buffer = begin_buffer(*generic_pools);
    // Transitioning through the view records the barrier and updates both the view's and the
    // texture's cached layouts.
    view->transition_layout(&buffer, gfx_image_layout::general, true);
    EXPECT_EQ(flushed(buffer).size(), 1u);
    EXPECT_EQ(view->m_native_layout, VK_IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(target->m_native_layout, VK_IMAGE_LAYOUT_GENERAL);
}

TEST_F(VulkanTextureOnFake, AnUploadLeavesTheFinalLayoutOfItsUsageAndAFlippedBlitMirrorsTheTarget)
{
    // Each row is a usage mask and format, paired with the layout an upload should leave.
    const struct {
        std::uint32_t usage;
        format f;
        VkImageLayout layout;
    } cases[] = {
        {gfx_texture_usage::sampled, format::rgba8, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {gfx_texture_usage::sampled | gfx_texture_usage::copy_destination | gfx_texture_usage::storage, format::rgba8,
         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {gfx_texture_usage::render_target, format::rgba8, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
        {gfx_texture_usage::render_target, format::depth24_stencil8, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
        {gfx_texture_usage::render_target | gfx_texture_usage::sampled, format::rgba8, VK_IMAGE_LAYOUT_GENERAL},
        {gfx_texture_usage::sampled_copy_source, format::rgba8, VK_IMAGE_LAYOUT_GENERAL},
    };
    // Sampled uses end read-only even with copy and storage bits added. A render target alone gets
    // its attachment layout, colour or depth-stencil depending on the format.
    // Render-target-plus-sampled and sampled_copy_source end in GENERAL.
    for (const auto& c : cases) {
        gfx_texture_desc desc;
        desc.usage = c.usage;
        desc.format = c.f;
        EXPECT_EQ(gfx_vk_final_layout(desc), c.layout) << c.usage;
    }

    // The target is 64 by 32, so mip level 1 is 32 by 16.
    gfx_texture_desc target;
    target.width = 64;
    target.height = 32;
    gfx_blit_region region;
    region.src_width = 16;
    region.src_height = 8;
    region.src_depth = 1;
    region.dst_mip = 1;
    region.dst_y = 2;
    region.flip = 1;
    // The source rectangle's far corner is its width and height, 16 by 8.
    VkImageBlit blit = gfx_vk_blit_of(region, target);
    EXPECT_EQ(blit.srcOffsets[1].x, 16);
    EXPECT_EQ(blit.srcOffsets[1].y, 8);
    // With flip set, the destination y range runs from 16, the height of level 1, down to dst_y 2,
    // while x ends at 32, the width of level 1.
    EXPECT_EQ(blit.dstOffsets[0].y, 16) << "level 1 is 16 high";
    EXPECT_EQ(blit.dstOffsets[1].y, 2);
    EXPECT_EQ(blit.dstOffsets[1].x, 32);
}

TEST_F(VulkanTextureOnFake, TransitionsWithoutStorageAndOwnershipOfViewsAreFatal)
{
    gfx_test_alerts_to_stderr();
    // Made without an image, so it has no storage.
    auto empty = texture("empty", format::rgba8, false);
    EXPECT_FALSE(empty->has_storage());
    gfx_vk_command_buffer& buffer = begin_buffer(*generic_pools);
    // Discarding an image that does not exist has nothing to mark.
    empty->transition_layout(&buffer, gfx_image_layout::discard, true);
    // The log line comes first: the dying process echoes its log onto stderr.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            fill_hook_for_process(UTL_log_echo_to_stdout, [] { return true; });
            empty->transition_layout(&buffer, gfx_image_layout::sampled, true);
        },
        "Texture empty has no storage but got asked for a layout transition\n(.|\n)*!m_images.empty\\(\\)");

    auto target = texture("target", format::rgba8, true);
    gfx_object_handle<gfx_texture_view> view = target->make_view(format::none, 0, 1, 0, 1, false, 0);
    // Ownership transfers accept only textures: handing a view to either acquire or release is
    // fatal.
    EXPECT_DEATH(buffer.acquire_ownership(view.get(), device->transfer_queue()),
                 "Texture views aren't supported for acquire operations");
    EXPECT_DEATH(buffer.release_ownership(view.get(), device->transfer_queue()),
                 "Texture views aren't supported for release operations");
}

} // namespace
