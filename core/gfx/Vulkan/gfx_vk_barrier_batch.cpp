/*
 * Collects memory, buffer and image barriers in three small vectors and ORs each one's stage masks
 * into a single source mask and a single destination mask. flush hands all three lists to one
 * vkCmdPipelineBarrier and then clears the batch, so every barrier added since the last flush or
 * clear shares the combined masks.
 */
#include "core/gfx/Vulkan/gfx_vk_barrier_batch.h"

#include <cstdint>

void gfx_vk_barrier_batch::add_memory_barrier(const VkMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                                              VkPipelineStageFlags destination_stages)
{
    m_memory.push_back(barrier);
    // Masks accumulate rather than replace. Take one barrier from fragment to transfer and another
    // from compute to vertex input: the recorded barrier waits on fragment|compute before
    // transfer|vertex input, for both.
    m_source_stages |= source_stages;
    m_destination_stages |= destination_stages;
}

void gfx_vk_barrier_batch::add_full_memory_barrier()
{
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Bottom of pipe as the source and top of pipe as the destination, with memory read and write
    // on both sides, orders every earlier command against every later one.
    add_memory_barrier(barrier, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
}

void gfx_vk_barrier_batch::add_buffer_barrier(const VkBufferMemoryBarrier& barrier,
                                              VkPipelineStageFlags source_stages,
                                              VkPipelineStageFlags destination_stages)
{
    m_buffers.push_back(barrier);
    m_source_stages |= source_stages;
    m_destination_stages |= destination_stages;
}

void gfx_vk_barrier_batch::add_image_barrier(const VkImageMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                                             VkPipelineStageFlags destination_stages)
{
    m_images.push_back(barrier);
    m_source_stages |= source_stages;
    m_destination_stages |= destination_stages;
}

void gfx_vk_barrier_batch::flush(VkCommandBuffer command_buffer)
{
    // Nothing is recorded for an empty batch. Adds always push and OR together and clear resets
    // both, so an empty batch also has zero masks, which vkCmdPipelineBarrier would reject.
    if (empty())
        return;
    vkCmdPipelineBarrier(command_buffer, m_source_stages, m_destination_stages, 0,
                         static_cast<std::uint32_t>(m_memory.size()), m_memory.begin(),
                         static_cast<std::uint32_t>(m_buffers.size()), m_buffers.begin(),
                         static_cast<std::uint32_t>(m_images.size()), m_images.begin());
    // Resetting after recording keeps the next batch from inheriting these barriers or their
    // stages.
    clear();
}

void gfx_vk_barrier_batch::clear()
{
    m_memory.clear();
    m_buffers.clear();
    m_images.clear();
    m_source_stages = 0;
    m_destination_stages = 0;
}
