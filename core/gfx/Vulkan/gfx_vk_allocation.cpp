#include "core/gfx/Vulkan/gfx_vk_allocation.h"

#include "core/gfx/gfx_fatal.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_allocation";

} // namespace

// Bind results are not examined: a bind fails only on a device that is out
// of host memory, and then the next Vulkan call that checks reports it.
void gfx_vk_allocation::bind_buffer(VkBuffer buffer)
{
    if (pages.empty()) {
        allocator->device_memory().bind_buffer(buffer, dedicated_memory, 0);
        return;
    }
    if (m_allocation_infos.size() != 1)
        gfx_assert_msg("m_allocation_infos.size() == 1", source_name, __LINE__,
                       "bind_buffer() called but allocation is multiple pages! Use sparse bindings instead");
    allocator->device_memory().bind_buffer(buffer, m_allocation_infos[0].device_memory, m_allocation_infos[0].offset);
}

void gfx_vk_allocation::bind_image(VkImage image)
{
    if (pages.empty()) {
        allocator->device_memory().bind_image(image, dedicated_memory, 0);
        return;
    }
    if (m_allocation_infos.size() != 1)
        gfx_assert_msg("m_allocation_infos.size() == 1", source_name, __LINE__,
                       "bind_image() called but allocation is multiple pages! Use sparse bindings instead");
    allocator->device_memory().bind_image(image, m_allocation_infos[0].device_memory, m_allocation_infos[0].offset);
}
