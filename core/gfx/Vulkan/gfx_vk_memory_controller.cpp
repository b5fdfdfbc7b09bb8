// The backend's memory controller over its allocator layer, in this order:
//   requests       memory requirements, ordering, choosing a memory type,
//                  parsing sizes
//   life           making the controller (heaps, pools, commands), its end,
//                  its worker jobs
//   budgets        device-local size, heap budgets and usage, the per-frame
//                  refresh and over-budget watch
//   pools          named and linear pools, clearing and releasing them
//   allocating     served now or on a worker, queued requests, pages,
//                  registration, failures and the out-of-memory alert
//   reports        the memory log and report
//   freeing        on a worker or now
//   defragmenting  the launcher, starting and the end of a run
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_memory_commands.h"
#include "core/gfx/Vulkan/gfx_vk_memory_reports.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_runloop.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

// The source name used by the aborts, asserts and result checks in this file.
constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_memory_controller";
// Headroom of 256 MiB on each device-local heap that has no host-visible type. check_budgets
// starts the defragmenter when usage plus this exceeds the budget, and it notifies only when usage
// exceeds the budget plus this.
constexpr std::uint64_t device_local_reserve = 256ull << 20;
constexpr const char* dashes = "------------------------------------------";

// Required, preferred and unwanted property flags of each usage.
struct usage_preferences {
    // Every one of these bits must be on a candidate type; a type missing any of them is skipped.
    VkMemoryPropertyFlags required;
    // Each of these bits that a type lacks adds one to its cost.
    VkMemoryPropertyFlags preferred;
    // Each of these bits that a type has adds one to its cost.
    VkMemoryPropertyFlags unwanted;
};

// Fills the three masks for a known usage and answers false for any other usage, which
// gfx_vk_choose_memory_type turns into an abort. For example, GPU-only memory must be device-local
// and avoids host-visible types, while read-back memory must be host-visible and prefers cached
// types.
bool usage_preferences_of(std::uint32_t usage, usage_preferences* out)
{
    constexpr VkMemoryPropertyFlags device_local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags host_visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags host_coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags host_cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    switch (usage) {
    case gfx_vk_memory_usage_gpu_only: *out = {device_local, 0, host_visible}; return true;
    case gfx_vk_memory_usage_cpu_only: *out = {host_visible | host_coherent, 0, device_local}; return true;
    case gfx_vk_memory_usage_cpu_to_gpu: *out = {host_visible | host_coherent, device_local, 0}; return true;
    case gfx_vk_memory_usage_gpu_to_cpu: *out = {host_visible, host_cached, 0}; return true;
    case gfx_vk_memory_usage_cpu_copy: *out = {host_visible, 0, device_local}; return true;
    default: return false;
    }
}

// The allocator pool's display name. Pools 5 and up are numbered windows, so pool 7 is named
// "Window 2"; for those the returned pointer points into storage, which must outlive its use.
const char* pool_name(std::uint32_t pool, std::string& storage)
{
    switch (pool) {
    case 1: return "Temporary";
    case 2: return "Forever";
    case 3: return "Rendering";
    case 4: return "Plugins";
    default:
        storage = "Window " + std::to_string(static_cast<int>(pool) - 5);
        return storage.c_str();
    }
}

// The Forever and Rendering pools are made as linear allocator pools; no other pool is.
bool linear_pool(std::uint32_t pool) { return pool == 2 || pool == 3; }

// Work for another thread or the run loop: only where that queue exists.
bool main_thread_with_pool()
{
    // True only on a registered main thread while a thread pool exists. submit and free then hand
    // their work to a background job; otherwise they run it on the calling thread.
    return main_thread_registered() && is_main_thread() && UTL_threadpool_instance() != nullptr;
}

std::string text(std::uint64_t bytes) { return gfx_format_memory_size(bytes); }

} // namespace

void gfx_vk_buffer_memory_requirements(gfx_vk_memory_request& request, VkDevice device, VkBuffer buffer)
{
    vkGetBufferMemoryRequirements(device, buffer, &request.requirements);
    // The kind is passed on to the allocator with every attempt: buffers are marked linear and
    // images optimal.
    request.kind = gfx_vk_alloc_kind::linear;
}

void gfx_vk_image_memory_requirements(gfx_vk_memory_request& request, VkDevice device, VkImage image)
{
    vkGetImageMemoryRequirements(device, image, &request.requirements);
    request.kind = gfx_vk_alloc_kind::optimal;
}

// The queue's order is urgent first, then fewer failed attempts, then smaller size. Two non-urgent
// requests of 4 MiB and 1 MiB with 0 attempts put the 1 MiB one first, but a 64 MiB request with 0
// attempts goes before a 1 MiB one with 2 attempts.
bool gfx_vk_memory_request_before(const gfx_vk_memory_request& a, const gfx_vk_memory_request& b)
{
    if (a.urgent != b.urgent)
        return a.urgent;
    if (a.attempts != b.attempts)
        return a.attempts < b.attempts;
    return a.requirements.size < b.requirements.size;
}

