#include "core/installer/UTL_fifo.h"
#include "core/installer/UTL_fifo_processor.h"
#include "core/thread/UTL_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A hang shows as a failed test instead of a test stuck until the ctest limit.
template <class F>
bool finishes_within_seconds(F&& work, int seconds)
{
    auto done = std::async(std::launch::async, std::forward<F>(work));
    return done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

// An item that counts the live items of its kind, so that a test sees every
// one freed, whichever path dropped it.
struct counted {
    explicit counted(int v) : value(v) { ++live(); }
    ~counted() { --live(); }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    static std::atomic<int>& live()
    {
        static std::atomic<int> count{0};
        return count;
    }
    int value;
};

bool push_value(UTL_fifo<counted>& fifo, int value, int wait_ms)
{
    auto item = std::make_unique<counted>(value);
    return fifo.push(item, wait_ms);
}

int pop_value(UTL_fifo<counted>& fifo, int wait_ms)
{
    std::unique_ptr<counted> item;
    if (!fifo.pop(item, wait_ms))
        return -1;
    return item ? item->value : 0;
}

TEST(UTL_fifo, bounded_push_and_pop_keep_order_across_the_wrap)
{
    UTL_fifo<counted> fifo(3);
    std::unique_ptr<counted> item;
    EXPECT_FALSE(fifo.pop(item, 0)) << "an empty queue gives nothing without waiting";
    EXPECT_FALSE(fifo.pop(item, 20)) << "nor after a short wait";

    int next_in = 1;
    int next_out = 1;
    for (int round = 0; round < 4; ++round) {
        while (push_value(fifo, next_in, 0))
            ++next_in;
        EXPECT_EQ(next_in - next_out, 3) << "exactly capacity items fit";
        auto refused = std::make_unique<counted>(99);
        EXPECT_FALSE(fifo.push(refused, 10));
        ASSERT_TRUE(refused) << "an item the queue had no room for stays with the caller";
        EXPECT_EQ(refused->value, 99);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(pop_value(fifo, 0), next_out++);
    }
    // An empty pointer is an item like any other (the stages' stop item).
    while (fifo.pop(item, 0))
        ++next_out;
    ASSERT_TRUE(fifo.push_stop(0));
    item = std::make_unique<counted>(5);
    ASSERT_TRUE(fifo.pop(item, 0));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(counted::live().load(), 0);
}

TEST(UTL_fifo, items_still_queued_are_freed_with_the_queue)
{
    {
        UTL_fifo<counted> fifo(8);
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(push_value(fifo, i, 0));
        ASSERT_TRUE(fifo.push_stop(0));
        ASSERT_TRUE(push_value(fifo, 7, 0)); // behind the stop item
        EXPECT_EQ(pop_value(fifo, 0), 1);
        EXPECT_EQ(counted::live().load(), 5);
    }
    EXPECT_EQ(counted::live().load(), 0);
}

TEST(UTL_fifo, blocked_push_and_pop_are_released_by_the_other_side)
{
    UTL_fifo<counted> fifo(1);
    ASSERT_TRUE(push_value(fifo, 1, 0));
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        push_value(fifo, 2, -1);
        pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(pushed.load()) << "a full queue holds the producer";
    EXPECT_EQ(pop_value(fifo, -1), 1);
    producer.join();
    EXPECT_TRUE(pushed.load());

    EXPECT_EQ(pop_value(fifo, -1), 2);
    std::thread late_producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        push_value(fifo, 3, 0);
    });
    EXPECT_EQ(pop_value(fifo, -1), 3) << "a consumer waiting without limit gets the next push";
    late_producer.join();
}

