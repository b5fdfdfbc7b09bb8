// GPU memory on Mesa's software driver, each time against the plain Vulkan
// way in the same run:
// - allocating and freeing through the allocator layer (sub-allocation from
//   blocks) against one vkAllocateMemory and vkFreeMemory per request;
// - streaming uploads through the streaming-buffer allocator (slices of
//   mapped device buffers, recycled every frame) against a memcpy into one
//   mapped memory object.
// Needs an X display (run it under Xvfb) and VK_ICD_FILENAMES naming the
// lavapipe driver.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_alloc_vulkan_memory.h"
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/gfx_recording_device.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One logical device for the whole run, made on first use.
struct bench_device {
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory{};
    VkPhysicalDeviceLimits limits{};
    // Index of the first memory type that has the device-local flag; it stays 0 when no type has
    // it.
    std::uint32_t memory_type = 0; // device-local
};

// Builds the device once, through a static initialised by a lambda. Any failure returns null, and
// because the static keeps that null, every later call also returns null and each benchmark skips.
const bench_device* device_once()
{
    static const std::unique_ptr<bench_device> made = []() -> std::unique_ptr<bench_device> {
        if (!gfx_vk_load_runtime_and_instance().is_acceptable() || g_vk_instance == nullptr)
            return nullptr;
        auto made_device = std::make_unique<bench_device>();
        gfx_vk_physical_device& adapter = g_vk_instance->pick_physical_device();
        made_device->physical = adapter.get_device();
        made_device->limits = adapter.properties().limits;
        float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        // A single queue from the first family the adapter lists, at priority 1.0; priority only
        // has to outlive the vkCreateDevice call.
        queue.queueFamilyIndex = adapter.queue_families()[0].family_index;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queue;
        if (vkCreateDevice(made_device->physical, &info, nullptr, &made_device->device) != VK_SUCCESS)
            return nullptr;
        // Loads the device-level entry points through volk, so the vkAllocateMemory and
        // vkFreeMemory calls below go to this device; it must run after the device exists and
        // before any device call.
        volkLoadDevice(made_device->device);
        vkGetPhysicalDeviceMemoryProperties(made_device->physical, &made_device->memory);
        // The loop stops at the first device-local type, so the lowest such index wins.
        for (std::uint32_t type = 0; type < made_device->memory.memoryTypeCount; ++type)
            if (made_device->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) {
                made_device->memory_type = type;
                break;
            }
        return made_device;
    }();
    return made.get();
}

// Fills the allocator's create info from the same properties and limits the bench device holds.
// The allocator takes ownership of a new Vulkan memory backend for this device.
std::unique_ptr<gfx_vk_alloc_allocator> make_allocator(const bench_device& device)
{
    gfx_vk_alloc_create_info info;
    info.memory_properties = device.memory;
    info.buffer_image_granularity = device.limits.bufferImageGranularity;
    info.non_coherent_atom_size = device.limits.nonCoherentAtomSize;
    info.device_memory = std::make_unique<gfx_vk_alloc_vulkan_memory>(device.physical, device.device,
                                                                      gfx_vk_alloc_vulkan_memory::options{});
    return std::make_unique<gfx_vk_alloc_allocator>(std::move(info));
}

// Allocations alive meanwhile, as in a running program.
constexpr int resident_count = 256;

// One allocation and its release per iteration, through the allocator layer.
void BM_layer_allocate_free(benchmark::State& state)
{
    const bench_device* device = device_once();
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device (X display and lavapipe needed)");
        return;
    }
    auto allocator = make_allocator(*device);
    // Size comes from the benchmark argument, alignment is 256, and memoryTypeBits has only the
    // chosen type's bit set; for example, type 2 gives 0b100.
    VkMemoryRequirements requirements{static_cast<VkDeviceSize>(state.range(0)), 256,
                                      1u << device->memory_type};
    gfx_vk_alloc_request request;
    request.memory_type = device->memory_type;
    request.kind = gfx_vk_alloc_kind::linear;
    // Fills 256 allocations before timing so the timed requests meet blocks that are already
    // partly used; their results are not checked.
    std::vector<gfx_vk_alloc_allocation> resident(resident_count);
    for (auto& allocation : resident)
        allocator->allocate(requirements, request, &allocation);
    for (auto _ : state) {
        gfx_vk_alloc_allocation allocation = nullptr;
        if (allocator->allocate(requirements, request, &allocation) != VK_SUCCESS) {
            state.SkipWithError("allocation failed");
            break;
        }
        benchmark::DoNotOptimize(allocation);
        // Each allocation is freed in the iteration that made it, so 256 resident allocations plus
        // at most one timed allocation are alive at any point.
        allocator->free(allocation);
    }
    // The resident allocations go back in one call after the loop, outside the timing.
    allocator->free_pages(resident);
    state.SetItemsProcessed(state.iterations());
}

