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

#include <cstddef>
#include <cstdint>
#include <string>

class gfx_command_buffer;

struct gfx_buffer_usage {
    static constexpr std::uint32_t vertex = 1;
    static constexpr std::uint32_t index = 2;
    static constexpr std::uint32_t storage = 4;
    static constexpr std::uint32_t constant = 16;
    static constexpr std::uint32_t indirect = 32;
    static constexpr std::uint32_t descriptor = 64;
    // Read only by the backend's static buffer: a buffer specified again and
    // again, which keeps its staging memory and is never moved by
    // defragmentation.
    static constexpr std::uint32_t dynamic = 0x100;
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

// A buffer over memory that somebody else owns (the storage-buffer binding
// of a command record is one).
class gfx_buffer_wrapper : public gfx_buffer {
public:
    gfx_buffer_wrapper(const gfx_memory_ref& ref, std::uint32_t usage) : gfx_buffer(usage), m_ref(ref) {}

    gfx_memory_ref get_memory_ref() override { return m_ref; }

private:
    gfx_memory_ref m_ref;
};

// A long-lived buffer that owns device memory; its waitable completes when
// its contents are ready.
class gfx_buffer_static : public gfx_buffer, public gfx_memory_resource, public UTL_continuable {
public:
    gfx_buffer_static(gfx_logical_device* device, std::string name, const void* owner, std::uint32_t usage,
                      std::uint64_t size, gfx_memory_region region = gfx_memory_device)
        : gfx_buffer(usage), gfx_memory_resource(device, std::move(name), owner, region, gfx_memory_buffer)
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

// A persistently mapped staging buffer in host memory, made by the transfer
// coordinator for uploads and read-backs. Kind 1: the GPU writes it and the
// host reads it back; any other kind: upload staging.
class gfx_transfer_buffer : public gfx_buffer, public gfx_memory_resource {
public:
    gfx_transfer_buffer(gfx_logical_device* device, std::string name, std::uint32_t usage, std::uint32_t kind,
                        std::uint64_t size)
        : gfx_buffer(usage), gfx_memory_resource(device, std::move(name), nullptr, gfx_memory_host, gfx_memory_buffer),
          m_kind(kind)
    {
        set_memory_size(size);
    }

    // The whole buffer; the backend fills it in (no buffer until then).
    gfx_memory_ref get_memory_ref() override { return m_ref; }
    // Host address of the byte at `offset`.
    virtual std::byte* mapped_address(std::uint64_t offset) = 0;
    // Backend: before the host reads what the GPU wrote (kind 1), makes
    // those writes visible to the host (memory that is not coherent).
    virtual void invalidate_mapped() = 0;

    std::uint32_t get_kind() const { return m_kind; }
    std::uint64_t get_size() const { return get_memory_size(); }

protected:
    gfx_memory_ref m_ref;

private:
    std::uint32_t m_kind;
};

// Host-visible memory that receives a copy of a GPU buffer range.
class gfx_readback_buffer : public gfx_buffer, public gfx_memory_resource {
public:
    gfx_readback_buffer(gfx_logical_device* device, std::string name, const void* owner)
        : gfx_buffer(gfx_buffer_usage::storage),
          gfx_memory_resource(device, std::move(name), owner, gfx_memory_device, gfx_memory_buffer)
    {
    }

    // Backend: records the copy of the source from `source_offset` on the
    // command buffer; `done` runs when the command buffer has completed.
    virtual void copy_from(gfx_command_buffer* command_buffer, gfx_buffer* source, std::uint64_t source_offset,
                           UTL_continuation&& done) = 0;
    // Backend: the copied bytes.
    virtual std::byte* get_mapped_data() = 0;
};
