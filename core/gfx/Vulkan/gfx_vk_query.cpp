/*
 * Keeps one Vulkan query pool per set and puts every live set on an intrusive list guarded by a
 * spin lock, so a once-per-frame harvest can reach them all. Vulkan requires new queries to be
 * reset before use. The constructor records that reset on the current command buffer when it can;
 * otherwise the first write or begin enqueues it with the next graphics transfer batch. Writes and
 * begins mark a slot written, and harvest_results later reads written slots in runs, marks the
 * returned ones available and records their resets on the harvesting command buffer.
 */
#include "core/gfx/Vulkan/gfx_vk_query.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/platform/UTL_spin_lock.h"

namespace {

const char* const source_name = "core/gfx/Vulkan/gfx_vk_query";

// The live sets and the frame of the last harvest.
UTL_spin_lock g_live_lock;
// Head of the intrusive list linked through m_next, newest set first; it is read and changed only
// under g_live_lock.
gfx_vk_query* g_live_head = nullptr;
// Starts at 0, so harvest_all(0) never runs and frame 1 is the first that can harvest.
std::uint64_t g_last_harvest_frame = 0;

// Index that makes write_timestamp, begin_query and end_query return without recording anything.
constexpr std::uint32_t no_index = ~0u;

// Maps the engine's stage enum to the single stage bit that vkCmdWriteTimestamp takes; any value
// outside the five cases aborts instead of returning.
VkPipelineStageFlagBits vk_stage(gfx_pipeline_stage stage)
{
    switch (stage) {
    case gfx_pipeline_stage::top_of_pipe:
        return VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    case gfx_pipeline_stage::vertex_shader:
        return VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
    case gfx_pipeline_stage::fragment_shader:
        return VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    case gfx_pipeline_stage::compute_shader:
        return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    case gfx_pipeline_stage::bottom_of_pipe:
        return VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    }
    gfx_abort(source_name, __LINE__, "Unknown pipeline stage %u", static_cast<unsigned>(stage));
}

VkCommandBuffer vk_buffer_of(gfx_command_buffer* command_buffer)
{
    return static_cast<gfx_vk_command_buffer*>(command_buffer)->get_vk_command_buffer();
}

} // namespace

gfx_vk_query::gfx_vk_query(gfx_vk_logical_device* device, gfx_query_kind kind, std::uint32_t count, std::string name)
    : gfx_query(device, kind, count, std::move(name)), m_device(device->get_device())
{
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryCount = count;
    // The period comes from the physical device's limits and gives the nanoseconds per raw
    // timestamp tick.
    if (kind == gfx_query_timestamp) {
        info.queryType = VK_QUERY_TYPE_TIMESTAMP;
        set_tick_period(device->get_physical_device_vk().properties().limits.timestampPeriod);
    } else {
        info.queryType = VK_QUERY_TYPE_OCCLUSION;
    }
    gfx_vk_check_result(vkCreateQueryPool(device->get_device(), &info, g_vk_allocation_callbacks, &m_pool));
    device->set_debug_name(VK_OBJECT_TYPE_QUERY_POOL, reinterpret_cast<std::uint64_t>(m_pool), get_name());

    // Queries start uninitialised after pool creation, so the pool is marked as needing a reset;
    // the flag is cleared below only when a reset is actually recorded.
    m_needs_reset = true;
    {
        UTL_spin_lock_guard guard(&g_live_lock);
        m_next = g_live_head;
        g_live_head = this;
    }
    // Only a device that is current on this thread supplies its current command buffer; for any
    // other device the reset waits for first use.
    if (gfx_get_current_device() != device)
        return;
    gfx_command_buffer* current = device->get_current_command_buffer();
    // vkCmdResetQueryPool may not be recorded inside a render pass, and this code also keeps it
    // out of compute passes, so a buffer inside either pass leaves the reset to first use.
    if (current && !current->in_render_pass() && !current->in_compute_pass()) {
        VkCommandBuffer command_buffer = vk_buffer_of(current);
        if (command_buffer != VK_NULL_HANDLE) {
            record_reset(command_buffer, 0, count);
            m_needs_reset = false;
        }
    }
}

gfx_vk_query::~gfx_vk_query()
{
    {
        UTL_spin_lock_guard guard(&g_live_lock);
        // Walking with a pointer to each link makes removing the head and removing an inner node
        // the same single store.
        for (gfx_vk_query** link = &g_live_head; *link; link = &(*link)->m_next) {
            if (*link == this) {
                *link = m_next;
                break;
            }
        }
    }
    // The unlink above waits for any harvest holding the lock, so no harvest can still be reading
    // this pool when it is destroyed.
    vkDestroyQueryPool(m_device, m_pool, g_vk_allocation_callbacks);
}

void gfx_vk_query::record_reset(VkCommandBuffer command_buffer, std::uint32_t first, std::uint32_t count) const
{
    vkCmdResetQueryPool(command_buffer, m_pool, first, count);
}

void gfx_vk_query::check_unread(std::uint32_t index, const char* message) const
{
    // Asserts when the slot's written flag is still set; message is a format string that receives
    // the index.
    if (results()[index].written)
        gfx_assert_msg("!m_results[index].written", source_name, __LINE__, message, index);
}

