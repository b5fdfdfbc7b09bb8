#pragma once
// The graphics layer's stencil ops (state-word bits 12-15) as Vulkan stencil
// states; compare masks, write masks and the reference are dynamic state.
// Any thread: pure.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>

struct gfx_vk_stencil_states {
    VkStencilOpState front{};
    VkStencilOpState back{};
    bool equal = true; // front and back are the same
};

// Ops above 8 are fatal ("Unhandled stencil op").
gfx_vk_stencil_states gfx_vk_stencil_op_states(std::uint32_t op);
