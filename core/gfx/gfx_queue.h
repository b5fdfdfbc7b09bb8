#pragma once
// A queue of the device: command buffers are registered on it in the order
// they begin, each under the next generation, and retire strictly in that
// order once the GPU has completed them. Work that must wait until the GPU
// has finished everything begun so far (freeing memory the GPU may read)
// waits on a continuation point of the current generation.
//
// Threads: any thread may begin buffers on a queue and add continuations;
// the thread that polls the device retires. The buffer lock guards the
// registered list, the continuation lock the continuation points; the buffer
// lock is always left before the continuation lock is taken, and
// continuations run after both were left.
#include "core/gfx/gfx_counter_waiters.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_semaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class gfx_command_buffer;

enum gfx_queue_kind : std::int32_t {
    gfx_queue_generic = 0, // graphics, compute and transfer
    gfx_queue_compute = 1,
    gfx_queue_transfer = 2,
};

// What a queue can run; also the type bits a command buffer is asked for with.
struct gfx_queue_capability {
    static constexpr std::uint32_t transfer = 2;
    static constexpr std::uint32_t graphics = 4;
    static constexpr std::uint32_t compute = 8;
};

// Registered buffers at which a begin waits for the queue to go idle.
inline constexpr std::size_t gfx_queue_throttle = 60;

class gfx_queue {
public:
    explicit gfx_queue(gfx_queue_kind kind);
    // Releases the registered buffers; waiting continuation points are dropped.
    virtual ~gfx_queue();
    gfx_queue(const gfx_queue&) = delete;
    gfx_queue& operator=(const gfx_queue&) = delete;

    // Base part: retires the completed buffers at the front, in generation
    // order, then runs the continuation points of the generations reached.
    // The backend marks buffers completed after calling it, so they retire
    // at the next call.
    virtual void retire_completed();
    // Backend: waits until the API queue is idle.
    virtual void wait_idle() = 0;

    // Registers a buffer that begins recording (taking a reference) and
    // returns its generation; waits for the queue to go idle when that makes
    // 60 or more registered buffers.
    std::uint64_t register_command_buffer(gfx_command_buffer* command_buffer);

    // Runs the continuation once every buffer begun on the queue so far has
    // retired: at once when they all have.
    void when_work_retired(UTL_continuation&& continuation);

    // True when a registered buffer is submitted and not yet completed.
    bool has_submitted_command_buffer();

    gfx_queue_kind get_kind() const { return m_kind; }
    // 14 (transfer, graphics, compute) for generic, 8 for compute, 2 for transfer.
    std::uint32_t get_capabilities() const { return m_capabilities; }
    // The last generation handed out.
    std::uint64_t get_submission_counter() const { return m_submission_counter.load(std::memory_order_acquire); }
    // The generation of the newest retired buffer.
    std::uint64_t get_committed_generation() const { return m_committed.load(std::memory_order_acquire); }
    std::size_t registered_count();
    std::size_t continuation_point_count();

private:
    gfx_queue_kind m_kind;
    std::uint32_t m_capabilities;
    std::atomic<std::uint64_t> m_submission_counter{0};
    std::atomic<std::uint64_t> m_committed{0};
    gfx_counter_waiters m_continuation_points; // by generation, behind their own lock
    UTL_spin_lock m_buffer_lock;
    std::deque<gfx_object_handle<gfx_command_buffer>> m_registered; // guarded by m_buffer_lock, oldest first
};
