// The factories and capability queries of the Vulkan device whose decisions
// are its own: buffer usages and alignments, the streaming allocators'
// memory, the command buffer's queue, the current command-buffer stack,
// memory requirements, the shader fingerprint and the memory figures.
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_md5.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* device_source = "core/gfx/Vulkan/gfx_vk_logical_device";

std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment)
{
    if (alignment <= 1)
        return value;
    return value + alignment - 1 - (value + alignment - 1) % alignment;
}

gfx_vk_thread_state& current_state(const gfx_vk_logical_device& device)
{
    gfx_vk_thread_state* state = device.thread_state();
    if (!state)
        gfx_assert_msg("state", device_source, __LINE__, "The device was not made current on this thread");
    return *state;
}

} // namespace

gfx_vk_streaming_memory gfx_vk_streaming_memory_for(std::uint32_t buffer_usage, bool host_written, bool rebar)
{
    if (!host_written)
        return {gfx_vk_memory_usage_gpu_only, 0};
    const bool near_gpu = (buffer_usage & (gfx_buffer_usage::constant | gfx_buffer_usage::descriptor)) != 0 || rebar;
    return {near_gpu ? gfx_vk_memory_usage_cpu_to_gpu : gfx_vk_memory_usage_cpu_copy, gfx_vk_alloc_mapped};
}

std::uint64_t gfx_vk_buffer_alignment(std::uint32_t usage, const VkPhysicalDeviceLimits& limits,
                                      std::uint64_t descriptor_buffer_offset_alignment)
{
    std::uint64_t alignment = (usage & gfx_buffer_usage::constant) ? limits.minUniformBufferOffsetAlignment : 1;
    if (usage & gfx_buffer_usage::vertex)
        alignment = round_up(alignment, 4);
    if (usage & gfx_buffer_usage::index)
        alignment = round_up(alignment, 4);
    if (usage & gfx_buffer_usage::storage)
        alignment = round_up(alignment, limits.minStorageBufferOffsetAlignment);
    if (usage & gfx_buffer_usage::indirect)
        alignment = round_up(alignment, 4);
    if (usage & gfx_buffer_usage::descriptor)
        alignment = round_up(alignment, descriptor_buffer_offset_alignment);
    return alignment;
}

VkBufferUsageFlags gfx_vk_buffer_usage_flags(std::uint32_t usage, bool device_addresses)
{
    VkBufferUsageFlags flags = 0;
    if (usage & gfx_buffer_usage::vertex)
        flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & gfx_buffer_usage::index)
        flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (usage & gfx_buffer_usage::storage)
        flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (usage & gfx_buffer_usage::constant)
        flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (usage & gfx_buffer_usage::indirect)
        flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
    if (usage & gfx_buffer_usage::descriptor)
        flags |= VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT | VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;
    if (device_addresses)
        flags |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    return flags;
}

std::string gfx_vk_fingerprint_text(const std::uint8_t (&digest)[16])
{
    std::string text;
    for (std::uint8_t byte : digest) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(byte));
        text += digits;
    }
    return text;
}

gfx_vk_command_queue_role gfx_vk_command_buffer_role(std::uint32_t type_bits)
{
    if (type_bits & gfx_queue_capability::graphics)
        return gfx_vk_command_queue_role::root;
    if (type_bits == gfx_queue_capability::compute)
        return gfx_vk_command_queue_role::async_compute;
    if (type_bits == gfx_queue_capability::transfer)
        return gfx_vk_command_queue_role::transfer;
    return gfx_vk_command_queue_role::none;
}

gfx_vk_queue* gfx_vk_logical_device::command_buffer_queue(std::uint32_t type_bits) const
{
    switch (gfx_vk_command_buffer_role(type_bits)) {
    case gfx_vk_command_queue_role::root: return m_generic_queue;
    case gfx_vk_command_queue_role::async_compute:
        // Without an async-compute queue compute work runs on the root queue.
        return m_async_compute_queue_vk ? m_async_compute_queue_vk : m_generic_queue;
    case gfx_vk_command_queue_role::transfer: return m_transfer_queue_vk;
    case gfx_vk_command_queue_role::none: break;
    }
    gfx_abort(device_source, __LINE__, "Unsupported command buffer type %u", type_bits);
}

bool gfx_vk_logical_device::uses_timeline_semaphores() const
{
    return m_physical_device.properties().apiVersion >= VK_API_VERSION_1_2 ||
           m_physical_device.has_extension("VK_KHR_timeline_semaphore");
}

void gfx_vk_logical_device::set_debug_name(VkObjectType type, std::uint64_t handle, const std::string& name) const
{
    if (!m_debug_names || name.empty())
        return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    vkSetDebugUtilsObjectNameEXT(m_device, &info);
}

gfx_object_handle<gfx_event> gfx_vk_logical_device::create_event(const std::string& name)
{
    return gfx_object_handle<gfx_event>(new gfx_vk_event(this, name));
}