VkResult gfx_vk_choose_memory_type(const VkPhysicalDeviceMemoryProperties& properties,
                                   const gfx_vk_memory_request& request, std::uint32_t* memory_type)
{
    usage_preferences wanted{};
    if (!usage_preferences_of(request.usage, &wanted))
        gfx_abort(source_name, __LINE__, "Unknown memory usage type %i", static_cast<int>(request.usage));
    *memory_type = gfx_vk_memory_type_choose;
    // best_cost has meaning only once a type has been chosen. The first candidate always wins, and
    // later candidates win only with a strictly lower cost, so a tie keeps the lower index.
    int best_cost = 0;
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
        VkMemoryPropertyFlags flags = properties.memoryTypes[type].propertyFlags;
        if ((request.requirements.memoryTypeBits & (1u << type)) == 0 || (flags & wanted.required) != wanted.required)
            continue;
        // Example for CPU-to-GPU usage: a host-visible, coherent type that is not device-local
        // costs 1 because the preferred bit is missing. A type that is also device-local costs 0
        // and ends the search at once.
        int cost = std::popcount(flags & wanted.unwanted) + std::popcount(wanted.preferred & ~flags);
        if (*memory_type == gfx_vk_memory_type_choose || cost < best_cost) {
            *memory_type = type;
            best_cost = cost;
            if (cost == 0)
                break;
        }
    }
    // If no type in memoryTypeBits has all the required flags, the sentinel stays and
    // VK_ERROR_FEATURE_NOT_PRESENT is returned.
    return *memory_type == gfx_vk_memory_type_choose ? VK_ERROR_FEATURE_NOT_PRESENT : VK_SUCCESS;
}

std::uint64_t gfx_vk_parse_memory_size(const std::string& value)
{
    // Digits and dots form the number, and the rest is the unit, matched by prefix. "1.5gb" is 1.5
    // × 2^30 = 1610612736, "64mb" is 67108864 and "512" is 512 bytes.
    std::size_t end = value.find_first_not_of("0123456789.");
    std::string number = value.substr(0, end);
    std::string unit = end == std::string::npos ? std::string() : value.substr(end);
    double amount = number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
    // The scale stays 0 for an unknown unit, so text such as "3tb" or "5x" parses to 0.
    double scale = 0.0;
    if (unit.empty())
        scale = 1.0;
    else if (unit.rfind("gb", 0) == 0)
        scale = 1073741824.0;
    else if (unit.rfind("mb", 0) == 0)
        scale = 1048576.0;
    else if (unit.rfind("kb", 0) == 0)
        scale = 1024.0;
    else if (unit.rfind("b", 0) == 0)
        scale = 1.0;
    double bytes = amount * scale;
    // Anything below one byte (including 0, "0.5" and a lone ".") returns 0, the failure value
    // callers check for. So does anything at or past the largest 64-bit value.
    if (!(bytes >= 1.0) || bytes >= 18446744073709551615.0)
        return 0;
    return static_cast<std::uint64_t>(bytes);
}

gfx_vk_memory_controller::gfx_vk_memory_controller(gfx_vk_memory_device& device)
    : m_device(device), m_facts(device.memory_facts())
{
    // The defragmenter starts paused with --gfx_no_defragment or when the device uses sparse
    // bindings, and start_defragmenter then does nothing.
    if (UTL_cmdline_has_option(UTL_cmdline, "--gfx_no_defragment") || m_facts.sparse_bindings)
        m_defragment_pause = 1;

    m_properties = m_facts.memory_properties;
    m_heap_count = m_properties.memoryHeapCount;
    gfx_vk_alloc_create_info info;
    double device_local_sum = 0;
    double host_visible_device_local_sum = 0;
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap) {
        const VkMemoryHeap& properties = m_properties.memoryHeaps[heap];
        // Every heap's limit is its reported size; only device-local heaps go on to be classified.
        info.heap_size_limits[heap] = properties.size;
        if ((properties.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) == 0)
            continue;
        VkMemoryPropertyFlags type_flags = 0;
        for (std::uint32_t type = 0; type < m_properties.memoryTypeCount; ++type)
            if (m_properties.memoryTypes[type].heapIndex == heap)
                type_flags |= m_properties.memoryTypes[type].propertyFlags;
        device_local_sum += static_cast<double>(properties.size);
        // A device-local heap counts as host-visible when any of its types is. Only device-local
        // heaps without host-visible types get the reserve, and only those are watched by
        // check_budgets.
        if ((type_flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
            m_heaps[heap].kind = gfx_vk_heap_host_visible_device_local;
            host_visible_device_local_sum += static_cast<double>(properties.size);
        } else {
            m_heaps[heap].kind = gfx_vk_heap_device_local;
            m_heaps[heap].reserve = device_local_reserve;
        }
    }
    // Example: 8 GiB of device-local memory that is all host-visible gives rebar, while a 256 MiB
    // host-visible heap beside an 8 GiB one (about 3 percent) does not. With no device-local heap
    // both sums are 0, and the test holds.
    m_rebar = host_visible_device_local_sum >= 0.9 * device_local_sum;
    if (UTL_cmdline_has_option(UTL_cmdline, "--gfx_rebar"))
        m_rebar = true;
    // --gfx_no_rebar is checked after --gfx_rebar, so it wins when both are given.
    if (UTL_cmdline_has_option(UTL_cmdline, "--gfx_no_rebar"))
        m_rebar = false;
    // This turns off check_budgets and makes submit drop the within-budget flag from every
    // request.
    if (UTL_cmdline_has_option(UTL_cmdline, "--gfx_screw_the_budget"))
        m_budget_enforced = false;

    info.memory_properties = m_properties;
    info.buffer_image_granularity = m_facts.buffer_image_granularity;
    info.non_coherent_atom_size = m_facts.non_coherent_atom_size;
    info.device_memory = m_device.make_allocator_memory();
    m_allocator = std::make_unique<gfx_vk_alloc_allocator>(std::move(info));

    // An unparsable --device_budget yields 0, which heap_budgets treats as no cap.
    if (UTL_cmdline_has_option(UTL_cmdline, "--device_budget"))
        m_budget_cap = gfx_vk_parse_memory_size(UTL_cmdline_get_value(UTL_cmdline, "--device_budget"));
    // Called once here, so the budget history and the frame index hold values before the first
    // frame.
    refresh_budget();
    // The commands are made last, once the allocator and the properties they read exist.
    m_commands = std::make_unique<gfx_vk_memory_commands>(*this);
}

