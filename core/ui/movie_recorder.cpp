#include "core/ui/movie_recorder.h"

#include "core/utils/UTL_mem_reserve.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t buffer_alignment = 16;
// How long the main thread waits on the free queue per try while it helps
// the pool (a fixed frame step drops no frame).
constexpr int free_task_wait_ms = 30;

} // namespace

video_compress_task::buffer video_compress_task::aligned_buffer(std::size_t bytes)
{
    std::size_t rounded = (bytes + buffer_alignment - 1) / buffer_alignment * buffer_alignment;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(buffer_alignment, rounded));
    if (!memory)
        throw std::bad_alloc();
    return buffer(memory);
}

video_compress_task::video_compress_task(int width, int height, int jpeg_quality, std::size_t source_byte_size,
                                         movie_task_queue& output)
    : m_compressor{width, height, jpeg_quality, 1},
      m_source_byte_count(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4),
      m_output(&output)
{
    // The conversion reads width x height pixels whatever the capture's byte
    // size: a smaller capture buffer must not make it read past the copy.
    m_source_capacity = std::max(source_byte_size, m_source_byte_count);
    auto* source = static_cast<std::uint8_t*>(UTL_mem_alloc(m_source_capacity));
    if (!source)
        throw std::bad_alloc();
    m_source.reset(source);
    std::memset(source, 0, m_source_capacity);
    m_ycbcr = aligned_buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 + 2);
    m_jpeg = aligned_buffer(m_compressor.capacity());
}

void video_compress_task::hold_frame(const void* pixels, std::size_t byte_size, int frame_index,
                                     const UTL_counted_handle<UTL_continuation_group>& in_flight)
{
    std::memcpy(m_source.get(), pixels, std::min(byte_size, m_source_capacity));
    m_group = in_flight;
    m_frame_index = frame_index;
    m_jpeg_size = -1;
    m_state.store(waiting_for_compression, std::memory_order_release);
}

int video_compress_task::run()
{
    movie_bgra_to_ycbcr(m_source.get(), m_source_byte_count / 4, m_ycbcr.get());
    m_jpeg_size = m_compressor.compress(m_ycbcr.get(), m_jpeg.get());
    m_state.store(compressed, std::memory_order_release);
    m_output->push_back(this);
    return 0;
}

void video_compress_task::recycle()
{
    m_state.store(idle, std::memory_order_release);
    m_group.reset();
}

movie_recorder::movie_recorder(movie_output::format movie_format, movie_output::path_maker paths)
    : m_format(movie_format), m_paths(std::move(paths)), m_in_flight(UTL_continuation_group::create()),
      m_writer_group(UTL_continuation_group::create())
{
}

movie_recorder::~movie_recorder()
{
    if (m_writer_thread.valid()) {
        if (UTL_current_thread_id() == m_writer_thread_id)
            m_writer_thread = UTL_thread_handle(); // detached: its body has returned from everything of ours
        else
            UTL_thread_join(m_writer_thread);
    }
}

bool movie_recorder::start(int task_count, int jpeg_quality, std::size_t source_byte_size)
{
    for (int i = 0; i < task_count; ++i) {
        m_tasks.push_back(std::make_unique<video_compress_task>(m_format.width, m_format.height, jpeg_quality,
                                                                source_byte_size, m_done));
        m_free.push_back(m_tasks.back().get());
    }
    m_writer_thread_reference = m_writer_group;
    if (UTL_thread_create(&movie_writer_thread_main, this, &m_writer_thread, &m_writer_thread_id))
        return true;
    // No thread will write or recycle: keep every task out of reach.
    m_writer_thread_reference.reset();
    m_free.drain([](video_compress_task*) {});
    return false;
}

video_compress_task* movie_recorder::take_free_task(bool wait_for_one)
{
    video_compress_task* task = nullptr;
    if (!wait_for_one) {
        if (!m_free.try_take(&task))
            return nullptr;
        return task;
    }
    if (m_tasks.empty() || !m_writer_thread.valid())
        return nullptr;
    UTL_help_until([&] { return m_free.take(&task, free_task_wait_ms); });
    return task;
}

void movie_recorder::take_image(video_compress_task* task, const void* pixels, std::size_t byte_size)
{
    task->hold_frame(pixels, byte_size, m_frame_counter.fetch_add(1, std::memory_order_relaxed), m_in_flight);
    if (UTL_threadpool* pool = UTL_threadpool_instance())
        UTL_threadpool::post_task(pool, task, 0);
    else
        task->run(); // a post without a pool would be dropped and the frame never come back
}

bool movie_recorder::wait_until_frames_written(int timeout_ms)
{
    if (!m_writer_thread.valid())
        return m_tasks.empty();
    // Only the main thread takes tasks: holding every one of them means no
    // frame is left anywhere between the pool and the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<video_compress_task*> held;
    while (held.size() < m_tasks.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline a free task is still taken without waiting: a
        // loaded machine must not turn tasks that are all back into a timeout.
        video_compress_task* task = nullptr;
        const int wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        if (!m_free.take(&task, wait_ms))
            break;
        held.push_back(task);
    }
    const bool all = held.size() == m_tasks.size();
    m_free.push(held.data(), static_cast<int>(held.size()), true);
    return all;
}

void movie_recorder::write_frames()
{
    movie_output output(m_format, m_paths);
    movie_reorder_slots<video_compress_task*> slots(m_tasks.size());
    auto write_and_recycle = [&](video_compress_task* task) {
        output.write_frame(task->jpeg(), task->jpeg_size());
        task->recycle();
        m_free.push_back(task);
    };
    for (;;) {
        video_compress_task* task = m_done.pop(-1);
        if (!task)
            break;
        if (!slots.put(task->frame_index(), task)) {
            // More frames in flight than tasks cannot happen; never lose a task.
            task->recycle();
            m_free.push_back(task);
            continue;
        }
        slots.drain(write_and_recycle);
    }
    output.close();
}

std::uint64_t movie_writer_thread_main(void* data)
{
    auto* recorder = static_cast<movie_recorder*>(data);
    recorder->write_frames();
    // Dropping this reference may complete the recording, which deletes the
    // recorder on this thread: nothing of it is touched afterwards.
    UTL_counted_handle<UTL_continuation_group> reference = std::move(recorder->m_writer_thread_reference);
    reference.reset();
    return 0;
}

void movie_recorder::finish(std::unique_ptr<movie_recorder> recorder, UTL_continuation_group* caller_group)
{
    movie_recorder* self = recorder.get();
    UTL_counted_handle<UTL_continuation_group> completed = UTL_continuation_group::create();
    // Deleting first: a caller that waits for its group finds the writer
    // thread ended and the tasks freed, not only the file complete.
    completed->add_continuation(
        UTL_make_continuation(job_system::ctx_immediate, [owned = std::move(recorder)]() mutable { owned.reset(); }));
    if (caller_group)
        completed->add_continuation(caller_group->as_continuation());
    self->m_writer_group->add_continuation(completed->as_continuation());
    self->m_in_flight->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [self] {
        self->m_done.push_back(nullptr);
        self->m_writer_group.reset();
    }));
    self->m_in_flight.reset();
    completed.reset();
}
