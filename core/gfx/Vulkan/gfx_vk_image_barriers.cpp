/*
 * Holds the table of stage and access masks for each image layout and builds barriers from it:
 * single, whole-image and batched barriers, and mipmap generation by successive blits. Each row
 * gives, for one layout, the stages and accesses to wait for when leaving it and those to hold
 * back when entering it. gfx_vk_layout_masks_of aborts on a layout without a row, so every layout
 * a caller passes must be listed. A batch ORs the stages of all its transitions into one
 * vkCmdPipelineBarrier call.
 */
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/gfx_fatal.h"

#include <vector>

namespace {

constexpr VkPipelineStageFlags shaders =
    VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags fragment_tests =
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;

// Row fields: layout, source stages, source access, destination stages, destination access.
// SHADER_READ_ONLY and TRANSFER_SRC have no source access, as nothing is written in them;
// UNDEFINED has no destination stages, which nonzero deals with.
constexpr gfx_vk_layout_masks table[] = {
    {VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0, 0},
    {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
     VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, fragment_tests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
     fragment_tests, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, shaders | fragment_tests,
     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, shaders | fragment_tests,
     VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
         VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT},
    {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, shaders, 0, shaders, VK_ACCESS_SHADER_READ_BIT},
    {VK_IMAGE_LAYOUT_GENERAL, shaders, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, shaders,
     VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT},
    {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
     VK_ACCESS_TRANSFER_READ_BIT},
    {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT},
    {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0},
};

// A destination stage mask of 0 is not valid in a barrier: a transition into
// the undefined layout waits for nothing (the top of the pipe).
VkPipelineStageFlags nonzero(VkPipelineStageFlags stages)
{
    return stages != 0 ? stages : static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
}

gfx_vk_image_transition level_transition(VkImage image, std::uint32_t level, std::uint32_t count, VkImageLayout from,
                                         VkImageLayout to)
{
    gfx_vk_image_transition t;
    t.image = image;
    t.base_level = level;
    t.level_count = count;
    t.old_layout = from;
    t.new_layout = to;
    return t;
}

} // namespace

std::span<const gfx_vk_layout_masks> gfx_vk_image_barrier_table() { return table; }

const gfx_vk_layout_masks* gfx_vk_find_layout_masks(VkImageLayout layout)
{
    // A linear search over the nine rows; the first match is returned.
    for (const gfx_vk_layout_masks& row : table) {
        if (row.layout == layout)
            return &row;
    }
    return nullptr;
}

const gfx_vk_layout_masks& gfx_vk_layout_masks_of(VkImageLayout layout)
{
    if (const gfx_vk_layout_masks* row = gfx_vk_find_layout_masks(layout))
        return *row;
    // No fallback: an unlisted layout ends in gfx_abort with its numeric value.
    gfx_abort(gfx_vk_source_path(__FILE__), __LINE__, "Unhandled image layout %d", static_cast<int>(layout));
}

VkImageMemoryBarrier gfx_vk_image_memory_barrier(const gfx_vk_image_transition& transition,
                                                 VkAccessFlags source_access, VkAccessFlags destination_access)
{
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = source_access;
    barrier.dstAccessMask = destination_access;
    barrier.oldLayout = transition.old_layout;
    barrier.newLayout = transition.new_layout;
    barrier.srcQueueFamilyIndex = transition.source_queue_family;
    barrier.dstQueueFamilyIndex = transition.destination_queue_family;
    barrier.image = transition.image;
    barrier.subresourceRange = {transition.aspect_mask, transition.base_level, transition.level_count,
                                transition.base_layer, transition.layer_count};
    return barrier;
}

VkImageMemoryBarrier gfx_vk_image_memory_barrier(const gfx_vk_image_transition& transition)
{
    // Access from the table: what the old layout wrote and what the new one will do, e.g.
    // COLOR_ATTACHMENT_OPTIMAL to SHADER_READ_ONLY_OPTIMAL gives COLOR_ATTACHMENT_WRITE to
    // SHADER_READ.
    return gfx_vk_image_memory_barrier(transition, gfx_vk_layout_masks_of(transition.old_layout).source_access,
                                       gfx_vk_layout_masks_of(transition.new_layout).destination_access);
}

