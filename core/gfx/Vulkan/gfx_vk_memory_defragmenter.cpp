#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_threadpool.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_memory_defragmenter";

void dispatch(int context, std::function<void()> work)
{
    job_system::dispatch(job_system::make_function_item(std::move(work)), context);
}

} // namespace

void gfx_vk_memory_defragmenter::install(gfx_vk_logical_device& device, gfx_vk_memory_controller& controller)
{
    controller.set_defragment_launcher([&device](gfx_vk_memory_controller& launched) {
        dispatch(job_system::ctx_background_back, [&device, &launched] {
            auto* defragmenter = new gfx_vk_memory_defragmenter(device, launched);
            defragmenter->fill(device.resource_pool());
            defragmenter->add_continuation(UTL_make_continuation(job_system::ctx_main_thread, [defragmenter, &launched] {
                delete defragmenter;
                launched.defragmentation_finished();
            }));
            defragmenter->start();
        });
    });
}

gfx_vk_memory_defragmenter::gfx_vk_memory_defragmenter(gfx_vk_logical_device& device,
                                                       gfx_vk_memory_controller& controller)
    : m_device(device), m_controller(controller)
{
}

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

void gfx_vk_memory_defragmenter::register_allocation(gfx_vk_alloc_allocation allocation, gfx_object* object,
                                                     entry resource)
{
    gfx_object::retain(object);
    m_resources.push_back(object);
    m_allocations.push_back(allocation);
    m_resource_map.emplace(allocation, resource);
}

void gfx_vk_memory_defragmenter::fill(gfx_vk_resource_pool& pool)
{
    UTL_spin_lock_guard guard(&pool.lock());
    for (gfx_object* object : pool.objects(gfx_vk_pool_list::buffers)) {
        auto* buffer = dynamic_cast<gfx_vk_buffer_static*>(object);
        gfx_vk_allocation* allocation = buffer ? buffer->movable_allocation() : nullptr;
        if (allocation != nullptr)
            register_allocation(allocation->pages[0], object, {buffer});
    }
}

void gfx_vk_memory_defragmenter::start()
{
    if (m_allocations.empty()) {
        mark_done();
        return;
    }
    gfx_vk_alloc_defrag_info info;
    info.max_bytes_per_pass = 0;
    info.max_allocations_per_pass = 32;
    m_defragmentation = m_controller.allocator().begin_defragmentation(info);
    if (!m_defragmentation) {
        finish();
        return;
    }
    dispatch(job_system::ctx_background_back, [this] { next_pass(); });
}

void gfx_vk_memory_defragmenter::next_pass()
{
    if (m_defragmentation->begin_pass(m_pass) == VK_SUCCESS) {
        finish();
        return;
    }
    dispatch(job_system::ctx_main_thread, [this] { record_pass(); });
}

void gfx_vk_memory_defragmenter::record_pass()
{
    gfx_vk_queue* root = m_device.generic_queue();
    gfx_vk_thread_state* state = m_device.thread_state();
    if (state == nullptr)
        gfx_assert_msg("state", source_name, __LINE__, "The defragmenter records on a thread the device knows");
    gfx_vk_command_pool_set*& pools = state->command_pools[root->get_queue_family_index()];
    if (pools == nullptr)
        pools = root->make_command_pool_set(0);
    auto* command_buffer = new gfx_vk_command_buffer(*pools, "Defragment");
    m_command_buffer = UTL_counted_handle<gfx_command_buffer>(command_buffer);
    command_buffer->begin();
    // The device has no asynchronous-compute sync point to wait on or signal
    // yet; the markers still name the steps for crash diagnostics.
    gfx_vk_record_marker(*command_buffer, "Defragment sync with async");
    gfx_vk_record_marker(*command_buffer, "Defragment Execute");
    record_moves(command_buffer->get_vk_command_buffer());
    gfx_vk_record_marker(*command_buffer, "Defragment signal async");
    gfx_vk_record_marker(*command_buffer, "Defragment end");
    command_buffer->end();
    command_buffer->add_continuation(UTL_make_continuation(job_system::ctx_main_thread, [this] { swap_moved(); }));
    command_buffer->submit_with(false);
}

