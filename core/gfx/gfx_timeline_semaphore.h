#pragma once
// A GPU timeline semaphore: a 64-bit counter that submissions signal and wait
// for, and that the host may signal and wait for too. The device's factory
// makes it; the backend adds the API semaphore.
//
// Threads: any thread.
#include "core/gfx/gfx_object.h"

#include <atomic>
#include <cstdint>

class gfx_timeline_semaphore : public gfx_resource {
public:
    using gfx_resource::gfx_resource;

    // Base part of a host signal: records the value.
    virtual void signal(std::uint64_t value) { m_host_value.store(value, std::memory_order_release); }
    // Backend: waits until the counter reaches `value` or `timeout_ns` passed;
    // true when it was reached.
    virtual bool wait(std::uint64_t value, std::uint64_t timeout_ns) = 0;
    // Backend: the counter's current value.
    virtual std::uint64_t get_value() = 0;

    // The last value signalled from the host.
    std::uint64_t get_host_value() const { return m_host_value.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> m_host_value{0};
};
