/*
 * Builds dynamic-rendering attachment templates from a render pass description once, then on each
 * begin copies them, adds the framebuffer's views, clear values and render area, records layout
 * transitions or a barrier, and calls vkCmdBeginRendering. The constructor compacts the used
 * colour slots into m_color_attachments, with m_color_slots mapping each entry back to its
 * description slot, and fills the depth and stencil templates from the depth-stencil format.
 * begin_rendering is const and only reads these templates. load_op and store_op translate the
 * backend's op codes for both steps.
 */
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"

#include <cstring>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_render_pass";

// Builds a template with the layout and ops only; the image view, resolve view and clear value
// stay empty until begin_rendering fills them on each begin.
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

// Maps the backend's load op code to Vulkan; any other value ends in gfx_abort.
VkAttachmentLoadOp gfx_vk_render_pass::load_op(std::uint32_t op)
{
    switch (op) {
    case gfx_load_op_dont_care: return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    case gfx_load_op_clear: return VK_ATTACHMENT_LOAD_OP_CLEAR;
    case gfx_load_op_load: return VK_ATTACHMENT_LOAD_OP_LOAD;
    default: gfx_abort(source_name, __LINE__, "Unknown attachment load up");
    }
}

// Both the plain and the sampled store codes map to STORE; any other value ends in gfx_abort.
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
    // Slots whose format is none are skipped, so the list has no gaps and m_color_slots keeps each
    // entry's slot: with slots 0 and 2 in use there are two entries and the slots are {0, 2}.
    for (std::uint32_t slot = 0; slot < k_gfx_color_attachments; ++slot) {
        const gfx_render_pass_color_format& color = desc.color[slot];
        if (color.format == gfx_render_surface_format::none)
            continue;
        VkRenderingAttachmentInfo info =
            attachment_info(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, color.load_op, color.store_op);
        // An averaging resolve is set only for a multisampled pass whose slot asks for one; the
        // resolve view itself comes at begin.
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
    // Depth and stencil are taken separately from the format's aspects, so a combined format fills
    // both and a stencil-only format leaves m_has_depth false; both use the layout chosen above.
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

void gfx_vk_render_pass::begin_rendering(gfx_vk_command_buffer& command_buffer, gfx_vk_framebuffer& framebuffer,
                                         bool resume, const gfx_render_pass_begin_desc& desc) const
{
    // Views are picked for the layer derived from the begin description and for its mip level;
    // compacted colour entry i is paired with the framebuffer's colour view i.
    const gfx_vk_framebuffer_views& views = framebuffer.views_for(gfx_vk_pass_layer(desc), desc.mip_level);
    const std::uint32_t color_count = static_cast<std::uint32_t>(m_color_attachments.size());
    if (color_count > views.color.size())
        gfx_assert_msg("m_color_attachments.size() <= views.color.size()", source_name, __LINE__,
                       "Render pass %s has %u colour attachments, framebuffer %s has %u", get_name().c_str(),
                       color_count, framebuffer.get_name().c_str(), static_cast<std::uint32_t>(views.color.size()));
    // Skipping resolves only matters for a multisampled pass, because a single-sample pass never
    // had a resolve mode set.
    const bool skip_resolves = desc.skip_resolve != 0 && m_sample_count != 1;
    const gfx_vk_subresource_span color_span = gfx_vk_color_target_span(framebuffer, desc);

    UTL_small_vector<VkRenderingAttachmentInfo, 8> colors;
    for (std::uint32_t i = 0; i < color_count; ++i) {
        VkRenderingAttachmentInfo info = m_color_attachments[i];
        info.imageView = views.color[i];
        if (info.resolveMode != VK_RESOLVE_MODE_NONE) {
            // The resolve is dropped when it is skipped or when the framebuffer has no resolve
            // view at index i, and the attachment then renders unresolved.
            if (skip_resolves || i >= views.resolve.size()) {
                info.resolveMode = VK_RESOLVE_MODE_NONE;
            } else {
                info.resolveImageView = views.resolve[i];
            }
        }
        // Resuming continues a suspended pass, so the template must store its contents and they
        // are loaded back; no layout transition is recorded.
        if (resume) {
            if (!(m_color_attachments[i].storeOp == VK_ATTACHMENT_STORE_OP_STORE))
                gfx_assert_msg("m_color_attachments[i].storeOp == VK_ATTACHMENT_STORE_OP_STORE", source_name,
                               __LINE__, "Attachment store operation must be STORE for bridge support");
            info.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        } else {
            std::memcpy(info.clearValue.color.float32, desc.clear_colors[i], sizeof desc.clear_colors[i]);
            // Clear and don't-care loads let the transition throw away the old contents; only LOAD
            // keeps them.
            const bool discard = info.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD;
            gfx_vk_transition_span(command_buffer, *framebuffer.color(i)->get_image(),
                                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, discard, color_span);
            // The resolve target is written whole: its contents are not needed.
            if (info.resolveMode != VK_RESOLVE_MODE_NONE)
                gfx_vk_transition_span(command_buffer, *framebuffer.resolve(i)->get_image(),
                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true, color_span);
        }
        colors.push_back(info);
    }

    VkRenderingAttachmentInfo depth = m_depth_attachment;
    VkRenderingAttachmentInfo stencil = m_stencil_attachment;
    gfx_vk_framebuffer_attachment* depth_attachment = framebuffer.depth();
    // A pass with depth or stencil needs both the framebuffer's depth attachment and a depth view,
    // checked before that attachment's image is used below.
    if ((m_has_depth || m_has_stencil) && (!depth_attachment || !views.depth))
        gfx_assert_msg("framebuffer.depth()", source_name, __LINE__, "Render pass %s needs a depth attachment",
                       get_name().c_str());
    for (VkRenderingAttachmentInfo* info : {&depth, &stencil}) {
        info->imageView = views.depth;
        // The stored depth clear is one minus the description's value: a depth_clear of 0 clears
        // to 1.0, and 1 clears to 0.0.
        info->clearValue.depthStencil = {1.0f - desc.depth_clear, desc.stencil_clear};
        if (resume)
            info->loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    }
    // One transition covers the single depth-stencil image, discarding by the depth load op
    // whenever the format has depth.
    if (!resume && (m_has_depth || m_has_stencil)) {
        // A stencil-only format moves by its stencil load op.
        const bool discard = m_has_depth ? depth.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD
                                         : stencil.loadOp != VK_ATTACHMENT_LOAD_OP_LOAD;
        gfx_vk_transition_span(command_buffer, *depth_attachment->get_image(),
                               m_has_depth ? depth.imageLayout : stencil.imageLayout, discard,
                               gfx_vk_depth_target_span(framebuffer, desc));
    }
    // A resume records a full memory barrier instead of transitions; the flush then records every
    // queued barrier before rendering begins.
    if (resume)
        command_buffer.barriers().add_full_memory_barrier();
    command_buffer.flush_barriers();

    VkRenderingInfo info = m_rendering_info_template;
    info.renderArea = {{0, 0}, {desc.render_width, desc.render_height}};
    // A per-layer framebuffer renders only the selected layer's view; otherwise all of its layers
    // are rendered at once.
    info.layerCount = framebuffer.per_layer() ? 1 : framebuffer.layer_count();
    info.colorAttachmentCount = color_count;
    // The colour array and the depth and stencil copies are locals; they only need to outlive the
    // vkCmdBeginRendering call.
    info.pColorAttachments = colors.begin();
    info.pDepthAttachment = m_has_depth ? &depth : nullptr;
    info.pStencilAttachment = m_has_stencil ? &stencil : nullptr;
    vkCmdBeginRendering(command_buffer.get_vk_command_buffer(), &info);
}

// Device factory: the returned handle takes the new pass, built from the description as above.
gfx_object_handle<gfx_render_pass> gfx_vk_logical_device::create_render_pass(const gfx_render_pass_format_desc& desc,
                                                                             const std::string& name)
{
    return gfx_object_handle<gfx_render_pass>(new gfx_vk_render_pass(this, name, desc));
}
