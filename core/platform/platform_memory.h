#pragma once
// Hints about how the program uses memory it already owns. Any thread; a
// hint never changes the memory's contents, and nothing changes when the
// system refuses it.
#include <cstddef>

namespace platform {

// Bytes of one huge page (x86-64's transparent huge pages).
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

// Asks that the whole huge pages inside [data, data + size) be backed by
// huge pages: a large buffer that is about to be filled then costs one page
// fault per 2 MiB instead of one per 4 KiB. The bytes before the first and
// after the last whole huge page keep ordinary pages. True when the system
// took the hint for a non-empty range.
bool advise_huge_pages(void* data, std::size_t size);

} // namespace platform
