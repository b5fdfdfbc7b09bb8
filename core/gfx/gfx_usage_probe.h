#pragma once
// Usage probes answer the question a release asks: has the GPU finished
// everything submitted so far? A probe is registered on queues when it is
// made; each registration holds a reference that the queue drops once it has
// retired every command buffer begun on it up to that moment. The probe's
// continuations run when its last reference goes, so memory handed to one is
// freed only after the GPU can no longer read it.
//
// Threads: probes are made and handed over on any thread; their
// continuations run in the execution context they are tagged with.
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_threadpool.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

class gfx_queue;

class gfx_usage_probe : public gfx_resource, public UTL_continuable {
public:
    using gfx_resource::gfx_resource;
    // Completes the waitable: the continuations run as the last reference goes.
    ~gfx_usage_probe() override { mark_done(); }
};

class gfx_usage_probe_actual : public gfx_usage_probe {
public:
    // A probe registered on every queue of the list, or, when the list is
    // empty, on the device's root, async-compute and transfer queues (absent
    // ones skipped). A queue with nothing outstanding costs no registration,
    // and probes registered at one queue generation share its waitable.
    static gfx_object_handle<gfx_usage_probe> create(gfx_logical_device* device, std::span<gfx_queue* const> queues);
    static gfx_object_handle<gfx_usage_probe> create(gfx_logical_device* device,
                                                     std::initializer_list<gfx_queue*> queues = {})
    {
        return create(device, std::span<gfx_queue* const>(queues.begin(), queues.size()));
    }

private:
    explicit gfx_usage_probe_actual(gfx_logical_device* device) : gfx_usage_probe(device, std::string()) {}
};

// What a caller holds: a probe and the execution context of the continuation
// it will attach. Serves for one then_release.
struct gfx_usage_probe_ref {
    std::uint8_t context = job_system::ctx_immediate;
    gfx_object_handle<gfx_usage_probe> probe;

    // Attaches `body` (run in the held context) to the probe and drops the
    // held reference; the holder is empty afterwards. When every queue the
    // probe waited on has already retired, `body` is dispatched before this
    // returns. Holding no probe is a fatal assertion. Returns true.
    template <class F>
    bool then_release(F&& body)
    {
        attach(UTL_make_continuation(context, std::forward<F>(body)));
        return true;
    }

private:
    void attach(UTL_continuation&& continuation);
};
