/*
 * Reads back the depth under a pixel and turns it into a 3D point. request_probe takes the next
 * ring entry and stores the viewport, the matrices and the 4×4 block holding the pixel, then hands
 * the request to the current Vulkan command buffer. record_copy copies a 4×4 block into the
 * entry's host-mapped buffer. With no image, it copies the r32f target that record_resolve draws
 * from a depth image with its own pass and shader. read_probe polls the device until that command
 * buffer completes, then picks the pixel's value and unprojects it. Entries go from free to
 * requested to recorded, and back to free.
 */
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"

#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_view.h"
#include "core/thread/UTL_continuation.h"
#include "resources/shader_mapping_digests.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_depth_probe";
// One 4×4 block of 32-bit floats, 64 bytes: each ring buffer's size and the copy's extent.
constexpr VkDeviceSize block_bytes = 16 * sizeof(float);

// Both record paths call this before touching an image, so a texture view aborts instead of being
// read.
void refuse_views(gfx_bindable_image* image)
{
    if (image->get_image_kind() == gfx_image_texture_view)
        gfx_abort(source_name, __LINE__, "Texture views are not supported for depth readbacks!");
}

// The resolve draws a strip of four vertices into the r32f target with
// nothing but the target's colour written.
constexpr std::uint32_t resolve_state_word =
        gfx_state_word::with_field(static_cast<std::uint32_t>(gfx_primitive_type::triangle_strip) |
                                           (0xfu << gfx_state_word::color_mask_shift),
                                   gfx_state_word::polygon_mode_mask, gfx_state_word::polygon_mode_shift, 0);

// The resolve descriptor set's bound data: the depth source (binding 0) and
// the constant block's buffer (binding 1), at the slots' data offsets.
struct resolve_bindings {
    gfx_bindable_image* depth;
    gfx_buffer* constants;
};

// The constant block as the shader reads it (std140).
struct resolve_constants {
    // The pixel position, then the depth image's sample count; unused pads the block to the 16
    // bytes the assert checks.
    float x;
    float y;
    std::int32_t samples;
    std::int32_t unused;
};
static_assert(sizeof(resolve_constants) == 16);

} // namespace

// The depth resolve's objects. They belong to the probe rather than to the
// process: a test program makes several devices, and an object made once for
// the process would outlive the device it was made on.
class gfx_vk_depth_resolve_program {
public:
    // Makes the r32f colour-only pass, and the depth_resolve module from its mapping digest. Its
    // build hook compiles the single pipeline_key pipeline for the pass's rendering info. The
    // constructor drains the continuation group before returning.
    explicit gfx_vk_depth_resolve_program(gfx_vk_logical_device* device)
        : m_constants(device, gfx_buffer_usage::constant), m_set(device, device->get_root_queue())
    {
        gfx_render_pass_format_desc format;
        format.color[0] = {gfx_render_surface_format::r32f, gfx_load_op_dont_care, gfx_store_op_store, 0};
        m_pass = device->create_render_pass(format, "depth-resolve");

        gfx_shader_module_desc desc;
        desc.name = "depth_resolve";
        std::memcpy(desc.mapping_hash.data(), k_shader_mapping_digest_depth_resolve, 16);
        desc.stages = {gfx_stage_vertex, gfx_stage_fragment};
        m_module = device->create_shader_module(desc, {});
        // The hook builds the one pipeline again after a reload of the modules.
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        m_module->add_build_hook(
                [module = m_module.get(), target = m_pass->get_rendering_info()](UTL_continuation_group* built) {
                    gfx_shader_pipeline_desc request;
                    request.pipelines = {pipeline_key()};
                    request.targets.push_back(target);
                    module->compile_pipelines(request, built->as_continuation());
                },
                group.get());
        UTL_drain_until_group_done_and_release(std::move(group));
    }

    // Must stay in step with the state record_resolve sets before its draw: triangle strip,
    // polygon mode 0, colour mask 0xf.
    static gfx_graphics_pipeline_desc pipeline_key() { return {resolve_state_word, 0}; }

