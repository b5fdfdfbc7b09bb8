#pragma once
// A set of GPU queries in one VkQueryPool: timestamps (the GPU timers' sets)
// or occlusion counts. Queries are written into command buffers by the
// recording thread; their results are never waited for: once per frame the
// first command buffer begun on the root queue harvests what is available
// from every live set (harvest_all) and resets the harvested queries in
// itself, so no extra submission is made for the resets.
//
// Threads: a set is recorded by one thread at a time; the live list and the
// frame of the last harvest are guarded by one process-wide spin lock, taken
// by construction, destruction and the harvest. The graphics layer reads the
// results on the main thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_query.h"

#include <cstdint>
#include <string>

class gfx_vk_logical_device;

class gfx_vk_query : public gfx_query {
public:
    // Results read by one vkGetQueryPoolResults at most.
    static constexpr std::uint32_t harvest_run = 64;

    // Creates the pool (timestamps for kind 0, occlusion for any other kind)
    // and resets it at once on the calling thread's current command buffer
    // when that is outside every pass; otherwise at its first use.
    gfx_vk_query(gfx_vk_logical_device* device, gfx_query_kind kind, std::uint32_t count, std::string name);
    // Leaves the live list and destroys the pool at once.
    ~gfx_vk_query() override;

    // Index ~0 does nothing. The slot must not hold an unread result and the
    // buffer must be inside a render or a compute pass.
    void write_timestamp(gfx_command_buffer* command_buffer, std::uint32_t index, gfx_pipeline_stage stage) override;
    // Index ~0 does nothing; inside a render pass only.
    void begin_query(gfx_command_buffer* command_buffer, std::uint32_t index) override;
    void end_query(gfx_command_buffer* command_buffer, std::uint32_t index) override;

    // Reads back the available results of the written slots, at most 64 per
    // read, and records the resets of the slots it read on `command_buffer`.
    void harvest_results(VkCommandBuffer command_buffer);

    // The once-per-frame harvest of every live set: runs when `frame` is
    // newer than the frame of the last harvest. True when it ran.
    static bool harvest_all(std::uint64_t frame, VkCommandBuffer command_buffer);

    VkQueryPool get_pool() const { return m_pool; }
    bool needs_reset() const { return m_needs_reset; }

private:
    void check_unread(std::uint32_t index, const char* message) const;
    void reset_on_first_use();
    void record_reset(VkCommandBuffer command_buffer, std::uint32_t first, std::uint32_t count) const;

    VkDevice m_device;
    VkQueryPool m_pool = VK_NULL_HANDLE;
    bool m_needs_reset = true;
    gfx_vk_query* m_next = nullptr; // the live list, newest first
    std::uint64_t m_result_buffer[harvest_run * 2] = {}; // value and availability per query
};
