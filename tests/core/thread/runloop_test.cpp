#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_time.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using job_test::function_item;

namespace {

// The program's clock, advanced by the items themselves.
std::uint64_t fake_now = 0;
std::uint64_t fake_clock() { return fake_now; }

class RunLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_now = 1000;
        UTL_set_clock_source(&fake_clock);
    }
    void TearDown() override { UTL_set_clock_source(nullptr); }

    // Queues items that each take the given number of microseconds.
    void queue_items(const std::vector<int>& durations)
    {
        for (int usec : durations) {
            m_items.push_back(std::make_unique<function_item>([this, usec] {
                fake_now += static_cast<std::uint64_t>(usec);
                ++m_ran;
            }));
            job_system::dispatch(m_items.back().get(), job_system::ctx_main_thread);
        }
    }

    job_test::session m_session{0, 0};
    std::vector<std::unique_ptr<function_item>> m_items;
    int m_ran = 0;
};

} // namespace

TEST_F(RunLoop, DefaultLimitsAreTheNamedVariables)
{
    EXPECT_EQ(static_cast<int>(UTL_runloop_tasks_per_frame.get_float()), 15);
    EXPECT_EQ(static_cast<int>(UTL_runloop_time_per_frame_usec.get_float()), 5000);
    EXPECT_EQ(UTL_runloop_tasks_per_frame.kind(), 5);
}

// The run loop's settings are static records of the job system's library:
// they are in the registry before main, found by name like any setting.
TEST(RunLoopSettings, StaticRecordsAreRegisteredBeforeTheEntry)
{
    std::map<std::string, float> settings;
    for (UTL_named_var* var = UTL_named_var_lists[5]; var; var = var->next())
        settings[var->name()] = var->get_float();
    ASSERT_TRUE(settings.count("runloop/tasks_per_frame"));
    ASSERT_NE(UTL_named_var_find("runloop/time_per_frame_usec"), nullptr);
    EXPECT_EQ(UTL_named_var_find("runloop/time_per_frame_usec")->kind(), 5);
    EXPECT_EQ(UTL_named_var_find("runloop/no_such_setting"), nullptr);
    EXPECT_FLOAT_EQ(settings["runloop/tasks_per_frame"], 15.0f);
    EXPECT_FLOAT_EQ(settings["runloop/time_per_frame_usec"], 5000.0f);
}

TEST_F(RunLoop, PumpStopsAtTheTaskCountOrTheTimeBudget)
{
    struct row {
        std::vector<int> durations;
        int max_tasks, budget, expected;
    };
    const row rows[] = {
        {std::vector<int>(20, 1), 15, 5000, 15},      // 20 quick items: 15 now, 5 next frame
        {{10000, 1, 1}, 15, 5000, 1},                 // a long first item still completes, alone
        {{2000, 2000, 1000, 1, 1}, 15, 5000, 4},      // stops once the sum exceeds the budget
        {{2500, 2500, 1}, 15, 5000, 3},               // equal to the budget is not over it
        {{1, 1}, 15, 0, 1},                           // budget 0: the first item always runs
        {{1, 1}, 0, 5000, 0},                         // no tasks allowed
    };
    for (const row& r : rows) {
        m_ran = 0;
        queue_items(r.durations);
        EXPECT_EQ(UTL_runloop_pump(r.max_tasks, r.budget), r.expected);
        EXPECT_EQ(m_ran, r.expected);
        EXPECT_EQ(UTL_runloop_size(), r.durations.size() - static_cast<std::size_t>(r.expected));
        while (UTL_runloop_pump(100, 1000000) > 0) {
        }
    }
}

TEST_F(RunLoop, NullItemEndsThePumpAndItemsQueuedMeanwhileRun)
{
    int ran = 0;
    function_item adds_more([&] {
        ++ran;
        static function_item tail([] {});
        job_system::dispatch(&tail, job_system::ctx_main_thread);
    });
    job_system::dispatch(&adds_more, job_system::ctx_main_thread);
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 2); // the item and the one it queued
    EXPECT_EQ(ran, 1);

    job_system::dispatch(&adds_more, job_system::ctx_main_thread);
    job_system::dispatch(nullptr, job_system::ctx_main_thread);
    EXPECT_EQ(UTL_runloop_pump(1, 5000), 1);
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 0); // the null item is consumed, not counted
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 1); // the tail queued behind it
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 0);
}

TEST(RunLoopLifetime, ReadyOnlyBetweenStartAndShutdown)
{
    EXPECT_FALSE(UTL_runloop_is_ready());
    {
        job_test::session session(0, 0);
        EXPECT_TRUE(UTL_runloop_is_ready());
        static resume_base dropped{[](resume_base*) { FAIL() << "dropped item ran"; }};
        job_system::dispatch(&dropped, job_system::ctx_main_thread);
    }
    EXPECT_FALSE(UTL_runloop_is_ready());
    EXPECT_EQ(UTL_runloop_size(), 0u);
}
