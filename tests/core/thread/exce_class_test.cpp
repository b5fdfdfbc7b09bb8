/*
 * Tests the queue of exce_class error records and the fatal report path. Alerts are captured by
 * job_test::alert_recorder or by a handler set with fill_for_test. exce_drain_queued(0) raises
 * only queued levels 4 and 5, and exce_drain_queued(1) also raises lower ones. Levels 0 and 6 are
 * never queued. fatal_error and assert_failed raise a level-5 alert and must not return.
 */
#include "core/thread/exce_class.h"
#include "core/utils/UTL_translation.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Flattens each alert to "text1/level", so order and level compare as one string list.
std::vector<std::string> raised_texts(job_test::alert_recorder& alerts)
{
    std::vector<std::string> texts;
    for (const auto& a : alerts.alerts())
        texts.push_back(a.text1 + "/" + std::to_string(a.level));
    return texts;
}

// Registers the main thread before each test and shuts the pool down after it.
class ErrorRecords : public ::testing::Test {
protected:
    void SetUp() override { UTL_register_main_thread(); }
    void TearDown() override { UTL_threadpool_shutdown(); }
    job_test::alert_recorder alerts;
};

// Thrown by a test handler to leave fatal_error or assert_failed, which otherwise end the process.
struct escape_from_fatal {};

} // namespace

TEST_F(ErrorRecords, UrgentRecordsAreRaisedFirstAndNormalOnesOnlyWhenAsked)
{
    for (int level : {1, 3, 4, 5, 0, 6})
        exce_class("level", "text 2", "text 3", "text 4", "exce_class_test.cpp", 10 + level, level).queue();
    exce_drain_queued(0);
    EXPECT_EQ(raised_texts(alerts), (std::vector<std::string>{"level/4", "level/5"}));
    exce_drain_queued(1);
    EXPECT_EQ(raised_texts(alerts),
              (std::vector<std::string>{"level/4", "level/5", "level/1", "level/3"})); // 0 and 6 were not queued
    auto seen = alerts.alerts();
    EXPECT_EQ(seen[0].text4, "text 4");
}

// Once draining is stopped, even a level-4 record queued before is never raised.
TEST_F(ErrorRecords, StoppedDrainingRaisesNothing)
{
    exce_class("queued", "", "", "", "f", 1, 4).queue();
    exce_stop_draining();
    exce_drain_queued(1);
    EXPECT_TRUE(alerts.alerts().empty());
}

// Four threads queue 50 records each at levels 1 to 4 (1 + i % 4), all at once. One drain must
// raise all 200, none lost or doubled.
TEST_F(ErrorRecords, RecordsQueuedFromManyThreadsAreAllRaisedOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                exce_class(std::string("t").append(std::to_string(t)), "", "", "", "f", i, 1 + (i % 4)).queue();
        });
    for (auto& t : threads)
        t.join();
    exce_drain_queued(1);
    EXPECT_EQ(alerts.alerts().size(), 200u);
}

// A 3000-character message reaches the handler cut to 2047 characters at level 5. assert_failed
// reports "Assertion failed" with the condition text, and its text4 is the translated form of the
// fixed sentence.
TEST(FatalReport, LongMessageIsCutAndTheAlertIsFatal)
{
    std::vector<job_test::recorded_alert> seen;
    {
        auto handler = UTL_alert_handler.fill_for_test([&](const std::string& t1, const std::string& t2,
                                                           const std::string& t3, const std::string& t4, int level,
                                                           const char*, int) -> bool {
            seen.push_back({t1, t2, t3, t4, level});
            throw escape_from_fatal{}; // the only way back from a fatal report
        });
        std::string long_text(3000, 'x');
        EXPECT_THROW(fatal_error("size < limit", "file.cpp", 7, "%s", long_text.c_str()), escape_from_fatal);
        EXPECT_THROW(assert_failed("m_done_flag == false", "file.cpp", 8), escape_from_fatal);
    }

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text1, std::string(2047, 'x'));
    EXPECT_EQ(seen[0].text2, "size < limit");
    EXPECT_EQ(seen[0].text4, "Please report this to Quillon Research.");
    EXPECT_EQ(seen[0].level, 5);
    EXPECT_EQ(seen[1].text1, "Assertion failed");
    EXPECT_EQ(seen[1].text2, "m_done_flag == false");
    EXPECT_EQ(seen[1].text4, translate_text("Please report this to Quillon Research."));
}

// The handler returns true, so assert_failed is expected to end the process. The empty pattern
// accepts any output.
TEST(FatalReportDeathTest, AbortsWhenTheAlertReturns)
{
    EXPECT_DEATH(
        {
            auto handler = UTL_alert_handler.fill_for_test([](const std::string&, const std::string&,
                                                              const std::string&, const std::string&, int,
                                                              const char*, int) { return true; });
            assert_failed("x", "f", 1);
        },
        "");
}
