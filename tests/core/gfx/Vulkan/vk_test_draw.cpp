/*
 * Builds two raw Vulkan helpers for tests that draw without the backend's command buffers.
 * vk_test_triangle_draw makes, in its constructor, a square RGBA8 colour image with its view, a
 * render pass and framebuffer, a pipeline from the colour shaders, a mapped readback buffer, a
 * command pool and a fence. Each draw() then records one triangle from the caller's vertex buffer,
 * copies the image into the readback buffer, submits, waits on the fence and returns the pixels as
 * words. vk_test_pipeline builds a graphics pipeline from given SPIR-V through
 * gfx_vk_graphics_pipeline_info and sets its dynamic state in bind(). A failed Vulkan call is
 * recorded with EXPECT and construction goes on, so one failure can be followed by more.
 */
#include "core/gfx/Vulkan/vk_test_draw.h"

#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "support/test_shaders.h"

#include <gtest/gtest.h>

#include <cstring>

// The creation order matters: the view needs the bound image, the framebuffer needs the view and
// pass, and the pipeline needs the shaders, layout and pass.
vk_test_triangle_draw::vk_test_triangle_draw(VkPhysicalDevice physical_device, VkDevice device, VkQueue queue,
                                             std::uint32_t family)
    : m_physical_device(physical_device), m_device(device), m_queue(queue)
{
    // The usage allows both steps of draw(): the pass renders into the image and the copy
    // afterwards reads from it.
    VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {extent, extent, 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    EXPECT_EQ(vkCreateImage(device, &image, nullptr, &m_image), VK_SUCCESS);
    VkMemoryRequirements image_needs{};
    vkGetImageMemoryRequirements(device, m_image, &image_needs);
    VkMemoryAllocateInfo image_memory{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    image_memory.allocationSize = image_needs.size;
    // A wanted mask of 0 accepts the first memory type the image allows, whatever its properties.
    image_memory.memoryTypeIndex = memory_type(image_needs.memoryTypeBits, 0);
    EXPECT_EQ(vkAllocateMemory(device, &image_memory, nullptr, &m_image_memory), VK_SUCCESS);
    vkBindImageMemory(device, m_image, m_image_memory, 0);

    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = m_image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = image.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    EXPECT_EQ(vkCreateImageView(device, &view, nullptr, &m_view), VK_SUCCESS);

    VkAttachmentDescription attachment{};
    attachment.format = image.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    // The clear load op makes each draw start from the clear value, and the undefined initial
    // layout drops what the last draw left. The final layout is the one vkCmdCopyImageToBuffer in
    // draw() names, so the copy needs no barrier of its own.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    // Makes the pass's colour writes visible to the transfer read of the copy recorded after the
    // pass ends; without it the copy could read the image before the triangle lands.
    VkSubpassDependency to_copy{};
    to_copy.srcSubpass = 0;
    to_copy.dstSubpass = VK_SUBPASS_EXTERNAL;
    to_copy.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    to_copy.dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    to_copy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    pass.attachmentCount = 1;
    pass.pAttachments = &attachment;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = 1;
    pass.pDependencies = &to_copy;
    EXPECT_EQ(vkCreateRenderPass(device, &pass, nullptr, &m_render_pass), VK_SUCCESS);

    VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebuffer.renderPass = m_render_pass;
    framebuffer.attachmentCount = 1;
    framebuffer.pAttachments = &m_view;
    framebuffer.width = extent;
    framebuffer.height = extent;
    framebuffer.layers = 1;
    EXPECT_EQ(vkCreateFramebuffer(device, &framebuffer, nullptr, &m_framebuffer), VK_SUCCESS);

    // codeSize is in bytes while the code is a vector of 32-bit words, hence the factor of 4.
    const std::vector<std::uint32_t> code[2] = {test_shader_code("colour.vert"), test_shader_code("colour.frag")};
    for (int i = 0; i < 2; ++i) {
        VkShaderModuleCreateInfo module{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        module.codeSize = code[i].size() * 4;
        module.pCode = code[i].data();
        EXPECT_EQ(vkCreateShaderModule(device, &module, nullptr, &m_shaders[i]), VK_SUCCESS);
    }
    VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    // The layout has no sets and no push constants, so this pipeline can bind no resources.
    EXPECT_EQ(vkCreatePipelineLayout(device, &layout, nullptr, &m_layout), VK_SUCCESS);

    VkPipelineShaderStageCreateInfo stages[2]{{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                              {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = m_shaders[0];
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = m_shaders[1];
    stages[1].pName = "main";
    // One binding read per vertex: location 0 takes two floats at offset 0 and location 1 takes
    // four floats at offset 8, so 24 bytes of each vertex are read.
    VkVertexInputBindingDescription binding{0, vertex_stride, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attributes[2] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                       {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8}};
    VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 2;
    input.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Viewport and scissor are baked into the pipeline and cover the whole image, unlike
    // vk_test_pipeline, which sets them in bind().
    VkViewport viewport{0, 0, float(extent), float(extent), 0, 1};
    VkRect2D scissor{{0, 0}, {extent, extent}};
    VkPipelineViewportStateCreateInfo viewports{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewports.viewportCount = 1;
    viewports.pViewports = &viewport;
    viewports.scissorCount = 1;
    viewports.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend{};
    // The mask writes all four channels; blendEnable stays zero, so fragments replace what the
    // clear left.
    blend.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    VkGraphicsPipelineCreateInfo pipeline{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    pipeline.stageCount = 2;
    pipeline.pStages = stages;
    pipeline.pVertexInputState = &input;
    pipeline.pInputAssemblyState = &assembly;
    pipeline.pViewportState = &viewports;
    pipeline.pRasterizationState = &raster;
    pipeline.pMultisampleState = &multisample;
    pipeline.pColorBlendState = &blending;
    pipeline.layout = m_layout;
    pipeline.renderPass = m_render_pass;
    EXPECT_EQ(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &pipeline, nullptr, &m_pipeline), VK_SUCCESS);

    VkBufferCreateInfo readback{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // One 4-byte RGBA8 texel per pixel, tightly packed to match the copy region's zero row length
    // and height: an extent of 64 gives 64 * 64 * 4 = 16384 bytes.
    readback.size = extent * extent * 4;
    readback.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    EXPECT_EQ(vkCreateBuffer(device, &readback, nullptr, &m_readback), VK_SUCCESS);
    VkMemoryRequirements readback_needs{};
    vkGetBufferMemoryRequirements(device, m_readback, &readback_needs);
    VkMemoryAllocateInfo readback_memory{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    readback_memory.allocationSize = readback_needs.size;
    // Host-coherent memory lets draw() read the mapping right after the fence wait with no
    // invalidate call.
    readback_memory.memoryTypeIndex = memory_type(
            readback_needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    EXPECT_EQ(vkAllocateMemory(device, &readback_memory, nullptr, &m_readback_memory), VK_SUCCESS);
    vkBindBufferMemory(device, m_readback, m_readback_memory, 0);
    // The memory stays mapped for the object's life; vkFreeMemory in the destructor unmaps it.
    vkMapMemory(device, m_readback_memory, 0, VK_WHOLE_SIZE, 0, &m_readback_data);

    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // draw() allocates and frees one command buffer per call from this pool.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = family;
    EXPECT_EQ(vkCreateCommandPool(device, &pool, nullptr, &m_pool), VK_SUCCESS);
    // Made unsignalled, so the first wait in draw() waits for the first submit.
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    EXPECT_EQ(vkCreateFence(device, &fence, nullptr, &m_fence), VK_SUCCESS);
}

vk_test_triangle_draw::~vk_test_triangle_draw()
{
    // Waits for the GPU first so nothing still in flight uses the objects destroyed next; each
    // object is destroyed before what it was made from.
    vkDeviceWaitIdle(m_device);
    vkDestroyFence(m_device, m_fence, nullptr);
    vkDestroyCommandPool(m_device, m_pool, nullptr);
    vkDestroyBuffer(m_device, m_readback, nullptr);
    vkFreeMemory(m_device, m_readback_memory, nullptr);
    vkDestroyPipeline(m_device, m_pipeline, nullptr);
    vkDestroyPipelineLayout(m_device, m_layout, nullptr);
    for (VkShaderModule shader : m_shaders)
        vkDestroyShaderModule(m_device, shader, nullptr);
    vkDestroyFramebuffer(m_device, m_framebuffer, nullptr);
    vkDestroyRenderPass(m_device, m_render_pass, nullptr);
    vkDestroyImageView(m_device, m_view, nullptr);
    vkDestroyImage(m_device, m_image, nullptr);
    vkFreeMemory(m_device, m_image_memory, nullptr);
}

// Returns the lowest type index that the `allowed` bitmask permits and whose flags hold every bit
// of `wanted`. With allowed 0b0110, type 1 host-visible only and type 2 host-visible and coherent,
// asking for both returns 2. When no type fits it records a failure and returns 0.
std::uint32_t vk_test_triangle_draw::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags wanted) const
{
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(m_physical_device, &properties);
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type)
        if ((allowed & (1u << type)) && (properties.memoryTypes[type].propertyFlags & wanted) == wanted)
            return type;
    ADD_FAILURE() << "no memory type";
    return 0;
}

// The buffer must hold three vertices from `offset` in the layout the pipeline reads. The result
// holds extent * extent words, one packed RGBA8 pixel each, row by row from the top left.
std::vector<std::uint32_t> vk_test_triangle_draw::draw(VkBuffer vertices, VkDeviceSize offset)
{
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = m_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateCommandBuffers(m_device, &allocate, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    // A zeroed clear value clears the image to transparent black, so pixels outside the triangle
    // read 0.
    VkClearValue clear{};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = m_render_pass;
    pass.framebuffer = m_framebuffer;
    pass.renderArea = {{0, 0}, {extent, extent}};
    pass.clearValueCount = 1;
    pass.pClearValues = &clear;
    vkCmdBeginRenderPass(commands, &pass, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
    vkCmdBindVertexBuffers(commands, 0, 1, &vertices, &offset);
    vkCmdDraw(commands, 3, 1, 0, 0);
    vkCmdEndRenderPass(commands);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent, extent, 1};
    vkCmdCopyImageToBuffer(commands, m_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_readback, 1, &region);
    vkEndCommandBuffer(commands);

    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    EXPECT_EQ(vkQueueSubmit(m_queue, 1, &submit, m_fence), VK_SUCCESS);
    // Waits without a timeout, then resets the fence so the next draw() can submit with it again.
    EXPECT_EQ(vkWaitForFences(m_device, 1, &m_fence, VK_TRUE, UINT64_MAX), VK_SUCCESS);
    vkResetFences(m_device, 1, &m_fence);
    // Freeing is allowed here because the fence wait proved the GPU is done with the buffer.
    vkFreeCommandBuffers(m_device, m_pool, 1, &commands);

    std::vector<std::uint32_t> pixels(extent * extent);
    // The fence wait comes before this copy, so the mapped memory already holds the copied image.
    std::memcpy(pixels.data(), m_readback_data, pixels.size() * 4);
    return pixels;
}

vk_test_pipeline::vk_test_pipeline(VkDevice device, const gfx_rendering_pipeline_info& target,
                                   std::uint32_t state_word, std::span<const std::uint32_t> vertex,
                                   std::span<const std::uint32_t> fragment, std::uint32_t layout_word,
                                   VkPipelineLayout layout)
    : m_device(device), m_layout(layout)
{
    // Without a given layout it makes an empty one and owns it; a given layout stays the caller's
    // and must outlive this pipeline.
    if (!m_layout) {
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        EXPECT_EQ(vkCreatePipelineLayout(device, &layout_info, nullptr, &m_layout), VK_SUCCESS);
        m_owns_layout = true;
    }
    m_vertex = module(vertex);
    m_fragment = module(fragment);
    gfx_vk_pipeline_sources sources;
    sources.layout = m_layout;
    sources.vertex = m_vertex;
    sources.fragment = m_fragment;
    sources.layout_word = layout_word;
    // The create info comes from the backend's pipeline info with default device facts and the
    // pair {state_word, 0}, so the test pipeline follows the same creation path the backend uses.
    gfx_vk_graphics_pipeline_info info(sources, gfx_vk_pipeline_device_facts{}, {state_word, 0}, target);
    EXPECT_EQ(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info.create_info, nullptr, &m_pipeline),
              VK_SUCCESS);
}

vk_test_pipeline::~vk_test_pipeline()
{
    vkDestroyPipeline(m_device, m_pipeline, nullptr);
    vkDestroyShaderModule(m_device, m_vertex, nullptr);
    vkDestroyShaderModule(m_device, m_fragment, nullptr);
    // Only a layout made in the constructor is destroyed.
    if (m_owns_layout)
        vkDestroyPipelineLayout(m_device, m_layout, nullptr);
}

// Binds the pipeline and sets viewport and scissor to width by height with depth 0 to 1, stencil
// compare mask, reference and write mask to 0, and blend constants to zero.
void vk_test_pipeline::bind(VkCommandBuffer commands, std::uint32_t width, std::uint32_t height) const
{
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
    VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    vkCmdSetScissor(commands, 0, 1, &scissor);
    vkCmdSetStencilCompareMask(commands, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    vkCmdSetStencilWriteMask(commands, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    const float constants[4] = {};
    vkCmdSetBlendConstants(commands, constants);
}

// codeSize comes from size_bytes(), so a span of n words gives 4n bytes; a failed creation is
// recorded as a test failure.
VkShaderModule vk_test_pipeline::module(std::span<const std::uint32_t> code)
{
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = code.size_bytes();
    info.pCode = code.data();
    VkShaderModule made = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateShaderModule(m_device, &info, nullptr, &made), VK_SUCCESS);
    return made;
}
