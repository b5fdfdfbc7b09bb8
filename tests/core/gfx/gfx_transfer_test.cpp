/*
 * Tests the recording backend's transfer layer: usage probes that run continuations once the
 * queues have retired earlier work, the transfer encoder base's keep-alive, the coordinator's
 * batches, and the texture-copy helpers. The submit and complete helpers drive queue state. submit
 * leaves an empty command buffer in flight, and complete marks it finished and retires its queue,
 * which is what lets waiting probes and encoder continuations run. The recording device logs every
 * backend call as a string. The transfers helper filters that log down to the "transfer " lines,
 * so tests can check which encoder recorded what into which command buffer.
 */
#include "core/gfx/gfx_transfer_batches.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_texture_copy.h"
#include "core/gfx/gfx_usage_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using buffer_handle = gfx_object_handle<gfx_command_buffer>;

// Records nothing, but the submitted buffer gives a queue of that capability outstanding work. The
// caller keeps the handle so it can later pass the buffer to complete.
buffer_handle submit(gfx_recording_device& device, std::uint32_t type_bits)
{
    buffer_handle buffer = device.create_command_buffer(type_bits, "work");
    buffer->begin();
    buffer->end();
    buffer->submit();
    return buffer;
}

// The GPU finishes the buffer and its queue retires it.
void complete(gfx_command_buffer* buffer)
{
    // Completion is marked before the queue retires. The tests use this pair of calls wherever a
    // continuation is expected to run.
    buffer->mark_completed();
    buffer->get_queue()->retire_completed();
}

// A device with its transfer coordinator, as the device's first use makes it.
struct transfer_device : gfx_recording_device {
    // Tests call get_transfer_coordinator and dereference it at once, so the coordinator must
    // exist from construction.
    explicit transfer_device(gfx_recording_setup setup = {}) : gfx_recording_device(std::move(setup))
    {
        create_transfer_coordinator();
    }
};

// Enables the async compute and transfer queues. A default setup has neither, which is the case
// the no-transfer-queue tests rely on.
gfx_recording_setup all_queues()
{
    gfx_recording_setup setup;
    setup.async_compute_queue = true;
    setup.transfer_queue = true;
    return setup;
}

// ---- Usage probes ----

