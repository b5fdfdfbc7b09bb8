/*
 * Vulkan framebuffer attachments. The base class keeps the description, kind and mip count, makes
 * texture views, per-target render views and a depth-only view, and copies its image's handles,
 * layout and size into the native fields, with transition_layout keeping the layout current. Image
 * attachments own a gfx_vk_image built with render-target usage and set themselves as its
 * delegate. Their create_storage makes the memory either directly or through a continuation group,
 * and then refreshes the native fields.
 */
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"

#include <cstdlib>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_framebuffer_attachment";

bool is_cube(const gfx_texture_desc& desc)
{
    return desc.type == gfx_texture_cube || desc.type == gfx_texture_cube_array;
}

// A render target is never a storage image (bit 32 is not one of ours to set).
gfx_texture_desc render_target_desc(gfx_texture_desc desc)
{
    // The attachment's description and its image are both built from this result, so they agree on
    // usage.
    desc.usage = (desc.usage & ~32u) | gfx_texture_usage::render_target;
    return desc;
}

} // namespace

gfx_vk_framebuffer_attachment::gfx_vk_framebuffer_attachment(const gfx_vk_buffer_device& resources, std::string name,
                                                             const gfx_texture_desc& desc, attachment_kind kind)
    : gfx_framebuffer_attachment(resources.device, std::move(name), desc, gfx_memory_image), m_resources(resources),
      m_kind(kind), m_level_count(gfx_vk_mip_levels(desc))
{
}

gfx_object_handle<gfx_texture_view> gfx_vk_framebuffer_attachment::create_view(
        gfx_render_surface_format format, std::uint32_t swizzle, std::uint32_t base_mip, std::int32_t mip_count,
        std::uint32_t base_layer, std::int32_t layer_count, bool array, std::uint32_t usage)
{
    auto& device = static_cast<gfx_vk_logical_device&>(*m_resources.device);
    return gfx_object_handle<gfx_texture_view>(new gfx_vk_texture_view(device, this, format, swizzle, base_mip,
                                                                       mip_count, base_layer, layer_count, array,
                                                                       usage));
}

gfx_vk_framebuffer_attachment::~gfx_vk_framebuffer_attachment()
{
    if (m_depth_view)
        m_resources.release_image(VK_NULL_HANDLE, m_depth_view, true, nullptr);
}

// Cube types count six faces per layer, so a cube array of 2 gives 12; a 3D image's depth does not
// count here.
std::uint32_t gfx_vk_framebuffer_attachment::layer_count() const
{
    return m_desc.layers * (is_cube(m_desc) ? 6u : 1u);
}

void gfx_vk_framebuffer_attachment::transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout,
                                                      bool keep_contents)
{
    gfx_vk_image* image = get_image();
    gfx_vk_transition_image(static_cast<gfx_vk_command_buffer&>(*command_buffer), *image, m_desc.format, layout,
                            keep_contents);
    // The published layout is read back from the image after the change, so it matches what was
    // recorded.
    m_native_layout = static_cast<std::uint32_t>(image->layout());
}

void gfx_vk_framebuffer_attachment::refresh_from_image()
{
    gfx_vk_image* image = get_image();
    set_memory_size(image->memory_size());
    m_native_image = reinterpret_cast<std::uint64_t>(image->image());
    m_native_view = reinterpret_cast<std::uint64_t>(image->view());
    m_native_layout = static_cast<std::uint32_t>(image->layout());
    // For a depth format the published view is replaced by the depth-only view, so it shows the
    // depth aspect alone.
    create_depth_view();
    if (m_depth_view)
        m_native_view = reinterpret_cast<std::uint64_t>(m_depth_view);
}

