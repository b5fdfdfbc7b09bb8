/*
 * Exercises the queue's bookkeeping of command buffers through the recording device. Each submit
 * gives a buffer the next generation number, and retirement moves the committed generation forward
 * only through an unbroken run of completed buffers. Continuations taken with when_work_retired
 * run once the generations they wait for retire. The tests drive begin, end, submit,
 * mark_completed and retire_completed by hand and read the queue's counters between steps; one
 * test checks the fatal alert for a broken order, and one runs recording and retirement on several
 * threads.
 */
#include "core/gfx/gfx_queue.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_test_support.h"
#include "core/thread/job_test_support.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using buffer_handle = gfx_object_handle<gfx_command_buffer>;

// Runs the buffer through its states up to submission.
void begin_end_submit(const buffer_handle& buffer)
{
    // The calls must come in this order: begin registers the buffer with its queue, and after
    // submit the tests read its generation and find its submission point done.
    buffer->begin();
    buffer->end();
    buffer->submit();
}

// A continuation that counts its runs, owned by the test.
struct counted_continuation {
    std::atomic<int> runs{0};
    // The lambda captures this, so a counted_continuation must stay in place while its
    // continuation can still run.
    job_test::function_item item{[this] { runs.fetch_add(1); }};

    // ctx_immediate: the tests read runs right after the call that releases the continuation, so
    // they count on it running inside that call.
    UTL_continuation make() { return UTL_continuation(&item, job_system::ctx_immediate); }
};

TEST(GfxQueue, CapabilitiesFollowTheKind)
{
    EXPECT_EQ(gfx_recording_queue(gfx_queue_generic).get_capabilities(), 14u);
    EXPECT_EQ(gfx_recording_queue(gfx_queue_compute).get_capabilities(), 8u);
    EXPECT_EQ(gfx_recording_queue(gfx_queue_transfer).get_capabilities(), 2u);

    gfx_recording_setup setup;
    // With both dedicated queues exposed, a buffer asking for exactly one capability lands on that
    // capability's queue, and graphics stays on the generic one.
    setup.async_compute_queue = true;
    setup.transfer_queue = true;
    gfx_recording_device device(setup);
    EXPECT_EQ(device.create_command_buffer(gfx_queue_capability::graphics, "g")->get_queue(), &device.generic_queue());
    EXPECT_EQ(device.create_command_buffer(gfx_queue_capability::transfer, "t")->get_queue(), &device.transfer_queue());
    EXPECT_EQ(device.create_command_buffer(gfx_queue_capability::compute, "c")->get_queue(), &device.compute_queue());
}

TEST(GfxQueue, BuffersRetireInGenerationOrderOnly)
{
    gfx_recording_device device;
    gfx_queue& queue = device.generic_queue();
    std::vector<std::string> destroyed;
    buffer_handle first = device.create_command_buffer(gfx_queue_capability::graphics, "first");
    buffer_handle second = device.create_command_buffer(gfx_queue_capability::graphics, "second");
    buffer_handle third = device.create_command_buffer(gfx_queue_capability::graphics, "third");
    EXPECT_EQ(first->get_generation(), ~std::uint64_t{0});
    for (const buffer_handle& buffer : {first, second, third})
        begin_end_submit(buffer);
    EXPECT_EQ(first->get_generation(), 1u);
    EXPECT_EQ(second->get_generation(), 2u);
    EXPECT_EQ(third->get_generation(), 3u);
    EXPECT_EQ(queue.get_submission_counter(), 3u);
    EXPECT_EQ(first->reference_count(), 2) << "the queue holds a reference";
    EXPECT_TRUE(queue.has_submitted_command_buffer());

    for (const char* name : {"kept first", "kept second"}) {
        // The local handle goes at the end of each pass, so from then on each object lives only
        // through second's keep_alive, as the later check on destroyed requires.
        gfx_object_handle<gfx_test_noting_object> kept(new gfx_test_noting_object(name, &destroyed));
        second->keep_alive(kept.get());
    }

    // The second completes before the first, so retirement stops at the still outstanding
    // generation 1: nothing retires and all three stay registered.
    second->mark_completed();
    queue.retire_completed();
    EXPECT_EQ(queue.get_committed_generation(), 0u) << "the second may not retire before the first";
    EXPECT_EQ(queue.registered_count(), 3u);

    // Once generation 1 completes, one pass retires 1 and then the already completed 2, and the
    // queue drops its references to both, leaving only the test's.
    first->mark_completed();
    queue.retire_completed();
    EXPECT_EQ(queue.get_committed_generation(), 2u) << "both retire in one pass";
    EXPECT_EQ(queue.registered_count(), 1u);
    EXPECT_EQ(first->reference_count(), 1);

    // Dropping the test's last handle destroys the buffer, and its kept objects go in reverse
    // order of keep_alive.
    second = buffer_handle();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"destroyed kept second", "destroyed kept first"})) << "newest first";

    third->mark_completed();
    // has_submitted_command_buffer already answers false once the last buffer is marked completed,
    // before retire_completed runs.
    EXPECT_FALSE(queue.has_submitted_command_buffer());
    queue.retire_completed();
    EXPECT_EQ(queue.get_committed_generation(), 3u);
    EXPECT_EQ(queue.registered_count(), 0u);
}