// The program keeps its controller until the process ends; destroying it
// (tests) frees the allocator with every block.
gfx_vk_memory_controller::~gfx_vk_memory_controller()
{
    // A free or a request still on a worker reads the allocator and the pools
    // after the memory it watched for is back.
    m_background_jobs.wait_until_none();
}

void gfx_vk_memory_controller::run_in_background(std::function<void()> work)
{
    // The job is counted before dispatch, so the destructor's wait sees it even before it starts;
    // end is called only after the work returns.
    m_background_jobs.begin();
    job_system::dispatch(job_system::make_function_item([this, moved = std::move(work)] {
                             moved();
                             m_background_jobs.end();
                         }),
                         job_system::ctx_background_back);
}

std::uint64_t gfx_vk_memory_controller::get_device_local_size()
{
    // Sums the reported sizes of all device-local heaps, whether or not they are host-visible.
    std::uint64_t size = 0;
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap)
        if ((m_properties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0)
            size += m_properties.memoryHeaps[heap].size;
    return size;
}

std::vector<gfx_vk_alloc_budget> gfx_vk_memory_controller::heap_budgets() const
{
    std::vector<gfx_vk_alloc_budget> budgets(m_heap_count);
    m_allocator->get_heap_budgets(budgets);
    // A cap of 0 means no cap. Otherwise each budgeted heap's budget is lowered to the cap but
    // never raised: a 7 GiB driver budget with a 4 GiB cap gives 4 GiB, and with a 10 GiB cap it
    // stays 7 GiB.
    std::uint64_t cap = m_budget_cap.load();
    if (cap != 0) {
        for (std::uint32_t heap = 0; heap < m_heap_count; ++heap)
            if (budgeted(heap))
                budgets[heap].budget = std::min<std::uint64_t>(budgets[heap].budget, cap);
    }
    return budgets;
}

std::uint64_t gfx_vk_memory_controller::get_usage()
{
    std::vector<gfx_vk_alloc_budget> budgets = heap_budgets();
    std::int64_t in_use = 0;
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap) {
        if (!budgeted(heap))
            continue;
        // Blocks count only for their allocated part.
        std::int64_t unused = static_cast<std::int64_t>(budgets[heap].statistics.block_bytes) -
                              static_cast<std::int64_t>(budgets[heap].statistics.allocation_bytes);
        // Bytes of queued requests count as used. Example: usage 5 GiB, 200 MiB pending, and 1 GiB
        // of blocks holding 900 MiB give 5 GiB + 200 MiB − 100 MiB = 5.1 GiB. A negative total is
        // clamped to 0.
        in_use += static_cast<std::int64_t>(budgets[heap].usage) + static_cast<std::int64_t>(m_pending_bytes[heap]);
        if (unused > 0)
            in_use -= unused;
    }
    return in_use > 0 ? static_cast<std::uint64_t>(in_use) : 0;
}

void gfx_vk_memory_controller::refresh_budget()
{
    // Each refresh advances the allocator's frame index by one before the budgets are read.
    m_allocator->set_current_frame_index(++m_frame_index);
    std::vector<gfx_vk_alloc_budget> budgets = heap_budgets();
    std::uint64_t sum = 0;
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap)
        if (budgeted(heap))
            sum += budgets[heap].budget;
    // A ring of summed budgets whose average covers only the filled slots: three refreshes summing
    // 6, 6 and 9 GiB average 7 GiB before the ring wraps. m_ring_fill is at least 1 after the
    // increment, so the division never divides by zero.
    m_budget_history[m_ring_position] = sum;
    m_ring_position = (m_ring_position + 1) % m_budget_history.size();
    m_ring_fill = std::min<std::uint64_t>(m_ring_fill + 1, m_budget_history.size());
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < m_ring_fill; ++i)
        total += m_budget_history[i];
    m_average_budget = total / m_ring_fill;
    update_budget();
    check_budgets();
}

