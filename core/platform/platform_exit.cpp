/*
 * Flushes both standard streams first, because _exit skips exit handlers.
 */
#include "core/platform/platform_exit.h"

#include <cstdio>
#include <unistd.h>

namespace platform {

void immediate_exit(int code)
{
    std::fflush(stderr);
    std::fflush(stdout);
    _exit(code);
}

} // namespace platform
