#pragma once
// The program's logical device for tests that need creation, windows and
// their swapchains but none of the device's runtime. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/gfx_fatal.h"

#include <string>

// The device's runtime operations (frames, submission, the factories of GPU
// objects) come with the device's runtime; creation, the report and windows
// need none of them, so this test device leaves them fatal.
class creation_only_device : public gfx_vk_logical_device_win32 {
public:
    using gfx_vk_logical_device_win32::gfx_vk_logical_device_win32;
    void poll() override { unused(); }
    bool is_idle() override { unused(); }
    void wait_idle() override { unused(); }
    void save_memory_report() override { unused(); }
    gfx_render_surface_format get_depth_format() override { unused(); }
    gfx_render_surface_format get_depth_stencil_format() override { unused(); }
    void create_transfer_coordinator() override { unused(); }
    gfx_object_handle<gfx_query> create_query(gfx_query_kind, std::uint32_t, const std::string&) override { unused(); }
    gfx_object_handle<gfx_timeline_semaphore> create_timeline_semaphore(const std::string&) override { unused(); }
    std::uint64_t get_buffer_alignment(std::uint32_t) override { unused(); }
    gfx_object_handle<gfx_storage_provider> create_storage_provider() override { unused(); }
    gfx_memory_requirements get_texture_memory_requirements(const gfx_texture_desc&) override { unused(); }
    gfx_memory_requirements get_buffer_memory_requirements(std::uint64_t, std::uint32_t) override { unused(); }
    std::uint64_t get_buffer_image_granularity() override { unused(); }
    void push_command_buffer(gfx_command_buffer*) override { unused(); }
    void pop_command_buffer() override { unused(); }
    gfx_command_buffer* get_current_command_buffer() override { unused(); }
    gfx_object_handle<gfx_event> create_event(const std::string&) override { unused(); }
    gfx_object_handle<gfx_buffer_static> create_buffer(std::uint64_t, std::uint32_t, std::uint32_t, const std::string&,
                                                       std::uint32_t) override
    {
        unused();
    }
    gfx_object_handle<gfx_aliasing_storage_view>
    create_aliasing_textures_with_desc(const gfx_aliasing_storage_desc&, gfx_storage_provider*, const std::string&) override
    {
        unused();
    }
    gfx_object_handle<gfx_command_buffer> create_command_buffer(std::uint32_t, const std::string&) override { unused(); }
    gfx_buffer_allocator* get_buffer_allocator(std::uint32_t) override { unused(); }
    gfx_buffer_allocator* get_streaming_buffer_allocator(std::uint32_t) override { unused(); }

private:
    [[noreturn]] static void unused() { gfx_abort("test", 0, "not used by the creation tests"); }
};
