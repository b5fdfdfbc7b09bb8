/*
 * Supplies the Vulkan blocks for the streaming-buffer allocator. The constructor fixes the memory
 * usage and the mapped flag from who writes the blocks. create_block makes a VkBuffer and asks the
 * controller for memory at once in the temporary pool, falling back from cpu_to_gpu to cpu_copy
 * memory when none is left. It then binds and names the buffer and records its mapping and device
 * address. destroy_block destroys the VkBuffer and frees its allocation. flush_range flushes the
 * whole block behind a reference when the block is host-written.
 */
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_buffer.h"

#include <array>

class gfx_vk_buffer_allocator::block final : public gfx_buffer_allocator::buffer_allocation {
public:
    block(gfx_logical_device* device, const std::string& name, std::uint64_t bytes, bool host, VkBuffer vk_buffer,
          gfx_vk_allocation* memory)
        : buffer_allocation(device, name, bytes, host), vk_buffer(vk_buffer), allocation(memory)
    {
        // The base class holds the handle as a 64-bit integer, as memory references do.
        buffer = reinterpret_cast<std::uint64_t>(vk_buffer);
    }

    VkBuffer vk_buffer;
    gfx_vk_allocation* allocation;
};

gfx_vk_buffer_allocator::gfx_vk_buffer_allocator(const gfx_vk_buffer_device& device, std::uint32_t usage,
                                                 writer written_by)
    : gfx_buffer_allocator(device.device, usage), m_device(device), m_unmapped(written_by == writer::gpu),
      m_memory_usage(m_unmapped ? gfx_vk_memory_usage_gpu_only : host_written_memory_usage(usage, device.rebar)),
      m_allocation_flags(m_unmapped ? 0u : std::uint32_t(gfx_vk_alloc_mapped))
{
}

gfx_vk_buffer_allocator::~gfx_vk_buffer_allocator() { release_all_blocks(); }

std::uint32_t gfx_vk_buffer_allocator::host_written_memory_usage(std::uint32_t usage, bool rebar)
{
    // For example, constant data on a device without resizable BAR gets cpu_to_gpu, while
    // vertex-only data there gets cpu_copy. With resizable BAR every host-written block asks for
    // cpu_to_gpu.
    if (rebar || (usage & (gfx_buffer_usage::constant | gfx_buffer_usage::descriptor)))
        return gfx_vk_memory_usage_cpu_to_gpu;
    return gfx_vk_memory_usage_cpu_copy;
}

gfx_buffer_allocator::block_handle gfx_vk_buffer_allocator::create_block(std::uint64_t size)
{
    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = size;
    buffer_info.usage = gfx_vk_buffer_usage_flags(get_usage(), m_device.device_addresses);
    buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    gfx_vk_check_result(vkCreateBuffer(m_device.vk_device, &buffer_info, g_vk_allocation_callbacks, &buffer));

    gfx_vk_memory_request request;
    gfx_vk_buffer_memory_requirements(request, m_device.vk_device, buffer);
    request.single_page = true;
    request.pool = gfx_vk_memory_pool_temporary;
    request.allocation_flags = m_allocation_flags;
    request.usage = m_memory_usage;
    request.tracked = true;
    gfx_vk_allocation* allocation = m_device.memory->allocate_now(request, true);
    // The fallback is tried once, and only from cpu_to_gpu. Requirements are filled in again for
    // the new usage before the second attempt.
    if (allocation == nullptr && request.usage == gfx_vk_memory_usage_cpu_to_gpu) {
        // Device-local host-visible memory is small; plain host memory serves too.
        request.usage = gfx_vk_memory_usage_cpu_copy;
        gfx_vk_buffer_memory_requirements(request, m_device.vk_device, buffer);
        allocation = m_device.memory->allocate_now(request, true);
    }
    // When both attempts fail, the VkBuffer is destroyed and an empty handle tells the base class
    // no block was made.
    if (allocation == nullptr) {
        vkDestroyBuffer(m_device.vk_device, buffer, g_vk_allocation_callbacks);
        return block_handle();
    }
    allocation->bind_buffer(buffer);
    gfx_vk_name_buffer(m_device, buffer, get_name());

    bool host = request.usage == gfx_vk_memory_usage_cpu_only || request.usage == gfx_vk_memory_usage_gpu_to_cpu;
    block_handle made(new block(m_device.device, get_name(), size, host, buffer, allocation));
    // GPU-written blocks get no mapping even if their memory happened to be host-visible, so the
    // host never writes through them.
    made->mapping = m_unmapped ? nullptr : static_cast<std::byte*>(allocation->mapped_data());
    made->gpu_address = gfx_vk_buffer_address(m_device, buffer);
    made->set_address(made->gpu_address);
    return made;
}

void gfx_vk_buffer_allocator::destroy_block(block_handle handle)
{
    auto* made = static_cast<block*>(handle.get());
    vkDestroyBuffer(m_device.vk_device, made->vk_buffer, g_vk_allocation_callbacks);
    m_device.memory->free(made->allocation);
    // The pointer is cleared after the memory is freed, so the block no longer names an allocation
    // it does not hold.
    made->allocation = nullptr;
}

void gfx_vk_buffer_allocator::flush_range(const gfx_memory_ref& ref, std::uint64_t bytes)
{
    // Blocks are flushed whole: the allocator rounds to the device's atoms,
    // and a non-coherent streaming block is rare (coherent memory needs nothing).
    buffer_allocation* current = find_block(ref);
    // A reference to no known block, an unmapped allocator or a zero length returns without
    // flushing.
    if (current == nullptr || m_unmapped || bytes == 0)
        return;
    gfx_vk_allocation* allocation = static_cast<block*>(current)->allocation;
    // Dedicated allocations are not flushed here; pooled ones flush all their pages.
    if (!allocation->dedicated())
        allocation->allocator->flush(allocation->pages);
}
