#pragma once
// A pipeline stage: worker threads that take items from one UTL_fifo, turn each
// into one new item and put it on the next. Items are owned at every step: a
// worker owns the item it took until `process` has made the next one from it,
// and the next queue owns that one. The owner constructs and destroys a stage
// on one thread; `process` and `thread_exit` run on the stage's workers.
//
// A concrete stage calls start_workers() as the last step of its constructor
// and stop_workers() as the first step of its destructor, so that no worker
// calls into a stage that is not yet built or already partly torn down.
#include "core/debug/UTL_alert.h"
#include "core/installer/UTL_fifo.h"
#include "core/installer/ins_stage_thread.h"
#include "core/thread/UTL_semaphore.h"
#include "core/types/UTL_time.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Worker count of the stages that follow the processor count: 1..8.
int ins_clamped_worker_count(int cpu_count);
// The same for this machine (UTL_get_cpu_count).
int ins_default_worker_count();

// The statistics line of a stage: each share in percent of the three sums (0 when all are 0).
std::string ins_stage_statistics_line(const std::string& name, std::int64_t wait_input_ms, std::int64_t work_ms,
                                      std::int64_t wait_output_ms);

template <class In, class Out>
class UTL_fifo_processor {
public:
    UTL_fifo_processor(std::string name, UTL_fifo<In>* input, UTL_fifo<Out>* output)
        : m_name(std::move(name)), m_input(input), m_output(output), m_penalty_box(0, "&m_penalty_box")
    {
    }

    UTL_fifo_processor(const UTL_fifo_processor&) = delete;
    UTL_fifo_processor& operator=(const UTL_fifo_processor&) = delete;

    // By now the concrete stage is gone: its destructor must have stopped the
    // workers, or one of them could still call into it.
    virtual ~UTL_fifo_processor()
    {
        if (!m_stopped && !m_threads.empty())
            UTL_alert("A pipeline stage was destroyed while its workers still ran.", m_name, "", "", 5, __FILE__,
                      __LINE__);
        stop_workers();
    }

    const std::string& name() const { return m_name; }
    int worker_count() const { return static_cast<int>(m_threads.size()); }

    // Owners of several stages on one input queue push every stop item
    // themselves and then set this on each stage before destroying them.
    void set_stop_sent() { m_stop_sent.store(true); }
    bool in_penalty_box() const { return m_in_penalty_box.load() == 1; }
    // True from the moment an item earns a penalty until the penalty is over:
    // set before that item is handed on, so that whoever takes the item (the
    // scheduler counting the servers still in service) already sees the stage out.
    bool is_out() const { return m_box_taken.load() == 1; }

    // Milliseconds the workers spent; final once the workers have ended.
    std::int64_t wait_input_ms() const { return m_wait_input_ms.load(); }
    std::int64_t work_ms() const { return m_work_ms.load(); }
    std::int64_t wait_output_ms() const { return m_wait_output_ms.load(); }

protected:
    // Makes the next item from `in` and stores it in `out`; returns a penalty in seconds.
    virtual float process(std::unique_ptr<In> in, std::unique_ptr<Out>& out) = 0;
    // A stage that does its work better on several items at once returns
    // more than 1: a worker that has taken an item then also takes the items
    // already waiting, without waiting for more, up to this many in all, and
    // hands them to process_batch.
    virtual int batch_limit() const { return 1; }
    // Makes one item of `out` from each item of `in`, in order (out has as
    // many empty slots); returns the penalty. By default one process call each.
    virtual float process_batch(std::vector<std::unique_ptr<In>>& in, std::vector<std::unique_ptr<Out>>& out)
    {
        float penalty = 0.0f;
        for (std::size_t i = 0; i < in.size(); ++i) {
            float p = process(std::move(in[i]), out[i]);
            penalty = p > penalty ? p : penalty;
        }
        return penalty;
    }
    // For process_batch on a worker: appends to `batch` one more item that is
    // already waiting, without waiting; false when none is (or when this
    // worker's stop item came next: the worker then ends after this batch).
    // process_batch then makes the added items' outputs too, `out` growing
    // with `in`. Elsewhere than on this stage's workers it takes nothing.
    bool take_waiting(std::vector<std::unique_ptr<In>>& batch)
    {
        worker_state& worker = this_worker();
        if (worker.stage != this || worker.stop_seen)
            return false;
        std::unique_ptr<In> item;
        if (!m_input->pop(item, 0))
            return false;
        if (!item) {
            worker.stop_seen = true;
            return false;
        }
        batch.push_back(std::move(item));
        return true;
    }
    // For a stage whose work is defined on batches: `process` of one item as
    // a batch of one.
    float process_as_batch(std::unique_ptr<In> in, std::unique_ptr<Out>& out)
    {
        std::vector<std::unique_ptr<In>> one;
        one.push_back(std::move(in));
        std::vector<std::unique_ptr<Out>> outs(1);
        float penalty = process_batch(one, outs);
        out = std::move(outs[0]);
        return penalty;
    }
    // Runs on every worker as it ends.
    virtual void thread_exit() {}