TEST(UTL_fifo, many_producers_and_consumers_pass_every_item_once)
{
    constexpr int producers = 4;
    constexpr int consumers = 3;
    constexpr int per_producer = 2000;
    UTL_fifo<counted> fifo(16);
    std::mutex seen_lock;
    std::multiset<int> seen;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 1; i <= per_producer; ++i)
                push_value(fifo, p * per_producer + i, -1);
        });
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&] {
            for (;;) {
                int value = pop_value(fifo, -1);
                if (value == 0)
                    return;
                std::lock_guard guard(seen_lock);
                seen.insert(value);
            }
        });
    for (int p = 0; p < producers; ++p)
        threads[static_cast<size_t>(p)].join();
    for (int c = 0; c < consumers; ++c)
        fifo.push_stop(-1);
    for (size_t i = producers; i < threads.size(); ++i)
        threads[i].join();
    ASSERT_EQ(seen.size(), static_cast<size_t>(producers * per_producer));
    for (int v = 1; v <= producers * per_producer; ++v)
        EXPECT_EQ(seen.count(v), 1u) << v;
}

struct test_in {
    int value = 0;
};
struct test_out {
    int value = 0;
    std::string thread_name;
    std::string kernel_name;
};

// A stage that doubles values; items with a negative value ask for a penalty of
// -value seconds. It touches its own members in process and thread_exit, so a
// call into a torn-down stage shows under the sanitizers.
class doubling_stage final : public UTL_fifo_processor<test_in, test_out> {
public:
    doubling_stage(UTL_fifo<test_in>* in, UTL_fifo<test_out>* out, int workers, std::atomic<int>* exits,
                   std::string name = "Doubler")
        : UTL_fifo_processor(std::move(name), in, out), m_exits(exits)
    {
        start_workers(workers);
    }
    ~doubling_stage() override { stop_workers(); }

    // Items whose process call has got as far as making their result.
    std::size_t processed_count()
    {
        std::lock_guard guard(m_lock);
        return m_processed.size();
    }

protected:
    float process(std::unique_ptr<test_in> in, std::unique_ptr<test_out>& out) override
    {
        auto result = std::make_unique<test_out>();
        result->value = in->value * 2;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        result->thread_name = UTL_thread_name();
        result->kernel_name = name;
        float penalty = in->value < 0 ? static_cast<float>(-in->value) : 0.0f;
        {
            std::lock_guard guard(m_lock);
            m_processed.push_back(in->value);
        }
        out = std::move(result);
        return penalty;
    }
    void thread_exit() override
    {
        std::lock_guard guard(m_lock);
        m_processed.shrink_to_fit();
        m_exits->fetch_add(1);
    }

private:
    std::mutex m_lock;
    std::vector<int> m_processed;
    std::atomic<int>* m_exits;
};

bool push_value(UTL_fifo<test_in>& fifo, int value)
{
    auto item = std::make_unique<test_in>(test_in{value});
    return fifo.push(item, 0);
}

std::unique_ptr<test_out> pop_result(UTL_fifo<test_out>& fifo, int wait_ms)
{
    std::unique_ptr<test_out> out;
    fifo.pop(out, wait_ms);
    return out;
}

TEST(UTL_fifo_processor, workers_process_every_item_and_name_themselves_after_the_stage)
{
    UTL_fifo<test_in> in(64);
    UTL_fifo<test_out> out(64);
    std::atomic<int> exits{0};
    std::vector<std::unique_ptr<test_out>> results;
    testing::internal::CaptureStdout();
    {
        doubling_stage stage(&in, &out, 3, &exits, "Checksum calc workers");
        for (int i = 1; i <= 20; ++i)
            ASSERT_TRUE(push_value(in, i));
        for (int i = 0; i < 20; ++i)
            if (auto result = pop_result(out, 10000))
                results.push_back(std::move(result));
    }
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(results.size(), 20u);
    int sum = 0;
    for (const auto& result : results) {
        sum += result->value;
        EXPECT_EQ(result->thread_name, "Checksum calc workers");
        EXPECT_EQ(result->kernel_name, "Checksum calc w") << "the kernel keeps the first 15 bytes";
    }
    EXPECT_EQ(sum, 2 * 210);
    EXPECT_EQ(exits.load(), 3) << "thread_exit runs once per worker";
    EXPECT_EQ(printed.rfind("Checksum calc workers: ", 0), 0u) << printed;
}

