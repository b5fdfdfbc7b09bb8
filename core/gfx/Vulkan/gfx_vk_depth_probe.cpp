#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"

#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_texture_view.h"

#include <algorithm>
#include <functional>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_depth_probe";
constexpr VkDeviceSize block_bytes = 16 * sizeof(float);

void refuse_views(gfx_bindable_image* image)
{
    if (image->get_image_kind() == gfx_image_texture_view)
        gfx_abort(source_name, __LINE__, "Texture views are not supported for depth readbacks!");
}

} // namespace

void mat44d_multiply(const double a[16], const double b[16], double out[16])
{
    double result[16];
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            result[column * 4 + row] = sum;
        }
    std::copy(result, result + 16, out);
}

void mat44d_to_float(const double* in, float* out)
{
    const auto* in_bytes = reinterpret_cast<const char*>(in);
    const auto* out_bytes = reinterpret_cast<const char*>(out);
    const bool disjoint = std::less<const char*>()(out_bytes + 16 * sizeof(float), in_bytes + 1) ||
                          std::less<const char*>()(in_bytes + 16 * sizeof(double), out_bytes + 1);
    if (disjoint) {
        for (int i = 0; i < 16; i += 4) {
            out[i] = static_cast<float>(in[i]);
            out[i + 1] = static_cast<float>(in[i + 1]);
            out[i + 2] = static_cast<float>(in[i + 2]);
            out[i + 3] = static_cast<float>(in[i + 3]);
        }
        return;
    }
    // Overlapping (converted in place): each double is read before a float
    // can overwrite it.
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<float>(in[i]);
}

gfx_vk_depth_probe::gfx_vk_depth_probe(gfx_vk_logical_device* device, std::uint32_t ring_length,
                                       gfx_render_surface_format depth_format)
    : gfx_depth_probe(device, ring_length, static_cast<std::uint32_t>(depth_format)), m_device(device),
      m_ring(ring_length)
{
    const gfx_vk_buffer_device& buffers = device->buffer_device();
    for (entry& p : m_ring) {
        VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        buffer_info.size = block_bytes;
        buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        gfx_vk_check_result(vkCreateBuffer(device->get_device(), &buffer_info, g_vk_allocation_callbacks, &p.m_buffer));

        gfx_vk_memory_request request;
        gfx_vk_buffer_memory_requirements(request, device->get_device(), p.m_buffer);
        request.single_page = true;
        request.pool = gfx_vk_memory_pool_temporary;
        request.allocation_flags = gfx_vk_alloc_mapped;
        request.usage = gfx_vk_memory_usage_gpu_to_cpu;
        request.memory_type = gfx_vk_memory_type_choose;
        request.tracked = true;
        p.allocation = buffers.memory->allocate_now(request, false);
        p.allocation->bind_buffer(p.m_buffer);
        p.mapped = static_cast<float*>(p.allocation->mapped_data());
        p.state = entry_free;
    }

    gfx_render_pass_desc resolve;
    resolve.color[0].image.type = gfx_texture_2d;
    resolve.color[0].image.format = gfx_render_surface_format::r32f;
    resolve.color[0].image.width = 4;
    resolve.color[0].image.height = 4;
    resolve.color[0].image.usage = gfx_texture_usage::render_target | gfx_texture_usage::copy_source;
    gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
    m_resolve_framebuffer = device->create_framebuffer(resolve, provider.get(), "depth resolve fbo");
    provider->commit();
}

gfx_vk_depth_probe::~gfx_vk_depth_probe()
{
    // A copy may still be in flight: the deferred release waits for the
    // work submitted so far instead of destroying under the GPU.
    const gfx_vk_buffer_device& buffers = m_device->buffer_device();
    for (entry& p : m_ring)
        buffers.release_storage(p.m_buffer, p.allocation);
}

