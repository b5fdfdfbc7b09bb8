/*
 * Implements the backend image: making or adopting a VkImage, getting it memory from the device's
 * memory controller at once or through a queued request, binding that memory densely or in pages,
 * making its whole-image default view, clearing it with recorded barriers and taking a moved
 * image. create_image binds storage before making the default view, so the view is made only of
 * bound memory. The layout changes made here go through set_layout, which passes them on to the
 * delegate so the owner's copy stays in step. The destructor hands owned handles and memory to the
 * device's release_image.
 */
#include "core/gfx/Vulkan/gfx_vk_image.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"

// The size comes from the driver's memory requirements at once, so memory_size is known before any
// memory exists.
gfx_vk_image::gfx_vk_image(const gfx_vk_buffer_device& device, std::string name, const gfx_texture_desc& desc)
    : gfx_resource(device.device, std::move(name)), m_device(device), m_desc(desc)
{
    VkImageCreateInfo create_info = gfx_vk_image_create_info(desc, device.queue_family_indices);
    if (device.sparse_memory)
        create_info.flags |= VK_IMAGE_CREATE_SPARSE_BINDING_BIT;
    gfx_vk_check_result(vkCreateImage(device.vk_device, &create_info, g_vk_allocation_callbacks, &m_image));
    name_object(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(m_image));
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device.vk_device, m_image, &requirements);
    // Replaced by the sum of the pages when bind_storage binds sparsely.
    m_memory_size = requirements.size;
    m_aspect_mask = gfx_vk_aspect_mask(desc.format);
}

// No memory requirements are asked here, so memory_size stays 0 and the allocation stays null
// unless create_image is called.
gfx_vk_image::gfx_vk_image(const gfx_vk_buffer_device& device, std::string name, const gfx_texture_desc& desc,
                           VkImage image, VkImageView view, VkImageLayout layout, bool owns_handles)
    : gfx_resource(device.device, std::move(name)), m_device(device), m_desc(desc), m_owns_handles(owns_handles),
      m_image(image), m_view(view), m_layout(layout)
{
    // Null handles are allowed (an aliased image may come without a view), so only present handles
    // are named.
    if (image)
        name_object(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(image));
    if (view)
        name_object(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(view));
    m_aspect_mask = gfx_vk_aspect_mask(desc.format);
}

gfx_vk_image::~gfx_vk_image()
{
    // A wrapped image that owns nothing and has no allocation is left alone; without a
    // release_image hook nothing is handed on.
    if ((m_owns_handles || m_allocation) && m_device.release_image)
        m_device.release_image(m_image, m_view, m_owns_handles, m_allocation);
}

gfx_vk_memory_request gfx_vk_image::memory_request(std::uint32_t pool) const
{
    gfx_vk_memory_request request;
    gfx_vk_image_memory_requirements(request, m_device.vk_device, m_image);
    // Dense devices need the whole image in one page; sparse devices may split it.
    request.single_page = !m_device.sparse_memory;
    request.for_buffer = false;
    request.pool = pool;
    request.allocation_flags = gfx_vk_alloc_within_budget;
    request.usage = gfx_vk_memory_usage_gpu_only;
    request.tracked = true;
    return request;
}

VkResult gfx_vk_image::create_image(std::uint32_t pool)
{
    // On failure nothing is bound and m_allocation stays null.
    gfx_vk_allocation* allocation = m_device.memory->allocate_now(memory_request(pool), false);
    if (!allocation)
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    m_allocation = allocation;
    // The view can be made only once memory is bound.
    bind_storage();
    create_default_view();
    return VK_SUCCESS;
}

void gfx_vk_image::create_image(std::uint32_t pool, std::function<void()> continuation)
{
    gfx_vk_memory_request request = memory_request(pool);
    // Keeps this object alive even if its owner drops it first; the matching release is the
    // callback's last step, after the continuation.
    gfx_object::retain(this); // alive until the memory has arrived
    request.callback = [this, continuation = std::move(continuation)](gfx_vk_allocation* allocation) {
        // Stored even when null, so the owner's has_storage reports the failure; the continuation
        // still runs then, with no bind and no view.
        m_allocation = allocation;
        if (allocation) {
            bind_storage();
            create_default_view();
        }
        if (continuation)
            continuation();
        gfx_object::release(this);
    };
    // Only queues the request; the callback runs later on the thread that serves memory requests.
    m_device.memory->submit(std::move(request));
}

