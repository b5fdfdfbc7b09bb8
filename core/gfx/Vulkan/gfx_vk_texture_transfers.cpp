/*
 * Records texture transfers on a transfer encoder's command buffer: buffer-to-image and
 * image-to-buffer copies, image-to-image copies and blits. Each operation takes the current image
 * of every texture involved and remembers its layout. It records a barrier into a transfer layout,
 * calls `finish_encoding`, then records the copy command. After the copy it records a barrier back
 * to the remembered layout, or to the description's final layout when the remembered one was
 * UNDEFINED. The encoder is told to keep the textures alive. Layout changes queued on the encoder
 * as deferred transitions are recorded later onto a command buffer by
 * `apply_deferred_transitions`.
 */
#include "core/gfx/Vulkan/gfx_vk_texture_transfers.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/utils/UTL_small_vector.h"

#include <algorithm>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_texture_transfers";

// The memory reference's buffer field is taken as the native VkBuffer handle as it stands.
VkBuffer buffer_of(const gfx_memory_ref& ref) { return reinterpret_cast<VkBuffer>(ref.buffer); }

// Aborts with the texture's name when it has no current image, so every transfer below works on a
// real image.
gfx_vk_image& image_of(gfx_bindable_image* texture)
{
    gfx_vk_image* image = gfx_vk_current_image(texture);
    if (!image)
        gfx_abort(source_name, __LINE__, "Texture %s has no storage to transfer", texture->get_name().c_str());
    return *image;
}

// Into a transfer layout, as a pending barrier with the transfer stages on both sides.
void to_transfer_layout(gfx_vk_transfer_encoder& encoder, gfx_vk_image& image, VkImageLayout layout)
{
    gfx_vk_transition_request request;
    request.old_layout = image.layout();
    request.new_layout = layout;
    // Adding the transfer stage on both sides orders the barrier against the copy that follows and
    // against earlier transfer work on the same image.
    request.extra_source_stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    request.extra_destination_stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    image.record_transition(encoder.command_buffer(), request, false);
}

VkBufferImageCopy buffer_image_copy(const gfx_buffer_image_region& region)
{
    VkBufferImageCopy copy{};
    copy.bufferOffset = region.buffer_offset;
    // Each region addresses exactly one array layer of the colour aspect, at the region's mip
    // level.
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, region.mip_level, region.array_layer, 1};
    copy.imageOffset = {region.x, region.y, region.z};
    copy.imageExtent = {region.width, region.height, region.depth};
    return copy;
}

template <class Region, class Vk, class Convert>
UTL_small_vector<Vk, 8> convert_all(const std::vector<Region>& regions, Convert convert)
{
    // Up to 8 regions fit in the inline storage of the small vector.
    UTL_small_vector<Vk, 8> converted;
    for (const Region& region : regions)
        converted.push_back(convert(region));
    return converted;
}

// The extent of a mip level, never below 1. A size of 0 or less counts as 1, and the shift is
// capped at 31 so it stays defined. For example, size 100 at level 3 gives 100 >> 3 = 12, and size
// 5 at level 4 gives 0, which is raised to 1.
std::int32_t level_size(std::int32_t size, std::uint32_t level)
{
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max(size, 1)) >>
                                                               std::min<std::uint32_t>(level, 31)));
}

} // namespace

gfx_vk_texture_transfers& gfx_vk_texture_transfers::instance()
{
    static gfx_vk_texture_transfers transfers;
    return transfers;
}

void gfx_vk_restore_image_layout(gfx_vk_transfer_encoder& encoder, gfx_vk_image& image, VkImageLayout previous)
{
    gfx_vk_transition_request request;
    request.old_layout = image.layout();
    // Vulkan does not allow UNDEFINED as a target layout, so an image that was UNDEFINED before
    // the transfer ends in the layout its description gives instead.
    request.new_layout = previous != VK_IMAGE_LAYOUT_UNDEFINED ? previous : gfx_vk_final_layout(image.description());
    request.extra_source_stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    request.extra_destination_stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    image.record_transition(encoder.command_buffer(), request, false);
}