TEST(GfxUsageProbe, OnIdleQueuesTheContinuationRunsBeforeTheHandOverReturns)
{
    // All queues are idle, so the probe registers nowhere. The ref's reference is its only one,
    // and then_release runs the continuation synchronously and empties the ref.
    gfx_recording_device device(all_queues());
    gfx_usage_probe_ref ref{job_system::ctx_immediate, gfx_usage_probe_actual::create(&device)};
    EXPECT_EQ(ref.probe->reference_count(), 1) << "no queue holds a registration";
    for (gfx_queue* queue : device.get_queues())
        EXPECT_EQ(queue->continuation_point_count(), 0u);
    bool ran = false;
    EXPECT_TRUE(ref.then_release([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ref.probe);
}

// Probes made before the same submission share one continuation point of
// each queue; their continuations run once every queue they registered on
// has retired the work begun before them, not before.
TEST(GfxUsageProbe, ProbesOfOneGenerationShareAContinuationPointAndRunOnRetirement)
{
    // The generic and transfer queues are made busy and the compute queue is left idle, so probes
    // register only on the first two.
    gfx_recording_device device(all_queues());
    buffer_handle graphics = submit(device, gfx_queue_capability::graphics);
    buffer_handle copies = submit(device, gfx_queue_capability::transfer);
    std::vector<std::string> ran;

    // Both probes are created before any further submission, so they fall into the same generation
    // and reuse one continuation point per busy queue.
    gfx_usage_probe_ref first{job_system::ctx_immediate, gfx_usage_probe_actual::create(&device)};
    gfx_usage_probe_ref second{job_system::ctx_immediate, gfx_usage_probe_actual::create(&device)};
    EXPECT_EQ(device.generic_queue().continuation_point_count(), 1u);
    EXPECT_EQ(device.transfer_queue().continuation_point_count(), 1u);
    EXPECT_EQ(device.compute_queue().continuation_point_count(), 0u) << "idle";
    first.then_release([&] { ran.push_back("first"); });
    second.then_release([&] { ran.push_back("second"); });

    // A new submission starts a later generation. The explicit queue list limits the third probe
    // to the generic queue, leaving the transfer queue's count at 1.
    buffer_handle later = submit(device, gfx_queue_capability::graphics);
    gfx_usage_probe_ref third{job_system::ctx_immediate,
                              gfx_usage_probe_actual::create(&device, {&device.generic_queue()})};
    third.then_release([&] { ran.push_back("third"); });
    EXPECT_EQ(device.generic_queue().continuation_point_count(), 2u) << "a later generation has its own point";
    EXPECT_EQ(device.transfer_queue().continuation_point_count(), 1u) << "only the listed queue";

    // Retiring the graphics work alone is not enough: the first two probes also registered on the
    // transfer queue, so they wait for both retirements. Continuations then run in the order they
    // were handed over.
    complete(graphics.get());
    EXPECT_TRUE(ran.empty()) << "the transfer queue has not retired";
    complete(copies.get());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    complete(later.get());
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(GfxUsageProbe, AContinuationAddedWhileAQueueIsBusyWaitsForTheHandOverToo)
{
    // Default setup, so only the generic queue is busy when the probe is made. Completing that
    // queue drops the registration before the hand-over, leaving the ref as the sole holder.
    gfx_recording_device device;
    buffer_handle graphics = submit(device, gfx_queue_capability::graphics);
    gfx_usage_probe_ref ref{job_system::ctx_immediate, gfx_usage_probe_actual::create(&device)};
    complete(graphics.get());
    EXPECT_EQ(ref.probe->reference_count(), 1) << "the queue dropped its registration";
    bool ran = false;
    ref.then_release([&] { ran = true; });
    EXPECT_TRUE(ran) << "the hand-over drops the last reference";
}

TEST(GfxUsageProbeDeathTest, HandingOverWithoutAProbeIsFatal)
{
    // A default-constructed ref holds no probe, and then_release on it must abort. The alert is
    // routed to stderr so the death-test regex can match its "[probe]" tag.
    EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_usage_probe_ref empty;
                empty.then_release([] {});
            },
            "\\[gfx_assert failed\\]\n\\[probe\\]");
}

// ---- Encoders ----

// Records nothing; the base's keep-alive and waitables are what is tested.
class silent_encoder : public gfx_transfer_encoder {
public:
    // Every recording hook is a no-op, so only the base class's keep-alive bookkeeping is
    // exercised.
    void fill_buffer(const gfx_memory_ref&, std::uint8_t) override {}
    void copy_buffer(const gfx_memory_ref&, const gfx_memory_ref&, std::uint64_t) override {}
    void copy_buffer_to_image(const gfx_memory_ref&, gfx_texture*, const std::vector<gfx_buffer_image_region>&) override
    {
    }
    void copy_image_to_buffer(gfx_texture*, const gfx_memory_ref&, const std::vector<gfx_buffer_image_region>&) override
    {
    }
    void copy_image(gfx_texture*, gfx_texture*, const std::vector<gfx_image_copy_region>&) override {}
    void blit_image(gfx_bindable_image*, gfx_texture*, const std::vector<gfx_blit_region>&, gfx_blit_filter) override {}
    void set_event(gfx_event*) override {}
    void finish_encoding() override {}
    void apply_deferred_transitions(gfx_command_buffer*) override {}
};

// Kept objects are released in the order they were added, one reference per
// keep (null is skipped), when the encoder is destroyed.
TEST(GfxTransferEncoder, KeptObjectsAreReleasedInTheOrderOfAdditionAtDestruction)
{
    // Each noting object appends "destroyed <name>" to this log when its last reference goes.
    std::vector<std::string> log;
    auto encoder = std::make_unique<silent_encoder>();
    {
        // These handles leave scope at the end of the block. The log staying empty shows the
        // encoder's own references keep all three objects alive.
        gfx_object_handle<gfx_test_noting_object> a(new gfx_test_noting_object("a", &log));
        gfx_object_handle<gfx_test_noting_object> b(new gfx_test_noting_object("b", &log));
        gfx_object_handle<gfx_test_noting_object> c(new gfx_test_noting_object("c", &log));
        // a is kept twice and null is skipped. Releasing in order of addition drops a's first
        // reference without destroying it, then destroys b, then a with its second reference, then
        // c.
        for (gfx_object* kept : std::vector<gfx_object*>{a.get(), b.get(), a.get(), nullptr, c.get()})
            encoder->keep_alive(kept);
    }
    EXPECT_TRUE(log.empty());
    encoder.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"destroyed b", "destroyed a", "destroyed c"}))
            << "a goes only with its second reference";
}

