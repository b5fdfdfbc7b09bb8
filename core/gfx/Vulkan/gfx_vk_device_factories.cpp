// The factories and capability queries of the Vulkan device whose decisions
// are its own: buffer usages and alignments, the streaming allocators'
// memory, the command buffer's queue, the current command-buffer stack,
// memory requirements, the shader fingerprint and the memory figures.
#include "core/gfx/Vulkan/gfx_vk_aliasing_storage_view.h"
#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_aliasing_storage_view.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_fatal.h"
#include "core/utils/UTL_md5.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* device_source = "core/gfx/Vulkan/gfx_vk_logical_device";

std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment)
{
    // An alignment of 0 or 1 leaves the value unchanged, which also avoids a modulo by zero. For
    // example, value 10 with alignment 4 gives 13 - 13 % 4 = 12.
    if (alignment <= 1)
        return value;
    return value + alignment - 1 - (value + alignment - 1) % alignment;
}

gfx_vk_thread_state& current_state(const gfx_vk_logical_device& device)
{
    // Each thread has its own state. Streaming allocators and the command-buffer stack need the
    // device to have been made current on the calling thread.
    gfx_vk_thread_state* state = device.thread_state();
    if (!state)
        gfx_assert_msg("state", device_source, __LINE__, "The device was not made current on this thread");
    return *state;
}

} // namespace

std::uint64_t gfx_vk_buffer_alignment(std::uint32_t usage, const VkPhysicalDeviceLimits& limits,
                                      std::uint64_t descriptor_buffer_offset_alignment)
{
    // The alignment starts from the uniform-offset limit for constant buffers and from 1
    // otherwise. Each later usage bit raises it to a multiple of its own requirement. Vulkan's
    // offset limits are powers of two, so the result is the largest requirement; for example, 256
    // for constant, then 4 for vertex, gives 256.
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

std::string gfx_vk_fingerprint_text(const std::uint8_t (&digest)[16])
{
    std::string text;
    // Each byte is printed in lowercase hex without padding, so 5 gives "5" and 171 gives "ab".
    // The text is 16 to 32 characters long.
    for (std::uint8_t byte : digest) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(byte));
        text += digits;
    }
    return text;
}

