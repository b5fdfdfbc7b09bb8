#pragma once
// A queue of the device on which command buffers are submitted. The backend
// owns its queues; the device and its users hold plain pointers. The queue's
// generations, waiters and submission bookkeeping come with the command
// buffers.
#include <cstdint>

enum gfx_queue_kind : std::int32_t {
    gfx_queue_generic = 0, // graphics, compute and transfer
    gfx_queue_compute = 1,
    gfx_queue_transfer = 2,
};

class gfx_queue {
public:
    explicit gfx_queue(gfx_queue_kind kind) : m_kind(kind) {}
    virtual ~gfx_queue() = default;
    gfx_queue(const gfx_queue&) = delete;
    gfx_queue& operator=(const gfx_queue&) = delete;

    gfx_queue_kind get_kind() const { return m_kind; }

private:
    gfx_queue_kind m_kind;
};
