/*
 * Builds the backend's format records and answers format questions for image creation: a format's
 * record, whether it has depth or stencil, its aspect mask, its usage flags, its layouts and its
 * view mappings. Records are found by scanning the table, and the same records hold the capability
 * bits that the adapter's format properties fill in. gfx_vk_image_create_info and
 * gfx_vk_create_image_view both read the record of the description's format. Its assertions check
 * capability bits, so gfx_vk_fill_format_capabilities must run before any image is described.
 */
#include "core/gfx/Vulkan/gfx_vk_texture_utils.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/gfx_fatal.h"

#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using fmt = gfx_render_surface_format;

// ETC2 block formats of the backend; the graphics layer names none of them.
constexpr fmt rgb_etc2 = static_cast<fmt>(60), rgba_etc2 = static_cast<fmt>(61), rgb_a1_etc2 = static_cast<fmt>(62),
              srgb_etc2 = static_cast<fmt>(63), srgba_etc2 = static_cast<fmt>(64), srgb_a1_etc2 = static_cast<fmt>(65);

// Block formats use square blocks, so one size sets both width and height. The Vulkan format is
// stored as a plain integer and cast back to VkFormat at each use. Capabilities are not set here;
// gfx_vk_fill_format_capabilities adds them later.
constexpr gfx_format_info record(fmt format, std::uint32_t channels, std::uint32_t block, std::uint64_t bytes,
                                 VkFormat vk_format)
{
    // Every field not assigned below keeps the default of gfx_format_info.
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

// The format classes below test numeric ranges of the enum, so they compare plain ints.
int value(gfx_render_surface_format format) { return static_cast<int>(format); }

} // namespace

std::span<gfx_format_info> gfx_vk_format_table() { return format_table; }

// The scan is linear over the 58 records and returns a reference into the table, so a caller's
// writes persist. gfx_abort ends the path for an unknown format, so nothing is returned after it.
gfx_format_info& gfx_vk_find_format_info(gfx_render_surface_format format)
{
    for (gfx_format_info& info : format_table)
        if (info.format == format)
            return info;
    gfx_abort(gfx_vk_source_path(__FILE__), __LINE__, "Unknown texture format %s",
              gfx_render_surface_format_name(format));
}

// The ranges are checked on raw enum values, so inserting or renumbering formats in the enum
// changes these answers.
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

// The three tests overlap as follows. Value 6 is stencil only, value 39 is depth only, and values
// 4 and 5 are both.
bool gfx_vk_has_stencil(gfx_render_surface_format format)
{
    int v = value(format);
    return v == 4 || v == 5 || v == 6 || v == 37 || v == 38;
}

// Colour formats return at once. For depth and stencil formats, the two tests combine; for example
// value 6 gives only STENCIL, 39 only DEPTH, and 4 gives DEPTH|STENCIL.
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

// Translates Vulkan feature bits one by one into capability bits; features with no capability
// mapping are dropped.
std::uint32_t gfx_vk_capabilities_from_features(gfx_render_surface_format format, VkFormatFeatureFlags features)
{
    std::uint32_t capabilities = 0;
    auto add = [&](VkFormatFeatureFlags feature, std::uint32_t capability) {
        if (features & feature)
            capabilities |= capability;
    };
    // Depth and stencil formats can only gain render_target, from the depth-stencil attachment
    // feature, and never gain blending.
    if (gfx_vk_is_depth_or_stencil(format)) {
        add(VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, gfx_texture_capability::render_target);
    } else {
        add(VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, gfx_texture_capability::render_target);
        add(VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT, gfx_texture_capability::blending);
    }
    // Linear filtering counts only when sampling is also present. For example, the features
    // SAMPLED|FILTER_LINEAR give sampling|sampling_linear, while FILTER_LINEAR alone gives
    // neither.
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

// Only optimalTilingFeatures are read, because gfx_vk_image_create_info always creates optimally
// tiled images. Capabilities are ORed in, so a second call can only add bits and never clears
// stale ones.
void gfx_vk_fill_format_capabilities(VkPhysicalDevice device)
{
    for (gfx_format_info& info : format_table) {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(device, static_cast<VkFormat>(info.vk_format), &properties);
        info.capabilities |= gfx_vk_capabilities_from_features(info.format, properties.optimalTilingFeatures);
    }
}

// The result is also the view usage in gfx_vk_create_image_view, so it must stay a subset of the
// image usage, which adds both transfer bits on top.
VkImageUsageFlags gfx_vk_image_usage_flags(std::uint32_t usage, gfx_render_surface_format format, bool mipmapped)
{
    VkImageUsageFlags flags = 0;
    if (usage & gfx_texture_usage::render_target)
        flags |= gfx_vk_is_depth_or_stencil(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                    : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (usage & gfx_texture_usage::copy_source)
        flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & gfx_texture_usage::copy_destination)
        flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // The extra transfer bits for mipmapped render targets apply only when the image is sampled
    // too.
    if (usage & gfx_texture_usage::sampled) {
        flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
        if (mipmapped && (usage & gfx_texture_usage::render_target))
            flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    }
    // This bit is both sampled and a transfer source, with no need for the sampled bit as well.
    if (usage & gfx_texture_usage::sampled_copy_source)
        flags |= VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & gfx_texture_usage::storage)
        flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    return flags;
}

