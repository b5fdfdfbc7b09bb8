#pragma once
// A graphics shader of the backend for draws in GPU tests: one vertex-layout
// entry over the given SPIR-V stages, its pipelines built ahead through its
// pipeline set, so that draws reach it through the command executor and the
// draw-time binding. A module instance of the test's own may give it a
// descriptor layout (and update templates); without one the shader has an
// empty pipeline layout. The pipeline set needs a module for its counters
// and pipeline cache: the built-in "gstack" module stands in. Test thread
// only; needs a worker pool (pipelines are built on it, and the module's
// descriptor layouts are released on it).
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/thread/UTL_continuation.h"
#include "resources/shader_mapping_digests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

class vk_test_graphics_shader {
public:
    vk_test_graphics_shader(gfx_vk_logical_device& device, std::span<const std::uint32_t> vertex,
                            std::span<const std::uint32_t> fragment, std::uint32_t layout_word,
                            const gfx_shader_instance* instance = nullptr)
        : m_device(device)
    {
        gfx_shader_module_desc desc;
        desc.name = "gstack";
        std::memcpy(desc.mapping_hash.data(), k_shader_mapping_digest_gstack, 16);
        desc.specializations = {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                                {"FILTER_NAN", 2}};
        m_module = std::make_unique<gfx_vk_shader_module>(&device, desc, nullptr);

        VkPipelineLayout layout = VK_NULL_HANDLE;
        if (instance) {
            layout = gfx_vk_pipeline_layout_of(instance->layout.get());
        } else {
            VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
            EXPECT_EQ(vkCreatePipelineLayout(device.get_device(), &info, nullptr, &m_own_layout), VK_SUCCESS);
            layout = m_own_layout;
        }
        gfx_vk_graphics_shader::vertex_layout_entry entry;
        entry.vertex = make_module(vertex);
        entry.fragment = make_module(fragment);
        entry.layout_word = layout_word;
        m_shader = std::make_unique<gfx_vk_graphics_shader>(&device, m_module.get(), std::vector{entry}, 0,
                                                            gfx_shader_variant_key{}, m_module->get_pipeline_cache(),
                                                            layout);
        m_shader->set_instance(instance);
    }
    // The GPU must be done with the shader's pipelines. The module's
    // descriptor layouts go through the deferred release, which the test's
    // base settles.
    ~vk_test_graphics_shader()
    {
        m_shader.reset();
        for (VkShaderModule module : m_modules)
            vkDestroyShaderModule(m_device.get_device(), module, nullptr);
        if (m_own_layout != VK_NULL_HANDLE)
            vkDestroyPipelineLayout(m_device.get_device(), m_own_layout, nullptr);
        m_module.reset();
    }
    vk_test_graphics_shader(const vk_test_graphics_shader&) = delete;
    vk_test_graphics_shader& operator=(const vk_test_graphics_shader&) = delete;

    // Builds the keys' pipelines for the target and waits, helping, until they exist.
    void build(const std::vector<gfx_graphics_pipeline_desc>& keys, const gfx_rendering_pipeline_info& target)
    {
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        const std::vector<gfx_rendering_pipeline_info> targets{target};
        m_shader->entries()[0].pipelines->queue_pipelines(1, keys, targets, group.get());
        UTL_drain_until_group_done_and_release(std::move(group));
    }

    gfx_shader* get() const { return m_shader.get(); }

private:
    VkShaderModule make_module(std::span<const std::uint32_t> code)
    {
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = code.size_bytes();
        info.pCode = code.data();
        VkShaderModule made = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateShaderModule(m_device.get_device(), &info, nullptr, &made), VK_SUCCESS);
        m_modules.push_back(made);
        return made;
    }

    gfx_vk_logical_device& m_device;
    data_home m_home;
    std::unique_ptr<gfx_vk_shader_module> m_module;
    VkPipelineLayout m_own_layout = VK_NULL_HANDLE;
    std::vector<VkShaderModule> m_modules;
    std::unique_ptr<gfx_vk_graphics_shader> m_shader;
};
