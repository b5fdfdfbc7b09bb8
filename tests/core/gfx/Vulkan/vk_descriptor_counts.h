#pragma once
// The descriptor statistics that tests compare before and after their work:
// shader modules' descriptor layouts, update templates and pool containers
// are destroyed through the deferred release, on workers. And the bindings
// that the tests' descriptor layouts are made of. Any thread.
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/gfx_descriptor_set_layout.h"

#include <cstdint>
#include <ostream>
#include <string>

// One binding of a descriptor layout, named "b<set>_<binding>".
inline gfx_shader_binding_desc vk_test_binding(std::uint32_t set, std::uint32_t number, gfx_binding_type type,
                                               std::uint32_t count = 1, std::uint32_t first_slot = 0,
                                               std::uint8_t stages = 3)
{
    gfx_shader_binding_desc record;
    record.name = "b" + std::to_string(set) + "_" + std::to_string(number);
    record.set = set;
    record.binding = number;
    record.type = type;
    record.count = count;
    record.first_slot = first_slot;
    record.stage_mask = stages;
    return record;
}

// A descriptor statistic, read under the lock that the workers releasing
// layouts and pools count under.
inline float vk_descriptor_counted(const UTL_named_var& counter)
{
    UTL_spin_lock_guard guard(&gfx_vk_descriptor_statistics_lock());
    return counter.get_float();
}

// How many pipeline layouts, update templates and pool containers exist.
struct vk_descriptor_counts {
    float pipeline_layouts = vk_descriptor_counted(gfx_vk_descriptors_num_pipeline_layouts);
    float templates = vk_descriptor_counted(gfx_vk_descriptors_num_descriptor_templates);
    float containers = vk_descriptor_counted(gfx_vk_descriptors_num_pool_containers);

    bool operator==(const vk_descriptor_counts&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const vk_descriptor_counts& counts)
    {
        return out << counts.pipeline_layouts << " pipeline layouts, " << counts.templates << " update templates, "
                   << counts.containers << " pool containers";
    }
};
