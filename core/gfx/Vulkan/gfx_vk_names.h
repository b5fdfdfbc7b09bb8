#pragma once
// Vulkan values by their header enumerator names, for log lines, crash reports
// and alerts. A value outside a table prints a fixed "Unhandled" text, never a
// number. Tables are constant: any thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <span>
#include <string>

const char* gfx_vk_result_name(VkResult result);                       // else "Unhandled VkResult"
const char* gfx_vk_format_name(VkFormat format);                       // else "Unhandled VkFormat"
const char* gfx_vk_descriptor_type_name(VkDescriptorType type);        // else "Unhandled VkDescriptorType"
const char* gfx_vk_image_layout_name(VkImageLayout layout);            // else "Unhandled VkImageLayout"

// The primitive type of a graphics pipeline description (0 to 7: "points" to
// "quad_strip"); any other value is a broken invariant and ends the program.
const char* gfx_vk_primitive_type_name(std::uint32_t primitive_type);

// Bit sets: one name per set bit from bit 0 upward, joined by "|"; a bit
// without a name gives the set's "Unhandled ..." text, an empty set its
// "...(0)" text.
std::string gfx_vk_surface_transform_text(VkSurfaceTransformFlagsKHR transforms);
std::string gfx_vk_queue_flags_text(VkQueueFlags flags);
std::string gfx_vk_memory_heap_flags_text(VkMemoryHeapFlags flags);
std::string gfx_vk_memory_property_flags_text(VkMemoryPropertyFlags flags);

// The walk behind every bit-set text above.
struct gfx_vk_bit_name {
    std::uint32_t bit;
    const char* name;
};
std::string gfx_vk_bits_text(std::uint32_t value, std::span<const gfx_vk_bit_name> names, const char* unhandled,
                             const char* empty);
