/*
 * Builds and counts compiled shader variants: a hash for the variant table key, a pipeline layout
 * lookup, graphics variants that give each vertex layout entry a pipeline set, and compute
 * variants that create their pipeline at once. Graphics entries with the same vertex module,
 * fragment module and layout word share one set. m_sets owns the sets while entries keep raw
 * pointers to them. find_vertex_layout resolves a draw's layout word to an entry and falls back to
 * an entry taking any layout.
 */
#include "core/gfx/Vulkan/gfx_vk_shader.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_diagnostics.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_fatal.h"

namespace {

constexpr const char* source_name = "core/gfx/Vulkan/gfx_vk_shader";

constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001b3ull;

// FNV-1a over the low `bytes` bytes of value, lowest byte first, so the result does not depend on
// host byte order; e.g. bytes = 4 hashes only the low 32 bits.
std::uint64_t fnv1a_le(std::uint64_t value, int bytes)
{
    std::uint64_t h = fnv_offset;
    for (int i = 0; i < bytes; ++i) {
        h ^= (value >> (8 * i)) & 0xFFu;
        h *= fnv_prime;
    }
    return h;
}

} // namespace

VkPipelineLayout gfx_vk_pipeline_layout_of(gfx_descriptor_set_layout* layout)
{
    // Only the backend's own descriptor layouts carry a pipeline layout.
    auto* vk_layout = dynamic_cast<gfx_vk_descriptor_layout*>(layout);
    // A layout from another backend, or a null pointer, fails the cast and aborts with the pointer
    // in the message.
    if (!vk_layout)
        gfx_abort(source_name, __LINE__, "Descriptor layout %p has no Vulkan pipeline layout",
                  static_cast<void*>(layout));
    return vk_layout->get_pipeline_layout();
}

std::uint64_t gfx_pipeline_key_hash(const gfx_vk_variant_key& key)
{
    // The instance index seeds the hash. Each constant's own hash is then mixed into the running
    // value using shifts of it, so the same constants in another order generally give another
    // hash.
    std::uint64_t h = fnv1a_le(key.instance_index, 8);
    h += 0x9e3779b9u;
    for (int value : key.spec_constants) {
        // A negative constant is hashed by its 32-bit two's-complement pattern after the unsigned
        // cast; e.g. -1 hashes as 0xFFFFFFFF.
        const std::uint64_t f = fnv1a_le(static_cast<std::uint32_t>(value), 4);
        h ^= f + 0x9e3779b9u + (h << 6) + (h >> 2);
    }
    return h;
}

gfx_vk_graphics_shader::gfx_vk_graphics_shader(gfx_vk_logical_device* device, gfx_shader_module* module,
                                               std::vector<vertex_layout_entry> entries,
                                               std::uint32_t streaming_set_word, const gfx_shader_variant_key& key,
                                               VkPipelineCache cache, VkPipelineLayout layout)
    : gfx_vk_shader(module, gfx_pipeline_type::graphics_pipeline), m_entries(std::move(entries))
{
    m_streaming_set_word = streaming_set_word;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        vertex_layout_entry& entry = m_entries[i];
        // Searches only earlier entries and stops at the first match, so e.g. entries 0 and 2 with
        // equal modules and word both point at entry 0's set.
        for (std::size_t j = 0; j < i && !entry.pipelines; ++j)
            if (m_entries[j].vertex == entry.vertex && m_entries[j].fragment == entry.fragment &&
                m_entries[j].layout_word == entry.layout_word)
                entry.pipelines = m_entries[j].pipelines;
        // An entry that already has a set, whether from the search above or from the caller, gets
        // no new one.
        if (entry.pipelines)
            continue;
        gfx_vk_pipeline_sources sources;
        sources.cache = cache;
        sources.layout = layout;
        sources.vertex = entry.vertex;
        sources.fragment = entry.fragment;
        sources.entry_point = module->get_entry_point();
        sources.layout_word = entry.layout_word;
        // The new set gets the device, module, variant key, cache and layout. m_sets owns it, and
        // the entry's raw pointer stays valid as the vector grows, because moving the unique_ptr
        // does not move the set.
        m_sets.push_back(std::make_unique<gfx_vk_pipeline_set>(device, module, sources, key));
        entry.pipelines = m_sets.back().get();
    }
}

std::uint64_t gfx_vk_graphics_shader::count_tables() const
{
    std::uint64_t count = 0;
    // Every entry has a set after construction, and a set shared by several entries is counted
    // once per entry.
    for (const vertex_layout_entry& entry : m_entries)
        count += entry.pipelines->count_tables();
    return count;
}

