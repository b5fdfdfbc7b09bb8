/*
 * Registers the memory controller's console commands and carries them out against the controller's
 * fields. The commands control the defragmenter, list heaps and memory types, print allocator
 * statistics with driver budgets, keep test allocations in m_test_allocations, set a budget cap
 * and force an allocation failure. Each registered callable holds only a weak pointer to m_alive,
 * so a command that fires after this object is gone does nothing. Size tokens go through
 * gfx_vk_parse_memory_size, where 0 means unparsed. Memory-type tokens are read as decimals and
 * checked against memoryTypeCount.
 */
#include "core/gfx/Vulkan/gfx_vk_memory_commands.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/gfx_memory_controller.h"

#include <cstdlib>

namespace {

std::string text(std::uint64_t bytes) { return gfx_format_memory_size(bytes); }

unsigned long long bytes(std::uint64_t value) { return static_cast<unsigned long long>(value); }

// A decimal integer as the command interface's <int> token holds it.
std::uint32_t memory_type_argument(const std::string& token)
{
    // Text that is not a number reads as 0. A negative number wraps when cast, so "-1" becomes
    // 4294967295 and fails every memoryTypeCount check.
    return static_cast<std::uint32_t>(std::strtoll(token.c_str(), nullptr, 10));
}

// The block-count line and the used/unused/total line of one heap or memory type.
void print_statistics(CLI_output_pipe* pipe, const gfx_vk_alloc_statistics& statistics)
{
    CLI_printf(pipe, "\t\tBlock count: %u, allocation count: %u\n", statistics.block_count,
               statistics.allocation_count);
    // Unused is block bytes minus allocation bytes: 64 MiB of blocks holding 40 MiB of allocations
    // counts 24 MiB unused.
    CLI_printf(pipe, "\t\tUsed: %s, unused: %s, total: %s\n", text(statistics.allocation_bytes).c_str(),
               text(statistics.block_bytes - statistics.allocation_bytes).c_str(),
               text(statistics.block_bytes).c_str());
}

// The size argument of a command, or 0 after saying that it does not parse.
std::uint64_t size_argument(CLI_output_pipe* pipe, const std::string& token)
{
    std::uint64_t size = gfx_vk_parse_memory_size(token);
    // Every parse failure, including a size below one byte or an unknown unit, reads as 0 here, so
    // callers take 0 to mean no size.
    if (size == 0)
        CLI_printf(pipe, "Failed to parse size '%s'\n", token.c_str());
    return size;
}

} // namespace

gfx_vk_memory_commands::gfx_vk_memory_commands(gfx_vk_memory_controller& controller)
    : m_controller(controller), m_alive(std::make_shared<gfx_vk_memory_commands*>(this))
{
    // Without a live registry nothing is registered, and none of these commands can be reached.
    if (!CLI_registry_live())
        return;
    register_command("gfx defragment run", &gfx_vk_memory_commands::defragment_run);
    register_command("gfx defragment forever", &gfx_vk_memory_commands::defragment_forever);
    register_command("gfx defragment pause", &gfx_vk_memory_commands::defragment_pause);
    register_command("gfx defragment unpause", &gfx_vk_memory_commands::defragment_unpause);
    register_command("gfx memory explode <int>", &gfx_vk_memory_commands::memory_explode);
    register_command("gfx memory info", &gfx_vk_memory_commands::memory_info);
    register_command("gfx memory dump", &gfx_vk_memory_commands::memory_dump);
    register_command("gfx memory allocate <string> <int>", &gfx_vk_memory_commands::memory_allocate);
    register_command("gfx memory limit <string>", &gfx_vk_memory_commands::memory_limit);
}

// The test memory goes with the allocator's blocks.
gfx_vk_memory_commands::~gfx_vk_memory_commands() = default;

