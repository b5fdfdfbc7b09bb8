/*
 * Resolves "RESOURCE:" path texts to assets embedded in the program. The prefix is stripped first,
 * and the name that remains is then looked up in the platform's embedded-resource table.
 */
#include "core/files/GUI_RES.h"

#include "core/platform/platform_resources.h"

#include <climits>
#include <string_view>

namespace {
constexpr std::string_view resource_prefix = "RESOURCE:";
}

bool GUI_RES_strip_prefix(std::string& path)
{
    if (!path.starts_with(resource_prefix))
        return false;
    // Only the prefix goes, so "RESOURCE:icons/a.png" becomes "icons/a.png".
    path.erase(0, resource_prefix.size());
    return true;
}

bool GUI_RES_exists(const std::string& name)
{
    // An empty name returns false without asking the platform.
    return !name.empty() && platform::find_embedded_resource(name).data != nullptr;
}

const unsigned char* GUI_RES_find(const std::string& name, int* size)
{
    if (name.empty())
        return nullptr;
    platform::embedded_resource resource = platform::find_embedded_resource(name);
    // Sizes travel as 32-bit ints; an asset too large for one is not handed out.
    if (resource.data == nullptr || resource.size > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    if (size)
        *size = static_cast<int>(resource.size);
    return resource.data;
}