void gfx_vk_memory_defragmenter::record_moves(VkCommandBuffer commands)
{
    VkDevice device = m_device.get_device();
    gfx_vk_alloc_allocator& allocator = m_controller.allocator();
    VkPipelineStageFlags first_sources = 0;
    VkPipelineStageFlags second_destinations = 0;
    VkMemoryBarrier first_memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    VkMemoryBarrier second_memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    bool buffer_moved = false;
    std::vector<VkBufferCopy> sizes;
    for (gfx_vk_alloc_move& proposed : m_pass) {
        auto found = m_resource_map.find(proposed.source);
        if (found == m_resource_map.end()) {
            proposed.operation = gfx_vk_alloc_move_operation::ignore;
            continue;
        }
        gfx_vk_buffer_static* buffer = found->second.static_buffer;
        VkBufferCreateInfo create_info = buffer->buffer_create_info();
        VkBuffer new_buffer = VK_NULL_HANDLE;
        gfx_vk_check_result(vkCreateBuffer(device, &create_info, g_vk_allocation_callbacks, &new_buffer));
        allocator.bind_buffer(proposed.destination, new_buffer);
        proposed.operation = gfx_vk_alloc_move_operation::copy;
        m_moves.push_back({&found->second, new_buffer, proposed.source});
        m_to_delete_buffers.push_back(buffer->vk_buffer());
        first_sources |= VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
        first_memory.srcAccessMask |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        first_memory.dstAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT;
        second_destinations |= VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
        second_memory.srcAccessMask |= VK_ACCESS_TRANSFER_WRITE_BIT;
        second_memory.dstAccessMask |= VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        buffer_moved = true;
    }
    if (!buffer_moved)
        return;
    // One barrier before every copy of the pass and one after them.
    vkCmdPipelineBarrier(commands, first_sources, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &first_memory, 0, nullptr, 0,
                         nullptr);
    for (const move& moved : m_moves) {
        gfx_vk_buffer_static* buffer = moved.resource->static_buffer;
        VkBufferCopy region{0, 0, buffer->get_size()};
        vkCmdCopyBuffer(commands, buffer->vk_buffer(), moved.new_buffer, 1, &region);
    }
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, second_destinations, 0, 1, &second_memory, 0,
                         nullptr, 0, nullptr);
}

void gfx_vk_memory_defragmenter::swap_moved()
{
    m_command_buffer.reset();
    for (const move& moved : m_moves) {
        moved.resource->static_buffer->replace_buffer(moved.new_buffer);
        m_moved.push_back(moved.allocation);
    }
    m_moves.clear();
    // The old handles stay until two more frames have begun and the queues
    // have finished what was recorded with them.
    m_device.when_frame_reached(
            m_device.get_frame_counter() + 2, UTL_make_continuation(job_system::ctx_main_thread, [this] {
                gfx_usage_probe_ref probe{job_system::ctx_background_back, gfx_usage_probe_actual::create(&m_device)};
                probe.then_release([this] { end_pass(); });
            }));
}

void gfx_vk_memory_defragmenter::end_pass()
{
    VkResult result = m_defragmentation->end_pass(m_pass);
    m_pass.clear();
    // The moved allocations now lie at their new places.
    for (gfx_vk_alloc_allocation allocation : m_moved) {
        entry& resource = m_resource_map.at(allocation);
        resource.static_buffer->refresh_allocation_info();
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

void gfx_vk_memory_defragmenter::finish()
{
    m_defragmentation.reset();
    for (gfx_object* object : m_resources)
        gfx_object::release(object);
    m_resources.clear();
    m_allocations.clear();
    m_resource_map.clear();
    mark_done();
}
