/*
 * Builds Vulkan framebuffers from a render pass description. The constructor adopts each
 * attachment a colour, resolve or depth record brings, or creates an image attachment for it, and
 * takes the size, layer and level counts from those attachments. Once the attachments have
 * storage, build_views makes one view record per rendering target, and views_for maps a pass's
 * layer, level and current swapchain image to one of those records. make_available_for_consumption
 * queues clears that leave sampled attachments readable.
 */
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_encoder.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_transfer_coordinator.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_framebuffer";

bool is_cube(const gfx_texture_desc& desc)
{
    return desc.type == gfx_texture_cube || desc.type == gfx_texture_cube_array;
}

// A record counts when it brings an attachment or names a format; the first colour or resolve
// record with neither ends its list.
bool has_image(const gfx_attachment_desc& record)
{
    return record.attachment || record.image.format != gfx_render_surface_format::none;
}

} // namespace

gfx_vk_framebuffer::gfx_vk_framebuffer(gfx_vk_logical_device& device, std::string name,
                                       const gfx_render_pass_desc& desc)
    : gfx_framebuffer(&device, std::move(name)), m_vk_device(device), m_desc(desc)
{
    // Colour and resolve lists end at their first record without an image.
    for (int index = 0; index < k_gfx_color_attachments && has_image(desc.color[index]); ++index) {
        m_color[index] = make_attachment(desc.color[index], "color", index);
        ++m_color_count;
        // One colour attachment with more than one sample marks the whole framebuffer
        // multisampled, and that alone decides whether build_views makes resolve views.
        if (m_color[index]->m_desc.samples > 1)
            m_multisampled = true;
        take_extent(*m_color[index]);
    }
    for (int index = 0; index < k_gfx_color_attachments && has_image(desc.resolve[index]); ++index) {
        m_resolve[index] = make_attachment(desc.resolve[index], "resolve", index);
        ++m_resolve_count;
    }
    m_depth = make_attachment(desc.depth, "depth", 0);
    // Forced to 1 before the depth attachment's take_extent, so depth mips never set the level
    // count: it comes from the first colour attachment, or is 1 when there is no colour
    // attachment.
    if (m_level_count == 0)
        m_level_count = 1;
    if (m_depth)
        take_extent(*m_depth);
}

gfx_vk_framebuffer::~gfx_vk_framebuffer()
{
    const gfx_vk_buffer_device& resources = m_vk_device.buffer_device();
    for (VkImageView view : m_views)
        resources.release_image(VK_NULL_HANDLE, view, true, nullptr);
}

// Layers are the larger of the image's depth and its layer count, with cube layers counting six: a
// cube array of 2 gives max(1, 12) = 12, and a 3D image of depth 8 with 1 layer gives 8. Each
// count is set by the first attachment that gives a nonzero value.
void gfx_vk_framebuffer::take_extent(const gfx_vk_framebuffer_attachment& attachment)
{
    const gfx_texture_desc& image = attachment.m_desc;
    if (m_width == 0 && m_height == 0) {
        m_width = static_cast<std::uint32_t>(image.width);
        m_height = static_cast<std::uint32_t>(image.height);
    }
    if (m_layer_count == 0)
        m_layer_count = std::max(static_cast<std::uint32_t>(image.depth), image.layers * (is_cube(image) ? 6u : 1u));
    if (m_level_count == 0)
        m_level_count = std::max(attachment.level_count(), 1u);
}

gfx_object_handle<gfx_vk_framebuffer_attachment>
gfx_vk_framebuffer::make_attachment(const gfx_attachment_desc& record, const char* role, int index)
{
    // A brought attachment must be a Vulkan one; it is retained so the framebuffer's handle holds
    // a reference of its own beside the description's.
    if (record.attachment) {
        auto* attachment = dynamic_cast<gfx_vk_framebuffer_attachment*>(record.attachment.get());
        if (!attachment)
            gfx_abort(source_name, __LINE__, "Unknown framebuffer attachment type");
        // The swapchain attachment is remembered so that views are built per swapchain image and
        // views_for can add the current image's offset; a second one asserts.
        if (attachment->kind() == gfx_vk_framebuffer_attachment::swapchain_attachment) {
            if (m_swapchain_attachment)
                gfx_assert_msg("!m_swapchain_attachment", source_name, __LINE__,
                               "Can't have more than one swapchain attachment per framebuffer!");
            m_swapchain_attachment = attachment;
        }
        gfx_object::retain(attachment);
        return gfx_object_handle<gfx_vk_framebuffer_attachment>(attachment);
    }
    // Reached with no format only for the depth record, since the colour and resolve loops stop
    // before empty records; the empty handle means there is no depth attachment.
    if (record.image.format == gfx_render_surface_format::none)
        return {};
    // Created attachments get names such as "shadow color 1" for a framebuffer named "shadow", and
    // a sampler only when their usage includes sampling or sampled copy.
    std::string name = get_name() + " " + role + " " + std::to_string(index);
    gfx_object_handle<gfx_vk_framebuffer_attachment> made(
        new gfx_vk_image_attachment(m_vk_device.buffer_device(), name, record.image));
    if (record.image.usage & (gfx_texture_usage::sampled | gfx_texture_usage::sampled_copy_source))
        made->attach_sampler(record.sampler);
    return made;
}

