/*
 * Records Vulkan dynamic-rendering begin and end steps for two kinds of pass: render-pass objects
 * with framebuffers, and described passes built from bindable images. Begin steps move each
 * attachment into its attachment layout, dropping contents where the load op does not load, then
 * record vkCmdBeginRendering. End steps end rendering, optionally resolve or build mip chains, and
 * move sampled outputs to a shader-read layout. Layout changes are queued as barriers on the
 * command buffer and flushed before commands that depend on them. A begin and its matching end
 * take the same pass or description, because the end derives its targets from it.
 */
#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_pass_description.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_dynamic_rendering";

// Gives the layer count as Vulkan sees it. Cube types store six faces per layer, so a cube array
// of 2 layers has 12.
std::uint32_t array_layers(const gfx_texture_desc& desc)
{
    const bool cube = desc.type == gfx_texture_cube || desc.type == gfx_texture_cube_array;
    return desc.layers * (cube ? 6u : 1u);
}

// The layers a described pass renders to through the image.
std::uint32_t rendered_layers(gfx_bindable_image* image)
{
    // A view renders only its own layer range, while a texture or attachment renders all of its
    // layers.
    if (image->get_image_kind() == gfx_image_texture_view)
        return static_cast<gfx_texture_view*>(image)->get_range().layer_count;
    return array_layers(image->m_desc);
}

// The image a view looks at, or the image itself.
gfx_bindable_image* viewed_image(gfx_bindable_image* image)
{
    if (image->get_image_kind() == gfx_image_texture_view)
        return static_cast<gfx_texture_view*>(image)->get_texture();
    return image;
}

// Returns the image currently backing a bindable image. An image with no storage raises the
// assertion before the dereference.
gfx_vk_image& current_image_of(gfx_bindable_image* image)
{
    gfx_vk_image* current = gfx_vk_current_image(image);
    if (!current)
        gfx_assert_msg("image", source_name, __LINE__,
                       "Texture %s has no storage but got asked for a layout transition", image->get_name().c_str());
    return *current;
}

} // namespace

// ~0u in the description maps to layer 0, so a pass with layer ~0u starts at layer 0 and a pass
// with layer 3 starts at layer 3.
std::uint32_t gfx_vk_pass_layer(const gfx_render_pass_begin_desc& desc)
{
    return desc.layer == ~0u ? 0 : desc.layer;
}

gfx_vk_subresource_span gfx_vk_color_target_span(const gfx_vk_framebuffer& framebuffer,
                                                 const gfx_render_pass_begin_desc& desc)
{
    gfx_vk_subresource_span span;
    span.base_layer = gfx_vk_pass_layer(desc);
    // A per-layer framebuffer renders one layer at the pass layer; otherwise the span runs from
    // that layer to the end of the array. The mip range follows the same rule with per_level.
    span.layer_count = framebuffer.per_layer() ? 1 : VK_REMAINING_ARRAY_LAYERS;
    span.base_mip = desc.mip_level;
    span.level_count = framebuffer.per_level() ? 1 : VK_REMAINING_MIP_LEVELS;
    return span;
}

gfx_vk_subresource_span gfx_vk_depth_target_span(const gfx_vk_framebuffer& framebuffer,
                                                 const gfx_render_pass_begin_desc& desc)
{
    gfx_vk_subresource_span span;
    // Only a per-layer framebuffer whose depth image has more than one layer narrows the span to
    // the pass layer. In every other case the span keeps its default values.
    if (framebuffer.per_layer() && framebuffer.depth() && framebuffer.depth()->layer_count() > 1) {
        span.base_layer = gfx_vk_pass_layer(desc);
        span.layer_count = 1;
    }
    return span;
}

void gfx_vk_transition_span(gfx_vk_command_buffer& command_buffer, gfx_vk_image& image, VkImageLayout layout,
                            bool discard, const gfx_vk_subresource_span& span)
{
    gfx_vk_transition_request request;
    // The old layout is always the image's own tracked layout, so callers name only the target
    // layout, the span and whether to discard.
    request.old_layout = image.layout();
    request.new_layout = layout;
    request.base_mip = span.base_mip;
    request.level_count = span.level_count;
    request.base_layer = span.base_layer;
    request.layer_count = span.layer_count;
    image.record_transition(command_buffer, request, discard);
}

bool gfx_vk_dynamic_rendering::begin_rendering(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass,
                                               gfx_framebuffer* framebuffer, const gfx_render_pass_begin_desc& desc,
                                               bool resume)
{
    auto& vk_pass = static_cast<gfx_vk_render_pass&>(*pass);
    // Starting is delegated to the pass. The return value tells the caller whether the pass
    // description has y_up equal to 1.
    vk_pass.begin_rendering(command_buffer, static_cast<gfx_vk_framebuffer&>(*framebuffer), resume, desc);
    return vk_pass.get_desc().y_up == 1;
}

