#pragma once
// A movie recording's machinery. A few compression tasks go round: free
// queue -> taken for a drawn frame -> compressed on the worker pool -> done
// queue -> written by the recording's writer thread in frame order -> free
// queue. Finishing lets the frames already taken drain, lets the writer thread
// complete the file, and only then completes the caller's group and frees
// the recorder.
//
// Threads: construction, start and take_free_task on the main thread;
// take_image where the frame's read-back completes; the compression on a
// worker; the writer thread runs movie_writer_thread_main; finish where the
// capture's end runs. The free and done queues are the only structures these
// threads share.
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_task_queue.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/movie_frame_encoding.h"
#include "core/ui/movie_output.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class video_compress_task;
using movie_task_queue = UTL_pointer_queue<video_compress_task>;

// One frame's worth of buffers and the work that compresses it. The pool
// keeps the task after running it: it stays allocated for later frames.
class video_compress_task final : public UTL_pool_task {
public:
    enum task_state : int { idle = 0, waiting_for_compression = 1, compressed = 2 };

    video_compress_task(int width, int height, int jpeg_quality, std::size_t source_byte_size,
                        movie_task_queue& output);

    // Converts the source pixels to YCbCr, compresses them and hands the task
    // to its output queue. 0: the pool does not delete the task.
    int run() override;
    const char* name() const override { return "Video Compression"; }

    // Copies a read-back frame (at most the source buffer's size) and gives
    // it its index; the task holds `in_flight` until it is recycled.
    void hold_frame(const void* pixels, std::size_t byte_size, int frame_index,
                    const UTL_counted_handle<UTL_continuation_group>& in_flight);
    // Back to idle: drops the frame's reference on the in-flight group.
    void recycle();

    int frame_index() const { return m_frame_index; }
    int jpeg_size() const { return m_jpeg_size; }
    const std::uint8_t* jpeg() const { return m_jpeg.get(); }
    int state() const { return m_state.load(std::memory_order_acquire); }

private:
    struct free_deleter {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    using buffer = std::unique_ptr<std::uint8_t[], free_deleter>;
    static buffer aligned_buffer(std::size_t bytes);

    jpeg_frame_compressor m_compressor;
    buffer m_source;
    buffer m_ycbcr;
    buffer m_jpeg;
    std::size_t m_source_capacity;
    std::size_t m_source_byte_count;
    int m_jpeg_size = -1;
    int m_frame_index = 0;
    movie_task_queue* m_output;
    std::atomic<int> m_state{idle};
    UTL_counted_handle<UTL_continuation_group> m_group;
};

class movie_recorder {
public:
    // `paths` names each file of the recording, the first included; it is
    // called on the writer thread.
    movie_recorder(movie_output::format movie_format, movie_output::path_maker paths);
    // Frees the tasks and waits for the writer thread, unless the writer
    // thread itself completed the recording: it is then at its very end and
    // is left to finish alone (a thread never waits for itself).
    ~movie_recorder();
    movie_recorder(const movie_recorder&) = delete;
    movie_recorder& operator=(const movie_recorder&) = delete;

    // Makes `task_count` tasks with source buffers of `source_byte_size`
    // bytes and starts the writer thread. False when the thread could not be
    // started (reported by the thread layer): frames are then never taken.
    bool start(int task_count, int jpeg_quality, std::size_t source_byte_size);

    // A free task for a due frame, or null. Without waiting the frame is
    // dropped when all tasks are busy; waiting (a fixed frame step), the main
    // thread helps the worker pool until a task comes free.
    video_compress_task* take_free_task(bool wait_for_one);

    // The frame read back for `task`: copied, numbered and posted to the
    // worker pool (compressed on the calling thread when there is no pool).
    void take_image(video_compress_task* task, const void* pixels, std::size_t byte_size);

    // Main thread: blocks until every frame handed to take_image so far is
    // compressed and written and every task is free again, at most
    // `timeout_ms` in all; false on time-out or when no writer runs. For a
    // caller that drives frames itself and must not have the next due frame
    // dropped for want of a task (no fixed frame step); the wait sleeps on
    // the free queue, it does not poll.
    bool wait_until_frames_written(int timeout_ms);

    // Ends the recording: once every frame taken so far is written or
    // skipped, the writer thread completes the file and ends; the recorder is
    // then deleted, and only after that is `caller_group`'s reference, taken
    // here, released, so whoever waits for that group finds the file complete.
    static void finish(std::unique_ptr<movie_recorder> recorder, UTL_continuation_group* caller_group);

    int frames_taken() const { return m_frame_counter.load(std::memory_order_relaxed); }
    std::size_t free_tasks() const { return m_free.size(); }
    int width() const { return m_format.width; }
    int height() const { return m_format.height; }

private:
    friend std::uint64_t movie_writer_thread_main(void* recorder);
    void write_frames();

    movie_output::format m_format;
    movie_output::path_maker m_paths;
    std::vector<std::unique_ptr<video_compress_task>> m_tasks;
    movie_task_queue m_done;
    movie_task_queue m_free;
    std::atomic<int> m_frame_counter{0};
    UTL_thread_handle m_writer_thread;
    std::uint32_t m_writer_thread_id = 0;
    UTL_counted_handle<UTL_continuation_group> m_in_flight;
    UTL_counted_handle<UTL_continuation_group> m_writer_group;
    UTL_counted_handle<UTL_continuation_group> m_writer_thread_reference;
};

// The writer thread's body (argument: the recorder).
std::uint64_t movie_writer_thread_main(void* recorder);
