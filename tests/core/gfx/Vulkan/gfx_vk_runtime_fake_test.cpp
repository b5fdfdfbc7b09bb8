// The device's runtime on the recording fake of the Vulkan calls, for what
// the software driver cannot show: fences found signalled out of order,
// several fences reset at once, sparse binding with its timeline chain,
// dedicated queues, the validation cache and the factories' own decisions.
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/gfx/Vulkan/gfx_vk_window_images.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/Vulkan/vk_test_raw_frame.h"
#include "core/gfx/gfx_aliasing_storage_view.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/job_test_support.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/option_scope.h"
#include "core/thread/UTL_runloop.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"

#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

// Each test builds one vk_runtime_device on the fake through make. TearDown drains the device and
// checks that no semaphore or fence outlives it.
class RuntimeOnFake : public ::testing::Test {
protected:
    // A device on one adapter of the fake, made after the test set the adapter up.
    vk_runtime_device& make(const vk_fake_adapter& adapter)
    {
        // The fake builds the logical device for this adapter. If the device is not created, the
        // test fails but carries on.
        device = fake.make_logical_device<vk_runtime_device>(adapter, physical);
        EXPECT_TRUE(device->is_created());
        return *device;
    }

    gfx_object_handle<vk_test_command_buffer> command_buffer(gfx_vk_queue* queue)
    {
        // Records on the given queue of this fixture's device, so make must have run first.
        return gfx_object_handle<vk_test_command_buffer>(new vk_test_command_buffer(queue, device.get()));
    }

    void TearDown() override
    {
        // Binds still queued are flushed before the fake finishes the work, so no pending bind
        // still holds a fence or semaphore when the device goes.
        if (device) {
            // Everything the GPU had, binds still queued included, is done.
            device->flush_sparse_binds();
            fake.finish_everything(*device);
        }
        device.reset(); // waits for the releases it handed over
        // Each count must be back to zero once the device is destroyed.
        EXPECT_EQ(gfx_vk_timeline_semaphore::live_handles(), 0);
        EXPECT_EQ(fake.device.live_semaphores, 0);
        EXPECT_EQ(fake.device.live_fences, 0);
    }

    // Declared first, so the session outlives the device and the fake, which are destroyed before
    // it.
    job_test::session session{1, 1};
    vk_fake fake;
    std::unique_ptr<gfx_vk_physical_device> physical;
    std::unique_ptr<vk_runtime_device> device;
};

TEST_F(RuntimeOnFake, SignalledFencesAreResetTogetherAndAFenceNotReadyStaysInFlight)
{
    vk_runtime_device& d = make(vk_fake_adapter{});
    gfx_vk_queue* queue = d.generic_queue();
    auto a = command_buffer(queue);
    auto b = command_buffer(queue);
    auto c = command_buffer(queue);
    // Three submissions in the order a, b, c, each with its own fence.
    a->submit_empty();
    b->submit_empty();
    c->submit_empty();
    ASSERT_EQ(fake.device.submits.size(), 3u);
    EXPECT_EQ(fake.device.submits[0].fence, a->fence->get_fence());
    EXPECT_FALSE(fake.device.submits[0].timeline) << "no sparse binding: submitted unchanged";

    // c completes before b, so the fences signal out of order.
    fake.device.signal(a->fence->get_fence());
    fake.device.signal(c->fence->get_fence());
    // One poll finds both signalled fences and resets them in a single call; b's fence is
    // unsignalled, so b stays in flight.
    d.poll();
    ASSERT_EQ(fake.device.fence_resets.size(), 1u) << "two fences, one reset call";
    EXPECT_EQ(fake.device.fence_resets[0],
              (std::vector<VkFence>{a->fence->get_fence(), c->fence->get_fence()}));
    EXPECT_EQ(queue->in_flight_count(), 1u);
    EXPECT_EQ(a->get_recording_state(), gfx_recording_state::completed);
    EXPECT_EQ(b->get_recording_state(), gfx_recording_state::submitted);
    EXPECT_EQ(c->get_recording_state(), gfx_recording_state::completed);
    EXPECT_FALSE(d.is_idle());

    // Generations retire in order: c waits behind b.
    d.poll();
    // b and c are still registered: c has completed but waits behind b, while a has retired.
    EXPECT_EQ(queue->registered_count(), 2u);
    fake.device.signal(b->fence->get_fence());
    // Now b's fence signals and is reset on its own; with no fence in flight the device is idle.
    d.poll();
    ASSERT_EQ(fake.device.fence_resets.size(), 2u);
    EXPECT_EQ(fake.device.fence_resets[1], std::vector<VkFence>{b->fence->get_fence()});
    EXPECT_TRUE(d.is_idle());
    // Retirement lags completion by one poll: only this poll unregisters b and c.
    d.poll();
    EXPECT_EQ(queue->registered_count(), 0u);

    // Without sparse binding the frame boundary and idling bind nothing.
    d.begin_frame();
    d.wait_idle();
    EXPECT_TRUE(fake.device.sparse_binds.empty());
    EXPECT_EQ(queue->sparse_semaphore(), nullptr);
}

