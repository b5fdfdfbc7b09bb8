/*
 * Turns the graphics layer's stencil op number into Vulkan front and back stencil states. Every op
 * except 5 uses one state for both faces. Op 5 gives the two faces opposite wrapping counts, so
 * its `equal` is false.
 */
#include "core/gfx/Vulkan/gfx_vk_stencil_ops.h"

#include "core/gfx/gfx_fatal.h"

namespace {

// Builds one face from its fail, pass and depth-fail ops and its compare. The value-initialised
// struct leaves the compare mask, write mask and reference at 0, because those come from dynamic
// state.
VkStencilOpState state(VkStencilOp fail, VkStencilOp pass, VkStencilOp depth_fail, VkCompareOp compare)
{
    VkStencilOpState s{};
    s.failOp = fail;
    s.passOp = pass;
    s.depthFailOp = depth_fail;
    s.compareOp = compare;
    return s;
}

} // namespace

gfx_vk_stencil_states gfx_vk_stencil_op_states(std::uint32_t op)
{
    constexpr VkStencilOp keep = VK_STENCIL_OP_KEEP, replace = VK_STENCIL_OP_REPLACE;
    gfx_vk_stencil_states states;
    switch (op) {
    // NEVER with keep everywhere: the compare fails for every fragment and the stencil value is
    // left untouched.
    case 0: states.front = state(keep, keep, keep, VK_COMPARE_OP_NEVER); break;
    case 1: states.front = state(replace, replace, keep, VK_COMPARE_OP_ALWAYS); break;
    case 2: states.front = state(keep, replace, keep, VK_COMPARE_OP_ALWAYS); break;
    case 3: states.front = state(keep, keep, replace, VK_COMPARE_OP_ALWAYS); break;
    case 4: states.front = state(keep, keep, VK_STENCIL_OP_ZERO, VK_COMPARE_OP_ALWAYS); break;
    // A two-sided count: where depth fails, front faces decrement and back faces increment, both
    // wrapping. It returns early so the shared copy below cannot overwrite `back`.
    case 5:
        states.front = state(keep, keep, VK_STENCIL_OP_DECREMENT_AND_WRAP, VK_COMPARE_OP_ALWAYS);
        states.back = state(keep, keep, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_COMPARE_OP_ALWAYS);
        states.equal = false;
        return states;
    case 6: states.front = state(keep, keep, keep, VK_COMPARE_OP_LESS); break;
    case 7: states.front = state(keep, keep, keep, VK_COMPARE_OP_EQUAL); break;
    case 8: states.front = state(keep, keep, keep, VK_COMPARE_OP_NOT_EQUAL); break;
    // Any op above 8 ends the program.
    default: gfx_abort("core/gfx/Vulkan/gfx_vk_pipeline_graphics", __LINE__, "Unhandled stencil op");
    }
    // All the other ops mirror the front state onto the back face.
    states.back = states.front;
    return states;
}
