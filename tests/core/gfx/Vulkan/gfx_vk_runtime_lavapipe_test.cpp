// The device's runtime on Mesa's software driver with the validation layer
// on: submission and retirement, idling, timeline semaphores and events,
// deferred destruction through the run loop, and the per-thread state.
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/gfx/gfx_usage_probe.h"
#include "core/thread/UTL_runloop.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <memory>
#include <thread>

namespace {

// Fixture that runs each test on the device made by vk_gpu_test and keeps that device's generic
// queue, which every test and make_command_buffer use.
class RuntimeOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        // Without a device from the base SetUp, queue stays null and nothing more is prepared.
        if (!device)
            return;
        queue = device->generic_queue();
    }
    void TearDown() override
    {
        // The base tear-down runs before the count is read, so the check sees the state after the
        // device's own releases.
        vk_gpu_test::TearDown();
        // The releases have run: no timeline semaphore a test made is left.
        if (device) {
            EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
        }
    }

    // Each call makes a fresh test command buffer on the generic queue; the returned handle starts
    // as its only reference, which the retirement check at the end of the first test depends on.
    gfx_object_handle<vk_test_command_buffer> make_command_buffer()
    {
        return gfx_object_handle<vk_test_command_buffer>(new vk_test_command_buffer(queue, device));
    }

    gfx_vk_queue* queue = nullptr;
};

// The runtime works in two steps: after the GPU finishes, one poll marks the work completed and
// runs fence continuations, and a later poll retires it, which releases usage probes and drops the
// queue's registrations.
TEST_F(RuntimeOnLavapipe, FinishedWorkIsCompletedByOnePollAndRetiredByTheNext)
{
    auto buffer = make_command_buffer();
    buffer->submit_empty();
    bool probe_done = false;
    // The probe watches the generic queue and uses the immediate context, so its release callback
    // runs inside a poll rather than on a worker.
    gfx_usage_probe_ref probe{job_system::ctx_immediate, gfx_usage_probe_actual::create(device, {queue})};
    probe.then_release([&] { probe_done = true; });
    int fence_runs = 0;
    // The immediate context makes the continuation run inside the poll that sees the fence
    // signalled; the counter shows it runs exactly once.
    buffer->fence->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { ++fence_runs; }));

    EXPECT_FALSE(device->is_idle());
    // Waiting on the raw VkQueue bypasses the device, so none of its bookkeeping changes here.
    ASSERT_EQ(vkQueueWaitIdle(queue->get_queue()), VK_SUCCESS);
    // The GPU is done, but nobody has looked yet.
    EXPECT_FALSE(device->is_idle());
    EXPECT_EQ(buffer->get_recording_state(), gfx_recording_state::submitted);

    // First poll: the finished submission is completed and taken off the in-flight list, but the
    // probe is still registered.
    device->poll();
    EXPECT_TRUE(device->is_idle());
    EXPECT_EQ(buffer->get_recording_state(), gfx_recording_state::completed);
    EXPECT_TRUE(buffer->is_done());
    EXPECT_EQ(fence_runs, 1);
    EXPECT_FALSE(buffer->fence->is_done()) << "re-armed for its next use";
    EXPECT_EQ(queue->in_flight_count(), 0u);
    EXPECT_FALSE(probe_done);
    EXPECT_EQ(queue->registered_count(), 1u);

    // Second poll: the completed work is retired, the probe's callback fires and its registration
    // goes, while the fence continuation does not run again.
    device->poll();
    EXPECT_TRUE(probe_done);
    EXPECT_EQ(queue->registered_count(), 0u);
    EXPECT_EQ(fence_runs, 1);
    EXPECT_EQ(buffer->reference_count(), 1) << "the flight's and the batch's references are gone";
}

TEST_F(RuntimeOnLavapipe, TimelineSemaphoresAreSignalledAndWaitedForByHostAndGpu)
{
    auto semaphore = device->create_timeline_semaphore("runtime test timeline");
    // A new semaphore's value is 0, so waiting for 0 returns at once even with an unbounded
    // timeout.
    EXPECT_TRUE(semaphore->wait(0, UINT64_MAX)) << "value 0 of a new semaphore is reached";
    EXPECT_EQ(semaphore->get_value(), 0u);
    semaphore->signal(5);
    EXPECT_EQ(semaphore->get_value(), 5u);
    // A host signal also moves the target, so the next advance_target starts from 5.
    EXPECT_EQ(static_cast<gfx_vk_timeline_semaphore*>(semaphore.get())->get_target(), 5u);
    EXPECT_TRUE(semaphore->wait(3, UINT64_MAX));
    // The finite timeout lets a wait for the never-signalled value 7 return false instead of
    // blocking.
    EXPECT_FALSE(semaphore->wait(7, 1000000)) << "a value nobody signals times out";

    // A submission signals the next value.
    auto* vk_semaphore = static_cast<gfx_vk_timeline_semaphore*>(semaphore.get());
    VkSemaphore handle = vk_semaphore->get_semaphore();
    // Target 5 advanced by one gives 6, the value this submission signals.
    std::uint64_t value = vk_semaphore->advance_target();
    ASSERT_EQ(value, 6u);
    // The timeline values are chained through pNext, and the value count must match the one
    // signalled semaphore.
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    timeline.signalSemaphoreValueCount = 1;
    timeline.pSignalSemaphoreValues = &value;
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.pNext = &timeline;
    info.signalSemaphoreCount = 1;
    info.pSignalSemaphores = &handle;
    auto buffer = make_command_buffer();
    buffer->submit_with(info);
    // The host wait returns only once the GPU has signalled 6.
    EXPECT_TRUE(semaphore->wait(6, UINT64_MAX));
    EXPECT_EQ(semaphore->get_value(), 6u);
}