    void start_workers(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.push_back(std::make_unique<ins_stage_thread>(m_name, [this] { run(); }));
    }

    // Ends a penalty early: wakes the worker in the penalty box and waits until it left.
    void end_penalty()
    {
        if (m_in_penalty_box.load() == 1) {
            m_penalty_box.signal();
            while (m_in_penalty_box.load() == 1)
                std::this_thread::yield();
        }
    }

    // Ends and joins the workers and prints the statistics line; idempotent.
    void stop_workers()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_stopping.store(true);
        end_penalty();
        if (!m_stop_sent.load()) {
            for (size_t i = 0; i < m_threads.size(); ++i)
                m_input->push_stop(-1);
            m_stop_sent.store(true);
        }
        for (auto& thread : m_threads)
            thread->join();
        std::string line = ins_stage_statistics_line(m_name, m_wait_input_ms.load(), m_work_ms.load(),
                                                     m_wait_output_ms.load());
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        m_threads.clear();
    }

    UTL_semaphore& penalty_box() { return m_penalty_box; }

private:
    // What a worker thread knows of itself while its loop runs.
    struct worker_state {
        const UTL_fifo_processor* stage = nullptr;
        bool stop_seen = false;
    };
    static worker_state& this_worker()
    {
        static thread_local worker_state state;
        return state;
    }

    void run()
    {
        worker_state& worker = this_worker();
        worker.stage = this;
        worker.stop_seen = false;
        std::uint64_t wait_input = 0;
        std::uint64_t work = 0;
        std::uint64_t wait_output = 0;
        std::uint64_t t0 = time_now_usec();
        const int limit = batch_limit();
        std::vector<std::unique_ptr<In>> batch;
        std::vector<std::unique_ptr<Out>> outs;
        while (!worker.stop_seen) {
            std::unique_ptr<In> item;
            m_input->pop(item, -1);
            std::uint64_t t1 = time_now_usec();
            wait_input += t1 - t0;
            if (!item)
                break;
            float penalty = 0.0f;
            if (limit <= 1) {
                std::unique_ptr<Out> out;
                penalty = process(std::move(item), out);
                outs.push_back(std::move(out));
            } else {
                // This worker's stop item may be among those waiting: it ends
                // the worker once the batch taken before it is done.
                batch.push_back(std::move(item));
                while (static_cast<int>(batch.size()) < limit && take_waiting(batch)) {
                }
                outs.resize(batch.size());
                penalty = process_batch(batch, outs);
                batch.clear();
            }
            std::uint64_t t2 = time_now_usec();
            work += t2 - t1;
            bool boxed = false;
            if (penalty > 0.0f && !m_stopping.load()) {
                int expected = 0;
                boxed = m_box_taken.compare_exchange_strong(expected, 1);
            }
            for (auto& out : outs)
                m_output->push(out, -1);
            outs.clear();
            t0 = time_now_usec();
            wait_output += t0 - t2;
            if (boxed) {
                m_in_penalty_box.store(1);
                // Re-checked after entering the box: a stop that began meanwhile
                // either saw the flag (and wakes us) or is seen here.
                if (!m_stopping.load())
                    sit_out_penalty(penalty);
                m_in_penalty_box.store(0);
                m_box_taken.store(0);
            }
        }
        m_wait_input_ms.fetch_add(static_cast<std::int64_t>(wait_input / 1000));
        m_wait_output_ms.fetch_add(static_cast<std::int64_t>(wait_output / 1000));
        m_work_ms.fetch_add(static_cast<std::int64_t>(work / 1000));
        worker.stage = nullptr;
        thread_exit();
    }

    // Waits out the penalty on the program's clock, in short slices so that
    // a clock moved by hand (tests) ends it too; a signal of the penalty box
    // ends it at once.
    void sit_out_penalty(float penalty)
    {
        constexpr int wait_slice_ms = 50;
        int total_ms = static_cast<int>(penalty * 1000.0f);
        double end = time_now_seconds() + total_ms / 1000.0;
        for (;;) {
            int left_ms = static_cast<int>((end - time_now_seconds()) * 1000.0);
            if (left_ms <= 0)
                return;
            if (m_penalty_box.wait(left_ms < wait_slice_ms ? left_ms : wait_slice_ms))
                return;
        }
    }

    std::string m_name;
    UTL_fifo<In>* m_input;
    UTL_fifo<Out>* m_output;
    std::vector<std::unique_ptr<ins_stage_thread>> m_threads;
    std::atomic<bool> m_stop_sent{false};
    std::atomic<bool> m_stopping{false};
    bool m_stopped = false;
    UTL_semaphore m_penalty_box;
    std::atomic<int> m_in_penalty_box{0}; // the worker sits in the box
    std::atomic<int> m_box_taken{0};      // a worker holds the box, from its penalty on
    std::atomic<std::int64_t> m_wait_input_ms{0};
    std::atomic<std::int64_t> m_wait_output_ms{0};
    std::atomic<std::int64_t> m_work_ms{0};
};