std::uint32_t gfx_vk_depth_probe::request_probe(std::int32_t x, std::int32_t y)
{
    const std::uint32_t index = m_next_entry;
    m_next_entry = (index + 1) % static_cast<std::uint32_t>(m_ring.size());
    entry& p = m_ring[index];

    gfx_command_buffer* current = m_device->get_current_command_buffer();
    auto* commands = dynamic_cast<gfx_vk_command_buffer*>(current);
    if (commands == nullptr)
        gfx_assert("command_buffer", source_name, __LINE__);
    const auto& viewports = commands->bound_state().viewports;
    const gfx_viewport viewport = viewports.empty() ? gfx_viewport{} : viewports[0];
    p.viewport[0] = viewport.x;
    p.viewport[1] = viewport.y;
    p.viewport[2] = viewport.width;
    p.viewport[3] = viewport.height;

    const gfx_drawing_transform transform = gfx_drawing_state().current_transform();
    double model_view_projection[16];
    mat44d_multiply(transform.projection.data(), transform.modelview.data(), model_view_projection);
    mat44d_to_float(model_view_projection, p.model_view_projection);
    mat44d_to_float(transform.view_matrix.data(), p.projection);

    p.offset_x = x % 4;
    p.offset_y = y % 4;
    p.block_x = x - p.offset_x;
    p.block_y = y - p.offset_y;
    p.reverse_depth = transform.reverse_depth ? 1 : 0;
    p.state = entry_requested;

    // Images run top-down: a y-down pass copies from the mirrored row.
    const std::int32_t copy_row = commands->cache().y_up ? p.block_y : viewport.height - p.offset_y - y;
    gfx_object::retain(this);
    commands->request_depth_probe({gfx_object_handle<gfx_vk_depth_probe>(this), p.block_x, copy_row, index});
    gfx_object::retain(commands);
    p.command_buffer = gfx_object_handle<gfx_command_buffer>(commands);
    return index;
}

void gfx_vk_depth_probe::read_probe(std::uint32_t index, float out[3])
{
    entry& p = m_ring[index];
    while (p.command_buffer && p.command_buffer->get_recording_state() != gfx_recording_state::completed)
        m_device->poll();

    p.allocation->invalidate_mapped();
    // Points outside the viewport have negative remainders: the read stays
    // inside the 16 values.
    const std::int32_t at = std::clamp(p.offset_x + 4 * p.offset_y, 0, 15);
    float depth = p.mapped[at];
    if (p.reverse_depth)
        depth = 1.0f - depth;
    out[0] = out[1] = out[2] = 0.0f;
    gfx_drawing_state().unproject(static_cast<float>(p.block_x + p.offset_x), static_cast<float>(p.block_y + p.offset_y),
                                  depth, p.model_view_projection, p.projection, p.viewport, out);
    p.command_buffer.reset();
    p.state = entry_free;
}

void gfx_vk_depth_probe::record_copy(gfx_vk_command_buffer& command_buffer, std::int32_t x, std::int32_t y,
                                     gfx_bindable_image* image, std::uint32_t index)
{
    if (image == nullptr)
        image = m_resolve_framebuffer->get_output_attachment(0);
    refuse_views(image);
    gfx_vk_image* source = gfx_vk_current_image(image);
    if (source == nullptr)
        gfx_assert("image", source_name, __LINE__);
    entry& p = m_ring[index];

    const VkImageLayout previous = source->layout();
    gfx_vk_transition_request to_copy;
    to_copy.old_layout = previous;
    to_copy.new_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    source->record_transition(command_buffer, to_copy, false);
    command_buffer.flush_barriers();

    const gfx_texture_desc& desc = source->description();
    VkBufferImageCopy region{};
    region.imageSubresource.aspectMask =
            gfx_vk_has_depth(desc.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.layerCount = 1;
    region.imageOffset = {std::clamp(x, 0, std::max(0, desc.width - 4)), std::clamp(y, 0, std::max(0, desc.height - 4)),
                          0};
    region.imageExtent = {4, 4, 1};
    vkCmdCopyImageToBuffer(command_buffer.get_vk_command_buffer(), source->image(),
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, p.m_buffer, 1, &region);

    // The host reads the values once the command buffer has run.
    VkMemoryBarrier to_host{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    command_buffer.barriers().add_memory_barrier(to_host, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT);
    gfx_vk_transition_request back;
    back.old_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    back.new_layout = previous != VK_IMAGE_LAYOUT_UNDEFINED ? previous : gfx_vk_final_layout(desc);
    source->record_transition(command_buffer, back, false);
    command_buffer.flush_barriers();
    p.state = entry_recorded;
}