// The device comes up on a single family with sparse binding, and the generic queue's sparse
// timeline exists before the test body runs.
class SparseOnFake : public RuntimeOnFake {
protected:
    void SetUp() override
    {
        // The option asks for sparse memory and the only family offers sparse binding, so the
        // generic queue gets a sparse semaphore.
        options.set("--gfx_want_sparse_memory");
        vk_fake_adapter adapter;
        adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT |
                                 VK_QUEUE_SPARSE_BINDING_BIT,
                             1}};
        make(adapter);
        ASSERT_TRUE(device->has_sparse_bindings());
        queue = device->generic_queue();
        ASSERT_NE(queue->sparse_semaphore(), nullptr);
    }

    void bind(gfx_object* object, std::uint32_t count, VkDeviceSize first_offset = 0)
    {
        // Builds count binds spaced 65536 bytes apart from first_offset; for example, count 2 at 0
        // gives offsets 0 and 65536. Other fields stay zero.
        std::vector<VkSparseMemoryBind> binds(count);
        for (std::uint32_t i = 0; i < count; ++i)
            binds[i].resourceOffset = first_offset + i * 65536;
        // bind_sparse queues the binds, flushing earlier ones first in the cases the next test
        // shows.
        queue->bind_sparse(object, buffer, binds.data(), count);
    }

    option_scope options;
    gfx_vk_queue* queue = nullptr;
    // A fixed non-null handle, used only for comparison with what the fake records.
    VkBuffer buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{0xB0F});
};

