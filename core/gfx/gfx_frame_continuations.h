#pragma once
// The device's frame counter and the continuations that wait for a frame
// number. Any thread may ask for a frame; the thread that ends frames
// advances the counter. Continuations run after the lock was left.
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_semaphore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class gfx_frame_continuations {
public:
    gfx_frame_continuations() = default;
    // Continuations still waiting are dropped without running.
    ~gfx_frame_continuations() = default;
    gfx_frame_continuations(const gfx_frame_continuations&) = delete;
    gfx_frame_continuations& operator=(const gfx_frame_continuations&) = delete;

    // Number of frames ended.
    std::uint64_t get_frame_counter() const { return m_frame_counter.load(std::memory_order_acquire); }

    // Resumes the continuation at once when the counter is at least `frame`,
    // else when the frame numbered `frame` ends.
    void when_frame_reached(std::uint64_t frame, UTL_continuation&& continuation);

    // Ends a frame: advances the counter and completes every continuation
    // waiting for a frame number up to the one just ended. Returns that number.
    std::uint64_t end_frame();

private:
    struct waiting_frame {
        std::uint64_t frame;
        std::unique_ptr<UTL_continuable> done;
    };

    std::atomic<std::uint64_t> m_frame_counter{0};
    UTL_spin_lock m_lock;
    std::vector<waiting_frame> m_waiting; // guarded by m_lock
};