// ---- The batches (on the recording backend) ----

std::vector<std::string> transfers(const gfx_recording_device& device)
{
    // rfind with position 0 only matches at the start, so this is a prefix test for "transfer ".
    std::vector<std::string> calls;
    for (const std::string& call : device.calls) {
        if (call.rfind("transfer ", 0) == 0)
            calls.push_back(call);
    }
    return calls;
}

// Positional initializer in the order buffer, size, offset, then 0 for the last field. Recorded
// calls print buffer, offset and size, as in "fill_buffer 7 0 64".
gfx_memory_ref ref_of(std::uint64_t buffer, std::uint64_t size, std::uint64_t offset = 0)
{
    return {buffer, size, offset, 0};
}

// Without a transfer queue both executions share the root-queue batch: one
// "Transfers" command buffer per flush, one encoder per transfer, recording
// waitables complete at once, the encoders themselves when the GPU is done.
TEST(GfxTransferBatches, WithoutATransferQueueBothExecutionsShareOneRootQueueBuffer)
{
    // Default setup with no transfer queue, so both executions record into the root-queue
    // "Transfers" buffer.
    transfer_device device;
    gfx_transfer_coordinator& coordinator = *device.get_transfer_coordinator();
    std::vector<std::string> log;
    gfx_object_handle<gfx_test_noting_object> kept(new gfx_test_noting_object("kept", &log));

    // Nothing is enqueued yet, so the flush must not create or submit a buffer.
    coordinator.flush();
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 0u) << "an empty flush submits nothing";

    // The callback runs during enqueue. The then continuation fires once recording is done, which
    // is why "recorded 1" is logged before enqueue returns. The add_continuation one waits for GPU
    // execution, and it logs the kept object's reference count at that moment.
    coordinator.enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
        encoder->fill_buffer(ref_of(7, 64), 0xab);
        encoder->then(UTL_make_continuation(job_system::ctx_immediate, [&] { log.push_back("recorded 1"); }));
        encoder->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&log, object = kept.get()] {
            log.push_back("executed 1 while kept alive: " + std::to_string(object->reference_count()));
        }));
        encoder->keep_alive(kept.get());
    });
    EXPECT_EQ(log, (std::vector<std::string>{"recorded 1"}));
    // With no transfer queue, a background transfer also lands in Transfers. It gets its own
    // encoder, numbered 2.
    coordinator.enqueue(gfx_transfer_background, [&](gfx_transfer_encoder* encoder) {
        encoder->copy_buffer(ref_of(7, 64), ref_of(8, 64, 128), 64);
    });
    // The callback for this execution value never runs: "?" appears in none of the later log
    // checks, and it records no transfer.
    coordinator.enqueue(static_cast<gfx_transfer_execution>(2), [&](gfx_transfer_encoder*) { log.push_back("?"); });
    EXPECT_TRUE(coordinator.has_pending_transfers());
    // Each transfer's encoder records its command, then finishes, then applies deferred
    // transitions into the same buffer. The fill value 0xab prints as its decimal 171.
    EXPECT_EQ(transfers(device),
              (std::vector<std::string>{"transfer 1 on Transfers: fill_buffer 7 0 64 171", "transfer 1 finish",
                                        "transfer 1 deferred transitions on Transfers",
                                        "transfer 2 on Transfers: copy_buffer 7 0 -> 8 128 64", "transfer 2 finish",
                                        "transfer 2 deferred transitions on Transfers"}));

    // Pending status lasts only until the flush that submits batch 0.
    coordinator.flush();
    EXPECT_FALSE(coordinator.has_pending_transfers()) << "batch 0 counts until its flush";
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 1u);
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.back(), "submit Transfers");
    // Dropping the test's handle leaves the encoder's reference as the only one, so nothing is
    // destroyed and the log stays at one entry.
    kept.reset();
    EXPECT_EQ(log.size(), 1u);

    ASSERT_FALSE(device.submitted.empty());
    gfx_command_buffer* batch = device.submitted.back().get();
    // The execution continuation runs first and sees a reference count of 1. Only afterwards does
    // the encoder release kept, so "destroyed kept" comes last.
    complete(batch);
    EXPECT_EQ(log, (std::vector<std::string>{"recorded 1", "executed 1 while kept alive: 1", "destroyed kept"}));
    // Nothing new is enqueued, so this flush submits nothing and the submission counter stays at
    // 1.
    coordinator.flush();
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 1u);
}

