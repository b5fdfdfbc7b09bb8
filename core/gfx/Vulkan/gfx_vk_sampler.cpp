/*
 * Turns a backend-neutral sampler description into a VkSamplerCreateInfo, checks that a linear
 * filter suits a texture's format, and builds the VkSampler that the class owns until destruction.
 * Filter and edge codes go through two small switch helpers. When the device uses descriptor
 * buffers, the constructor also fetches the sampler's descriptor bytes once, so later copies need
 * no driver call.
 */
#include "core/gfx/Vulkan/gfx_vk_sampler.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_fatal.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_sampler";

// Codes 1 and 2 both give a linear filter, since they differ only in how mip levels blend, and the
// create info sets that separately.
VkFilter filter_of(std::uint32_t mode)
{
    switch (mode) {
    case 0:
        return VK_FILTER_NEAREST;
    case 1:
    case 2:
        return VK_FILTER_LINEAR;
    default:
        gfx_assert_msg("0", source_name, __LINE__, "Unknown mip mode");
    }
}

// Edge codes 0, 1 and 2 map in that order onto the three address modes.
VkSamplerAddressMode edge_of(std::uint32_t edge)
{
    switch (edge) {
    case 0:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case 1:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case 2:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default:
        gfx_assert_msg("0", source_name, __LINE__, "Unknown sampler edge");
    }
}

} // namespace

VkSamplerCreateInfo gfx_vk_sampler_create_info(const gfx_sampler_desc& desc)
{
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = filter_of(desc.mag_filter);
    info.minFilter = filter_of(desc.min_filter);
    // Only min filter 2 blends between mip levels; e.g. min filter 1 samples linearly within a
    // level but picks the nearest level.
    info.mipmapMode = desc.min_filter == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = edge_of(desc.edge_u);
    info.addressModeV = edge_of(desc.edge_v);
    info.addressModeW = edge_of(desc.edge_w);
    info.mipLodBias = 0.0f;
    info.compareEnable = desc.compare == 1 ? VK_TRUE : VK_FALSE;
    // The compare op is set for any nonzero compare mode, but only mode 1 turns comparison on, so
    // for other nonzero modes the op has no effect.
    info.compareOp = desc.compare != 0 ? VK_COMPARE_OP_GREATER_OR_EQUAL : VK_COMPARE_OP_NEVER;
    info.maxAnisotropy = desc.max_anisotropy;
    // A maximum of 1.0 or less turns anisotropic filtering off; e.g. 16.0 enables it with that
    // limit.
    info.anisotropyEnable = desc.max_anisotropy > 1.0f ? VK_TRUE : VK_FALSE;
    info.minLod = desc.min_lod;
    info.maxLod = desc.max_lod;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

void gfx_vk_check_linear_sampling(const gfx_format_info& format_info, const gfx_sampler_desc& desc)
{
    // Nearest filtering on both axes works for any format, so only a linear min or mag filter
    // needs the capability.
    if (desc.min_filter == 0 && desc.mag_filter == 0)
        return;
    if (!(format_info.capabilities & gfx_texture_capability::sampling_linear))
        gfx_assert_msg("format_info.capabilities & gfx_texture_capability::sampling_linear", source_name, __LINE__,
                       "Texture created with format %s and a linear sampler, but format doesn't support linear "
                       "sampling",
                       gfx_render_surface_format_name(format_info.format));
}

gfx_vk_sampler::gfx_vk_sampler(gfx_vk_logical_device& vk_device, const gfx_sampler_desc& desc)
    : gfx_sampler(&vk_device, desc), m_device(vk_device.get_device())
{
    VkSamplerCreateInfo info = gfx_vk_sampler_create_info(desc);
    gfx_vk_logical_device* device = &vk_device;
    gfx_vk_check_result(vkCreateSampler(device->get_device(), &info, g_vk_allocation_callbacks, &m_sampler));
    // The buffer size comes from the physical device's descriptor-buffer properties, so it matches
    // what vkGetDescriptorEXT writes.
    if (device->uses_descriptor_buffers()) {
        const std::size_t size = device->get_physical_device_vk().descriptor_buffer_properties().samplerDescriptorSize;
        m_descriptor = std::make_unique<std::uint8_t[]>(size);
        VkDescriptorGetInfoEXT get{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
        get.type = VK_DESCRIPTOR_TYPE_SAMPLER;
        // pSampler points at m_sampler, so this must run after vkCreateSampler has filled the
        // handle.
        get.data.pSampler = &m_sampler;
        vkGetDescriptorEXT(m_device, &get, size, m_descriptor.get());
    }
}

gfx_vk_sampler::~gfx_vk_sampler()
{
    vkDestroySampler(m_device, m_sampler, g_vk_allocation_callbacks);
}
