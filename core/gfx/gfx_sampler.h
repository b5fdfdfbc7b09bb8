#pragma once
// Samplers and the device's sampler cache. A sampler is made once per
// distinct description and shared: the cache keeps one reference on each, so
// cached samplers live as long as the device.
//
// Threads: samplers are made on any thread; the cache is shared by all
// threads under its spin lock. Reference counts are atomic.
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_desc.h"
#include "core/platform/UTL_spin_lock.h"

#include <cstddef>
#include <unordered_map>

class gfx_sampler : public gfx_resource {
public:
    // The backend makes the native sampler.
    gfx_sampler(gfx_logical_device* device, const gfx_sampler_desc& desc)
        : gfx_resource(device, "sampler"), m_desc(desc)
    {
    }

    const gfx_sampler_desc& get_desc() const { return m_desc; }

private:
    gfx_sampler_desc m_desc;
};

// Hash over all nine fields of a description (floats by their bits).
struct gfx_sampler_desc_hash {
    std::size_t operator()(const gfx_sampler_desc& desc) const;
};

class gfx_sampler_cache {
public:
    gfx_sampler_cache() = default;
    gfx_sampler_cache(const gfx_sampler_cache&) = delete;
    gfx_sampler_cache& operator=(const gfx_sampler_cache&) = delete;

    // A new reference to the sampler cached for an equal description, or none.
    gfx_object_handle<gfx_sampler> find(const gfx_sampler_desc& desc);
    // Caches the sampler under its own description with one reference of the
    // cache's. When an equal description is cached already the old entry
    // stays (the first insertion wins): false.
    bool add(gfx_sampler* sampler);
    std::size_t size();
    // Drops the cache's references (a device that goes away first lets go of
    // the samplers it made).
    void clear();

private:
    UTL_spin_lock m_lock;
    std::unordered_map<gfx_sampler_desc, gfx_object_handle<gfx_sampler>, gfx_sampler_desc_hash> m_samplers;
};
