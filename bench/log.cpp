// Lines per second that the debug log writes to its file, from one thread
// and from several at once (every line is flushed to the file at once).
#include "core/debug/UTL_log.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class log_folder {
public:
    log_folder()
    {
        std::string pattern = "/tmp/skyloom_bench_log_XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        UTL_log_open_files(path_.c_str(), false);
    }
    ~log_folder()
    {
        UTL_log_close();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

void BM_log_line(benchmark::State& state)
{
    // Opened once, by whichever thread comes first; closed at exit.
    static log_folder folder;
    for (auto _ : state)
        UTL_log_printf(1, "TEST", "thread %d wrote line %lld of the benchmark", state.thread_index(),
                       static_cast<long long>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_log_line)->Threads(1)->Threads(4)->UseRealTime();

void BM_log_line_closed(benchmark::State& state)
{
    for (auto _ : state)
        UTL_log_printf(1, "TEST", "dropped line %d", 7);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_log_line_closed);

} // namespace

BENCHMARK_MAIN();
