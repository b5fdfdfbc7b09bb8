#pragma once
// Assets linked into the executable at build time (files under resources/).
// Any thread: the table is read-only and its data lives for the whole process.
#include <cstddef>
#include <string_view>

namespace platform {

struct embedded_resource {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The asset whose file name equals `name` without regard to ASCII case
// ("DejaVuSans.ttf" finds DEJAVUSANS.TTF); data null when there is none.
embedded_resource find_embedded_resource(std::string_view name);

// Number of embedded assets and the name of each, for listings and tests.
std::size_t embedded_resource_count();
std::string_view embedded_resource_name(std::size_t index);

} // namespace platform