TEST(UTL_fifo_processor, three_workers_end_on_exactly_three_stop_items)
{
    UTL_fifo<test_in> in(8);
    UTL_fifo<test_out> out(8);
    std::atomic<int> exits{0};
    testing::internal::CaptureStdout();
    {
        doubling_stage stage(&in, &out, 3, &exits);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(in.push_stop(0));
        ASSERT_TRUE(push_value(in, 7)); // behind the stop items: never taken
        stage.set_stop_sent();
        // The stage's destructor must not add stop items of its own.
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(exits.load(), 3);
    std::unique_ptr<test_in> left;
    ASSERT_TRUE(in.pop(left, 0)) << "the item behind the stop items stays for the owner";
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->value, 7);
    EXPECT_FALSE(in.pop(left, 0)) << "and nothing else is on the queue";
    std::unique_ptr<test_out> extra;
    EXPECT_FALSE(out.pop(extra, 0)) << "stop items are not passed on";
}

TEST(UTL_fifo_processor, one_worker_sits_out_a_penalty_while_the_other_carries_on)
{
    UTL_fifo<test_in> in(8);
    UTL_fifo<test_out> out(8);
    std::atomic<int> exits{0};
    auto stage = std::make_unique<doubling_stage>(&in, &out, 2, &exits);
    ASSERT_TRUE(push_value(in, -600)); // ten minutes in the penalty box
    ASSERT_TRUE(push_value(in, -600)); // a second penalty while the box is taken: no wait
    ASSERT_TRUE(push_value(in, 5));
    std::set<int> values;
    for (int i = 0; i < 3; ++i) {
        auto result = pop_result(out, 10000);
        ASSERT_TRUE(result) << "every item is passed on before its worker sits out its penalty";
        values.insert(result->value);
    }
    EXPECT_EQ(values, (std::set<int>{-1200, 10}));
    EXPECT_TRUE(stage->is_out()) << "out from before its item was passed on";
    testing::internal::CaptureStdout();
    bool ended = finishes_within_seconds([&] { stage.reset(); }, 30);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended) << "destroying a stage ends a penalty at once";
    EXPECT_EQ(exits.load(), 2);
}

// A stage that takes up to four waiting items at once and records the size
// of each batch it was handed.
class batching_stage final : public UTL_fifo_processor<test_in, test_out> {
public:
    // `sizes` is written by the worker; read it once the stage is gone.
    batching_stage(UTL_fifo<test_in>* in, UTL_fifo<test_out>* out, std::vector<std::size_t>* sizes)
        : UTL_fifo_processor("Batcher", in, out), m_sizes(sizes)
    {
        start_workers(1);
    }
    ~batching_stage() override { stop_workers(); }

protected:
    float process(std::unique_ptr<test_in>, std::unique_ptr<test_out>&) override
    {
        ADD_FAILURE() << "a batching stage gets its items through process_batch";
        return 0.0f;
    }
    int batch_limit() const override { return 4; }
    float process_batch(std::vector<std::unique_ptr<test_in>>& in, std::vector<std::unique_ptr<test_out>>& out) override
    {
        m_sizes->push_back(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = std::make_unique<test_out>(test_out{in[i]->value * 2, "", ""});
        return 0.0f;
    }

private:
    std::vector<std::size_t>* m_sizes;
};

// Ten items and the worker's stop item wait before the worker starts: it
// takes them four at a time without waiting for more, passes the results on
// in order, and ends on the stop item that came within its last batch,
// leaving what lies behind it.
TEST(UTL_fifo_processor, a_batching_worker_takes_what_waits_and_ends_on_a_stop_item_among_it)
{
    UTL_fifo<test_in> in(16);
    UTL_fifo<test_out> out(16);
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(push_value(in, i));
    ASSERT_TRUE(in.push_stop(0));
    ASSERT_TRUE(push_value(in, 99));
    std::vector<std::size_t> sizes;
    testing::internal::CaptureStdout();
    {
        batching_stage stage(&in, &out, &sizes);
        stage.set_stop_sent();
        for (int i = 1; i <= 10; ++i) {
            auto result = pop_result(out, 10000);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->value, 2 * i);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));
    std::unique_ptr<test_in> left;
    ASSERT_TRUE(in.pop(left, 0));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->value, 99);
}

