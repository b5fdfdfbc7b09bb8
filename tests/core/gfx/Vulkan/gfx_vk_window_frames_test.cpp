// Window frames through the backend's own command buffers on Mesa's software
// driver: the window acquire record acquires, the window present record
// prepares the present, the submit presents; a clear in between reads back
// from the X server.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/platform/platform_events.h"
#include "support/x11_damage.h"

#include <gtest/gtest.h>

namespace {

using WindowFramesOnLavapipe = vk_gpu_test;

TEST_F(WindowFramesOnLavapipe, CommandBuffersAcquireClearAndPresent)
{
    {
        gfx_object_handle<gfx_window> window = device->create_window(0, 0, 256, 128, 0, 0, 0, 0, 1, "Frames");
        window->set_vsync(0);
        platform::pump_events(0);
        auto& surface = *static_cast<gfx_vk_window_win32*>(window.get());
        x11_damage_counter damage(static_cast<std::uint32_t>(window->get_native_handle()));
        for (int frame = 0; frame < 5; ++frame) {
            gfx_object_handle<gfx_command_buffer> command_buffer = device->create_command_buffer(4, "frame");
            command_buffer->begin();
            command_buffer->encode(gfx_cmd_acquire_window_record{window.get()});
            ASSERT_TRUE(surface.image_acquired());
            auto* vk_buffer = static_cast<gfx_vk_command_buffer*>(command_buffer.get());
            vk_buffer->flush_barriers();
            surface.swapchain()->attachment()->get_current_image()->clear(
                vk_buffer->get_vk_command_buffer(), 0.0f, 1.0f, 0.0f, 1.0f, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            command_buffer->encode(gfx_cmd_present_window_record{window.get()});
            command_buffer->end();
            command_buffer->submit();
            device->poll();
        }
        device->wait_idle();
        EXPECT_GE(damage.reports_reaching(5), 5);
    }
}

} // namespace