TEST_F(SparseOnFake, BindsAndSubmissionsWaitForEachOtherThroughTwoTimelines)
{
    VkSemaphore sparse = queue->sparse_semaphore()->get_semaphore();
    VkSemaphore graphics = queue->graphics_semaphore()->get_semaphore();
    auto first = command_buffer(queue);
    first->submit_empty();
    ASSERT_EQ(fake.device.submits.size(), 1u);
    EXPECT_FALSE(fake.device.submits[0].timeline) << "nothing to wait for: unchanged";
    EXPECT_TRUE(fake.device.sparse_binds.empty());

    gfx_object_handle<vk_test_bound_object> object(new vk_test_bound_object);
    // Two binds are queued for one object: the pending entry holds one reference and the handle
    // holds the other.
    bind(object.get(), 2);
    EXPECT_EQ(object->reference_count(), 2) << "kept alive by the pending binds";
    EXPECT_TRUE(fake.device.sparse_binds.empty()) << "binds wait for the next submission";

    // A submission with a wait of its own.
    VkSemaphore own = reinterpret_cast<VkSemaphore>(std::uintptr_t{0x5E3});
    VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &own;
    info.pWaitDstStageMask = &stage;
    auto second = command_buffer(queue);
    // Submitting flushes the pending binds first: the flush waits for the graphics timeline at 0
    // and signals the sparse timeline at 1.
    second->submit_with(info);

    ASSERT_EQ(fake.device.sparse_binds.size(), 1u);
    const vk_fake_sparse_bind flushed = fake.device.sparse_binds[0]; // a copy: the list grows
    EXPECT_EQ(flushed.buffers, std::vector<VkBuffer>{buffer});
    EXPECT_EQ(flushed.offsets, (std::vector<VkDeviceSize>{0, 65536}));
    EXPECT_EQ(flushed.waits, std::vector<VkSemaphore>{graphics});
    EXPECT_EQ(flushed.wait_values, std::vector<std::uint64_t>{0});
    EXPECT_EQ(flushed.signals, std::vector<VkSemaphore>{sparse});
    EXPECT_EQ(flushed.signal_values, std::vector<std::uint64_t>{1});

    ASSERT_EQ(fake.device.submits.size(), 2u);
    // The submission gets a timeline chain. Its own wait keeps the first place and stage, the
    // sparse wait is appended at ALL_COMMANDS with value 1, and it signals the graphics timeline
    // at 1.
    const vk_fake_submit& chained = fake.device.submits[1];
    EXPECT_TRUE(chained.timeline);
    EXPECT_EQ(chained.waits, (std::vector<VkSemaphore>{own, sparse}));
    EXPECT_EQ(chained.wait_stages,
              (std::vector<VkPipelineStageFlags>{VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT}));
    EXPECT_EQ(chained.wait_values, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(chained.signals, std::vector<VkSemaphore>{graphics});
    EXPECT_EQ(chained.signal_values, std::vector<std::uint64_t>{1});
    // -1 means there is no sparse value left for a submission to wait on.
    EXPECT_EQ(queue->pending_sparse_value(), -1);

    // The next flush waits for that submission's graphics value.
    bind(object.get(), 1);
    device->flush_sparse_binds();
    ASSERT_EQ(fake.device.sparse_binds.size(), 2u);
    EXPECT_EQ(fake.device.sparse_binds[1].wait_values, std::vector<std::uint64_t>{1});
    EXPECT_EQ(fake.device.sparse_binds[1].signal_values, std::vector<std::uint64_t>{2});
    EXPECT_NE(fake.device.sparse_binds[1].fence, flushed.fence) << "the first fence is still in flight";

    // The first flush's fence signals: the object is let go on a worker and
    // the fence is used again.
    fake.device.signal(flushed.fence);
    // Polling finds the first flush's fence signalled. The references that flush held are dropped
    // on a worker, and wait_for_retired_binds waits for that.
    device->poll();
    queue->wait_for_retired_binds();
    // 2 is the handle plus the second flush's reference; the first flush's reference is gone.
    EXPECT_EQ(object->reference_count(), 2);
    bind(object.get(), 1);
    device->flush_sparse_binds();
    ASSERT_EQ(fake.device.sparse_binds.size(), 3u);
    // The third flush reuses the first flush's fence, now that it has been reset.
    EXPECT_EQ(fake.device.sparse_binds[2].fence, flushed.fence);
}

TEST_F(SparseOnFake, ARepeatedObjectOrTwentyPendingBindsFlushBeforeQueuing)
{
    gfx_object_handle<vk_test_bound_object> one(new vk_test_bound_object);
    gfx_object_handle<vk_test_bound_object> two(new vk_test_bound_object);
    bind(one.get(), 1, 0);
    // Binding the same object again flushes its earlier bind before queuing, so the first flush
    // carries only offset 0.
    bind(one.get(), 1, 65536);
    ASSERT_EQ(fake.device.sparse_binds.size(), 1u) << "the same object twice: the first binds go first";
    EXPECT_EQ(fake.device.sparse_binds[0].offsets, std::vector<VkDeviceSize>{0});

    // Flushes the bind at offset 65536, leaving nothing pending.
    device->flush_sparse_binds();
    ASSERT_EQ(fake.device.sparse_binds.size(), 2u);
    // Twenty binds of one object in one call stay pending.
    bind(one.get(), 20);
    EXPECT_EQ(fake.device.sparse_binds.size(), 2u);
    // Queuing another bind while twenty are pending flushes those first, leaving only the new bind
    // pending.
    bind(two.get(), 1);
    ASSERT_EQ(fake.device.sparse_binds.size(), 3u) << "20 pending binds go before a new one is queued";
    EXPECT_EQ(fake.device.sparse_binds[2].offsets.size(), 20u);
    EXPECT_EQ(queue->pending_sparse_bind_count(), 1u);
}

TEST_F(RuntimeOnFake, BindingSparselyOnAQueueWithoutSparseBindingIsFatal)
{
    vk_runtime_device& d = make(vk_fake_adapter{});
    gfx_object_handle<vk_test_bound_object> object(new vk_test_bound_object);
    VkSparseMemoryBind bind{};
    // The default adapter's queue lacks sparse binding, so the call aborts with this message.
    EXPECT_DEATH(d.generic_queue()->bind_sparse(object.get(), VkBuffer{}, &bind, 1),
                 "gfx_vk_queue::bind_sparse\\(\\) called, but queue doesn't support sparse bindings");
}

TEST_F(RuntimeOnFake, CommandBuffersGoToTheQueueTheirTypeNames)
{
    vk_fake_adapter adapter;
    // The first family does everything and presents, the second does compute and transfer, and the
    // third only transfer. This gives the device a separate transfer queue and an async compute
    // queue.
    adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1},
                        {VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1},
                        {VK_QUEUE_TRANSFER_BIT, 1}};
    adapter.presents = {true, false, false};
    vk_runtime_device& d = make(adapter);
    ASSERT_NE(d.transfer_queue(), d.generic_queue());
    ASSERT_NE(d.async_compute_queue(), nullptr);
    struct row {
        std::uint32_t bits;
        gfx_vk_command_queue_role role;
        gfx_vk_queue* queue;
    };
    // Each row maps capability bits to a role and, where a queue is named, to the queue that
    // command_buffer_queue returns. Rows without a queue are not looked up.
    const row rows[] = {
        {gfx_queue_capability::graphics, gfx_vk_command_queue_role::root, d.generic_queue()},
        {gfx_queue_capability::graphics | gfx_queue_capability::compute, gfx_vk_command_queue_role::root,
         d.generic_queue()},
        {14, gfx_vk_command_queue_role::root, d.generic_queue()},
        {gfx_queue_capability::compute, gfx_vk_command_queue_role::async_compute, d.async_compute_queue()},
        {gfx_queue_capability::transfer, gfx_vk_command_queue_role::transfer, d.transfer_queue()},
        {gfx_queue_capability::transfer | gfx_queue_capability::compute, gfx_vk_command_queue_role::none, nullptr},
        {0, gfx_vk_command_queue_role::none, nullptr},
    };
    for (const row& r : rows) {
        EXPECT_EQ(gfx_vk_command_buffer_role(r.bits), r.role) << r.bits;
        if (r.queue) {
            EXPECT_EQ(d.command_buffer_queue(r.bits), r.queue) << r.bits;
        }
    }
    // command_buffer_queue aborts on 10 and names the value in its message.
    EXPECT_DEATH(d.command_buffer_queue(10), "Unsupported command buffer type 10");

    // Retiring a dedicated queue leaves the others alone.
    auto transfer = command_buffer(d.transfer_queue());
    // The submission goes to the transfer queue's own VkQueue, and one poll after its fence
    // signals the command buffer is completed.
    transfer->submit_empty();
    ASSERT_FALSE(fake.device.submits.empty());
    EXPECT_EQ(fake.device.submits.back().queue, d.transfer_queue()->get_queue());
    fake.device.signal(transfer->fence->get_fence());
    d.poll();
    EXPECT_EQ(transfer->get_recording_state(), gfx_recording_state::completed);
}