TEST(GfxQueue, ABufferIsRegisteredAgainAtEachBegin)
{
    gfx_recording_device device;
    buffer_handle buffer = device.create_command_buffer(gfx_queue_capability::graphics, "reused");
    counted_continuation submitted;
    for (std::uint64_t round = 1; round <= 3; ++round) {
        begin_end_submit(buffer);
        EXPECT_EQ(buffer->get_generation(), round);
        EXPECT_TRUE(buffer->submission_point().is_done());
        buffer->mark_completed();
        device.generic_queue().retire_completed();
        EXPECT_EQ(device.generic_queue().get_committed_generation(), round);
    }
    // A begin after retirement resets the submission point, so a continuation added now waits for
    // the next submit and runs exactly once inside it.
    buffer->begin();
    EXPECT_FALSE(buffer->submission_point().is_done()) << "a new recording waits for its own submission";
    EXPECT_FALSE(buffer->is_done());
    buffer->submission_point().add_continuation(submitted.make());
    buffer->end();
    buffer->submit();
    EXPECT_EQ(submitted.runs.load(), 1);
}

TEST(GfxQueue, BeginWaitsForTheQueueAtSixtyRegisteredBuffers)
{
    gfx_recording_device device;
    std::vector<buffer_handle> buffers;
    // Every buffer stays begun and held in the vector, so none retires; the first 59 begins leave
    // wait_idle uncalled, and the 60th calls it once.
    for (int i = 1; i <= 60; ++i) {
        buffers.push_back(device.create_command_buffer(gfx_queue_capability::graphics, "b"));
        buffers.back()->begin();
        EXPECT_EQ(device.generic_queue().wait_idle_calls.load(), i < 60 ? 0 : 1) << "buffer " << i;
    }
}

TEST(GfxQueue, WorkRetiredContinuationsRunWhenTheirGenerationRetires)
{
    gfx_recording_device device;
    gfx_queue& queue = device.generic_queue();
    counted_continuation idle, early_a, early_b, late;

    queue.when_work_retired(idle.make());
    EXPECT_EQ(idle.runs.load(), 1) << "nothing outstanding: at once";

    buffer_handle first = device.create_command_buffer(gfx_queue_capability::graphics, "first");
    begin_end_submit(first);
    // Both are taken after first began and before second began, so they share one continuation
    // point tied to first's generation.
    queue.when_work_retired(early_a.make());
    queue.when_work_retired(early_b.make());
    EXPECT_EQ(queue.continuation_point_count(), 1u) << "taken between the same begins: one point";

    buffer_handle second = device.create_command_buffer(gfx_queue_capability::graphics, "second");
    begin_end_submit(second);
    queue.when_work_retired(late.make());
    EXPECT_EQ(queue.continuation_point_count(), 2u);

    first->mark_completed();
    queue.retire_completed();
    EXPECT_EQ(early_a.runs.load() + early_b.runs.load(), 2);
    EXPECT_EQ(late.runs.load(), 0) << "waits for the newest buffer begun before it";
    EXPECT_EQ(queue.continuation_point_count(), 1u);

    second->mark_completed();
    queue.retire_completed();
    EXPECT_EQ(late.runs.load(), 1);
    EXPECT_EQ(queue.continuation_point_count(), 0u);
}

TEST(GfxQueueDeathTest, ACompletionOutOfGenerationOrderIsFatal)
{
    // Alerts go to stderr inside the child so that EXPECT_DEATH can match them; submitting one
    // buffer twice registers it twice, and completing and retiring it must trip the check named in
    // the expected text.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_recording_device device;
            buffer_handle buffer = device.create_command_buffer(gfx_queue_capability::graphics, "reused too early");
            begin_end_submit(buffer);
            begin_end_submit(buffer); // registered again before its first recording retired
            buffer->mark_completed();
            device.generic_queue().retire_completed();
        },
        "core/gfx/gfx_queue:[0-9]+ unusable=1\n\\[gfx_assert failed\\]\n\\[next == committed \\+ 1\\]");
}

// Several threads begin, submit and complete buffers while one retires and
// others wait for retirement; every wait runs, every buffer retires.
TEST(GfxQueue, ConcurrentRecordingRetirementAndWaits)
{
    gfx_recording_device device;
    gfx_queue& queue = device.generic_queue();
    // 4 threads of 150 rounds make 600 submissions, so the committed generation must end at 600
    // and 600 waits must run.
    constexpr int threads = 4;
    constexpr int rounds = 150;
    std::atomic<int> waits_run{0};
    std::atomic<bool> recording_done{false};
    // Every wait item is built before any thread starts and outlives them all; thread t uses items
    // t*150 through t*150+149, so each item goes to the queue once.
    std::vector<std::unique_ptr<job_test::function_item>> waits;
    for (int i = 0; i < threads * rounds; ++i)
        waits.push_back(std::make_unique<job_test::function_item>([&waits_run] { waits_run.fetch_add(1); }));

    std::thread retirer([&] {
        // The retirer stops only when recording is over and nothing is registered, so it cannot
        // quit while a buffer still waits to retire.
        while (!recording_done.load() || queue.registered_count() != 0)
            queue.retire_completed();
    });
    std::vector<std::thread> recorders;
    for (int t = 0; t < threads; ++t) {
        recorders.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                buffer_handle buffer = device.create_command_buffer(gfx_queue_capability::graphics, "worker");
                begin_end_submit(buffer);
                queue.when_work_retired(UTL_continuation(waits[t * rounds + i].get(), job_system::ctx_immediate));
                // The local handle drops at the end of the round; the queue's own reference keeps
                // the buffer until it retires.
                buffer->mark_completed();
            }
        });
    }
    for (std::thread& recorder : recorders)
        recorder.join();
    recording_done = true;
    retirer.join();
    queue.retire_completed();
    EXPECT_EQ(queue.get_committed_generation(), std::uint64_t{threads * rounds});
    EXPECT_EQ(waits_run.load(), threads * rounds);
    EXPECT_EQ(queue.continuation_point_count(), 0u);
}

} // namespace
