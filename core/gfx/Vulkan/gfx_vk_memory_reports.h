#pragma once
// The memory controller's two perf reports: "budget" (one CSV row per heap:
// flags, block bytes, allocation bytes, usage and budget as the driver or the
// allocator sees them, without the budget cap) and "memory_report" (the
// allocator's statistics JSON with every block's ranges).
//
// Threads: as every perf report, gathered and written on the thread that
// makes the memory report; the allocator locks what it reads.
#include "core/gfx/Vulkan/gfx_vk_alloc_allocator.h"
#include "core/gfx/gfx_perf_report.h"

#include <string>

class gfx_vk_memory_perf_report final : public gfx_perf_report {
public:
    static constexpr const char* header = "Type,Block Bytes,Allocation Bytes,Usage,Budget,Dedicated\n";

    // `allocator` outlives the report.
    gfx_vk_memory_perf_report(const gfx_vk_alloc_allocator& allocator,
                              const VkPhysicalDeviceMemoryProperties& properties);

    void prepare_data() override;
    void release_data() override { m_text.clear(); }
    void write_contents() override { write(m_text); }

private:
    const gfx_vk_alloc_allocator& m_allocator;
    VkPhysicalDeviceMemoryProperties m_properties;
    std::string m_text;
};

class gfx_vk_vma_perf_report final : public gfx_perf_report {
public:
    // `allocator` outlives the report.
    explicit gfx_vk_vma_perf_report(const gfx_vk_alloc_allocator& allocator);

    void prepare_data() override { m_text = m_allocator.build_stats_json(true); }
    void release_data() override { m_text.clear(); }
    void write_contents() override { write(m_text); }

private:
    const gfx_vk_alloc_allocator& m_allocator;
    std::string m_text;
};
