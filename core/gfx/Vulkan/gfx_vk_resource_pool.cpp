/*
 * Tracks the device's live textures, texture views and buffers in three lists, defers their
 * deletion through a pending list, and runs the per-frame maintenance of the registered descriptor
 * containers. register_object adds an object; may_delete_now, asked when its last reference goes,
 * moves it to m_pending instead of letting it be deleted; release_pending_objects later releases
 * the ones nobody took again. Every list is changed under m_lock, while release_pending_objects
 * drops references outside it.
 */
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"

#include <algorithm>

UTL_named_var gfx_vk_descriptors_dynamic_average_usage("gfx/vulkan/descriptors/dynamic/average_usage", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_dynamic_average_working_set("gfx/vulkan/descriptors/dynamic/average_working_set", 0,
                                                             0.0f);
UTL_named_var gfx_vk_descriptors_static_sets_free("gfx/vulkan/descriptors/static/sets/free", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_static_sets_allocated("gfx/vulkan/descriptors/static/sets/allocated", 0, 0.0f);

const UTL_profiler_zone gfx_vk_zone_pool_fill_defrag{1, UTL_pfx_gfx, "Resource Pool Fill Defrag"};
const UTL_profiler_zone gfx_vk_zone_pool_maintenance{0, UTL_pfx_gfx, "Resource Pool Maintenance"};

namespace {

// Removes the first match by moving the last element into its place; order is not kept and an
// object that is not found is ignored.
void swap_remove(std::vector<gfx_object*>& list, gfx_object* object)
{
    auto it = std::find(list.begin(), list.end(), object);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
}

} // namespace

gfx_vk_resource_pool::~gfx_vk_resource_pool()
{
    // Each pending entry holds one reference, and the destructor drops it whatever other holders
    // remain.
    for (gfx_object* object : m_pending)
        gfx_object::release(object);
}

void gfx_vk_resource_pool::register_object(gfx_vk_pool_list list, gfx_object* object, bool& registered)
{
    UTL_spin_lock_guard guard(&m_lock);
    m_lists[static_cast<int>(list)].push_back(object);
    registered = true;
}

bool gfx_vk_resource_pool::may_delete_now(gfx_vk_pool_list list, gfx_object* object, bool& registered)
{
    // The flag is cleared before queueing, so an object that reaches this call again is not queued
    // a second time but deleted at once.
    if (!registered)
        return true;
    registered = false;
    UTL_spin_lock_guard guard(&m_lock);
    m_pending.push_back(object);
    swap_remove(m_lists[static_cast<int>(list)], object);
    return false;
}

void gfx_vk_resource_pool::release_pending_objects()
{
    std::vector<gfx_object*> pending;
    {
        UTL_spin_lock_guard guard(&m_lock);
        // Swapping the list out under the lock means the releases below do not hold the pool's
        // spin lock.
        pending.swap(m_pending);
    }
    // Somebody may have taken a new reference meanwhile: such objects wait
    // for a later pass.
    for (std::size_t i = 0; i < pending.size();) {
        // A count of 1 means only the pending list's reference is left; an object with a count of
        // 2 waits for the next pass.
        if (pending[i]->reference_count() == 1) {
            gfx_object::release(pending[i]);
            pending[i] = pending.back();
            pending.pop_back();
        } else {
            ++i;
        }
    }
    if (pending.empty())
        return;
    // Survivors are appended after whatever was queued meanwhile instead of replacing it.
    UTL_spin_lock_guard guard(&m_lock);
    m_pending.insert(m_pending.end(), pending.begin(), pending.end());
}

void gfx_vk_resource_pool::add_frame_maintained(gfx_vk_frame_maintained* container)
{
    UTL_spin_lock_guard guard(&m_lock);
    m_maintained.push_back(container);
}

void gfx_vk_resource_pool::remove_frame_maintained(gfx_vk_frame_maintained* container)
{
    UTL_spin_lock_guard guard(&m_lock);
    m_maintained.erase(std::remove(m_maintained.begin(), m_maintained.end(), container), m_maintained.end());
}

void gfx_vk_resource_pool::run_frame_maintenance()
{
    UTL_profiler_zone_scope zone(&gfx_vk_zone_pool_maintenance);
    // Statistics are zeroed under the lock, then each container adds its figures for this frame.
    UTL_spin_lock_guard guard(&m_lock);
    gfx_vk_descriptors_dynamic_average_usage.set(0.0f);
    gfx_vk_descriptors_dynamic_average_working_set.set(0.0f);
    gfx_vk_descriptors_static_sets_free.set(0.0f);
    gfx_vk_descriptors_static_sets_allocated.set(0.0f);
    for (gfx_vk_frame_maintained* container : m_maintained)
        container->run_frame_maintenance();
}

std::size_t gfx_vk_resource_pool::pending_count()
{
    UTL_spin_lock_guard guard(&m_lock);
    return m_pending.size();
}
