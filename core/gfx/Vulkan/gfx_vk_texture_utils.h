#pragma once
// The backend's one format table: every graphics-layer format it supports,
// with its channels, block size, bytes per block, Vulkan format and what the
// device can do with it; and the format classes the backend asks about.
//
// Threads: the capabilities are written once, while the logical device is
// made on the main thread and before any image exists; afterwards the table
// is read without a lock from any thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_texture_desc.h"
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>
#include <span>
#include <vector>

class gfx_vk_logical_device;

// The 58 records in lookup order (several formats share a Vulkan format).
std::span<gfx_format_info> gfx_vk_format_table();

// The record of a format; a format without one is fatal ("Unknown texture
// format %s" with the format's name).
gfx_format_info& gfx_vk_find_format_info(gfx_render_surface_format format);

// Format classes by value: depth or stencil 1-6 and 37-39; with depth 1-5 and
// 39; with stencil 4, 5, 6, 37, 38. Everything else is a colour format.
bool gfx_vk_is_depth_or_stencil(gfx_render_surface_format format);
bool gfx_vk_has_depth(gfx_render_surface_format format);
bool gfx_vk_has_stencil(gfx_render_surface_format format);

// The image aspects of a format: colour, or depth and/or stencil.
VkImageAspectFlags gfx_vk_aspect_mask(gfx_render_surface_format format);

// The gfx_texture_capability bits of a format whose optimal-tiling features
// are `features`.
std::uint32_t gfx_vk_capabilities_from_features(gfx_render_surface_format format, VkFormatFeatureFlags features);

// Fills the capabilities of every record from the adapter's format
// properties, ORed into what is there (logical-device creation).
void gfx_vk_fill_format_capabilities(VkPhysicalDevice device);

// The usage of images and views of a description's usage bits (gfx_texture_usage):
// render targets are colour or depth-stencil attachments by format, copies
// are transfers, sampled render targets with mip chains also transfer both
// ways (their levels are made with blits); dynamic and mutable-format bits
// give none.
VkImageUsageFlags gfx_vk_image_usage_flags(std::uint32_t usage, gfx_render_surface_format format, bool mipmapped);

// The layout an image of the format takes for a request, given its current one.
VkImageLayout gfx_vk_layout_for_request(gfx_image_layout request, VkImageLayout current,
                                        gfx_render_surface_format format);

// Mip levels of a description: floor(log2(max(width, height))) + 1 when it
// is mipmapped, else 1.
std::uint32_t gfx_vk_mip_levels(const gfx_texture_desc& desc);

// The create info of an image of the description. Images always transfer both
// ways; they are shared between the queue families when there are several
// and the image is no attachment (the info points at `family_indices`, which
// must outlive it). A type above 7 and a usage the format's capabilities lack
// are fatal.
VkImageCreateInfo gfx_vk_image_create_info(const gfx_texture_desc& desc,
                                           const std::vector<std::uint32_t>& family_indices);
// The same with the device's family indices.
VkImageCreateInfo gfx_vk_image_create_info(const gfx_texture_desc& desc, const gfx_vk_logical_device& device);

// A component selector of a swizzle byte: 0 identity, 1 one, 2 zero, 3 r,
// 4 g, 5 b, 6 a, anything else identity.
VkComponentSwizzle gfx_vk_component_swizzle(std::uint8_t swizzle);
// The mapping of a view's four swizzle bytes; alpha8 is always read as
// (0, 0, 0, red): its one channel is alpha.
VkComponentMapping gfx_vk_component_mapping(gfx_render_surface_format format, const std::uint8_t swizzle[4]);

// A view of part of an image (level and layer counts of all ones take the
// rest of the image), with the description's usage.
VkImageView gfx_vk_create_image_view(VkDevice device, VkImage image, VkImageAspectFlags aspect_mask,
                                     const gfx_texture_desc& desc, const VkComponentMapping& components,
                                     std::uint32_t base_layer, std::uint32_t layer_count, std::uint32_t base_level,
                                     std::uint32_t level_count);
