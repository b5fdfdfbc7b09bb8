/*
 * Hands out slices of large GPU buffers by bumping an offset in a current block. A block is reused
 * only after the root and async-compute queues have completed the work submitted while it was in
 * use. A full block is retired. recycle_blocks moves retired blocks in flight, stamped with each
 * queue's submission counter, frees in-flight blocks whose stamps both queues have reached, and
 * destroys free blocks left unused long enough. A generation counter, bumped at each recycle and
 * release, tells slices handed out before from those after. Per-thread sets keep one list of
 * host-written allocators and one of GPU-only allocators.
 */
#include "core/gfx/gfx_buffer_allocator.h"

#include "core/debug/UTL_alert.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace {

const char* const source_name = "core/gfx/gfx_buffer_allocator";

std::uint64_t round_up(std::uint64_t value, std::uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// A missing queue reads 0 for both counters, so a stamp taken from it is always reached and never
// holds a block in flight.
std::uint64_t submitted_on(const gfx_queue* queue) { return queue ? queue->get_submission_counter() : 0; }
std::uint64_t completed_on(const gfx_queue* queue) { return queue ? queue->get_committed_generation() : 0; }

} // namespace

gfx_buffer_allocator::buffer_allocation::buffer_allocation(gfx_logical_device* device, std::string name,
                                                           std::uint64_t bytes, bool host)
    : gfx_memory_resource(device, std::move(name), nullptr, host ? gfx_memory_host : gfx_memory_device,
                          gfx_memory_buffer),
      size(bytes), in_host_memory(host)
{
    set_memory_size(bytes);
}

// The alignment is at least 1, so round_up never divides by zero, even when the device reports 0
// for this usage.
gfx_buffer_allocator::gfx_buffer_allocator(gfx_logical_device* device, std::uint32_t usage)
    : gfx_object(name_for(usage)), m_device(device), m_usage(usage),
      m_alignment(std::max<std::uint64_t>(1, device->get_buffer_alignment(usage))),
      m_queues{device->get_root_queue(), device->get_async_compute_queue()}
{
}

gfx_buffer_allocator::~gfx_buffer_allocator() = default;

std::string gfx_buffer_allocator::name_for(std::uint32_t usage)
{
    // Each usage bit present adds its word in this order. For example, usage vertex|constant gives
    // "Vertex Constant Streaming Buffer"; bits not listed, such as dynamic, add nothing.
    static const std::pair<std::uint32_t, const char*> words[] = {
            {gfx_buffer_usage::index, "Index "},       {gfx_buffer_usage::vertex, "Vertex "},
            {gfx_buffer_usage::storage, "Storage "},   {gfx_buffer_usage::constant, "Constant "},
            {gfx_buffer_usage::indirect, "Indirect "}, {gfx_buffer_usage::descriptor, "Descriptor "},
    };
    std::string name;
    for (const auto& [bit, word] : words) {
        if (usage & bit)
            name += word;
    }
    return name + "Streaming Buffer";
}

bool gfx_buffer_allocator::release_all_blocks()
{
    // Retired blocks exist only within a frame; an allocator released then
    // still owns them, so they go too rather than leak.
    for (std::vector<block_handle>* list : {&m_in_flight, &m_free, &m_retired}) {
        for (block_handle& block : *list)
            destroy_block(std::move(block));
        list->clear();
    }
    if (m_current)
        destroy_block(std::move(m_current));
    m_current = block_handle();
    // No slice handed out so far points at a live block any more.
    ++m_generation;
    return true;
}

gfx_buffer_slice gfx_buffer_allocator::allocate(std::uint64_t size)
{
    // Every slice is rounded to the alignment, so the next offset in the block stays aligned. For
    // example, with alignment 256 a 100-byte request takes 256 bytes.
    std::uint64_t bytes = round_up(size, m_alignment);
    // A block whose remaining space is too small is retired whole, and its tail is never used for
    // later, smaller requests.
    if (!m_current || m_current->used + bytes > m_current->size)
        ensure_block(bytes);
    gfx_buffer_slice slice = make_memory_ref(*m_current, m_current->used, bytes);
    m_current->used += bytes;
    // The slice records the generation current at allocation, so its holder can tell whether a
    // recycle or release has happened since.
    slice.generation = m_generation;
    return slice;
}

