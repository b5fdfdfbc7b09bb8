#pragma once
// A fixed number of buffers for the file contents of a scan, lent to the
// checksum readers and given back once the calculators have taken the digest.
// The readers read into memory the scan already has instead of asking the
// system for fresh pages for every file, and a reader waits for a free buffer,
// so the contents in flight stay few enough to be hashed while they are still
// in the processor's caches, whatever the queues between the stages hold.
//
// When every buffer is lent the readers are ahead of the calculators; those
// that wait are woken together once a quarter of the buffers is back, not one
// for each buffer: each then reads several files before the pool runs dry
// again, instead of every file costing a sleep and a wake-up.
//
// Threads: any; the readers take and the calculators give back at once. The
// pool must outlive every buffer it lent.
#include "core/files/FILE_ops.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>

class ins_buffer_pool;

// File contents in a buffer that goes back to its pool when released or
// destroyed; without a pool, a buffer of its own.
class ins_pooled_buffer {
public:
    ins_pooled_buffer() = default;
    ~ins_pooled_buffer() { release(); }
    ins_pooled_buffer(ins_pooled_buffer&& other) noexcept;
    ins_pooled_buffer& operator=(ins_pooled_buffer&& other) noexcept;
    ins_pooled_buffer(const ins_pooled_buffer&) = delete;
    ins_pooled_buffer& operator=(const ins_pooled_buffer&) = delete;

    FILE_byte_buffer& bytes() { return m_bytes; }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    // Empties it; a lent buffer goes back to its pool.
    void release();

private:
    friend class ins_buffer_pool;
    ins_pooled_buffer(ins_buffer_pool* pool, FILE_byte_buffer bytes) : m_pool(pool), m_bytes(std::move(bytes)) {}

    ins_buffer_pool* m_pool = nullptr;
    FILE_byte_buffer m_bytes;
};

class ins_buffer_pool {
public:
    explicit ins_buffer_pool(std::size_t buffers);
    ins_buffer_pool(const ins_buffer_pool&) = delete;
    ins_buffer_pool& operator=(const ins_buffer_pool&) = delete;

    // Waits until a buffer is free and lends it, empty: the smallest free one
    // that holds `wanted` bytes without growing, else the largest free one.
    ins_pooled_buffer take(std::size_t wanted);

    std::size_t free_count();

private:
    friend class ins_pooled_buffer;
    void give_back(FILE_byte_buffer bytes);

    std::mutex m_lock; // guards m_free and m_waiting
    std::condition_variable m_given_back;
    std::multimap<std::size_t, FILE_byte_buffer> m_free; // by capacity
    std::size_t m_waiting = 0; // takers asleep
    // Free buffers that wake the takers; at most all of them, so that the
    // last buffers coming back always wake whoever still waits.
    std::size_t m_wake_at;
};