// A present queue of another family takes each presented image over in a
// command buffer of its own, ordered after the frame by the frame's semaphore.
TEST_F(RuntimeOnFake, APresentQueueOfAnotherFamilyTakesTheImageOverInItsOwnCommandBuffer)
{
    vk_fake_adapter adapter;
    // The graphics family does not present, but the transfer-only family 1 does, so the
    // presentation queue is in family 1.
    adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1},
                        {VK_QUEUE_TRANSFER_BIT, 1}};
    adapter.presents = {false, true};
    vk_runtime_device& d = make(adapter);
    ASSERT_EQ(d.presentation_queue()->get_queue_family_index(), 1u);
    // The take-over records through this thread's state, which holds command pools per queue
    // family; clear_current at the end lets it go.
    d.make_current();
    // Collects the commands recorded from here on; the take-over is never given it.
    vk_fake_commands commands;

    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // A barrier that keeps the present layout and only hands the image from family 0 to family 1.
    barrier.oldLayout = barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    barrier.srcQueueFamilyIndex = 0;
    barrier.dstQueueFamilyIndex = 1;
    barrier.image = reinterpret_cast<VkImage>(0x77);
    auto render_finished = reinterpret_cast<VkSemaphore>(0x55);
    // Submits one command buffer on the presentation queue that waits on render_finished and
    // signals it again for the present.
    gfx_vk_submit_present_take_over(d, barrier, render_finished);

    ASSERT_EQ(fake.device.submits.size(), 1u);
    const vk_fake_submit& submit = fake.device.submits[0];
    EXPECT_EQ(submit.queue, d.presentation_queue()->get_queue());
    EXPECT_EQ(submit.waits, std::vector<VkSemaphore>{render_finished});
    EXPECT_EQ(submit.wait_stages, std::vector<VkPipelineStageFlags>{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT});
    EXPECT_EQ(submit.signals, std::vector<VkSemaphore>{render_finished}) << "signalled again for the present";
    ASSERT_EQ(commands.commands.size(), 1u);
    const vk_fake_command& recorded = commands.commands[0];
    // The barrier runs from top of pipe to bottom of pipe, so the ordering with the frame comes
    // from the semaphore wait, not from the stages.
    EXPECT_EQ(recorded.source_stages, static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT));
    EXPECT_EQ(recorded.destination_stages, static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT));
    ASSERT_EQ(recorded.image_barriers.size(), 1u);
    EXPECT_EQ(recorded.image_barriers[0].image, barrier.image);
    EXPECT_EQ(recorded.image_barriers[0].srcQueueFamilyIndex, 0u);
    EXPECT_EQ(recorded.image_barriers[0].dstQueueFamilyIndex, 1u);

    // The thread's pools for the present family serve the next frame's again.
    gfx_vk_command_pool_set* pools = d.thread_state()->command_pools.at(1);
    ASSERT_NE(pools, nullptr);
    EXPECT_EQ(&pools->get_queue(), d.presentation_queue());
    // A second take-over uses the same pool set again rather than a new one.
    gfx_vk_submit_present_take_over(d, barrier, render_finished);
    EXPECT_EQ(d.thread_state()->command_pools.at(1), pools);
    EXPECT_EQ(fake.device.submits.size(), 2u);
    d.clear_current();
}

// A window's surface on the fake: a fixed size, and the fake's swapchain.
class fake_window_surface final : public gfx_vk_surface {
public:
    void get_size(std::uint32_t& width, std::uint32_t& height) override
    {
        // A fixed 64 by 48 size for the swapchain.
        width = 64;
        height = 48;
    }
};

