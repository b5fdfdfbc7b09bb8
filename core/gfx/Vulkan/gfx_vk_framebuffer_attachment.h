#pragma once
// The images a framebuffer renders into: an offscreen image of its own
// (gfx_vk_image_attachment) or a window's swapchain images
// (gfx_vk_swapchain_attachment, in gfx_vk_swapchain.h). Both give the image
// that transitions and passes use now, and views of it for rendering.
//
// Threads: made on the thread that makes the framebuffer or the swapchain;
// storage is created on the committing thread or, asynchronously, on the
// memory controller's continuation thread; transitions are recorded by the
// recording thread.
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>
#include <string>

class gfx_vk_framebuffer_attachment : public gfx_framebuffer_attachment,
                                      public gfx_vk_image_delegate,
                                      public gfx_vk_image_source {
public:
    enum attachment_kind : std::uint32_t {
        image_attachment = 0,
        swapchain_attachment = 2,
    };

    // Hands the depth view to the deferred release.
    ~gfx_vk_framebuffer_attachment() override;

    // Bytes of memory the attachment's own image takes.
    virtual std::uint64_t memory_size() = 0;
    // Gives the image its memory: at once without a group, else
    // asynchronously with the group's count raised until it is done.
    virtual void create_storage(UTL_continuation_group* group) = 0;
    // Which of its images that is (swapchain attachments have several).
    virtual std::uint32_t current_image_index() const { return 0; }

    // A view over the image (gfx_vk_texture_view), made again with it like
    // a texture's views.
    gfx_object_handle<gfx_texture_view> create_view(gfx_render_surface_format format, std::uint32_t swizzle,
                                                    std::uint32_t base_mip, std::int32_t mip_count,
                                                    std::uint32_t base_layer, std::int32_t layer_count, bool array,
                                                    std::uint32_t usage) override;

    // Records a change of the current image to the layout the request asks
    // of the attachment's format; `discard` only marks it undefined.
    void transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout, bool keep_contents) override;

    // Takes the image's size, handles and layout into the bindable image's
    // native slots; a depth format gets its depth-only view, which then
    // stands for the attachment's view.
    void refresh_from_image();
    void create_depth_view();
    // Fatal when a linear sampler is asked of a format that cannot be
    // sampled linearly.
    void attach_sampler(const gfx_sampler_desc& desc);
    // A view of image `image_index` (swapchain attachments; image attachments
    // have one image) for rendering: colour, depth(+stencil) or stencil aspect.
    VkImageView create_attachment_view(std::uint32_t image_index, std::uint32_t base_layer,
                                       std::uint32_t layer_count, std::uint32_t base_mip, std::uint32_t level_count);

    // gfx_vk_image_delegate
    void set_layout(VkImageLayout layout) override { m_native_layout = static_cast<std::uint32_t>(layout); }

    attachment_kind kind() const { return m_kind; }
    std::uint32_t level_count() const { return m_level_count; }
    // Layers of the image: layers, times 6 for cube types.
    std::uint32_t layer_count() const;
    VkImageView depth_view() const { return m_depth_view; }

protected:
    gfx_vk_framebuffer_attachment(const gfx_vk_buffer_device& resources, std::string name,
                                  const gfx_texture_desc& desc, attachment_kind kind);
    // The image a view of `image_index` is made of.
    virtual gfx_vk_image* image_for_view(std::uint32_t image_index) = 0;

    const gfx_vk_buffer_device& m_resources;

private:
    attachment_kind m_kind;
    std::uint32_t m_level_count;
    VkImageView m_depth_view = VK_NULL_HANDLE;
};

// An offscreen image of its own, made with the attachment (no memory until
// create_storage).
class gfx_vk_image_attachment final : public gfx_vk_framebuffer_attachment {
public:
    gfx_vk_image_attachment(const gfx_vk_buffer_device& resources, std::string name, const gfx_texture_desc& desc);
    ~gfx_vk_image_attachment() override;

    bool has_storage() override { return m_image->allocation() != nullptr; }
    std::uint64_t memory_size() override { return m_image->memory_size(); }
    void create_storage(UTL_continuation_group* group) override;
    gfx_vk_image* get_image() override { return m_image.get(); }

protected:
    gfx_vk_image* image_for_view(std::uint32_t) override { return m_image.get(); }

private:
    gfx_object_handle<gfx_vk_image> m_image;
};
