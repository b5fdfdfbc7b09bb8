/*
 * Moves the GPU memory of textures, static buffers and managed buffers to new places the allocator
 * proposes, in passes. install gives the memory controller a launcher that builds a defragmenter
 * on a worker, fills it from the resource pool and starts it. Each pass then runs in order:
 * next_pass asks the allocator for up to 32 moves, record_pass on the main thread records copies
 * into new handles, swap_moved puts the new handles into the resources, and end_pass, two frames
 * later, destroys the old handles and starts the next pass or finishes. finish releases everything
 * that fill retained, and a main-thread continuation deletes the defragmenter and tells the
 * controller it has finished.
 */
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_image_barriers.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/gfx_fatal.h"
#include "core/thread/UTL_threadpool.h"

namespace {

// The source name that the assertions below report.
constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_memory_defragmenter";

} // namespace

// One copy region per mip level, each covering every array layer from layer 0, with zero offsets
// and the same subresource on both sides; the extent halves per level and never drops below 1, so
// an 8x4x1 image with 4 levels gives 8x4x1, 4x2x1, 2x1x1 and 1x1x1.
std::vector<VkImageCopy> gfx_vk_mip_chain_copy_regions(const VkImageCreateInfo& info, VkImageAspectFlags aspect)
{
    std::vector<VkImageCopy> regions;
    VkExtent3D extent = info.extent;
    for (std::uint32_t level = 0; level < info.mipLevels; ++level) {
        VkImageCopy region{};
        region.srcSubresource = {aspect, level, 0, info.arrayLayers};
        region.dstSubresource = region.srcSubresource;
        region.extent = extent;
        regions.push_back(region);
        extent = {std::max(extent.width / 2, 1u), std::max(extent.height / 2, 1u), std::max(extent.depth / 2, 1u)};
    }
    return regions;
}

// Everything a pass collects over all its moves, so that record_moves issues one barrier before
// its copies and one after them: stage masks OR-ed together, one global memory barrier used only
// when a buffer moves, and the image layout transitions.
struct gfx_vk_memory_defragmenter::pass_barriers {
    VkPipelineStageFlags first_sources = 0;
    VkPipelineStageFlags second_destinations = 0;
    VkMemoryBarrier first_memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    VkMemoryBarrier second_memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    std::vector<VkImageMemoryBarrier> first_images;
    std::vector<VkImageMemoryBarrier> second_images;
    bool buffer_moved = false;
};

// Only sets the launcher; nothing runs until the controller calls it, and each call builds a new
// defragmenter on a background job.
void gfx_vk_memory_defragmenter::install(gfx_vk_logical_device& device, gfx_vk_memory_controller& controller)
{
    // The defragmenter's worker jobs count among the controller's, which
    // outlives them.
    controller.set_defragment_launcher([&device](gfx_vk_memory_controller& launched) {
        launched.run_in_background([&device, &launched] {
            // Owned by nobody but the continuation below, which deletes it on the main thread once
            // it is done.
            auto* defragmenter = new gfx_vk_memory_defragmenter(device, launched);
            defragmenter->fill(device.resource_pool());
            defragmenter->add_continuation(UTL_make_continuation(job_system::ctx_main_thread, [defragmenter, &launched] {
                delete defragmenter;
                launched.defragmentation_finished();
            }));
            // The continuation is added before start, because start can finish at once when
            // nothing is movable.
            defragmenter->start();
        });
    });
}

gfx_vk_memory_defragmenter::gfx_vk_memory_defragmenter(gfx_vk_logical_device& device,
                                                       gfx_vk_memory_controller& controller)
    : m_device(device), m_controller(controller)
{
}

// Every list must already be empty here: finish (or the empty path of start) and end_pass clear
// them, so deleting before they have run trips these assertions.
gfx_vk_memory_defragmenter::~gfx_vk_memory_defragmenter()
{
    if (!m_allocations.empty())
        gfx_assert("m_allocations.empty()", source_name, __LINE__);
    if (!m_resources.empty())
        gfx_assert("m_resources.empty()", source_name, __LINE__);
    if (!m_to_delete_image_views.empty())
        gfx_assert("m_to_delete_image_views.empty()", source_name, __LINE__);
    if (!m_to_delete_images.empty())
        gfx_assert("m_to_delete_images.empty()", source_name, __LINE__);
    if (!m_to_delete_buffers.empty())
        gfx_assert("m_to_delete_buffers.empty()", source_name, __LINE__);
}

