// Command buffers and GPU timers on Mesa's software driver with the
// validation layer on: the timestamps of a compute pass come back in the next
// frame, long runs of written queries are read in pieces, and a timestamp
// outside a pass is fatal.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/job_test_support.h"
#include "core/utils/UTL_named_var.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Counts the result reads of one query pool and passes them on to the driver.
struct result_read_counter {
    static inline PFN_vkGetQueryPoolResults s_driver = nullptr;
    static inline VkQueryPool s_pool = VK_NULL_HANDLE;
    static inline int s_reads = 0;

    explicit result_read_counter(VkQueryPool pool)
    {
        s_driver = vkGetQueryPoolResults;
        s_pool = pool;
        s_reads = 0;
        vkGetQueryPoolResults = &count;
    }
    ~result_read_counter() { vkGetQueryPoolResults = s_driver; }

    static VKAPI_ATTR VkResult VKAPI_CALL count(VkDevice device, VkQueryPool pool, std::uint32_t first,
                                                std::uint32_t count, std::size_t size, void* data,
                                                VkDeviceSize stride, VkQueryResultFlags flags)
    {
        if (pool == s_pool)
            ++s_reads;
        return s_driver(device, pool, first, count, size, data, stride, flags);
    }
};

class CommandsOnLavapipe : public vk_gpu_test {
protected:
    void SetUp() override
    {
        vk_gpu_test::SetUp();
        executing_at_rest = named_var_value("gfx/vulkan/command_buffers/executing");
    }
    void TearDown() override
    {
        vk_gpu_test::TearDown();
        if (device) {
            EXPECT_EQ(named_var_value("gfx/vulkan/command_buffers/executing"), executing_at_rest);
        }
    }

    // A root-queue buffer, begun and current.
    gfx_object_handle<gfx_command_buffer> begin_buffer(const char* name)
    {
        gfx_object_handle<gfx_command_buffer> buffer =
            device->create_command_buffer(gfx_queue_capability::graphics | gfx_queue_capability::compute, name);
        device->push_command_buffer(buffer.get());
        buffer->begin();
        return buffer;
    }
    void submit_and_pop(gfx_command_buffer* buffer)
    {
        buffer->end();
        buffer->submit();
        device->pop_command_buffer();
    }
    // The frame boundary, with the GPU done with everything submitted.
    void next_frame()
    {
        device->end_frame();
        device->wait_idle();
        device->begin_frame();
    }

    float executing_at_rest = 0.0f;
};

TEST_F(CommandsOnLavapipe, ComputePassTimestampsAreReadInTheNextFrame)
{
    gfx_gpu_timers& timers = device->get_gpu_timers();
    {
        auto first = begin_buffer("timer set-up");
        // Made while a buffer outside any pass is current: reset on it at once.
        timers.create_queries(*device);
        auto* set = static_cast<gfx_vk_query*>(timers.slot(timers.write_index()).query.get());
        EXPECT_FALSE(set->needs_reset());

        std::vector<gfx_compute_timer_slot> slots;
        first->encode(gfx_cmd_begin_compute_pass_record{&slots, "particles"});
        first->encode(gfx_cmd_end_compute_pass_record{});
        ASSERT_EQ(slots.size(), 1u);
        EXPECT_EQ(slots[0].query, set);
        EXPECT_FALSE(first->in_compute_pass());
        submit_and_pop(first.get());
    }
    const int written = timers.write_index();
    auto* set = static_cast<gfx_vk_query*>(timers.slot(written).query.get());
    next_frame();
    EXPECT_FALSE(set->results()[0].available) << "nothing is read in the frame that wrote it";

    {
        // The first root-queue buffer of the new frame harvests.
        auto harvesting = begin_buffer("next frame");
        const gfx_query_result& begin = set->results()[0];
        const gfx_query_result& end = set->results()[1];
        ASSERT_TRUE(begin.available && end.available);
        EXPECT_NE(begin.value, 0u);
        EXPECT_LE(begin.value, end.value);
        submit_and_pop(harvesting.get());
    }
    // The frame's end reports the set and hands its slots back.
    device->end_frame();
    EXPECT_FALSE(timers.slot(written).pending);
    EXPECT_FALSE(set->results()[0].written);
    device->wait_idle();
    device->begin_frame();
}

TEST_F(CommandsOnLavapipe, SixtyFiveWrittenQueriesAreReadInTwoRuns)
{
    gfx_object_handle<gfx_query> query;
    {
        auto buffer = begin_buffer("writer");
        query = device->create_query(gfx_query_timestamp, 80, "sixty-five");
        std::vector<gfx_compute_timer_slot> no_timers;
        buffer->encode(gfx_cmd_begin_compute_pass_record{&no_timers, "many"});
        for (std::uint32_t i = 0; i < 65; ++i)
            query->write_timestamp(buffer.get(), i, gfx_pipeline_stage::compute_shader);
        buffer->encode(gfx_cmd_end_compute_pass_record{});
        submit_and_pop(buffer.get());
    }
    auto* vk_query = static_cast<gfx_vk_query*>(query.get());
    next_frame();
    {
        result_read_counter reads(vk_query->get_pool());
        auto harvesting = begin_buffer("harvest");
        EXPECT_EQ(result_read_counter::s_reads, 2);
        auto second = begin_buffer("same frame");
        EXPECT_EQ(result_read_counter::s_reads, 2) << "one harvest per frame";
        submit_and_pop(second.get());
        submit_and_pop(harvesting.get());
    }
    for (std::uint32_t i = 0; i < 65; ++i)
        EXPECT_TRUE(query->results()[i].available) << i;
    EXPECT_FALSE(query->results()[65].written);
    device->wait_idle();
}

using CommandsOnLavapipeDeathTest = CommandsOnLavapipe;

TEST_F(CommandsOnLavapipeDeathTest, ATimestampOutsideAnyPassIsFatal)
{
    auto buffer = begin_buffer("no pass");
    gfx_object_handle<gfx_query> query = device->create_query(gfx_query_timestamp, 4, "outside");
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            query->write_timestamp(buffer.get(), 0, gfx_pipeline_stage::top_of_pipe);
        },
        "\\[Command buffer must be in either compute or render pass\\]\n"
        "\\[tcommand_buffer->in_render_pass\\(\\) \\|\\| tcommand_buffer->in_compute_pass\\(\\)\\]");
    // Index ~0 is no query at all: nothing is written, nothing is checked.
    query->write_timestamp(buffer.get(), ~0u, gfx_pipeline_stage::top_of_pipe);
    EXPECT_FALSE(query->results()[0].written);
    submit_and_pop(buffer.get());
    // A query set is destroyed at once: the GPU must be done with it.
    device->wait_idle();
}

} // namespace