void gfx_vk_dynamic_rendering::end_pass(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass,
                                        gfx_framebuffer* framebuffer, const gfx_render_pass_begin_desc& desc,
                                        bool end_rendering)
{
    VkCommandBuffer vk_command_buffer = command_buffer.get_vk_command_buffer();
    // When end_rendering is false, no vkCmdEndRendering is recorded here and only the resolve and
    // layout work follows.
    if (end_rendering)
        vkCmdEndRendering(vk_command_buffer);
    const auto& vk_pass = static_cast<const gfx_vk_render_pass&>(*pass);
    auto& target_framebuffer = static_cast<gfx_vk_framebuffer&>(*framebuffer);
    const gfx_vk_subresource_span color_span = gfx_vk_color_target_span(target_framebuffer, desc);

    // What is read after the pass: the resolve image of a colour attachment
    // when it has one, else the colour image itself.
    struct output {
        gfx_vk_framebuffer_attachment* attachment;
        bool sampled;
        bool mip_chain;
    };
    std::vector<output> outputs;
    const std::size_t color_count = vk_pass.color_attachments().size();
    for (std::uint32_t index = 0; index < color_count; ++index) {
        gfx_vk_framebuffer_attachment* color = target_framebuffer.color(index);
        gfx_vk_framebuffer_attachment* resolve = target_framebuffer.resolve(index);
        gfx_vk_framebuffer_attachment* target = resolve ? resolve : color;
        const std::uint8_t flags = target_framebuffer.desc().color[index].flags;
        // A manual resolve runs only for passes with 2 or more samples that have a resolve
        // attachment and the manual_resolve flag. The destination is discarded because the resolve
        // overwrites it. Barriers are flushed before vkCmdResolveImage so both transfer layouts
        // are recorded first. Only mip 0, layer 0 is resolved, over the resolve image's width and
        // height.
        if (vk_pass.sample_count() >= 2 && resolve && (flags & gfx_attachment_flags::manual_resolve)) {
            gfx_vk_image& source = *color->get_image();
            gfx_vk_image& destination = *resolve->get_image();
            gfx_vk_transition_span(command_buffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false, {});
            gfx_vk_transition_span(command_buffer, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true, {});
            command_buffer.flush_barriers();
            VkImageResolve region{};
            region.srcSubresource = {source.aspect_mask(), 0, 0, 1};
            region.dstSubresource = {destination.aspect_mask(), 0, 0, 1};
            region.extent = {static_cast<std::uint32_t>(resolve->m_desc.width),
                             static_cast<std::uint32_t>(resolve->m_desc.height), 1};
            vkCmdResolveImage(vk_command_buffer, source.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              destination.image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        }
        // An output is sampled when its store op is store_sampled, and it gets a mip chain only
        // when it is also flagged generate_mips. A slot with generate_mips but a plain store gets
        // neither.
        const bool sampled = vk_pass.color_record(index).store_op == gfx_store_op_store_sampled;
        outputs.push_back({target, sampled, sampled && (flags & gfx_attachment_flags::generate_mips) != 0});
    }

    gfx_vk_framebuffer_attachment* depth = target_framebuffer.depth();
    // Depth is made readable only when the pass has depth and its store op is not dont_care. A
    // single-layer depth image transitions one mip level; a layered one uses the colour span so
    // the same layers are covered.
    if (depth && vk_pass.has_depth() && vk_pass.get_desc().depth_store_op != gfx_store_op_dont_care) {
        gfx_vk_subresource_span span;
        if (depth->layer_count() == 1) {
            span.level_count = 1;
        } else {
            span = color_span;
        }
        gfx_vk_transition_span(command_buffer, *depth->get_image(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                               false, span);
    }

    // The flush records every queued barrier before the mip commands, which start from the image's
    // tracked layout.
    command_buffer.flush_barriers();
    for (const output& out : outputs) {
        if (!out.mip_chain)
            continue;
        gfx_vk_image& image = *out.attachment->get_image();
        gfx_vk_generate_mipmaps(image.image(), vk_command_buffer, static_cast<std::uint32_t>(out.attachment->m_desc.width),
                                static_cast<std::uint32_t>(out.attachment->m_desc.height),
                                out.attachment->level_count(), image.layout());
        // Mip generation leaves the chain shader-readable, so the tracked layout is set directly
        // without a barrier. The next loop skips these outputs.
        image.set_layout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    for (const output& out : outputs) {
        if (out.sampled && !out.mip_chain)
            gfx_vk_transition_span(command_buffer, *out.attachment->get_image(),
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false, color_span);
    }
    // The final flush leaves no queued barrier behind for whatever the command buffer records
    // next.
    command_buffer.flush_barriers();
}

// ---- Described passes ----------------------------------------------------------------------

void gfx_vk_transition_attachment(gfx_vk_command_buffer& command_buffer, gfx_bindable_image* image, bool discard,
                                  VkImageLayout layout)
{
    gfx_bindable_image* target = image;
    // A view is transitioned through its texture, over the whole image. Discard survives only when
    // the view covers every mip and every layer. A view of mip 1 alone never discards, since the
    // transition would drop the other levels as well.
    if (image->get_image_kind() == gfx_image_texture_view) {
        auto* view = static_cast<gfx_texture_view*>(image);
        target = view->get_texture();
        const gfx_texture_view_range& range = view->get_range();
        const bool whole = range.base_mip == 0 && range.base_layer == 0 &&
                           range.mip_count == gfx_vk_mip_levels(target->m_desc) &&
                           range.layer_count == array_layers(target->m_desc);
        discard = discard && whole;
    }
    const gfx_image_kind kind = target->get_image_kind();
    // After a view is unwrapped, only textures and framebuffer attachments have storage to
    // transition; any other kind aborts.
    if (kind != gfx_image_texture && kind != gfx_image_framebuffer_attachment)
        gfx_abort(source_name, __LINE__, "Unsupported image type");
    gfx_vk_image& vk_image = current_image_of(target);
    gfx_vk_transition_span(command_buffer, vk_image, layout, discard, {});
    // The new layout is mirrored into m_native_layout of the texture and, for a view, into the
    // view's as well, so both report the same layout.
    target->m_native_layout = static_cast<std::uint32_t>(vk_image.layout());
    if (target != image)
        image->m_native_layout = target->m_native_layout;
}

VkImageView gfx_vk_attachment_view(gfx_bindable_image* image)
{
    // Textures and attachments use the view of their current image, while a texture view supplies
    // its own image view covering its range. Any other kind aborts.
    switch (image->get_image_kind()) {
    case gfx_image_texture:
    case gfx_image_framebuffer_attachment: return current_image_of(image).view();
    case gfx_image_texture_view:
        return static_cast<gfx_vk_texture_view*>(static_cast<gfx_texture_view*>(image))->get_view();
    }
    gfx_abort(source_name, __LINE__, "Unknown image type");
}

gfx_rect2d gfx_vk_dynamic_rendering::begin_described(gfx_vk_command_buffer& command_buffer,
                                                     const gfx_pass_description& desc, bool resume)
{
    // Width, height and layers start at the unsigned maximum and shrink to the smallest across all
    // measured attachments, so the render area fits every attached image.
    std::uint32_t width = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t height = width;
    std::uint32_t layers = width;
    auto measure = [&](gfx_bindable_image* image) {
        if (!image)
            return;
        width = std::min(width, static_cast<std::uint32_t>(image->m_desc.width));
        height = std::min(height, static_cast<std::uint32_t>(image->m_desc.height));
        layers = std::min(layers, rendered_layers(image));
    };
    // Contents are dropped where the load op does not load; resuming keeps
    // everything and changes no layouts.
    auto move = [&](gfx_bindable_image* image, VkImageLayout layout, VkAttachmentLoadOp load) {
        if (!resume)
            gfx_vk_transition_attachment(command_buffer, image, load != VK_ATTACHMENT_LOAD_OP_LOAD, layout);
    };

    // An empty slot before a used one keeps its place without a view:
    // nothing is written there.
    VkRenderingAttachmentInfo colors[k_gfx_color_attachments];
    std::uint32_t color_count = 0;
    for (std::uint32_t index = 0; index < k_gfx_color_attachments; ++index) {
        const gfx_pass_color_slot& slot = desc.color[index];
        VkRenderingAttachmentInfo& info = colors[index];
        info = VkRenderingAttachmentInfo{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        if (!slot.image)
            continue;
        // color_count is one past the last used slot. If slots 0 and 2 are used it is 3, and slot
        // 1 keeps the empty info set just above.
        color_count = index + 1;
        info.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // Resuming always loads, so the earlier part of the pass is kept whatever the slot's load
        // op says.
        info.loadOp = resume ? VK_ATTACHMENT_LOAD_OP_LOAD : gfx_vk_render_pass::load_op(slot.load_op);
        info.storeOp = gfx_vk_render_pass::store_op(slot.store_op);
        std::memcpy(info.clearValue.color.float32, slot.clear_color, sizeof slot.clear_color);
        move(slot.image, info.imageLayout, info.loadOp);
        info.imageView = gfx_vk_attachment_view(slot.image);
        measure(slot.image);
        if (slot.resolve) {
            info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            info.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            // The resolve image is moved with the colour slot's load op, so it is discarded
            // whenever the colour slot does not load.
            move(slot.resolve, info.resolveImageLayout, info.loadOp);
            info.resolveImageView = gfx_vk_attachment_view(slot.resolve);
            measure(slot.resolve);
        }
    }

    // A sampled depth is bound in the read-only layout and gets STORE_OP_NONE, so the pass records
    // no store for it.
    const VkImageLayout depth_layout = desc.depth_sampled ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                          : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    auto depth_stencil_info = [&](gfx_bindable_image* image, std::uint32_t load_op, std::uint32_t store_op) {
        VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        info.imageLayout = depth_layout;
        info.loadOp = resume ? VK_ATTACHMENT_LOAD_OP_LOAD : gfx_vk_render_pass::load_op(load_op);
        info.storeOp = desc.depth_sampled ? VK_ATTACHMENT_STORE_OP_NONE : gfx_vk_render_pass::store_op(store_op);
        // The clear depth is inverted: a described clear_depth of 0 clears to 1.0, and 1 clears to
        // 0.0. The stencil clear value passes through unchanged.
        info.clearValue.depthStencil = {1.0f - desc.depth.clear_depth, desc.stencil.clear_stencil};
        info.imageView = gfx_vk_attachment_view(image);
        measure(image);
        return info;
    };
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    gfx_bindable_image* depth_image = desc.depth.image;
    // Without an image of its own, the stencil is the depth image's stencil part.
    gfx_bindable_image* stencil_image = desc.stencil.image;
    // This choice decides whether pStencilAttachment is set below, so a depth format with stencil
    // always gets a stencil attachment.
    if (!stencil_image && depth_image && gfx_vk_has_stencil(depth_image->m_desc.format))
        stencil_image = depth_image;
    if (depth_image) {
        depth = depth_stencil_info(depth_image, desc.depth.load_op, desc.depth.store_op);
        move(depth_image, depth_layout, depth.loadOp);
    }
    if (stencil_image) {
        stencil = depth_stencil_info(stencil_image, desc.stencil.load_op, desc.stencil.store_op);
        // A stencil that shares the depth image was already moved with the depth, so it is not
        // transitioned twice.
        if (stencil_image != depth_image)
            move(stencil_image, depth_layout, stencil.loadOp);
    }
    // Resuming records no transitions; a full memory barrier is queued instead. The flush then
    // records whatever is queued before rendering begins.
    if (resume)
        command_buffer.barriers().add_full_memory_barrier();
    command_buffer.flush_barriers();

    // Width and height are clamped to INT32_MAX before the signed cast. A size still at the
    // unsigned maximum, because nothing was measured, therefore becomes INT32_MAX rather than a
    // negative value.
    const gfx_rect2d area{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                          static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))};
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)}};
    info.layerCount = layers;
    info.colorAttachmentCount = color_count;
    info.pColorAttachments = colors;
    info.pDepthAttachment = depth_image ? &depth : nullptr;
    info.pStencilAttachment = stencil_image ? &stencil : nullptr;
    // The returned area is the same rectangle used as the render area.
    vkCmdBeginRendering(command_buffer.get_vk_command_buffer(), &info);
    return area;
}