gfx_bindable_image* gfx_vk_framebuffer::get_output_attachment(int index)
{
    if (index < 0 || index >= k_gfx_color_attachments)
        return nullptr;
    return m_resolve[index] ? m_resolve[index].get() : m_color[index].get();
}

gfx_bindable_image* gfx_vk_framebuffer::get_color_attachment(int index)
{
    if (index < 0 || index >= k_gfx_color_attachments)
        return nullptr;
    return m_color[index].get();
}

VkImageView gfx_vk_framebuffer::add_view(VkImageView view)
{
    m_views.push_back(view);
    return view;
}

void gfx_vk_framebuffer::build_views(std::uint32_t image_index)
{
    // Example: with per_layer and per_level, 6 layers, 3 levels and 2 colour attachments there are
    // 6 × 3 = 18 records, each holding 2 single-layer, single-level views; without per_layer, one
    // layer target's views cover all the layers.
    const std::uint32_t levels = level_targets();
    const std::uint32_t layer_targets = per_layer() ? m_layer_count : 1;
    const std::uint32_t target_layers = per_layer() ? 1 : m_layer_count;
    auto view_of = [&](gfx_vk_framebuffer_attachment& attachment, std::uint32_t base_layer, std::uint32_t layers,
                       std::uint32_t mip) {
        return add_view(attachment.create_attachment_view(image_index, base_layer, layers, mip, 1));
    };

    // A single-layer depth image serves every target with one view.
    VkImageView shared_depth = VK_NULL_HANDLE;
    if (m_depth && m_depth->layer_count() == 1)
        shared_depth = view_of(*m_depth, 0, 1, 0);

    for (std::uint32_t layer = 0; layer < layer_targets; ++layer) {
        VkImageView target_depth = shared_depth;
        // Depth views are made once per layer target and always at mip 0, so every level record of
        // a layer shares the same depth view.
        if (m_depth && !shared_depth)
            target_depth = view_of(*m_depth, layer, target_layers, 0);
        for (std::uint32_t level = 0; level < levels; ++level) {
            gfx_vk_framebuffer_views record;
            for (std::uint32_t index = 0; index < m_color_count; ++index)
                record.color.push_back(view_of(*m_color[index], layer, target_layers, level));
            if (m_multisampled) {
                for (std::uint32_t index = 0; index < m_resolve_count; ++index)
                    record.resolve.push_back(view_of(*m_resolve[index], layer, target_layers, level));
            }
            record.depth = target_depth;
            m_view_records.push_back(record);
        }
    }
    // Without a swapchain attachment, every record belongs to the one image; with one,
    // gfx_vk_framebuffers::build_views sets the stride after all images are built.
    if (!m_swapchain_attachment)
        m_views_per_swapchain_image = static_cast<std::uint32_t>(m_view_records.size());
}

const gfx_vk_framebuffer_views& gfx_vk_framebuffer::views_for(std::uint32_t layer, std::uint32_t mip_level) const
{
    // Example with per_layer, per_level and 3 level targets: layer 2, level 1 gives 2 × 3 + 1 = 7,
    // and on swapchain image 1 with 18 records per image it becomes 25. An index past the records
    // asserts.
    const std::uint32_t layer_target = per_layer() ? layer : 0;
    const std::uint32_t level_target = per_level() ? mip_level : 0;
    std::uint32_t index = layer_target * level_targets() + level_target;
    if (m_swapchain_attachment)
        index += m_swapchain_attachment->current_image_index() * m_views_per_swapchain_image;
    if (index >= m_view_records.size())
        gfx_assert_msg("index < m_view_records.size()", source_name, __LINE__,
                       "Framebuffer %s has no views for layer %u, level %u", get_name().c_str(), layer, mip_level);
    return m_view_records[index];
}