// Retains the object so that it stays alive until finish releases it; the map is keyed by the
// allocation's handle, which record_moves and end_pass look up again later.
void gfx_vk_memory_defragmenter::register_allocation(gfx_vk_alloc_allocation allocation, gfx_object* object,
                                                     entry resource)
{
    gfx_object::retain(object);
    m_resources.push_back(object);
    m_allocations.push_back(allocation);
    m_resource_map.emplace(allocation, resource);
}

// Runs on a worker under the resource-pool lock; only the first page of each allocation is
// registered.
void gfx_vk_memory_defragmenter::fill(gfx_vk_resource_pool& pool)
{
    UTL_profiler_zone_scope zone(&gfx_vk_zone_pool_fill_defrag);
    // Lock order: the resource pool, the managed-buffer manager, each managed buffer.
    UTL_spin_lock_guard guard(&pool.lock());
    // A static descriptor set keeps the handles of what it names: that stays
    // where it is (a moved handle would be destroyed under the set).
    for (gfx_object* object : pool.objects(gfx_vk_pool_list::textures)) {
        auto* texture = dynamic_cast<gfx_vk_texture*>(object);
        if (texture == nullptr || texture->is_named_by_static_set())
            continue;
        // Each image of a texture is registered separately, and all of them share the texture as
        // owner.
        for (gfx_vk_image* image : texture->movable_images())
            register_allocation(image->allocation()->pages[0], object, {.image = image, .owner = texture});
    }
    for (gfx_object* object : pool.objects(gfx_vk_pool_list::buffers)) {
        auto* buffer = dynamic_cast<gfx_vk_buffer_static*>(object);
        // A buffer that is not a static buffer, or that has no movable allocation, is skipped.
        gfx_vk_allocation* allocation = buffer ? buffer->movable_allocation() : nullptr;
        if (allocation != nullptr && !buffer->is_named_by_static_set())
            register_allocation(allocation->pages[0], object, {.static_buffer = buffer, .owner = buffer});
    }
    m_device.managed_buffers().visit_buffers([this](const std::vector<gfx_managed_buffer*>& buffers) {
        for (gfx_managed_buffer* buffer : buffers) {
            auto* managed = dynamic_cast<gfx_vk_managed_buffer*>(buffer);
            if (managed == nullptr || managed->is_named_by_static_set())
                continue;
            // A managed buffer that refuses the hold is skipped; each one held goes into m_held,
            // so that finish can end its hold.
            gfx_vk_allocation* allocation = managed->hold_for_defragmentation();
            if (allocation == nullptr)
                continue;
            m_held.push_back(managed);
            register_allocation(allocation->pages[0], static_cast<gfx_memory_resource*>(managed),
                                {.managed_buffer = managed, .owner = managed});
        }
    });
}

// With nothing registered it is done at once; otherwise the allocator's defragmentation is driven
// pass by pass on background and main-thread jobs.
void gfx_vk_memory_defragmenter::start()
{
    if (m_allocations.empty()) {
        mark_done();
        return;
    }
    gfx_vk_alloc_defrag_info info;
    info.max_bytes_per_pass = 0;
    // A byte limit of 0 and at most 32 moves per pass.
    info.max_allocations_per_pass = 32;
    m_defragmentation = m_controller.allocator().begin_defragmentation(info);
    // When the allocator starts no defragmentation, finish still releases the retained objects and
    // held buffers.
    if (!m_defragmentation) {
        finish();
        return;
    }
    m_controller.run_in_background([this] { next_pass(); });
}

void gfx_vk_memory_defragmenter::next_pass()
{
    // At shut-down the pass that ended is the last: the allocator keeps
    // whatever was moved so far.
    if (m_controller.defragmenter_stopping() || m_defragmentation->begin_pass(m_pass) == VK_SUCCESS) {
        finish();
        return;
    }
    // Reached only while not stopping and when begin_pass gave a result other than VK_SUCCESS,
    // meaning the pass has moves; they are recorded on the main thread.
    job_system::dispatch(job_system::make_function_item([this] { record_pass(); }), job_system::ctx_main_thread);
}