TEST(UTL_fifo_processor, statistics_line_gives_each_share_of_the_three_sums)
{
    struct row {
        std::int64_t wait_input, work, wait_output;
        const char* line;
    };
    const row rows[] = {
        {1, 2, 1, "Decompress: 25.0% wait input, 50.0% work, 25.0% wait output.\n"},
        {0, 0, 0, "Decompress: 0.0% wait input, 0.0% work, 0.0% wait output.\n"},
        {1, 1, 1, "Decompress: 33.3% wait input, 33.3% work, 33.3% wait output.\n"},
        {0, 7, 0, "Decompress: 0.0% wait input, 100.0% work, 0.0% wait output.\n"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ins_stage_statistics_line("Decompress", r.wait_input, r.work, r.wait_output), r.line);
}

TEST(UTL_fifo_processor, worker_count_follows_the_processor_count_within_one_to_eight)
{
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 1}, {5, 5}, {8, 8}, {9, 8}, {64, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(ins_clamped_worker_count(c[0]), c[1]) << c[0];
}

} // namespace

#include "core/installer/ins_error.h"

namespace {

TEST(ins_error, a_record_is_empty_while_its_code_is_zero_and_keeps_the_short_source)
{
    ins_error error;
    EXPECT_TRUE(error.is_empty());
    error.subject = "http://127.0.0.1/x";
    EXPECT_TRUE(error.is_empty()) << "only the code counts";
    error.set(0x20000194u, "http://127.0.0.1/x", ins_origin_network, "/home/dev/src/core/installer/ins_url_reader.cpp", 88);
    EXPECT_FALSE(error.is_empty());
    EXPECT_EQ(error.source_file, "installer/ins_url_reader.cpp");
    ins_error copy;
    copy.copy(error);
    EXPECT_EQ(copy.code, 0x20000194u);
    EXPECT_EQ(copy.subject, "http://127.0.0.1/x");
    EXPECT_EQ(copy.origin, 1);
    EXPECT_EQ(copy.source_line, 88);
}

} // namespace

namespace {

// A stage that forgets to stop its workers in its own destructor.
class careless_stage final : public UTL_fifo_processor<test_in, test_out> {
public:
    careless_stage(UTL_fifo<test_in>* in, UTL_fifo<test_out>* out) : UTL_fifo_processor("Careless", in, out)
    {
        start_workers(1);
    }

protected:
    float process(std::unique_ptr<test_in>, std::unique_ptr<test_out>& out) override
    {
        out = std::make_unique<test_out>();
        return 0.0f;
    }
};

TEST(UTL_fifo_processorDeathTest, a_stage_torn_down_with_running_workers_stops_the_program_at_once)
{
    EXPECT_DEATH(
        {
            UTL_fifo<test_in> in(4);
            UTL_fifo<test_out> out(4);
            careless_stage stage(&in, &out);
            // Once the worker has made an item it waits for the next one and
            // calls nothing of the stage while the stage goes: the alert is
            // what ends the program, also under the thread checker.
            push_value(in, 1);
            pop_result(out, 10000);
        },
        "destroyed while its workers still ran");
}

} // namespace

#include <regex>