void gfx_buffer_allocator::ensure_block(std::uint64_t bytes)
{
    // A request larger than default_block_size gets a block of its own size rounded up to
    // block_granularity; otherwise a new block has the default size.
    std::uint64_t size = default_block_size;
    if (size < bytes)
        size = round_up(bytes, block_granularity);

    if (m_current) {
        // Stamped when the block stops taking slices; recycle_blocks stamps it again when it goes
        // in flight.
        stamp_submitted(*m_current);
        m_retired.push_back(std::move(m_current));
        m_current = block_handle();
    }

    auto reusable = std::find_if(m_free.begin(), m_free.end(),
                                 [size](const block_handle& block) { return block->size >= size; });
    // A reused block's used count was reset to 0 when it left the in-flight list, so it starts
    // empty.
    if (reusable != m_free.end()) {
        m_current = std::move(*reusable);
        m_free.erase(reusable);
        on_block_reuse(*m_current);
        return;
    }

    // Memory may be short: try halves of the size, down to the request itself.
    while (!(m_current = create_block(size))) {
        // Gives up only after the request's own size has failed. For example, a 64 MiB first try
        // for a 5 MiB request goes 64, 32, 16, 8, then 5.
        if (size == bytes)
            fail_to_allocate();
        size = std::max(size / 2, bytes);
    }
}

void gfx_buffer_allocator::fail_to_allocate()
{
    // Saves the memory report and marks the graphics layer unusable before the alert, then ends
    // the process; this function never returns.
    m_device->save_memory_report();
    gfx_mark_unusable();
    UTL_alert(translate_text("Failed to allocate a streaming GPU buffer"),
              translate_text("This is most likely due to running out of GPU host memory"),
              translate_text("Try running Skyloom with lower rendering settings."),
              translate_text("See the Log.txt file for detailed error information."), 5, source_name, 330);
    std::abort();
}

void gfx_buffer_allocator::stamp_submitted(buffer_allocation& block) const
{
    block.stamps[0] = submitted_on(m_queues[0]);
    block.stamps[1] = submitted_on(m_queues[1]);
}

gfx_buffer_slice gfx_buffer_allocator::make_memory_ref(buffer_allocation& block, std::uint64_t offset,
                                                       std::uint64_t size)
{
    gfx_buffer_slice slice;
    // Blocks without a host mapping give slices with a null data pointer, so they cannot be
    // written from the host through it.
    slice.data = block.mapping ? block.mapping + offset : nullptr;
    slice.ref = {block.buffer, size, offset, block.gpu_address};
    return slice;
}

gfx_buffer_allocator::buffer_allocation* gfx_buffer_allocator::find_block(const gfx_memory_ref& ref)
{
    // Only the current block is searched. A slice in a retired or in-flight block gives null, and
    // finish_allocation then only flushes.
    return m_current && m_current->buffer == ref.buffer ? m_current.get() : nullptr;
}

bool gfx_buffer_allocator::is_last_allocation(const buffer_allocation& block, const gfx_memory_ref& ref)
{
    // True when nothing was allocated after this slice, so its unused tail can be handed back to
    // the block.
    return ref.offset + ref.size == block.used;
}

void gfx_buffer_allocator::finish_allocation(gfx_memory_ref& ref, std::uint64_t bytes)
{
    buffer_allocation* block = find_block(ref);
    // A byte count of 0 means the whole slice was written.
    if (bytes == 0)
        bytes = ref.size;
    if (bytes > ref.size)
        gfx_assert_msg("bytes <= ref.size", source_name, __LINE__,
                       "Wrote %llu bytes into a streaming slice of %llu bytes", static_cast<unsigned long long>(bytes),
                       static_cast<unsigned long long>(ref.size));
    flush_range(ref, bytes);
    if (bytes == ref.size || !block)
        return;
    // Example: a 512-byte last slice at offset 1024, with 100 bytes written and alignment 256.
    // used drops from 1536 to 1024, the slice becomes 256 bytes, and used ends at 1280.
    if (is_last_allocation(*block, ref)) {
        block->used -= ref.size;
        ref.size = round_up(bytes, m_alignment);
        block->used += ref.size;
    } else {
        // A slice followed by others cannot give back its tail; only its recorded size shrinks, to
        // the exact bytes written.
        ref.size = bytes;
    }
}