void gfx_vk_image::bind_storage()
{
    // Both the sparse flag and the hook are needed; a sparse device without the hook binds
    // densely.
    if (m_device.sparse_memory && m_device.bind_sparse_image) {
        std::uint64_t total = 0;
        // Sums the page sizes, e.g. three pages of 65536 bytes give 196608, which may differ from
        // the driver's size taken at construction.
        for (const gfx_vk_alloc_allocation_info& page : m_allocation->m_allocation_infos)
            total += page.size;
        m_memory_size = total;
        m_device.bind_sparse_image(this, m_image, m_allocation);
        return;
    }
    m_allocation->bind_image(m_image);
}

void gfx_vk_image::create_default_view()
{
    // A second view would leak the first (aliased images are wrapped without one).
    if (m_view)
        gfx_assert_msg("!m_image_view", "core/gfx/Vulkan/gfx_vk_image", __LINE__, "Can't have an image view already");
    const std::uint8_t identity[4] = {0, 0, 0, 0};
    VkComponentMapping components = gfx_vk_component_mapping(m_desc.format, identity);
    // ~0u for both counts asks for every level and every layer from 0.
    m_view = gfx_vk_create_image_view(m_device.vk_device, m_image, m_aspect_mask, m_desc, components, 0, ~0u, 0, ~0u);
    name_object(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(m_view));
}

void gfx_vk_image::clear(VkCommandBuffer command_buffer, float red, float green, float blue, float alpha,
                         VkImageLayout final_layout)
{
    // The transfer stages on both sides of both changes: the clear is a transfer.
    auto transition = [&](VkImageLayout from, VkImageLayout to) {
        // The clear writes by transfer, so transfer write joins the table's masks on both sides,
        // e.g. SHADER_READ_ONLY to GENERAL gives source access TRANSFER_WRITE and destination
        // SHADER_READ, SHADER_WRITE and TRANSFER_WRITE.
        VkAccessFlags source_access = gfx_vk_layout_masks_of(from).source_access | VK_ACCESS_TRANSFER_WRITE_BIT;
        VkAccessFlags destination_access = gfx_vk_layout_masks_of(to).destination_access | VK_ACCESS_TRANSFER_WRITE_BIT;
        // Nothing written in these layouts needs making available.
        if (from == VK_IMAGE_LAYOUT_UNDEFINED || from == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
            source_access = 0;
        if (to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
            destination_access = 0;
        const VkImageMemoryBarrier barrier =
            gfx_vk_whole_image_barrier(m_image, m_aspect_mask, from, to, source_access, destination_access);
        vkCmdPipelineBarrier(command_buffer,
                             gfx_vk_layout_masks_of(from).source_stages | VK_PIPELINE_STAGE_TRANSFER_BIT,
                             gfx_vk_layout_masks_of(to).destination_stages | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        // Updates m_layout and the delegate after each barrier, so the second transition starts
        // from GENERAL.
        set_layout(to);
    };
    // The current layout must have a row in the barrier table, or gfx_vk_layout_masks_of aborts.
    transition(m_layout, VK_IMAGE_LAYOUT_GENERAL);
    const VkImageSubresourceRange range{m_aspect_mask, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    if (gfx_vk_is_depth_or_stencil(m_desc.format)) {
        // Only red is used, as the depth; green, blue and alpha are ignored.
        VkClearDepthStencilValue value{red, 0};
        vkCmdClearDepthStencilImage(command_buffer, m_image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    } else {
        VkClearColorValue value{};
        value.float32[0] = red;
        value.float32[1] = green;
        value.float32[2] = blue;
        value.float32[3] = alpha;
        vkCmdClearColorImage(command_buffer, m_image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    }
    transition(VK_IMAGE_LAYOUT_GENERAL, final_layout);
}

void gfx_vk_image::replace_image(VkImage image)
{
    // The old image and view are not destroyed here; m_view is nulled first so create_default_view
    // does not assert.
    m_image = image;
    m_view = VK_NULL_HANDLE;
    create_default_view();
    name_object(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(m_image));
    // The delegate is told after the new view exists, so it takes both new handles.
    if (m_delegate)
        m_delegate->refresh_image();
}

void gfx_vk_image::set_layout(VkImageLayout layout)
{
    m_layout = layout;
    if (m_delegate)
        m_delegate->set_layout(layout);
}

void gfx_vk_image::name_object(VkObjectType type, std::uint64_t handle) const
{
    // Unnamed images and devices without debug names make no driver call.
    if (!m_device.debug_names || get_name().empty())
        return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = get_name().c_str();
    vkSetDebugUtilsObjectNameEXT(m_device.vk_device, &info);
}
