/*
 * Builds the text of the two memory perf reports. The "budget" CSV is rebuilt from the allocator's
 * heap budgets on each prepare_data, and the constructors only give each report its name and file
 * extension.
 */
#include "core/gfx/Vulkan/gfx_vk_memory_reports.h"

#include "core/gfx/Vulkan/gfx_vk_names.h"

#include <vector>

// The memory properties are held by value, so the report keeps them after the caller's struct is
// gone.
gfx_vk_memory_perf_report::gfx_vk_memory_perf_report(const gfx_vk_alloc_allocator& allocator,
                                                     const VkPhysicalDeviceMemoryProperties& properties)
    : gfx_perf_report("budget", "csv"), m_allocator(allocator), m_properties(properties)
{
}

void gfx_vk_memory_perf_report::prepare_data()
{
    // There is one budget slot per heap, filled in heap order, so budgets[heap] lines up with
    // memoryHeaps[heap]. Each call starts the text again from the header, so earlier rows never
    // pile up.
    std::vector<gfx_vk_alloc_budget> budgets(m_properties.memoryHeapCount);
    m_allocator.get_heap_budgets(budgets);
    m_text = header;
    for (std::uint32_t heap = 0; heap < m_properties.memoryHeapCount; ++heap) {
        const gfx_vk_alloc_budget& budget = budgets[heap];
        // The Dedicated column stays empty: the row ends with its comma.
        m_text += gfx_vk_memory_heap_flags_text(m_properties.memoryHeaps[heap].flags) + "," +
                  std::to_string(budget.statistics.block_bytes) + "," +
                  std::to_string(budget.statistics.allocation_bytes) + "," + std::to_string(budget.usage) + "," +
                  std::to_string(budget.budget) + ",\n";
    }
}

gfx_vk_vma_perf_report::gfx_vk_vma_perf_report(const gfx_vk_alloc_allocator& allocator)
    : gfx_perf_report("memory_report", "json"), m_allocator(allocator)
{
}
