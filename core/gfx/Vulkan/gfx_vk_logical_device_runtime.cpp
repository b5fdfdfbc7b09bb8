// The Vulkan device while the program runs: per-thread state, the frame
// boundary, polling and idling, and the saving of the validation cache.
#include "core/gfx/Vulkan/gfx_vk_alloc_vulkan_memory.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/types/app_info.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* device_source = "core/gfx/Vulkan/gfx_vk_logical_device";

} // namespace

gfx_vk_thread_state* gfx_vk_logical_device::thread_state() const
{
    return static_cast<gfx_vk_thread_state*>(UTL_tls_get(m_thread_slot));
}

std::size_t gfx_vk_logical_device::thread_state_count()
{
    UTL_spin_lock_guard guard(&m_thread_state_lock);
    return m_thread_states.size();
}

gfx_vk_thread_state* gfx_vk_logical_device::make_thread_state()
{
    std::size_t families = 0;
    for (const gfx_vk_queue_family& family : m_physical_device.queue_families())
        families = std::max<std::size_t>(families, family.family_index + 1);
    auto maker = [this](bool host_written) {
        return [this, host_written](std::uint32_t usage) { return make_buffer_allocator(usage, host_written); };
    };
    m_thread_states.push_back(std::make_unique<gfx_vk_thread_state>(this, families, maker(true), maker(false)));
    return m_thread_states.back().get();
}

void gfx_vk_logical_device::make_current()
{
    UTL_spin_lock_guard guard(&m_thread_state_lock);
    gfx_logical_device::make_current();
    // A thread made current again keeps its state: a second record would be
    // left behind by the one clear_current of the thread.
    gfx_vk_thread_state* state = thread_state();
    if (!state) {
        state = make_thread_state();
        UTL_tls_set(m_thread_slot, state);
    }
    // Every thread starts with the allocators of vertex, index and storage data.
    constexpr std::uint32_t vertex_index_storage = 7;
    state->allocators.get_streaming_buffer_allocator(vertex_index_storage);
    state->allocators.get_buffer_allocator(vertex_index_storage);
}

void gfx_vk_logical_device::clear_current()
{
    std::unique_ptr<gfx_vk_thread_state> removed;
    {
        UTL_spin_lock_guard guard(&m_thread_state_lock);
        gfx_vk_thread_state* state = thread_state();
        UTL_tls_set(m_thread_slot, nullptr);
        auto it = std::find_if(m_thread_states.begin(), m_thread_states.end(),
                               [state](const auto& record) { return record.get() == state; });
        if (it != m_thread_states.end()) {
            removed = std::move(*it);
            m_thread_states.erase(it);
        }
        gfx_logical_device::clear_current();
    }
    // The allocators give their blocks back outside the lock.
    removed.reset();
}

void gfx_vk_logical_device::begin_frame()
{
    for (gfx_vk_queue* queue : m_queue_list)
        queue->retire_completed();
    flush_sparse_binds();
    m_resource_pool.release_pending_objects();
    m_resource_pool.run_frame_maintenance();
    m_managed_buffers->update();
    if (m_memory_controller) {
        m_memory_controller->refresh_budget();
        m_memory_controller->check_budgets();
        m_memory_controller->update_budget();
    }
    gfx_logical_device::begin_frame();
}

void gfx_vk_logical_device::end_frame()
{
    {
        // Under the lock: a thread entering or leaving meanwhile would change
        // the list being walked.
        UTL_spin_lock_guard guard(&m_thread_state_lock);
        for (const auto& state : m_thread_states)
            state->allocators.recycle_blocks();
    }
    gfx_logical_device::end_frame();
}

void gfx_vk_logical_device::poll()
{
    if (m_transfer_coordinator)
        m_transfer_coordinator->flush();
    for (gfx_vk_queue* queue : m_queue_list)
        queue->retire_completed();
    m_resource_pool.release_pending_objects();
}

bool gfx_vk_logical_device::is_idle()
{
    if (m_transfer_coordinator && m_transfer_coordinator->has_pending_transfers())
        return false;
    return std::none_of(m_queue_list.begin(), m_queue_list.end(),
                        [](gfx_vk_queue* queue) { return queue->has_submitted_command_buffer(); });
}