void gfx_vk_memory_controller::check_budgets()
{
    if (!m_budget_enforced)
        return;
    std::vector<gfx_vk_alloc_budget> budgets = heap_budgets();
    bool running = m_defragmenter_running.load();
    std::uint32_t deletions = m_deletions.load();
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap) {
        heap_information& information = m_heaps[heap];
        // Only device-local heaps without host-visible types are watched.
        if (information.kind != gfx_vk_heap_device_local)
            continue;
        std::uint64_t usage = budgets[heap].usage;
        std::uint64_t budget = budgets[heap].budget;
        if (usage > budget) {
            // The error is logged once per overstep. The flag is set on the first check over
            // budget and cleared, together with user_notified, as soon as usage is back within the
            // budget.
            if (information.over_budget_logged.exchange(1) == 0) {
                UTL_log_printf(UTL_log_error, "GFX/VK", "Memory heap %i has overstepped its budget!", static_cast<int>(heap));
                UTL_log_printf(UTL_log_error, "GFX/VK", "Heap usage is %s (%llu bytes), heap budget is %s (%llu bytes)",
                               text(usage).c_str(), static_cast<unsigned long long>(usage), text(budget).c_str(),
                               static_cast<unsigned long long>(budget));
                UTL_log_printf(UTL_log_error, "GFX/VK", "Sitting at %i deletions, the defragmenter is %s!",
                               static_cast<int>(deletions), running ? "running" : "NOT running");
                UTL_log_flush();
            }
        } else {
            information.over_budget_logged = 0;
            information.user_notified = 0;
        }
        // While a run is going, nothing more is started or notified. running becomes true below
        // after a start, so each call starts at most one run.
        if (running)
            continue;
        // Example with the 256 MiB reserve and an 8 GiB budget: a usage of 7.9 GiB after some
        // frees starts the defragmenter, while a usage of 8.3 GiB with no frees since the last run
        // logs the notice once.
        if (usage + information.reserve > budget && deletions != 0) {
            start_defragmenter();
            running = true;
        } else if (usage > budget + information.reserve && information.user_notified.exchange(1) == 0) {
            UTL_log_printf(UTL_log_error, "GFX/VK", "Notifying user that heap %i has overstepped its budget",
                           static_cast<int>(heap));
            UTL_log_printf(UTL_log_error, "GFX/VK", "Heap usage is %s (%llu bytes), heap budget is %s (%llu bytes)",
                           text(usage).c_str(), static_cast<unsigned long long>(usage), text(budget).c_str(),
                           static_cast<unsigned long long>(budget));
            UTL_log_flush();
        }
    }
}

gfx_vk_memory_controller::pool_record& gfx_vk_memory_controller::pool_record_locked(std::uint32_t pool)
{
    // Records are made on first use and stay until release_pool erases them; the caller holds
    // m_pools_mutex.
    std::unique_ptr<pool_record>& record = m_pools[pool];
    if (!record)
        record = std::make_unique<pool_record>();
    return *record;
}

gfx_vk_alloc_pool gfx_vk_memory_controller::pool_locked(std::uint32_t pool, std::uint32_t memory_type)
{
    // The main pool has no allocator pool of its own, and null is passed as its pool.
    if (pool == gfx_memory_pool_main)
        return nullptr;
    pool_record& record = pool_record_locked(pool);
    if (record.pools[memory_type] != nullptr)
        return record.pools[memory_type];
    // One allocator pool is made per memory type, on first use; has_pools tells clear_pool that
    // there is something to destroy.
    record.has_pools = true;
    gfx_vk_alloc_pool_info create_info;
    create_info.memory_type = memory_type;
    create_info.linear = linear_pool(pool);
    gfx_vk_alloc_pool result = nullptr;
    gfx_vk_check_result_at(m_allocator->create_pool(create_info, &result),
                           "vmaCreatePool(m_allocator, &create_info, &result)", source_name, __LINE__);
    std::string storage;
    // The name pointer is valid only while storage lives, and storage covers this call.
    m_allocator->set_pool_name(result, pool_name(pool, storage));
    record.pools[memory_type] = result;
    return result;
}

void gfx_vk_memory_controller::clear_pool(std::uint32_t pool) { clear_pool(pool, false); }

void gfx_vk_memory_controller::release_pool(std::uint32_t pool) { clear_pool(pool, true); }

