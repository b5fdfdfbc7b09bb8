/*
 * Reads the program's clock from a test-installed source or from the platform's monotonic clock,
 * and turns times into a display split and into file-name text. The source pointer is atomic, so a
 * reader on any thread sees either no source or a whole stored one.
 */
#include "core/types/UTL_time.h"

#include "core/platform/platform_clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace {
std::atomic<UTL_clock_source> clock_source{nullptr};
} // namespace

std::uint64_t time_now_usec()
{
    UTL_clock_source source = clock_source.load(std::memory_order_acquire);
    return source ? source() : platform::monotonic_usec();
}

double time_now_seconds()
{
    // A function-local static is initialised exactly once, even when threads race on the first
    // call.
    static const std::uint64_t start = time_now_usec();
    // Signed difference: a test clock may start below the real one.
    return static_cast<double>(static_cast<std::int64_t>(time_now_usec() - start)) / 1000000.0;
}

void seconds_to_hms(float seconds, float& hours, float& minutes, float& remaining_seconds)
{
    // For 3725 s: hours = int(1.03) = 1, minutes = int(62.08) − 60 = 2, remaining = 3725 − 3600 −
    // 120 = 5.
    hours = static_cast<float>(static_cast<int>(seconds / 3600.0f));
    minutes = static_cast<float>(static_cast<int>(seconds / 60.0f) - static_cast<int>(hours * 60.0f));
    remaining_seconds = seconds - hours * 3600.0f - minutes * 60.0f;
}

void UTL_set_clock_source(UTL_clock_source source) { clock_source.store(source, std::memory_order_release); }

std::string UTL_local_time_file_text(std::time_t moment)
{
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared buffer, so concurrent callers do
    // not overwrite each other.
    localtime_r(&moment, &local);
    char text[80] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %X", &local);
    std::string date = text;
    std::replace(date.begin(), date.end(), ':', '.');
    return date;
}
