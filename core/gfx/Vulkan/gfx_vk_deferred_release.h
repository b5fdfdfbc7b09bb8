#pragma once
// Deferred release of Vulkan handles. A destructor whose handles the GPU may
// still use hands them over as a payload (a value with a release() that
// destroys them); the release runs on a background worker once every named
// queue has retired the work begun on it so far (a usage probe). No queue
// named means the device's root, async-compute and transfer queues. The
// device's destructor waits for every release handed to a probe.
//
// Threads: any thread. Once the main thread is registered, the probe is made
// on the main thread only: a call from another thread is posted to the main
// thread's run loop first, so the release waits for that loop to run.
#include "core/utils/UTL_small_vector.h"

#include <functional>
#include <memory>
#include <utility>

class gfx_vk_logical_device;
class gfx_vk_queue;

using gfx_vk_queue_list = UTL_small_vector<gfx_vk_queue*, 8>;

// The payload-independent part: `release` runs once, on a background worker.
void gfx_vk_deferred_release_function(gfx_vk_logical_device* device, std::function<void()> release,
                                      const gfx_vk_queue_list& queues);

template <class Payload>
void gfx_vk_deferred_release(gfx_vk_logical_device* device, Payload payload, const gfx_vk_queue_list& queues = {})
{
    auto held = std::make_shared<Payload>(std::move(payload));
    gfx_vk_deferred_release_function(device, [held] { held->release(); }, queues);
}
