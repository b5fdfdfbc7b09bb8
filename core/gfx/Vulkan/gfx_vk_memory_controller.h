#pragma once
// The Vulkan memory back end. Every buffer and image of the backend gets its
// device memory here: a gfx_vk_memory_request becomes a gfx_vk_allocation,
// at once on the caller's thread (allocate_now) or later with a callback
// (submit), queued while memory is short and served by the back end's pool
// task in queue order. It owns the allocator (gfx_vk_alloc_allocator),
// classifies the heaps, decides whether resizable-BAR memory is present,
// keeps the memory pools (one allocator pool per memory type and pool id),
// follows the heap budgets every frame and reports heaps over budget.
//
// Pool ids: 0 main (the allocator's default lists), 1 "Temporary",
// 2 "Forever" (linear), 3 "Rendering" (linear), 4 "Plugins", 5 and up
// "Window %d" with the id - 5.
//
// Threads: requests and frees come from any thread; those made on the main
// thread move to background jobs so that it never waits for the allocator.
// The budget refresh runs on the main thread in begin_frame. Locks: the
// request lock (queue, pending bytes, heavy pressure) before the pools mutex
// (pools and their allocation sets), the request lock before the report lock.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_allocation.h"
#include "core/gfx/Vulkan/gfx_vk_background_work.h"
#include "core/gfx/gfx_memory_controller_backend.h"
#include "core/gfx/gfx_perf_report.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <span>
#include <vector>

// The pool of short-lived host memory: staging and streaming blocks.
inline constexpr std::uint32_t gfx_vk_memory_pool_temporary = 1;

// Memory-type preferences of a request.
enum gfx_vk_memory_usage : std::uint32_t {
    gfx_vk_memory_usage_gpu_only = 1,   // device-local
    gfx_vk_memory_usage_cpu_only = 2,   // host memory avoiding device-local
    gfx_vk_memory_usage_cpu_to_gpu = 3, // host memory preferring device-local
    gfx_vk_memory_usage_gpu_to_cpu = 4, // host memory preferring cached
    gfx_vk_memory_usage_cpu_copy = 5,   // host-visible memory avoiding device-local
};

inline constexpr std::uint32_t gfx_vk_memory_type_choose = 0xFFFFFFFF;

struct gfx_vk_memory_request;
using gfx_vk_allocate_function = std::function<VkResult(VkDevice, const VkAllocationCallbacks*,
                                                        const gfx_vk_memory_request&, VkDeviceMemory*)>;

struct gfx_vk_memory_request {
    // The controller replaces memoryTypeBits by the bit of the chosen type.
    VkMemoryRequirements requirements{};
    bool single_page = true;
    bool for_buffer = false;
    std::uint32_t pool = gfx_memory_pool_main;
    std::uint32_t allocation_flags = 0; // gfx_vk_alloc_flag_bits
    std::uint32_t usage = gfx_vk_memory_usage_gpu_only;
    // Asynchronous requests only: called exactly once with the allocation.
    std::function<void(gfx_vk_allocation*)> callback;
    // When set it makes the memory instead of the allocator.
    gfx_vk_allocate_function allocate_function;
    std::uint32_t memory_type = gfx_vk_memory_type_choose;
    bool tracked = false;
    // Served ahead of others, never limited by the budget, served even under heavy pressure.
    bool urgent = false;
    std::uint32_t attempts = 0;
    // What the memory holds, for bufferImageGranularity; set by the
    // requirement queries below.
    gfx_vk_alloc_kind kind = gfx_vk_alloc_kind::unknown;
};

// The memory requirements of a buffer or an (optimally tiled) image, with
// the kind of resource the memory will hold.
void gfx_vk_buffer_memory_requirements(gfx_vk_memory_request& request, VkDevice device, VkBuffer buffer);
void gfx_vk_image_memory_requirements(gfx_vk_memory_request& request, VkDevice device, VkImage image);

// Queue order: urgent first, then fewer attempts, then smaller size.
bool gfx_vk_memory_request_before(const gfx_vk_memory_request& a, const gfx_vk_memory_request& b);

// The memory type for the request's usage among its memoryTypeBits: the
// first type of lowest cost (preferred flags missing plus unwanted flags
// present). VK_ERROR_FEATURE_NOT_PRESENT and all ones when none has the
// required flags. An unknown usage is fatal.
VkResult gfx_vk_choose_memory_type(const VkPhysicalDeviceMemoryProperties& properties,
                                   const gfx_vk_memory_request& request, std::uint32_t* memory_type);

// Sizes as "--device_budget" and the memory commands take them: a decimal
// number (with '.') and a unit "gb", "mb", "kb", "b" or none; 0 when the
// text does not parse or the result is 0.
std::uint64_t gfx_vk_parse_memory_size(const std::string& text);