namespace {

TEST(UTL_fifo_processor, a_full_output_queue_holds_the_worker_and_counts_as_wait_output)
{
    UTL_fifo<test_in> in(8);
    UTL_fifo<test_out> out(1);
    std::atomic<int> exits{0};
    auto stage = std::make_unique<doubling_stage>(&in, &out, 1, &exits, "Blocked");
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(push_value(in, i));
    // The first result fills the output queue: once the second is made, the
    // worker can only wait for room until the test takes the first. A loaded
    // machine may start the worker late, so the test waits for that point
    // before it lets the wait last.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stage->processed_count() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(stage->processed_count(), 2u) << "the worker holds the second result";
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the worker waits for room meanwhile
    std::vector<int> values;
    for (int i = 0; i < 3; ++i)
        if (auto result = pop_result(out, 10000))
            values.push_back(result->value);
    EXPECT_EQ(values, (std::vector<int>{2, 4, 6})) << "one worker keeps the order";

    testing::internal::CaptureStdout();
    stage.reset();
    std::string line = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(Blocked: ([0-9.]+)% wait input, ([0-9.]+)% work, ([0-9.]+)% wait output\.\n)")))
        << line;
    EXPECT_GT(std::stod(m[3].str()), std::stod(m[2].str())) << "blocked time is wait output, not work: " << line;
    EXPECT_NEAR(std::stod(m[1].str()) + std::stod(m[2].str()) + std::stod(m[3].str()), 100.0, 0.2);
}

} // namespace

namespace {

// Items that carry the penalty their worker returns for them.
struct penalty_item {
    float penalty = 0.0f;
    int value = 0;
};

class penalty_stage final : public UTL_fifo_processor<penalty_item, penalty_item> {
public:
    penalty_stage(UTL_fifo<penalty_item>* in, UTL_fifo<penalty_item>* out) : UTL_fifo_processor("Penalties", in, out)
    {
        start_workers(1);
    }
    ~penalty_stage() override { stop_workers(); }

protected:
    float process(std::unique_ptr<penalty_item> in, std::unique_ptr<penalty_item>& out) override
    {
        float penalty = in->penalty;
        out = std::move(in);
        return penalty;
    }
};

// The download scheduler counts the servers in service when it takes a failed
// item: the stage must be out before that item reaches the next queue, or a
// scheduler quicker than the worker sees every server in service and waits.
TEST(UTL_fifo_processor, a_stage_is_out_before_the_item_that_earned_its_penalty_goes_on)
{
    UTL_fifo<penalty_item> in(4);
    UTL_fifo<penalty_item> out(1);
    testing::internal::CaptureStdout();
    {
        penalty_stage stage(&in, &out);
        // The first item fills the next queue, so the worker holds the second,
        // which earns a long penalty, until the test takes the first.
        for (auto [penalty, value] : {std::pair{0.0f, 1}, std::pair{600.0f, 2}}) {
            auto item = std::make_unique<penalty_item>(penalty_item{penalty, value});
            ASSERT_TRUE(in.push(item, 0));
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stage.is_out() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(stage.is_out()) << "out while its failed item still waits for room";
        EXPECT_FALSE(stage.in_penalty_box()) << "not sitting yet: the item is still held";
        for (int expected : {1, 2}) {
            std::unique_ptr<penalty_item> item;
            ASSERT_TRUE(out.pop(item, 10000));
            EXPECT_EQ(item->value, expected);
        }
        EXPECT_TRUE(stage.is_out()) << "out for its penalty";
    } // stopping the stage ends the penalty
    testing::internal::GetCapturedStdout();
}

TEST(UTL_fifo_processor, penalties_below_a_millisecond_zero_or_negative_never_hold_the_worker)
{
    // Behind each such penalty comes an item that the stage's only worker must
    // take at once: a penalty taken as "wait without limit" would hold it.
    const float penalties[] = {0.0004f, 0.0f, -0.0f, -0.0004f, -5.0f, -600.0f};
    UTL_fifo<penalty_item> in(32);
    UTL_fifo<penalty_item> out(32);
    testing::internal::CaptureStdout();
    {
        penalty_stage stage(&in, &out);
        for (float penalty : penalties) {
            auto first = std::make_unique<penalty_item>(penalty_item{penalty, 1});
            auto second = std::make_unique<penalty_item>(penalty_item{0.0f, 2});
            ASSERT_TRUE(in.push(first, 0));
            ASSERT_TRUE(in.push(second, 0));
            for (int expected : {1, 2}) {
                std::unique_ptr<penalty_item> item;
                ASSERT_TRUE(out.pop(item, 10000)) << "penalty " << penalty << " held the worker";
                EXPECT_EQ(item->value, expected) << penalty;
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
