#pragma once
// The network reader of the install pipeline ("Net Read"): one stage per
// download server, all taking requests from one queue, each downloading with
// its own libcurl handle on its one worker thread. A server whose transfers
// keep failing sits out growing time-outs in the penalty box while the other
// readers carry on.
//
// Threads: the owner (the download scheduler, main thread) constructs,
// cancels and destroys a reader and reads its rates; `process` and the
// libcurl callbacks run on the reader's worker.
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/ins_pipeline_items.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Recent transfer samples of one server and running statistics of its rates.
// Written by the reader's worker, read by the main thread; both under its lock.
class ins_rate_history {
public:
    static constexpr int ring_size = 20;

    // Adds a cumulative reading (total seconds, total kilobytes). A reading
    // whose seconds equal the previous one's is dropped.
    void add_sample(float seconds, float kilobytes);
    // Mean of the rates between consecutive samples of the last 20 readings;
    // -1 with fewer than two readings.
    float recent_rate() const;

    struct statistics {
        float rate_count = 0.0f;  // rates taken into the statistics
        float rate_mean = 0.0f;   // kilobytes per second
        float rate_spread = 0.0f; // sum of squared deviations (Welford)
    };
    statistics read_statistics() const;
    int sample_count() const;

private:
    struct sample {
        float seconds = 0.0f;
        float kilobytes = 0.0f;
    };
    mutable std::mutex m_lock;
    std::array<sample, ring_size> m_samples{};
    int m_sample_count = 0;
    statistics m_statistics;
};

class ins_url_reader : public UTL_fifo_processor<ins_req_file, ins_encoded_file> {
public:
    // A transfer that neither connects nor receives bytes for this long ends as a time-out.
    static constexpr std::uint64_t stall_limit_usec = 60'000'000;
    static constexpr long connect_timeout_s = 60;

    // `base_url` is put in front of request names that are not full URLs.
    ins_url_reader(UTL_fifo<ins_req_file>* requests, UTL_fifo<ins_encoded_file>* encoded, std::string base_url);
    ~ins_url_reader() override;

    // Stops transferring for good: the transfer in progress is aborted and
    // every later request is answered with the cancelled error. Wakes the
    // worker when it sits in the penalty box.
    void cancel();

    // Kilobytes per second: 0 before any transfer, else the recent rate, else the overall rate.
    float current_rate() const;
    ins_rate_history::statistics rate_statistics() const { return m_rate_history.read_statistics(); }
    const std::string& base_url() const { return m_base_url; }

    // The URL of a request name: a name beginning with "http" (any case) as it
    // stands, else the base followed by the name; every space becomes "%20".
    static std::string url_for(const std::string& base_url, const std::string& name);

    // The time-out after a server's n-th recent error (n counted from 0): 10 s, then 60 s more each, at most 310 s.
    static float timeout_for_error_count(int error_count);

protected:
    float process(std::unique_ptr<ins_req_file> request, std::unique_ptr<ins_encoded_file>& out) override;
    void thread_exit() override;

private:
    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* reader);
    float server_timeout(const ins_error& error);

    std::atomic<int> m_cancel{0};
    std::string m_base_url;
    ins_rate_history m_rate_history;
    std::atomic<float> m_total_kilobytes{0.0f};
    std::atomic<float> m_total_seconds{0.0f};

    // Worker only.
    void* m_handle = nullptr; // libcurl easy handle, made on first use
    std::vector<std::uint8_t>* m_sink = nullptr;
    int m_error_count = 0;
    double m_timeout_end = -1.0;
};