// flush_first_batch (before every command-buffer submission) leaves the
// background batch alone; the full flush submits it.
TEST(GfxTransferBatches, TheFirstBatchFlushesAloneBeforeSubmissions)
{
    // With all queues enabled, background transfers go to the transfer queue and with_graphics
    // transfers go to the root queue.
    transfer_device device(all_queues());
    gfx_transfer_coordinator& coordinator = *device.get_transfer_coordinator();
    coordinator.enqueue(gfx_transfer_background, [](gfx_transfer_encoder* e) { e->fill_buffer(ref_of(1, 4), 1); });
    coordinator.enqueue(gfx_transfer_with_graphics, [](gfx_transfer_encoder* e) { e->fill_buffer(ref_of(2, 4), 2); });
    // Only the root batch is submitted. The transfer queue's counter already reads 1 because its
    // buffer is begun and registered, but that buffer is not yet submitted.
    coordinator.flush_first_batch();
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 1u);
    EXPECT_EQ(device.transfer_queue().get_submission_counter(), 1u) << "begun, not submitted";
    EXPECT_TRUE(device.transfer_queue().registered_count() == 1 &&
                !device.transfer_queue().has_submitted_command_buffer());
    // The full flush submits the transfer-queue buffer. The root queue gets no acquire buffer yet,
    // because that transfer buffer has not completed.
    coordinator.flush();
    EXPECT_TRUE(device.transfer_queue().has_submitted_command_buffer());
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 1u) << "nothing to acquire yet";

    // Once every submitted buffer is complete, the next flush finds a finished transfer buffer and
    // submits its "Transfer acquire" buffer on the root queue.
    for (const buffer_handle& batch : device.submitted)
        complete(batch.get());
    coordinator.flush();
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.back(), "submit Transfer acquire");
    ASSERT_FALSE(device.submitted.empty());
    complete(device.submitted.back().get());
    EXPECT_FALSE(coordinator.has_pending_transfers());
}

// With a transfer queue, background transfers share one encoder per flush;
// their work reaches the root queue through the acquire step of a later
// flush, which takes only encoders whose transfer buffer has completed.
// Both waitables complete when the acquire buffer has executed, and the
// transfers count as pending until then.
TEST(GfxTransferBatches, BackgroundTransfersShareAnEncoderAndAreAcquiredOnTheRootQueue)
{
    transfer_device device(all_queues());
    gfx_transfer_coordinator& coordinator = *device.get_transfer_coordinator();
    std::vector<std::string> log;
    for (int i = 1; i <= 2; ++i) {
        // Both callbacks run during enqueue and share the transfer queue's single open encoder.
        coordinator.enqueue(gfx_transfer_background, [&, i](gfx_transfer_encoder* encoder) {
            encoder->fill_buffer(ref_of(i, 16), std::uint8_t(i));
            encoder->then(UTL_make_continuation(job_system::ctx_immediate,
                                                [&, i] { log.push_back("recorded " + std::to_string(i)); }));
        });
    }
    // Both transfers report encoder 1, and a finish follows each one. Deferred transitions do not
    // appear here because they go into the later acquire buffer.
    EXPECT_EQ(transfers(device),
              (std::vector<std::string>{"transfer 1 on Transfers: fill_buffer 1 0 16 1", "transfer 1 finish",
                                        "transfer 1 on Transfers: fill_buffer 2 0 16 2", "transfer 1 finish"}))
            << "one shared encoder, finished after each transfer";

    // The transfer buffer is submitted but nothing is acquired yet, so the transfers stay pending
    // and the root queue stays at zero submissions.
    coordinator.flush();
    EXPECT_TRUE(coordinator.has_pending_transfers());
    EXPECT_EQ(device.transfer_queue().get_submission_counter(), 1u);
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 0u) << "nothing to acquire yet";

    // A transfer enqueued now belongs to the next buffer and a later acquire.
    coordinator.enqueue(gfx_transfer_background, [](gfx_transfer_encoder* e) { e->fill_buffer(ref_of(3, 16), 3); });
    ASSERT_FALSE(device.submitted.empty());
    // The transfer buffer has finished on the GPU, but the recorded continuations still wait. They
    // fire only after the acquire buffer has executed.
    complete(device.submitted.back().get());
    EXPECT_TRUE(log.empty());
    // This flush submits the second transfer-queue buffer, which holds transfer 3. It also submits
    // the acquire for encoder 1, whose deferred transitions are recorded into the acquire buffer.
    coordinator.flush();
    EXPECT_EQ(device.transfer_queue().get_submission_counter(), 2u);
    EXPECT_EQ(device.generic_queue().get_submission_counter(), 1u);
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.back(), "submit Transfer acquire");
    ASSERT_FALSE(transfers(device).empty());
    EXPECT_EQ(transfers(device).back(), "transfer 1 deferred transitions on Transfer acquire");
    EXPECT_TRUE(coordinator.has_pending_transfers());

    gfx_command_buffer* acquire = device.submitted.back().get();
    // Executing the acquire completes both waitables of transfers 1 and 2, in their order of
    // enqueue.
    complete(acquire);
    EXPECT_EQ(log, (std::vector<std::string>{"recorded 1", "recorded 2"}));
    EXPECT_TRUE(coordinator.has_pending_transfers()) << "the third transfer waits for its own acquire";

    ASSERT_GE(device.submitted.size(), 2u);
    // submitted ends with the acquire buffer, so the entry before it is the transfer buffer
    // holding transfer 3. Completing it lets the next flush make its acquire, and completing that
    // acquire clears pending.
    complete(device.submitted[device.submitted.size() - 2].get()); // the second transfer-queue buffer
    coordinator.flush();
    complete(device.submitted.back().get());
    EXPECT_FALSE(coordinator.has_pending_transfers());
}