// One frame of a window on a device of the adapter: its image acquired,
// prepared for presentation and presented with the device's present queues.
// The frame's barriers and the take-over's are left in `commands`.
class FramePresentOnFake : public RuntimeOnFake {
protected:
    // Uses ASSERT inside a void helper, which only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    void present_one_frame(const vk_fake_adapter& adapter)
    {
        vk_runtime_device& d = make(adapter);
        d.make_current();
        // Made after make_current, so it collects the frame's barriers and any take-over.
        commands = std::make_unique<vk_fake_commands>();
        fake_window_surface surface;
        gfx_vk_swapchain_context context;
        context.resources = &d.buffer_device();
        context.physical_device = d.get_physical_device_vk().get_device();
        // The swapchain polls the device through this callback.
        context.poll = [&d] { d.poll(); };
        surface.create_swapchain(context, 0, reinterpret_cast<VkSurfaceKHR>(std::uintptr_t{0x5a}),
                                 {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}, false);
        // The graphics and present families and queues that prepare_present and present use.
        queues = gfx_vk_present_queues_of(d);
        raw_frame frame(d.get_device(), commands->handle());
        // Acquiring records the barrier into the colour-attachment layout. prepare_present records
        // the barrier to the present layout and, across families, the take-over.
        surface.acquire_image(frame);
        ASSERT_TRUE(surface.image_acquired());
        image = surface.swapchain()->attachment()->get_current_image()->image();
        // The semaphore that the present waits on for this slot.
        render_finished = surface.swapchain()->slot(surface.current_slot()).render_finished;
        surface.prepare_present(frame, queues);
        surface.present(queues);
        d.clear_current();
    }

    // The recorded barrier that takes the image to `layout`, by position among those.
    const VkImageMemoryBarrier* barrier_to(VkImageLayout layout, std::size_t position) const
    {
        // Walks every recorded barrier on the frame's image with the wanted new layout, in
        // recording order. position counts down past matches, so 0 returns the first match and 1
        // the second.
        for (const vk_fake_command& command : commands->commands)
            for (const VkImageMemoryBarrier& barrier : command.image_barriers)
                if (barrier.image == image && barrier.newLayout == layout && position-- == 0)
                    return &barrier;
        // Returns nullptr when fewer than position + 1 barriers match.
        return nullptr;
    }

    std::unique_ptr<vk_fake_commands> commands;
    VkImage image = VK_NULL_HANDLE;
    VkSemaphore render_finished = VK_NULL_HANDLE;
    gfx_vk_present_queues queues;
};

