#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"

#include <vector>

void gfx_vk_deferred_release_function(gfx_vk_logical_device* device, std::function<void()> release,
                                      const gfx_vk_queue_list& queues)
{
    if (main_thread_registered() && !is_main_thread()) {
        device->posted_releases().begin();
        job_system::dispatch(job_system::make_function_item([device, release = std::move(release), queues]() mutable {
                                 gfx_vk_deferred_release_function(device, std::move(release), queues);
                                 device->posted_releases().end();
                             }),
                             job_system::ctx_main_thread);
        return;
    }
    std::vector<gfx_queue*> named(queues.begin(), queues.end());
    gfx_usage_probe_ref probe;
    // A worker runs the release; without a worker pool (before start-up made
    // it, after shut-down ended it, as when the windows end with the process)
    // the thread that sees the GPU pass runs it, so that no release is lost.
    probe.context = UTL_threadpool_instance() ? job_system::ctx_background_back : job_system::ctx_immediate;
    probe.probe = gfx_usage_probe_actual::create(device, named);
    device->deferred_releases().begin();
    probe.then_release([device, release = std::move(release)] {
        release();
        device->deferred_releases().end();
    });
}
