/*
 * Builds the 8-byte target key of a render pass from its description and compares passes and keys
 * for pipeline sharing. The constructor resolves every colour format and the depth/stencil format
 * through the device's bridge-format mapping before packing them, and gfx_depth_stencil_key fills
 * the depth/stencil byte. Key compatibility compares packed bytes; pass compatibility compares the
 * stored descriptions instead. describe builds a display name from a description alone, with no
 * device.
 */
#include "core/gfx/gfx_render_pass.h"

#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"

#include <cstdio>

namespace {

// True for the three low-nibble values that gfx_depth_stencil_key copies into the high nibble;
// every other value leaves the high nibble zero.
bool has_stencil_nibble(std::uint8_t low_bits)
{
    return low_bits == 4 || low_bits == 5 || low_bits == 6;
}

} // namespace

std::uint8_t gfx_depth_stencil_key(gfx_render_surface_format format)
{
    auto low_bits = static_cast<std::uint8_t>(static_cast<std::uint8_t>(format) & 0x0f);
    // Only the format's low 4 bits survive. Example: low bits 5 give 0x55, low bits 2 give 0x02.
    return has_stencil_nibble(low_bits) ? static_cast<std::uint8_t>(low_bits | (low_bits << 4)) : low_bits;
}

bool gfx_rendering_pipeline_info::is_compatible(gfx_logical_device& device,
                                                const gfx_rendering_pipeline_info& other) const
{
    // Sample counts are compared through samples_mask, and only the y-up and depth-sampled bits
    // join them below, so bit 7 never makes keys incompatible.
    if ((flags & samples_mask) != (other.flags & samples_mask))
        return false;
    for (int index = 0; index < k_gfx_color_attachments; ++index) {
        auto mine = device.resolve_bridge_format(static_cast<gfx_render_surface_format>(color_formats[index]));
        auto theirs = device.resolve_bridge_format(static_cast<gfx_render_surface_format>(other.color_formats[index]));
        if (mine != theirs)
            return false;
    }
    constexpr std::uint8_t compared_flags = y_up_bit | depth_sampled_bit;
    return depth_stencil == other.depth_stencil && (flags & compared_flags) == (other.flags & compared_flags);
}

gfx_render_pass::gfx_render_pass(gfx_logical_device* device, std::string name,
                                 const gfx_render_pass_format_desc& desc)
    : gfx_resource(device, std::move(name)), m_desc(desc)
{
    // Example: samples 4, y_up 1, depth_sampled 1 give 1 | 8 | 0x40 = 0x49, and sample_count()
    // reads back (0x49 & 0x3e) >> 1 = 4. Counts above 31 keep only their low five bits.
    m_rendering_info.flags = static_cast<std::uint8_t>((desc.y_up & 1) | ((desc.samples & 0x1f) << 1) |
                                                       ((desc.depth_sampled & 1) << 6));
    // Copying stops at the first none, so an entry after a gap is in neither the key nor the
    // count; key bytes past the count stay 0.
    for (const gfx_render_pass_color_format& color : desc.color) {
        if (color.format == gfx_render_surface_format::none)
            break;
        m_rendering_info.color_formats[m_color_attachment_count++] =
            static_cast<std::uint8_t>(device->resolve_bridge_format(color.format));
    }
    m_rendering_info.depth_stencil = gfx_depth_stencil_key(device->resolve_bridge_format(desc.depth_stencil_format));
}

bool gfx_render_pass::supports_viewport_array() const
{
    return gfx_supports_viewport_array(*get_device(), m_rendering_info.flags);
}

bool gfx_render_pass::is_compatible_with(const gfx_render_pass& other) const
{
    const gfx_render_pass_format_desc& a = m_desc;
    const gfx_render_pass_format_desc& b = other.m_desc;
    // Compares the full sample values of the descriptions, not the 5-bit field of the key.
    if (a.samples != b.samples || supports_viewport_array() != other.supports_viewport_array())
        return false;
    gfx_logical_device& device = *get_device();
    for (int index = 0; index < k_gfx_color_attachments; ++index) {
        if (device.resolve_bridge_format(a.color[index].format) != device.resolve_bridge_format(b.color[index].format))
            return false;
    }
    if (a.depth_stencil_format != b.depth_stencil_format)
        return false;
    // Depth-sampled bytes matter only with a depth/stencil format; two passes without one still
    // match when their depth_sampled bytes differ.
    if (a.depth_stencil_format != gfx_render_surface_format::none && a.depth_sampled != b.depth_sampled)
        return false;
    return a.y_up == b.y_up;
}

std::string gfx_render_pass::describe(const gfx_render_pass_format_desc& desc)
{
    std::string text = gfx_render_surface_format_name(desc.color[0].format);
    char part[160];
    // The listing shows at most five colour formats.
    for (int index = 1; index <= 4; ++index) {
        if (desc.color[index].format == gfx_render_surface_format::none)
            continue;
        std::snprintf(part, sizeof part, "/%s", gfx_render_surface_format_name(desc.color[index].format));
        text += part;
    }
    // The depth name is appended even when the depth format is none; y_up values other than 1
    // print as -Y.
    std::snprintf(part, sizeof part, "/%s (%d%s%s%s)", gfx_render_surface_format_name(desc.depth_stencil_format),
                  static_cast<int>(desc.samples), desc.y_up == 1 ? "+Y" : "-Y", desc.bridge ? "/bridge" : "",
                  desc.depth_sampled ? "/dsample" : "");
    text += part;
    return text;
}
