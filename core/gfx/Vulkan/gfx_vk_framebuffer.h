#pragma once
// The Vulkan framebuffer: up to 6 colour, 6 resolve and 1 depth attachment,
// made from a description (attachments the description does not bring are
// created without memory), and the image views each rendering target binds.
// Its storage provider's commit gives the attachments memory and then builds
// the views: once per swapchain image when a swapchain image is one of the
// attachments, else once.
//
// View records are ordered layer targets outer, level targets inner; the
// records of swapchain image k start at k x views_per_swapchain_image().
//
// Threads: made and committed on one thread; read by recording threads
// afterwards; released on any thread (views go to the deferred release).
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_storage_seams.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>
#include <vector>

class gfx_vk_logical_device;

// The views one rendering target binds.
struct gfx_vk_framebuffer_views {
    UTL_small_vector<VkImageView, 6> color;
    UTL_small_vector<VkImageView, 6> resolve; // multisampled framebuffers only
    VkImageView depth = VK_NULL_HANDLE;
};

class gfx_vk_framebuffer final : public gfx_framebuffer {
public:
    // Fatal: a second swapchain attachment ("Can't have more than one
    // swapchain attachment per framebuffer!"), a linear sampler on a format
    // that cannot be sampled linearly.
    gfx_vk_framebuffer(gfx_vk_logical_device& device, std::string name, const gfx_render_pass_desc& desc);
    // Releases the attachments; the views go to the deferred release.
    ~gfx_vk_framebuffer() override;

    gfx_bindable_image* get_output_attachment(int index) override;
    gfx_bindable_image* get_depth_attachment() override { return m_depth.get(); }
    gfx_bindable_image* get_color_attachment(int index) override;
    // Clears every sampled attachment that is no swapchain image (colour 0,
    // depth 0) with the next graphics submission and leaves it readable by
    // shaders.
    void make_available_for_consumption() override;
    gfx_framebuffer_extent get_extent() override { return {m_width, m_height, m_layer_count}; }

    // Appends the view records of swapchain image `image_index` (0 without
    // a swapchain attachment).
    void build_views(std::uint32_t image_index);
    void set_views_per_swapchain_image(std::uint32_t count) { m_views_per_swapchain_image = count; }

    gfx_vk_framebuffer_attachment* color(std::uint32_t index) const { return m_color[index].get(); }
    gfx_vk_framebuffer_attachment* resolve(std::uint32_t index) const { return m_resolve[index].get(); }
    gfx_vk_framebuffer_attachment* depth() const { return m_depth.get(); }
    gfx_vk_framebuffer_attachment* swapchain_attachment() const { return m_swapchain_attachment; }
    const gfx_render_pass_desc& desc() const { return m_desc; }
    std::uint32_t color_count() const { return m_color_count; }
    bool per_layer() const { return m_desc.per_layer != 0; }
    bool per_level() const { return m_desc.per_level != 0; }
    bool multisampled() const { return m_multisampled; }
    std::uint32_t layer_count() const { return m_layer_count; }
    std::uint32_t level_count() const { return m_level_count; }
    // Records per level target row (the stride of a layer target).
    std::uint32_t level_targets() const { return per_level() ? m_level_count : 1; }
    std::uint32_t views_per_swapchain_image() const { return m_views_per_swapchain_image; }
    const std::vector<gfx_vk_framebuffer_views>& view_records() const { return m_view_records; }
    // The record a pass on (layer, mip level) binds, counting the current
    // swapchain image's offset; layers and levels the framebuffer does not
    // split into targets count as 0.
    const gfx_vk_framebuffer_views& views_for(std::uint32_t layer, std::uint32_t mip_level) const;

private:
    gfx_object_handle<gfx_vk_framebuffer_attachment> make_attachment(const gfx_attachment_desc& record,
                                                                     const char* role, int index);
    void take_extent(const gfx_vk_framebuffer_attachment& attachment);
    VkImageView add_view(VkImageView view);

    gfx_vk_logical_device& m_vk_device;
    gfx_render_pass_desc m_desc;
    gfx_vk_framebuffer_attachment* m_swapchain_attachment = nullptr;
    std::uint32_t m_views_per_swapchain_image = 0;
    std::uint32_t m_layer_count = 0;
    std::uint32_t m_level_count = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_multisampled = false;
    std::uint32_t m_color_count = 0;
    std::uint32_t m_resolve_count = 0;
    std::vector<gfx_vk_framebuffer_views> m_view_records;
    gfx_object_handle<gfx_vk_framebuffer_attachment> m_color[k_gfx_color_attachments];
    gfx_object_handle<gfx_vk_framebuffer_attachment> m_depth;
    gfx_object_handle<gfx_vk_framebuffer_attachment> m_resolve[k_gfx_color_attachments];
    std::vector<VkImageView> m_views;
};

// What a storage provider's commit asks of framebuffers: attachment storage,
// then the views (once per swapchain image for a framebuffer with a
// swapchain attachment).
class gfx_vk_framebuffers final : public gfx_vk_framebuffer_storage {
public:
    void create_attachment_storage(gfx_bindable_image* attachment, UTL_continuation_group* group) override;
    void build_views(gfx_framebuffer* framebuffer) override;
};