void gfx_vk_copy_buffer_to_vk_image(gfx_vk_transfer_encoder& encoder, const gfx_memory_ref& source,
                                    gfx_vk_image& image, const std::vector<gfx_buffer_image_region>& regions)
{
    // Read before the transition, so it holds the layout to return to rather than the transfer
    // layout.
    const VkImageLayout previous = image.layout();
    to_transfer_layout(encoder, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    encoder.finish_encoding();
    auto copies = convert_all<gfx_buffer_image_region, VkBufferImageCopy>(regions, buffer_image_copy);
    vkCmdCopyBufferToImage(encoder.command_buffer().get_vk_command_buffer(), buffer_of(source), image.image(),
                           image.layout(), static_cast<std::uint32_t>(copies.size()), copies.begin());
    gfx_vk_restore_image_layout(encoder, image, previous);
}

void gfx_vk_texture_transfers::copy_buffer_to_image(gfx_vk_transfer_encoder& encoder, const gfx_memory_ref& source,
                                                    gfx_texture* destination,
                                                    const std::vector<gfx_buffer_image_region>& regions)
{
    gfx_vk_copy_buffer_to_vk_image(encoder, source, image_of(destination), regions);
    // The destination texture stays alive until the encoder's work has run. The source buffer is
    // not kept alive here.
    encoder.keep_alive(destination);
}

void gfx_vk_texture_transfers::copy_image_to_buffer(gfx_vk_transfer_encoder& encoder, gfx_texture* source,
                                                    const gfx_memory_ref& destination,
                                                    const std::vector<gfx_buffer_image_region>& regions)
{
    gfx_vk_image& image = image_of(source);
    const VkImageLayout previous = image.layout();
    to_transfer_layout(encoder, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    encoder.finish_encoding();
    auto copies = convert_all<gfx_buffer_image_region, VkBufferImageCopy>(regions, buffer_image_copy);
    vkCmdCopyImageToBuffer(encoder.command_buffer().get_vk_command_buffer(), image.image(), image.layout(),
                           buffer_of(destination), static_cast<std::uint32_t>(copies.size()), copies.begin());
    gfx_vk_restore_image_layout(encoder, image, previous);
    encoder.keep_alive(source);
}

namespace {

// Both images of an image-to-image transfer in their transfer layouts for the
// copy (the barriers recorded), and back in their previous ones afterwards.
struct image_pair_transfer {
    // The source may be any bindable image that has a current image, while the destination must be
    // a texture. Both previous layouts are captured in the initializer list, before either
    // transition changes them.
    image_pair_transfer(gfx_vk_transfer_encoder& encoder, gfx_bindable_image* source, gfx_texture* destination)
        : encoder(encoder), from(image_of(source)), to(image_of(destination)), from_previous(from.layout()),
          to_previous(to.layout())
    {
        to_transfer_layout(encoder, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        to_transfer_layout(encoder, to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        encoder.finish_encoding();
        // Neither image may go before the GPU has run the transfer.
        encoder.keep_alive(source);
        encoder.keep_alive(destination);
    }
    // Runs when the pair goes out of scope, which is after the caller has recorded its copy or
    // blit. The restoring barriers therefore follow the copy command: the source's first, then the
    // destination's.
    ~image_pair_transfer()
    {
        gfx_vk_restore_image_layout(encoder, from, from_previous);
        gfx_vk_restore_image_layout(encoder, to, to_previous);
    }
    image_pair_transfer(const image_pair_transfer&) = delete;
    image_pair_transfer& operator=(const image_pair_transfer&) = delete;

    VkCommandBuffer command_buffer() const { return encoder.command_buffer().get_vk_command_buffer(); }

    gfx_vk_transfer_encoder& encoder;
    gfx_vk_image& from;
    gfx_vk_image& to;
    const VkImageLayout from_previous;
    const VkImageLayout to_previous;
};

} // namespace

void gfx_vk_texture_transfers::copy_image(gfx_vk_transfer_encoder& encoder, gfx_texture* source,
                                          gfx_texture* destination, const std::vector<gfx_image_copy_region>& regions)
{
    // Built before the copy so that the transfer barriers come first. Its destruction at the end
    // of this function records the barriers back to the previous layouts.
    image_pair_transfer pair(encoder, source, destination);
    auto copies = convert_all<gfx_image_copy_region, VkImageCopy>(regions, [](const gfx_image_copy_region& region) {
        VkImageCopy copy{};
        copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, region.src_mip, region.src_layer, region.layer_count};
        copy.srcOffset = {region.src_x, region.src_y, region.src_z};
        copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, region.dst_mip, region.dst_layer, region.layer_count};
        copy.dstOffset = {region.dst_x, region.dst_y, region.dst_z};
        copy.extent = {region.width, region.height, region.depth};
        return copy;
    });
    vkCmdCopyImage(pair.command_buffer(), pair.from.image(), pair.from.layout(), pair.to.image(), pair.to.layout(),
                   static_cast<std::uint32_t>(copies.size()), copies.begin());
}

// The source box runs from the region's offset over its width, height and depth. The destination
// box ignores any destination size in the region: it always reaches from the destination offset to
// the full extent of the destination mip level. For example, a 256x128x1 destination at dst_mip 1
// with dst offset (0,0,0) gives a box from (0,0,0) to (128,64,1). With `flip`, the y values become
// 64 and 0, so the blit writes the rows upside down.
VkImageBlit gfx_vk_blit_of(const gfx_blit_region& region, const gfx_texture_desc& destination)
{
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, region.src_mip, region.src_layer, region.layer_count};
    blit.srcOffsets[0] = {region.src_x, region.src_y, region.src_z};
    blit.srcOffsets[1] = {region.src_x + static_cast<std::int32_t>(region.src_width),
                          region.src_y + static_cast<std::int32_t>(region.src_height),
                          region.src_z + static_cast<std::int32_t>(region.src_depth)};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, region.dst_mip, region.dst_layer, region.layer_count};
    const std::int32_t height = level_size(destination.height, region.dst_mip);
    blit.dstOffsets[0] = {region.dst_x, region.dst_y, region.dst_z};
    blit.dstOffsets[1] = {level_size(destination.width, region.dst_mip), height,
                          level_size(destination.depth, region.dst_mip)};
    if (region.flip) {
        blit.dstOffsets[0].y = height;
        blit.dstOffsets[1].y = region.dst_y;
    }
    return blit;
}