// The same with one vkAllocateMemory and vkFreeMemory per request.
void BM_vk_allocate_free(benchmark::State& state)
{
    const bench_device* device = device_once();
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device (X display and lavapipe needed)");
        return;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = static_cast<VkDeviceSize>(state.range(0));
    info.memoryTypeIndex = device->memory_type;
    // The same 256 resident objects, each of the benchmark's size, made as separate memory
    // objects.
    std::vector<VkDeviceMemory> resident(resident_count);
    for (auto& memory : resident)
        vkAllocateMemory(device->device, &info, nullptr, &memory);
    for (auto _ : state) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        if (vkAllocateMemory(device->device, &info, nullptr, &memory) != VK_SUCCESS) {
            state.SkipWithError("vkAllocateMemory failed");
            break;
        }
        benchmark::DoNotOptimize(memory);
        vkFreeMemory(device->device, memory, nullptr);
    }
    for (VkDeviceMemory memory : resident)
        vkFreeMemory(device->device, memory, nullptr);
    state.SetItemsProcessed(state.iterations());
}

// A thousand small buffers' worth of memory taken and given back at once.
void BM_layer_thousand(benchmark::State& state)
{
    const bench_device* device = device_once();
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device (X display and lavapipe needed)");
        return;
    }
    auto allocator = make_allocator(*device);
    // A thousand requests of 1024 bytes at 256-byte alignment, restricted to the device-local
    // type's bit.
    VkMemoryRequirements requirements{1024, 256, 1u << device->memory_type};
    gfx_vk_alloc_request request;
    request.memory_type = device->memory_type;
    std::vector<gfx_vk_alloc_allocation> allocations(1000);
    for (auto _ : state) {
        // One call fills all 1000 slots and one call releases them, so each iteration counts as
        // 1000 items.
        allocator->allocate_pages(requirements, request, allocations);
        allocator->free_pages(allocations);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_vk_thousand(benchmark::State& state)
{
    const bench_device* device = device_once();
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device (X display and lavapipe needed)");
        return;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = 1024;
    info.memoryTypeIndex = device->memory_type;
    std::vector<VkDeviceMemory> allocations(1000);
    for (auto _ : state) {
        // Each of the 1000 slots gets its own memory object, then all are freed, which makes the
        // batch comparable with the allocator's batch above.
        for (auto& memory : allocations)
            vkAllocateMemory(device->device, &info, nullptr, &memory);
        for (VkDeviceMemory memory : allocations)
            vkFreeMemory(device->device, memory, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

// The memory controller's view of the bench device.
class bench_memory_device final : public gfx_vk_memory_device {
public:
    explicit bench_memory_device(const bench_device& device) : m_device(device) {}

    // Copies the same properties and limits that make_allocator passes, so the controller's
    // allocator and the plain allocator see the same device.
    facts memory_facts() override
    {
        facts made;
        made.device = m_device.device;
        made.memory_properties = m_device.memory;
        made.buffer_image_granularity = m_device.limits.bufferImageGranularity;
        made.non_coherent_atom_size = m_device.limits.nonCoherentAtomSize;
        return made;
    }
    // Each call hands the caller a new memory backend bound to the bench device's physical and
    // logical handles.
    std::unique_ptr<gfx_vk_alloc_device_memory> make_allocator_memory() override
    {
        return std::make_unique<gfx_vk_alloc_vulkan_memory>(m_device.physical, m_device.device,
                                                            gfx_vk_alloc_vulkan_memory::options{});
    }
    void wait_idle() override { vkDeviceWaitIdle(m_device.device); }
    // Reports idle at all times, and sparse binds do nothing, because no work is submitted to the
    // queue in these benchmarks.
    bool is_idle() override { return true; }
    void flush_sparse_binds() override {}

private:
    // Points at the static bench device from device_once, which lives until the program exits.
    const bench_device& m_device;
};

// Bytes a frame streams before the allocator recycles its blocks.
constexpr std::uint64_t frame_bytes = 8 << 20;

// Vertex data written into slices of the streaming allocator: what a frame's
// streaming buffers do.
void BM_streaming_upload(benchmark::State& state)
{
    const bench_device* device = device_once();
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device (X display and lavapipe needed)");
        return;
    }
    bench_memory_device memory_device(*device);
    gfx_vk_memory_controller controller(memory_device);
    // The buffer device ties the graphics layer's recording device to the Vulkan device and the
    // memory controller; the allocator below reads all three.
    gfx_recording_device layer_device; // the graphics layer's side: alignment and queues
    gfx_vk_buffer_device buffers;
    buffers.device = &layer_device;
    buffers.vk_device = device->device;
    buffers.memory = &controller;
    const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0));
    // The source is filled with one fixed byte value, and only its length matters to the timing.
    std::vector<std::byte> source(bytes, std::byte{0x5a});
    {
        // The block scope ends the allocator's life at the closing brace, while the controller and
        // buffer device it uses are still alive.
        gfx_vk_buffer_allocator allocator(buffers, gfx_buffer_usage::vertex, gfx_vk_buffer_allocator::writer::host);
        std::uint64_t in_frame = 0;
        for (auto _ : state) {
            gfx_buffer_slice slice = allocator.allocate(bytes);
            std::memcpy(slice.data, source.data(), bytes);
            allocator.finish_allocation(slice.ref, 0);
            benchmark::ClobberMemory();
            // Recycles once the running total reaches 8 MiB. For example, 1 MiB slices recycle
            // every 8 iterations, 64 KiB slices every 128, and 256-byte slices every 32,768.
            if ((in_frame += bytes) >= frame_bytes) {
                allocator.recycle_blocks(); // the recording queues have completed everything
                in_frame = 0;
            }
        }
    }
    // Bytes per second are counted from the slice size only, not from the recycling.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The same bytes copied into one mapped memory object.
void BM_memcpy_mapped(benchmark::State& state)
{
    const bench_device* device = device_once();
    if (device == nullptr) {
        state.SkipWithError("no Vulkan device (X display and lavapipe needed)");
        return;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(state.range(0));
    // The first host-visible memory type, so the mapping below can succeed; the index stays 0 if
    // none is found.
    std::uint32_t host_type = 0;
    for (std::uint32_t type = 0; type < device->memory.memoryTypeCount; ++type)
        if (device->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
            host_type = type;
            break;
        }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    // One 8 MiB object, the same budget a streaming frame uses before it recycles.
    info.allocationSize = frame_bytes;
    info.memoryTypeIndex = host_type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    if (vkAllocateMemory(device->device, &info, nullptr, &memory) != VK_SUCCESS ||
        vkMapMemory(device->device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        state.SkipWithError("no mapped memory");
        return;
    }
    std::vector<std::byte> source(bytes, std::byte{0x5a});
    std::uint64_t offset = 0;
    for (auto _ : state) {
        // Wraps to the start when the next copy would run past the object. With 1 MiB copies, the
        // offsets go 0 to 7 MiB and then return to 0, so every write stays inside the mapped
        // range.
        if (offset + bytes > frame_bytes)
            offset = 0;
        std::memcpy(static_cast<std::byte*>(mapped) + offset, source.data(), bytes);
        // Keeps the compiler from dropping the copy into the mapping, which has no reads.
        benchmark::ClobberMemory();
        offset += bytes;
    }
    // The memory is unmapped before the object is freed.
    vkUnmapMemory(device->device, memory);
    vkFreeMemory(device->device, memory, nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The three sizes, 256 B, 64 KiB and 1 MiB, are shared with the plain Vulkan benchmark below, so
// the rows pair up.
BENCHMARK(BM_layer_allocate_free)->Arg(256)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_vk_allocate_free)->Arg(256)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_layer_thousand);
BENCHMARK(BM_vk_thousand);
// The four sizes, 256 B, 4 KiB, 64 KiB and 1 MiB, are shared with BM_memcpy_mapped, and each one
// divides 8 MiB evenly.
BENCHMARK(BM_streaming_upload)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_memcpy_mapped)->Arg(256)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

} // namespace

// Defines main, which parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
