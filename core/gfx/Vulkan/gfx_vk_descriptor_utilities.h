#pragma once
// The Vulkan side of a shader instance's descriptor layout: the binding
// kinds' Vulkan types, one VkDescriptorSetLayout per set that has bindings
// and the VkPipelineLayout over all of them. Two kinds derive from the
// common part: sets taken from descriptor pools (gfx_vk_descriptor_set_layout,
// gfx_vk_descriptor_set_pool.h) and sets written into descriptor buffers.
//
// Threads: a layout is made on the thread that builds its shader module and
// read on any thread afterwards; its Vulkan handles are destroyed on a worker
// once the GPU has finished the work submitted before the layout went.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_descriptor_set_layout.h"
#include "core/platform/UTL_spin_lock.h"
#include "core/utils/UTL_named_var.h"

#include <array>
#include <cstdint>
#include <memory>

class gfx_shader_module;
class gfx_vk_logical_device;

extern UTL_named_var gfx_vk_descriptors_num_descriptor_layouts; // "gfx/vulkan/descriptors/num_descriptor_layouts"
extern UTL_named_var gfx_vk_descriptors_num_pipeline_layouts;   // "gfx/vulkan/descriptors/num_pipeline_layouts"

// The process-wide lock under which the descriptor counters change, and one
// change of a counter under it.
UTL_spin_lock& gfx_vk_descriptor_statistics_lock();
void gfx_vk_descriptor_count(UTL_named_var& counter, float change);

// The Vulkan type of a binding kind (1 to 8); any other value is fatal:
// "Unknown descriptor type".
VkDescriptorType gfx_vk_descriptor_type(std::uint32_t kind);
// Stage bits 1 vertex, 2 fragment, 4 compute as Vulkan stage flags.
VkShaderStageFlags gfx_vk_descriptor_stages(std::uint8_t stage_bits);

// What a layout needs of the module it belongs to.
struct gfx_vk_layout_owner {
    std::uint32_t set_count = 0;
    std::uint32_t push_set = 0xFFFFFFFFu; // none
    VkPipelineBindPoint bind_point = VK_PIPELINE_BIND_POINT_GRAPHICS;

    static gfx_vk_layout_owner of(const gfx_shader_module& module);
};

// The layout's Vulkan objects. Shared by the layout and its descriptor pools
// (which allocate sets with the set layouts, also from a recycling job), so
// the handles go only when the last of them has.
struct gfx_vk_descriptor_layout_handles {
    VkDevice device = VK_NULL_HANDLE;
    std::array<VkDescriptorSetLayout, k_gfx_max_descriptor_sets> set_layouts{};
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;

    gfx_vk_descriptor_layout_handles() = default;
    ~gfx_vk_descriptor_layout_handles();
    gfx_vk_descriptor_layout_handles(const gfx_vk_descriptor_layout_handles&) = delete;
    gfx_vk_descriptor_layout_handles& operator=(const gfx_vk_descriptor_layout_handles&) = delete;
};

class gfx_vk_descriptor_layout : public gfx_descriptor_set_layout {
public:
    // Creates a VkDescriptorSetLayout for every set index below the owner's
    // set count that has bindings, and the pipeline layout, which takes the
    // device's empty set layout for every set without one.
    gfx_vk_descriptor_layout(gfx_vk_logical_device* device, const gfx_vk_layout_owner& owner,
                             const gfx_shader_layout_desc& desc, gfx_shader_module* module = nullptr);
    // Hands the Vulkan objects to a deferred release.
    ~gfx_vk_descriptor_layout() override;

    gfx_vk_logical_device* get_vk_device() const { return m_device; }
    const gfx_vk_layout_owner& owner() const { return m_owner; }
    VkPipelineLayout get_pipeline_layout() const { return m_handles->pipeline_layout; }
    // Null for a set index without bindings or beyond the set count.
    VkDescriptorSetLayout get_set_layout(std::uint32_t set) const { return m_handles->set_layouts[set]; }
    const std::shared_ptr<gfx_vk_descriptor_layout_handles>& handles() const { return m_handles; }
    // The set is the module's push set and the device pushes descriptors.
    bool is_push_set(std::uint32_t set) const;

private:
    gfx_vk_logical_device* m_device;
    gfx_vk_layout_owner m_owner;
    std::shared_ptr<gfx_vk_descriptor_layout_handles> m_handles;
};