void gfx_vk_logical_device::wait_idle()
{
    wait_idle_and_run([] {});
}

void gfx_vk_logical_device::finish_deferred_releases()
{
    // Each round may free objects whose handles go to new releases: the
    // pending objects of the resource pool, the command buffers that complete
    // (their probes pass only at the retire after the one that completed
    // them), the releases asked off the main thread that wait on its run
    // loop. Go round until the GPU is idle and nothing is left anywhere.
    // A defragmentation under way ends after its pass, whose old handles wait
    // for frames that no longer come: it is finished and freed here too.
    if (m_memory_controller)
        m_memory_controller->stop_defragmenter();
    end_frames_for_good();
    auto defragmenting = [this] { return m_memory_controller && m_memory_controller->is_busy(); };
    do {
        wait_idle();
        for (gfx_vk_queue* queue : m_queue_list) {
            queue->retire_completed();
            queue->retire_completed();
        }
        m_resource_pool.release_pending_objects();
        // The main thread helps: it runs the posted releases and, beside the
        // workers, the released ones.
        UTL_help_until([this] { return m_posted_releases.none() && m_deferred_releases.none(); });
        if (m_memory_controller)
            m_memory_controller->wait_for_background_jobs();
        // The defragmenter's steps on the main thread wait in the run loop.
        while (defragmenting() && UTL_runloop_run_one()) {
        }
    } while (!is_idle() || m_resource_pool.pending_count() != 0 || defragmenting());
}

void gfx_vk_logical_device::wait_idle_and_run(const std::function<void()>& function)
{
    flush_sparse_binds();
    for (gfx_vk_queue* queue : m_queue_list)
        queue->wait_idle();
    gfx_vk_fence_batch batch;
    auto unlock_all = [this] {
        for (gfx_vk_queue* queue : m_queue_list)
            queue->lock().unlock();
    };
    for (;;) {
        if (m_transfer_coordinator)
            m_transfer_coordinator->flush();
        for (gfx_vk_queue* queue : m_queue_list) {
            queue->lock().lock();
            queue->wait_idle_locked(batch);
        }
        // A flush may have enqueued more transfers: flush again until one
        // leaves nothing pending.
        if (!m_transfer_coordinator || !m_transfer_coordinator->has_pending_transfers())
            break;
        unlock_all();
        batch.finish();
    }
    gfx_vk_check_result(vkDeviceWaitIdle(m_device));
    m_resource_pool.release_pending_objects();
    function();
    unlock_all();
    batch.finish();
}

void gfx_vk_logical_device::flush_sparse_binds()
{
    if (!m_sparse_bindings)
        return;
    for (gfx_vk_queue* queue : m_queue_list) {
        UTL_spin_lock_guard guard(&queue->lock());
        queue->submit_sparse_binds();
    }
}

void gfx_vk_logical_device::bind_buffer_pages(gfx_object* resource, const gfx_vk_allocation& allocation,
                                              VkBuffer buffer)
{
    UTL_small_vector<VkSparseMemoryBind, 8> binds = gfx_vk_sparse_memory_binds(allocation);
    for (gfx_vk_queue* queue : m_sparse_queues)
        queue->bind_sparse(resource, buffer, binds.begin(), static_cast<std::uint32_t>(binds.size()));
}

void gfx_vk_logical_device::bind_image_pages(gfx_object* resource, const gfx_vk_allocation& allocation, VkImage image)
{
    UTL_small_vector<VkSparseMemoryBind, 8> binds = gfx_vk_sparse_memory_binds(allocation);
    for (gfx_vk_queue* queue : m_sparse_queues)
        queue->bind_sparse(resource, image, binds.begin(), static_cast<std::uint32_t>(binds.size()));
}

void gfx_vk_logical_device::when_sparse_binds_flushed(std::function<void()> then)
{
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    for (gfx_vk_queue* queue : m_sparse_queues) {
        UTL_spin_lock_guard guard(&queue->lock());
        queue->binds_flushed()->add_continuation(group->as_continuation());
    }
    group->add_continuation(UTL_make_continuation(job_system::ctx_immediate, std::move(then)));
}