    gfx_render_pass* pass() const { return m_pass.get(); }
    gfx_shader_module& module() const { return *m_module; }
    gfx_constant_buffer_streaming& constants() { return m_constants; }
    gfx_descriptor_set_streaming& set() { return m_set; }

private:
    gfx_object_handle<gfx_render_pass> m_pass;
    std::unique_ptr<gfx_shader_module> m_module;
    gfx_constant_buffer_streaming m_constants;
    gfx_descriptor_set_streaming m_set;
};

// Column-major product out = a × b, with element (row, column) at column * 4 + row. The sums go to
// a local array first, so out may be the same array as a or b.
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
    // std::less gives a total order on any pointers. This tests whether the 64 bytes of floats
    // written end before the 128 bytes of doubles read begin, or start after they end.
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

// Each entry gets a 64-byte buffer bound to mapped GPU-to-CPU memory from the temporary pool, so
// read_probe reads results straight through p.mapped. The resolve framebuffer is one 4×4 r32f
// target that can also be a copy source.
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
    // At once: the resolve renders into the target (it needs its views) in
    // the first pass that asks, before the main run loop may have run.
    provider->commit_immediately();
    m_resolve = std::make_shared<gfx_vk_depth_resolve_program>(device);
}

gfx_vk_depth_probe::~gfx_vk_depth_probe()
{
    // A copy may still be in flight: the deferred release waits for the
    // work submitted so far instead of destroying under the GPU.
    const gfx_vk_buffer_device& buffers = m_device->buffer_device();
    for (entry& p : m_ring)
        buffers.release_storage(p.m_buffer, p.allocation);
    // The resolve's pipeline and set may be in flight too.
    gfx_vk_deferred_release_function(m_device, [program = std::move(m_resolve)]() mutable { program.reset(); }, {});
}

std::uint32_t gfx_vk_depth_probe::request_probe(std::int32_t x, std::int32_t y)
{
    // The ring wraps. With ring_length 3, requests get 0, 1, 2, 0, so an entry is handed out again
    // after ring_length further requests whether or not it was read.
    const std::uint32_t index = m_next_entry;
    m_next_entry = (index + 1) % static_cast<std::uint32_t>(m_ring.size());
    entry& p = m_ring[index];

    gfx_command_buffer* current = m_device->get_current_command_buffer();
    auto* commands = dynamic_cast<gfx_vk_command_buffer*>(current);
    if (commands == nullptr)
        gfx_assert("command_buffer", source_name, __LINE__);
    const auto& viewports = commands->bound_state().viewports;
    // With no bound viewport, a default gfx_viewport is stored.
    const gfx_viewport viewport = viewports.empty() ? gfx_viewport{} : viewports[0];
    p.viewport[0] = viewport.x;
    p.viewport[1] = viewport.y;
    p.viewport[2] = viewport.width;
    p.viewport[3] = viewport.height;

    const gfx_drawing_transform transform = gfx_drawing_state().current_transform();
    double model_view_projection[16];
    // Projection times modelview, kept as floats for the unproject in read_probe.
    mat44d_multiply(transform.projection.data(), transform.modelview.data(), model_view_projection);
    mat44d_to_float(model_view_projection, p.model_view_projection);
    mat44d_to_float(transform.view_matrix.data(), p.projection);

    // The pixel's place in its aligned 4×4 block: x = 13, y = 6 gives offset (1, 2) and block (12,
    // 4). Since % keeps the sign, x = -3 gives offset -3 and block 0.
    p.offset_x = x % 4;
    p.offset_y = y % 4;
    p.block_x = x - p.offset_x;
    p.block_y = y - p.offset_y;
    p.reverse_depth = transform.reverse_depth ? 1 : 0;
    p.state = entry_requested;

    // Images run top-down: a y-down pass copies from the mirrored row.
    const std::int32_t copy_row = commands->cache().y_up ? p.block_y : viewport.height - p.offset_y - y;
    // The command buffer receives the probe, the block's column, the copy row and the ring index.
    // The entry keeps a handle to that command buffer, which read_probe waits on and then resets.
    gfx_object::retain(this);
    commands->request_depth_probe({gfx_object_handle<gfx_vk_depth_probe>(this), p.block_x, copy_row, index});
    gfx_object::retain(commands);
    p.command_buffer = gfx_object_handle<gfx_command_buffer>(commands);
    return index;
}

