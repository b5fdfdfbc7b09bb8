/*
 * Maps the engine's binding kinds and stage bits to Vulkan descriptor types and stage flags, and
 * builds a layout's Vulkan objects: one VkDescriptorSetLayout per set index that has bindings,
 * plus the pipeline layout over every index below the set count. All of them are held in one
 * shared handles object, which counts them up and down in the descriptor counters under the
 * process-wide statistics lock. The layout's destructor passes its reference to those handles to a
 * deferred release, so they are destroyed only after the last co-owner lets go.
 */
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_shader_module.h"

#include <algorithm>
#include <vector>

UTL_named_var gfx_vk_descriptors_num_descriptor_layouts("gfx/vulkan/descriptors/num_descriptor_layouts", 0, 0.0f);
UTL_named_var gfx_vk_descriptors_num_pipeline_layouts("gfx/vulkan/descriptors/num_pipeline_layouts", 0, 0.0f);

// A function-local static is built on first use, so the lock exists no matter which counter change
// comes first.
UTL_spin_lock& gfx_vk_descriptor_statistics_lock()
{
    static UTL_spin_lock lock;
    return lock;
}

// The counters are floats; this file changes them by +1 when it creates a layout and by -1 when it
// destroys one.
void gfx_vk_descriptor_count(UTL_named_var& counter, float change)
{
    UTL_spin_lock_guard guard(&gfx_vk_descriptor_statistics_lock());
    counter.float_value() += change;
}

namespace {

const char* const source_name = gfx_vk_source_path(__FILE__);

// The layout's handles as a deferred-release payload.
struct layout_payload {
    // release() drops only this payload's reference. The handles' destructor runs only when this
    // was the last one, as pools may still share them.
    std::shared_ptr<gfx_vk_descriptor_layout_handles> handles;
    void release() { handles.reset(); }
};

} // namespace

VkDescriptorType gfx_vk_descriptor_type(std::uint32_t kind)
{
    switch (kind) {
    case gfx_binding_combined_image_sampler:
        return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    case gfx_binding_sampler:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    case gfx_binding_sampled_image:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case gfx_binding_storage_image:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case gfx_binding_uniform_buffer:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case gfx_binding_storage_buffer:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case gfx_binding_dynamic_uniform_buffer:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    case gfx_binding_dynamic_storage_buffer:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC;
    default:
        // Reached for any kind outside the eight listed cases.
        gfx_abort(source_name, __LINE__, "Unknown descriptor type");
    }
}

// Bits above 4 are ignored; for example, 3 gives vertex and fragment, and 0 gives no stages.
VkShaderStageFlags gfx_vk_descriptor_stages(std::uint8_t stage_bits)
{
    VkShaderStageFlags flags = 0;
    if (stage_bits & 1)
        flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stage_bits & 2)
        flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stage_bits & 4)
        flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    return flags;
}

gfx_vk_layout_owner gfx_vk_layout_owner::of(const gfx_shader_module& module)
{
    gfx_vk_layout_owner owner;
    owner.set_count = static_cast<std::uint32_t>(module.get_num_descriptor_sets());
    owner.push_set = module.get_push_set();
    // Any pipeline type other than compute binds at the graphics point.
    owner.bind_point = module.get_pipeline_type() == gfx_pipeline_type::compute_pipeline
                           ? VK_PIPELINE_BIND_POINT_COMPUTE
                           : VK_PIPELINE_BIND_POINT_GRAPHICS;
    return owner;
}

gfx_vk_descriptor_layout_handles::~gfx_vk_descriptor_layout_handles()
{
    // Indices without bindings hold VK_NULL_HANDLE and are skipped, so the counter falls only for
    // layouts that were created.
    for (VkDescriptorSetLayout layout : set_layouts) {
        if (layout == VK_NULL_HANDLE)
            continue;
        vkDestroyDescriptorSetLayout(device, layout, g_vk_allocation_callbacks);
        gfx_vk_descriptor_count(gfx_vk_descriptors_num_descriptor_layouts, -1);
    }
    if (pipeline_layout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device, pipeline_layout, g_vk_allocation_callbacks);
        gfx_vk_descriptor_count(gfx_vk_descriptors_num_pipeline_layouts, -1);
    }
}

