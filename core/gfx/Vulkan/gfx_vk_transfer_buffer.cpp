/*
 * Creates the VkBuffer of a staging buffer and backs it with mapped, tracked memory from the
 * temporary pool. The memory usage is chosen from the kind, the device's rebar flag and the
 * requested usage; the mapping and the buffer's address are taken once, at construction. The
 * destructor hands buffer and allocation to the buffer device's release_storage.
 */
#include "core/gfx/Vulkan/gfx_vk_transfer_buffer.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"

gfx_vk_transfer_buffer::gfx_vk_transfer_buffer(const gfx_vk_buffer_device& device, std::string name,
                                               std::uint32_t usage, std::uint32_t kind, std::uint64_t size)
    : gfx_transfer_buffer(device.device, std::move(name), usage, kind, size), m_device(device)
{
    const bool read_back = kind == 1;
    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = size;
    // Every staging buffer can be a copy source; only read-back (kind 1) can also be a copy
    // destination.
    buffer_info.usage = gfx_vk_buffer_usage_flags(usage, device.device_addresses) | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                        (read_back ? VK_BUFFER_USAGE_TRANSFER_DST_BIT : 0);
    buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    gfx_vk_check_result(vkCreateBuffer(device.vk_device, &buffer_info, g_vk_allocation_callbacks, &m_buffer));
    gfx_vk_name_buffer(device, m_buffer, get_name());

    gfx_vk_memory_request request;
    gfx_vk_buffer_memory_requirements(request, device.vk_device, m_buffer);
    request.pool = gfx_vk_memory_pool_temporary;
    request.allocation_flags = gfx_vk_alloc_mapped;
    // For example kind 0 with usage 0 gets cpu_only memory even when rebar is set; the same kind
    // with a nonzero usage on a rebar device gets cpu_to_gpu.
    if (read_back)
        request.usage = gfx_vk_memory_usage_gpu_to_cpu;
    else if (device.rebar && usage != 0)
        request.usage = gfx_vk_memory_usage_cpu_to_gpu;
    else
        request.usage = gfx_vk_memory_usage_cpu_only;
    request.tracked = true;
    m_allocation = device.memory->allocate_now(request, false);
    m_allocation->bind_buffer(m_buffer);

    m_mapped = static_cast<std::byte*>(m_allocation->mapped_data());
    // The VkBuffer handle is stored as an integer in the reference, offset 0, covering the whole
    // size.
    m_ref = {reinterpret_cast<std::uint64_t>(m_buffer), size, 0, gfx_vk_buffer_address(device, m_buffer)};
    set_address(m_ref.address);
}

gfx_vk_transfer_buffer::~gfx_vk_transfer_buffer() { m_device.release_storage(m_buffer, m_allocation); }
