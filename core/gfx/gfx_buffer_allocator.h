#pragma once
// The sub-allocator that feeds per-frame (streaming) GPU data. Slices are
// bump-allocated from large, persistently mapped blocks; a block that fills
// up is retired, goes in flight at the end of the frame and comes back to the
// free list once the GPU has completed every submission that could read it.
// The backend makes and frees the blocks; everything else is decided here.
//
// Threads: an allocator belongs to one thread (one per thread and usage set),
// so allocating and finishing take no lock. recycle_blocks runs on the thread
// that ends frames, between frames, while no other thread uses the allocator.
#include "core/gfx/gfx_memory_ref.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class gfx_queue;

// What an allocation hands out: where to write, the reference to bind, and
// the allocator's generation, which stays the same until its next recycling.
struct gfx_buffer_slice {
    std::byte* data = nullptr; // null for blocks the host never writes
    gfx_memory_ref ref;
    std::uint64_t generation = 0;
};

class gfx_buffer_allocator : public gfx_object {
public:
    static constexpr std::uint64_t default_block_size = 0x100000;
    // Larger blocks are multiples of this.
    static constexpr std::uint64_t block_granularity = 4096;
    // A free block is released after this many root-queue submissions unused.
    static constexpr std::uint64_t trim_age = 45;

    // One block: a backend buffer with its memory, mapped for its whole life.
    class buffer_allocation : public gfx_memory_resource {
    public:
        buffer_allocation(gfx_logical_device* device, std::string name, std::uint64_t size, bool in_host_memory);

        std::uint64_t buffer = gfx_memory_ref::no_buffer; // the backend's handle
        std::uint64_t gpu_address = 0;                    // 0 without buffer addresses
        std::byte* mapping = nullptr;                     // null when the host never writes it
        std::uint64_t size;
        std::uint64_t used = 0; // the fill mark
        bool in_host_memory;
        // Submission counters of the root and the second queue when the
        // block was last stamped.
        std::uint64_t stamps[2] = {0, 0};
    };
    using block_handle = gfx_object_handle<buffer_allocation>;

    // Serves `usage` (gfx_buffer_usage bits) on the device, aligned as the
    // device's capabilities ask for that usage.
    gfx_buffer_allocator(gfx_logical_device* device, std::uint32_t usage);
    // The blocks still held are dropped without destroy_block: concrete
    // allocators call release_all_blocks in their destructors.
    ~gfx_buffer_allocator() override;

    // "Index ", "Vertex ", "Storage ", "Constant ", "Indirect ", "Descriptor "
    // for the bits present, in that order, then "Streaming Buffer".
    static std::string name_for(std::uint32_t usage);

    // Destroys every block: in flight, free, current, and those retired during
    // the current frame, and moves the generation on (no earlier slice is
    // current). The caller makes sure the GPU no longer reads them.
    virtual bool release_all_blocks();

    // A slice of `size` bytes rounded up to the alignment; fatal (memory
    // report, alert, abort) when not even a block of that size can be made.
    gfx_buffer_slice allocate(std::uint64_t size);
    // Ends a write into `ref` of `bytes` bytes (0: all of it). When fewer
    // bytes were written into the newest slice of the current block, the
    // unwritten tail (to the alignment) goes back to the block; an older
    // slice of the current block only gets the smaller size; a slice of a
    // retired block keeps its size. Writing more than the slice holds is a
    // fatal assertion.
    void finish_allocation(gfx_memory_ref& ref, std::uint64_t bytes);
    // Once per frame, after the frame's submissions: blocks the GPU is done
    // with become free, this frame's blocks go in flight, long-unused free
    // blocks are released, and the generation moves on.
    void recycle_blocks();

    // Where the block's bytes at `offset` are written and the reference to
    // them (the GPU address is the block's, not advanced by the offset).
    virtual gfx_buffer_slice make_memory_ref(buffer_allocation& block, std::uint64_t offset, std::uint64_t size);
    // Makes host writes visible to the GPU; nothing for coherent memory.
    virtual void flush_range(const gfx_memory_ref& ref, std::uint64_t bytes) {}
    // The current block when it holds the reference's buffer, else null.
    virtual buffer_allocation* find_block(const gfx_memory_ref& ref);
    // True when the reference ends exactly at the block's fill mark.
    virtual bool is_last_allocation(const buffer_allocation& block, const gfx_memory_ref& ref);

    std::uint32_t get_usage() const { return m_usage; }
    std::uint64_t get_alignment() const { return m_alignment; }
    std::uint64_t get_generation() const { return m_generation; }
    gfx_logical_device* get_device() const { return m_device; }
    buffer_allocation* current_block() const { return m_current.get(); }
    const std::vector<block_handle>& retired_blocks() const { return m_retired; }
    const std::vector<block_handle>& in_flight_blocks() const { return m_in_flight; }
    const std::vector<block_handle>& free_blocks() const { return m_free; }

protected:
    // A block of exactly `size` bytes with memory and a host mapping, or an
    // empty handle when memory is short.
    virtual block_handle create_block(std::uint64_t size) = 0;
    // Frees the block's buffer and memory at once; the handle drops the record.
    virtual void destroy_block(block_handle block) = 0;
    // A free block becomes current again; a retired block goes in flight.
    virtual void on_block_reuse(buffer_allocation& block) {}
    virtual void on_block_retire(buffer_allocation& block) {}

private:
    void ensure_block(std::uint64_t bytes);
    void stamp_submitted(buffer_allocation& block) const;
    [[noreturn]] void fail_to_allocate();

    gfx_logical_device* m_device;
    std::uint32_t m_usage;
    std::uint64_t m_alignment;
    // Recycling waits for these: the root queue and the async-compute queue
    // (none when the device has no such queue).
    gfx_queue* m_queues[2];
    std::uint64_t m_generation = 0;
    block_handle m_current;
    std::vector<block_handle> m_retired;
    std::vector<block_handle> m_in_flight;
    std::vector<block_handle> m_free;
};

// The allocators of one thread on one device, in two lists: host-written ones
// for the streaming buffers, GPU-only ones for data the GPU writes. The
// backend keeps one set per thread and recycles every set at the end of a
// frame. Threads: as the allocators.
class gfx_thread_buffer_allocators {
public:
    using maker = std::function<gfx_object_handle<gfx_buffer_allocator>(std::uint32_t usage)>;

    gfx_thread_buffer_allocators(maker host_written, maker gpu_only);
    // Releases every block of every allocator, then drops the set's
    // references to them (a streaming buffer may still hold one: it lives on
    // without blocks).
    ~gfx_thread_buffer_allocators();
    gfx_thread_buffer_allocators(const gfx_thread_buffer_allocators&) = delete;
    gfx_thread_buffer_allocators& operator=(const gfx_thread_buffer_allocators&) = delete;

    // The first allocator of the list whose usage covers every requested
    // bit; a new one for exactly `usage`, appended, when none does.
    gfx_buffer_allocator* get_buffer_allocator(std::uint32_t usage);
    gfx_buffer_allocator* get_streaming_buffer_allocator(std::uint32_t usage);
    // recycle_blocks of every allocator of both lists.
    void recycle_blocks();

private:
    static gfx_buffer_allocator* find_or_make(std::vector<gfx_object_handle<gfx_buffer_allocator>>& list,
                                              const maker& make, std::uint32_t usage);

    maker m_make[2];
    std::vector<gfx_object_handle<gfx_buffer_allocator>> m_lists[2];
};
