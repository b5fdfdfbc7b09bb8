/*
 * Implements Vulkan textures and their views. Any bindable image changes layout through
 * record_transition, which merges per-layout stage and access masks, trims them to what the
 * recording queue can run, and queues one barrier. A texture keeps a lock-guarded list of images
 * plus a current index. Uploads stage pixels between begin_specify, specify_level and end_specify;
 * then a transfer-coordinator job copies them into a new image, or for dynamic textures into a
 * free one of up to three rotating images, makes it current, and republishes the native image,
 * view and layout. Views build VkImageViews over the texture's current image and rebuild them when
 * that image changes.
 */
#include "core/gfx/Vulkan/gfx_vk_texture.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_texture_transfers.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_transfer_encoder.h"
#include "core/gfx/gfx_aliasing_storage_view.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_queue.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_texture";

// Dynamic textures keep at most this many images in rotation.
constexpr std::size_t dynamic_image_limit = 3;

template <class F>
UTL_continuation immediately(F&& body)
{
    return UTL_make_continuation(job_system::ctx_immediate, std::forward<F>(body));
}

// A view whose texture has no tracked layout uses this one: depth or stencil formats get
// depth-stencil read-only, all others shader read-only.
VkImageLayout read_only_layout(gfx_render_surface_format format)
{
    return gfx_vk_is_depth_or_stencil(format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                              : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

} // namespace

// ---- Layout changes of every bindable image ---------------------------------------------

void gfx_vk_image::record_transition(gfx_vk_command_buffer& command_buffer, gfx_vk_transition_request request,
                                     bool discard)
{
    // Masks come from the table rows of the old and new layouts, widened by whatever extra stages
    // and accesses the request carries.
    const gfx_vk_layout_masks& old_row = gfx_vk_layout_masks_of(request.old_layout);
    const gfx_vk_layout_masks& new_row = gfx_vk_layout_masks_of(request.new_layout);
    VkPipelineStageFlags source_stages = request.extra_source_stages | old_row.source_stages;
    VkPipelineStageFlags destination_stages = request.extra_destination_stages | new_row.destination_stages;
    VkAccessFlags source_access = request.extra_source_access | old_row.source_access;
    VkAccessFlags destination_access = request.extra_destination_access | new_row.destination_access;

    // Stages and accesses the command buffer's queue cannot run are invalid in its barriers.
    const std::uint32_t capabilities = command_buffer.get_queue()->get_capabilities();
    constexpr VkPipelineStageFlags graphics_shaders =
        VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    // These are exact capability matches. A compute-only queue loses the vertex and fragment
    // stages. A transfer-only queue also loses compute and shader reads and writes, and gains
    // bottom/top of pipe so each stage mask keeps a stage; any other value keeps the masks as they
    // are.
    if (capabilities == gfx_queue_capability::compute) {
        source_stages &= ~graphics_shaders;
        destination_stages &= ~graphics_shaders;
    } else if (capabilities == gfx_queue_capability::transfer) {
        source_stages &= ~(graphics_shaders | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        destination_stages &= ~(graphics_shaders | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        source_stages |= VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
        destination_stages |= VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        source_access &= ~(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
        destination_access &= ~(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    }
    // A barrier with an empty stage mask is invalid; every stage is always allowed.
    if (source_stages == 0)
        source_stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    if (destination_stages == 0)
        destination_stages = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    // An empty access mask widens to memory read and write.
    if (source_access == 0)
        source_access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    if (destination_access == 0)
        destination_access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // With discard, the barrier's old layout becomes undefined, so the previous contents need not
    // survive.
    if (discard)
        request.old_layout = VK_IMAGE_LAYOUT_UNDEFINED;

    auto family_of = [](gfx_queue* queue) {
        if (queue == gfx_vk_external_queue)
            return VK_QUEUE_FAMILY_EXTERNAL;
        return static_cast<gfx_vk_queue*>(queue)->get_queue_family_index();
    };
    std::uint32_t source_family = VK_QUEUE_FAMILY_IGNORED;
    std::uint32_t destination_family = VK_QUEUE_FAMILY_IGNORED;
    // Families are filled in only when both queues are given, making the barrier an ownership
    // transfer. The external queue marker maps to VK_QUEUE_FAMILY_EXTERNAL, and a single queue
    // leaves both ignored.
    if (request.source_queue && request.destination_queue) {
        source_family = family_of(request.source_queue);
        destination_family = family_of(request.destination_queue);
    }

    // Undefined to undefined needs no barrier, and the tracked layout stays as it is.
    if (request.old_layout == VK_IMAGE_LAYOUT_UNDEFINED && request.new_layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return;
    const gfx_vk_image_transition transition{.image = m_image,
                                             .aspect_mask = m_aspect_mask,
                                             .base_level = request.base_mip,
                                             .level_count = request.level_count,
                                             .base_layer = request.base_layer,
                                             .layer_count = request.layer_count,
                                             .old_layout = request.old_layout,
                                             .new_layout = request.new_layout,
                                             .source_queue_family = source_family,
                                             .destination_queue_family = destination_family};
    const VkImageMemoryBarrier barrier = gfx_vk_image_memory_barrier(transition, source_access, destination_access);
    // The barrier is added to the command buffer's barrier list with its stages. The tracked
    // layout changes right away, so the next request starts from the new layout.
    command_buffer.barriers().add_image_barrier(barrier, source_stages, destination_stages);
    set_layout(request.new_layout);
}

void gfx_vk_transition_image(gfx_vk_command_buffer& command_buffer, gfx_vk_image& image,
                             gfx_render_surface_format format, gfx_image_layout layout, bool keep_contents)
{
    // Discard records nothing and only marks the image undefined, so the next transition starts
    // from undefined and drops the old contents.
    if (layout == gfx_image_layout::discard) {
        image.set_layout(VK_IMAGE_LAYOUT_UNDEFINED);
        return;
    }
    gfx_vk_transition_request request;
    request.old_layout = image.layout();
    // The target layout is derived from the requested layout and the current one; keep_contents
    // false discards the old contents.
    request.new_layout = gfx_vk_layout_for_request(layout, request.old_layout, format);
    image.record_transition(command_buffer, request, !keep_contents);
}

VkImageLayout gfx_vk_final_layout(const gfx_texture_desc& desc)
{
    // After masking out some usage bits, only a usage of exactly sampled or exactly render_target
    // gets a specific layout. Every other combination gets GENERAL.
    const std::uint32_t usage = desc.usage & ~0x37cu;
    if (usage == gfx_texture_usage::sampled)
        return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    if (usage == gfx_texture_usage::render_target)
        return gfx_vk_is_depth_or_stencil(desc.format) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                                       : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return VK_IMAGE_LAYOUT_GENERAL;
}

gfx_vk_image* gfx_vk_current_image(gfx_bindable_image* image)
{
    // Resolves what sits behind a bindable image: a texture's current image, a view's texture
    // (followed recursively), or an attachment that is a gfx_vk_image_source. Anything else
    // aborts.
    switch (image->get_image_kind()) {
    case gfx_image_texture:
        return static_cast<gfx_vk_texture*>(static_cast<gfx_texture*>(image))->current_image();
    case gfx_image_texture_view:
        return gfx_vk_current_image(static_cast<gfx_texture_view*>(image)->get_texture());
    case gfx_image_framebuffer_attachment:
        if (auto* source = dynamic_cast<gfx_vk_image_source*>(image))
            return source->get_image();
        break;
    }
    gfx_abort(source_name, __LINE__, "Unknown framebuffer attachment type");
}

// ---- Textures ----------------------------------------------------------------------------

gfx_vk_texture::gfx_vk_texture(gfx_vk_logical_device& device, std::string name, const gfx_texture_desc& desc,
                               const gfx_sampler_desc& sampler_desc)
    : gfx_texture(&device, std::move(name), desc, sampler_desc), m_device(device)
{
    // Only non-dynamic textures in pool 0, on a device without sparse bindings, may be moved by
    // the defragmenter.
    m_movable = !(desc.usage & gfx_texture_usage::dynamic) && desc.pool == 0 && !device.has_sparse_bindings();
    m_vk_format = static_cast<VkFormat>(gfx_vk_find_format_info(desc.format).vk_format);
    m_level_count = gfx_vk_mip_levels(desc);
    if (desc.usage & gfx_texture_usage::sampled)
        m_sampler = device.create_sampler(sampler_desc);
}

gfx_vk_texture::~gfx_vk_texture()
{
    // Detaches each image from this texture (add_image set the delegate) before the list is
    // released.
    for (gfx_object_handle<gfx_vk_image>& image : m_images)
        image->set_delegate(nullptr);
    m_images.clear();
}

bool gfx_vk_texture::may_delete_now()
{
    if (!gfx_texture::may_delete_now())
        return false;
    // Deletion also waits for the resource pool, which tracks registered textures, to agree.
    return m_device.resource_pool().may_delete_now(gfx_vk_pool_list::textures, this, m_registered);
}

bool gfx_vk_texture::has_storage()
{
    // An image that was added for an upload but not yet made current has not published a native
    // image, so it does not count as storage.
    return m_native_image != 0 && image_count() != 0;
}

gfx_vk_image* gfx_vk_texture::current_image()
{
    UTL_spin_lock_guard guard(&m_images_lock);
    // An index out of range, including with an empty list, gives null.
    return m_current_image < m_images.size() ? m_images[m_current_image].get() : nullptr;
}

std::size_t gfx_vk_texture::image_count()
{
    UTL_spin_lock_guard guard(&m_images_lock);
    return m_images.size();
}

gfx_vk_image* gfx_vk_texture::image_at(std::size_t index)
{
    UTL_spin_lock_guard guard(&m_images_lock);
    // There is no bounds check: the index must be one that add_image returned.
    return m_images[index].get();
}

void gfx_vk_texture::transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout,
                                       bool keep_contents)
{
    gfx_vk_image* image = nullptr;
    {
        UTL_spin_lock_guard guard(&m_images_lock);
        if (layout == gfx_image_layout::discard) {
            // Nothing to mark while there is no image.
            if (m_current_image < m_images.size())
                image = m_images[m_current_image].get();
        } else {
            if (m_images.empty()) {
                // The lock is released before logging and asserting, so neither runs under the
                // spin lock.
                guard.release();
                UTL_log_printf(UTL_log_error, "GFX/VK",
                               "Texture %s has no storage but got asked for a layout transition\n",
                               get_name().c_str());
                gfx_assert("!m_images.empty()", source_name, __LINE__);
            }
            if (m_current_image >= m_images.size()) {
                guard.release();
                gfx_assert("m_current_image < m_images.size()", source_name, __LINE__);
            }
            image = m_images[m_current_image].get();
            if (!image) {
                guard.release();
                gfx_assert("image", source_name, __LINE__);
            }
        }
    }
    if (!image)
        return;
    // The transition itself runs outside the lock. Afterwards the texture's native layout mirrors
    // the image's.
    gfx_vk_transition_image(static_cast<gfx_vk_command_buffer&>(*command_buffer), *image, m_desc.format, layout,
                            keep_contents);
    m_native_layout = image->layout();
}

gfx_object_handle<gfx_texture_view> gfx_vk_texture::create_view(gfx_render_surface_format format,
                                                                std::uint32_t swizzle, std::uint32_t base_mip,
                                                                std::int32_t mip_count, std::uint32_t base_layer,
                                                                std::int32_t layer_count, bool array,
                                                                std::uint32_t usage)
{
    return gfx_object_handle<gfx_texture_view>(new gfx_vk_texture_view(
        m_device, this, format, swizzle, base_mip, mip_count, base_layer, layer_count, array, usage));
}

// ---- Specifying contents -------------------------------------------------------------------

void gfx_vk_texture::begin_specify(gfx_specify_mode mode)
{
    gfx_texture::begin_specify(mode);
    // Each specify starts a fresh list of upload records.
    m_uploads = std::make_unique<std::vector<gfx_texture_upload>>();
}

void gfx_vk_texture::specify_level(const void* pixels, std::uint32_t layer, std::uint32_t level,
                                   gfx_render_surface_format source_format)
{
    if (!m_uploads)
        gfx_assert("m_uploads", source_name, __LINE__);
    gfx_texture_upload record;
    upload_level(pixels, layer, level, source_format, record);
    // A second call for the same layer and level replaces its record, so only the last call for
    // each pair gets copied.
    for (gfx_texture_upload& upload : *m_uploads) {
        if (upload.layer == layer && upload.level == level) {
            upload = record;
            return;
        }
    }
    m_uploads->push_back(record);
}

std::uint8_t* gfx_vk_texture::map_upload_level(const gfx_format_info& info, std::uint32_t layer, std::uint32_t level,
                                               std::uint64_t layer_upload_size, std::uint64_t& offset)
{
    // Every begin_specify stages into a buffer of its own, which its copy
    // keeps: new contents never go where a copy still reads.
    if (!m_staging)
        m_staging = m_device.get_transfer_coordinator()->create_transfer_buffer(
            0, 0, layer_upload_size * m_desc.layers, get_name() + " transfer");
    // The buffer holds all layers at layer_upload_size each, and layer n starts at n ×
    // layer_upload_size (layer 2 of 4096-byte layers starts at 8192). Levels above 0 add the
    // mip_chain_size the format info gives for that level.
    offset = layer * layer_upload_size;
    if (level != 0)
        offset += info.mip_chain_size(static_cast<std::uint32_t>(m_desc.width),
                                      static_cast<std::uint32_t>(m_desc.height),
                                      static_cast<std::uint32_t>(m_desc.depth), level, 1);
    return reinterpret_cast<std::uint8_t*>(m_staging->mapped_address(offset));
}

void gfx_vk_texture::end_specify()
{
    // The records and the staging buffer move into a shared job, so the queued copy owns them and
    // the next begin_specify starts empty.
    auto job = std::make_shared<upload_job>();
    if (m_uploads)
        job->records = std::move(*m_uploads);
    m_uploads.reset();
    job->staging = std::move(m_staging);
    const gfx_specify_mode mode = m_specify_mode;
    gfx_texture::end_specify();

    // A dynamic texture that already has an image rotates among its images. A first upload, or any
    // upload to a non-dynamic texture, goes into a new image.
    if ((m_desc.usage & gfx_texture_usage::dynamic) && image_count() != 0) {
        // While an upload is in flight, or every image is still read, the
        // new contents are dropped.
        if (is_busy())
            return;
        const std::int64_t index = pick_dynamic_image();
        // -1 means no image is free and the limit is reached, so these contents are dropped as
        // well. In-band specifies copy with graphics work; the others copy in the background.
        if (index >= 0)
            finish_image_transfer(static_cast<std::size_t>(index), std::move(job),
                                  mode == gfx_specify_in_band ? gfx_transfer_with_graphics : gfx_transfer_background);
        return;
    }
    upload_into_new_image(std::move(job), mode);
}

std::int64_t gfx_vk_texture::pick_dynamic_image()
{
    gfx_queue* root = m_device.get_root_queue();
    {
        UTL_spin_lock_guard guard(&m_images_lock);
        const std::size_t count = m_images.size();
        // The current image is stamped with the latest submission, because work submitted up to
        // now may read it. An image counts as free once its stamp is at most the committed
        // generation.
        m_images[m_current_image]->last_use_generation = root->get_submission_counter();
        const std::uint64_t retired = root->get_committed_generation();
        // The search starts at the current image. Example: submission 12, committed 8, current 1,
        // stamps {5, 12, 9}: index 1 (12) and index 2 (9) are too new, and index 0 (5 ≤ 8) is
        // picked.
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t index = (m_current_image + step) % count;
            if (m_images[index]->last_use_generation <= retired)
                return static_cast<std::int64_t>(index);
        }
        // With nothing free and fewer than three images, a new one is created synchronously. This
        // happens after the lock's scope ends, because add_image takes the lock itself.
        if (count >= dynamic_image_limit)
            return -1;
    }
    gfx_object_handle<gfx_vk_image> image = make_image();
    gfx_vk_check_result(image->create_image(m_desc.pool));
    return static_cast<std::int64_t>(add_image(std::move(image)));
}

void gfx_vk_texture::upload_into_new_image(std::shared_ptr<upload_job> job, gfx_specify_mode mode)
{
    gfx_object_handle<gfx_vk_image> image = make_image();
    // In-band uploads allocate at once and copy with graphics work.
    if (mode == gfx_specify_in_band) {
        gfx_vk_check_result(image->create_image(m_desc.pool));
        finish_image_transfer(add_image(std::move(image)), std::move(job), gfx_transfer_with_graphics);
        return;
    }
    // Background uploads allocate asynchronously. The callback's captured handle keeps the image
    // alive, this retain keeps the texture alive, and a missing allocation is reported as out of
    // device memory.
    gfx_object::retain(this); // until the memory has arrived
    gfx_vk_image* raw = image.get();
    raw->create_image(m_desc.pool, [this, image, job] {
        if (!image->allocation())
            gfx_vk_check_result_at(VK_ERROR_OUT_OF_DEVICE_MEMORY, "image->create_image(m_desc.pool)", source_name,
                                   __LINE__);
        finish_image_transfer(add_image(image), job, gfx_transfer_background);
        gfx_object::release(this);
    });
}

gfx_object_handle<gfx_vk_image> gfx_vk_texture::make_image()
{
    return gfx_object_handle<gfx_vk_image>(new gfx_vk_image(m_device.buffer_device(), get_name(), m_desc));
}

std::size_t gfx_vk_texture::add_image(gfx_object_handle<gfx_vk_image> image)
{
    image->set_delegate(this);
    // The size is read before the handle moves into the list; the texture's memory size grows by
    // each added image.
    const std::uint64_t size = image->memory_size();
    std::size_t index = 0;
    {
        UTL_spin_lock_guard guard(&m_images_lock);
        m_images.push_back(std::move(image));
        index = m_images.size() - 1;
    }
    set_memory_size(get_memory_size() + size);
    return index;
}

void gfx_vk_texture::make_current(std::size_t index)
{
    {
        UTL_spin_lock_guard guard(&m_images_lock);
        m_current_image = index;
    }
    // The new image's handles are published outside the lock; refresh_image asserts that the image
    // has left the undefined layout.
    refresh_image();
}

void gfx_vk_texture::finish_image_transfer(std::size_t index, std::shared_ptr<upload_job> job,
                                           gfx_transfer_execution execution)
{
    // From here until the encoder's continuation has run, busy is true and the texture is
    // retained. Meanwhile dynamic re-specifies are dropped and movable_images offers nothing.
    m_busy.store(true, std::memory_order_release);
    gfx_object::retain(this); // until the upload has executed
    const VkImageLayout final_layout = gfx_vk_final_layout(m_desc);
    m_device.get_transfer_coordinator()->enqueue(execution, [this, index, job, final_layout](
                                                                gfx_transfer_encoder* encoder) {
        auto& vk_encoder = static_cast<gfx_vk_transfer_encoder&>(*encoder);
        gfx_vk_image* image = image_at(index);
        // The target is treated as undefined so that no barrier has to preserve contents the copy
        // replaces.
        image->set_layout(VK_IMAGE_LAYOUT_UNDEFINED); // the old contents are replaced
        if (!job->records.empty()) {
            const gfx_memory_ref staging = job->staging->get_memory_ref();
            std::vector<gfx_buffer_image_region> regions;
            regions.reserve(job->records.size());
            for (const gfx_texture_upload& record : job->records) {
                gfx_buffer_image_region region;
                // The staging memory ref's offset is added to each record's staging offset to give
                // the buffer offset of that region.
                region.buffer_offset = staging.offset + record.staging_offset;
                region.mip_level = record.level;
                region.array_layer = record.layer;
                region.width = record.width;
                region.height = record.height;
                region.depth = record.depth;
                regions.push_back(region);
            }
            gfx_vk_copy_buffer_to_vk_image(vk_encoder, staging, *image, regions);
            // keep_alive holds the staging buffer for as long as the encoder needs it.
            encoder->keep_alive(static_cast<gfx_memory_resource*>(job->staging.get()));
        }
        // The move to the final layout is left to the encoder's deferred transitions. With no
        // records, the image still gets it, just without a copy.
        vk_encoder.deferred_transitions().push_back({image, final_layout});
        encoder->then(immediately([this, index] {
            // The first upload to finish also marks the texture done; later uploads only switch
            // the current image.
            const bool first = !is_done();
            make_current(index);
            if (first)
                mark_done();
        }));
        encoder->add_continuation(immediately([this] {
            // By now the texture's layout must have left the transfer destination layout. Then
            // busy clears, the texture may register for defragmentation, and the retain from above
            // is dropped.
            if (m_native_layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
                gfx_assert("m_extra != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL", source_name, __LINE__);
            m_busy.store(false, std::memory_order_release);
            register_for_defragmentation();
            gfx_object::release(this);
        }));
    });
}

void gfx_vk_texture::fill_in_object(gfx_object_handle<gfx_vk_image> image, bool clear_contents)
{
    // Takes an image whose storage already exists, makes it current, and writes the native fields
    // directly, since refresh_image would assert on the undefined layout set here.
    gfx_vk_image* raw = image.get();
    const std::size_t index = add_image(std::move(image));
    raw->set_layout(VK_IMAGE_LAYOUT_UNDEFINED);
    {
        UTL_spin_lock_guard guard(&m_images_lock);
        m_current_image = index;
    }
    m_native_image = reinterpret_cast<std::uint64_t>(raw->image());
    m_native_view = reinterpret_cast<std::uint64_t>(raw->view());
    m_native_layout = raw->layout();
    // Only sampled textures are cleared, to zero in every channel, on the graphics transfer path
    // after finish_encoding.
    if (clear_contents && (m_desc.usage & gfx_texture_usage::sampled)) {
        m_device.get_transfer_coordinator()->enqueue(gfx_transfer_with_graphics, [this](gfx_transfer_encoder* encoder) {
            auto& vk_encoder = static_cast<gfx_vk_transfer_encoder&>(*encoder);
            vk_encoder.finish_encoding();
            clear(vk_encoder.command_buffer(), 0.0f, 0.0f, 0.0f, 0.0f);
        });
    }
    // Only the first fill marks the texture done and registers it for defragmentation.
    if (is_done())
        return;
    mark_done();
    register_for_defragmentation();
}

void gfx_vk_texture::clear(gfx_vk_command_buffer& command_buffer, float red, float green, float blue, float alpha)
{
    gfx_vk_image* image = current_image();
    if (!image)
        gfx_assert("image", source_name, __LINE__);
    // An undefined tracked layout falls back to the usage's final layout, e.g. shader read-only
    // for a texture that is only sampled.
    VkImageLayout final_layout = static_cast<VkImageLayout>(m_native_layout);
    if (final_layout == VK_IMAGE_LAYOUT_UNDEFINED)
        final_layout = gfx_vk_final_layout(m_desc);
    // busy and the retain last until the command buffer's continuation runs.
    m_busy.store(true, std::memory_order_release);
    gfx_object::retain(this);
    command_buffer.flush_barriers(); // the clear's own barriers are recorded at once
    image->clear(command_buffer.get_vk_command_buffer(), red, green, blue, alpha, final_layout);
    m_native_layout = image->layout();
    command_buffer.add_continuation(immediately([this] {
        m_busy.store(false, std::memory_order_release);
        gfx_object::release(this);
    }));
}

void gfx_vk_texture::register_for_defragmentation()
{
    // Registration happens at most once, and only for movable textures.
    if (m_registered || !m_movable)
        return;
    // Aliased images live in their view's memory, which the defragmenter does not move.
    gfx_vk_image* image = current_image();
    if (!image || !image->allocation())
        return;
    m_device.resource_pool().register_object(gfx_vk_pool_list::textures, this, m_registered);
}

std::vector<gfx_vk_image*> gfx_vk_texture::movable_images()
{
    std::vector<gfx_vk_image*> images;
    // A busy texture offers nothing to move. Otherwise an image qualifies only if it owns its
    // handles and sits in a movable allocation.
    if (is_busy())
        return images;
    UTL_spin_lock_guard guard(&m_images_lock);
    for (const gfx_object_handle<gfx_vk_image>& image : m_images)
        if (image->owns_handles() && image->allocation() && image->allocation()->movable())
            images.push_back(image.get());
    return images;
}

void gfx_vk_texture::set_layout(VkImageLayout layout)
{
    // Only the current image's layout is the texture's.
    if (gfx_vk_image* image = current_image())
        m_native_layout = image->layout();
}

void gfx_vk_texture::refresh_image()
{
    gfx_vk_image* image = current_image();
    if (!image)
        return;
    // No current image means nothing is published; a current image must already have a defined
    // layout.
    if (image->layout() == VK_IMAGE_LAYOUT_UNDEFINED)
        gfx_assert_msg("m_extra != VK_IMAGE_LAYOUT_UNDEFINED", source_name, __LINE__,
                       "Image must not be in the undefiend layout");
    m_native_image = reinterpret_cast<std::uint64_t>(image->image());
    m_native_view = reinterpret_cast<std::uint64_t>(image->view());
    m_native_layout = image->layout();
}

// ---- Views -------------------------------------------------------------------------------

gfx_vk_texture_view::gfx_vk_texture_view(gfx_vk_logical_device& device, gfx_bindable_image* image,
                                         gfx_render_surface_format format, std::uint32_t swizzle,
                                         std::uint32_t base_mip, std::int32_t mip_count, std::uint32_t base_layer,
                                         std::int32_t layer_count, bool array, std::uint32_t usage)
    : gfx_texture_view(image, format, base_mip, mip_count, base_layer, layer_count, array, usage),
      m_device(device), m_swizzle(swizzle)
{
    // A view of a texture with no tracked layout starts in the read-only layout for its format.
    if (m_native_layout == VK_IMAGE_LAYOUT_UNDEFINED)
        m_native_layout = read_only_layout(m_desc.format);
    create_image_view();
    // Every view registers with the resource pool, so may_delete_now also asks the pool.
    device.resource_pool().register_object(gfx_vk_pool_list::texture_views, this, m_registered);
}

gfx_vk_texture_view::~gfx_vk_texture_view()
{
    // Only the view is handed to the buffer device's release, with a null image handle.
    if (m_view)
        m_device.buffer_device().release_image(VK_NULL_HANDLE, m_view, true, nullptr);
}

bool gfx_vk_texture_view::may_delete_now()
{
    if (!gfx_texture_view::may_delete_now())
        return false;
    return m_device.resource_pool().may_delete_now(gfx_vk_pool_list::texture_views, this, m_registered);
}

void gfx_vk_texture_view::transition_layout(gfx_command_buffer* command_buffer, gfx_image_layout layout,
                                            bool keep_contents)
{
    m_texture->transition_layout(command_buffer, layout, keep_contents);
    // Transitions go to the underlying texture, and the view copies the resulting layout.
    m_native_layout = m_texture->m_native_layout;
}

gfx_bindable_image* gfx_vk_texture_view::get_texture()
{
    m_native_layout = m_texture->m_native_layout;
    return m_texture.get();
}

void gfx_vk_texture_view::create_image_view()
{
    const VkImage image = reinterpret_cast<VkImage>(m_texture->m_native_image);
    if (!image)
        return; // a view made before its image has storage gets its native view when it is re-created
    if (m_view)
        m_device.buffer_device().release_image(VK_NULL_HANDLE, m_view, true, nullptr);
    // The swizzle packs one selector per byte, lowest byte first: 0x03020100 gives {0, 1, 2, 3}.
    const std::uint8_t selectors[4] = {
        static_cast<std::uint8_t>(m_swizzle), static_cast<std::uint8_t>(m_swizzle >> 8),
        static_cast<std::uint8_t>(m_swizzle >> 16), static_cast<std::uint8_t>(m_swizzle >> 24)};
    m_view = gfx_vk_create_image_view(m_device.get_device(), image, gfx_vk_aspect_mask(m_desc.format), m_desc,
                                      gfx_vk_component_mapping(m_desc.format, selectors), m_range.base_layer,
                                      m_range.layer_count, m_range.base_mip, m_range.mip_count);
    m_native_view = reinterpret_cast<std::uint64_t>(m_view);
    m_native_image = m_texture->m_native_image;
    // Only swizzled views get a debug name of their own: the texture's name followed by the
    // swizzle name in brackets.
    if (m_swizzle != 0)
        m_device.set_debug_name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(m_view),
                                m_texture->get_name() + " [" + gfx_swizzle_name(m_swizzle) + "]");
}

bool gfx_vk_texture_view::refresh_moved_image()
{
    // A moved or replaced image is noticed by comparing the cached native image with the
    // texture's. true means the view was rebuilt.
    if (m_native_image == m_texture->m_native_image)
        return false;
    // The old view goes to the device's deferred release like any replaced view.
    create_image_view();
    m_native_layout = m_texture->m_native_layout;
    return true;
}

// ---- Storage from providers and aliasing views ---------------------------------------------

gfx_vk_texture_storage_service& gfx_vk_texture_storage_service::instance()
{
    static gfx_vk_texture_storage_service service;
    return service;
}

void gfx_vk_texture_storage_service::create_first_image(gfx_texture* texture, bool clear,
                                                        UTL_continuation_group* group)
{
    auto* vk_texture = static_cast<gfx_vk_texture*>(texture);
    gfx_object_handle<gfx_vk_image> image = vk_texture->make_image();
    const std::uint32_t pool = texture->m_desc.pool;
    // Without a group, the image is allocated and filled in synchronously.
    if (!group) {
        gfx_vk_check_result(image->create_image(pool));
        vk_texture->fill_in_object(std::move(image), clear);
        return;
    }
    // The group's count stays raised, and the texture alive, until the memory has arrived.
    UTL_continuation_group::retain(group);
    gfx_object::retain(texture);
    gfx_vk_image* raw = image.get();
    raw->create_image(pool, [vk_texture, image, clear, group] {
        if (!image->allocation())
            gfx_vk_check_result_at(VK_ERROR_OUT_OF_DEVICE_MEMORY, "image->create_image(m_desc.pool)", source_name,
                                   __LINE__);
        // Once the memory has arrived, the image is filled in, then the texture's retain and then
        // the group's are dropped.
        vk_texture->fill_in_object(image, clear);
        gfx_object::release(vk_texture);
        UTL_continuation_group::release(group);
    });
}

gfx_object_handle<gfx_bindable_image>
gfx_vk_texture_storage_service::adopt_aliased_image(const gfx_aliasing_object_desc& object,
                                                    gfx_object_handle<gfx_vk_image> image)
{
    // The device comes from the image. The new texture is built from the aliasing desc's name,
    // image and sampler descs, then filled in without a clear.
    auto& device = static_cast<gfx_vk_logical_device&>(*image->get_device());
    auto* texture = new gfx_vk_texture(device, object.name, object.image, object.sampler);
    texture->fill_in_object(std::move(image), false);
    return gfx_object_handle<gfx_bindable_image>(texture);
}