void gfx_vk_texture_transfers::blit_image(gfx_vk_transfer_encoder& encoder, gfx_bindable_image* source,
                                          gfx_texture* destination, const std::vector<gfx_blit_region>& regions,
                                          gfx_blit_filter filter)
{
    image_pair_transfer pair(encoder, source, destination);
    const gfx_texture_desc& target = destination->m_desc;
    auto blits = convert_all<gfx_blit_region, VkImageBlit>(
        regions, [&target](const gfx_blit_region& region) { return gfx_vk_blit_of(region, target); });
    vkCmdBlitImage(pair.command_buffer(), pair.from.image(), pair.from.layout(), pair.to.image(), pair.to.layout(),
                   static_cast<std::uint32_t>(blits.size()), blits.begin(),
                   filter != gfx_blit_nearest ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

void gfx_vk_texture_transfers::apply_deferred_transitions(gfx_vk_transfer_encoder& encoder,
                                                          gfx_vk_command_buffer& command_buffer)
{
    // Each deferred entry is recorded as one barrier from the image's current layout to the
    // entry's layout.
    gfx_queue* root = command_buffer.get_device()->get_root_queue();
    for (const gfx_vk_deferred_transition& entry : encoder.deferred_transitions()) {
        gfx_vk_transition_request request;
        request.old_layout = entry.image->layout();
        request.new_layout = entry.layout;
        // Render targets are exclusive to a queue family: the queue that used
        // them hands them over to the root queue.
        if (command_buffer.get_queue() != root && (entry.image->description().usage & gfx_texture_usage::render_target)) {
            request.source_queue = command_buffer.get_queue();
            request.destination_queue = root;
        }
        entry.image->record_transition(command_buffer, request, false);
    }
    // Emptied after recording so that a later call does not record the same transitions again.
    encoder.deferred_transitions().clear();
}
