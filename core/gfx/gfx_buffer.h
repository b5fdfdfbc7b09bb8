#pragma once
// The buffer family's root and its static kind: GPU buffer memory that
// drawing code binds through gfx_memory_ref values. The backend creates the
// device buffers.
//
// Threads: made and released on any thread; a static buffer is specified
// (begin_specify .. end_specify) by one thread.
#include "core/gfx/gfx_memory_ref.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/thread/UTL_continuation.h"

#include <cstdint>
#include <string>

struct gfx_buffer_usage {
    static constexpr std::uint32_t vertex = 1;
    static constexpr std::uint32_t index = 2;
    static constexpr std::uint32_t storage = 4;
    static constexpr std::uint32_t constant = 16;
    static constexpr std::uint32_t indirect = 32;
    static constexpr std::uint32_t descriptor = 64;
};

class gfx_buffer {
public:
    explicit gfx_buffer(std::uint32_t usage) : m_usage(usage) {}
    virtual ~gfx_buffer() = default;
    gfx_buffer(const gfx_buffer&) = delete;
    gfx_buffer& operator=(const gfx_buffer&) = delete;

    virtual gfx_memory_ref get_memory_ref() = 0;

    std::uint32_t get_usage() const { return m_usage; }

private:
    std::uint32_t m_usage;
};

// A long-lived buffer that owns device memory; its waitable completes when
// its contents are ready.
class gfx_buffer_static : public gfx_buffer, public gfx_memory_resource, public UTL_continuable {
public:
    gfx_buffer_static(gfx_logical_device* device, std::string name, const void* owner, std::uint32_t usage,
                      std::uint64_t size)
        : gfx_buffer(usage), gfx_memory_resource(device, std::move(name), owner, gfx_memory_device, gfx_memory_buffer)
    {
        set_memory_size(size);
    }

    // Backend: a host pointer to the buffer's bytes, for the caller to fill;
    // end_specify creates the device buffer and uploads them.
    virtual void* begin_specify() = 0;
    virtual void end_specify() = 0;
    // Backend: device memory without contents.
    virtual void provide_storage() = 0;
    // Marks a use (managed buffers count them).
    virtual void note_use() {}

    std::uint64_t get_size() const { return get_memory_size(); }
};