TEST_F(RuntimeOnLavapipe, EventsAreSetAndResetFromTheHost)
{
    auto event = device->create_event("runtime test event");
    EXPECT_FALSE(event->is_set());
    // A zero wait on an unset event reports false rather than blocking.
    EXPECT_FALSE(event->wait(0)) << "not set after one yield either";
    event->set();
    EXPECT_TRUE(event->is_set());
    EXPECT_TRUE(event->wait(0));
    event->reset();
    EXPECT_FALSE(event->is_set());
}

// A semaphore released off the main thread is not destroyed there; the release is posted to the
// run loop and then waits for whatever GPU work exists when the main thread handles it.
TEST_F(RuntimeOnLavapipe, ASemaphoreReleasedOnAWorkerIsDestroyedThroughTheRunLoopAfterTheGpu)
{
    ASSERT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
    auto first = make_command_buffer();
    first->submit_empty();
    auto semaphore = device->create_timeline_semaphore("released on a worker");
    EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 1);
    // Resetting the last handle on another thread posts its destruction to the main thread's run
    // loop.
    std::thread([&] { semaphore.reset(); }).join();
    EXPECT_EQ(UTL_runloop_size(), 1u) << "posted to the main thread";

    // The run loop is held: the GPU finishing and the queue retiring do not
    // destroy the handle.
    ASSERT_EQ(vkQueueWaitIdle(queue->get_queue()), VK_SUCCESS);
    // Two polls complete and retire the first buffer, yet the handle survives because the posted
    // release has not run.
    device->poll();
    device->poll();
    EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 1);

    // New GPU work before the main thread gets to the release: the release
    // now waits for it too.
    auto second = make_command_buffer();
    second->submit_empty();
    // Pumping runs the one posted release, which now waits behind the second submission.
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 1);
    EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 1);
    ASSERT_EQ(vkQueueWaitIdle(queue->get_queue()), VK_SUCCESS);
    device->poll();
    EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 1) << "completed, not yet retired";
    device->poll();
    // Waits for the device's pending releases so the handle count reaches zero.
    vk_test_wait_for_releases(*device);
    EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
}

TEST_F(RuntimeOnLavapipe, ThreadsKeepOneStateEachAndOneFrameEndRecyclesAllOfThem)
{
    // The suite made this thread current: start from a thread without a state.
    device->clear_current();
    ASSERT_EQ(device->thread_state_count(), 0u);
    // Snapshot of the counter, so allocator counts are relative to what the suite already made.
    const int made_before = device->allocators_made.load();
    device->make_current();
    // A repeated make_current reuses the thread's state and makes no more allocators.
    device->make_current();
    EXPECT_EQ(device->thread_state_count(), 1u) << "a second make_current keeps the thread's state";
    EXPECT_EQ(device->allocators_made.load() - made_before, 2) << "one host-written and one GPU-only allocator";
    EXPECT_EQ(gfx_get_current_device(), device);
    // Vertex and index requests both return the allocator made by make_current, without creating
    // another.
    gfx_buffer_allocator* mine = device->get_buffer_allocator(gfx_buffer_usage::vertex);
    EXPECT_EQ(mine->get_usage(), 7u) << "the allocator made by make_current serves vertex data";
    EXPECT_EQ(device->get_streaming_buffer_allocator(gfx_buffer_usage::index)->get_usage(), 7u);
    EXPECT_EQ(device->allocators_made.load() - made_before, 2);
    // Constant data gets its own allocator, which is host-written and so stays mapped.
    auto* constants = static_cast<gfx_vk_buffer_allocator*>(device->get_buffer_allocator(gfx_buffer_usage::constant));
    EXPECT_EQ(constants->get_usage(), gfx_buffer_usage::constant);
    EXPECT_FALSE(constants->unmapped()) << "host-written";

    // The other thread keeps its state until the frame has ended.
    std::promise<gfx_buffer_allocator*> made_current;
    std::latch frame_ended{1};
    std::thread worker([&] {
        device->make_current();
        made_current.set_value(device->get_buffer_allocator(gfx_buffer_usage::vertex));
        frame_ended.wait();
        device->clear_current();
    });
    // Blocks until the worker has made itself current.
    gfx_buffer_allocator* const theirs = made_current.get_future().get();
    EXPECT_EQ(device->thread_state_count(), 2u);
    EXPECT_NE(theirs, mine);
    const std::uint64_t my_generation = mine->get_generation();
    const std::uint64_t their_generation = theirs->get_generation();
    // One end_frame advances the generation of every thread's allocator, including the worker's,
    // which is still alive.
    device->end_frame();
    EXPECT_EQ(mine->get_generation(), my_generation + 1);
    EXPECT_EQ(theirs->get_generation(), their_generation + 1);
    frame_ended.count_down();
    worker.join();
    // The worker cleared its state before exiting, leaving only this thread's.
    EXPECT_EQ(device->thread_state_count(), 1u);

    auto buffer = make_command_buffer();
    EXPECT_EQ(device->get_current_command_buffer(), nullptr);
    // Pushing adds a reference held by the thread state; popping drops it again.
    device->push_command_buffer(buffer.get());
    EXPECT_EQ(device->get_current_command_buffer(), buffer.get());
    EXPECT_EQ(buffer->reference_count(), 2);
    device->pop_command_buffer();
    EXPECT_EQ(device->get_current_command_buffer(), nullptr);
    EXPECT_EQ(buffer->reference_count(), 1);

    // Clearing removes the last state, so the thread has no state and no current command buffer.
    device->clear_current();
    EXPECT_EQ(device->thread_state_count(), 0u);
    EXPECT_EQ(device->thread_state(), nullptr);
    EXPECT_EQ(device->get_current_command_buffer(), nullptr);
}

