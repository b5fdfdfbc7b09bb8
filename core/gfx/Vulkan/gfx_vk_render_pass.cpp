#include "core/gfx/Vulkan/gfx_vk_render_pass.h"

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_render_pass";

VkRenderingAttachmentInfo attachment_info(VkImageLayout layout, std::uint32_t load, std::uint32_t store)
{
    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageLayout = layout;
    info.loadOp = gfx_vk_render_pass::load_op(load);
    info.storeOp = gfx_vk_render_pass::store_op(store);
    info.resolveMode = VK_RESOLVE_MODE_NONE;
    return info;
}

} // namespace

VkAttachmentLoadOp gfx_vk_render_pass::load_op(std::uint32_t op)
{
    switch (op) {
    case gfx_load_op_dont_care: return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    case gfx_load_op_clear: return VK_ATTACHMENT_LOAD_OP_CLEAR;
    case gfx_load_op_load: return VK_ATTACHMENT_LOAD_OP_LOAD;
    default: gfx_abort(source_name, __LINE__, "Unknown attachment load up");
    }
}

VkAttachmentStoreOp gfx_vk_render_pass::store_op(std::uint32_t op)
{
    switch (op) {
    case gfx_store_op_dont_care: return VK_ATTACHMENT_STORE_OP_DONT_CARE;
    case gfx_store_op_store_sampled:
    case gfx_store_op_store: return VK_ATTACHMENT_STORE_OP_STORE;
    default: gfx_abort(source_name, __LINE__, "Unknown attachment load up");
    }
}

gfx_vk_render_pass::gfx_vk_render_pass(gfx_logical_device* device, std::string name,
                                       const gfx_render_pass_format_desc& desc)
    : gfx_render_pass(device, std::move(name), desc), m_sample_count(desc.samples)
{
    for (std::uint32_t slot = 0; slot < k_gfx_color_attachments; ++slot) {
        const gfx_render_pass_color_format& color = desc.color[slot];
        if (color.format == gfx_render_surface_format::none)
            continue;
        VkRenderingAttachmentInfo info =
            attachment_info(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, color.load_op, color.store_op);
        if (m_sample_count > 1 && color.resolve) {
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        m_color_attachments.push_back(info);
        m_color_slots.push_back(slot);
    }

    // A read-only depth attachment is sampled during the pass: nothing is stored.
    const bool read_only = desc.depth_sampled != 0;
    const VkImageLayout depth_layout =
        read_only ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    if (gfx_vk_has_depth(desc.depth_stencil_format)) {
        m_depth_attachment = attachment_info(depth_layout, desc.depth_load_op, desc.depth_store_op);
        if (read_only)
            m_depth_attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
        m_has_depth = true;
    }
    if (gfx_vk_has_stencil(desc.depth_stencil_format)) {
        m_stencil_attachment = attachment_info(depth_layout, desc.stencil_load_op, desc.stencil_store_op);
        if (read_only)
            m_stencil_attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
        m_has_stencil = true;
    }
}

gfx_object_handle<gfx_render_pass> gfx_vk_logical_device::create_render_pass(const gfx_render_pass_format_desc& desc,
                                                                             const std::string& name)
{
    return gfx_object_handle<gfx_render_pass>(new gfx_vk_render_pass(this, name, desc));
}