gfx_vk_descriptor_layout::gfx_vk_descriptor_layout(gfx_vk_logical_device* device, const gfx_vk_layout_owner& owner,
                                                   const gfx_shader_layout_desc& desc, gfx_shader_module* module)
    : gfx_descriptor_set_layout(desc, module), m_device(device), m_owner(owner),
      m_handles(std::make_shared<gfx_vk_descriptor_layout_handles>())
{
    m_handles->device = device->get_device();
    // Clamped so the handles' fixed-size array is never indexed past its end, whatever the module
    // reports.
    const std::uint32_t set_count = std::min(owner.set_count, k_gfx_max_descriptor_sets);
    for (std::uint32_t set = 0; set < set_count; ++set) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        // Every binding record is scanned once per set index, and only those of the current set
        // are kept.
        for (const gfx_shader_binding_desc& record : get_desc().bindings) {
            if (record.set != set)
                continue;
            VkDescriptorSetLayoutBinding binding{};
            binding.binding = record.binding;
            binding.descriptorType = gfx_vk_descriptor_type(record.type);
            binding.descriptorCount = record.count;
            binding.stageFlags = gfx_vk_descriptor_stages(record.stage_mask);
            bindings.push_back(binding);
        }
        // A set with no bindings gets no layout, and its slot stays null.
        if (bindings.empty())
            continue;
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        // The push flag is set only when the device pushes descriptors (see is_push_set).
        if (is_push_set(set))
            info.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
        if (device->uses_descriptor_buffers())
            info.flags |= VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
        info.bindingCount = static_cast<std::uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        VkDescriptorSetLayout vk_layout = VK_NULL_HANDLE;
        gfx_vk_check_result(
            vkCreateDescriptorSetLayout(m_device->get_device(), &info, g_vk_allocation_callbacks, &vk_layout));
        m_handles->set_layouts[set] = vk_layout;
        gfx_vk_descriptor_count(gfx_vk_descriptors_num_descriptor_layouts, 1);
    }

    // Vulkan needs a layout for every index below setLayoutCount, so gaps take the device's empty
    // set layout. For example, with set count 3 and bindings only in sets 0 and 2, index 1 gets
    // the empty layout.
    std::array<VkDescriptorSetLayout, k_gfx_max_descriptor_sets> set_layouts{};
    for (std::uint32_t set = 0; set < set_count; ++set)
        set_layouts[set] = m_handles->set_layouts[set] ? m_handles->set_layouts[set] : device->empty_descriptor_layout();
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = set_count;
    info.pSetLayouts = set_layouts.data();
    // The reference makes vkCreatePipelineLayout write straight into the shared handles.
    VkPipelineLayout& m_pipeline_layout = m_handles->pipeline_layout;
    gfx_vk_check_result(vkCreatePipelineLayout(device->get_device(), &info, g_vk_allocation_callbacks, &m_pipeline_layout));
    gfx_vk_descriptor_count(gfx_vk_descriptors_num_pipeline_layouts, 1);
}

gfx_vk_descriptor_layout::~gfx_vk_descriptor_layout()
{
    // m_handles is moved out, so this object no longer owns the handles. The release happens after
    // the GPU has finished the work submitted before this point.
    gfx_vk_deferred_release(m_device, layout_payload{std::move(m_handles)});
}

bool gfx_vk_descriptor_layout::is_push_set(std::uint32_t set) const
{
    // The module's push set counts only on devices with push descriptors; otherwise that set is
    // allocated from pools like any other.
    return set == m_owner.push_set && m_device->has_push_descriptors();
}