// Runs on the main thread; the command buffer comes from this thread's command-pool set for the
// generic queue's family.
void gfx_vk_memory_defragmenter::record_pass()
{
    gfx_vk_queue* root = m_device.generic_queue();
    gfx_vk_thread_state* state = m_device.thread_state();
    if (state == nullptr)
        gfx_assert_msg("state", source_name, __LINE__, "The defragmenter records on a thread the device knows");
    gfx_vk_command_pool_set*& pools = state->command_pools[root->get_queue_family_index()];
    // The pool set is made on first use and kept in the thread state for later passes.
    if (pools == nullptr)
        pools = root->make_command_pool_set(0);
    auto* command_buffer = new gfx_vk_command_buffer(*pools, "Defragment");
    // The counted handle keeps the command buffer alive until swap_moved resets it.
    m_command_buffer = UTL_counted_handle<gfx_command_buffer>(command_buffer);
    command_buffer->begin();
    // Asynchronous compute may read what moves: the copies wait for its
    // work, and its later work waits for the copies.
    gfx_sync_point& async_compute = m_device.get_async_compute_sync_point();
    gfx_vk_record_marker(*command_buffer, "Defragment sync with async");
    async_compute.wait_on(command_buffer);
    gfx_vk_record_marker(*command_buffer, "Defragment Execute");
    record_moves(command_buffer->get_vk_command_buffer());
    gfx_vk_record_marker(*command_buffer, "Defragment signal async");
    async_compute.signal_on(command_buffer);
    gfx_vk_record_marker(*command_buffer, "Defragment end");
    command_buffer->end();
    // After the submitted work completes, swap_moved runs on the main thread and puts the new
    // handles in place.
    command_buffer->add_continuation(UTL_make_continuation(job_system::ctx_main_thread, [this] { swap_moved(); }));
    command_buffer->submit_with(false);
}

// Makes a new image with the same create info, binds it to the proposed destination and queues the
// copy and the barriers; returns false (the caller then ignores the move) for an image whose
// layout gives no barrier masks.
bool gfx_vk_memory_defragmenter::plan_image_move(gfx_vk_alloc_move& proposed, entry& resource,
                                                 pass_barriers& barriers)
{
    gfx_vk_image* image = resource.image;
    const VkImageLayout layout = image->layout();
    const gfx_vk_layout_masks* row = gfx_vk_find_layout_masks(layout);
    // Never written (UNDEFINED), or a layout without barrier masks: left where it is.
    if (layout == VK_IMAGE_LAYOUT_UNDEFINED || row == nullptr)
        return false;
    VkImageCreateInfo create_info = gfx_vk_image_create_info(image->description(), m_device);
    // The new image must be created with the same sparse flag that the device's images get.
    if (m_device.has_sparse_bindings())
        create_info.flags |= VK_IMAGE_CREATE_SPARSE_BINDING_BIT;
    VkImage new_image = VK_NULL_HANDLE;
    gfx_vk_check_result_at(
            vkCreateImage(m_device.get_device(), &create_info, g_vk_allocation_callbacks, &new_image),
            "vkCreateImage(m_device->get_device(), &create_info, g_vk_allocation_callbacks, &new_image)",
            gfx_vk_source_path(__FILE__), __LINE__);
    m_controller.allocator().bind_image(proposed.destination, new_image);
    proposed.operation = gfx_vk_alloc_move_operation::copy;
    // Logged in m_moves, so that the copy loop, swap_moved and end_pass find the new image and the
    // source allocation.
    m_moves.push_back({&resource, VK_NULL_HANDLE, new_image, proposed.source});
    // The old view and image are destroyed only in end_pass, after the deferred release.
    m_to_delete_image_views.push_back(image->view());
    m_to_delete_images.push_back(image->image());

    // Depth images copy their depth aspect: a colour aspect would not name them.
    const VkImageAspectFlags aspect = image->aspect_mask();
    barriers.first_sources |= row->source_stages;
    barriers.second_destinations |= row->destination_stages;
    // The new image is discarded from UNDEFINED into a copy target; the old one leaves its current
    // layout to be read.
    barriers.first_images.push_back(gfx_vk_whole_image_barrier(
        new_image, aspect, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT));
    barriers.first_images.push_back(gfx_vk_whole_image_barrier(image->image(), aspect, layout,
                                                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                               row->source_access, VK_ACCESS_TRANSFER_READ_BIT));
    // After the copies both images go to the old image's layout, so users see the new image just
    // as they saw the old one.
    barriers.second_images.push_back(gfx_vk_whole_image_barrier(image->image(), aspect,
                                                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout,
                                                                VK_ACCESS_TRANSFER_READ_BIT, row->destination_access));
    barriers.second_images.push_back(gfx_vk_whole_image_barrier(new_image, aspect,
                                                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, layout,
                                                                VK_ACCESS_TRANSFER_WRITE_BIT, row->destination_access));
    return true;
}

