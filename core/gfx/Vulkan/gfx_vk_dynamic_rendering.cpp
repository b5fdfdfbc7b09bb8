#include "core/gfx/Vulkan/gfx_vk_dynamic_rendering.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/gfx_fatal.h"

#include <vector>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_dynamic_rendering";

} // namespace

std::uint32_t gfx_vk_pass_layer(const gfx_render_pass_begin_desc& desc)
{
    return desc.layer == ~0u ? 0 : desc.layer;
}

gfx_vk_subresource_span gfx_vk_color_target_span(const gfx_vk_framebuffer& framebuffer,
                                                 const gfx_render_pass_begin_desc& desc)
{
    gfx_vk_subresource_span span;
    span.base_layer = gfx_vk_pass_layer(desc);
    span.layer_count = framebuffer.per_layer() ? 1 : VK_REMAINING_ARRAY_LAYERS;
    span.base_mip = desc.mip_level;
    span.level_count = framebuffer.per_level() ? 1 : VK_REMAINING_MIP_LEVELS;
    return span;
}

gfx_vk_subresource_span gfx_vk_depth_target_span(const gfx_vk_framebuffer& framebuffer,
                                                 const gfx_render_pass_begin_desc& desc)
{
    gfx_vk_subresource_span span;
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
    vk_pass.begin_rendering(command_buffer, static_cast<gfx_vk_framebuffer&>(*framebuffer), resume, desc);
    return vk_pass.get_desc().y_up == 1;
}

void gfx_vk_dynamic_rendering::end_pass(gfx_vk_command_buffer& command_buffer, gfx_render_pass* pass,
                                        gfx_framebuffer* framebuffer, const gfx_render_pass_begin_desc& desc,
                                        bool end_rendering)
{
    VkCommandBuffer vk_command_buffer = command_buffer.get_vk_command_buffer();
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
        const bool sampled = vk_pass.color_record(index).store_op == gfx_store_op_store_sampled;
        outputs.push_back({target, sampled, sampled && (flags & gfx_attachment_flags::generate_mips) != 0});
    }

    gfx_vk_framebuffer_attachment* depth = target_framebuffer.depth();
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

    command_buffer.flush_barriers();
    for (const output& out : outputs) {
        if (!out.mip_chain)
            continue;
        gfx_vk_image& image = *out.attachment->get_image();
        gfx_vk_generate_mipmaps(image.image(), vk_command_buffer, static_cast<std::uint32_t>(out.attachment->m_desc.width),
                                static_cast<std::uint32_t>(out.attachment->m_desc.height),
                                out.attachment->level_count(), image.layout());
        image.set_layout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    for (const output& out : outputs) {
        if (out.sampled && !out.mip_chain)
            gfx_vk_transition_span(command_buffer, *out.attachment->get_image(),
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false, color_span);
    }
    command_buffer.flush_barriers();
}