gfx_vk_command_queue_role gfx_vk_command_buffer_role(std::uint32_t type_bits)
{
    // Any type that includes graphics maps to the root queue. Compute and transfer match only when
    // they are the only bit set, so compute together with transfer gives none, and
    // command_buffer_queue aborts on it.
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

bool gfx_vk_timeline_semaphores_available(std::uint32_t api_version, bool has_extension)
{
    // Timeline semaphores are core from Vulkan 1.2; before that they need the extension.
    return api_version >= VK_API_VERSION_1_2 || has_extension;
}

bool gfx_vk_logical_device::uses_timeline_semaphores() const
{
    return gfx_vk_timeline_semaphores_available(m_physical_device.properties().apiVersion,
                                                m_physical_device.has_extension("VK_KHR_timeline_semaphore"));
}

void gfx_vk_logical_device::set_debug_name(VkObjectType type, std::uint64_t handle, const std::string& name) const
{
    // Does nothing unless debug names are enabled on the device, and empty names are never sent.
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

gfx_object_handle<gfx_depth_probe> gfx_vk_logical_device::create_depth_probe(std::uint32_t ring_length,
                                                                           gfx_render_surface_format depth_format)
{
    return gfx_object_handle<gfx_depth_probe>(new gfx_vk_depth_probe(this, ring_length, depth_format));
}

gfx_object_handle<gfx_timeline_semaphore> gfx_vk_logical_device::create_timeline_semaphore(const std::string& name)
{
    // The extra retain gives the returned base-class handle its own reference. The local handle
    // gives up its reference when the function returns, so the object survives.
    gfx_object_handle<gfx_vk_timeline_semaphore> semaphore = gfx_vk_timeline_semaphore::create(this, name);
    gfx_timeline_semaphore* base = semaphore.get();
    gfx_object::retain(base);
    return gfx_object_handle<gfx_timeline_semaphore>(base);
}

void gfx_vk_logical_device::push_command_buffer(gfx_command_buffer* command_buffer)
{
    // The vector holds handles built from the raw pointer, so the retain gives the stack entry its
    // own reference. pop_command_buffer drops that reference.
    gfx_object::retain(command_buffer);
    current_state(*this).command_buffers.emplace_back(command_buffer);
}

void gfx_vk_logical_device::pop_command_buffer()
{
    gfx_vk_thread_state& state = current_state(*this);
    // Popping an empty stack asserts rather than calling pop_back on an empty vector.
    if (state.command_buffers.empty())
        gfx_assert("!command_buffers.empty()", device_source, __LINE__);
    state.command_buffers.pop_back();
}

gfx_command_buffer* gfx_vk_logical_device::get_current_command_buffer()
{
    gfx_vk_thread_state* state = thread_state();
    // Unlike push and pop, a thread without state is not asserted; it simply has no current
    // command buffer.
    if (!state || state->command_buffers.empty())
        return nullptr;
    return state->command_buffers.back().get();
}

namespace {

// A buffer and its memory, destroyed once the GPU is done with them.
struct buffer_payload {
    VkDevice device;
    VkBuffer buffer;
    gfx_vk_allocation* allocation;
    gfx_vk_memory_controller* memory;

    void release()
    {
        // The allocation may be null, for buffers whose memory is not owned here; then only the
        // VkBuffer is destroyed.
        vkDestroyBuffer(device, buffer, g_vk_allocation_callbacks);
        if (allocation)
            memory->free(allocation);
    }
};

// An image with its default view and memory, destroyed once the GPU is done
// with them; a wrapped image that does not own its handles only gives its
// memory back.
struct image_payload {
    VkDevice device;
    VkImage image;
    VkImageView view;
    bool owns_handles;
    gfx_vk_allocation* allocation;
    gfx_vk_memory_controller* memory;

    void release()
    {
        // A wrapped image that does not own its handles keeps its image and view alive and gives
        // back only its memory.
        if (owns_handles) {
            vkDestroyImageView(device, view, g_vk_allocation_callbacks);
            vkDestroyImage(device, image, g_vk_allocation_callbacks);
        }
        if (allocation)
            memory->free(allocation);
    }
};

} // namespace

gfx_object_handle<gfx_buffer_allocator> gfx_vk_logical_device::make_buffer_allocator(std::uint32_t usage,
                                                                                     bool host_written)
{
    using writer = gfx_vk_buffer_allocator::writer;
    // Host-written allocators are filled by the CPU; the others are filled by GPU work.
    return gfx_object_handle<gfx_buffer_allocator>(
        new gfx_vk_buffer_allocator(buffer_device(), usage, host_written ? writer::host : writer::gpu));
}

gfx_object_handle<gfx_buffer_static> gfx_vk_logical_device::make_static_buffer(std::uint64_t size, std::uint32_t usage,
                                                                               std::uint32_t memory_pool,
                                                                               const std::string& name,
                                                                               std::uint32_t memory_usage)
{
    return gfx_object_handle<gfx_buffer_static>(
        new gfx_vk_buffer_static(buffer_device(), name, nullptr, size, usage, memory_usage, memory_pool));
}

gfx_object_handle<gfx_buffer_static> gfx_vk_logical_device::make_managed_buffer(std::uint64_t size,
                                                                                VkBufferUsageFlags usage,
                                                                                const std::string& name)
{
    return gfx_object_handle<gfx_buffer_static>(
        new gfx_vk_managed_buffer(buffer_device(), name, m_managed_buffers.get(), size, usage));
}

gfx_object_handle<gfx_readback_buffer> gfx_vk_logical_device::create_readback_buffer(std::uint64_t size,
                                                                                      std::uint32_t usage,
                                                                                      const std::string& name)
{
    return gfx_object_handle<gfx_readback_buffer>(new gfx_vk_readback_buffer(buffer_device(), name, size, usage));
}

void gfx_vk_logical_device::fill_buffer_device()
{
    // Gathers everything buffers and textures need from the device into one struct, so they never
    // reach into the device itself. The callbacks capture this device, so the struct must not
    // outlive it.
    gfx_vk_buffer_device& d = m_buffer_device;
    d.device = this;
    d.vk_device = m_device;
    d.memory = m_memory_controller.get();
    d.resources = &m_resource_pool;
    d.queue_family_indices = m_family_indices;
    d.device_addresses = m_enabled_features.v12.bufferDeviceAddress;
    d.sparse_memory = m_sparse_bindings;
    d.debug_names = m_debug_names;
    d.rebar = m_memory_controller && m_memory_controller->rebar();
    d.integrated = m_physical_device.properties().deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    // Buffer storage is not destroyed at once; it goes through a deferred release and is destroyed
    // after the GPU has passed the work submitted so far.
    d.release_storage = [this](VkBuffer buffer, gfx_vk_allocation* allocation) {
        gfx_vk_deferred_release(this, buffer_payload{m_device, buffer, allocation, m_memory_controller.get()});
    };
    d.bind_sparse = [this](gfx_object* resource, VkBuffer buffer, gfx_vk_allocation* allocation) {
        bind_buffer_pages(resource, *allocation, buffer);
    };
    d.bind_sparse_image = [this](gfx_object* resource, VkImage image, gfx_vk_allocation* allocation) {
        bind_image_pages(resource, *allocation, image);
    };
    // Lets a resource run a step only after the pending sparse binds have been flushed.
    d.when_sparse_binds_flushed = [this](std::function<void()> then) { when_sparse_binds_flushed(std::move(then)); };
    d.release_image = [this](VkImage image, VkImageView view, bool owns_handles, gfx_vk_allocation* allocation) {
        gfx_vk_deferred_release(this, image_payload{m_device, image, view, owns_handles, allocation,
                                                    m_memory_controller.get()});
    };
}

gfx_buffer_allocator* gfx_vk_logical_device::get_buffer_allocator(std::uint32_t usage)
{
    // Both allocator lookups use the calling thread's allocator set, so each thread streams into
    // its own allocators.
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
    // A temporary image is created from the same create info a texture would use, queried and
    // destroyed at once, so no memory is ever bound to it.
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
    // With more than one queue family the buffer is created with concurrent sharing over the
    // device's families, the same list handed to buffers in fill_buffer_device.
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
    // The fingerprint depends only on the device and vendor ids and the driver's pipeline-cache
    // UUID, so a driver that changes that UUID also changes the fingerprint.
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
    // Without a memory controller every figure keeps its default value.
    if (!m_memory_controller)
        return statistics;
    statistics.device_memory = m_memory_controller->get_average_budget();
    std::vector<gfx_vk_alloc_budget> budgets = m_memory_controller->heap_budgets();
    for (std::uint32_t heap = 0; heap < budgets.size(); ++heap) {
        // Heaps of kind other are left out of the controller figure. Host figures sum the budget
        // and usage of heaps without the device-local flag, so one heap can add to both sums.
        if (m_memory_controller->heap_kind(heap) != gfx_vk_heap_other)
            statistics.controller_figure += budgets[heap].budget;
        if (!(m_memory_properties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) {
            statistics.host_budget += budgets[heap].budget;
            statistics.host_usage += budgets[heap].usage;
        }
    }
    return statistics;
}

gfx_object_handle<gfx_buffer_static> gfx_vk_logical_device::create_buffer(std::uint64_t size, std::uint32_t usage,
                                                                          std::uint32_t memory_pool,
                                                                          const std::string& name,
                                                                          std::uint32_t allocation_behaviour)
{
    // Behaviour 0 is GPU-only static memory and 2 is CPU-copy static memory. Behaviour 1 asks for
    // a managed buffer, which is made without device addresses, unless managed buffers are turned
    // off; then it falls back to GPU-only static memory. Any other value aborts.
    switch (allocation_behaviour) {
    case 0: return make_static_buffer(size, usage, memory_pool, name, gfx_vk_memory_usage_gpu_only);
    case 1:
        if (m_no_managed_buffers)
            return make_static_buffer(size, usage, memory_pool, name, gfx_vk_memory_usage_gpu_only);
        return make_managed_buffer(size, gfx_vk_buffer_usage_flags(usage, false), name);
    case 2: return make_static_buffer(size, usage, memory_pool, name, gfx_vk_memory_usage_cpu_copy);
    default: break;
    }
    gfx_abort(device_source, __LINE__, "Invalid buffer allocation behavior");
}

gfx_object_handle<gfx_aliasing_storage_view>
gfx_vk_logical_device::create_aliasing_textures_with_desc(const gfx_aliasing_storage_desc& desc,
                                                          gfx_storage_provider* provider, const std::string& name)
{
    // A null provider is asserted, because the new view must be registered with one.
    if (!provider)
        gfx_assert_msg("provider", device_source, __LINE__, "create_aliasing_textures_with_desc() requires a provider");
    gfx_object_handle<gfx_aliasing_storage_view> view = make_aliasing_storage_view(desc, name);
    // The provider is given the raw view, while the caller receives the handle.
    provider->add_aliasing_storage(view.get());
    return view;
}

gfx_object_handle<gfx_storage_provider> gfx_vk_logical_device::create_storage_provider()
{
    return gfx_object_handle<gfx_storage_provider>(new gfx_vk_storage_provider(this));
}

gfx_object_handle<gfx_aliasing_storage_view>
gfx_vk_logical_device::make_aliasing_storage_view(const gfx_aliasing_storage_desc& desc, const std::string& name)
{
    return gfx_object_handle<gfx_aliasing_storage_view>(new gfx_vk_aliasing_storage_view(this, name, desc));
}

