/*
 * Drives the Vulkan image barrier helpers, mipmap generation and the stencil op table, recording
 * their calls in vk_fake_commands and checking the recorded stages, access masks, layouts and
 * blits. Barrier tests build gfx_vk_image_transition values and check that each layout's row
 * supplies the masks, with a list of transitions sharing one command. Mip chain cases check each
 * blit's level and size, the first command's barrier count, and the closing barriers. Stencil
 * cases walk ops 0 to 8 and expect op 9 to end the process.
 */
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"

#include "core/gfx/Vulkan/gfx_vk_stencil_ops.h"
#include "vk_fake_commands.h"

#include <gtest/gtest.h>

namespace {

// Gives the helpers under test a non-null image handle to put into their barriers.
VkImage fake_image() { return reinterpret_cast<VkImage>(0x5678); }

// One transition records one pipeline barrier. Its source side comes from the old layout's row and
// its destination side from the new layout's row: colour attachment to shader read gives colour
// output to vertex, fragment and compute stages.
TEST(ImageBarriers, MasksComeFromTheOldAndTheNewLayoutsRows)
{
    vk_fake_commands fake;
    gfx_vk_image_transition a;
    a.image = fake_image();
    a.old_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    a.new_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    gfx_vk_image_barrier(fake.handle(), a);
    ASSERT_EQ(fake.commands.size(), 1u);
    const vk_fake_command& one = fake.commands[0];
    EXPECT_EQ(one.source_stages, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    EXPECT_EQ(one.destination_stages, VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    ASSERT_EQ(one.image_barriers.size(), 1u);
    EXPECT_EQ(one.image_barriers[0].srcAccessMask, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    EXPECT_EQ(one.image_barriers[0].dstAccessMask, VK_ACCESS_SHADER_READ_BIT);
    EXPECT_EQ(one.image_barriers[0].srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);

    // A list combines the stages in one call.
    gfx_vk_image_transition b = a;
    b.old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.new_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    const gfx_vk_image_transition both[] = {a, b};
    // Both transitions go into one command, so the source stages are the OR of both rows; the
    // UNDEFINED row adds top of pipe.
    gfx_vk_image_barriers(fake.handle(), both);
    ASSERT_EQ(fake.commands.size(), 2u);
    EXPECT_EQ(fake.commands[1].image_barriers.size(), 2u);
    EXPECT_EQ(fake.commands[1].source_stages,
              VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    EXPECT_EQ(fake.commands[1].image_barriers[1].dstAccessMask,
              VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
    // The table holds nine rows, so adding a layout row changes this count.
    EXPECT_EQ(gfx_vk_image_barrier_table().size(), 9u);
}

// Levels written by the blits: (level, width, height) of each destination.
std::vector<std::string> blits(const vk_fake_commands& fake)
{
    std::vector<std::string> out;
    for (const vk_fake_command& c : fake.commands) {
        // Only commands named "blit" count, as "level:widthxheight" taken from dstOffsets[1], the
        // far corner of the destination: 256x64 at level 1 gives "1:128x32".
        if (c.name == "blit")
            out.push_back(std::to_string(c.blit.dstSubresource.mipLevel) + ":" +
                          std::to_string(c.blit.dstOffsets[1].x) + "x" + std::to_string(c.blit.dstOffsets[1].y));
    }
    return out;
}

// Each level halves the previous size but never drops below 1: 1x64 gives 1x32, 1x16 and 1x8. A
// single level gives no blits. The first command holds two barriers in the first two cases and one
// where the image starts in TRANSFER_DST or has one level.
TEST(MipChains, EachLevelIsBlittedFromThePreviousOne)
{
    struct {
        std::uint32_t width, height, levels;
        VkImageLayout layout;
        std::vector<std::string> blits;
        std::size_t first_barriers;
    } const cases[] = {
        {256, 64, 4, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {"1:128x32", "2:64x16", "3:32x8"}, 2},
        {1, 64, 4, VK_IMAGE_LAYOUT_UNDEFINED, {"1:1x32", "2:1x16", "3:1x8"}, 2}, // the width stays 1
        {8, 8, 4, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, {"1:4x4", "2:2x2", "3:1x1"}, 1},
        {16, 16, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {}, 1},
    };
    for (const auto& c : cases) {
        vk_fake_commands fake;
        gfx_vk_generate_mipmaps(fake_image(), fake.handle(), c.width, c.height, c.levels, c.layout);
        EXPECT_EQ(blits(fake), c.blits) << c.width << "x" << c.height;
        ASSERT_FALSE(fake.commands.empty());
        EXPECT_EQ(fake.commands.front().image_barriers.size(), c.first_barriers);
        for (const vk_fake_command& command : fake.commands) {
            if (command.name == "blit") {
                EXPECT_EQ(command.filter, VK_FILTER_LINEAR);
                EXPECT_EQ(command.blit.dstSubresource.mipLevel, command.blit.srcSubresource.mipLevel + 1);
            }
        }
        // Every level ends ready for sampling.
        const vk_fake_command& last = fake.commands.back();
        ASSERT_EQ(last.image_barriers.size(), 1u);
        EXPECT_EQ(last.image_barriers[0].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        EXPECT_EQ(last.image_barriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // One final barrier moves all levels at once, so levelCount equals the level count, 4 in
        // most cases.
        EXPECT_EQ(last.image_barriers[0].subresourceRange.levelCount, c.levels);
        // The last level leaves the destination layout with no access after it.
        ASSERT_GE(fake.commands.size(), 2u);
        const vk_fake_command& before_last = fake.commands[fake.commands.size() - 2];
        ASSERT_FALSE(before_last.image_barriers.empty());
        // The second-to-last command starts at the last level, so 4 levels give base 3 and a
        // single level gives 0.
        EXPECT_EQ(before_last.image_barriers[0].subresourceRange.baseMipLevel, c.levels - 1);
        EXPECT_EQ(before_last.image_barriers[0].dstAccessMask, 0u);
    }
}

TEST(StencilOps, FrontAndBackStates)
{
    // Every op from 0 to 8 compares equal except op 5.
    for (std::uint32_t op = 0; op <= 8; ++op) {
        gfx_vk_stencil_states s = gfx_vk_stencil_op_states(op);
        EXPECT_EQ(s.equal, op != 5) << op;
    }
    gfx_vk_stencil_states wrap = gfx_vk_stencil_op_states(5);
    // Op 5 gives the front and back faces opposite wrapping ops on depth failure.
    EXPECT_EQ(wrap.front.depthFailOp, VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(wrap.back.depthFailOp, VK_STENCIL_OP_INCREMENT_AND_WRAP);
    EXPECT_EQ(gfx_vk_stencil_op_states(1).front.failOp, VK_STENCIL_OP_REPLACE);
    EXPECT_EQ(gfx_vk_stencil_op_states(2).front.passOp, VK_STENCIL_OP_REPLACE);
    EXPECT_EQ(gfx_vk_stencil_op_states(4).back.depthFailOp, VK_STENCIL_OP_ZERO);
    EXPECT_EQ(gfx_vk_stencil_op_states(8).front.compareOp, VK_COMPARE_OP_NOT_EQUAL);
}

TEST(StencilOpsDeathTest, OpsAbove8AreFatal)
{
    // An op above the table's range ends the process with this message, not a default state.
    EXPECT_DEATH(gfx_vk_stencil_op_states(9), "Unhandled stencil op");
}

} // namespace
