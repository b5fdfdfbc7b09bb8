// Vulkan values print by their header enumerator names; anything else by a
// fixed "Unhandled" text.
#include "core/gfx/Vulkan/gfx_vk_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that the Vulkan name functions return each value's header enumerator name, and a fixed
// "Unhandled <type>" text for any value outside their tables. Each test builds a table of value
// and expected-text pairs, calls the function for every pair, and streams the raw value so a
// failure shows which number broke. The flag-set functions must join per-bit names with "|" from
// the lowest bit up, report each unknown bit separately, and print zero as the flags type name
// followed by "(0)". Primitive type names are looked up by index for 0 to 7, and any other value
// aborts the run.
struct named_value {
    std::int32_t value;
    const char* name;
};
// The # operator turns the argument into its exact enumerator spelling, so the expected text
// always matches the header constant. The value is stored as int32_t, which also holds the
// negative error codes.
#define NAMED(value) {value, #value}

TEST(VulkanNames, ResultsPrintTheirHeaderNames)
{
    // Literal pairs cover enumerators the installed headers lack, so the function must know them
    // by number. The unhandled cases sit just outside known codes: 6 and -14 lie next to core
    // codes, and 1000482001 is one past a named code.
    const named_value cases[] = {
        NAMED(VK_SUCCESS),
        NAMED(VK_INCOMPLETE),
        NAMED(VK_ERROR_OUT_OF_HOST_MEMORY),
        NAMED(VK_ERROR_DEVICE_LOST),
        NAMED(VK_ERROR_INCOMPATIBLE_DRIVER),
        NAMED(VK_ERROR_UNKNOWN),
        NAMED(VK_SUBOPTIMAL_KHR),
        NAMED(VK_OPERATION_NOT_DEFERRED_KHR),
        NAMED(VK_PIPELINE_COMPILE_REQUIRED),
        NAMED(VK_ERROR_SURFACE_LOST_KHR),
        NAMED(VK_ERROR_OUT_OF_DATE_KHR),
        NAMED(VK_ERROR_VALIDATION_FAILED_EXT),
        NAMED(VK_ERROR_VIDEO_STD_VERSION_NOT_SUPPORTED_KHR),
        NAMED(VK_ERROR_OUT_OF_POOL_MEMORY), // promoted: no vendor suffix
        NAMED(VK_ERROR_INVALID_EXTERNAL_HANDLE),
        NAMED(VK_ERROR_FRAGMENTATION),
        NAMED(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS),
        NAMED(VK_ERROR_COMPRESSION_EXHAUSTED_EXT),
        // Newer than the installed headers.
        {1000482000, "VK_ERROR_INCOMPATIBLE_SHADER_BINARY_EXT"},
        {-1000299000, "VK_ERROR_INVALID_VIDEO_STD_PARAMETERS_KHR"},
        // Outside the table.
        {6, "Unhandled VkResult"},
        {-14, "Unhandled VkResult"},
        {-1000065000, "Unhandled VkResult"},
        {1000482001, "Unhandled VkResult"},
    };
    // The static_cast lets numbers that have no enumerator in the installed headers still reach
    // the function.
    for (const auto& c : cases)
        EXPECT_STREQ(gfx_vk_result_name(static_cast<VkResult>(c.value)), c.name) << c.value;
}

TEST(VulkanNames, FormatsCoverTheirRangesWithoutAGap)
{
    struct {
        std::int32_t first, last; // both covered; the values around them are not
    } const ranges[] = {
        {0, 184},
        {1000054000, 1000054007},
        {1000066000, 1000066013},
        {1000156000, 1000156033},
        {1000330000, 1000330003},
        {1000340000, 1000340001},
        {1000464000, 1000464000},
        {1000470000, 1000470001},
    };
    // Counts every value checked inside a range. The ranges hold 185 + 8 + 14 + 34 + 4 + 2 + 1 + 2
    // values, which the final check requires to be exactly 250.
    int covered = 0;
    for (const auto& r : ranges) {
        // Incrementing covered in the loop header counts each value once, including single-value
        // ranges where first equals last.
        for (std::int32_t v = r.first; v <= r.last; ++v, ++covered)
            EXPECT_STRNE(gfx_vk_format_name(static_cast<VkFormat>(v)), "Unhandled VkFormat") << v;
        // The value one past each range must be unhandled, so a range that runs longer than its
        // listed end fails here.
        EXPECT_STREQ(gfx_vk_format_name(static_cast<VkFormat>(r.last + 1)), "Unhandled VkFormat") << r.last + 1;
        // The range starting at 0 skips its lower-neighbour check; the next test checks -1
        // directly.
        if (r.first > 0) {
            EXPECT_STREQ(gfx_vk_format_name(static_cast<VkFormat>(r.first - 1)), "Unhandled VkFormat") << r.first;
        }
    }
    EXPECT_EQ(covered, 250);
}

