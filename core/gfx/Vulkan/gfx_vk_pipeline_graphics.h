#pragma once
// Graphics pipelines: the Vulkan pipelines of one vertex layout of a shader
// variant, one table per class of compatible render targets, each mapping a
// canonical 8-byte key to its VkPipeline. Build tasks on pool threads create
// the pipelines ahead of use through the module's pipeline cache; the drawing
// path only looks them up. Pipelines use dynamic rendering.
//
// Threads: queue_pipelines runs on the module's build jobs; build tasks run
// on pool threads and insert under the set's writer lock; lookup and the
// counts take the reader lock and may run on any thread at any time. The
// pure conversions below may be called anywhere.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_graphics_pipeline.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/thread/UTL_continuation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class gfx_vk_logical_device;
class gfx_shader_module;
class UTL_named_var;
struct gfx_shader_variant_key;

// One 32-bit word: readers count up unless a writer holds 0x80000000; a
// writer swaps 0 for 0x80000000. Both spin 101 times, then yield and retry.
class gfx_vk_rw_spin_lock {
public:
    void lock_shared();
    void unlock_shared() { m_word.fetch_sub(1, std::memory_order_release); }
    void lock();
    void unlock() { m_word.store(0, std::memory_order_release); }

private:
    std::atomic<std::uint32_t> m_word{0};
};

// The vertex input of a layout word (component counts) and a formats word
// (4 bits per slot, 0 float32, else 16-bit signed normalised). Slots 0-4 feed
// locations 0, 1, 2, 6 and 7; one binding when any slot is fed.
struct gfx_vk_vertex_input {
    std::array<VkVertexInputAttributeDescription, 5> attributes{};
    std::uint32_t attribute_count = 0;
    VkVertexInputBindingDescription binding{};
    bool has_binding = false;
};
// A count above 4 is fatal ("Components out of range").
gfx_vk_vertex_input gfx_vk_make_vertex_input(std::uint32_t layout_word, std::uint32_t formats_word);

// Quads and quad strips are fatal ("Unknown primitive topology type").
VkPrimitiveTopology gfx_vk_primitive_topology(std::uint32_t primitive);

// The key one pipeline serves for the target: adapted to the target, and with
// extended dynamic state also without depth and stencil and with the
// primitive reduced to its topology class.
gfx_graphics_pipeline_desc gfx_vk_canonical_key(const gfx_graphics_pipeline_desc& desc,
                                                const gfx_rendering_pipeline_info& target, std::uint32_t layout_word,
                                                bool extended_dynamic_state);

// The dynamic states of every graphics pipeline.
std::vector<VkDynamicState> gfx_vk_dynamic_states(bool extended_dynamic_state);

// The dynamic-rendering formats of a target (zero colour bytes skipped). A
// format that cannot be rendered to is fatal.
struct gfx_vk_rendering_formats {
    std::array<VkFormat, 6> color{};
    std::uint32_t color_count = 0;
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkFormat stencil = VK_FORMAT_UNDEFINED;
};
gfx_vk_rendering_formats gfx_vk_make_rendering_formats(const gfx_rendering_pipeline_info& target);

// What a graphics pipeline is made of apart from its key and target.
struct gfx_vk_pipeline_sources {
    VkPipelineCache cache = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    const char* entry_point = "main";
    const VkSpecializationInfo* specialization = nullptr;
    std::uint32_t layout_word = 0; // vertex component counts
};

// The device facts a create info depends on.
struct gfx_vk_pipeline_device_facts {
    bool extended_dynamic_state = false;
    bool descriptor_buffers = false;
    bool viewport_array = false;
    bool depth_clamp = false;
};

// Every structure of one VkGraphicsPipelineCreateInfo, pointing into itself
// (not copyable). Conversion failures are fatal.
struct gfx_vk_graphics_pipeline_info {
    gfx_vk_graphics_pipeline_info(const gfx_vk_pipeline_sources& sources, const gfx_vk_pipeline_device_facts& facts,
                                  const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& target);
    gfx_vk_graphics_pipeline_info(const gfx_vk_graphics_pipeline_info&) = delete;
    gfx_vk_graphics_pipeline_info& operator=(const gfx_vk_graphics_pipeline_info&) = delete;