void gfx_vk_framebuffer::make_available_for_consumption()
{
    gfx_transfer_coordinator* transfers = m_vk_device.get_transfer_coordinator();
    // An attachment is skipped when it is absent, a swapchain image, not sampled, or without
    // storage; each other one gets a clear queued with the next graphics transfer.
    auto make_available = [transfers](gfx_vk_framebuffer_attachment* attachment) {
        if (!attachment ||
            attachment->kind() == gfx_vk_framebuffer_attachment::swapchain_attachment ||
            !(attachment->m_desc.usage & gfx_texture_usage::sampled) || !attachment->has_storage())
            return;
        // The closure holds its own reference, so the attachment lives until the transfer runs
        // even if the framebuffer is gone, and keep_alive then hands it to the encoder.
        gfx_object::retain(attachment);
        gfx_object_handle<gfx_vk_framebuffer_attachment> held(attachment);
        transfers->enqueue(gfx_transfer_with_graphics, [held](gfx_transfer_encoder* encoder) {
            gfx_vk_command_buffer& command_buffer = static_cast<gfx_vk_transfer_encoder*>(encoder)->command_buffer();
            const VkImageLayout readable = gfx_vk_is_depth_or_stencil(held->m_desc.format)
                                               ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                               : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            // Pending barriers are flushed first so the clear is recorded after them; the clear
            // writes zeros and leaves depth formats depth-stencil read-only and other formats
            // shader-read.
            command_buffer.flush_barriers();
            held->get_image()->clear(command_buffer.get_vk_command_buffer(), 0.0f, 0.0f, 0.0f, 0.0f, readable);
            encoder->keep_alive(held.get());
        });
    };
    for (std::uint32_t index = 0; index < k_gfx_color_attachments; ++index) {
        make_available(m_color[index].get());
        make_available(m_resolve[index].get());
    }
    make_available(m_depth.get());
}

void gfx_vk_framebuffers::create_attachment_storage(gfx_bindable_image* attachment, UTL_continuation_group* group)
{
    // Only Vulkan attachments get storage here, and another type is fatal; a non-null group lets
    // the storage arrive through a callback.
    auto* vk_attachment = dynamic_cast<gfx_vk_framebuffer_attachment*>(attachment);
    if (!vk_attachment)
        gfx_abort(source_name, __LINE__, "Unknown framebuffer attachment type");
    vk_attachment->create_storage(group);
}

void gfx_vk_framebuffers::build_views(gfx_framebuffer* framebuffer)
{
    auto& vk_framebuffer = static_cast<gfx_vk_framebuffer&>(*framebuffer);
    auto* swapchain = static_cast<gfx_vk_swapchain_attachment*>(vk_framebuffer.swapchain_attachment());
    if (!swapchain) {
        vk_framebuffer.build_views(0);
        return;
    }
    // Views are built once per swapchain image, and the stride is the total record count over the
    // image count: 3 images and 54 records give 18. max(images, 1) keeps an image count of 0 from
    // dividing by zero.
    const std::uint32_t images = swapchain->image_count();
    for (std::uint32_t index = 0; index < images; ++index)
        vk_framebuffer.build_views(index);
    vk_framebuffer.set_views_per_swapchain_image(
        static_cast<std::uint32_t>(vk_framebuffer.view_records().size()) / std::max(images, 1u));
}

gfx_object_handle<gfx_framebuffer> gfx_vk_logical_device::create_framebuffer(const gfx_render_pass_desc& desc,
                                                                            gfx_storage_provider* provider,
                                                                            const std::string& name)
{
    gfx_object_handle<gfx_framebuffer> framebuffer(new gfx_vk_framebuffer(*this, name, desc));
    if (provider)
        provider->add_framebuffer(framebuffer.get());
    return framebuffer;
}

gfx_object_handle<gfx_framebuffer_attachment>
gfx_vk_logical_device::create_image_attachment(const gfx_texture_desc& desc, const gfx_sampler_desc& sampler,
                                               const std::string& name)
{
    auto* attachment = new gfx_vk_image_attachment(buffer_device(), name, desc);
    gfx_object_handle<gfx_framebuffer_attachment> handle(attachment);
    attachment->attach_sampler(sampler);
    return handle;
}

gfx_object_handle<gfx_framebuffer_attachment>
gfx_vk_logical_device::create_image_attachment_with_defaults(const gfx_texture_desc& desc, const std::string& name)
{
    return gfx_object_handle<gfx_framebuffer_attachment>(new gfx_vk_image_attachment(buffer_device(), name, desc));
}
