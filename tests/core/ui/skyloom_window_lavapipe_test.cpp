// The main window on Mesa's software driver: its framebuffer over the
// swapchain image, the window pass begun and ended by every frame, and the
// frame reaching the X window.
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/platform/platform_events.h"
#include "core/thread/job_test_support.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_render_passes.h"
#include "support/x11_damage.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The program's device on the test GPU with the parts other issues build left fatal.
class window_device : public gfx_vk_logical_device_win32 {
public:
    using gfx_vk_logical_device_win32::gfx_vk_logical_device_win32;
    void create_transfer_coordinator() override { gfx_vk_logical_device::create_transfer_coordinator(); }

protected:
    gfx_object_handle<gfx_buffer_static> make_managed_buffer(std::uint64_t, VkBufferUsageFlags,
                                                             const std::string&) override
    {
        gfx_abort("test", 0, "not used by the window tests");
    }
};

class MainWindowOnLavapipe : public testing::Test {
protected:
    void SetUp() override
    {
        if (!vk_test_gpu::available())
            GTEST_SKIP() << "needs an X display";
        gfx_vk_physical_device& adapter = vk_test_gpu::instance().pick_physical_device();
        testing::internal::CaptureStdout();
        device = std::make_unique<window_device>(adapter);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(device->is_created());
        device->make_current();
        device->create_transfer_coordinator();
        baseline = live_allocations();
    }
    void TearDown() override
    {
        if (!device)
            return;
        wmgr_destroy_all();
        device->wait_idle();
        // Images go through the deferred release, which finishes on a worker:
        // the device must outlive it.
        EXPECT_TRUE(job_test::eventually([&] {
            device->poll();
            return live_allocations() == baseline;
        }));
        device->clear_current();
    }
    std::uint32_t live_allocations() const
    {
        return device->buffer_device().memory->allocator().calculate_statistics().total.statistics.allocation_count;
    }
    static skyloom_window* main_window(int width, int height)
    {
        skyloom_window* window = wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals,
                                                    {0, 0, width, height}, 0, 0, 0, 0, 0, 0, 0, false, "Main");
        window->platform_window()->set_vsync(0);
        platform::pump_events(0);
        return window;
    }
    void frames(skyloom_window* window, int count)
    {
        for (int i = 0; i < count; ++i) {
            skyloom_window::begin_frame(window);
            skyloom_window::end_frame(window);
            device->poll();
        }
    }

    job_test::session jobs{1, 1};
    vk_validation_watch watch;
    std::unique_ptr<window_device> device;
    std::uint32_t baseline = 0;
};

TEST_F(MainWindowOnLavapipe, FramesDrawThroughTheWindowPassIntoAFramebufferOfTheSwapchain)
{
    skyloom_window* window = main_window(320, 200);
    ASSERT_NE(wmgr_direct_present_pass(), nullptr);
    x11_damage_counter damage(static_cast<std::uint32_t>(window->platform_window()->get_native_handle()));
    frames(window, 4);
    gfx_framebuffer* framebuffer = window->framebuffer();
    ASSERT_NE(framebuffer, nullptr);
    EXPECT_EQ(framebuffer->get_output_attachment(0), window->platform_window()->get_swapchain_attachment());
    EXPECT_EQ(framebuffer->get_render_area(), (gfx_rect2d{0, 0, 320, 200}));
    ASSERT_NE(framebuffer->get_depth_attachment(), nullptr);
    EXPECT_EQ(framebuffer->get_depth_attachment()->m_desc.format, device->get_depth_stencil_format());
    device->wait_idle();
    EXPECT_GE(damage.reports(), 4);

    // The same swapchain keeps the framebuffer; a new size makes it anew.
    frames(window, 1);
    EXPECT_EQ(window->framebuffer(), framebuffer);
    window->set_bounds({0, 0, 400, 300});
    platform::pump_events(0);
    frames(window, 2);
    ASSERT_NE(window->framebuffer(), nullptr);
    EXPECT_EQ(window->framebuffer()->get_render_area(), (gfx_rect2d{0, 0, 400, 300}));
    device->wait_idle();
}

} // namespace
