/*
 * Gives the factory a depth-probe creation method that returns an empty handle for any ring length
 * and format.
 */
#include "core/gfx/gfx_depth_probe.h"

#include "core/gfx/gfx_device_factories.h"

gfx_object_handle<gfx_depth_probe> gfx_depth_probe_factory::create_depth_probe(std::uint32_t,
                                                                               gfx_render_surface_format)
{
    return {};
}