TEST_F(FramePresentOnFake, OnOneFamilyTheFrameImageGoesToPresentationWithoutChangingOwner)
{
    ASSERT_NO_FATAL_FAILURE(present_one_frame(vk_fake_adapter{}));
    // The acquire barrier, from undefined to colour attachment.
    const VkImageMemoryBarrier* acquired = barrier_to(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0);
    ASSERT_NE(acquired, nullptr);
    EXPECT_EQ(acquired->oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(acquired->dstAccessMask,
              VkAccessFlags(VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT))
        << "the frame's drawing sees the image in its new layout";
    // On one family the present barrier moves no ownership: both indices are ignored, there is no
    // second present barrier, nothing is submitted and the present runs on the generic queue.
    const VkImageMemoryBarrier* to_present = barrier_to(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0);
    ASSERT_NE(to_present, nullptr);
    EXPECT_EQ(to_present->oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(to_present->srcAccessMask, VkAccessFlags(VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT));
    EXPECT_EQ(to_present->srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(to_present->dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(barrier_to(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 1), nullptr) << "no take-over";
    EXPECT_TRUE(fake.device.submits.empty());
    ASSERT_EQ(fake.device.presents.size(), 1u);
    EXPECT_EQ(fake.device.presents[0].queue, device->generic_queue()->get_queue());
    EXPECT_EQ(fake.device.presents[0].waits, std::vector<VkSemaphore>{render_finished});
}

// With a present queue of another family the image changes owner in two
// halves: the frame's release, whose source masks make the frame's writes
// available (a release without them leaves the present queue reading what
// the writes have not reached), and the present queue's acquire, which must
// name the same change of layout to pair with it.
TEST_F(FramePresentOnFake, APresentFamilyOfItsOwnTakesTheImageWithTheFrameWritesMadeAvailable)
{
    vk_fake_adapter adapter;
    adapter.families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, 1},
                        {VK_QUEUE_TRANSFER_BIT, 1}};
    adapter.presents = {false, true};
    ASSERT_NO_FATAL_FAILURE(present_one_frame(adapter));
    ASSERT_EQ(queues.graphics_family, 0u);
    ASSERT_EQ(queues.present_family, 1u);

    // The first present-layout barrier is the frame's release from family 0 to family 1.
    const VkImageMemoryBarrier* release = barrier_to(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0);
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->srcQueueFamilyIndex, 0u);
    EXPECT_EQ(release->dstQueueFamilyIndex, 1u);
    EXPECT_EQ(release->srcAccessMask, VkAccessFlags(VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT));
    EXPECT_NE(commands->commands[0].source_stages & VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0u)
        << "the release waits for the frame's colour output";

    // The second is the present queue's acquire, recorded by the take-over.
    const VkImageMemoryBarrier* take_over = barrier_to(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 1);
    ASSERT_NE(take_over, nullptr);
    EXPECT_EQ(take_over->srcQueueFamilyIndex, 0u);
    EXPECT_EQ(take_over->dstQueueFamilyIndex, 1u);
    EXPECT_EQ(take_over->oldLayout, release->oldLayout) << "both halves name the same change of layout";
    EXPECT_EQ(take_over->srcAccessMask, 0u) << "the present family may run no colour output";
    // Only the take-over is submitted, and the present goes to the presentation queue.
    ASSERT_EQ(fake.device.submits.size(), 1u);
    EXPECT_EQ(fake.device.submits[0].queue, device->presentation_queue()->get_queue());
    ASSERT_EQ(fake.device.presents.size(), 1u);
    EXPECT_EQ(fake.device.presents[0].queue, device->presentation_queue()->get_queue());
    EXPECT_EQ(fake.device.presents[0].waits, std::vector<VkSemaphore>{render_finished});
}

TEST(BufferAlignment, UsagesRoundTheAlignmentUpInOrder)
{
    struct row {
        std::uint32_t usage;
        VkDeviceSize uniform, storage, descriptor;
        std::uint64_t expected;
    };
    // Each usage rounds the running alignment up to a multiple of its own, starting from 1 for no
    // usage. For example, the constant usage's 256 rounded up to a multiple of the storage limit
    // 48 gives 288, so the result need not be a power of two.
    const row rows[] = {
        {0, 256, 16, 64, 1},
        {gfx_buffer_usage::constant | gfx_buffer_usage::vertex, 256, 16, 64, 256},
        {gfx_buffer_usage::constant | gfx_buffer_usage::vertex, 2, 16, 64, 4},
        {gfx_buffer_usage::storage, 256, 48, 64, 48},
        {gfx_buffer_usage::constant | gfx_buffer_usage::storage, 256, 48, 64, 288}, // not a power of two
        {gfx_buffer_usage::index | gfx_buffer_usage::indirect, 256, 16, 64, 4},
        {gfx_buffer_usage::descriptor | gfx_buffer_usage::vertex, 256, 16, 24, 24},
    };
    for (const row& r : rows) {
        VkPhysicalDeviceLimits limits{};
        limits.minUniformBufferOffsetAlignment = r.uniform;
        limits.minStorageBufferOffsetAlignment = r.storage;
        EXPECT_EQ(gfx_vk_buffer_alignment(r.usage, limits, r.descriptor), r.expected) << r.usage;
    }
}

TEST(ShaderFingerprint, EachDigestByteIsWrittenWithoutPadding)
{
    // 0x05 is written as 5 and 0x00 as 0, so these 16 bytes give 20 characters rather than 32.
    const std::uint8_t digest[16] = {0x05, 0xab, 0x00, 0x10, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0a, 0xf0};
    EXPECT_EQ(gfx_vk_fingerprint_text(digest), "5ab010ff123456789af0");
}

TEST_F(RuntimeOnFake, TheFingerprintIsTheDigestOfDeviceIdVendorIdAndCacheUuid)
{
    vk_fake_adapter adapter;
    adapter.device_id = 0x11223344;
    adapter.vendor_id = 0x10DE;
    for (std::uint8_t i = 0; i < VK_UUID_SIZE; ++i)
        adapter.pipeline_cache_uuid[i] = i;
    vk_runtime_device& d = make(adapter);
    // The hashed input is the device id and then the vendor id, each as four little-endian bytes,
    // followed by the 16 cache UUID bytes.
    const std::uint8_t bytes[24] = {0x44, 0x33, 0x22, 0x11, 0xDE, 0x10, 0, 0, 0, 1, 2, 3, 4, 5,
                                    6,    7,    8,    9,    10,   11,   12, 13, 14, 15};
    md5_context md5;
    md5_init(md5);
    md5_update(md5, bytes, sizeof bytes);
    md5_final(md5);
    std::uint8_t digest[16];
    std::memcpy(digest, md5.digest, sizeof digest);
    // The fingerprint is the MD5 of those 24 bytes, written as gfx_vk_fingerprint_text writes it.
    EXPECT_EQ(d.get_shader_fingerprint(), gfx_vk_fingerprint_text(digest));
}

TEST_F(RuntimeOnFake, TheValidationCacheIsWrittenOnlyWhenTheDriverGivesData)
{
    scoped_temp_folder data_home;
    // Points the data home at a temporary folder, so the cache file lands below it at the path
    // built next.
    setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    vk_fake_adapter adapter;
    // The extension makes the device create a validation cache.
    adapter.extensions.push_back("VK_EXT_validation_cache");
    vk_runtime_device& d = make(adapter);
    ASSERT_TRUE(fake.device.validation_cache_created);
    std::filesystem::path file = std::filesystem::path(data_home.path()) / "Skyloom/Output/shadercache/vulkan/validation.pipeline";

    // The fake gives no data yet, so nothing is written.
    d.save_validation_cache();
    EXPECT_FALSE(std::filesystem::exists(file)) << "no data, no file";

    // Once the driver gives four bytes, they are written to the file unchanged.
    fake.device.validation_cache_data = {1, 2, 3, 0xFE};
    d.save_validation_cache();
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("\x01\x02\x03\xFE", 4));
    unsetenv("XDG_DATA_HOME");
}

} // namespace

