#pragma once
// A tiny draw for GPU tests: three vertices {x, y, r, g, b, a} (floats,
// 24 bytes each) read from a vertex buffer are drawn as one triangle into a
// 4 x 4 RGBA8 image (shaders/colour.vert and colour.frag), which is then
// copied back to the host. Recorded and submitted with plain Vulkan calls on
// the given queue, so that buffers of the backend can be checked as the GPU
// sees them. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_render_pass.h"

#include <cstdint>
#include <span>
#include <vector>

// A graphics pipeline of the backend's create info for a pass's target key,
// from two SPIR-V stages, with the given layout (none: a layout without
// sets). Test thread only.
class vk_test_pipeline {
public:
    vk_test_pipeline(VkDevice device, const gfx_rendering_pipeline_info& target, std::uint32_t state_word,
                     std::span<const std::uint32_t> vertex, std::span<const std::uint32_t> fragment,
                     std::uint32_t layout_word, VkPipelineLayout layout = VK_NULL_HANDLE);
    ~vk_test_pipeline();
    vk_test_pipeline(const vk_test_pipeline&) = delete;
    vk_test_pipeline& operator=(const vk_test_pipeline&) = delete;

    // Binds the pipeline and sets its dynamic state for a target of the size.
    void bind(VkCommandBuffer commands, std::uint32_t width, std::uint32_t height) const;
    VkPipelineLayout layout() const { return m_layout; }

private:
    VkShaderModule module(std::span<const std::uint32_t> code);

    VkDevice m_device;
    bool m_owns_layout = false;
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkShaderModule m_vertex = VK_NULL_HANDLE;
    VkShaderModule m_fragment = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
};

class vk_test_triangle_draw {
public:
    static constexpr std::uint32_t extent = 4;
    static constexpr std::uint32_t vertex_stride = 24;

    vk_test_triangle_draw(VkPhysicalDevice physical_device, VkDevice device, VkQueue queue, std::uint32_t family);
    ~vk_test_triangle_draw();
    vk_test_triangle_draw(const vk_test_triangle_draw&) = delete;
    vk_test_triangle_draw& operator=(const vk_test_triangle_draw&) = delete;

    // Clears the image to 0, draws the triangle whose vertices start at
    // `offset` in `vertices`, waits for the GPU and returns the pixels
    // (RGBA8 words, row by row).
    std::vector<std::uint32_t> draw(VkBuffer vertices, VkDeviceSize offset);

private:
    std::uint32_t memory_type(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const;

    VkPhysicalDevice m_physical_device;
    VkDevice m_device;
    VkQueue m_queue;
    VkImage m_image = VK_NULL_HANDLE;
    VkDeviceMemory m_image_memory = VK_NULL_HANDLE;
    VkImageView m_view = VK_NULL_HANDLE;
    VkRenderPass m_render_pass = VK_NULL_HANDLE;
    VkFramebuffer m_framebuffer = VK_NULL_HANDLE;
    VkShaderModule m_shaders[2] = {};
    VkPipelineLayout m_layout = VK_NULL_HANDLE;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
    VkBuffer m_readback = VK_NULL_HANDLE;
    VkDeviceMemory m_readback_memory = VK_NULL_HANDLE;
    void* m_readback_data = nullptr;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkFence m_fence = VK_NULL_HANDLE;
};