// Makes and binds a new buffer for the proposed destination and returns it; the old buffer is kept
// for end_pass to destroy.
VkBuffer gfx_vk_memory_defragmenter::plan_buffer_move(gfx_vk_alloc_move& proposed,
                                                      const VkBufferCreateInfo& create_info, VkBuffer old_buffer,
                                                      pass_barriers& barriers)
{
    VkBuffer new_buffer = VK_NULL_HANDLE;
    gfx_vk_check_result_at(
            vkCreateBuffer(m_device.get_device(), &create_info, g_vk_allocation_callbacks, &new_buffer),
            "vkCreateBuffer(m_device->get_device(), &create_info, g_vk_allocation_callbacks, &new_buffer)",
            gfx_vk_source_path(__FILE__), __LINE__);
    m_controller.allocator().bind_buffer(proposed.destination, new_buffer);
    proposed.operation = gfx_vk_alloc_move_operation::copy;
    m_to_delete_buffers.push_back(old_buffer);
    // Buffers have no layout masks, so the barriers cover every stage: bottom of pipe before the
    // copy and top of pipe after it.
    barriers.first_sources |= VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    barriers.second_destinations |= VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    barriers.second_memory.srcAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT;
    barriers.second_memory.dstAccessMask |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barriers.buffer_moved = true;
    return new_buffer;
}

// Decides each proposed move (copy or ignore), which the allocator reads back in end_pass, then
// records one barrier, every copy and another barrier.
void gfx_vk_memory_defragmenter::record_moves(VkCommandBuffer commands)
{
    pass_barriers barriers;
    for (gfx_vk_alloc_move& proposed : m_pass) {
        auto found = m_resource_map.find(proposed.source);
        // A move of memory that fill did not register is refused.
        if (found == m_resource_map.end()) {
            proposed.operation = gfx_vk_alloc_move_operation::ignore;
            continue;
        }
        entry& resource = found->second;
        // Named by a static descriptor set written since the registration.
        if (resource.owner->is_named_by_static_set()) {
            proposed.operation = gfx_vk_alloc_move_operation::ignore;
            continue;
        }
        // An entry holds exactly one of image, static buffer or managed buffer.
        if (resource.image) {
            if (!plan_image_move(proposed, resource, barriers))
                proposed.operation = gfx_vk_alloc_move_operation::ignore;
        } else if (gfx_vk_buffer_static* buffer = resource.static_buffer) {
            VkBuffer moved = plan_buffer_move(proposed, buffer->buffer_create_info(), buffer->vk_buffer(), barriers);
            m_moves.push_back({&resource, moved, VK_NULL_HANDLE, proposed.source});
            // Earlier reads and writes of a static buffer must end before the transfer writes.
            barriers.first_memory.srcAccessMask |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
            barriers.first_memory.dstAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT;
        } else {
            gfx_vk_managed_buffer* managed = resource.managed_buffer;
            VkBuffer moved = plan_buffer_move(proposed, managed->device_copy_create_info(), managed->device_buffer(),
                                              barriers);
            m_moves.push_back({&resource, moved, VK_NULL_HANDLE, proposed.source});
            // Managed buffers add only destination access bits to the first barrier.
            barriers.first_memory.dstAccessMask |=
                    VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        }
    }
    // Nothing accepted in this pass: no barriers and no copies are recorded.
    if (!barriers.buffer_moved && barriers.first_images.empty())
        return;
    // One barrier before every copy of the pass and one after them.
    const std::uint32_t memory_count = barriers.buffer_moved ? 1 : 0;
    // The global memory barrier is passed only when a buffer moves (memory_count 1), otherwise 0.
    vkCmdPipelineBarrier(commands, barriers.first_sources, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, memory_count,
                         &barriers.first_memory, 0, nullptr, static_cast<std::uint32_t>(barriers.first_images.size()),
                         barriers.first_images.data());
    // m_moves holds exactly this pass's moves, since swap_moved clears it after each pass.
    for (const move& moved : m_moves) {
        if (gfx_vk_image* image = moved.resource->image) {
            const VkImageCreateInfo info = gfx_vk_image_create_info(image->description(), m_device);
            // The whole mip chain over all layers, rebuilt from the image's description with its
            // own aspect mask.
            std::vector<VkImageCopy> regions = gfx_vk_mip_chain_copy_regions(info, image->aspect_mask());
            vkCmdCopyImage(commands, image->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, moved.new_image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<std::uint32_t>(regions.size()),
                           regions.data());
            continue;
        }
        VkBuffer old_buffer = moved.resource->static_buffer ? moved.resource->static_buffer->vk_buffer()
                                                            : moved.resource->managed_buffer->device_buffer();
        const std::uint64_t size = moved.resource->static_buffer ? moved.resource->static_buffer->get_size()
                                                                 : moved.resource->managed_buffer->get_size();
        // The whole buffer, from offset 0 in the old buffer to offset 0 in the new one.
        VkBufferCopy region{0, 0, size};
        vkCmdCopyBuffer(commands, old_buffer, moved.new_buffer, 1, &region);
    }
    // Transfer writes become visible to whatever stages the moved resources are used in
    // afterwards.
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, barriers.second_destinations, 0, memory_count,
                         &barriers.second_memory, 0, nullptr, static_cast<std::uint32_t>(barriers.second_images.size()),
                         barriers.second_images.data());
}

