#include "core/gfx/Vulkan/gfx_vk_queue.h"

gfx_vk_queue::gfx_vk_queue(gfx_vk_logical_device* device, const gfx_vk_queue_family& family)
    : gfx_queue(static_cast<gfx_queue_kind>(family.kind)), m_device(device), m_descriptor(family)
{
}
