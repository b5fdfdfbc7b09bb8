#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/gfx_fatal.h"

#include <array>

namespace {

using fmt = gfx_render_surface_format;

// ETC2 block formats of the backend; the graphics layer names none of them.
constexpr fmt rgb_etc2 = static_cast<fmt>(60), rgba_etc2 = static_cast<fmt>(61), rgb_a1_etc2 = static_cast<fmt>(62),
              srgb_etc2 = static_cast<fmt>(63), srgba_etc2 = static_cast<fmt>(64), srgb_a1_etc2 = static_cast<fmt>(65);

constexpr gfx_format_info record(fmt format, std::uint32_t channels, std::uint32_t block, std::uint64_t bytes,
                                 VkFormat vk_format)
{
    gfx_format_info info;
    info.format = format;
    info.channels = channels;
    info.block_width = block;
    info.block_height = block;
    info.block_bytes = bytes;
    info.vk_format = static_cast<std::uint32_t>(vk_format);
    return info;
}

// Lookups scan from the top and take the first match.
std::array<gfx_format_info, 58> format_table = {
    record(fmt::r8, 1, 1, 1, VK_FORMAT_R8_UNORM),
    record(fmt::rg8, 2, 1, 2, VK_FORMAT_R8G8_UNORM),
    record(fmt::rgb8, 3, 1, 3, VK_FORMAT_R8G8B8_UNORM),
    record(fmt::rgba8, 4, 1, 4, VK_FORMAT_R8G8B8A8_UNORM),
    record(fmt::rgba8s, 4, 1, 4, VK_FORMAT_R8G8B8A8_SNORM),
    record(fmt::srgba8, 4, 1, 4, VK_FORMAT_R8G8B8A8_SRGB),
    record(fmt::srgb8, 3, 1, 3, VK_FORMAT_R8G8B8_SRGB),
    record(fmt::alpha8, 1, 1, 1, VK_FORMAT_R8_UNORM),
    record(fmt::bgr8, 3, 1, 3, VK_FORMAT_B8G8R8_UNORM),
    record(fmt::bgra8, 4, 1, 4, VK_FORMAT_B8G8R8A8_UNORM),
    record(fmt::sbgr8, 3, 1, 3, VK_FORMAT_B8G8R8_SRGB),
    record(fmt::sbgra8, 4, 1, 4, VK_FORMAT_B8G8R8A8_SRGB),
    record(fmt::rgb10a2, 4, 1, 4, VK_FORMAT_A2B10G10R10_UNORM_PACK32),
    record(fmt::rg11b10f, 3, 1, 4, VK_FORMAT_B10G11R11_UFLOAT_PACK32),
    record(fmt::r16f, 1, 1, 2, VK_FORMAT_R16_SFLOAT),
    record(fmt::rg16f, 2, 1, 4, VK_FORMAT_R16G16_SFLOAT),
    record(fmt::rgba16f, 4, 1, 8, VK_FORMAT_R16G16B16A16_SFLOAT),
    record(fmt::r32f, 1, 1, 4, VK_FORMAT_R32_SFLOAT),
    record(fmt::rg32f, 2, 1, 8, VK_FORMAT_R32G32_SFLOAT),
    record(fmt::rgba32f, 4, 1, 16, VK_FORMAT_R32G32B32A32_SFLOAT),
    record(fmt::r16, 1, 1, 2, VK_FORMAT_R16_UNORM),
    record(fmt::r16s, 1, 1, 2, VK_FORMAT_R16_SNORM),
    record(fmt::r16ui, 1, 1, 2, VK_FORMAT_R16_UINT),
    record(fmt::r32ui, 1, 1, 4, VK_FORMAT_R32_UINT),
    record(fmt::rg16, 2, 1, 4, VK_FORMAT_R16G16_UNORM),
    record(fmt::bridge_rgba, 4, 1, 4, VK_FORMAT_R8G8B8A8_UNORM),
    record(fmt::bridge_srgba, 4, 1, 4, VK_FORMAT_R8G8B8A8_SRGB),
    record(fmt::depth16, 0, 1, 0, VK_FORMAT_D16_UNORM),
    record(fmt::depth24, 0, 1, 0, VK_FORMAT_D24_UNORM_S8_UINT),
    record(fmt::depth32f, 0, 1, 0, VK_FORMAT_D32_SFLOAT),
    record(fmt::depth24_stencil8, 0, 1, 0, VK_FORMAT_D24_UNORM_S8_UINT),
    record(fmt::depth32f_stencil8, 0, 1, 0, VK_FORMAT_D32_SFLOAT_S8_UINT),
    record(fmt::depth32f_x8, 0, 1, 0, VK_FORMAT_D32_SFLOAT_S8_UINT),
    record(fmt::x24_stencil8, 0, 1, 0, VK_FORMAT_D24_UNORM_S8_UINT),
    record(fmt::x32_stencil8, 0, 1, 0, VK_FORMAT_D32_SFLOAT_S8_UINT),
    record(fmt::stencil8, 0, 1, 0, VK_FORMAT_S8_UINT),
    record(fmt::r_comp, 1, 4, 8, VK_FORMAT_BC4_UNORM_BLOCK),
    record(fmt::rg_comp, 2, 4, 16, VK_FORMAT_BC5_UNORM_BLOCK),
    record(fmt::rgb_comp, 3, 4, 8, VK_FORMAT_BC1_RGB_UNORM_BLOCK),
    record(fmt::srgb_comp, 3, 4, 8, VK_FORMAT_BC1_RGB_SRGB_BLOCK),
    record(fmt::rgba_comp, 4, 4, 16, VK_FORMAT_BC3_UNORM_BLOCK),
    record(fmt::srgba_comp, 4, 4, 16, VK_FORMAT_BC3_SRGB_BLOCK),
    record(rgb_etc2, 3, 4, 8, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK),
    record(rgba_etc2, 4, 4, 16, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK),
    record(rgb_a1_etc2, 4, 4, 8, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK),
    record(srgb_etc2, 3, 4, 8, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK),
    record(srgba_etc2, 4, 4, 16, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK),
    record(srgb_a1_etc2, 4, 4, 8, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK),
    record(fmt::rgb_bc1, 3, 4, 8, VK_FORMAT_BC1_RGB_UNORM_BLOCK),
    record(fmt::srgb_bc1, 3, 4, 8, VK_FORMAT_BC1_RGB_SRGB_BLOCK),
    record(fmt::rgba_bc1, 4, 4, 8, VK_FORMAT_BC1_RGBA_UNORM_BLOCK),
    record(fmt::srgba_bc1, 4, 4, 8, VK_FORMAT_BC1_RGBA_SRGB_BLOCK),
    record(fmt::rgba_bc2, 4, 4, 16, VK_FORMAT_BC2_UNORM_BLOCK),
    record(fmt::srgba_bc2, 4, 4, 16, VK_FORMAT_BC2_SRGB_BLOCK),
    record(fmt::rgba_bc3, 4, 4, 16, VK_FORMAT_BC3_UNORM_BLOCK),
    record(fmt::srgba_bc3, 4, 4, 16, VK_FORMAT_BC3_SRGB_BLOCK),
    record(fmt::r_bc4, 1, 4, 8, VK_FORMAT_BC4_UNORM_BLOCK),
    record(fmt::rg_bc5, 2, 4, 16, VK_FORMAT_BC5_UNORM_BLOCK),
};

int value(gfx_render_surface_format format) { return static_cast<int>(format); }

} // namespace