// Runs on the main thread once the copies have completed; from here on, new work uses the new
// handles.
void gfx_vk_memory_defragmenter::swap_moved()
{
    // The copies are done, so the command buffer is no longer needed.
    m_command_buffer.reset();
    for (const move& moved : m_moves) {
        const entry& resource = *moved.resource;
        if (resource.image)
            resource.image->replace_image(moved.new_image);
        else if (resource.static_buffer)
            resource.static_buffer->replace_buffer(moved.new_buffer);
        else
            resource.managed_buffer->replace_device_buffer(moved.new_buffer);
        // Kept until end_pass, which refreshes each moved allocation's information after the
        // allocator has moved it.
        m_moved.push_back(moved.allocation);
    }
    // Views still name the old images, so they are remade whenever anything moved.
    if (!m_moves.empty())
        refresh_views();
    m_moves.clear();
    // The old handles stay until two more frames have begun and the queues
    // have finished what was recorded with them: a deferred release ends the
    // pass.
    m_device.when_frame_reached(m_device.get_frame_counter() + 2,
                                UTL_make_continuation(job_system::ctx_main_thread, [this] {
                                    gfx_vk_deferred_release_function(&m_device, [this] { end_pass(); }, {});
                                }));
}

// Gives the pass, with its copy or ignore decisions, back to the allocator, then refreshes the
// moved resources' allocation information and destroys the old handles.
void gfx_vk_memory_defragmenter::end_pass()
{
    // VK_SUCCESS here ends the defragmentation; any other result goes on to the next pass.
    VkResult result = m_defragmentation->end_pass(m_pass);
    m_pass.clear();
    // The moved allocations now lie at their new places.
    for (gfx_vk_alloc_allocation allocation : m_moved) {
        // at() requires every moved allocation to be in the map under its source handle, as
        // registered by fill.
        entry& resource = m_resource_map.at(allocation);
        if (resource.image)
            resource.image->allocation()->refresh_page_info();
        else if (resource.static_buffer)
            resource.static_buffer->refresh_allocation_info();
        else
            resource.managed_buffer->refresh_device_allocation();
    }
    m_moved.clear();
    VkDevice device = m_device.get_device();
    for (VkImageView view : m_to_delete_image_views)
        vkDestroyImageView(device, view, g_vk_allocation_callbacks);
    for (VkImage image : m_to_delete_images)
        vkDestroyImage(device, image, g_vk_allocation_callbacks);
    for (VkBuffer buffer : m_to_delete_buffers)
        vkDestroyBuffer(device, buffer, g_vk_allocation_callbacks);
    m_to_delete_image_views.clear();
    m_to_delete_images.clear();
    m_to_delete_buffers.clear();
    if (result == VK_SUCCESS)
        finish();
    else
        next_pass();
}

// Runs under the resource-pool lock and remakes every texture view in the pool; views whose image
// did not move are also asked to refresh.
void gfx_vk_memory_defragmenter::refresh_views()
{
    // A view's old VkImageView goes to the device's deferred release when the
    // view is made again, which waits for the queues as the old images do.
    gfx_vk_resource_pool& pool = m_device.resource_pool();
    UTL_spin_lock_guard guard(&pool.lock());
    for (gfx_object* object : pool.objects(gfx_vk_pool_list::texture_views))
        if (auto* view = dynamic_cast<gfx_vk_texture_view*>(object))
            view->refresh_moved_image();
}

// Reached from start, next_pass or end_pass; it also runs at shut-down, when the ongoing pass ends
// and no other follows.
void gfx_vk_memory_defragmenter::finish()
{
    // Dropping the defragmentation object closes it in the allocator before the holds and
    // references go.
    m_defragmentation.reset();
    // Lets go of every managed buffer whose hold fill obtained.
    for (gfx_vk_managed_buffer* managed : m_held)
        managed->end_defragmentation();
    m_held.clear();
    // Balances each retain in register_allocation.
    for (gfx_object* object : m_resources)
        gfx_object::release(object);
    m_resources.clear();
    m_allocations.clear();
    m_resource_map.clear();
    // After this the continuation from install deletes the defragmenter, so no member may be used
    // after this call.
    mark_done();
}
