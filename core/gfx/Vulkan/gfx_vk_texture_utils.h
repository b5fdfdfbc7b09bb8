#pragma once
// The backend's one format table: every graphics-layer format it supports,
// with its channels, block size, bytes per block, Vulkan format and what the
// device can do with it; and the format classes the backend asks about.
//
// Threads: the capabilities are written once, while the logical device is
// made on the main thread and before any image exists; afterwards the table
// is read without a lock from any thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_texture_utils.h"

#include <span>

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
