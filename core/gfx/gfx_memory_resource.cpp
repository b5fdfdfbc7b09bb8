/*
 * Keeps a process-wide set of live memory resources: each constructor adds itself and each
 * destructor removes itself under one spin lock, which the visit and count functions take too.
 */
#include "core/gfx/gfx_memory_resource.h"

#include "core/thread/UTL_semaphore.h"

#include <unordered_set>

namespace {

struct resource_registry {
    UTL_spin_lock lock;
    std::unordered_set<const gfx_memory_resource*> live;
};

// Made on first use and never destroyed, so that resources destroyed while
// static objects go away still find it.
resource_registry& registry()
{
    static auto* instance = new resource_registry;
    return *instance;
}

} // namespace

gfx_memory_resource::gfx_memory_resource(gfx_logical_device* device, std::string name, const void* owner,
                                         gfx_memory_region region, gfx_memory_kind kind)
    : gfx_resource(device, std::move(name)), m_owner(owner), m_region(region), m_kind(kind)
{
    resource_registry& r = registry();
    UTL_spin_lock_guard guard(&r.lock);
    // Registered in the constructor, so a visit can see a resource whose address and size are not
    // set yet.
    r.live.insert(this);
}

gfx_memory_resource::~gfx_memory_resource()
{
    resource_registry& r = registry();
    UTL_spin_lock_guard guard(&r.lock);
    r.live.erase(this);
}

void gfx_visit_memory_resources(const std::function<void(const gfx_memory_resource&)>& visit)
{
    resource_registry& r = registry();
    UTL_spin_lock_guard guard(&r.lock);
    // An unordered set: the visit order follows the hashing of addresses, not the order of
    // creation.
    for (const gfx_memory_resource* resource : r.live)
        visit(*resource);
}

std::size_t gfx_memory_resource_count()
{
    resource_registry& r = registry();
    UTL_spin_lock_guard guard(&r.lock);
    return r.live.size();
}