void gfx_vk_memory_controller::clear_pool(std::uint32_t pool, bool release)
{
    if (pool == gfx_memory_pool_main)
        gfx_assert_msg("pool != gfx_memory_pool_main", source_name, __LINE__, "Can't clear the main memory pool");
    std::unique_lock lock(m_pools_mutex);
    pool_record* record = &pool_record_locked(pool);
    // A pool that never made an allocator pool has nothing to free; a release still drops its
    // record.
    if (!record->has_pools) {
        if (release)
            m_pools.erase(pool);
        return;
    }
    // Nothing on the GPU may still use the pool's memory, and no queued
    // request may be about to land in it.
    do {
        // The mutex is released while waiting, so allocations and frees that need it can drain.
        // The loop repeats until, after relocking, the device is idle and the queue is empty.
        lock.unlock();
        m_device.wait_idle();
        lock.lock();
    } while (!m_device.is_idle() || m_queue_length.load() != 0);
    // The record is fetched again after the waits, because the map may have changed while the
    // mutex was free.
    record = &pool_record_locked(pool);

    std::uint64_t allocations = 0;
    std::uint64_t block_bytes = 0;
    bool first = true;
    for (gfx_vk_alloc_pool& allocator_pool : record->pools) {
        if (allocator_pool == nullptr)
            continue;
        gfx_vk_alloc_statistics statistics = m_allocator->calculate_pool_statistics(allocator_pool);
        allocations += statistics.allocation_count;
        block_bytes += statistics.block_bytes;
        // Tracked allocations are freed only once, at the first allocator pool found, because the
        // set holds the allocations of every memory type.
        if (first) {
            // Their records live on without memory until their owners free them.
            for (gfx_vk_allocation* allocation : record->allocations)
                if (!allocation->pages.empty())
                    m_allocator->free_pages({allocation->pages.begin(), allocation->pages.end()});
            record->allocations.clear();
            first = false;
        }
        m_allocator->destroy_pool(allocator_pool);
        allocator_pool = nullptr;
        // The generation rises once per destroyed allocator pool, so allocations registered before
        // the clear fail the generation test in free_now.
        record->generation += 1;
    }
    if (release)
        m_pools.erase(pool);
    UTL_log_printf(UTL_log_info, "GFX/VK", "Cleared memory pool %i, allocations: %llu, block bytes: %llu",
                   static_cast<int>(pool), static_cast<unsigned long long>(allocations),
                   static_cast<unsigned long long>(block_bytes));
    UTL_log_flush();
    m_allocator->set_current_frame_index(m_frame_index);
    // Heaps may be back within budget after the clear, so the over-budget flags are checked again
    // at once.
    check_budgets();
}

// Read without the request lock.
bool gfx_vk_memory_controller::has_pending_requests() { return !m_queue.empty(); }

void gfx_vk_memory_controller::choose_memory_type_or_fail(gfx_vk_memory_request& request)
{
    // A type set by the caller is kept as it is, without being checked against memoryTypeBits.
    if (request.memory_type != gfx_vk_memory_type_choose)
        return;
    VkResult res = gfx_vk_choose_memory_type(m_properties, request, &request.memory_type);
    if (res != VK_SUCCESS) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to find memory type index for buffer %zu b usage %0x",
                       static_cast<std::size_t>(request.requirements.size), request.usage);
        gfx_vk_check_result_at(res, "res", source_name, __LINE__);
    }
}

gfx_vk_allocation* gfx_vk_memory_controller::allocate_now(const gfx_vk_memory_request& request, bool quiet)
{
    if (request.callback)
        gfx_assert_msg("!request.callback", source_name, __LINE__, "Request callback must not be set");
    gfx_vk_memory_request copy = request;
    // Memory asked for now may go beyond the budget.
    copy.allocation_flags &= ~std::uint32_t(gfx_vk_alloc_within_budget);
    choose_memory_type_or_fail(copy);
    // The request is pinned to the chosen type, so the allocator tries only that type.
    copy.requirements.memoryTypeBits = 1u << copy.memory_type;
    gfx_vk_allocation* allocation = allocate(copy);
    // A non-quiet failure ends the process in fail_alert, so only a quiet caller ever gets null
    // back.
    if (allocation == nullptr)
        report_failure(copy, quiet);
    return allocation;
}

void gfx_vk_memory_controller::submit(gfx_vk_memory_request request)
{
    if (!request.callback)
        gfx_assert_msg("request.callback", source_name, __LINE__, "Request callback needs to be set");
    choose_memory_type_or_fail(request);
    request.requirements.memoryTypeBits = 1u << request.memory_type;
    // Urgent requests, an unenforced budget and devices with pageable device-local memory may go
    // past the budget from the very first try.
    if (request.urgent || !m_budget_enforced || m_facts.pageable_device_local_memory)
        request.allocation_flags &= ~std::uint32_t(gfx_vk_alloc_within_budget);
    // On the main thread the request is served on a background job, and its callback runs there;
    // on any other thread it is served right here.
    if (main_thread_with_pool()) {
        run_in_background([this, moved = std::move(request)]() mutable { serve(std::move(moved)); });
        return;
    }
    serve(std::move(request));
}

void gfx_vk_memory_controller::serve(gfx_vk_memory_request request)
{
    // The lock is held across the attempt and the queueing, so a request is either served or
    // queued with its pending bytes before the next one is looked at. It is released before the
    // callback runs.
    m_request_lock.lock();
    // While paused, only urgent requests try at once; all others go straight to the queue.
    if (!m_paused || request.urgent) {
        if (gfx_vk_allocation* allocation = allocate(request)) {
            m_request_lock.unlock();
            request.callback(allocation);
            return;
        }
    }
    // A failed immediate attempt does not count: the queue tries again.
    m_queue_needs_sorting = true;
    // Queued bytes count toward get_usage until process_requests serves the request.
    m_pending_bytes[heap_of(request.memory_type)] += request.requirements.size;
    m_queue.push_back(std::move(request));
    m_queue_length.store(m_queue.size());
    schedule();
    m_request_lock.unlock();
}

