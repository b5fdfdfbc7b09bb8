/*
 * Binds allocations to buffers and images, invalidates mapped pages, and provides the helpers the
 * backend's buffers use to build their create info, usage flags, device address, debug name and
 * storage binding. An allocation with no pages is dedicated memory bound at offset 0; one with
 * pages is bound through its allocator's device memory object at page 0's place. Buffer usage
 * converts in both directions through a single table, so adding a row updates both directions
 * together.
 */
#include "core/gfx/Vulkan/gfx_vk_allocation.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_fatal.h"

#include <utility>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_allocation";

} // namespace

// Bind results are not examined: a bind fails only on a device that is out
// of host memory, and then the next Vulkan call that checks reports it.
void gfx_vk_allocation::bind_buffer(VkBuffer buffer)
{
    // No pages means dedicated memory, which holds only this resource, so it binds at offset 0.
    if (pages.empty()) {
        allocator->device_memory().bind_buffer(buffer, dedicated_memory, 0);
        return;
    }
    if (m_allocation_infos.size() != 1)
        gfx_assert_msg("m_allocation_infos.size() == 1", source_name, __LINE__,
                       "bind_buffer() called but allocation is multiple pages! Use sparse bindings instead");
    // Uses page 0's memory and offset from m_allocation_infos, which refresh_page_info re-reads
    // after the defragmenter moves the page.
    allocator->device_memory().bind_buffer(buffer, m_allocation_infos[0].device_memory, m_allocation_infos[0].offset);
}

void gfx_vk_allocation::bind_image(VkImage image)
{
    if (pages.empty()) {
        allocator->device_memory().bind_image(image, dedicated_memory, 0);
        return;
    }
    if (m_allocation_infos.size() != 1)
        gfx_assert_msg("m_allocation_infos.size() == 1", source_name, __LINE__,
                       "bind_image() called but allocation is multiple pages! Use sparse bindings instead");
    allocator->device_memory().bind_image(image, m_allocation_infos[0].device_memory, m_allocation_infos[0].offset);
}

void gfx_vk_allocation::invalidate_mapped()
{
    // Dedicated allocations are skipped; paged ones are invalidated through the allocator, and a
    // failing result goes to gfx_vk_check_result.
    if (!pages.empty())
        gfx_vk_check_result(allocator->invalidate(pages));
}

namespace {

// Each row maps one gfx_buffer_usage bit to its Vulkan flags; the descriptor bit maps to both
// descriptor-buffer flags.
const std::pair<std::uint32_t, VkBufferUsageFlags> usage_flag_table[] = {
        {gfx_buffer_usage::vertex, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT},
        {gfx_buffer_usage::index, VK_BUFFER_USAGE_INDEX_BUFFER_BIT},
        {gfx_buffer_usage::storage, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT},
        {gfx_buffer_usage::constant, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
        {gfx_buffer_usage::indirect, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT},
        {gfx_buffer_usage::descriptor,
         VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT},
};

} // namespace

VkBufferUsageFlags gfx_vk_buffer_usage_flags(std::uint32_t usage, bool device_addresses)
{
    // The shader-device-address bit is included whenever device addresses are on, whatever the
    // usage bits are.
    VkBufferUsageFlags result = device_addresses ? VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT : 0;
    for (const auto& [bit, flag] : usage_flag_table) {
        if (usage & bit)
            result |= flag;
    }
    return result;
}

std::uint32_t gfx_vk_buffer_usage_bits(VkBufferUsageFlags flags)
{
    std::uint32_t result = 0;
    for (const auto& [bit, flag] : usage_flag_table) {
        // A row matches when any of its flags is set, e.g. VERTEX | RESOURCE_DESCRIPTOR gives
        // vertex | descriptor, while flags with no row, such as transfer or device-address bits,
        // are dropped.
        if (flags & flag)
            result |= bit;
    }
    return result;
}

VkBufferCreateInfo gfx_vk_shared_buffer_info(const gfx_vk_buffer_device& device, std::uint64_t size,
                                             VkBufferUsageFlags flags)
{
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = flags;
    // With a single family the buffer stays exclusive and the family fields stay zero, since
    // Vulkan ignores them in exclusive mode.
    if (device.queue_family_indices.size() > 1) {
        info.sharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = static_cast<std::uint32_t>(device.queue_family_indices.size());
        // Points into the device's own vector, which must outlive any use of the returned create
        // info.
        info.pQueueFamilyIndices = device.queue_family_indices.data();
    } else {
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    return info;
}

VkDeviceAddress gfx_vk_buffer_address(const gfx_vk_buffer_device& device, VkBuffer buffer)
{
    if (!device.device_addresses)
        return 0;
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = buffer;
    return vkGetBufferDeviceAddress(device.vk_device, &info);
}

void gfx_vk_name_buffer(const gfx_vk_buffer_device& device, VkBuffer buffer, const std::string& name)
{
    // Returns silently when names are disabled or the name is empty, so callers may pass any name.
    if (!device.debug_names || name.empty())
        return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = VK_OBJECT_TYPE_BUFFER;
    info.objectHandle = reinterpret_cast<std::uint64_t>(buffer);
    info.pObjectName = name.c_str();
    vkSetDebugUtilsObjectNameEXT(device.vk_device, &info);
}

void gfx_vk_bind_buffer_storage(const gfx_vk_buffer_device& device, gfx_object* resource,
                                gfx_vk_allocation* allocation, VkBuffer buffer)
{
    // The sparse path needs both the device flag and a bind_sparse callback; otherwise the
    // allocation binds directly.
    if (device.sparse_memory && device.bind_sparse)
        device.bind_sparse(resource, buffer, allocation);
    else
        allocation->bind_buffer(buffer);
}