void gfx_vk_framebuffer_attachment::create_depth_view()
{
    // Made once: a format without depth or a second call returns here. The view covers every layer
    // and level, and its debug name adds "-depth-view", for example "shadow-depth-view".
    if (!gfx_vk_has_depth(m_desc.format) || m_depth_view)
        return;
    gfx_vk_image* image = get_image();
    m_depth_view = gfx_vk_create_image_view(m_resources.vk_device, image->image(), VK_IMAGE_ASPECT_DEPTH_BIT, m_desc,
                                            VkComponentMapping{}, 0, layer_count(), 0, m_level_count);
    if (m_resources.debug_names && !get_name().empty()) {
        std::string view_name = get_name() + "-depth-view";
        VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
        info.objectType = VK_OBJECT_TYPE_IMAGE_VIEW;
        info.objectHandle = reinterpret_cast<std::uint64_t>(m_depth_view);
        info.pObjectName = view_name.c_str();
        vkSetDebugUtilsObjectNameEXT(m_resources.vk_device, &info);
    }
}

void gfx_vk_framebuffer_attachment::attach_sampler(const gfx_sampler_desc& desc)
{
    // The format's support for linear filtering is checked before the sampler is made, so a
    // mismatch is fatal before any sampler exists.
    gfx_vk_check_linear_sampling(gfx_vk_find_format_info(m_desc.format), desc);
    m_sampler = get_device()->create_sampler(desc);
}

VkImageView gfx_vk_framebuffer_attachment::create_attachment_view(std::uint32_t image_index, std::uint32_t base_layer,
                                                                  std::uint32_t layer_count, std::uint32_t base_mip,
                                                                  std::uint32_t level_count)
{
    // Only image and swapchain attachments get render views; a swapchain attachment's description
    // is used as it stands.
    if (m_kind != image_attachment && m_kind != swapchain_attachment)
        gfx_abort(source_name, __LINE__, "Unknown framebuffer attachment type");
    gfx_texture_desc view_desc = m_desc;
    if (m_kind == image_attachment) {
        // Example: a 3D image of depth 16 is viewed as a 2D array of 16 layers with depth 1, and a
        // cube rendered one face at a time gets a plain 2D view of that face.
        if (view_desc.type == gfx_texture_3d) {
            // The depth slices of a 3D image are rendered as the layers of a 2D array.
            view_desc.type = gfx_texture_2d_array;
            view_desc.layers = static_cast<std::uint32_t>(view_desc.depth);
            view_desc.depth = 1;
        } else if (is_cube(view_desc) && layer_count == 1) {
            view_desc.type = gfx_texture_2d;
            view_desc.layers = 1;
        }
    }
    // The aspect mask follows the attachment's format rather than the reshaped view description,
    // so a 3D or cube view keeps its depth or colour aspect.
    return gfx_vk_create_image_view(m_resources.vk_device, image_for_view(image_index)->image(),
                                    gfx_vk_aspect_mask(m_desc.format), view_desc, VkComponentMapping{}, base_layer,
                                    layer_count, base_mip, level_count);
}

// ---- Image attachments ------------------------------------------------------------------------

gfx_vk_image_attachment::gfx_vk_image_attachment(const gfx_vk_buffer_device& resources, std::string name,
                                                 const gfx_texture_desc& desc)
    : gfx_vk_framebuffer_attachment(resources, name, render_target_desc(desc), image_attachment),
      m_image(new gfx_vk_image(resources, name, render_target_desc(desc)))
{
    // The delegate link is cleared in the destructor, since the image can outlive the attachment
    // in the deferred release.
    m_image->set_delegate(this);
}

gfx_vk_image_attachment::~gfx_vk_image_attachment()
{
    // The image goes to the deferred release with its last reference.
    m_image->set_delegate(nullptr);
}

void gfx_vk_image_attachment::create_storage(UTL_continuation_group* group)
{
    // Without a group the image is created in place, and the native fields are refreshed at once,
    // but only when storage exists.
    if (!group) {
        // A failed allocation leaves the attachment without storage.
        m_image->create_image(m_desc.pool);
        if (has_storage())
            refresh_from_image();
        return;
    }
    // With a group, this attachment and the group are both retained so they live until the
    // creation callback, which refreshes the fields and then releases the group before the
    // attachment.
    gfx_object::retain(this);
    UTL_continuation_group::retain(group);
    m_image->create_image(m_desc.pool, [this, group] {
        if (has_storage())
            refresh_from_image();
        UTL_continuation_group::release(group);
        gfx_object::release(this);
    });
}
