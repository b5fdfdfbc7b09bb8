#pragma once
// The program's clock moved by hand for the install-engine tests, through the
// clock's one test seam. Test threads create and destroy it; any thread reads
// the clock meanwhile.
#include "core/platform/platform_clock.h"
#include "core/types/UTL_time.h"

#include <atomic>
#include <cstdint>

// The program's clock as the install engine reads it: real time plus the
// jumps the test makes, so that time-outs of minutes pass at once while
// transfers still see time go by (unless the test stops real time).
// Installed through the clock's one test seam.
class manual_running_clock {
public:
    manual_running_clock()
    {
        jump_usec().store(0);
        stopped_at_usec().store(0);
        UTL_set_clock_source(&read);
    }
    ~manual_running_clock() { UTL_set_clock_source(nullptr); }
    manual_running_clock(const manual_running_clock&) = delete;
    manual_running_clock& operator=(const manual_running_clock&) = delete;

    void advance(double seconds) { jump_usec().fetch_add(static_cast<std::uint64_t>(seconds * 1'000'000.0)); }
    // From now on only the jumps move the clock: for a test whose checks
    // must not depend on how much real time a loaded machine lets pass.
    void stop_real_time() { stopped_at_usec().store(platform::monotonic_usec()); }

private:
    static std::atomic<std::uint64_t>& jump_usec()
    {
        static std::atomic<std::uint64_t> value{0};
        return value;
    }
    // The real time the clock stopped at; 0 while it runs.
    static std::atomic<std::uint64_t>& stopped_at_usec()
    {
        static std::atomic<std::uint64_t> value{0};
        return value;
    }
    static std::uint64_t read()
    {
        const std::uint64_t stopped = stopped_at_usec().load();
        return (stopped ? stopped : platform::monotonic_usec()) + jump_usec().load();
    }
};