// What the memory controller needs of its logical device. The Vulkan logical
// device implements it; GPU-free tests give a fake.
class gfx_vk_memory_device {
public:
    // Fixed when the device was created.
    struct facts {
        VkDevice device = VK_NULL_HANDLE;
        VkPhysicalDeviceMemoryProperties memory_properties{};
        VkDeviceSize buffer_image_granularity = 1;
        VkDeviceSize non_coherent_atom_size = 1;
        bool sparse_bindings = false;
        VkDeviceSize sparse_page_size = 0;
        bool pageable_device_local_memory = false; // VK_EXT_pageable_device_local_memory enabled
    };

    virtual facts memory_facts() = 0;
    // The allocator's device: memory, mapping, binding and budgets.
    virtual std::unique_ptr<gfx_vk_alloc_device_memory> make_allocator_memory() = 0;
    virtual void wait_idle() = 0;
    virtual bool is_idle() = 0;
    // Submits the sparse binds still waiting, before memory goes away.
    virtual void flush_sparse_binds() = 0;

protected:
    ~gfx_vk_memory_device() = default;
};

class gfx_vk_memory_commands;

enum gfx_vk_heap_kind : std::int32_t {
    gfx_vk_heap_device_local = 0,
    gfx_vk_heap_host_visible_device_local = 1,
    gfx_vk_heap_other = 2,
};

class gfx_vk_memory_controller final : public gfx_memory_controller_backend_generic {
public:
    explicit gfx_vk_memory_controller(gfx_vk_memory_device& device);
    ~gfx_vk_memory_controller() override;

    // gfx_memory_controller_backend(_generic)
    std::uint64_t get_usage() override;
    std::uint64_t get_average_budget() override { return m_average_budget.load(); }
    std::uint64_t get_device_local_size() override;
    void clear_pool(std::uint32_t pool) override;
    void release_pool(std::uint32_t pool) override;
    bool has_pending_requests() override;
    bool process_requests(UTL_continuation_group* group) override;
    bool is_busy() override { return m_defragmenter_running.load(std::memory_order_acquire); }
    // The statistics and budgets in the log, then the front end's memory report.
    void save_memory_report() override;

    // Served on the caller's thread; none only when `quiet`, else a failure
    // is the fatal out-of-memory alert.
    gfx_vk_allocation* allocate_now(const gfx_vk_memory_request& request, bool quiet);
    // Served later, possibly on another thread; the callback runs exactly once.
    void submit(gfx_vk_memory_request request);
    void free(gfx_vk_allocation* allocation);
    // Runs `work` on a background worker, counted among the controller's
    // jobs: the controller outlives it, and wait_for_background_jobs waits
    // for it. Any thread.
    void run_in_background(std::function<void()> work);
    // Returns once every request, free and job handed to a worker so far
    // has run.
    void wait_for_background_jobs() const { m_background_jobs.wait_until_none(); }

    // Once per frame (begin_frame): the budgets, their average, the pressure
    // and the over-budget watch.
    void refresh_budget();
    void check_budgets();
    void clear_pool(std::uint32_t pool, bool release);

    // Starts a defragmentation unless paused or running: the defragmenter
    // installs its launcher (none: nothing can move and nothing starts) and
    // reports the end with defragmentation_finished, on the main thread.
    void start_defragmenter();
    void set_defragment_launcher(std::function<void(gfx_vk_memory_controller&)> launcher);
    void defragmentation_finished();
    // Shut-down: no defragmentation starts from now on, and a running one
    // ends after the pass under way (defragmenter_stopping). Any thread.
    void stop_defragmenter()
    {
        m_defragment_stopping.store(true);
        pause_defragmenter();
    }
    bool defragmenter_stopping() const { return m_defragment_stopping.load(); }
    // The defragmenter starts only while the pause count is 0.
    void pause_defragmenter() { m_defragment_pause.fetch_add(1); }
    void unpause_defragmenter() { m_defragment_pause.fetch_sub(1); }
    // In forever mode every finished defragmentation starts the next one.
    void set_defragment_forever(bool forever) { m_defragment_forever = forever; }
    bool defragment_forever() const { return m_defragment_forever.load(); }