bool gfx_vk_memory_controller::process_requests(UTL_continuation_group* group)
{
    if (m_queue_needs_sorting) {
        // stable_sort keeps arrival order among requests that compare equal.
        std::stable_sort(m_queue.begin(), m_queue.end(), gfx_vk_memory_request_before);
        m_queue_needs_sorting = false;
    }
    // Only the front request is tried in each call. A failure leaves it queued with one more
    // attempt, and the queue is sorted again before the next try.
    gfx_vk_memory_request& request = m_queue.front();
    if (gfx_vk_allocation* allocation = allocate(request)) {
        // The callback is moved out before the erase and runs later as an immediate continuation
        // of the group.
        auto callback = [call = std::move(request.callback), allocation] { call(allocation); };
        group->add_continuation(
            UTL_continuation(job_system::make_function_item(std::move(callback)), job_system::ctx_immediate));
        m_pending_bytes[heap_of(request.memory_type)] -= request.requirements.size;
        m_queue.erase(m_queue.begin());
        m_queue_length.store(m_queue.size());
        return true;
    }
    // The first six tries stay within the budget, later ones may go beyond
    // it; the tenth failure is fatal.
    std::uint32_t attempts = request.attempts;
    if (attempts >= 5)
        request.allocation_flags &= ~std::uint32_t(gfx_vk_alloc_within_budget);
    report_failure(request, attempts <= 8);
    m_queue_needs_sorting = true;
    return false;
}

gfx_vk_allocation* gfx_vk_memory_controller::allocate(gfx_vk_memory_request& request)
{
    // A request with its own allocate function gets dedicated device memory outside the allocator;
    // a negative VkResult counts as a failure.
    if (request.allocate_function) {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        if (request.allocate_function(m_facts.device, nullptr, request, &memory) < 0)
            return nullptr;
        auto* allocation = new gfx_vk_allocation;
        allocation->dedicated_memory = memory;
        allocation->size = request.requirements.size;
        allocation->memory_type = request.memory_type;
        allocation->pool = request.pool;
        allocation->allocator = m_allocator.get();
        allocation->device = m_facts.device;
        // Only the pool's set records this allocation. clear_pool skips it because it has no
        // pages, and free_now's dedicated path just erases it.
        if (request.pool != gfx_memory_pool_main) {
            std::lock_guard lock(m_pools_mutex);
            pool_record_locked(request.pool).allocations.insert(allocation);
        }
        return allocation;
    }
    // Multi-page requests need sparse bindings, and a multi-page buffer must be aligned to the
    // sparse page size.
    if (!m_facts.sparse_bindings && !request.single_page)
        gfx_assert("m_device->has_sparse_bindings() || request.single_page", source_name, __LINE__);
    if (m_facts.sparse_page_size != request.requirements.alignment && !request.single_page && request.for_buffer)
        gfx_assert("m_device->get_sparse_page_size() == request.requirements.alignment || request.single_page || "
                   "!request.for_buffer",
                   source_name, __LINE__);

    std::unique_lock<std::mutex> lock;
    gfx_vk_alloc_pool pool = nullptr;
    // For a non-main pool the pools mutex stays held through the attempt, which also covers
    // register_allocation inside make_allocation.
    if (request.pool != gfx_memory_pool_main) {
        lock = std::unique_lock(m_pools_mutex);
        pool = pool_locked(request.pool, request.memory_type);
    }
    gfx_vk_alloc_request alloc_request;
    alloc_request.flags = request.allocation_flags;
    alloc_request.memory_type = request.memory_type;
    alloc_request.pool = pool;
    alloc_request.kind = request.kind;
    gfx_vk_alloc_allocation page = nullptr;
    if (m_allocator->allocate(request.requirements, alloc_request, &page) == VK_SUCCESS) {
        return make_allocation({&page, 1}, request);
    }
    // A resource that must fit one range fails here; any other is tried page by page.
    if (request.single_page)
        return nullptr;
    return allocate_pages(request, pool);
}

// Each page's allocation info is cached in m_allocation_infos in page order, and free_pages reads
// the memory type from the first entry.
gfx_vk_allocation* gfx_vk_memory_controller::make_allocation(std::span<const gfx_vk_alloc_allocation> pages,
                                                             const gfx_vk_memory_request& request)
{
    auto* allocation = new gfx_vk_allocation;
    for (gfx_vk_alloc_allocation page : pages) {
        allocation->pages.push_back(page);
        allocation->m_allocation_infos.push_back(m_allocator->get_allocation_info(page));
    }
    allocation->size = request.requirements.size;
    allocation->memory_type = request.memory_type;
    allocation->allocator = m_allocator.get();
    allocation->device = m_facts.device;
    register_allocation(allocation, request);
    return allocation;
}

gfx_vk_allocation* gfx_vk_memory_controller::allocate_pages(gfx_vk_memory_request& request, gfx_vk_alloc_pool pool)
{
    // A sparse resource that no single range holds may be backed page by
    // page: every page of it or none. A resource left partly unbacked would
    // read and write memory it does not have; a failure goes the way of any
    // other (retries, then the out-of-memory end).
    VkDeviceSize page_size = request.requirements.alignment;
    // A zero alignment cannot size pages, so the request fails.
    if (page_size == 0)
        return nullptr;
    // Pages are counted rounding up: 100 KiB with 64 KiB pages needs 2 pages, or 128 KiB.
    std::size_t count = static_cast<std::size_t>((request.requirements.size + page_size - 1) / page_size);
    gfx_vk_alloc_request alloc_request;
    alloc_request.flags = request.allocation_flags;
    alloc_request.memory_type = request.memory_type;
    alloc_request.pool = pool;
    alloc_request.kind = request.kind;
    // Each page is requested as one page-sized, page-aligned block of the same memory types.
    VkMemoryRequirements page_requirements{page_size, page_size, request.requirements.memoryTypeBits};
    std::vector<gfx_vk_alloc_allocation> pages(count);
    if (m_allocator->allocate_pages(page_requirements, alloc_request, pages) != VK_SUCCESS)
        return nullptr;
    return make_allocation(pages, request);
}

