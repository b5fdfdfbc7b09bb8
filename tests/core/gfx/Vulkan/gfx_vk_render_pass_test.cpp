/*
 * Checks how gfx_vk_render_pass turns a gfx_render_pass_format_desc into Vulkan dynamic-rendering
 * attachment templates. Colour records become compact VkRenderingAttachmentInfo entries. The
 * depth-stencil format decides whether depth and stencil attachments exist, and sampled depth
 * makes the attachment read-only. Load or store ops outside the known values abort. Each test
 * builds the pass on a gfx_recording_device and reads the templates back.
 */
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"

#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_test_support.h"

#include <gtest/gtest.h>

namespace {

using fmt = gfx_render_surface_format;

TEST(VkRenderPass, TemplatesFollowTheDescription)
{
    gfx_recording_device device;
    gfx_render_pass_format_desc desc;
    desc.samples = 4;
    // The fourth field is the resolve flag; with samples at 4 it gives this attachment an
    // averaging resolve into the colour-attachment layout.
    desc.color[0] = {fmt::rgba8, gfx_load_op_clear, gfx_store_op_store_sampled, 1};
    // Record 1 is left at its default, so record 2 becomes the second attachment.
    desc.color[2] = {fmt::rgba16f, gfx_load_op_load, gfx_store_op_dont_care, 0};
    desc.depth_stencil_format = fmt::depth24_stencil8;
    desc.depth_load_op = gfx_load_op_clear;
    desc.stencil_load_op = gfx_load_op_dont_care;
    desc.depth_store_op = gfx_store_op_store;
    desc.stencil_store_op = gfx_store_op_dont_care;
    gfx_vk_render_pass pass(&device, "pass", desc);

    EXPECT_EQ(pass.rendering_info().sType, VK_STRUCTURE_TYPE_RENDERING_INFO);
    ASSERT_EQ(pass.color_attachments().size(), 2u) << "a missing colour record leaves no gap";
    const VkRenderingAttachmentInfo& first = pass.color_attachments()[0];
    EXPECT_EQ(first.imageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(first.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(first.storeOp, VK_ATTACHMENT_STORE_OP_STORE);
    EXPECT_EQ(first.resolveMode, VK_RESOLVE_MODE_AVERAGE_BIT);
    EXPECT_EQ(first.resolveImageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    const VkRenderingAttachmentInfo& second = pass.color_attachments()[1];
    EXPECT_EQ(second.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
    EXPECT_EQ(second.storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    EXPECT_EQ(second.resolveMode, VK_RESOLVE_MODE_NONE) << "no resolve flag";
    // color_record also indexes the compacted records, so index 1 is the rgba16f record set at
    // slot 2.
    EXPECT_EQ(pass.color_record(1).format, fmt::rgba16f);

    EXPECT_TRUE(pass.has_depth());
    EXPECT_TRUE(pass.has_stencil());
    EXPECT_EQ(pass.depth_attachment().imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(pass.depth_attachment().loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
    EXPECT_EQ(pass.depth_attachment().storeOp, VK_ATTACHMENT_STORE_OP_STORE);
    EXPECT_EQ(pass.stencil_attachment().loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);

    // A single-sampled pass resolves nothing, whatever its records say.
    desc.samples = 1;
    EXPECT_EQ(gfx_vk_render_pass(&device, "single", desc).color_attachments()[0].resolveMode, VK_RESOLVE_MODE_NONE);
}

TEST(VkRenderPass, ReadOnlyDepthStoresNothing)
{
    gfx_recording_device device;
    gfx_render_pass_format_desc desc;
    desc.color[0].format = fmt::rgba8;
    desc.depth_stencil_format = fmt::depth32f;
    desc.depth_load_op = gfx_load_op_load;
    desc.depth_store_op = gfx_store_op_store;
    // A sampled depth target makes the attachment read-only, so the requested store becomes
    // STORE_OP_NONE.
    desc.depth_sampled = 1;
    gfx_vk_render_pass pass(&device, "pass", desc);
    EXPECT_TRUE(pass.has_depth());
    EXPECT_FALSE(pass.has_stencil()) << "depth32f has no stencil part";
    EXPECT_EQ(pass.depth_attachment().imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    EXPECT_EQ(pass.depth_attachment().storeOp, VK_ATTACHMENT_STORE_OP_NONE);

    // The ops stay as they were; only the format decides which aspects exist.
    desc.depth_stencil_format = fmt::stencil8;
    gfx_vk_render_pass stencil_only(&device, "stencil", desc);
    EXPECT_FALSE(stencil_only.has_depth());
    EXPECT_TRUE(stencil_only.has_stencil());
}

TEST(VkRenderPassDeathTest, UnknownOpsAreFatal)
{
    gfx_recording_device device;
    gfx_render_pass_format_desc bad_load;
    // Load op 3 lies outside the known load ops.
    bad_load.color[0] = {fmt::rgba8, 3, gfx_store_op_store, 0};
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_vk_render_pass pass(&device, "pass", bad_load);
        },
        "\\[gfx_abort called\\]\n\\[Unknown attachment load up\\]");
    gfx_render_pass_format_desc bad_store;
    bad_store.color[0].format = fmt::rgba8;
    bad_store.depth_stencil_format = fmt::depth32f;
    // Store op 7 on the depth record; the expected text is matched as part of the abort output.
    bad_store.depth_store_op = 7;
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_vk_render_pass pass(&device, "pass", bad_store);
        },
        "Unknown attachment load up");
}

} // namespace