void gfx_vk_dynamic_rendering::end_described(gfx_vk_command_buffer& command_buffer, const gfx_pass_description& desc)
{
    const VkCommandBuffer vk_command_buffer = command_buffer.get_vk_command_buffer();
    vkCmdEndRendering(vk_command_buffer);
    for (const gfx_pass_color_slot& slot : desc.color) {
        // Only colour slots with an image and store op store_sampled are made readable; the rest
        // stay in their attachment layouts.
        if (!slot.image || slot.store_op != gfx_store_op_store_sampled)
            continue;
        // What is read afterwards: the resolve image when there is one.
        gfx_bindable_image* output = slot.resolve ? slot.resolve : slot.image;
        // Mips are built on the underlying texture over all its levels, with barriers flushed
        // first so queued transitions are recorded before the mip commands. The tracked layout and
        // both native layouts are then set to shader-read without a barrier.
        if (slot.generate_mips) {
            gfx_bindable_image* target = viewed_image(output);
            gfx_vk_image& image = current_image_of(target);
            command_buffer.flush_barriers();
            const gfx_texture_desc& image_desc = image.description();
            gfx_vk_generate_mipmaps(image.image(), vk_command_buffer, static_cast<std::uint32_t>(image_desc.width),
                                    static_cast<std::uint32_t>(image_desc.height), gfx_vk_mip_levels(image_desc),
                                    image.layout());
            image.set_layout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            target->m_native_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            output->m_native_layout = target->m_native_layout;
            continue; // the chain is left readable
        }
        gfx_vk_transition_attachment(command_buffer, output, false, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // Only the depth image is handled here; a separate stencil image stays in its attachment
    // layout.
    if (desc.depth.image && desc.depth.store_op == gfx_store_op_store_sampled)
        gfx_vk_transition_attachment(command_buffer, desc.depth.image, false, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    command_buffer.flush_barriers();
}
