#pragma once
// The descriptor statistics that tests compare before and after their work:
// shader modules' descriptor layouts, update templates and pool containers
// are destroyed through the deferred release, on workers. Any thread.
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"

#include <ostream>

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