TEST(VulkanNames, FormatsPrintTheirHeaderNames)
{
    // Mixes vendor-suffixed names with promoted ones that have none. 185 is one past the core
    // range and -1 is below it, so both must come back unhandled.
    const named_value cases[] = {
        NAMED(VK_FORMAT_UNDEFINED),
        NAMED(VK_FORMAT_R8G8B8A8_SRGB),
        NAMED(VK_FORMAT_B8G8R8A8_SRGB),
        NAMED(VK_FORMAT_D32_SFLOAT_S8_UINT),
        NAMED(VK_FORMAT_BC7_SRGB_BLOCK),
        NAMED(VK_FORMAT_ASTC_12x12_SRGB_BLOCK),
        NAMED(VK_FORMAT_PVRTC1_2BPP_UNORM_BLOCK_IMG),
        NAMED(VK_FORMAT_PVRTC2_4BPP_SRGB_BLOCK_IMG),
        NAMED(VK_FORMAT_ASTC_4x4_SFLOAT_BLOCK), // promoted: no vendor suffix
        NAMED(VK_FORMAT_ASTC_12x12_SFLOAT_BLOCK),
        NAMED(VK_FORMAT_G8B8G8R8_422_UNORM),
        NAMED(VK_FORMAT_G16_B16_R16_3PLANE_444_UNORM),
        NAMED(VK_FORMAT_G8_B8R8_2PLANE_444_UNORM),
        NAMED(VK_FORMAT_G16_B16R16_2PLANE_444_UNORM),
        NAMED(VK_FORMAT_A4R4G4B4_UNORM_PACK16),
        NAMED(VK_FORMAT_A4B4G4R4_UNORM_PACK16),
        NAMED(VK_FORMAT_R16G16_S10_5_NV),
        {1000470000, "VK_FORMAT_A1B5G5R5_UNORM_PACK16_KHR"},
        {1000470001, "VK_FORMAT_A8_UNORM_KHR"},
        {185, "Unhandled VkFormat"},
        {-1, "Unhandled VkFormat"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(gfx_vk_format_name(static_cast<VkFormat>(c.value)), c.name) << c.value;
}

TEST(VulkanNames, DescriptorTypesAndImageLayoutsPrintTheirHeaderNames)
{
    // Both the KHR and NV acceleration-structure names are listed, so each must map to its own
    // spelling.
    const named_value descriptor_types[] = {
        NAMED(VK_DESCRIPTOR_TYPE_SAMPLER),
        NAMED(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT),
        NAMED(VK_DESCRIPTOR_TYPE_INLINE_UNIFORM_BLOCK),
        NAMED(VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR),
        NAMED(VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_NV),
        NAMED(VK_DESCRIPTOR_TYPE_MUTABLE_EXT),
        NAMED(VK_DESCRIPTOR_TYPE_SAMPLE_WEIGHT_IMAGE_QCOM),
        NAMED(VK_DESCRIPTOR_TYPE_BLOCK_MATCH_IMAGE_QCOM),
        {11, "Unhandled VkDescriptorType"},
        {1000440002, "Unhandled VkDescriptorType"},
    };
    for (const auto& c : descriptor_types)
        EXPECT_STREQ(gfx_vk_descriptor_type_name(static_cast<VkDescriptorType>(c.value)), c.name) << c.value;

    // The two literals cover encode layouts the installed headers lack. 9 and 1000164002 probe
    // gaps next to known layouts.
    const named_value layouts[] = {
        NAMED(VK_IMAGE_LAYOUT_UNDEFINED),
        NAMED(VK_IMAGE_LAYOUT_PREINITIALIZED),
        NAMED(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
        NAMED(VK_IMAGE_LAYOUT_VIDEO_DECODE_DST_KHR),
        NAMED(VK_IMAGE_LAYOUT_VIDEO_DECODE_DPB_KHR),
        NAMED(VK_IMAGE_LAYOUT_SHARED_PRESENT_KHR),
        NAMED(VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL),
        NAMED(VK_IMAGE_LAYOUT_FRAGMENT_SHADING_RATE_ATTACHMENT_OPTIMAL_KHR),
        NAMED(VK_IMAGE_LAYOUT_FRAGMENT_DENSITY_MAP_OPTIMAL_EXT),
        NAMED(VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL),
        NAMED(VK_IMAGE_LAYOUT_STENCIL_READ_ONLY_OPTIMAL),
        {1000299000, "VK_IMAGE_LAYOUT_VIDEO_ENCODE_DST_KHR"},
        {1000299002, "VK_IMAGE_LAYOUT_VIDEO_ENCODE_DPB_KHR"},
        NAMED(VK_IMAGE_LAYOUT_READ_ONLY_OPTIMAL),
        NAMED(VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL),
        NAMED(VK_IMAGE_LAYOUT_ATTACHMENT_FEEDBACK_LOOP_OPTIMAL_EXT),
        {9, "Unhandled VkImageLayout"},
        {1000164002, "Unhandled VkImageLayout"},
    };
    for (const auto& c : layouts)
        EXPECT_STREQ(gfx_vk_image_layout_name(static_cast<VkImageLayout>(c.value)), c.name) << c.value;
}

TEST(VulkanNames, BitSetsJoinTheirNamesFromTheLowestBit)
{
    struct {
        std::uint32_t value;
        std::string transforms;
    } const transforms[] = {
        {0x3, "VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR|VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR"},
        {0x100, "VK_SURFACE_TRANSFORM_INHERIT_BIT_KHR"},
        {0x200, "Unhandled VkSurfaceTransformFlagBitsKHR"},
        {0x80000081,
         "VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR|VK_SURFACE_TRANSFORM_HORIZONTAL_MIRROR_ROTATE_270_BIT_KHR|"
         "Unhandled VkSurfaceTransformFlagBitsKHR"},
        {0, "VkSurfaceTransformFlagsKHR(0)"},
    };
    // 0x80000081 has bits 0, 7 and 31 set, giving identity, then horizontal-mirror-rotate-270,
    // then one unhandled text for bit 31, in that order.
    for (const auto& c : transforms)
        EXPECT_EQ(gfx_vk_surface_transform_text(c.value), c.transforms) << std::hex << c.value;

    struct {
        std::uint32_t value;
        std::string flags;
    } const queues[] = {
        {0x7, "VK_QUEUE_GRAPHICS_BIT|VK_QUEUE_COMPUTE_BIT|VK_QUEUE_TRANSFER_BIT"},
        {0x168, "VK_QUEUE_SPARSE_BINDING_BIT|VK_QUEUE_VIDEO_DECODE_BIT_KHR|VK_QUEUE_VIDEO_ENCODE_BIT_KHR|"
                "VK_QUEUE_OPTICAL_FLOW_BIT_NV"},
        {0x90, "VK_QUEUE_PROTECTED_BIT|Unhandled VkQueueFlagBits"},
        {0, "VkQueueFlags(0)"},
    };
    // 0x168 has bits 3, 5, 6 and 8 set, giving four names from the lowest bit up. 0x90 puts the
    // protected bit (0x10) before the unknown 0x80.
    for (const auto& c : queues)
        EXPECT_EQ(gfx_vk_queue_flags_text(c.value), c.flags) << std::hex << c.value;

    // Each value is read as both heap flags and property flags, because the same bit has a
    // different meaning in the two types.
    struct {
        std::uint32_t value;
        std::string heap, property;
    } const memory[] = {
        {0x1, "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT", "VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT"},
        {0x3, "VK_MEMORY_HEAP_DEVICE_LOCAL_BIT|VK_MEMORY_HEAP_MULTI_INSTANCE_BIT",
         "VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT|VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT"},
        {0x104, "Unhandled VkMemoryHeapFlagBits|Unhandled VkMemoryHeapFlagBits",
         "VK_MEMORY_PROPERTY_HOST_COHERENT_BIT|VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV"},
        {0x1c0, "Unhandled VkMemoryHeapFlagBits|Unhandled VkMemoryHeapFlagBits|Unhandled VkMemoryHeapFlagBits",
         "VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD|VK_MEMORY_PROPERTY_DEVICE_UNCACHED_BIT_AMD|"
         "VK_MEMORY_PROPERTY_RDMA_CAPABLE_BIT_NV"},
        {0x206, "VK_MEMORY_HEAP_MULTI_INSTANCE_BIT|Unhandled VkMemoryHeapFlagBits|Unhandled VkMemoryHeapFlagBits",
         "VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT|VK_MEMORY_PROPERTY_HOST_COHERENT_BIT|Unhandled "
         "VkMemoryPropertyFlagBits"},
        {0, "VkMemoryHeapFlags(0)", "VkMemoryPropertyFlags(0)"},
    };
    // 0x206 has bits 1, 2 and 9 set. As heap flags, bit 1 is multi-instance and bits 2 and 9 each
    // add their own unhandled text. As property flags, bits 1 and 2 are host-visible and
    // host-coherent, and only bit 9 is unhandled.
    for (const auto& c : memory) {
        EXPECT_EQ(gfx_vk_memory_heap_flags_text(c.value), c.heap) << std::hex << c.value;
        EXPECT_EQ(gfx_vk_memory_property_flags_text(c.value), c.property) << std::hex << c.value;
    }
}

TEST(VulkanNames, PrimitiveTypes)
{
    const char* names[] = {"points",         "lines",        "line_strip", "triangles",
                           "triangle_strip", "triangle_fan", "quads",      "quad_strip"};
    // The names array is indexed by type, so its order must follow the primitive type numbering.
    for (std::uint32_t type = 0; type < 8; ++type)
        EXPECT_STREQ(gfx_vk_primitive_type_name(type), names[type]) << type;
}

TEST(VulkanNamesDeathTest, AnUnknownPrimitiveTypeEndsTheRun)
{
    // EXPECT_DEATH runs the call in a child process. The pattern expects the abort banner, then a
    // line that names the rejected value 8.
    EXPECT_DEATH(gfx_vk_primitive_type_name(8), "gfx_abort called\nUnknown primitive type 8");
}

} // namespace