void gfx_vk_memory_commands::register_command(const char* pattern, body command)
{
    // Each command keeps only a weak copy, so registered commands never extend m_alive's life.
    std::weak_ptr<gfx_vk_memory_commands*> alive = m_alive;
    CLI_register_command(pattern,
                         CLI_make_callable_factory([alive, command](CLI_output_pipe* pipe,
                                                                    const std::vector<std::string>& tokens) {
                             // The lock fails once this object is gone, and the command then
                             // returns without any effect.
                             if (std::shared_ptr<gfx_vk_memory_commands*> self = alive.lock())
                                 ((**self).*command)(pipe, tokens);
                         }),
                         "");
}

void gfx_vk_memory_commands::defragment_run(CLI_output_pipe*, const std::vector<std::string>&)
{
    m_controller.start_defragmenter();
}

void gfx_vk_memory_commands::defragment_forever(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
    // Each call flips the controller's flag. Turning the flag on also starts a run at once, and
    // defragmentation_finished dispatches the later runs.
    bool forever = !m_controller.defragment_forever();
    m_controller.set_defragment_forever(forever);
    if (!forever) {
        CLI_printf(pipe, "Defragmenter is no longer running forever\n");
        return;
    }
    CLI_printf(pipe, "Defragmenter is running forever\n");
    m_controller.start_defragmenter();
}

void gfx_vk_memory_commands::defragment_pause(CLI_output_pipe*, const std::vector<std::string>&)
{
    m_controller.pause_defragmenter();
}

void gfx_vk_memory_commands::defragment_unpause(CLI_output_pipe*, const std::vector<std::string>&)
{
    m_controller.unpause_defragmenter();
}

void gfx_vk_memory_commands::memory_explode(CLI_output_pipe*, const std::vector<std::string>& tokens)
{
    // This request is never allocated; it exists only to be reported as a failure.
    gfx_vk_memory_request request;
    request.requirements = {};
    request.single_page = true;
    request.pool = gfx_memory_pool_main;
    request.allocation_flags = gfx_vk_alloc_mapped | gfx_vk_alloc_within_budget;
    request.usage = gfx_vk_memory_usage_gpu_only;
    request.tracked = true;
    // tokens[0..2] are "gfx memory explode", so the number follows at index 3.
    std::uint32_t memory_type = memory_type_argument(tokens.at(3));
    // An index outside the device's types becomes gfx_vk_memory_type_choose, which report_failure
    // logs as having no valid type. Either way report_failure is called non-quietly and ends the
    // process through fail_alert.
    request.memory_type = memory_type < m_controller.m_properties.memoryTypeCount ? memory_type
                                                                                   : gfx_vk_memory_type_choose;
    m_controller.report_failure(request, false);
}

void gfx_vk_memory_commands::memory_info(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
    const VkPhysicalDeviceMemoryProperties& properties = m_controller.m_properties;
    CLI_printf(pipe, "Total of %u heaps:\n", properties.memoryHeapCount);
    // Each heap is followed by the memory types whose heapIndex names it.
    for (std::uint32_t heap = 0; heap < properties.memoryHeapCount; ++heap) {
        CLI_printf(pipe, "\tHeap %u - Flags: %s, size: %s\n", heap,
                   gfx_vk_memory_heap_flags_text(properties.memoryHeaps[heap].flags).c_str(),
                   text(properties.memoryHeaps[heap].size).c_str());
        for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
            if (properties.memoryTypes[type].heapIndex == heap)
                CLI_printf(pipe, "\t\tMemory type %u, flags: %s\n", type,
                           gfx_vk_memory_property_flags_text(properties.memoryTypes[type].propertyFlags).c_str());
    }
}

