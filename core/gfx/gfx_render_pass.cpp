#include "core/gfx/gfx_render_pass.h"

#include "core/gfx/gfx_logical_device.h"

bool gfx_rendering_pipeline_info::is_compatible(gfx_logical_device& device,
                                                const gfx_rendering_pipeline_info& other) const
{
    if ((flags & samples_mask) != (other.flags & samples_mask))
        return false;
    for (int index = 0; index < 6; ++index) {
        auto mine = device.resolve_bridge_format(static_cast<gfx_render_surface_format>(color_formats[index]));
        auto theirs = device.resolve_bridge_format(static_cast<gfx_render_surface_format>(other.color_formats[index]));
        if (mine != theirs)
            return false;
    }
    constexpr std::uint8_t compared_flags = y_up_bit | depth_sampled_bit;
    return depth_stencil == other.depth_stencil && (flags & compared_flags) == (other.flags & compared_flags);
}