// Transfers whose first flush enqueues one more batch of work.
class reenqueuing_coordinator : public gfx_transfer_coordinator {
public:
    using gfx_transfer_coordinator::gfx_transfer_coordinator;
    // Returns an empty handle; the test never creates a transfer buffer.
    gfx_object_handle<gfx_transfer_buffer> create_transfer_buffer(std::uint32_t, std::uint32_t, std::uint64_t,
                                                                  const std::string&) override
    {
        return {};
    }
    void encode_with(gfx_command_buffer*, const gfx_transfer_function&) override {}
    void enqueue(gfx_transfer_execution, const gfx_transfer_function&) override {}
    // First flush: flushes becomes 1, so pending stays true; second flush: flushes becomes 2, so
    // pending becomes false. A loop that flushes until nothing is pending therefore stops after
    // exactly two flushes.
    void flush() override { pending = ++flushes == 1; }
    void flush_first_batch() override {}
    bool has_pending_transfers() override { return pending; }

    int flushes = 0;
    // Starting with pending transfers keeps the device from reporting idle before any flush.
    bool pending = true;
};

TEST_F(RuntimeOnLavapipe, WaitIdleFlushesUntilAFlushLeavesNothingPending)
{
    auto coordinator = std::make_unique<reenqueuing_coordinator>(device);
    reenqueuing_coordinator* reenqueuing = coordinator.get();
    // The swap returns the device's own coordinator, which the test puts back at the end.
    std::unique_ptr<gfx_transfer_coordinator> own = device->swap_transfer_coordinator(std::move(coordinator));
    EXPECT_FALSE(device->is_idle()) << "pending transfers";

    auto buffer = make_command_buffer();
    buffer->submit_empty();
    bool ran_with_queues_locked = false;
    // A try_lock that fails shows that wait_idle_and_run holds the queue lock while it runs the
    // callback.
    device->wait_idle_and_run([&] { ran_with_queues_locked = !queue->lock().try_lock(); });
    EXPECT_TRUE(ran_with_queues_locked);
    EXPECT_EQ(reenqueuing->flushes, 2);
    EXPECT_EQ(buffer->get_recording_state(), gfx_recording_state::completed) << "completed by the wait";
    // The wait completes the buffer but leaves its registration for the next poll to retire.
    EXPECT_EQ(queue->registered_count(), 1u) << "retired only by the next poll";
    EXPECT_TRUE(device->is_idle());
    device->poll();
    EXPECT_EQ(queue->registered_count(), 0u);
    device->swap_transfer_coordinator(std::move(own));
}

TEST_F(RuntimeOnLavapipe, FormatsAndRequirementsComeFromTheDevice)
{
    EXPECT_EQ(device->get_depth_format(), gfx_render_surface_format::depth32f);
    EXPECT_EQ(device->get_depth_stencil_format(), gfx_render_surface_format::depth32f_stencil8);
    const VkPhysicalDeviceLimits& limits = device->get_physical_device_vk().properties().limits;
    EXPECT_EQ(device->get_buffer_alignment(gfx_buffer_usage::constant), limits.minUniformBufferOffsetAlignment);
    EXPECT_EQ(device->get_buffer_image_granularity(), limits.bufferImageGranularity);
    gfx_memory_requirements requirements = device->get_buffer_memory_requirements(1000, 7);
    EXPECT_GE(requirements.size, 1000u);
    EXPECT_NE(requirements.memory_type_bits, 0u);
    std::string fingerprint = device->get_shader_fingerprint();
    // The fingerprint must be 16 to 32 lowercase hexadecimal characters.
    EXPECT_GE(fingerprint.size(), 16u);
    EXPECT_LE(fingerprint.size(), 32u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos) << fingerprint;
    EXPECT_NE(device->memory_controller(), nullptr);
}

} // namespace