void gfx_vk_depth_probe::read_probe(std::uint32_t index, float out[3])
{
    entry& p = m_ring[index];
    // Blocks the calling thread, polling the device, until the recording command buffer completes;
    // a null handle skips the wait.
    while (p.command_buffer && p.command_buffer->get_recording_state() != gfx_recording_state::completed)
        m_device->poll();

    // Makes the GPU's copy visible to the host before the mapped floats are read.
    p.allocation->invalidate_mapped();
    // Points outside the viewport have negative remainders: the read stays
    // inside the 16 values.
    const std::int32_t at = std::clamp(p.offset_x + 4 * p.offset_y, 0, 15);
    // The block is tightly packed row by row, so offset (1, 2) reads value 1 + 4 * 2 = 9.
    float depth = p.mapped[at];
    if (p.reverse_depth)
        depth = 1.0f - depth;
    out[0] = out[1] = out[2] = 0.0f;
    // Unprojects the original pixel, block plus offset, with the matrices and viewport stored at
    // request time rather than the current ones.
    gfx_drawing_state().unproject(static_cast<float>(p.block_x + p.offset_x), static_cast<float>(p.block_y + p.offset_y),
                                  depth, p.model_view_projection, p.projection, p.viewport, out);
    p.command_buffer.reset();
    p.state = entry_free;
}