// Enqueues from several threads meet flushes from another: every transfer
// is recorded once, into some flushed buffer, and completes with it.
TEST(GfxTransferBatches, EnqueuesFromManyThreadsAllLandInFlushedBuffers)
{
    // Default setup, so every transfer here goes into the root-queue batch.
    transfer_device device;
    gfx_transfer_coordinator& coordinator = *device.get_transfer_coordinator();
    // 4 threads times 100 enqueues gives 400 transfers, and the test expects exactly 400 fills and
    // 400 executions.
    constexpr int threads = 4, per_thread = 100;
    std::atomic<int> executed{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < per_thread; ++i) {
                coordinator.enqueue(gfx_transfer_with_graphics, [&](gfx_transfer_encoder* encoder) {
                    encoder->fill_buffer(ref_of(1, 4), 0);
                    encoder->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { ++executed; }));
                });
            }
        });
    }
    // Runs flush_first_batch in a loop, concurrently with the enqueuing workers, until they have
    // all joined. The final full flush below then submits whatever is left.
    std::thread flusher([&] {
        while (!done.load())
            coordinator.flush_first_batch();
    });
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    flusher.join();
    coordinator.flush();

    EXPECT_FALSE(coordinator.has_pending_transfers());
    int fills = 0;
    // The bool from each comparison adds 0 or 1, so this counts the fill_buffer calls recorded
    // across every buffer.
    for (const std::string& call : transfers(device))
        fills += call.find("fill_buffer") != std::string::npos;
    EXPECT_EQ(fills, threads * per_thread);
    // Completing every submitted buffer must run each transfer's execution continuation once.
    for (const buffer_handle& batch : device.submitted)
        complete(batch.get());
    EXPECT_EQ(executed.load(), threads * per_thread);
}

// encode_with records into the caller's buffer at once: recording is done on
// return, execution when the caller's buffer has completed.
TEST(GfxTransferBatches, EncodingIntoTheCallersBufferCompletesWithThatBuffer)
{
    transfer_device device;
    std::vector<std::string> log;
    buffer_handle own = device.create_command_buffer(gfx_queue_capability::graphics, "Own");
    own->begin();
    // The coordinator records straight into the caller's open buffer, reported as "Own", with no
    // batch of its own. So recording is done on return and nothing is left pending.
    device.get_transfer_coordinator()->encode_with(own.get(), [&](gfx_transfer_encoder* encoder) {
        encoder->fill_buffer(ref_of(5, 8), 0);
        encoder->then(UTL_make_continuation(job_system::ctx_immediate, [&] { log.push_back("recorded"); }));
        encoder->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { log.push_back("executed"); }));
    });
    EXPECT_EQ(log, (std::vector<std::string>{"recorded"}));
    EXPECT_EQ(transfers(device), (std::vector<std::string>{"transfer 1 on Own: fill_buffer 5 0 8 0", "transfer 1 finish"}));
    EXPECT_FALSE(device.get_transfer_coordinator()->has_pending_transfers());
    own->end();
    own->submit();
    // Execution completes only when the caller's buffer has been submitted and completed.
    complete(own.get());
    EXPECT_EQ(log, (std::vector<std::string>{"recorded", "executed"}));
}