std::span<gfx_format_info> gfx_vk_format_table() { return format_table; }

gfx_format_info& gfx_vk_find_format_info(gfx_render_surface_format format)
{
    for (gfx_format_info& info : format_table)
        if (info.format == format)
            return info;
    gfx_abort(gfx_vk_source_path(__FILE__), __LINE__, "Unknown texture format %s",
              gfx_render_surface_format_name(format));
}

bool gfx_vk_is_depth_or_stencil(gfx_render_surface_format format)
{
    int v = value(format);
    return (v >= 1 && v <= 6) || (v >= 37 && v <= 39);
}

bool gfx_vk_has_depth(gfx_render_surface_format format)
{
    int v = value(format);
    return (v >= 1 && v <= 5) || v == 39;
}

bool gfx_vk_has_stencil(gfx_render_surface_format format)
{
    int v = value(format);
    return v == 4 || v == 5 || v == 6 || v == 37 || v == 38;
}

VkImageAspectFlags gfx_vk_aspect_mask(gfx_render_surface_format format)
{
    if (!gfx_vk_is_depth_or_stencil(format))
        return VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageAspectFlags mask = 0;
    if (gfx_vk_has_depth(format))
        mask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (gfx_vk_has_stencil(format))
        mask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    return mask;
}

std::uint32_t gfx_vk_capabilities_from_features(gfx_render_surface_format format, VkFormatFeatureFlags features)
{
    std::uint32_t capabilities = 0;
    auto add = [&](VkFormatFeatureFlags feature, std::uint32_t capability) {
        if (features & feature)
            capabilities |= capability;
    };
    if (gfx_vk_is_depth_or_stencil(format)) {
        add(VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, gfx_texture_capability::render_target);
    } else {
        add(VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, gfx_texture_capability::render_target);
        add(VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT, gfx_texture_capability::blending);
    }
    if (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) {
        capabilities |= gfx_texture_capability::sampling;
        add(VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, gfx_texture_capability::sampling_linear);
    }
    add(VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, gfx_texture_capability::storage_image);
    add(VK_FORMAT_FEATURE_TRANSFER_SRC_BIT, gfx_texture_capability::copy_source);
    add(VK_FORMAT_FEATURE_TRANSFER_DST_BIT, gfx_texture_capability::copy_destination);
    add(VK_FORMAT_FEATURE_BLIT_SRC_BIT, gfx_texture_capability::blit_source);
    add(VK_FORMAT_FEATURE_BLIT_DST_BIT, gfx_texture_capability::blit_destination);
    return capabilities;
}

void gfx_vk_fill_format_capabilities(VkPhysicalDevice device)
{
    for (gfx_format_info& info : format_table) {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(device, static_cast<VkFormat>(info.vk_format), &properties);
        info.capabilities |= gfx_vk_capabilities_from_features(info.format, properties.optimalTilingFeatures);
    }
}
