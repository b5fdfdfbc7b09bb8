#pragma once
// One-shot image barriers driven by a table of stage and access masks per
// layout, and the mip chain of an image made by blits. Both record
// vkCmdPipelineBarrier at once (not through a command buffer's pending
// batch); layout changes that should merge with others go through the batch.
//
// Threads: the recording thread of the command buffer recorded into; the
// table is constant.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <span>

// The masks of one layout: the source pair is used when an image leaves the
// layout, the destination pair when it enters it.
struct gfx_vk_layout_masks {
    VkImageLayout layout;
    VkPipelineStageFlags source_stages;
    VkAccessFlags source_access;
    VkPipelineStageFlags destination_stages;
    VkAccessFlags destination_access;
};

// The nine layouts the one-shot barriers and the transition recorder use.
std::span<const gfx_vk_layout_masks> gfx_vk_image_barrier_table();
// The row of a layout; a layout outside the table is fatal.
const gfx_vk_layout_masks& gfx_vk_layout_masks_of(VkImageLayout layout);
// The row of a layout, or none for a layout outside the table.
const gfx_vk_layout_masks* gfx_vk_find_layout_masks(VkImageLayout layout);

// What one barrier changes.
struct gfx_vk_image_transition {
    VkImage image = VK_NULL_HANDLE;
    VkImageAspectFlags aspect_mask = VK_IMAGE_ASPECT_COLOR_BIT;
    std::uint32_t base_level = 0;
    std::uint32_t level_count = 1;
    std::uint32_t base_layer = 0;
    std::uint32_t layer_count = 1;
    VkImageLayout old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout new_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::uint32_t source_queue_family = VK_QUEUE_FAMILY_IGNORED;
    std::uint32_t destination_queue_family = VK_QUEUE_FAMILY_IGNORED;
};

// The one place an image barrier is filled in: the transition with the
// caller's access masks, or with the table's masks of its two layouts.
VkImageMemoryBarrier gfx_vk_image_memory_barrier(const gfx_vk_image_transition& transition,
                                                 VkAccessFlags source_access, VkAccessFlags destination_access);
VkImageMemoryBarrier gfx_vk_image_memory_barrier(const gfx_vk_image_transition& transition);
// Every level and layer of the image's aspects, without an ownership transfer.
VkImageMemoryBarrier gfx_vk_whole_image_barrier(VkImage image, VkImageAspectFlags aspect_mask,
                                                VkImageLayout old_layout, VkImageLayout new_layout,
                                                VkAccessFlags source_access, VkAccessFlags destination_access);

// One vkCmdPipelineBarrier (dependency flags 0) for one transition, or for a
// list with the stage masks of all of them combined.
void gfx_vk_image_barrier(VkCommandBuffer command_buffer, const gfx_vk_image_transition& transition);
void gfx_vk_image_barriers(VkCommandBuffer command_buffer, std::span<const gfx_vk_image_transition> transitions);

// Fills levels 1 .. level_count - 1 of an image from level 0 by linear
// blits, halving each side that is at least 2, and leaves every level in
// VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL. `current_layout` is level 0's
// layout; the other levels' contents are discarded.
void gfx_vk_generate_mipmaps(VkImage image, VkCommandBuffer command_buffer, std::uint32_t width,
                             std::uint32_t height, std::uint32_t level_count, VkImageLayout current_layout);
