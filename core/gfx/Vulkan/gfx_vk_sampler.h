#pragma once
// The backend's sampler: one VkSampler made from a sampler description, and
// its descriptor bytes when the device writes descriptors into descriptor
// buffers. Samplers are shared through the device's sampler cache.
//
// Threads: made on any thread; destroyed by whichever thread drops the last
// reference (the cache keeps cached samplers for the device's lifetime).
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>
#include <memory>

class gfx_vk_logical_device;

// The create info of a description: filters (0 nearest, 1 and 2 linear;
// min filter 2 blends linearly between levels), edges (clamp to edge,
// repeat, mirrored repeat), no mip bias, comparison enabled only by compare
// mode 1 but greater-or-equal for every mode but 0, anisotropy on above 1,
// the level-of-detail range, an opaque white border. A filter or edge value
// above 2 is fatal ("Unknown mip mode", "Unknown sampler edge").
VkSamplerCreateInfo gfx_vk_sampler_create_info(const gfx_sampler_desc& desc);

// A linear filter asks for a format that can be sampled linearly; otherwise
// fatal: "Texture created with format %s and a linear sampler, but format
// doesn't support linear sampling". For images whose sampler the caller
// attaches itself (framebuffer attachments).
void gfx_vk_check_linear_sampling(const gfx_format_info& format_info, const gfx_sampler_desc& desc);

class gfx_vk_sampler : public gfx_sampler {
public:
    gfx_vk_sampler(gfx_vk_logical_device& device, const gfx_sampler_desc& desc);
    // Destroys the VkSampler at once: nothing holds a sampler the GPU uses
    // without holding a reference.
    ~gfx_vk_sampler() override;

    VkSampler get_sampler() const { return m_sampler; }
    // The sampler's descriptor for descriptor buffers; null without them.
    const std::uint8_t* descriptor() const { return m_descriptor.get(); }

private:
    VkDevice m_device;
    VkSampler m_sampler = VK_NULL_HANDLE;
    std::unique_ptr<std::uint8_t[]> m_descriptor;
};