// ---- Texture copies ----

TEST(GfxTextureCopy, RegionsCoverTheNewTexturesMipChainOrItsFirstLevel)
{
    // extents lists the width, height and depth of each region the test expects.
    struct copy_case {
        std::int32_t width, height, depth;
        bool keep_mips;
        bool mipmapped; // the new texture's
        std::vector<std::array<std::uint32_t, 3>> extents;
    };
    // For 256x64, each level halves both sizes with a floor of 1: widths 256 down to 1 give nine
    // levels, with height reaching 1 at 4x1. For 4x4x8, depth also halves, giving four levels.
    const copy_case cases[] = {
            {1, 1, 1, true, true, {{1, 1, 1}}},
            {256, 64, 1, true, true,
             {{256, 64, 1}, {128, 32, 1}, {64, 16, 1}, {32, 8, 1}, {16, 4, 1}, {8, 2, 1}, {4, 1, 1}, {2, 1, 1}, {1, 1, 1}}},
            {256, 64, 1, false, false, {{256, 64, 1}}},
            {4, 4, 8, true, true, {{4, 4, 8}, {2, 2, 4}, {1, 1, 2}, {1, 1, 1}}},
            // A copy without a mip chain has no further levels to copy into.
            {256, 64, 1, true, false, {{256, 64, 1}}},
    };
    for (const copy_case& c : cases) {
        gfx_texture_desc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.depth = c.depth;
        desc.mipmapped = c.mipmapped;
        // The test expects src_mip to start at the first field (2), src_layer to equal the third
        // (3), and layer_count to equal the fourth (4).
        gfx_texture_copy_descriptor descriptor{2, c.keep_mips, 3, 4};
        std::vector<gfx_image_copy_region> regions = gfx_texture_copy_regions(desc, descriptor);
        ASSERT_EQ(regions.size(), c.extents.size()) << c.width << "x" << c.height << "x" << c.depth;
        for (std::uint32_t i = 0; i < regions.size(); ++i) {
            const gfx_image_copy_region& r = regions[i];
            EXPECT_EQ((std::array<std::uint32_t, 3>{r.width, r.height, r.depth}), c.extents[i]) << i;
            EXPECT_EQ(r.src_mip, 2 + i);
            EXPECT_EQ(r.dst_mip, i);
            EXPECT_EQ(r.src_layer, 3u);
            EXPECT_EQ(r.dst_layer, 0u);
            EXPECT_EQ(r.layer_count, 4u);
            // The OR is zero only if every offset is zero.
            EXPECT_EQ(r.src_x | r.src_y | r.src_z | r.dst_x | r.dst_y | r.dst_z, 0);
        }
    }
}

// The copy waits for the new texture's storage, then goes into batch 0 and
// holds both textures until the GPU has run it.
TEST(GfxTextureCopy, TheCopyWaitsForTheNewTexturesStorageAndKeepsBothAlive)
{
    transfer_device device;
    gfx_object_handle<gfx_recording_texture> source(new gfx_recording_texture(&device, "source", true));
    gfx_object_handle<gfx_recording_texture> copy(new gfx_recording_texture(&device, "copy"));
    copy->m_desc.width = 4;
    copy->m_desc.height = 2;
    copy->m_desc.mipmapped = 1;
    // Nothing is recorded until the copy's storage is ready. The source's count of 2 is the test's
    // reference plus the pending schedule's.
    gfx_schedule_texture_copy(device.get_transfer_coordinator(), source.get(), copy.get(), {0, true, 0, 1});
    EXPECT_TRUE(transfers(device).empty());
    EXPECT_EQ(source->reference_count(), 2);

    // Once storage is ready, the copy is recorded. 4x2 mipmapped gives three regions: 4x2, 2x1 and
    // 1x1.
    copy->mark_done();
    ASSERT_FALSE(transfers(device).empty());
    EXPECT_EQ(transfers(device).front(), "transfer 1 on Transfers: copy_image source -> copy 3 regions");
    EXPECT_EQ(source->reference_count(), 2) << "the schedule's reference went, the encoder's came";
    EXPECT_EQ(copy->reference_count(), 2);

    // After the Transfers buffer has executed, the encoder drops its references and only the
    // test's handles remain.
    device.get_transfer_coordinator()->flush();
    ASSERT_FALSE(device.submitted.empty());
    complete(device.submitted.back().get());
    EXPECT_EQ(source->reference_count(), 1);
    EXPECT_EQ(copy->reference_count(), 1);
}

