#pragma once
// Shader modules' descriptor layouts and update templates are destroyed on a
// worker after their module; a test waits for them before its device goes.
// The watch notes how many exist when it is made. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/thread/job_test_support.h"

#include <utility>

// A descriptor statistic, read under the lock that the workers releasing
// layouts and pools count under. Any thread.
inline float vk_descriptor_counted(const UTL_named_var& counter)
{
    UTL_spin_lock_guard guard(&gfx_vk_descriptor_statistics_lock());
    return counter.get_float();
}

class vk_descriptor_release_watch {
public:
    // True once as many layouts and templates exist as when the watch was made.
    bool wait_for_releases() const
    {
        return job_test::eventually([this] { return released(); });
    }
    // The same, with `step` run before each look (a device poll that lets
    // deferred releases go).
    template <class Step>
    bool wait_for_releases(Step step) const
    {
        return job_test::eventually([this, &step] {
            step();
            return released();
        });
    }
    bool released() const { return counts() == m_counts; }

private:
    static std::pair<float, float> counts()
    {
        return {vk_descriptor_counted(gfx_vk_descriptors_num_pipeline_layouts),
                vk_descriptor_counted(gfx_vk_descriptors_num_descriptor_templates)};
    }

    std::pair<float, float> m_counts = counts();
};
