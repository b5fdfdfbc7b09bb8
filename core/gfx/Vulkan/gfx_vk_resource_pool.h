#pragma once
// The device's registry of live Vulkan buffers, textures and texture views,
// and their pending release. A registered object whose last reference goes
// is not deleted at once: its may_delete_now puts it on the pending-release
// list, and the device's next maintenance pass (begin_frame, poll,
// wait_idle) deletes it, which hands its handles to a deferred release.
// The pool also keeps the descriptor pool containers that begin_frame
// maintains, with the descriptor statistics they add to.
//
// Threads: any thread registers and releases; the lists are guarded by the
// pool's spin lock, and objects are deleted outside it, on the thread that
// runs the maintenance pass.
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_semaphore.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_profiler.h"

#include <cstddef>
#include <vector>

// Per-frame statistics of the descriptor pool containers, reset by every
// begin_frame before the containers add their figures.
extern UTL_named_var gfx_vk_descriptors_dynamic_average_usage;       // "gfx/vulkan/descriptors/dynamic/average_usage"
extern UTL_named_var gfx_vk_descriptors_dynamic_average_working_set; // ".../dynamic/average_working_set"
extern UTL_named_var gfx_vk_descriptors_static_sets_free;            // ".../static/sets/free"
extern UTL_named_var gfx_vk_descriptors_static_sets_allocated;       // ".../static/sets/allocated"

// The profiler zones of the pool's two passes, in the gfx domain: the
// defragmenter filling its list of movable resources from the pool (flag 1)
// and the per-frame maintenance (flag 0). Static records, not in the
// profiler's registry.
extern const UTL_profiler_zone gfx_vk_zone_pool_fill_defrag;  // "Resource Pool Fill Defrag"
extern const UTL_profiler_zone gfx_vk_zone_pool_maintenance; // "Resource Pool Maintenance"

// A descriptor pool container as begin_frame sees it: its per-frame
// maintenance, run under the resource pool's lock.
class gfx_vk_frame_maintained {
public:
    virtual void run_frame_maintenance() = 0;

protected:
    ~gfx_vk_frame_maintained() = default;
};

enum class gfx_vk_pool_list : int {
    textures = 0,
    texture_views = 1,
    buffers = 2,
};

class gfx_vk_resource_pool {
public:
    gfx_vk_resource_pool() = default;
    // Objects still pending are released (the device is going away).
    ~gfx_vk_resource_pool();
    gfx_vk_resource_pool(const gfx_vk_resource_pool&) = delete;
    gfx_vk_resource_pool& operator=(const gfx_vk_resource_pool&) = delete;

    // Registers a live object in its list and sets its registered flag.
    void register_object(gfx_vk_pool_list list, gfx_object* object, bool& registered);
    // The pending-release step of a registered kind's may_delete_now, asked
    // with the last reference taken back: true for an unregistered object
    // (delete it now); otherwise the object leaves its list, its reference
    // moves to the pending-release list, and the answer is false.
    bool may_delete_now(gfx_vk_pool_list list, gfx_object* object, bool& registered);
    // Releases the pending objects nobody took again; the others stay pending.
    void release_pending_objects();

    void add_frame_maintained(gfx_vk_frame_maintained* container);
    void remove_frame_maintained(gfx_vk_frame_maintained* container);
    // The descriptor statistics set to 0, then every container's maintenance.
    void run_frame_maintenance();

    UTL_spin_lock& lock() { return m_lock; }
    // Under lock(): the registered objects of a list, in no particular order.
    const std::vector<gfx_object*>& objects(gfx_vk_pool_list list) const { return m_lists[static_cast<int>(list)]; }
    std::size_t pending_count();

private:
    UTL_spin_lock m_lock;
    std::vector<gfx_object*> m_lists[3];
    std::vector<gfx_object*> m_pending; // one reference each
    std::vector<gfx_vk_frame_maintained*> m_maintained;
};
