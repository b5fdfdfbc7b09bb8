/*
 * Backs aliased storage with Vulkan memory. Each storage request becomes one dedicated device
 * memory block, allocated at once or through the memory controller's queue. materialise then
 * creates each placed image or buffer bound at its offset inside that block, so placements over
 * the same bytes share memory. Block allocations are recorded under a spin lock. Destruction drops
 * the objects first and hands the blocks to a deferred release, and activation adds a shader
 * memory barrier once the base class accepts the pass.
 */
#include "core/gfx/Vulkan/gfx_vk_aliasing_storage_view.h"

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_aliasing_storage_view";

// The block is memory of its own, not a piece of an allocator block: the
// objects are bound at offsets the placement chose inside it.
VkResult allocate_block(VkDevice device, const VkAllocationCallbacks* callbacks, const gfx_vk_memory_request& request,
                        bool device_addresses, VkDeviceMemory* memory)
{
    // The flags struct lives on this stack frame, which lasts until vkAllocateMemory has read it
    // through pNext.
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // The address flag is valid only where buffers have addresses.
    if (device_addresses)
        info.pNext = &flags;
    // The whole requested size is allocated as one block; offsets into it come from the
    // placements.
    info.allocationSize = request.requirements.size;
    info.memoryTypeIndex = request.memory_type;
    return vkAllocateMemory(device, &info, callbacks, memory);
}

} // namespace

gfx_vk_aliasing_storage_view::gfx_vk_aliasing_storage_view(gfx_vk_logical_device* device, std::string name,
                                                           const gfx_aliasing_storage_desc& desc)
    : gfx_aliasing_storage_view(device, std::move(name), desc.m_objects), m_vk_device(device)
{
}

gfx_vk_aliasing_storage_view::~gfx_vk_aliasing_storage_view()
{
    // The objects let go of the blocks before the blocks can go: the release
    // may run at once when nothing is in flight.
    for (gfx_aliasing_placed_object& entry : placed_objects()) {
        entry.object.reset();
        entry.memory.reset();
    }
    // The list is swapped out under the lock, leaving the view's list empty, so the lock is not
    // held while the release is queued.
    std::vector<gfx_vk_allocation*> blocks;
    {
        UTL_spin_lock_guard guard(&m_allocations_lock);
        blocks.swap(m_allocations);
    }
    if (!blocks.empty()) {
        gfx_vk_memory_controller* memory = m_vk_device->memory_controller();
        gfx_vk_deferred_release_function(
                m_vk_device,
                [memory, blocks = std::move(blocks)] {
                    for (gfx_vk_allocation* block : blocks)
                        memory->free(block);
                },
                {});
    }
}

std::vector<gfx_vk_allocation*> gfx_vk_aliasing_storage_view::allocations() const
{
    UTL_spin_lock_guard guard(&m_allocations_lock);
    // A copy is taken under the lock, so the caller's list does not change when materialise
    // appends later.
    return m_allocations;
}

bool gfx_vk_aliasing_storage_view::activate_placed_object(std::uint32_t pass, gfx_command_buffer* command_buffer)
{
    // The barrier is added only when the base class activates the pass; otherwise nothing is
    // recorded and false comes back.
    if (!gfx_aliasing_storage_view::activate_placed_object(pass, command_buffer))
        return false;
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    // Earlier shader writes to the block are made visible to later shader reads and writes in
    // every graphics stage, so the object now using the memory sees them.
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    static_cast<gfx_vk_command_buffer*>(command_buffer)
            ->barriers()
            .add_memory_barrier(barrier, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT);
    return true;
}

