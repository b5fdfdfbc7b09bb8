#pragma once
// Monotonic clock of the whole program. Any thread.
#include <cstdint>

namespace platform {

// Microseconds since an arbitrary fixed point; never goes backwards.
std::uint64_t monotonic_usec();

} // namespace platform
