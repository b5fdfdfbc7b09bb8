// Throughput of job dispatch: items per second through the worker pool,
// through the main-thread run loop and through continuation groups, against
// a plain std::thread + std::mutex queue with as many consumer threads.
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Every benchmark runs this many jobs per timed iteration and reports items per second, so one
// iteration counts as 1000 items.
constexpr int batch = 1000;

// Counts itself and drops its group reference.
struct bench_item : resume_base {
    // Set to a group continuation before each dispatch. The item resumes it once, after counting
    // itself.
    UTL_continuation done;
    std::atomic<long>* counter = nullptr;

    // The run hook is set in the constructor, so items built by the std::vector constructor are
    // ready to dispatch and only need counter and done filled in.
    bench_item()
    {
        run = [](resume_base* self) {
            auto* item = static_cast<bench_item*>(self);
            item->counter->fetch_add(1, std::memory_order_relaxed);
            item->done.resume();
        };
    }
};

// The jobs hold pointers into items, so the vector must not be resized or destroyed until the
// group's wait at the end returns. The whole vector is reused on the next iteration.
void dispatch_batch_and_wait(int context, std::vector<bench_item>& items, std::atomic<long>& counter)
{
    // One group per batch: every item gets a continuation from it before any item is dispatched.
    // Otherwise a fast item could resume before later ones were added.
    auto group = UTL_continuation_group::create();
    for (bench_item& item : items) {
        item.counter = &counter;
        item.done = group->as_continuation();
    }
    for (bench_item& item : items)
        job_system::dispatch(&item, context);
    UTL_drain_until_group_done_and_release(std::move(group));
}

void BM_pool_dispatch(benchmark::State& state)
{
    const int context = static_cast<int>(state.range(0));
    std::vector<bench_item> items(batch);
    std::atomic<long> counter{0};
    // The counter is never reset, so after the loop it holds 1000 times the iteration count.
    // SetItemsProcessed needs that total.
    for (auto _ : state)
        dispatch_batch_and_wait(context, items, counter);
    state.SetItemsProcessed(counter.load());
}
// Each Arg runs the same benchmark once per pool context.
BENCHMARK(BM_pool_dispatch)->Arg(job_system::ctx_background_back)->Arg(job_system::ctx_realtime_back)->UseRealTime();

void BM_runloop_dispatch_and_pump(benchmark::State& state)
{
    struct count_item : resume_base {
        long* counter;
    };
    long counter = 0;
    std::vector<count_item> items(batch);
    for (count_item& item : items) {
        item.counter = &counter;
        item.run = [](resume_base* self) { ++*static_cast<count_item*>(self)->counter; };
    }
    for (auto _ : state) {
        // The jobs are queued on the main-thread context and are run by the pump call below, on
        // this thread. That is why a plain long is enough for the counter.
        for (count_item& item : items)
            job_system::dispatch(&item, job_system::ctx_main_thread);
        // The first argument is the batch size, the number of jobs just queued.
        UTL_runloop_pump(batch, INT_MAX);
    }
    state.SetItemsProcessed(counter);
}
BENCHMARK(BM_runloop_dispatch_and_pump);

void BM_runloop_from_workers(benchmark::State& state)
{
    // Workers post main-thread work; the main thread helps until all of it ran.
    std::vector<bench_item> items(batch);
    std::atomic<long> counter{0};
    struct hop_item : resume_base {
        resume_base* target;
    };
    // Each hop is a background job whose only work is to forward its target item to the
    // main-thread context. This measures the cross-thread path into the run loop.
    std::vector<hop_item> hops(batch);
    for (auto _ : state) {
        auto group = UTL_continuation_group::create();
        for (int i = 0; i < batch; ++i) {
            items[i].counter = &counter;
            // Continuations are taken before the hops are dispatched, as in
            // dispatch_batch_and_wait.
            items[i].done = group->as_continuation();
            hops[i].target = &items[i];
            hops[i].run = [](resume_base* self) {
                job_system::dispatch(static_cast<hop_item*>(self)->target, job_system::ctx_main_thread);
            };
            // The hop vector is reused, so this iteration's hops must have run before the next one
            // rewrites them. The wait below covers that, since every item is reached only through
            // its hop.
            job_system::dispatch(&hops[i], job_system::ctx_background_back);
        }
        UTL_drain_until_group_done_and_release(std::move(group));
    }
    state.SetItemsProcessed(counter.load());
}
BENCHMARK(BM_runloop_from_workers)->UseRealTime();