void gfx_vk_logical_device::save_validation_cache()
{
    if (m_validation_cache == VK_NULL_HANDLE)
        return;
    std::size_t size = 0;
    gfx_vk_check_result(vkGetValidationCacheDataEXT(m_device, m_validation_cache, &size, nullptr));
    if (size == 0)
        return;
    std::vector<std::uint8_t> bytes(size);
    gfx_vk_check_result(vkGetValidationCacheDataEXT(m_device, m_validation_cache, &size, bytes.data()));
    bytes.resize(size);
    std::string cache_folder = FILE_get_os_dir(FILE_dir_local_app_data) + get_app_info().shader_cache_folder;
    std::string folder = cache_folder + "vulkan/";
    // The folders above may not exist yet on a first run.
    FILE_make_dir_tree(cache_folder);
    FILE_make_dir(folder);
    char path[1024];
    std::snprintf(path, sizeof path, "%svalidation.pipeline", folder.c_str());
    // A cache that cannot be written is only slower at the next start.
    const char* data = reinterpret_cast<const char*>(bytes.data());
    FILE_write_file(path, data, data + bytes.size());
}

void gfx_vk_logical_device::set_memory_controller(gfx_memory_controller* controller)
{
    gfx_logical_device::set_memory_controller(controller);
    if (m_memory_controller)
        m_memory_controller->attach_buffer_policy(controller);
}

gfx_memory_controller* gfx_vk_logical_device::get_memory_controller()
{
    return m_memory_controller ? m_memory_controller->get_front_end() : gfx_logical_device::get_memory_controller();
}

void gfx_vk_logical_device::save_memory_report()
{
    if (m_memory_controller)
        m_memory_controller->save_memory_report();
}

gfx_object_handle<gfx_perf_report> gfx_vk_logical_device::create_memory_report()
{
    if (!m_memory_controller)
        return {};
    return m_memory_controller->create_memory_report();
}

// The first candidate that can be a render target, asked again on every
// call; none is a failed assertion with `message`.
gfx_render_surface_format gfx_vk_logical_device::pick_depth_format(std::span<const gfx_render_surface_format> candidates,
                                                                   const char* message)
{
    gfx_render_surface_format format = pick_format(candidates, gfx_texture_capability::render_target);
    if (format == gfx_render_surface_format::none)
        gfx_assert_msg("format != gfx_render_surface_format::none", device_source, __LINE__, "%s", message);
    return format;
}

gfx_render_surface_format gfx_vk_logical_device::get_depth_format()
{
    const gfx_render_surface_format candidates[] = {gfx_render_surface_format::depth32f,
                                                    gfx_render_surface_format::depth24};
    return pick_depth_format(candidates, "Couldn't find a suitable depth format");
}

gfx_render_surface_format gfx_vk_logical_device::get_depth_stencil_format()
{
    const gfx_render_surface_format candidates[] = {gfx_render_surface_format::depth32f_stencil8,
                                                    gfx_render_surface_format::depth24_stencil8};
    return pick_depth_format(candidates, "Couldn't find a suitable depth stencil format");
}

gfx_vk_memory_device::facts gfx_vk_logical_device::memory_facts()
{
    facts f;
    f.device = m_device;
    f.memory_properties = m_memory_properties;
    f.buffer_image_granularity = m_physical_device.properties().limits.bufferImageGranularity;
    f.non_coherent_atom_size = m_physical_device.properties().limits.nonCoherentAtomSize;
    f.sparse_bindings = m_sparse_bindings;
    f.sparse_page_size = m_sparse_bindings ? static_cast<VkDeviceSize>(probe_sparse_page_size()) : 0;
    f.pageable_device_local_memory = m_pageable_memory;
    return f;
}

std::unique_ptr<gfx_vk_alloc_device_memory> gfx_vk_logical_device::make_allocator_memory()
{
    gfx_vk_alloc_vulkan_memory::options chosen;
    chosen.device_addresses = m_enabled_features.v12.bufferDeviceAddress;
    chosen.memory_budget = has_extension("VK_EXT_memory_budget");
    return std::make_unique<gfx_vk_alloc_vulkan_memory>(m_physical_device.get_device(), m_device, chosen);
}