void gfx_vk_memory_controller::register_allocation(gfx_vk_allocation* allocation, const gfx_vk_memory_request& request)
{
    // Tracking marks the allocation only; the program keeps no accounting of its own.
    allocation->tracked = request.tracked;
    allocation->pool = request.pool;
    // Main-pool allocations have no record to join.
    if (request.pool == gfx_memory_pool_main)
        return;
    pool_record& record = pool_record_locked(request.pool); // the caller holds the pools mutex
    // A record without allocator pools leaves the allocation unrecorded and without a generation.
    if (!record.has_pools)
        return;
    // free_now compares this generation, taken at allocation time, with the record's; after a
    // clear they no longer match.
    allocation->generation = record.generation;
    record.allocations.insert(allocation);
}

void gfx_vk_memory_controller::report_failure(gfx_vk_memory_request& request, bool quiet)
{
    UTL_spin_lock_guard lock(&m_report_lock);
    // Every failure is counted here, quiet or not; process_requests reads the count before this
    // increment.
    request.attempts += 1;
    const VkMemoryRequirements& requirements = request.requirements;
    // No usable memory type is fatal, even for a quiet caller.
    if (request.memory_type == gfx_vk_memory_type_choose) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to find a valid memory type index. Requirements: { %llu (%s), %llu, %x }",
                       static_cast<unsigned long long>(requirements.size), text(requirements.size).c_str(),
                       static_cast<unsigned long long>(requirements.alignment), requirements.memoryTypeBits);
        fail_alert();
    }
    // A quiet failure stops after the count. A non-quiet one logs the request and its heap's
    // budget, then ends the process.
    if (quiet)
        return;
    m_allocator->set_current_frame_index(m_frame_index);
    std::vector<gfx_vk_alloc_budget> budgets = heap_budgets();
    std::uint32_t heap = heap_of(request.memory_type);
    UTL_log_printf(UTL_log_error, "GFX/VK",
                   "Failed to allocate from memory index %u. Tried %u times. Requirements: { size: %llu (%s), "
                   "alignment: %llu, %x }",
                   request.memory_type, request.attempts, static_cast<unsigned long long>(requirements.size),
                   text(requirements.size).c_str(), static_cast<unsigned long long>(requirements.alignment),
                   requirements.memoryTypeBits);
    UTL_log_printf(UTL_log_error, "GFX/VK", "Memory heap %u, usage: %s (%llu bytes). Budget: %s (%llu bytes)", heap,
                   text(budgets[heap].usage).c_str(), static_cast<unsigned long long>(budgets[heap].usage),
                   text(budgets[heap].budget).c_str(), static_cast<unsigned long long>(budgets[heap].budget));
    fail_alert();
}

void gfx_vk_memory_controller::fail_alert()
{
    log_memory_info();
    // A memory report is written only when a front end exists, and its path goes to the log.
    if (gfx_memory_controller* front_end = get_front_end()) {
        gfx_object_handle<gfx_perf_report_container> report = front_end->create_memory_report();
        if (report) {
            std::string path = gfx_write_perf_report_zip(report.get(), "");
            UTL_log_printf(UTL_log_info, "GFX", "Saved a memory report to %s", path.c_str());
        }
    }
    // The renderer is marked unusable and the user is alerted before the abort; fail_alert never
    // returns.
    gfx_mark_unusable();
    UTL_alert(translate_text("Failed to allocate a GPU buffer"), "",
              translate_text("See the Log.txt file for detailed error information."),
              translate_text("Please report this to Quillon Research."), 5, source_name, __LINE__);
    std::abort();
}

void gfx_vk_memory_controller::log_memory_info()
{
    // Statistics are logged for every heap, including empty ones.
    gfx_vk_alloc_total_statistics statistics = m_allocator->calculate_statistics();
    UTL_log_printf(UTL_log_info, "GFX/VK", "%s", dashes);
    UTL_log_printf(UTL_log_info, "GFX/VK", "Information for generic allocations:");
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap) {
        const gfx_vk_alloc_statistics& heap_statistics = statistics.memory_heap[heap].statistics;
        UTL_log_printf(UTL_log_info, "GFX/VK", "Info for heap: %i", static_cast<int>(heap));
        UTL_log_printf(UTL_log_info, "GFX/VK", "\tBlock count: %i, allocation count: %i, block size: %s",
                       static_cast<int>(heap_statistics.block_count), static_cast<int>(heap_statistics.allocation_count),
                       text(heap_statistics.block_bytes).c_str());
        UTL_log_printf(UTL_log_info, "GFX/VK", "\tUsed: %s, unused: %s", text(heap_statistics.allocation_bytes).c_str(),
                       text(heap_statistics.block_bytes - heap_statistics.allocation_bytes).c_str());
    }
    UTL_log_flush();
    m_allocator->set_current_frame_index(m_frame_index);
    std::vector<gfx_vk_alloc_budget> budgets = heap_budgets();
    UTL_log_printf(UTL_log_info, "GFX/VK", "%s", dashes);
    UTL_log_printf(UTL_log_info, "GFX/VK", "Budget information:");
    for (std::uint32_t heap = 0; heap < m_heap_count; ++heap)
        UTL_log_printf(UTL_log_info, "GFX/VK", "Heap %u: budget: %s (%llu bytes), usage: %s (%llu bytes)", heap,
                       text(budgets[heap].budget).c_str(), static_cast<unsigned long long>(budgets[heap].budget),
                       text(budgets[heap].usage).c_str(), static_cast<unsigned long long>(budgets[heap].usage));
    // The base class's version is named explicitly, not this class's save_memory_report, which
    // takes m_report_lock; report_failure already holds that lock when it reaches here.
    gfx_memory_controller_backend_generic::save_memory_report();
    UTL_log_flush();
}

