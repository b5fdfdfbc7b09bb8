#pragma once
// Compiled variants of a shader module: a graphics variant keeps one pipeline
// set per vertex layout of its instance; a compute variant has its one
// compute pipeline, made with the variant. Variants are made by the module's
// build jobs and live as long as the module.
//
// Threads: made on a build job; read on any thread afterwards (the pipeline
// sets lock their own tables).
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/utils/UTL_small_vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class gfx_vk_logical_device;

// The variant table's key: the instance index and the specialization-constant values.
struct gfx_vk_variant_key {
    std::uint64_t instance_index = 0;
    std::vector<int> spec_constants;

    friend bool operator==(const gfx_vk_variant_key&, const gfx_vk_variant_key&) = default;
};

// FNV-1a of the index's 8 bytes, then each value's 4 bytes mixed in
// (little-endian throughout).
std::uint64_t gfx_pipeline_key_hash(const gfx_vk_variant_key& key);

struct gfx_vk_variant_key_hash {
    std::size_t operator()(const gfx_vk_variant_key& key) const
    {
        return static_cast<std::size_t>(gfx_pipeline_key_hash(key));
    }
};

// The Vulkan pipeline layout of an instance's descriptor layout.
VkPipelineLayout gfx_vk_pipeline_layout_of(gfx_descriptor_set_layout* layout);

class gfx_vk_shader : public gfx_shader {
public:
    using gfx_shader::gfx_shader;

    // Vertex layouts, pipeline tables and pipelines, all or one owner's.
    virtual std::uint64_t count_vertex_layouts() const = 0;
    virtual std::uint64_t count_tables() const = 0;
    virtual std::uint64_t count_pipelines(std::optional<std::uintptr_t> owner) const = 0;

    // The module's instance the variant was made from: its descriptor layout
    // and update templates. None for a variant made without one (tests).
    const gfx_shader_instance* get_instance() const { return m_instance; }
    // Set by the module before the variant is published.
    void set_instance(const gfx_shader_instance* instance) { m_instance = instance; }

private:
    const gfx_shader_instance* m_instance = nullptr;
};

class gfx_vk_graphics_shader : public gfx_vk_shader {
public:
    // One per graphics primitive of the instance.
    struct vertex_layout_entry {
        VkShaderModule vertex = VK_NULL_HANDLE;
        std::uint32_t vertex_id = 0;
        VkShaderModule fragment = VK_NULL_HANDLE;
        std::uint32_t fragment_id = 0;
        std::uint32_t layout_word = 0;
        gfx_vk_pipeline_set* pipelines = nullptr; // owned by the shader, maybe shared by entries
    };

    // Gives each entry its pipeline set; entries equal in both modules and
    // the layout word share one.
    gfx_vk_graphics_shader(gfx_vk_logical_device* device, gfx_shader_module* module,
                           std::vector<vertex_layout_entry> entries, std::uint32_t streaming_set_word,
                           const gfx_shader_variant_key& key, VkPipelineCache cache, VkPipelineLayout layout);

    std::uint32_t get_vertex_layout() const override { return m_entries[0].layout_word; }
    std::uint64_t count_vertex_layouts() const override { return m_entries.size(); }
    std::uint64_t count_tables() const override;
    std::uint64_t count_pipelines(std::optional<std::uintptr_t> owner) const override;

    const std::vector<vertex_layout_entry>& entries() const { return m_entries; }
    // The first entry made for exactly that layout word, else the last entry
    // that takes any layout (word 0); else -1 after the miss report (the
    // caller ends the process).
    int find_vertex_layout(std::uint32_t layout_word) const;

private:
    std::vector<vertex_layout_entry> m_entries;
    std::vector<std::unique_ptr<gfx_vk_pipeline_set>> m_sets;
};

class gfx_vk_compute_shader : public gfx_vk_shader {
public:
    // Creates the compute pipeline through the cache, specialized by the
    // key's constants; failure is fatal. The key is kept for crash reports.
    gfx_vk_compute_shader(gfx_vk_logical_device* device, gfx_shader_module* module, VkShaderModule compute,
                          std::uint32_t compute_id, const std::array<std::uint32_t, 3>& workgroup_size,
                          const gfx_shader_variant_key& key, VkPipelineCache cache, VkPipelineLayout layout);
    ~gfx_vk_compute_shader() override;

    std::uint32_t get_vertex_layout() const override { return 0; }
    std::uint64_t count_vertex_layouts() const override { return 1; }
    std::uint64_t count_tables() const override { return 0; }
    std::uint64_t count_pipelines(std::optional<std::uintptr_t>) const override { return 1; }

    VkPipeline get_pipeline() const { return m_pipeline; }
    VkPipelineLayout get_pipeline_layout() const { return m_layout; }
    std::uint32_t get_compute_id() const { return m_compute_id; }
    // The switch values and specialization constants the variant was made with.
    const gfx_shader_variant_key& key() const { return m_key; }

private:
    gfx_vk_logical_device* m_device;
    std::uint32_t m_compute_id;
    gfx_shader_variant_key m_key;
    VkPipelineLayout m_layout;
    VkPipeline m_pipeline = VK_NULL_HANDLE;
};