void BM_group_continuations(benchmark::State& state)
{
    // Continuations resumed at once on the calling thread: the cost of the
    // group bookkeeping itself.
    long runs = 0;
    struct count_item : resume_base {
        long* counter;
    } after;
    after.counter = &runs;
    after.run = [](resume_base* self) { ++*static_cast<count_item*>(self)->counter; };
    std::vector<UTL_continuation> pending(batch);
    for (auto _ : state) {
        auto group = UTL_continuation_group::create();
        // The continuation is given the immediate context, so no queueing is part of what is
        // timed.
        group->add_continuation(UTL_continuation(&after, job_system::ctx_immediate));
        for (UTL_continuation& c : pending)
            c = group->as_continuation();
        // This drops this function's own reference before the continuations are resumed, so only
        // the pending continuations refer to the group.
        group.reset();
        for (UTL_continuation& c : pending)
            c.resume();
    }
    // Taken from the iteration count rather than from runs. Runs is only passed to DoNotOptimize.
    state.SetItemsProcessed(static_cast<long>(state.iterations()) * batch);
    benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_group_continuations);

// The baseline: a locked deque of plain function pointers, consumers woken by
// a condition variable, the producer waiting for a count.
class mutex_queue_pool {
public:
    // All members are built before this body runs, so the consumer threads started here see a
    // ready lock, condition variable and queue.
    explicit mutex_queue_pool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { consume(); });
    }
    ~mutex_queue_pool()
    {
        {
            std::lock_guard guard(m_lock);
            // The flag is set under the lock, so a consumer between its predicate check and its
            // wait cannot miss the notify_all.
            m_stop = true;
        }
        m_ready.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void push(void (*work)(void*), void* data)
    {
        {
            std::lock_guard guard(m_lock);
            m_items.push_back({work, data});
        }
        m_ready.notify_one();
    }

private:
    struct entry {
        void (*work)(void*);
        void* data;
    };
    void consume()
    {
        for (;;) {
            entry e;
            {
                std::unique_lock guard(m_lock);
                m_ready.wait(guard, [this] { return m_stop || !m_items.empty(); });
                // This is reached only when stopping with an empty queue, so items pushed before
                // destruction still run.
                if (m_items.empty())
                    return;
                e = m_items.front();
                m_items.pop_front();
            }
            e.work(e.data);
        }
    }
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<entry> m_items;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void BM_baseline_std_mutex_queue(benchmark::State& state)
{
    UTL_threadpool* pool = UTL_threadpool_instance();
    // The baseline uses as many consumers as the pool has background and realtime workers
    // together.
    mutex_queue_pool baseline(pool->background_count() + pool->realtime_count());
    struct batch_state {
        std::mutex lock;
        std::condition_variable finished;
        int remaining = 0;
        long total = 0;
    } shared;
    for (auto _ : state) {
        {
            std::lock_guard guard(shared.lock);
            // This is reset under the lock before any push, so no job from this batch can see the
            // previous batch's zero.
            shared.remaining = batch;
        }
        for (int i = 0; i < batch; ++i)
            baseline.push(
                [](void* data) {
                    auto* s = static_cast<batch_state*>(data);
                    std::lock_guard guard(s->lock);
                    ++s->total;
                    if (--s->remaining == 0)
                        s->finished.notify_one();
                },
                &shared);
        std::unique_lock guard(shared.lock);
        // The predicate keeps a notify sent before this wait from being lost.
        shared.finished.wait(guard, [&] { return shared.remaining == 0; });
    }
    state.SetItemsProcessed(shared.total);
}
BENCHMARK(BM_baseline_std_mutex_queue)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The main thread is registered and the pool started before any benchmark runs. The benchmarks
    // dispatch into the pool, and the baseline reads its worker counts.
    UTL_register_main_thread();
    start_worker_pool(UTL_cmdline_options{});
    benchmark::RunSpecifiedBenchmarks();
    UTL_threadpool_shutdown();
    benchmark::Shutdown();
    return 0;
}
