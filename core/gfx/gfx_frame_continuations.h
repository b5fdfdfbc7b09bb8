#pragma once
// The device's frame counter and the continuations that wait for a frame
// number. Any thread may ask for a frame; the thread that ends frames
// advances the counter. Continuations run after the lock was left. At
// shut-down the frames end for good: nothing waits for a frame any more.
#include "core/gfx/gfx_counter_waiters.h"

#include <atomic>
#include <cstdint>

class gfx_frame_continuations {
public:
    // Number of frames ended.
    std::uint64_t get_frame_counter() const { return m_frame_counter.load(std::memory_order_acquire); }

    // Resumes the continuation at once when the counter is at least `frame`,
    // else when the frame numbered `frame` ends.
    void when_frame_reached(std::uint64_t frame, UTL_continuation&& continuation)
    {
        m_waiters.add(frame, std::move(continuation), [this, frame] {
            return m_ended_for_good.load(std::memory_order_acquire) || get_frame_counter() >= frame;
        });
    }

    // Ends a frame: advances the counter and completes every continuation
    // waiting for a frame number up to the one just ended. Returns that number.
    std::uint64_t end_frame()
    {
        std::uint64_t ended = m_frame_counter.fetch_add(1, std::memory_order_acq_rel);
        m_waiters.run_up_to(ended);
        return ended;
    }

    // No frame follows (shut-down, after the last one): completes every
    // waiting continuation now and any later one at once, since what waited
    // for frames to pass would otherwise never run.
    void end_for_good()
    {
        m_ended_for_good.store(true, std::memory_order_release);
        m_waiters.run_up_to(UINT64_MAX);
    }

private:
    std::atomic<std::uint64_t> m_frame_counter{0};
    std::atomic<bool> m_ended_for_good{false};
    gfx_counter_waiters m_waiters;
};