    gfx_vk_rendering_formats formats;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    gfx_vk_vertex_input vertex_input;
    VkPipelineVertexInputStateCreateInfo vertex_input_state{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo input_assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo rasterization{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    VkPipelineDepthStencilStateCreateInfo depth_stencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    std::array<VkPipelineColorBlendAttachmentState, 6> blend_attachments{};
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    std::vector<VkDynamicState> dynamic_states;
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    VkGraphicsPipelineCreateInfo create_info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
};

// The pipelines of one vertex layout of a graphics variant (entries with the
// same vertex and fragment modules and layout word share one).
class gfx_vk_pipeline_set {
public:
    // The key's switch values and specialization constants are kept for the
    // miss report; the constants specialize every pipeline.
    gfx_vk_pipeline_set(gfx_vk_logical_device* device, gfx_shader_module* module, const gfx_vk_pipeline_sources& sources,
                        const gfx_shader_variant_key& key);
    // Destroys the set's pipelines; no build task of it may still run.
    ~gfx_vk_pipeline_set();
    gfx_vk_pipeline_set(const gfx_vk_pipeline_set&) = delete;
    gfx_vk_pipeline_set& operator=(const gfx_vk_pipeline_set&) = delete;

    gfx_graphics_pipeline_desc canonical_key(const gfx_graphics_pipeline_desc& desc,
                                             const gfx_rendering_pipeline_info& target) const;
    // Queues the keys that no table holds yet, one build task per class of
    // compatible targets, each holding a unit of `group`. Returns at once.
    void queue_pipelines(std::uintptr_t owner, std::span<const gfx_graphics_pipeline_desc> pipelines,
                         std::span<const gfx_rendering_pipeline_info> targets, UTL_continuation_group* group);
    // The ready pipeline for the key on the target, or VK_NULL_HANDLE after
    // the miss report (the caller ends the process).
    VkPipeline lookup(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& target);
    // "Entries: " and each switch value with ", ", then ". Specs: " and each
    // specialization constant with ", ".
    std::string describe_specialization() const;
    // The key's switch values and specialization constants.
    const std::vector<int>& specializations() const { return m_specializations; }
    const std::vector<int>& spec_constants() const { return m_spec_constants; }

    std::uint64_t count_tables() const;
    // All pipelines, or those a request of `owner` made.
    std::uint64_t count_pipelines(std::optional<std::uintptr_t> owner) const;

    std::uint32_t get_layout_word() const { return m_sources.layout_word; }
    VkShaderModule get_vertex_module() const { return m_sources.vertex; }
    VkPipelineLayout get_pipeline_layout() const { return m_sources.layout; }
    VkShaderModule get_fragment_module() const { return m_sources.fragment; }

private:
    struct key_hash {
        std::size_t operator()(const gfx_graphics_pipeline_desc& key) const;
    };
    struct pending_entry {
        gfx_graphics_pipeline_desc key;
        gfx_graphics_pipeline_desc desc;
    };
    struct table {
        gfx_rendering_pipeline_info target;
        std::unordered_map<gfx_graphics_pipeline_desc, VkPipeline, key_hash> pipelines;
        std::unordered_map<gfx_graphics_pipeline_desc, std::uintptr_t, key_hash> owners;
        std::vector<gfx_graphics_pipeline_desc> order; // keys in insertion order
    };

    table* find_table(const gfx_rendering_pipeline_info& target) const;
    VkPipeline create_pipeline(const gfx_graphics_pipeline_desc& desc, const gfx_rendering_pipeline_info& target) const;
    void build(table* class_table, std::vector<pending_entry> pending, std::uintptr_t owner);

    gfx_vk_logical_device* m_device;
    gfx_shader_module* m_module;
    UTL_named_var& m_counter;
    gfx_vk_pipeline_sources m_sources;
    gfx_vk_pipeline_device_facts m_facts;
    std::vector<int> m_specializations;
    std::vector<int> m_spec_constants;
    std::vector<std::uint32_t> m_spec_values;
    std::vector<VkSpecializationMapEntry> m_spec_entries;
    VkSpecializationInfo m_spec_info{};
    mutable gfx_vk_rw_spin_lock m_lock;
    std::vector<std::unique_ptr<table>> m_tables;
};