VkImageMemoryBarrier gfx_vk_whole_image_barrier(VkImage image, VkImageAspectFlags aspect_mask,
                                                VkImageLayout old_layout, VkImageLayout new_layout,
                                                VkAccessFlags source_access, VkAccessFlags destination_access)
{
    // Covers every level and layer from 0 up.
    const gfx_vk_image_transition whole{.image = image,
                                        .aspect_mask = aspect_mask,
                                        .level_count = VK_REMAINING_MIP_LEVELS,
                                        .layer_count = VK_REMAINING_ARRAY_LAYERS,
                                        .old_layout = old_layout,
                                        .new_layout = new_layout};
    return gfx_vk_image_memory_barrier(whole, source_access, destination_access);
}

void gfx_vk_image_barrier(VkCommandBuffer command_buffer, const gfx_vk_image_transition& transition)
{
    gfx_vk_image_barriers(command_buffer, std::span<const gfx_vk_image_transition>(&transition, 1));
}

void gfx_vk_image_barriers(VkCommandBuffer command_buffer, std::span<const gfx_vk_image_transition> transitions)
{
    if (transitions.empty())
        return;
    // One barrier per transition but one stage pair for all of them: the union of every source and
    // every destination stage, so the batch waits as broadly as its widest member.
    std::vector<VkImageMemoryBarrier> barriers;
    VkPipelineStageFlags source = 0, destination = 0;
    for (const gfx_vk_image_transition& t : transitions) {
        barriers.push_back(gfx_vk_image_memory_barrier(t));
        source |= gfx_vk_layout_masks_of(t.old_layout).source_stages;
        destination |= gfx_vk_layout_masks_of(t.new_layout).destination_stages;
    }
    // A batch whose transitions all go into UNDEFINED has destination 0, which becomes
    // TOP_OF_PIPE.
    vkCmdPipelineBarrier(command_buffer, nonzero(source), nonzero(destination), 0, 0, nullptr, 0, nullptr,
                         static_cast<std::uint32_t>(barriers.size()), barriers.data());
}

void gfx_vk_generate_mipmaps(VkImage image, VkCommandBuffer command_buffer, std::uint32_t width,
                             std::uint32_t height, std::uint32_t level_count, VkImageLayout current_layout)
{
    if (level_count == 0)
        return;
    // Levels 1 and up are not touched on this path, so when the current layout is TRANSFER_DST
    // they must already be in it; the barrier for level 0 is recorded even when the layouts are
    // equal.
    if (current_layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL || level_count == 1) {
        gfx_vk_image_barrier(command_buffer, level_transition(image, 0, 1, current_layout,
                                                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    } else {
        // Levels 1 and up start from UNDEFINED: the blits overwrite them, so their contents need
        // not be kept.
        const gfx_vk_image_transition both[] = {
            level_transition(image, 0, 1, current_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
            level_transition(image, 1, level_count - 1, VK_IMAGE_LAYOUT_UNDEFINED,
                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
        };
        gfx_vk_image_barriers(command_buffer, both);
    }

    // A level that has been written becomes the source of the next blit.
    auto to_source = [&](std::uint32_t level, VkAccessFlags destination_access) {
        // Built by hand rather than from the table so the transfer write of the blit that filled
        // the level is made visible to the next blit's read.
        const gfx_vk_image_transition written = level_transition(image, level, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        const VkImageMemoryBarrier barrier = gfx_vk_image_memory_barrier(
            written, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT, destination_access);
        vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
    };

    std::int32_t w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
    for (std::uint32_t level = 1; level < level_count; ++level) {
        // The level above becomes the source, then is blitted down into this level.
        to_source(level - 1, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
        // Each side halves but never drops below 1, e.g. a 5x1 base gives 2x1 and then 1x1.
        const std::int32_t next_w = w >= 2 ? w / 2 : w, next_h = h >= 2 ? h / 2 : h;
        VkImageBlit blit{};
        // Colour aspect and layer 0 only, so only the first layer is filled.
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, 1};
        blit.srcOffsets[1] = {w, h, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
        blit.dstOffsets[1] = {next_w, next_h, 1};
        // Source and destination are the same image; the levels differ, and LINEAR filtering
        // averages the source texels.
        vkCmdBlitImage(command_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
        w = next_w;
        h = next_h;
    }
    // The last level was written but never read; it also moves to TRANSFER_SRC, with no
    // destination access, so every level is in TRANSFER_SRC for the final barrier.
    to_source(level_count - 1, 0);
    // One barrier takes every level to SHADER_READ_ONLY, with the TRANSFER_SRC row's transfer
    // stage and no source access.
    gfx_vk_image_barrier(command_buffer, level_transition(image, 0, level_count, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
}
