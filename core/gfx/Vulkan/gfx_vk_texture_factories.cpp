// The texture and sampler factories of the device, and the command buffer's
// operations on images: ownership transfers and clears.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_storage_provider.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_command_buffer";

// Resolves the image an ownership transfer acts on: a texture view aborts with the caller's
// message instead of being resolved to its texture, and a bindable image with no current image
// fails the assert.
gfx_vk_image& owned_image(gfx_bindable_image* image, const char* view_message)
{
    if (image->get_image_kind() == gfx_image_texture_view)
        gfx_abort(source_name, __LINE__, "%s", view_message);
    gfx_vk_image* current = gfx_vk_current_image(image);
    if (!current)
        gfx_assert("image", source_name, __LINE__);
    return *current;
}

} // namespace

// The texture starts with no image. When a storage provider is given, it is handed the new texture
// with `flag`; otherwise storage comes later from specifying the texture.
gfx_object_handle<gfx_texture> gfx_vk_logical_device::create_texture(const gfx_texture_desc& desc,
                                                                     const gfx_sampler_desc& sampler_desc,
                                                                     const std::string& name,
                                                                     gfx_storage_provider* provider, std::uint8_t flag)
{
    gfx_object_handle<gfx_texture> texture(new gfx_vk_texture(*this, name, desc, sampler_desc));
    if (provider)
        provider->add_texture(texture.get(), flag);
    return texture;
}

gfx_object_handle<gfx_sampler> gfx_vk_logical_device::make_sampler(const gfx_sampler_desc& desc)
{
    return gfx_object_handle<gfx_sampler>(new gfx_vk_sampler(*this, desc));
}

void gfx_vk_command_buffer::acquire_ownership(gfx_bindable_image* image, gfx_queue* other_queue)
{
    gfx_vk_image& current = owned_image(image, "Texture views aren't supported for acquire operations");
    gfx_vk_transition_request request;
    // The old and new layouts are the same, so the barrier changes no layout and only hands the
    // image from `other_queue` to this command buffer's queue. It is the acquire half of a
    // transfer that `release_ownership` begins on the other queue.
    request.old_layout = request.new_layout = current.layout();
    request.source_queue = other_queue;
    request.destination_queue = get_queue();
    current.record_transition(*this, request, false);
}

void gfx_vk_command_buffer::release_ownership(gfx_bindable_image* image, gfx_queue* other_queue)
{
    gfx_vk_image& current = owned_image(image, "Texture views aren't supported for release operations");
    gfx_vk_transition_request request;
    // The release half, with the queues swapped: this queue gives the image up to `other_queue`,
    // and the layout is kept.
    request.old_layout = request.new_layout = current.layout();
    request.source_queue = get_queue();
    request.destination_queue = other_queue;
    current.record_transition(*this, request, false);
}

void gfx_vk_command_buffer::clear_texture(gfx_bindable_image* image, float red, float green, float blue, float alpha)
{
    // A view is cleared through its texture, so the whole texture is cleared and not only the
    // view's range.
    if (image->get_image_kind() == gfx_image_texture_view)
        image = static_cast<gfx_texture_view*>(image)->get_texture();
    // Textures go through their own clear, which also marks them busy until this command buffer
    // has executed. Other kinds, such as attachments, are cleared here directly.
    if (image->get_image_kind() == gfx_image_texture) {
        static_cast<gfx_vk_texture*>(static_cast<gfx_texture*>(image))->clear(*this, red, green, blue, alpha);
        return;
    }
    gfx_vk_image* current = gfx_vk_current_image(image);
    if (!current)
        gfx_assert("image", source_name, __LINE__);
    VkImageLayout final_layout = current->layout();
    // An image whose layout is still UNDEFINED ends the clear in the layout its description would
    // give after an upload. For example, a sampled-only image ends in shader-read.
    if (final_layout == VK_IMAGE_LAYOUT_UNDEFINED)
        final_layout = gfx_vk_final_layout(image->m_desc);
    // Pending barriers are recorded first, so they come before the clear in the command buffer.
    flush_barriers();
    current->clear(get_vk_command_buffer(), red, green, blue, alpha, final_layout);
}