    // Budgets of every heap, the budgeted ones capped by the budget cap.
    std::vector<gfx_vk_alloc_budget> heap_budgets() const;
    gfx_vk_heap_kind heap_kind(std::uint32_t heap) const { return m_heaps[heap].kind; }
    std::uint32_t heap_count() const { return m_heap_count; }
    bool rebar() const { return m_rebar; }
    bool budget_enforced() const { return m_budget_enforced; }
    std::uint64_t budget_cap() const { return m_budget_cap; }
    void set_budget_cap(std::uint64_t bytes) { m_budget_cap = bytes; }
    std::int32_t defragment_pause_count() const { return m_defragment_pause.load(); }
    std::uint32_t deletions() const { return m_deletions.load(); }
    std::uint64_t pending_bytes(std::uint32_t heap) const { return m_pending_bytes[heap].load(); }
    gfx_vk_alloc_allocator& allocator() { return *m_allocator; }
    const VkPhysicalDeviceMemoryProperties& memory_properties() const { return m_properties; }

    // The device diagnostics' memory report: a folder "Memory" with the
    // "budget" CSV and the allocator's "memory_report" JSON, gathered when
    // the report is added to a container.
    gfx_object_handle<gfx_perf_report> create_memory_report();

private:
    friend class gfx_vk_memory_commands;

    struct heap_information {
        gfx_vk_heap_kind kind = gfx_vk_heap_other;
        std::uint64_t reserve = 0; // head room the budget watch wants
        std::atomic<std::uint32_t> over_budget_logged{0};
        std::atomic<std::uint32_t> user_notified{0};
    };
    struct pool_record {
        std::unordered_set<gfx_vk_allocation*> allocations;
        std::array<gfx_vk_alloc_pool, VK_MAX_MEMORY_TYPES> pools{};
        bool has_pools = false;
        std::uint32_t generation = 0;
    };

    bool budgeted(std::uint32_t heap) const { return m_heaps[heap].kind != gfx_vk_heap_other; }
    std::uint32_t heap_of(std::uint32_t memory_type) const { return m_properties.memoryTypes[memory_type].heapIndex; }
    pool_record& pool_record_locked(std::uint32_t pool);
    gfx_vk_alloc_pool pool_locked(std::uint32_t pool, std::uint32_t memory_type);
    void choose_memory_type_or_fail(gfx_vk_memory_request& request);
    void serve(gfx_vk_memory_request request);
    gfx_vk_allocation* allocate(gfx_vk_memory_request& request);
    gfx_vk_allocation* allocate_pages(gfx_vk_memory_request& request, gfx_vk_alloc_pool pool);
    void register_allocation(gfx_vk_allocation* allocation, const gfx_vk_memory_request& request);
    // The allocation record over pages just taken from the allocator, registered.
    gfx_vk_allocation* make_allocation(std::span<const gfx_vk_alloc_allocation> pages,
                                       const gfx_vk_memory_request& request);
    void report_failure(gfx_vk_memory_request& request, bool quiet);
    [[noreturn]] void fail_alert();
    void log_memory_info();
    void free_now(gfx_vk_allocation* allocation);
    void free_pages(gfx_vk_allocation* allocation);

    UTL_spin_lock m_report_lock;
    gfx_vk_memory_device& m_device;
    gfx_vk_memory_device::facts m_facts;
    std::unique_ptr<gfx_vk_alloc_allocator> m_allocator;
    VkPhysicalDeviceMemoryProperties m_properties{};
    std::array<heap_information, VK_MAX_MEMORY_HEAPS> m_heaps;
    std::uint32_t m_heap_count = 0;
    bool m_rebar = false;

    std::vector<gfx_vk_memory_request> m_queue;
    bool m_queue_needs_sorting = false;
    std::atomic<std::size_t> m_queue_length{0}; // read without the request lock by clear_pool

    std::mutex m_pools_mutex;
    std::unordered_map<std::uint32_t, std::unique_ptr<pool_record>> m_pools;

    std::array<std::uint64_t, 64> m_budget_history{};
    std::atomic<std::uint64_t> m_average_budget{0};
    std::uint64_t m_ring_position = 0;
    std::uint64_t m_ring_fill = 0;
    bool m_budget_enforced = true;
    std::atomic<bool> m_defragmenter_running{false};
    std::atomic<bool> m_defragment_stopping{false};
    std::atomic<bool> m_defragment_forever{false};
    std::atomic<std::uint32_t> m_deletions{0};
    std::atomic<std::int32_t> m_defragment_pause{0};
    std::array<std::atomic<std::uint64_t>, VK_MAX_MEMORY_HEAPS> m_pending_bytes{};
    std::atomic<std::uint32_t> m_frame_index{0};
    std::atomic<std::uint64_t> m_budget_cap{0};
    std::function<void(gfx_vk_memory_controller&)> m_defragment_launcher;
    UTL_spin_lock m_memory_report_lock;
    // Frees and requests dispatched to workers and not yet finished.
    gfx_vk_background_work m_background_jobs;
    // Last: its commands stop finding the controller before anything else goes.
    std::unique_ptr<gfx_vk_memory_commands> m_commands;
};
