// A window's framebuffer on Mesa's software driver: its colour attachment is
// the window's swapchain attachment, its views are built once per swapchain
// image, and each frame's pass clears the image it acquired, which reaches
// the X window.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_surface.h"
#include "core/gfx/Vulkan/gfx_vk_swapchain.h"
#include "core/gfx/Vulkan/vk_gpu_test.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/platform/platform_events.h"
#include "support/x11_damage.h"

#include <gtest/gtest.h>

namespace {

using WindowPassOnLavapipe = vk_gpu_test;

// A render pass with a cleared colour and depth runs on a framebuffer whose colour attachment is
// the window's swapchain. Each frame's pass must bind the views of the image that frame acquired.
TEST_F(WindowPassOnLavapipe, EachFrameClearsTheAcquiredSwapchainImageThroughThePass)
{
    {
        // The window is 256 by 128, which is the render area expected below.
        gfx_object_handle<gfx_window> window = device->create_window(0, 0, 256, 128, 0, 0, 0, 0, 1, "Window pass");
        window->set_vsync(0);
        // Pending platform events are handled before the swapchain is looked at.
        platform::pump_events(0);
        auto& surface = *static_cast<gfx_vk_window_win32*>(window.get());
        gfx_vk_swapchain_attachment* swapchain = surface.swapchain()->attachment();
        ASSERT_NE(swapchain, nullptr);
        // At least two images, so that choosing the current image's views is actually tested.
        ASSERT_GE(swapchain->image_count(), 2u);

        gfx_render_pass_format_desc pass_desc;
        // The colour attachment is cleared at load and stored, which is what makes the clear reach
        // the window.
        pass_desc.color[0] = {device->get_window_surface_format(), gfx_load_op_clear, gfx_store_op_store, 0};
        pass_desc.depth_stencil_format = gfx_render_surface_format::depth32f;
        pass_desc.depth_load_op = gfx_load_op_clear;
        gfx_object_handle<gfx_render_pass> pass = device->create_render_pass(pass_desc, "window direct present");

        gfx_render_pass_desc desc;
        gfx_object::retain(swapchain);
        desc.color[0].attachment = gfx_object_handle<gfx_framebuffer_attachment>(swapchain);
        desc.depth.image.format = gfx_render_surface_format::depth32f;
        desc.depth.image.usage = gfx_texture_usage::render_target;
        // The depth image matches the swapchain's size, so both attachments cover the same render
        // area.
        desc.depth.image.width = swapchain->m_desc.width;
        desc.depth.image.height = swapchain->m_desc.height;
        gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
        gfx_object_handle<gfx_framebuffer> framebuffer = device->create_framebuffer(desc, provider.get(), "window");
        // Committed at once, so the depth image has its memory before the first pass.
        provider->commit_immediately();
        auto& vk_framebuffer = static_cast<gfx_vk_framebuffer&>(*framebuffer.get());
        EXPECT_EQ(vk_framebuffer.swapchain_attachment(), swapchain);
        // One view record per swapchain image, each record holding a single view.
        EXPECT_EQ(vk_framebuffer.view_records().size(), swapchain->image_count());
        EXPECT_EQ(vk_framebuffer.views_per_swapchain_image(), 1u);
        EXPECT_EQ(framebuffer->get_render_area(), (gfx_rect2d{0, 0, 256, 128}));

        x11_damage_counter damage(static_cast<std::uint32_t>(window->get_native_handle()));
        for (int frame = 0; frame < 4; ++frame) {
            gfx_object_handle<gfx_command_buffer> command_buffer = device->create_command_buffer(4, "frame");
            command_buffer->begin();
            command_buffer->encode(gfx_cmd_acquire_window_record{window.get()});
            ASSERT_TRUE(surface.image_acquired());
            // The pass binds the views of the image just acquired.
            EXPECT_EQ(vk_framebuffer.views_for(0, 0).color[0],
                      vk_framebuffer.view_records()[swapchain->current_index()].color[0]);
            gfx_render_pass_begin_desc begin;
            // Green and alpha set to 1; the other two components keep their default.
            begin.clear_colors[0][1] = 1.0f;
            begin.clear_colors[0][3] = 1.0f;
            command_buffer->begin_render_pass(pass.get(), framebuffer.get(), begin, "window");
            // The pass records nothing: the clear load op alone writes the image.
            command_buffer->end_render_pass();
            command_buffer->encode(gfx_cmd_present_window_record{window.get()});
            command_buffer->end();
            command_buffer->submit();
            device->poll();
        }
        device->wait_idle();
        // Each of the four presents must have reached the X window as damage.
        EXPECT_GE(damage.reports_reaching(4), 4);
    }
    // The depth image goes through the deferred release; the base checks
    // that its memory went back.
}

} // namespace