TEST(GfxTextureCopy, CopyDescriptionsShiftTheSizesAndKeepArrayLayersOnlyForArrayTypes)
{
    // A 64x16 mipmapped source with 4 layers. Each case below shifts it by base_level and clips
    // its layers.
    gfx_texture_desc source;
    source.width = 64;
    source.height = 16;
    source.depth = 1;
    source.mipmapped = 1;
    source.layers = 4;
    const struct {
        std::uint32_t type;
        gfx_texture_copy_descriptor descriptor;
        std::int32_t width, height;
        std::uint32_t mipmapped, layers;
    } cases[] = {
        {gfx_texture_2d, {1, false, 0, 1}, 32, 8, 0, 1},
        {gfx_texture_2d, {5, true, 0, 1}, 2, 1, 1, 1},
        {gfx_texture_2d, {0, true, 0, 3}, 64, 16, 1, 1},
        {gfx_texture_2d_array, {0, false, 1, 3}, 64, 16, 0, 2},
        {gfx_texture_2d_array, {0, false, 0, 9}, 64, 16, 0, 4},
        {gfx_texture_cube_array, {0, false, 0, 1}, 64, 16, 0, 1},
        {gfx_texture_cube, {0, false, 0, 3}, 64, 16, 0, 1},
    };
    for (const auto& c : cases) {
        source.type = c.type;
        gfx_texture_desc copy = gfx_texture_copy_desc(source, c.descriptor);
        EXPECT_EQ(copy.width, c.width) << c.type << " " << c.descriptor.base_level;
        EXPECT_EQ(copy.height, c.height) << c.type << " " << c.descriptor.base_level;
        EXPECT_EQ(copy.mipmapped, c.mipmapped) << c.type << " " << c.descriptor.base_level;
        EXPECT_EQ(copy.layers, c.layers) << c.type << " " << c.descriptor.layer_end;
        EXPECT_EQ(copy.type, c.type);
    }
}

// Base level 1 of a 64 x 64 mipmapped texture without its mips: a 32 x 32
// texture of one level, handed to a storage provider that is committed at
// once, and one region copying source level 1 once the copy has storage.
TEST(GfxTextureCopy, ACopyOfOneLevelIsMadeThroughAProviderAndCopiesThatLevel)
{
    transfer_device device;
    gfx_texture_desc desc;
    desc.format = gfx_render_surface_format::rgba8;
    desc.width = desc.height = 64;
    desc.mipmapped = 1;
    desc.usage = gfx_texture_usage::sampled;
    gfx_sampler_desc sampler;
    sampler.min_filter = 1;
    gfx_object_handle<gfx_texture> source = device.create_texture(desc, sampler, "icons", nullptr, 0);
    // Base level 1 of 64x64 without mips gives a single-level 32x32 texture that keeps the
    // source's name and sampler.
    gfx_object_handle<gfx_texture> copy = device.create_copy_of_texture(source.get(), {1, false, 0, 1});
    EXPECT_EQ(copy->get_name(), "icons");
    EXPECT_EQ(copy->m_desc.width, 32);
    EXPECT_EQ(copy->m_desc.height, 32);
    EXPECT_EQ(copy->m_desc.mipmapped, 0u);
    EXPECT_EQ(copy->get_sampler(), source->get_sampler()) << "the source's sampler description";
    EXPECT_EQ(copy->reference_count(), 2) << "the caller's and the pending copy's; the provider let go at commit";
    EXPECT_TRUE(transfers(device).empty());

    // Only once the copy has storage does it record a single region for source level 1.
    copy->mark_done();
    EXPECT_EQ(transfers(device),
              (std::vector<std::string>{"transfer 1 on Transfers: copy_image icons -> icons 1 regions",
                                        "transfer 1 finish", "transfer 1 deferred transitions on Transfers"}));
}

} // namespace