// Only sampled, render_target and the keep-general case depend on the format. Requests not listed
// here give UNDEFINED, which callers must treat as "no layout".
VkImageLayout gfx_vk_layout_for_request(gfx_image_layout request, VkImageLayout current,
                                        gfx_render_surface_format format)
{
    const bool depth_or_stencil = gfx_vk_is_depth_or_stencil(format);
    switch (request) {
    // An image already in GENERAL stays there instead of moving to a read-only layout; in any
    // other layout this case behaves like sampled.
    case gfx_image_layout::sampled_keep_general:
        if (current == VK_IMAGE_LAYOUT_GENERAL)
            return VK_IMAGE_LAYOUT_GENERAL;
        [[fallthrough]];
    case gfx_image_layout::sampled:
        return depth_or_stencil ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case gfx_image_layout::render_target:
        return depth_or_stencil ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case gfx_image_layout::present:
        return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    case gfx_image_layout::copy_source:
        return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case gfx_image_layout::copy_destination:
        return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case gfx_image_layout::general:
        return VK_IMAGE_LAYOUT_GENERAL;
    default:
        return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// The count goes down to a 1x1 level along the larger side. For example, 1024x512 gives
// floor(10)+1 = 11 levels, and 300x200 gives floor(8.23)+1 = 9. Depth is not considered.
std::uint32_t gfx_vk_mip_levels(const gfx_texture_desc& desc)
{
    if (!desc.mipmapped)
        return 1;
    // A width and height of 0 would make log2 return minus infinity, so a mipmapped description
    // needs a size of at least 1.
    const float largest = static_cast<float>(std::max(desc.width, desc.height));
    return static_cast<std::uint32_t>(std::floor(std::log2(largest))) + 1;
}

VkImageCreateInfo gfx_vk_image_create_info(const gfx_texture_desc& desc, const gfx_vk_logical_device& device)
{
    return gfx_vk_image_create_info(desc, device.family_indices());
}

VkImageCreateInfo gfx_vk_image_create_info(const gfx_texture_desc& desc,
                                           const std::vector<std::uint32_t>& families)
{
    const gfx_format_info& format_info = gfx_vk_find_format_info(desc.format);
    // Cube and cube-array images are 2D images with six layers per cube and the cube-compatible
    // flag.
    const bool cube = desc.type == gfx_texture_cube || desc.type == gfx_texture_cube_array;
    VkImageCreateInfo image_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    if (cube)
        image_info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    if (desc.usage & gfx_texture_usage::mutable_format)
        image_info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // Types are ordered so that gfx_texture_2d_other is the last accepted one.
    if (desc.type > gfx_texture_2d_other)
        gfx_assert_msg("0", gfx_vk_source_path(__FILE__), __LINE__, "Unknown image type");
    // Every type but gfx_texture_3d, including the cube and multisample types, is created as a 2D
    // image.
    image_info.imageType = desc.type == gfx_texture_3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    image_info.format = static_cast<VkFormat>(format_info.vk_format);
    image_info.extent = {static_cast<std::uint32_t>(desc.width), static_cast<std::uint32_t>(desc.height),
                         static_cast<std::uint32_t>(desc.depth)};
    image_info.mipLevels = gfx_vk_mip_levels(desc);
    // For example, a cube array with layers = 2 gets 12 array layers.
    image_info.arrayLayers = desc.layers * (cube ? 6u : 1u);
    // desc.samples is cast straight to VkSampleCountFlagBits, so it must already be 1, 2, 4 and so
    // on, not an index.
    image_info.samples = static_cast<VkSampleCountFlagBits>(desc.samples);
    image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    image_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Both transfer bits are always added here, but they are not in the view usage.
    image_info.usage = gfx_vk_image_usage_flags(desc.usage, desc.format, desc.mipmapped != 0) |
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    image_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    constexpr VkImageUsageFlags attachments =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // Images with attachment usage stay exclusive even with several families; others become
    // concurrent. The pointer refers into `families` itself, so a temporary vector would leave it
    // dangling once this returns.
    if (families.size() > 1 && !(image_info.usage & attachments)) {
        image_info.sharingMode = VK_SHARING_MODE_CONCURRENT;
        image_info.queueFamilyIndexCount = static_cast<std::uint32_t>(families.size());
        image_info.pQueueFamilyIndices = families.data();
    }

    // Each check below fails when a usage bit is set but the record lacks the matching capability.
    // Because both transfer bits are always set, the last two checks need every described format
    // to have both copy capabilities, which gfx_vk_fill_format_capabilities must have filled in.
    const char* source = gfx_vk_source_path(__FILE__);
    if (!(format_info.capabilities & gfx_texture_capability::storage_image || (image_info.usage & VK_IMAGE_USAGE_STORAGE_BIT) == 0))
        gfx_assert("format_info.capabilities & gfx_texture_capability::storage_image || (image_info.usage & "
                   "VK_IMAGE_USAGE_STORAGE_BIT) == 0",
                   source, __LINE__);
    if (!(format_info.capabilities & gfx_texture_capability::sampling || (image_info.usage & VK_IMAGE_USAGE_SAMPLED_BIT) == 0))
        gfx_assert("format_info.capabilities & gfx_texture_capability::sampling || (image_info.usage & "
                   "VK_IMAGE_USAGE_SAMPLED_BIT) == 0",
                   source, __LINE__);
    if (!(format_info.capabilities & gfx_texture_capability::render_target || (image_info.usage & attachments) == 0))
        gfx_assert("format_info.capabilities & gfx_texture_capability::render_target || (image_info.usage & "
                   "(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) == 0",
                   source, __LINE__);
    if (!(format_info.capabilities & gfx_texture_capability::copy_source || (image_info.usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0))
        gfx_assert("format_info.capabilities & gfx_texture_capability::copy_source || (image_info.usage & "
                   "VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0",
                   source, __LINE__);
    if (!(format_info.capabilities & gfx_texture_capability::copy_destination || (image_info.usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0))
        gfx_assert("format_info.capabilities & gfx_texture_capability::copy_destination || (image_info.usage & "
                   "VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0",
                   source, __LINE__);
    return image_info;
}

// Swizzle byte 0 has no case and reaches the default, so it gives the identity selector, as do all
// values above 6.
VkComponentSwizzle gfx_vk_component_swizzle(std::uint8_t swizzle)
{
    switch (swizzle) {
    case 1:
        return VK_COMPONENT_SWIZZLE_ONE;
    case 2:
        return VK_COMPONENT_SWIZZLE_ZERO;
    case 3:
        return VK_COMPONENT_SWIZZLE_R;
    case 4:
        return VK_COMPONENT_SWIZZLE_G;
    case 5:
        return VK_COMPONENT_SWIZZLE_B;
    case 6:
        return VK_COMPONENT_SWIZZLE_A;
    default:
        return VK_COMPONENT_SWIZZLE_IDENTITY;
    }
}

VkComponentMapping gfx_vk_component_mapping(gfx_render_surface_format format, const std::uint8_t swizzle[4])
{
    // For alpha8 the caller's swizzle bytes are ignored entirely, and the single stored channel is
    // read as alpha.
    if (format == gfx_render_surface_format::alpha8)
        return {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};
    return {gfx_vk_component_swizzle(swizzle[0]), gfx_vk_component_swizzle(swizzle[1]),
            gfx_vk_component_swizzle(swizzle[2]), gfx_vk_component_swizzle(swizzle[3])};
}

VkImageView gfx_vk_create_image_view(VkDevice device, VkImage image, VkImageAspectFlags aspect_mask,
                                     const gfx_texture_desc& desc, const VkComponentMapping& components,
                                     std::uint32_t base_layer, std::uint32_t layer_count, std::uint32_t base_level,
                                     std::uint32_t level_count)
{
    const gfx_format_info& format_info = gfx_vk_find_format_info(desc.format);
    // Chained into the view info so the view's usage is the description's, without the transfer
    // bits the image itself always carries.
    VkImageViewUsageCreateInfo usage_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO};
    usage_info.usage = gfx_vk_image_usage_flags(desc.usage, desc.format, desc.mipmapped != 0);
    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.pNext = &usage_info;
    view_info.image = image;
    // Multisample arrays share the 2D array view type, and gfx_texture_2d_other is viewed as plain
    // 2D.
    switch (desc.type) {
    case gfx_texture_2d_array:
    case gfx_texture_2d_multisample_array:
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        break;
    case gfx_texture_3d:
        view_info.viewType = VK_IMAGE_VIEW_TYPE_3D;
        break;
    case gfx_texture_cube:
        view_info.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
        break;
    case gfx_texture_cube_array:
        view_info.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        break;
    case gfx_texture_2d:
    case gfx_texture_2d_multisample:
    case gfx_texture_2d_other:
        view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        break;
    default:
        gfx_assert_msg("0", gfx_vk_source_path(__FILE__), __LINE__, "Unknown image view type");
    }
    view_info.format = static_cast<VkFormat>(format_info.vk_format);
    view_info.components = components;
    // VkImageSubresourceRange orders level fields before layer fields, the opposite of this
    // function's parameters, so the arguments are reordered here.
    view_info.subresourceRange = {aspect_mask, base_level, level_count, base_layer, layer_count};
    VkImageView image_view = VK_NULL_HANDLE;
    // image_view stays VK_NULL_HANDLE unless vkCreateImageView writes it.
    gfx_vk_check_result(vkCreateImageView(device, &view_info, g_vk_allocation_callbacks, &image_view));
    return image_view;
}
