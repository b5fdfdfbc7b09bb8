#pragma once
// The barriers a command buffer has collected but not yet recorded. Layout
// changes, ownership transfers and memory barriers are added as they are
// asked for; a flush records all of them with one vkCmdPipelineBarrier before
// the next transfer, draw, dispatch or pass change.
//
// Threads: the recording thread of the owning command buffer.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/utils/UTL_small_vector.h"

class gfx_vk_barrier_batch {
public:
    void add_memory_barrier(const VkMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                            VkPipelineStageFlags destination_stages);
    void add_buffer_barrier(const VkBufferMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                            VkPipelineStageFlags destination_stages);
    void add_image_barrier(const VkImageMemoryBarrier& barrier, VkPipelineStageFlags source_stages,
                           VkPipelineStageFlags destination_stages);
    // Everything before waits for everything after: memory read and write on
    // both sides, from the bottom of the pipe to its top.
    void add_full_memory_barrier();

    bool empty() const { return m_memory.empty() && m_buffers.empty() && m_images.empty(); }

    // Records the pending barriers as one vkCmdPipelineBarrier (nothing when
    // there are none) and starts an empty batch.
    void flush(VkCommandBuffer command_buffer);
    // Forgets the pending barriers without recording them.
    void clear();

    VkPipelineStageFlags source_stages() const { return m_source_stages; }
    VkPipelineStageFlags destination_stages() const { return m_destination_stages; }

private:
    VkPipelineStageFlags m_source_stages = 0;
    VkPipelineStageFlags m_destination_stages = 0;
    UTL_small_vector<VkMemoryBarrier, 4> m_memory;
    UTL_small_vector<VkBufferMemoryBarrier, 8> m_buffers;
    UTL_small_vector<VkImageMemoryBarrier, 16> m_images;
};
