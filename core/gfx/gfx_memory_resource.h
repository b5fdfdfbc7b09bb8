#pragma once
// Every graphics object that owns GPU memory (buffers, textures, views,
// attachments, aliasing blocks) is a memory resource: it carries its
// memory's region, kind, GPU address and size, and is registered for its
// whole life in one process-wide registry from which memory reports are made.
//
// Threads: resources are made and destroyed on any thread; the registry's
// spin lock is the only lock. Address and size are set by the thread that
// creates the memory, before others read them.
#include "core/gfx/gfx_object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum gfx_memory_region : std::int32_t {
    gfx_memory_device = 0,
    gfx_memory_host = 1,
};

enum gfx_memory_kind : std::int32_t {
    gfx_memory_image = 0,
    gfx_memory_buffer = 1,
    gfx_memory_plugin_allocation = 2,
};

// What the device requires of the memory of an image or a buffer.
struct gfx_memory_requirements {
    std::uint64_t size = 0;
    std::uint64_t alignment = 1;
    std::uint32_t memory_type_bits = 0; // the memory types it may live in
};

class gfx_memory_resource : public gfx_resource {
public:
    // `owner` identifies the object on whose behalf the memory is held (or is
    // null); the graphics layer never dereferences it.
    gfx_memory_resource(gfx_logical_device* device, std::string name, const void* owner, gfx_memory_region region,
                        gfx_memory_kind kind);
    ~gfx_memory_resource() override;

    void set_address(std::uint64_t address) { m_address = address; }
    void set_memory_size(std::uint64_t bytes) { m_size = bytes; }
    // Resources whose memory moves between host and device (managed buffers)
    // follow it here; reports may read the region while it changes.
    void set_region(gfx_memory_region region) { m_region.store(region, std::memory_order_relaxed); }

    // Static descriptor sets that name this resource: they keep the handles
    // it had when they were written, so its memory must stay where it is
    // while any does (the memory defragmenter leaves it alone). Any thread.
    void add_static_set_use(int change) { m_static_set_uses.fetch_add(change, std::memory_order_acq_rel); }
    bool is_named_by_static_set() const { return m_static_set_uses.load(std::memory_order_acquire) > 0; }

    const void* get_owner() const { return m_owner; }
    gfx_memory_region get_region() const { return m_region.load(std::memory_order_relaxed); }
    gfx_memory_kind get_kind() const { return m_kind; }
    std::uint64_t get_address() const { return m_address; }
    std::uint64_t get_memory_size() const { return m_size; }

private:
    const void* m_owner;
    std::atomic<gfx_memory_region> m_region;
    gfx_memory_kind m_kind;
    std::uint64_t m_address = 0;
    std::uint64_t m_size = 0;
    std::atomic<int> m_static_set_uses{0};
};

// Calls `visit` for every live memory resource, in the registry's order,
// holding the registry's lock: `visit` must not make or destroy resources.
void gfx_visit_memory_resources(const std::function<void(const gfx_memory_resource&)>& visit);
std::size_t gfx_memory_resource_count();
