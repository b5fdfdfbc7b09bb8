#pragma once
// The Vulkan render pass. The backend draws with dynamic rendering, so there
// is no VkRenderPass: the pass turns its description into ready-made
// rendering-attachment templates that each begin copies and fills with views,
// clear values and the render area.
//
// Threads: made on any thread; immutable afterwards, read by recording threads.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/utils/UTL_small_vector.h"

#include <cstdint>

class gfx_vk_command_buffer;
class gfx_vk_framebuffer;
struct gfx_render_pass_begin_desc;

class gfx_vk_render_pass : public gfx_render_pass {
public:
    // A load or store op outside 0 to 2 is fatal ("Unknown attachment load up").
    gfx_vk_render_pass(gfx_logical_device* device, std::string name, const gfx_render_pass_format_desc& desc);

    // Deferred destruction is not needed: nothing the GPU reads is owned.
    bool may_delete_now() override { return true; }

    std::uint32_t sample_count() const { return m_sample_count; }
    bool has_depth() const { return m_has_depth; }
    bool has_stencil() const { return m_has_stencil; }
    bool depth_read_only() const { return m_desc.depth_sampled != 0; }
    const VkRenderingInfo& rendering_info() const { return m_rendering_info_template; }
    // One per colour attachment, the list compacted (formats none leave no gap).
    const UTL_small_vector<VkRenderingAttachmentInfo, 8>& color_attachments() const { return m_color_attachments; }
    // The description's colour record of each entry of color_attachments().
    const gfx_render_pass_color_format& color_record(std::size_t index) const { return m_desc.color[m_color_slots[index]]; }
    const VkRenderingAttachmentInfo& depth_attachment() const { return m_depth_attachment; }
    const VkRenderingAttachmentInfo& stencil_attachment() const { return m_stencil_attachment; }

    // Copies the templates, fills in the framebuffer's views for the
    // description's layer and level, clear values and the render area, moves
    // the attachments to their rendering layouts (contents dropped when the
    // load op does not load) and begins rendering. Resuming (a bridge pass)
    // loads every attachment and changes no layouts; a colour attachment
    // that would not be stored is fatal then.
    void begin_rendering(gfx_vk_command_buffer& command_buffer, gfx_vk_framebuffer& framebuffer, bool resume,
                         const gfx_render_pass_begin_desc& desc) const;

    static VkAttachmentLoadOp load_op(std::uint32_t op);
    static VkAttachmentStoreOp store_op(std::uint32_t op);

private:
    std::uint32_t m_sample_count;
    bool m_has_depth = false;
    bool m_has_stencil = false;
    VkRenderingInfo m_rendering_info_template{VK_STRUCTURE_TYPE_RENDERING_INFO};
    UTL_small_vector<VkRenderingAttachmentInfo, 8> m_color_attachments;
    UTL_small_vector<std::uint32_t, 8> m_color_slots;
    VkRenderingAttachmentInfo m_depth_attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingAttachmentInfo m_stencil_attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
};