std::uint64_t gfx_vk_graphics_shader::count_pipelines(std::optional<std::uintptr_t> owner) const
{
    // A set shared by two entries counts twice.
    std::uint64_t count = 0;
    for (const vertex_layout_entry& entry : m_entries)
        count += entry.pipelines->count_pipelines(owner);
    return count;
}

int gfx_vk_graphics_shader::find_vertex_layout(std::uint32_t layout_word) const
{
    // An exact match returns at once, while a match on word 0 is only remembered. A later word-0
    // entry therefore replaces an earlier one, and an exact match anywhere wins. E.g. for words
    // {0, 7, 0}, request 7 gives 1, request 5 gives 2, and request 0 gives 0.
    int any_layout = -1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].layout_word == layout_word)
            return static_cast<int>(i);
        if (m_entries[i].layout_word == 0)
            any_layout = static_cast<int>(i);
    }
    if (any_layout < 0) {
        // The report lists every held layout word in entry order, next to the requested one.
        std::vector<std::uint32_t> held;
        for (const vertex_layout_entry& entry : m_entries)
            held.push_back(entry.layout_word);
        gfx_vk_report_vertex_layout_miss(get_module()->get_name(), layout_word, held);
    }
    return any_layout;
}

gfx_vk_compute_shader::gfx_vk_compute_shader(gfx_vk_logical_device* device, gfx_shader_module* module,
                                             VkShaderModule compute, std::uint32_t compute_id,
                                             const std::array<std::uint32_t, 3>& workgroup_size,
                                             const gfx_shader_variant_key& key, VkPipelineCache cache,
                                             VkPipelineLayout layout)
    : gfx_vk_shader(module, gfx_pipeline_type::compute_pipeline), m_device(device), m_compute_id(compute_id),
      m_key(key), m_layout(layout)
{
    // Each constant fills a 4-byte slot: constant i gets ID i at offset 4*i. E.g. three constants
    // give IDs 0, 1 and 2 at offsets 0, 4 and 8, with 12 bytes of data.
    const std::vector<int>& spec_constants = m_key.spec_constants;
    m_workgroup_size = workgroup_size;
    // values and entries must live until vkCreateComputePipelines returns, because the
    // specialization info points into them.
    std::vector<std::uint32_t> values;
    std::vector<VkSpecializationMapEntry> entries;
    for (std::size_t i = 0; i < spec_constants.size(); ++i) {
        values.push_back(static_cast<std::uint32_t>(spec_constants[i]));
        entries.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(4 * i), 4});
    }
    VkSpecializationInfo specialization{};
    specialization.mapEntryCount = static_cast<std::uint32_t>(entries.size());
    specialization.pMapEntries = entries.data();
    specialization.dataSize = 4 * values.size();
    specialization.pData = values.data();

    VkComputePipelineCreateInfo pipeline_create_info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    // A pipeline used with descriptor buffers must be created with the descriptor-buffer flag, so
    // the flag follows the device's mode.
    pipeline_create_info.flags = device->uses_descriptor_buffers() ? VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT : 0;
    pipeline_create_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipeline_create_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipeline_create_info.stage.module = compute;
    pipeline_create_info.stage.pName = module->get_entry_point();
    pipeline_create_info.stage.pSpecializationInfo = &specialization;
    pipeline_create_info.layout = layout;
    // No base pipeline: index -1, and the handle stays null from the value-initialized create
    // info.
    pipeline_create_info.basePipelineIndex = -1;
    gfx_vk_check_result_at(vkCreateComputePipelines(device->get_device(), cache, 1, &pipeline_create_info,
                                                    g_vk_allocation_callbacks, &m_pipeline),
                           "vkCreateComputePipelines(device->get_device(), cache, 1, &pipeline_create_info, "
                           "g_vk_allocation_callbacks, &m_pipeline)",
                           source_name, __LINE__);
    // The variant's one pipeline counts like a built graphics pipeline (variants
    // are made one at a time per module, so none is counted twice).
    gfx_count_built_pipelines(module->get_num_pipelines(), 1);
}

gfx_vk_compute_shader::~gfx_vk_compute_shader()
{
    // m_device is a raw pointer, so the logical device must outlive the variant.
    vkDestroyPipeline(m_device->get_device(), m_pipeline, g_vk_allocation_callbacks);
}