gfx_object_handle<gfx_timeline_semaphore> gfx_vk_logical_device::create_timeline_semaphore(const std::string& name)
{
    gfx_object_handle<gfx_vk_timeline_semaphore> semaphore = gfx_vk_timeline_semaphore::create(this, name);
    gfx_timeline_semaphore* base = semaphore.get();
    gfx_object::retain(base);
    return gfx_object_handle<gfx_timeline_semaphore>(base);
}

void gfx_vk_logical_device::push_command_buffer(gfx_command_buffer* command_buffer)
{
    gfx_object::retain(command_buffer);
    current_state(*this).command_buffers.emplace_back(command_buffer);
}

void gfx_vk_logical_device::pop_command_buffer()
{
    gfx_vk_thread_state& state = current_state(*this);
    if (state.command_buffers.empty())
        gfx_assert("!command_buffers.empty()", device_source, __LINE__);
    state.command_buffers.pop_back();
}

gfx_command_buffer* gfx_vk_logical_device::get_current_command_buffer()
{
    gfx_vk_thread_state* state = thread_state();
    if (!state || state->command_buffers.empty())
        return nullptr;
    return state->command_buffers.back().get();
}

gfx_buffer_allocator* gfx_vk_logical_device::get_buffer_allocator(std::uint32_t usage)
{
    return current_state(*this).allocators.get_buffer_allocator(usage);
}

gfx_buffer_allocator* gfx_vk_logical_device::get_streaming_buffer_allocator(std::uint32_t usage)
{
    return current_state(*this).allocators.get_streaming_buffer_allocator(usage);
}

std::uint64_t gfx_vk_logical_device::get_buffer_alignment(std::uint32_t usage)
{
    return gfx_vk_buffer_alignment(usage, m_physical_device.properties().limits,
                                   m_physical_device.descriptor_buffer_properties().descriptorBufferOffsetAlignment);
}

gfx_memory_requirements gfx_vk_logical_device::get_texture_memory_requirements(const gfx_texture_desc& desc)
{
    VkImageCreateInfo info = gfx_vk_image_create_info(desc, *this);
    VkImage image = VK_NULL_HANDLE;
    vkCreateImage(m_device, &info, g_vk_allocation_callbacks, &image);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(m_device, image, &requirements);
    vkDestroyImage(m_device, image, g_vk_allocation_callbacks);
    return {requirements.size, requirements.alignment, requirements.memoryTypeBits};
}

gfx_memory_requirements gfx_vk_logical_device::get_buffer_memory_requirements(std::uint64_t size, std::uint32_t usage)
{
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = gfx_vk_buffer_usage_flags(usage, m_enabled_features.v12.bufferDeviceAddress);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (m_family_indices.size() > 1) {
        info.sharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = static_cast<std::uint32_t>(m_family_indices.size());
        info.pQueueFamilyIndices = m_family_indices.data();
    }
    VkBuffer buffer = VK_NULL_HANDLE;
    gfx_vk_check_result(vkCreateBuffer(m_device, &info, g_vk_allocation_callbacks, &buffer));
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(m_device, buffer, &requirements);
    vkDestroyBuffer(m_device, buffer, g_vk_allocation_callbacks);
    return {requirements.size, requirements.alignment, requirements.memoryTypeBits};
}

std::uint64_t gfx_vk_logical_device::get_buffer_image_granularity()
{
    return m_physical_device.properties().limits.bufferImageGranularity;
}

std::string gfx_vk_logical_device::get_shader_fingerprint()
{
    const VkPhysicalDeviceProperties& properties = m_physical_device.properties();
    md5_context md5;
    md5_init(md5);
    md5_update(md5, &properties.deviceID, sizeof properties.deviceID);
    md5_update(md5, &properties.vendorID, sizeof properties.vendorID);
    md5_update(md5, properties.pipelineCacheUUID, sizeof properties.pipelineCacheUUID);
    md5_final(md5);
    std::uint8_t digest[16];
    std::memcpy(digest, md5.digest, sizeof digest);
    return gfx_vk_fingerprint_text(digest);
}

gfx_memory_statistics gfx_vk_logical_device::get_memory_statistics()
{
    gfx_memory_statistics statistics;
    if (!m_memory_controller)
        return statistics;
    statistics.device_memory = m_memory_controller->get_average_budget();
    std::vector<gfx_vk_alloc_budget> budgets = m_memory_controller->heap_budgets();
    for (std::uint32_t heap = 0; heap < budgets.size(); ++heap) {
        if (m_memory_controller->heap_kind(heap) != gfx_vk_heap_other)
            statistics.controller_figure += budgets[heap].budget;
        if (!(m_memory_properties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) {
            statistics.host_budget += budgets[heap].budget;
            statistics.host_usage += budgets[heap].usage;
        }
    }
    return statistics;
}