void gfx_vk_memory_commands::memory_dump(CLI_output_pipe* pipe, const std::vector<std::string>&)
{
    gfx_vk_memory_controller& controller = m_controller;
    const VkPhysicalDeviceMemoryProperties& properties = controller.m_properties;
    // The request lock is held across reading the statistics and the budgets, so serve, which
    // allocates under the same lock, cannot change the allocator in between.
    UTL_spin_lock_guard lock(&controller.m_request_lock);
    gfx_vk_alloc_total_statistics statistics = controller.m_allocator->calculate_statistics();
    controller.m_allocator->set_current_frame_index(controller.m_frame_index);
    std::vector<gfx_vk_alloc_budget> budgets = controller.heap_budgets();
    CLI_printf(pipe, "Heap statistics:\n");
    for (std::uint32_t heap = 0; heap < properties.memoryHeapCount; ++heap) {
        const gfx_vk_alloc_statistics& heap_statistics = statistics.memory_heap[heap].statistics;
        // Heaps and types without blocks are skipped, so an idle device prints only the two
        // headings.
        if (heap_statistics.block_count == 0)
            continue;
        CLI_printf(pipe, "\tInfo for heap: %u\n", heap);
        CLI_printf(pipe, "\t\tFlags: %s, size: %s\n",
                   gfx_vk_memory_heap_flags_text(properties.memoryHeaps[heap].flags).c_str(),
                   text(properties.memoryHeaps[heap].size).c_str());
        print_statistics(pipe, heap_statistics);
        CLI_printf(pipe, "\t\tDriver budget: %s, usage: %s\n", text(budgets[heap].budget).c_str(),
                   text(budgets[heap].usage).c_str());
    }
    CLI_printf(pipe, "Type statistics:\n");
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
        const gfx_vk_alloc_statistics& type_statistics = statistics.memory_type[type].statistics;
        if (type_statistics.block_count == 0)
            continue;
        CLI_printf(pipe, "\tInfo for memory type: %u, heap: %u\n", type, properties.memoryTypes[type].heapIndex);
        CLI_printf(pipe, "\t\tFlags: %s\n",
                   gfx_vk_memory_property_flags_text(properties.memoryTypes[type].propertyFlags).c_str());
        print_statistics(pipe, type_statistics);
    }
}

void gfx_vk_memory_commands::memory_allocate(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    std::uint64_t size = size_argument(pipe, tokens.at(3));
    if (size == 0)
        return;
    const VkPhysicalDeviceMemoryProperties& properties = m_controller.m_properties;
    std::uint32_t memory_type = memory_type_argument(tokens.at(4));
    if (memory_type >= properties.memoryTypeCount) {
        // With 3 memory types, an index of 3 prints a max index of 2, and nothing is allocated.
        CLI_printf(pipe, "Invalid memory type index %u, max index: %u", memory_type, properties.memoryTypeCount - 1);
        return;
    }
    gfx_vk_memory_request request;
    request.requirements.size = size;
    // The alignment of 16 and the chosen type are all the allocator is given; allocate_now sets
    // memoryTypeBits from memory_type.
    request.requirements.alignment = 16;
    request.single_page = true;
    request.pool = gfx_memory_pool_main;
    request.usage = gfx_vk_memory_usage_gpu_only;
    request.tracked = true;
    request.memory_type = memory_type;
    std::uint32_t heap = properties.memoryTypes[memory_type].heapIndex;
    // Quiet, so a failure only counts an attempt and does not reach fail_alert; this command
    // prints its own message instead.
    gfx_vk_allocation* allocation = m_controller.allocate_now(request, true);
    if (allocation == nullptr) {
        CLI_printf(pipe, "Failed to allocate memory of size %s from heap %u\n", text(size).c_str(), heap);
        return;
    }
    // The records are deleted together with this object, and their memory is never passed to the
    // controller's free.
    m_test_allocations.emplace_back(allocation);
    m_controller.m_allocator->set_current_frame_index(m_controller.m_frame_index);
    std::vector<gfx_vk_alloc_budget> budgets = m_controller.heap_budgets();
    CLI_printf(pipe, "Allocated %s from heap %u. Budget: %s (%llu bytes), usage: %s (%llu bytes)\n",
               text(size).c_str(), heap, text(budgets[heap].budget).c_str(), bytes(budgets[heap].budget),
               text(budgets[heap].usage).c_str(), bytes(budgets[heap].usage));
}

void gfx_vk_memory_commands::memory_limit(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    std::uint64_t size = size_argument(pipe, tokens.at(3));
    if (size == 0)
        return;
    // A size of 0 never reaches the controller, because an unparsed size returns before this line.
    m_controller.set_budget_cap(size);
    CLI_printf(pipe, "Setting memory limit to %s\n", text(size).c_str());
}
