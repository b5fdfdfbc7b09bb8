/*
 * Makes usage probes and registers them on queues, and hands a caller's continuation to its probe.
 * The probe completes once the caller and every registration have let go.
 */
#include "core/gfx/gfx_usage_probe.h"

#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"

gfx_object_handle<gfx_usage_probe> gfx_usage_probe_actual::create(gfx_logical_device* device,
                                                                  std::span<gfx_queue* const> queues)
{
    gfx_object_handle<gfx_usage_probe> probe(new gfx_usage_probe_actual(device));
    gfx_queue* const defaults[] = {device->get_root_queue(), device->get_async_compute_queue(),
                                   device->get_transfer_queue()};
    // The defaults live as long as this function, which is as long as the span is read.
    if (queues.empty())
        queues = defaults;
    for (gfx_queue* queue : queues) {
        if (!queue)
            continue;
        // The registration's reference goes when the queue has retired what
        // was begun on it so far (at once when that is already so).
        gfx_usage_probe* registered = probe.get();
        // Each non-null queue adds one reference. With two queues plus the caller's handle, the
        // third release deletes the probe and runs its continuations.
        gfx_object::retain(registered);
        queue->when_work_retired(
                UTL_make_continuation(job_system::ctx_immediate, [registered] { gfx_object::release(registered); }));
    }
    return probe;
}

void gfx_usage_probe_ref::attach(UTL_continuation&& continuation)
{
    if (!probe)
        gfx_assert("probe", "core/gfx/gfx_usage_probe", __LINE__);
    probe->add_continuation(std::move(continuation));
    // Drops the caller's reference. If the queues have already retired, this is the last one and
    // the continuation runs here.
    probe.reset();
}
