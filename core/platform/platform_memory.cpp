/*
 * Rounds the range inward to huge-page boundaries and passes only that aligned middle to madvise.
 */
#include "core/platform/platform_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

bool advise_huge_pages(void* data, std::size_t size)
{
    auto begin = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t end = begin + size;
    // Example: begin 0x1FF000 with size 4 MiB gives first 0x200000 and last 0x400000, which is one
    // whole huge page.
    std::uintptr_t first = (begin + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    std::uintptr_t last = end & ~(huge_page_bytes - 1);
    if (data == nullptr || end < begin || last <= first)
        return false;
    return ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0;
}

} // namespace platform