void gfx_buffer_allocator::recycle_blocks()
{
    const std::uint64_t completed[2] = {completed_on(m_queues[0]), completed_on(m_queues[1])};

    bool free_list_changed = false;
    for (auto block = m_in_flight.begin(); block != m_in_flight.end();) {
        // A block is free once each queue's completed generation has reached the submission
        // counter stamped on the block for that queue.
        if (completed[0] >= (*block)->stamps[0] && completed[1] >= (*block)->stamps[1]) {
            (*block)->used = 0;
            // Restamped on entering the free list, so the trim below measures age from when the
            // block became free.
            stamp_submitted(**block);
            m_free.push_back(std::move(*block));
            block = m_in_flight.erase(block);
            free_list_changed = true;
        } else {
            ++block;
        }
    }

    // Retired blocks move in flight only after the check above, so a block retired since the last
    // call always waits at least until the next call.
    for (block_handle& block : m_retired) {
        on_block_retire(*block);
        stamp_submitted(*block);
        m_in_flight.push_back(std::move(block));
    }
    m_retired.clear();

    // Device-memory blocks first, then the smallest: the first fit of
    // ensure_block takes the smallest adequate block.
    if (free_list_changed) {
        std::stable_sort(m_free.begin(), m_free.end(), [](const block_handle& a, const block_handle& b) {
            return std::tie(a->in_host_memory, a->size) < std::tie(b->in_host_memory, b->size);
        });
    }

    // Only while more than one block is free: a lone spare block stays.
    if (m_free.size() > 1) {
        for (auto block = m_free.begin(); block != m_free.end();) {
            // A free block is destroyed once the root queue has completed trim_age submissions
            // beyond its stamp. For example, if trim_age were 3, a block stamped at 10 would go
            // once 13 is completed.
            if (completed[0] >= (*block)->stamps[0] + trim_age && completed[1] >= (*block)->stamps[1]) {
                destroy_block(std::move(*block));
                block = m_free.erase(block);
            } else {
                ++block;
            }
        }
    }

    // Slices handed out before this call now carry an older generation than the allocator's.
    ++m_generation;
}

gfx_thread_buffer_allocators::gfx_thread_buffer_allocators(maker host_written, maker gpu_only)
    : m_make{std::move(host_written), std::move(gpu_only)}
{
}

gfx_thread_buffer_allocators::~gfx_thread_buffer_allocators()
{
    // Each allocator's blocks are destroyed here, before the lists' handles release the
    // allocators.
    for (auto& list : m_lists) {
        for (auto& allocator : list)
            allocator->release_all_blocks();
    }
}

gfx_buffer_allocator* gfx_thread_buffer_allocators::find_or_make(
        std::vector<gfx_object_handle<gfx_buffer_allocator>>& list, const maker& make, std::uint32_t usage)
{
    for (auto& allocator : list) {
        // Any allocator whose usage includes all requested bits is shared. A vertex request may
        // therefore get an existing vertex|index allocator, so the first allocator made decides
        // what later requests share.
        if ((allocator->get_usage() & usage) == usage)
            return allocator.get();
    }
    list.push_back(make(usage));
    return list.back().get();
}

gfx_buffer_allocator* gfx_thread_buffer_allocators::get_buffer_allocator(std::uint32_t usage)
{
    return find_or_make(m_lists[0], m_make[0], usage);
}

gfx_buffer_allocator* gfx_thread_buffer_allocators::get_streaming_buffer_allocator(std::uint32_t usage)
{
    return find_or_make(m_lists[1], m_make[1], usage);
}

void gfx_thread_buffer_allocators::recycle_blocks()
{
    // Both lists are recycled, the host-written allocators first.
    for (auto& list : m_lists) {
        for (auto& allocator : list)
            allocator->recycle_blocks();
    }
}