namespace {

// A registered object as buffers, textures and views are: its last release
// asks the resource pool.
class pooled_object : public gfx_object {
public:
    // Registers on the pool's buffers list when constructed; m_registered tracks that registration
    // for may_delete_now.
    pooled_object(gfx_vk_resource_pool& pool, int& deleted) : gfx_object("pooled"), m_pool(pool), m_deleted(deleted)
    {
        pool.register_object(gfx_vk_pool_list::buffers, this, m_registered);
    }
    ~pooled_object() override { ++m_deleted; }
    // Leaves the decision to delete to the pool.
    bool may_delete_now() override { return m_pool.may_delete_now(gfx_vk_pool_list::buffers, this, m_registered); }

private:
    gfx_vk_resource_pool& m_pool;
    int& m_deleted;
    bool m_registered = false;
};

TEST(ResourcePool, ReleasedObjectsWaitForTheMaintenancePassUnlessTakenAgain)
{
    gfx_vk_resource_pool pool;
    int deleted = 0;
    auto* kept = new pooled_object(pool, deleted);
    auto* dropped = new pooled_object(pool, deleted);
    {
        UTL_spin_lock_guard guard(&pool.lock());
        // The pool's lists are read under its spin lock.
        EXPECT_EQ(pool.objects(gfx_vk_pool_list::buffers).size(), 2u);
    }
    // Releasing the last reference moves each object to the pending list instead of deleting it.
    gfx_object::release(kept);
    gfx_object::release(dropped);
    EXPECT_EQ(deleted, 0) << "pending until the next pass";
    EXPECT_EQ(pool.pending_count(), 2u);
    {
        UTL_spin_lock_guard guard(&pool.lock());
        EXPECT_TRUE(pool.objects(gfx_vk_pool_list::buffers).empty());
    }
    // A reference taken while the object is pending keeps it from the next pass.
    gfx_object::retain(kept); // somebody found it again
    // The pass deletes only dropped, and kept stays pending.
    pool.release_pending_objects();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(pool.pending_count(), 1u) << "the object taken again stays pending";
    gfx_object::release(kept);
    // Once kept is let go again, the next pass deletes it.
    pool.release_pending_objects();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(pool.pending_count(), 0u);
}

// A release payload that only counts how often release runs.
struct counting_payload {
    std::atomic<int>* released;
    void release() { released->fetch_add(1); }
};

TEST_F(RuntimeOnFake, ADeferredReleaseOffTheMainThreadGoesThroughTheRunLoop)
{
    vk_runtime_device& d = make(vk_fake_adapter{});
    std::atomic<int> released{0};
    // A deferred release made on a worker is posted to the main thread's run loop instead of being
    // handled there.
    std::thread([&] { gfx_vk_deferred_release(&d, counting_payload{&released}); }).join();
    EXPECT_EQ(UTL_runloop_size(), 1u);
    EXPECT_EQ(released.load(), 0);
    // Pumping runs the posted entry.
    UTL_runloop_pump(15, 5000);
    // Every queue is idle: the release runs once the probe's handle is gone.
    vk_test_wait_for_releases(d);
    EXPECT_EQ(released.load(), 1);

    // On the main thread the probe is made at once; the default queues
    // include the busy root queue.
    auto busy = command_buffer(d.generic_queue());
    busy->submit_empty();
    // On the main thread nothing is posted; the release waits for the busy root queue.
    gfx_vk_deferred_release(&d, counting_payload{&released});
    EXPECT_EQ(UTL_runloop_size(), 0u);
    fake.device.signal(busy->fence->get_fence());
    // The first poll sees the fence completed; only the second retires it and lets the release go.
    d.poll();
    EXPECT_EQ(released.load(), 1) << "completed, not yet retired";
    d.poll();
    vk_test_wait_for_releases(d);
    EXPECT_EQ(released.load(), 2);
}

// A pooled object that, like a texture, hands its handles to a deferred
// release when the pool's maintenance pass deletes it.
class releasing_object final : public gfx_object {
public:
    releasing_object(gfx_vk_logical_device& device, std::atomic<int>& released)
        : gfx_object("releasing"), m_device(device), m_released(released)
    {
        device.resource_pool().register_object(gfx_vk_pool_list::textures, this, m_registered);
    }
    ~releasing_object() override { gfx_vk_deferred_release(&m_device, counting_payload{&m_released}); }
    bool may_delete_now() override
    {
        return m_device.resource_pool().may_delete_now(gfx_vk_pool_list::textures, this, m_registered);
    }

private:
    gfx_vk_logical_device& m_device;
    std::atomic<int>& m_released;
    bool m_registered = false;
};

TEST_F(RuntimeOnFake, ShutDownCarriesOutEveryReleaseHeldBackBeforeTheWorkersGo)
{
    // The state the main loop leaves at quit: the last frame's work is done
    // on the GPU but no later frame retires it; a texture dropped in that
    // frame waits for the pool's next pass; a worker asked for a release
    // that waits on the main thread's run loop.
    vk_runtime_device& d = make(vk_fake_adapter{});
    std::atomic<int> released{0};
    auto busy = command_buffer(d.generic_queue());
    busy->submit_empty();
    // Release one waits for the busy queue, which no poll will retire.
    gfx_vk_deferred_release(&d, counting_payload{&released});
    // The pool keeps this texture pending; its destructor issues release two when the pool's pass
    // deletes it.
    gfx_object::release(new releasing_object(d, released));
    // Release three comes from a worker and is posted to the run loop.
    std::thread([&] { gfx_vk_deferred_release(&d, counting_payload{&released}); }).join();
    fake.device.signal(busy->fence->get_fence());
    ASSERT_EQ(released.load(), 0);
    ASSERT_EQ(d.resource_pool().pending_count(), 1u);

    // One call has to reach every path: retiring the completed work, the pool's pass whose
    // deletion adds the texture's release, and the entry on the run loop.
    d.finish_deferred_releases();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(d.is_idle());
    EXPECT_EQ(d.resource_pool().pending_count(), 0u);
    EXPECT_TRUE(d.deferred_releases().none());
    EXPECT_TRUE(d.posted_releases().none());
    EXPECT_EQ(UTL_runloop_size(), 0u);
}

TEST(DeferredRelease, BeforeTheMainThreadIsRegisteredAWorkerReleasesDirectly)
{
    vk_fake fake;
    fake.adapters = {vk_fake_adapter{}};
    auto physical = fake.make_device(0);
    // Silences what the device's constructor prints.
    testing::internal::CaptureStdout();
    vk_runtime_device device(*physical);
    testing::internal::GetCapturedStdout();
    UTL_threadpool_start(1, 1);
    // No main thread is registered here, so the worker has no run loop to post to.
    ASSERT_FALSE(main_thread_registered());
    std::atomic<int> released{0};
    // The release happens without going through the run loop: nothing is posted.
    std::thread([&] { gfx_vk_deferred_release(&device, counting_payload{&released}); }).join();
    EXPECT_EQ(UTL_runloop_size(), 0u);
    vk_test_wait_for_releases(device);
    EXPECT_EQ(released.load(), 1);
    UTL_threadpool_shutdown();
}

} // namespace

