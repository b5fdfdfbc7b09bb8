/*
 * fake_device_memory implements gfx_vk_alloc_device_memory over a fake_device_memory_state that
 * the test shares through a shared_ptr. Before a run the test fills in memory properties, per-heap
 * capacities and budget figures; afterwards it reads the live objects, the allocate count and the
 * recorded flush and invalidate ranges. Every override except the two bind calls takes the state's
 * mutex, so the allocator may call them from several threads.
 */
#pragma once
// A device for the allocator without a GPU: memory objects are made-up
// handles, mapped addresses are made-up too (never dereferenced), and every
// call is counted. A capacity per heap makes the "device" run out of memory;
// budgets are reported only when a test sets them.
#include "core/gfx/Vulkan/gfx_vk_alloc_device_memory.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct fake_device_memory_state {
    struct memory_object {
        std::uint32_t memory_type;
        VkDeviceSize size;
        bool mapped;
    };
    struct flush_call {
        VkDeviceMemory memory;
        VkDeviceSize offset;
        VkDeviceSize size;
    };

    std::mutex mutex;
    VkPhysicalDeviceMemoryProperties properties{};
    // Objects allocated and not yet freed, keyed by handle; heap_bytes sums them.
    std::map<VkDeviceMemory, memory_object> live;
    // Handles count up from 1, so none equals VK_NULL_HANDLE.
    std::uint64_t next_handle = 1;
    // Counts every allocate call, refused ones included, since it is bumped before the capacity
    // check.
    std::uint32_t allocate_calls = 0;
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> capacity{}; // 0: unlimited
    bool report_budgets = false;
    // Indexed by heap and handed out only while report_budgets is set.
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> driver_usage{};
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> driver_budget{};
    // One entry per flush call, in call order; invalidations are kept the same way.
    std::vector<flush_call> flushes;
    std::vector<flush_call> invalidations;

    // Sums the sizes of live objects whose memory type points at the heap; it takes no lock, and
    // allocate calls it with the mutex already held.
    VkDeviceSize heap_bytes(std::uint32_t heap)
    {
        VkDeviceSize bytes = 0;
        for (const auto& [handle, object] : live)
            if (properties.memoryTypes[object.memory_type].heapIndex == heap)
                bytes += object.size;
        return bytes;
    }

    std::size_t live_count()
    {
        std::lock_guard lock(mutex);
        return live.size();
    }

    // The made-up address at which a memory object is mapped.
    static char* mapped_base(VkDeviceMemory memory)
    {
        // The handle is shifted up 32 bits, so handle 1 maps at 0x100000000 and handle 2 at
        // 0x200000000, giving each object its own 4 GiB-spaced range.
        return reinterpret_cast<char*>(static_cast<std::uintptr_t>(reinterpret_cast<std::uint64_t>(memory)) << 32);
    }
};

class fake_device_memory final : public gfx_vk_alloc_device_memory {
public:
    explicit fake_device_memory(std::shared_ptr<fake_device_memory_state> state) : m_state(std::move(state)) {}

    VkResult allocate(std::uint32_t memory_type, VkDeviceSize size, VkDeviceMemory* memory) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->allocate_calls += 1;
        // memory_type must index a type filled in properties, whose heapIndex picks the capacity
        // slot.
        std::uint32_t heap = m_state->properties.memoryTypes[memory_type].heapIndex;
        VkDeviceSize capacity = m_state->capacity[heap];
        // With capacity 256 and 200 bytes live on the heap, a 64-byte request (264 > 256) is
        // refused, while a 56-byte one (exactly 256) succeeds.
        if (capacity != 0 && m_state->heap_bytes(heap) + size > capacity)
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        *memory = reinterpret_cast<VkDeviceMemory>(m_state->next_handle++);
        m_state->live[*memory] = {memory_type, size, false};
        return VK_SUCCESS;
    }

    void free(VkDeviceMemory memory) override
    {
        std::lock_guard lock(m_state->mutex);
        // Erasing a handle that is not live does nothing.
        m_state->live.erase(memory);
    }

    VkResult map(VkDeviceMemory memory, void** data) override
    {
        std::lock_guard lock(m_state->mutex);
        // at throws std::out_of_range for a handle that is not live.
        m_state->live.at(memory).mapped = true;
        *data = fake_device_memory_state::mapped_base(memory);
        return VK_SUCCESS;
    }

    VkResult flush(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->flushes.push_back({memory, offset, size});
        return VK_SUCCESS;
    }

    VkResult invalidate(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size) override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->invalidations.push_back({memory, offset, size});
        return VK_SUCCESS;
    }

    // Binding always succeeds and records nothing.
    VkResult bind_buffer(VkBuffer, VkDeviceMemory, VkDeviceSize) override { return VK_SUCCESS; }
    VkResult bind_image(VkImage, VkDeviceMemory, VkDeviceSize) override { return VK_SUCCESS; }

    // With budgets off it returns false and leaves both arrays untouched; otherwise it copies
    // heap_count entries, which must not exceed VK_MAX_MEMORY_HEAPS.
    bool query_budgets(std::uint32_t heap_count, VkDeviceSize* usage, VkDeviceSize* budget) override
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->report_budgets)
            return false;
        for (std::uint32_t heap = 0; heap < heap_count; ++heap) {
            usage[heap] = m_state->driver_usage[heap];
            budget[heap] = m_state->driver_budget[heap];
        }
        return true;
    }

private:
    std::shared_ptr<fake_device_memory_state> m_state;
};
