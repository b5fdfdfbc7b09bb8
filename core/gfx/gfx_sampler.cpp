/*
 * Hashes sampler descriptions and caches one sampler per distinct description. create_sampler
 * looks in the cache first and asks make_sampler for a new sampler only on a miss, then offers it
 * to the cache. Every cache access takes the spin lock, and references the cache lets go of are
 * released after the lock is freed.
 */
#include "core/gfx/gfx_sampler.h"

#include "core/gfx/gfx_device_factories.h"

#include <bit>
#include <cstdint>

std::size_t gfx_sampler_desc_hash::operator()(const gfx_sampler_desc& desc) const
{
    // 64-bit FNV-1a over the nine 32-bit words; -0.0 hashes as 0.0, which
    // it equals.
    auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value); };
    const std::uint32_t words[9] = {desc.min_filter,
                                    desc.mag_filter,
                                    desc.edge_u,
                                    desc.edge_v,
                                    desc.edge_w,
                                    desc.compare,
                                    bits(desc.max_anisotropy),
                                    bits(desc.min_lod),
                                    bits(desc.max_lod)};
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint32_t word : words) {
        for (int byte = 0; byte < 4; ++byte) {
            // Bytes of each word go in lowest first; every byte is XORed in and then multiplied by
            // the prime.
            hash ^= (word >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    return static_cast<std::size_t>(hash);
}

gfx_object_handle<gfx_sampler> gfx_sampler_cache::find(const gfx_sampler_desc& desc)
{
    UTL_spin_lock_guard guard(&m_lock);
    auto found = m_samplers.find(desc);
    if (found == m_samplers.end())
        return {};
    return found->second;
}

bool gfx_sampler_cache::add(gfx_sampler* sampler)
{
    gfx_object::retain(sampler);
    // Declared before the guard, so it is destroyed after the guard releases the lock when
    // try_emplace does not take it.
    gfx_object_handle<gfx_sampler> reference(sampler); // dropped after the lock when not taken
    UTL_spin_lock_guard guard(&m_lock);
    return m_samplers.try_emplace(sampler->get_desc(), std::move(reference)).second;
}

std::size_t gfx_sampler_cache::size()
{
    UTL_spin_lock_guard guard(&m_lock);
    return m_samplers.size();
}

gfx_object_handle<gfx_sampler> gfx_sampler_factory::create_sampler(const gfx_sampler_desc& desc)
{
    if (gfx_object_handle<gfx_sampler> cached = m_sampler_cache.find(desc))
        return cached;
    gfx_object_handle<gfx_sampler> sampler = make_sampler(desc);
    // Two threads missing at once both make a sampler; the first add wins, and the other caller
    // still returns its own uncached sampler.
    m_sampler_cache.add(sampler.get());
    return sampler;
}

void gfx_sampler_cache::clear()
{
    decltype(m_samplers) samplers;
    {
        UTL_spin_lock_guard guard(&m_lock);
        // The swapped-out map is destroyed at the end of the function, outside the lock, so
        // samplers are released without the spin lock held.
        samplers.swap(m_samplers);
    }
}
