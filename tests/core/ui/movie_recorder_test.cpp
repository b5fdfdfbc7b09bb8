#include "core/ui/movie_recorder.h"

#include "core/thread/UTL_continuation.h"
#include "core/thread/job_test_support.h"

#include "movie_test_support.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

namespace movie_test {
namespace {

constexpr int movie_width = 64;
constexpr int movie_height = 48;
constexpr std::size_t frame_bytes = movie_width * movie_height * 4;

std::unique_ptr<movie_recorder> make_recorder(const std::string& path)
{
    auto recorder = std::make_unique<movie_recorder>(movie_output::format{movie_width, movie_height, 20.0f},
                                                     [path] { return path; });
    EXPECT_TRUE(recorder->start(4, 100, frame_bytes));
    return recorder;
}

// Takes a frame the way a window does: a free task, then the read-back.
bool record_frame(movie_recorder& recorder, const std::vector<std::uint8_t>& pixels, bool wait)
{
    video_compress_task* task = recorder.take_free_task(wait);
    if (!task)
        return false;
    recorder.take_image(task, pixels.data(), pixels.size());
    return true;
}

// Finishes the recording as a capture's end does and waits for the caller's group.
void finish_and_wait(std::unique_ptr<movie_recorder> recorder)
{
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    movie_recorder::finish(std::move(recorder), group.get());
    UTL_drain_until_group_done_and_release(std::move(group));
}

// The blue channel marks each frame, so the file's order can be read back.
std::uint8_t frame_mark(int frame) { return static_cast<std::uint8_t>(10 + frame * 17); }

TEST(MovieRecorder, FramesAreWrittenInTakenOrderAndTheFileIsCompleteWhenTheGroupIs)
{
    job_test::session pool(3, 0); // several workers: frames finish compressing in any order
    scratch_dir dir;
    auto recorder = make_recorder(dir / "movie.avi");
    const int frame_count = 14;
    for (int frame = 0; frame < frame_count; ++frame)
        ASSERT_TRUE(record_frame(*recorder, ramp_frame(movie_width, movie_height, frame_mark(frame)), true));
    EXPECT_EQ(recorder->frames_taken(), frame_count);
    finish_and_wait(std::move(recorder));

    // Waiting for the group was enough: the index and the sizes are there.
    const std::vector<std::string> frames = movie_frames(scratch_read_file(dir / "movie.avi"));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(frame_count));
    for (int frame = 0; frame < frame_count; ++frame) {
        const std::string& bytes = frames[static_cast<std::size_t>(frame)];
        const decoded_image image = decode_jpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ASSERT_TRUE(image.ok) << "frame " << frame;
        EXPECT_EQ(image.width, movie_width);
        EXPECT_EQ(image.height, movie_height);
        EXPECT_NEAR(image.rgb[2], frame_mark(frame), 8) << "frame " << frame; // blue of the first pixel
    }
}

TEST(MovieRecorder, DueFrameIsDroppedWhileEveryTaskIsBusy)
{
    job_test::session pool(1, 0);
    scratch_dir dir;
    auto recorder = make_recorder(dir / "movie.avi");
    std::vector<video_compress_task*> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(recorder->take_free_task(false));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_EQ(recorder->take_free_task(false), nullptr);
    const std::vector<std::uint8_t> pixels = ramp_frame(movie_width, movie_height, 0);
    for (video_compress_task* task : held)
        recorder->take_image(task, pixels.data(), pixels.size());
    // Once written, the tasks come back and a waiting take finds one.
    EXPECT_TRUE(record_frame(*recorder, pixels, true));
    finish_and_wait(std::move(recorder));
    EXPECT_EQ(movie_frames(scratch_read_file(dir / "movie.avi")).size(), 5u);
}

// A caller driving frames itself waits until the frames it handed over are
// written and every task is back: not while a frame is still compressing.
TEST(MovieRecorder, WaitingForWrittenFramesEndsOnlyOnceEveryTaskIsBack)
{
    job_test::session pool(1, 0);
    scratch_dir dir;
    auto recorder = make_recorder(dir / "movie.avi");
    EXPECT_TRUE(recorder->wait_until_frames_written(0)) << "nothing taken yet";

    // The one worker is held, so the frames cannot be compressed yet.
    std::binary_semaphore release{0};
    std::latch worker_done{1};
    job_system::dispatch(job_system::make_function_item([&] {
                             release.acquire();
                             worker_done.count_down();
                         }),
                         job_system::ctx_background_back);
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_TRUE(record_frame(*recorder, ramp_frame(movie_width, movie_height, frame_mark(frame)), false));
    EXPECT_FALSE(recorder->wait_until_frames_written(50));
    EXPECT_EQ(recorder->free_tasks(), 2u) << "a failed wait gives back what it took";

    release.release();
    ASSERT_TRUE(recorder->wait_until_frames_written(20000));
    EXPECT_EQ(recorder->free_tasks(), 4u);
    worker_done.wait();
    finish_and_wait(std::move(recorder));
    EXPECT_EQ(movie_frames(scratch_read_file(dir / "movie.avi")).size(), 2u);
}

// Where the recording completes depends on who lets go last: with a frame
// still being compressed at the finish, the writer thread itself completes
// it (and deletes the recorder); with none, the finishing thread does.
TEST(MovieRecorder, FinishingNeverJoinsItsOwnThread)
{
    for (bool frame_in_flight : {true, false}) {
        SCOPED_TRACE(frame_in_flight ? "frame in flight" : "nothing in flight");
        job_test::session pool(1, 0);
        scratch_dir dir;
        log_capture log;
        auto recorder = make_recorder(dir / "movie.avi");

        // The one worker waits, so the frame's compression starts only after the finish.
        std::atomic<bool> release{false};
        std::atomic<bool> worker_free{false};
        job_system::dispatch(job_system::make_function_item([&] {
                                 while (!release.load())
                                     UTL_sleep_ms(1);
                                 worker_free = true;
                             }),
                             job_system::ctx_background_back);
        if (frame_in_flight) {
            ASSERT_TRUE(record_frame(*recorder, ramp_frame(movie_width, movie_height, 0), false));
        }

        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        std::atomic<bool> done{false};
        group->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { done = true; }));
        movie_recorder::finish(std::move(recorder), group.get());
        group.reset();
        if (frame_in_flight) {
            EXPECT_FALSE(done.load()); // the frame is not written yet
        }
        release = true;
        ASSERT_TRUE(job_test::eventually([&] { return done.load(); }));
        // With nothing in flight the recording can complete before the worker
        // even took the waiting item; a pool that goes first would drop it unrun.
        ASSERT_TRUE(job_test::eventually([&] { return worker_free.load(); }));

        EXPECT_EQ(movie_frames(scratch_read_file(dir / "movie.avi")).size(), frame_in_flight ? 1u : 0u);
        EXPECT_FALSE(log.contains("Wait on thread for cleanup failed"));
    }
}

TEST(MovieRecorder, FileThatCannotBeOpenedLeavesTheRecordingRunning)
{
    job_test::session pool(2, 0);
    scratch_dir dir;
    auto recorder = make_recorder(dir / "missing/movie.avi");
    for (int frame = 0; frame < 9; ++frame) // more frames than tasks: every task comes back
        ASSERT_TRUE(record_frame(*recorder, ramp_frame(movie_width, movie_height, 0), true));
    finish_and_wait(std::move(recorder));
    EXPECT_FALSE(scratch_exists(dir / "missing/movie.avi"));
}

} // namespace
} // namespace movie_test