void gfx_vk_query::reset_on_first_use()
{
    // The flag is cleared before enqueueing, so only the first use of a set queues a reset,
    // however many writes follow.
    if (!m_needs_reset)
        return;
    m_needs_reset = false;
    gfx_transfer_coordinator* coordinator = get_device()->get_transfer_coordinator();
    if (!coordinator)
        gfx_assert("coordinator", source_name, __LINE__);
    // The batch that goes with the next graphics submission, which is the one
    // that carries this query's first use or an earlier one.
    coordinator->enqueue(gfx_transfer_with_graphics, [this](gfx_transfer_encoder* encoder) {
        auto* target = dynamic_cast<gfx_vk_command_target*>(encoder);
        if (!target)
            gfx_assert("target", source_name, __LINE__);
        // Resets the whole pool, matching the full-range reset the constructor would have
        // recorded.
        record_reset(target->get_vk_command_buffer(), 0, get_count());
    });
}

void gfx_vk_query::write_timestamp(gfx_command_buffer* command_buffer, std::uint32_t index, gfx_pipeline_stage stage)
{
    if (index == no_index)
        return;
    check_unread(index, "Query can't have unread results (%i)");
    if (!command_buffer->in_render_pass() && !command_buffer->in_compute_pass())
        gfx_assert_msg("tcommand_buffer->in_render_pass() || tcommand_buffer->in_compute_pass()", source_name,
                       __LINE__, "Command buffer must be in either compute or render pass");
    reset_on_first_use();
    vkCmdWriteTimestamp(vk_buffer_of(command_buffer), vk_stage(stage), m_pool, index);
    // Zeroing the value and setting written lets harvest_results pick the slot up and makes
    // check_unread reject another write before it is read.
    results()[index].value = 0;
    results()[index].written = true;
}

void gfx_vk_query::begin_query(gfx_command_buffer* command_buffer, std::uint32_t index)
{
    if (index == no_index)
        return;
    check_unread(index, "Query can't have unread results");
    if (!command_buffer->in_render_pass())
        gfx_assert_msg("tcommand_buffer->in_render_pass()", source_name, __LINE__,
                       "Command buffer must be in a render pass");
    reset_on_first_use();
    // PRECISE asks for exact sample counts rather than only zero versus nonzero.
    vkCmdBeginQuery(vk_buffer_of(command_buffer), m_pool, index, VK_QUERY_CONTROL_PRECISE_BIT);
    results()[index].value = 0;
    results()[index].written = true;
}

void gfx_vk_query::end_query(gfx_command_buffer* command_buffer, std::uint32_t index)
{
    if (index == no_index)
        return;
    if (!command_buffer->in_render_pass())
        gfx_assert_msg("tcommand_buffer->in_render_pass()", source_name, __LINE__,
                       "Command buffer must be in a render pass");
    // Does neither the unread check nor the reset; those happen in begin_query for the same index.
    vkCmdEndQuery(vk_buffer_of(command_buffer), m_pool, index);
}

void gfx_vk_query::harvest_results(VkCommandBuffer command_buffer)
{
    std::vector<gfx_query_result>& slots = results();
    const std::uint32_t count = get_count();
    std::uint32_t index = 0;
    // Example with count 71, where slots 0-2 are written, 3 is not and 4-70 are: this gives reads
    // of [0,3), then [4,68) capped at 64, then [68,71).
    while (index < count) {
        if (!slots[index].written) {
            ++index;
            continue;
        }
        const std::uint32_t first = index;
        while (index < count && slots[index].written && index - first < harvest_run)
            ++index;
        const std::uint32_t run = index - first;

        // Each query yields two 64-bit words, value then availability, hence the 16-byte stride;
        // the buffer holds 64 such pairs, one full run.
        VkResult result = vkGetQueryPoolResults(m_device, m_pool, first, run, sizeof m_result_buffer, m_result_buffer,
                                                2 * sizeof(std::uint64_t),
                                                VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
        // VK_SUCCESS means every query in the run was available, so the whole run is taken and
        // reset in one command.
        if (result == VK_SUCCESS) {
            for (std::uint32_t i = 0; i < run; ++i) {
                slots[first + i].value = m_result_buffer[2 * i];
                slots[first + i].available = true;
            }
            record_reset(command_buffer, first, run);
        } else if (result == VK_NOT_READY) {
            // Only what has come back is taken and reset; the rest is read
            // again at the next harvest.
            std::uint32_t reset_first = 0;
            std::uint32_t reset_count = 0;
            // Example: availability 1,1,0,1,0 over a run starting at 10 resets [10,12) and
            // [13,14), leaving 12 and 14 for a later harvest.
            for (std::uint32_t i = 0; i < run; ++i) {
                if (m_result_buffer[2 * i + 1] != 0) {
                    slots[first + i].value = m_result_buffer[2 * i];
                    slots[first + i].available = true;
                    if (reset_count == 0)
                        reset_first = first + i;
                    ++reset_count;
                } else if (reset_count != 0) {
                    record_reset(command_buffer, reset_first, reset_count);
                    reset_count = 0;
                }
            }
            if (reset_count != 0)
                record_reset(command_buffer, reset_first, reset_count);
        } else {
            gfx_vk_check_result(result);
        }
    }
}

bool gfx_vk_query::harvest_all(std::uint64_t frame, VkCommandBuffer command_buffer)
{
    UTL_spin_lock_guard guard(&g_live_lock);
    // Any frame at or before the last harvest returns false, so several calls within one frame
    // harvest only once.
    if (g_last_harvest_frame >= frame)
        return false;
    // The lock stays held for the whole walk, so no set can be constructed or destroyed during the
    // harvest.
    for (gfx_vk_query* query = g_live_head; query; query = query->m_next)
        query->harvest_results(command_buffer);
    g_last_harvest_frame = frame;
    return true;
}

gfx_object_handle<gfx_query> gfx_vk_logical_device::create_query(gfx_query_kind kind, std::uint32_t count,
                                                                const std::string& name)
{
    return gfx_object_handle<gfx_query>(new gfx_vk_query(this, kind, count, name));
}