namespace {

TEST_F(RuntimeOnFake, AllocationBehavioursChooseTheBufferAndUnknownOnesAreFatal)
{
    vk_runtime_device& d = make(vk_fake_adapter{});
    // The last argument is the allocation behaviour. 0, 1 and 2 ask for GPU-only, 0 and CPU-copy
    // memory usage in that order, and 3 aborts.
    d.create_buffer(256, gfx_buffer_usage::vertex, 0, "device", 0);
    d.create_buffer(256, gfx_buffer_usage::vertex, 0, "managed", 1);
    d.create_buffer(256, gfx_buffer_usage::vertex, 0, "host", 2);
    EXPECT_EQ(d.buffers_asked, (std::vector<std::uint32_t>{gfx_vk_memory_usage_gpu_only, 0, gfx_vk_memory_usage_cpu_copy}));
    EXPECT_DEATH(d.create_buffer(256, gfx_buffer_usage::vertex, 0, "bad", 3), "Invalid buffer allocation behavior");
    // Aliasing textures need a provider, so passing nullptr aborts.
    EXPECT_DEATH(d.create_aliasing_textures_with_desc(gfx_aliasing_storage_desc{}, nullptr, "no provider"),
                 "create_aliasing_textures_with_desc\\(\\) requires a provider");
}

} // namespace

namespace {

// The device on an adapter whose depth formats cannot be render targets;
// made inside the dying child only, since it changes the process's format table.
void ask_depth_format_without_depth_targets(bool stencil)
{
    vk_fake fake;
    vk_fake_adapter adapter;
    // Each depth candidate can be sampled but cannot be used as a depth target.
    for (VkFormat format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT})
        adapter.format_features[format] = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    fake.adapters = {adapter};
    auto physical = fake.make_device(0);
    vk_runtime_device device(*physical);
    // Whichever getter runs aborts, because no candidate qualifies.
    if (stencil)
        device.get_depth_stencil_format();
    else
        device.get_depth_format();
}

TEST(DepthFormats, WithoutARenderableCandidateTheChoiceIsFatal)
{
    EXPECT_DEATH(ask_depth_format_without_depth_targets(false), "Couldn't find a suitable depth format");
    EXPECT_DEATH(ask_depth_format_without_depth_targets(true), "Couldn't find a suitable depth stencil format");
}

} // namespace

namespace {

TEST(TimelineSemaphores, AreAvailableFromVulkan12OnOrWithTheExtension)
{
    struct row {
        std::uint32_t api;
        bool extension;
        bool available;
    };
    // Timeline semaphores are core from 1.2, so the extension flag only matters below that.
    const row rows[] = {
        {VK_API_VERSION_1_3, false, true}, // core: the extension is not listed on such drivers
        {VK_API_VERSION_1_2, false, true},
        {VK_API_VERSION_1_1, true, true},
        {VK_API_VERSION_1_1, false, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(gfx_vk_timeline_semaphores_available(r.api, r.extension), r.available)
            << VK_API_VERSION_MINOR(r.api) << " " << r.extension;
}

} // namespace