gfx_vk_memory_request gfx_vk_aliasing_storage_view::block_request(std::uint32_t memory_type_bits,
                                                                  std::uint64_t alignment, std::uint64_t size) const
{
    gfx_vk_memory_request request;
    // The fields follow VkMemoryRequirements order: size, alignment, then the allowed memory type
    // bits.
    request.requirements = {size, alignment, memory_type_bits};
    request.single_page = true;
    request.pool = gfx_memory_pool_main;
    request.allocation_flags = gfx_vk_alloc_mapped | gfx_vk_alloc_within_budget;
    request.usage = gfx_vk_memory_usage_gpu_only;
    request.tracked = true;
    // The flag is read now and captured by value, so the allocate function does not reach back
    // into the device.
    bool device_addresses = m_vk_device->buffer_device().device_addresses;
    request.allocate_function = [device_addresses](VkDevice device, const VkAllocationCallbacks* callbacks,
                                                   const gfx_vk_memory_request& asked, VkDeviceMemory* memory) {
        return allocate_block(device, callbacks, asked, device_addresses, memory);
    };
    return request;
}

void gfx_vk_aliasing_storage_view::allocate_storage(const std::vector<gfx_aliasing_placement>& objects,
                                                    std::uint32_t memory_type_bits, std::uint64_t alignment,
                                                    std::uint64_t size,
                                                    const UTL_counted_handle<UTL_continuation_group>& group,
                                                    bool immediate)
{
    gfx_vk_memory_request request = block_request(memory_type_bits, alignment, size);
    gfx_vk_memory_controller* memory = m_vk_device->memory_controller();
    if (immediate) {
        // The immediate path materialises on this thread before returning.
        materialise(objects, memory->allocate_now(request, false));
        return;
    }
    // The group handle keeps the group (and so the view) pending until the
    // objects exist.
    request.callback = [this, objects, group](gfx_vk_allocation* allocation) { materialise(objects, allocation); };
    memory->submit(std::move(request));
}

void gfx_vk_aliasing_storage_view::materialise(const std::vector<gfx_aliasing_placement>& objects,
                                               gfx_vk_allocation* allocation)
{
    {
        UTL_spin_lock_guard guard(&m_allocations_lock);
        // The block is recorded before any object is created, so the destructor frees it even when
        // objects is empty.
        m_allocations.push_back(allocation);
    }
    VkDeviceMemory block = allocation->dedicated_memory;
    for (const gfx_aliasing_placement& placed : objects) {
        // result_index picks the entry in placed_objects(); images fill its object handle, while
        // buffers fill its memory handle.
        gfx_aliasing_placed_object& entry = placed_objects()[placed.object.result_index];
        if (placed.object.is_image) {
            entry.object = make_texture(placed.object, block, placed.offset);
        } else {
            entry.memory = gfx_object_handle<gfx_object>(new gfx_vk_aliasing_buffer_static(
                    m_vk_device->buffer_device(), placed.object.name, this, placed.object.buffer_size,
                    placed.object.buffer_usage, block, placed.offset));
        }
    }
}

gfx_object_handle<gfx_bindable_image> gfx_vk_aliasing_storage_view::make_texture(const gfx_aliasing_object_desc& object,
                                                                                VkDeviceMemory memory,
                                                                                std::uint64_t offset)
{
    gfx_vk_texture_storage* textures = m_vk_device->storage_seams().textures;
    // Without the device's texture storage an aliased image cannot be adopted, so this aborts.
    if (!textures)
        gfx_abort(source_name, __LINE__, "Aliased texture %s needs the device's textures", object.name.c_str());
    const gfx_vk_buffer_device& device = m_vk_device->buffer_device();
    VkImageCreateInfo info = gfx_vk_image_create_info(object.image, device.queue_family_indices);
    VkImage image = VK_NULL_HANDLE;
    gfx_vk_check_result(vkCreateImage(device.vk_device, &info, g_vk_allocation_callbacks, &image));
    // Binding at the placement's offset inside the shared block is what makes objects with
    // overlapping ranges alias one another.
    gfx_vk_check_result(vkBindImageMemory(device.vk_device, image, memory, offset));
    gfx_object_handle<gfx_vk_image> wrapped(
            new gfx_vk_image(device, object.name, object.image, image, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED, true));
    // The default view is made before the image is handed over; the handle from adoption is what
    // the placement keeps.
    wrapped->create_default_view();
    return textures->adopt_aliased_image(object, std::move(wrapped));
}
