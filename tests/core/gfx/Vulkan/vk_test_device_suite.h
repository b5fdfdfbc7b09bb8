#pragma once
// One device of the given kind per test suite on the software driver: made
// before the suite's first test, its entry points loaded again before each
// test (other suites of the program load their own), made current on the
// test thread for the test and destroyed after the suite. Without an X
// display every test of the suite is skipped. Test thread only.
#include "core/gfx/Vulkan/vk_empty_buffer.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

template <class Device>
class vk_device_suite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!vk_test_gpu::available() || !vk_test_gpu::startup_status().is_acceptable())
            return;
        testing::internal::CaptureStdout();
        s_device = new Device(vk_test_gpu::instance().pick_physical_device());
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite()
    {
        if (s_device)
            volkLoadDevice(s_device->get_device());
        delete s_device;
        s_device = nullptr;
    }

    // Derived fixtures go on only when device is set.
    void SetUp() override
    {
        if (!vk_test_gpu::available())
            GTEST_SKIP() << "needs an X display";
        ASSERT_NE(s_device, nullptr);
        ASSERT_TRUE(s_device->is_created());
        volkLoadDevice(s_device->get_device());
        device = s_device;
        device->make_current();
    }
    // Waits for the GPU and retires everything, then leaves the thread. The
    // releases that retiring handed to workers finish here, while the test's
    // job pool still runs them: a pool that shuts down drops what is still
    // queued, and the device's destructor would wait for it forever.
    void TearDown() override
    {
        if (!device)
            return;
        device->wait_idle();
        device->poll();
        device->poll();
        EXPECT_TRUE(job_test::eventually([this] {
            run_posted_releases();
            return device->deferred_releases().none();
        })) << "deferred releases still running";
        device->clear_current();
        // Leaving the thread releases its state (its allocators' blocks) too.
        EXPECT_TRUE(job_test::eventually([this] {
            while (UTL_runloop_run_one()) {
            }
            return device->deferred_releases().none();
        })) << "the thread state's releases still running";
    }

    // A release made on a worker is posted to the main thread's run loop and
    // starts only when the loop runs it: the tests run that loop's items.
    void run_posted_releases()
    {
        while (UTL_runloop_run_one()) {
        }
        device->poll();
    }

    static inline Device* s_device = nullptr;
    Device* device = nullptr;
};

// A suite on the device with the backend's own transfer coordinator (made
// before each test). Images and buffers go through the deferred release and
// the thread's streaming blocks are freed when the suite leaves the thread:
// both finish on workers, so each test waits until the device memory
// allocations are back to what they were before it.
class vk_transfer_suite : public vk_device_suite<vk_transfer_device> {
protected:
    void SetUp() override
    {
        vk_device_suite::SetUp();
        if (!device)
            return;
        if (!device->get_transfer_coordinator()) {
            device->create_transfer_coordinator();
            vk_wait_for_empty_buffer(*device);
        }
        transfers = device->get_transfer_coordinator();
        baseline = live_allocations();
    }
    void TearDown() override
    {
        vk_device_suite::TearDown();
        if (device) {
            EXPECT_TRUE(job_test::eventually([this] {
                run_posted_releases();
                return live_allocations() == baseline;
            }));
        }
    }

    std::uint32_t live_allocations() const
    {
        return device->buffer_device().memory->allocator().calculate_statistics().total.statistics.allocation_count;
    }

    gfx_transfer_coordinator* transfers = nullptr;
    std::uint32_t baseline = 0;
};
