#include "core/platform/platform_resources.h"

#include <algorithm>
#include <cstdint>

namespace {

// One row of the table that the build generates (resources/CMakeLists.txt):
// the name in upper case, the asset's bytes and their count. Rows are sorted
// by the bytes of their names.
struct resource_row {
    const char* name;
    std::size_t name_size;
    const unsigned char* data;
    std::size_t size;
};
// The generated table writes each row as four .quad values.
static_assert(sizeof(resource_row) == 32 && alignof(resource_row) == 8);

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares a stored (upper-case) name with a name in any case.
int compare_upper(std::string_view stored, std::string_view wanted)
{
    std::size_t common = std::min(stored.size(), wanted.size());
    for (std::size_t i = 0; i < common; ++i) {
        auto a = static_cast<unsigned char>(stored[i]);
        auto b = static_cast<unsigned char>(ascii_upper(wanted[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return stored.size() == wanted.size() ? 0 : (stored.size() < wanted.size() ? -1 : 1);
}

} // namespace

extern "C" const resource_row skyloom_embedded_resource_table[];
extern "C" const std::uint64_t skyloom_embedded_resource_count;

namespace platform {

embedded_resource find_embedded_resource(std::string_view name)
{
    const resource_row* first = skyloom_embedded_resource_table;
    const resource_row* last = first + skyloom_embedded_resource_count;
    const resource_row* row = std::lower_bound(first, last, name, [](const resource_row& r, std::string_view wanted) {
        return compare_upper(std::string_view(r.name, r.name_size), wanted) < 0;
    });
    if (row == last || compare_upper(std::string_view(row->name, row->name_size), name) != 0)
        return {};
    return {row->data, row->size};
}

std::size_t embedded_resource_count() { return static_cast<std::size_t>(skyloom_embedded_resource_count); }

std::string_view embedded_resource_name(std::size_t index)
{
    if (index >= embedded_resource_count())
        return {};
    const resource_row& row = skyloom_embedded_resource_table[index];
    return {row.name, row.name_size};
}

} // namespace platform
