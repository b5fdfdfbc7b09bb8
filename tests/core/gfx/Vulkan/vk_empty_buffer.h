#pragma once
// The device's "Empty" buffer, made when its transfer coordinator is made,
// gets its memory in the background: a test that counts device memory
// allocations waits for it first. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

inline void vk_wait_for_empty_buffer(gfx_vk_logical_device& device)
{
    gfx_buffer_static* empty = device.get_empty_buffer();
    EXPECT_TRUE(!empty || job_test::eventually([&] {
        device.poll();
        return empty->is_done();
    })) << "the \"Empty\" buffer never got its memory";
}