gfx_object_handle<gfx_perf_report> gfx_vk_memory_controller::create_memory_report()
{
    // m_memory_report_lock serializes report building. The compound report holds a budget report
    // and an allocator statistics report.
    UTL_spin_lock_guard lock(&m_memory_report_lock);
    m_allocator->set_current_frame_index(m_frame_index);
    gfx_object_handle<gfx_perf_report> memory(new gfx_compound_perf_report("Memory"));
    auto* compound = static_cast<gfx_compound_perf_report*>(memory.get());
    gfx_object_handle<gfx_perf_report> budget(new gfx_vk_memory_perf_report(*m_allocator, m_properties));
    compound->add_report(budget.get());
    gfx_object_handle<gfx_perf_report> statistics(new gfx_vk_vma_perf_report(*m_allocator));
    compound->add_report(statistics.get());
    return memory;
}

void gfx_vk_memory_controller::save_memory_report()
{
    UTL_spin_lock_guard lock(&m_report_lock);
    log_memory_info();
}

void gfx_vk_memory_controller::free(gfx_vk_allocation* allocation)
{
    if (allocation == nullptr)
        return;
    // On the main thread the free runs on a background job, which m_background_jobs counts for the
    // destructor.
    if (main_thread_with_pool()) {
        run_in_background([this, allocation] { free_now(allocation); });
        return;
    }
    free_now(allocation);
}

void gfx_vk_memory_controller::free_pages(gfx_vk_allocation* allocation)
{
    m_allocator->free_pages({allocation->pages.begin(), allocation->pages.end()});
    // The memory type comes from the first page, as all pages of an allocation are taken from one
    // type. fetch_add answers the old count, so from the 101st device-local free on, each free
    // tries a start. start_defragmenter ignores the call while a run is going.
    VkMemoryPropertyFlags flags = m_properties.memoryTypes[allocation->m_allocation_infos[0].memory_type].propertyFlags;
    if ((flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) == 0)
        return;
    // Every hundred releases of device memory the defragmenter may find room.
    if (m_deletions.fetch_add(1) >= 100)
        start_defragmenter();
}

void gfx_vk_memory_controller::free_now(gfx_vk_allocation* allocation)
{
    // Pending sparse binds are flushed before any memory is freed.
    m_device.flush_sparse_binds();
    // An allocation without pages holds dedicated memory from an allocate function.
    if (allocation->pages.empty()) {
        if (allocation->pool != gfx_memory_pool_main) {
            std::lock_guard lock(m_pools_mutex);
            auto record = m_pools.find(allocation->pool);
            if (record != m_pools.end())
                record->second->allocations.erase(allocation);
        }
        m_allocator->device_memory().free(allocation->dedicated_memory);
    } else if (allocation->pool == gfx_memory_pool_main) {
        free_pages(allocation);
    } else {
        // Missing from its pool's set: clear_pool freed the memory already.
        std::lock_guard lock(m_pools_mutex);
        auto record = m_pools.find(allocation->pool);
        if (record != m_pools.end() && record->second->allocations.erase(allocation) != 0 &&
            allocation->generation == record->second->generation)
            free_pages(allocation);
    }
    // The record is deleted in every case, even when clear_pool already freed its memory.
    delete allocation;
    update_pressure();
}

void gfx_vk_memory_controller::set_defragment_launcher(std::function<void(gfx_vk_memory_controller&)> launcher)
{
    m_defragment_launcher = std::move(launcher);
}

void gfx_vk_memory_controller::start_defragmenter()
{
    // Nothing starts while paused or before a launcher is set.
    if (m_defragment_pause.load() != 0 || !m_defragment_launcher)
        return;
    bool idle = false;
    // The exchange lets only one caller through; concurrent callers see a run going and return.
    if (!m_defragmenter_running.compare_exchange_strong(idle, true))
        return;
    m_defragment_launcher(*this);
}

void gfx_vk_memory_controller::defragmentation_finished()
{
    elapsed_usec_locked();
    // The deletion count restarts, so free_pages waits for another hundred device-local frees
    // before it tries to start a run.
    m_deletions = 0;
    m_defragmenter_running = false;
    // In forever mode the next run is started from the main thread, and only once the run loop is
    // ready.
    if (m_defragment_forever.load() && UTL_runloop_is_ready())
        job_system::dispatch(job_system::make_function_item([this] { start_defragmenter(); }),
                             job_system::ctx_main_thread);
}