void gfx_vk_depth_probe::record_copy(gfx_vk_command_buffer& command_buffer, std::int32_t x, std::int32_t y,
                                     gfx_bindable_image* image, std::uint32_t index)
{
    // With no image, the block comes from the r32f target that record_resolve draws into.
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
    // Flushed before the copy so the image is in TRANSFER_SRC_OPTIMAL when vkCmdCopyImageToBuffer
    // runs.
    command_buffer.flush_barriers();

    const gfx_texture_desc& desc = source->description();
    VkBufferImageCopy region{};
    // A depth format copies its depth aspect; the r32f resolve target copies colour.
    region.imageSubresource.aspectMask =
            gfx_vk_has_depth(desc.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.layerCount = 1;
    // The block is clamped to lie inside the image. Width 10 with x = 8 gives column 6, and an
    // image narrower than 4 gives 0.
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
    // Vulkan doesn't allow UNDEFINED as a new layout, so an image that had no layout goes to the
    // layout gfx_vk_final_layout picks for its description.
    back.new_layout = previous != VK_IMAGE_LAYOUT_UNDEFINED ? previous : gfx_vk_final_layout(desc);
    source->record_transition(command_buffer, back, false);
    command_buffer.flush_barriers();
    p.state = entry_recorded;
}

void gfx_vk_depth_probe::record_resolve(gfx_vk_command_buffer& command_buffer, std::int32_t x, std::int32_t y,
                                        gfx_bindable_image* image)
{
    refuse_views(image);
    gfx_vk_image* source = gfx_vk_current_image(image);
    if (source == nullptr)
        gfx_assert("image", source_name, __LINE__);
    // The recording state of the buffer's own drawing comes back afterwards.
    const std::unique_ptr<gfx_command_buffer_state> saved = command_buffer.create_state();

    const VkImageLayout previous = source->layout();
    gfx_vk_transition_request to_read;
    to_read.old_layout = previous;
    to_read.new_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    source->record_transition(command_buffer, to_read, false);

    // An attachment's own view reads its depth; a texture is read through a
    // depth view made once per texture.
    gfx_bindable_image* bound = image;
    // An attachment is bound directly, and the cached texture view is dropped so that the next
    // texture makes its own.
    if (image->get_image_kind() == gfx_image_framebuffer_attachment) {
        m_resolve_source_view.reset();
        m_resolve_source = nullptr;
    } else {
        // The view is rebuilt when the texture differs from the last one or no view is held.
        if (m_resolve_source != image || !m_resolve_source_view) {
            // Only a depth-stencil image of 32-bit float depth has the
            // depth32f_x8 reading; any other depth image is read in its own format.
            const gfx_render_surface_format format =
                    gfx_vk_find_format_info(image->m_desc.format).vk_format == VK_FORMAT_D32_SFLOAT_S8_UINT
                            ? gfx_render_surface_format::depth32f_x8
                            : image->m_desc.format;
            m_resolve_source_view = static_cast<gfx_texture&>(*image).make_view(format, 0, 1, 0, 1, false, 0);
            m_resolve_source = image;
        }
        bound = m_resolve_source_view.get();
        // Marks the view as already in the shader-read layout the texture was just moved to.
        bound->m_native_layout = static_cast<std::uint32_t>(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // The pending transition is recorded before the render pass begins.
    command_buffer.flush_barriers();

    gfx_render_pass_begin_desc begin;
    begin.depth_clear = 1.0f;
    command_buffer.begin_render_pass(m_resolve->pass(), m_resolve_framebuffer.get(), begin, "depth-resolve");
    auto [shader, layout] = m_resolve->module().get_shader(gfx_shader_variant_key{}, m_resolve->pass());
    if (shader == nullptr)
        gfx_assert("shader", source_name, __LINE__);
    command_buffer.encode(gfx_cmd_bind_shader_record{shader});
    // The shader gets the pixel position and the source's sample count through the constant block,
    // written through map and unmap before the set is updated.
    const resolve_constants constants{static_cast<float>(x), static_cast<float>(y),
                                      static_cast<std::int32_t>(image->m_desc.samples), 0};
    gfx_constant_buffer_streaming& block = m_resolve->constants();
    std::memcpy(block.map(sizeof constants), &constants, sizeof constants);
    block.unmap();
    // In the order of resolve_bindings: the depth source at binding 0, the constant block at
    // binding 1.
    const resolve_bindings data{bound, &block};
    const gfx_shader_instance* instance = static_cast<gfx_vk_shader*>(shader)->get_instance();
    if (instance == nullptr)
        gfx_assert("instance", source_name, __LINE__);
    m_resolve->set().update(&command_buffer, *instance, &data, 0);
    m_resolve->set().bind(&command_buffer);
    command_buffer.encode(gfx_cmd_set_blend_enable_record{false});
    command_buffer.encode(gfx_cmd_set_depth_mode_record{0});
    command_buffer.encode(gfx_cmd_set_cull_enable_record{false});
    // The caller's polygon mode and colour mask would select a pipeline the
    // resolve never built (a fatal miss) or write nothing.
    command_buffer.encode(gfx_cmd_set_polygon_mode_record{0});
    command_buffer.encode(gfx_cmd_set_color_mask_record{0xf});
    // One instance of four vertices as a strip covers the 4×4 target.
    command_buffer.encode(gfx_cmd_draw_record{gfx_primitive_type::triangle_strip, 0, 4, 1, 0});
    command_buffer.end_render_pass();

    gfx_vk_transition_request back;
    back.old_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Same rule as in record_copy: an image with no layout goes to its final layout.
    back.new_layout = previous != VK_IMAGE_LAYOUT_UNDEFINED ? previous : gfx_vk_final_layout(source->description());
    source->record_transition(command_buffer, back, false);
    command_buffer.flush_barriers();
    // Puts back the recording state saved before the resolve, replacing the resolve's shader, set
    // and state records.
    command_buffer.apply_state(*saved);
}
