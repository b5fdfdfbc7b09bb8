#pragma once
// The root of every graphics object: an intrusive reference count and a name.
// The creator owns the first reference. The last release does not simply
// delete: it asks the object first (may_delete_now), so that kinds whose
// memory the GPU may still read can put off their own destruction.
//
// Threads: any thread may take and drop references; the count changes only
// with atomic operations, so exactly one release runs the deletion protocol,
// on whichever thread dropped the last reference.
#include "core/thread/UTL_continuation.h"

#include <atomic>
#include <cstdint>
#include <string>

class gfx_logical_device;

class gfx_object {
public:
    explicit gfx_object(std::string name = std::string());
    // The deleting destructor of every kind ends here.
    virtual ~gfx_object() = default;
    gfx_object(const gfx_object&) = delete;
    gfx_object& operator=(const gfx_object&) = delete;

    // Asked by the last release, with the count taken back to 1. True (the
    // base answer): the release deletes the object. False: the object keeps
    // that one reference and must later end itself with destroy().
    virtual bool may_delete_now();

    // Adds one reference.
    static void retain(gfx_object* object) { object->m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one runs the deletion protocol above.
    static void release(gfx_object* object);
    // Deletes the object; for kinds that answered false in may_delete_now.
    void destroy() { delete this; }

    const std::string& get_name() const { return m_name; }
    std::int32_t reference_count() const { return m_refs.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> m_refs{1};
    std::string m_name;
};

// A handle holds one reference: copying adds one, moving hands it over,
// destruction and reassignment drop it. One pointer wide. The pointer is
// converted to its gfx_object part on each count change, so kinds whose
// first base is not gfx_object (the buffers) reach the same count.
template <class T>
using gfx_object_handle = UTL_counted_handle<T>;

// A graphics object made by a device for its GPU: buffers, textures,
// queries, semaphores and the like. The device is not counted.
class gfx_resource : public gfx_object {
public:
    gfx_resource(gfx_logical_device* device, std::string name) : gfx_object(std::move(name)), m_device(device) {}

    gfx_logical_device* get_device() const { return m_device; }

private:
    gfx_logical_device* m_device;
};
