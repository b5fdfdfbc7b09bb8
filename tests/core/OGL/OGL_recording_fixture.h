#pragma once
// The drawing layer on the recording device: the test thread is the main
// thread, the device is current there with a begun, pushed command buffer,
// and the thread has its drawing state. Records read back as short texts
// ("scissor 0 0 100 100", "draw_indexed 3 0 12"), so that a test compares
// what was recorded with a list. Test thread only.
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/thread/UTL_main_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// "v<buffer>+<offset>" of a memory reference; "-" for none.
inline std::string OGL_test_ref(const gfx_memory_ref& ref)
{
    if (ref.buffer == gfx_memory_ref::no_buffer)
        return "-";
    return "v" + std::to_string(ref.buffer) + "+" + std::to_string(ref.offset);
}

// One record as text; records the drawing layer never makes read as their type number.
inline std::string OGL_test_describe(const gfx_recording_command_buffer::record& r)
{
    using type = gfx_command_type;
    auto n = [](auto v) { return std::to_string(static_cast<long long>(v)); };
    switch (r.type) {
    case type::set_scissor: {
        const gfx_rect2d rect = r.as<gfx_cmd_set_scissor_record>().rect;
        return "scissor " + n(rect.x) + " " + n(rect.y) + " " + n(rect.width) + " " + n(rect.height);
    }
    case type::enable_scissor: return std::string("scissor ") + (r.as<gfx_cmd_flag_record>().enable ? "on" : "off");
    case type::set_blend_enable: return "blend_enable " + n(r.as<gfx_cmd_flag_record>().enable);
    case type::set_blend_mode: return "blend_mode " + n(r.as<gfx_cmd_value_record>().value);
    case type::set_depth_mode: return "depth_mode " + n(r.as<gfx_cmd_value_record>().value);
    case type::bind_shader: return "shader";
    case type::bind_streaming_descriptor_set: return "legacy set";
    case type::bind_texture: {
        const auto t = r.as<gfx_cmd_bind_texture_record>();
        return "texture " + n(t.index);
    }
    case type::bind_vertex_buffer: {
        const auto b = r.as<gfx_cmd_bind_vertex_buffer_record>();
        return "bind " + OGL_test_ref(b.vertices);
    }
    case type::bind_vertex_and_index_buffers: {
        const auto b = r.as<gfx_cmd_bind_vertex_and_index_buffers_record>();
        std::string index = OGL_test_ref(b.indices);
        index[0] = 'i';
        return "bind " + OGL_test_ref(b.vertices) + " " + index;
    }
    case type::draw: {
        const auto d = r.as<gfx_cmd_draw_record>();
        return "draw " + n(static_cast<std::uint32_t>(d.primitive)) + " " + n(d.first_vertex) + " " + n(d.vertex_count);
    }
    case type::draw_indexed: {
        const auto d = r.as<gfx_cmd_draw_indexed_record>();
        return "draw_indexed " + n(static_cast<std::uint32_t>(d.primitive)) + " " + n(d.first_index) + " " +
               n(d.index_count);
    }
    default: return "type " + n(static_cast<int>(r.type));
    }
}

class OGL_recording_test : public testing::Test {
protected:
    OGL_recording_test()
    {
        UTL_register_main_thread();
        device.make_current();
        command_buffer = device.create_command_buffer(gfx_queue_capability::graphics, "frame");
        command_buffer->begin();
        device.push_command_buffer(command_buffer.get());
        state = OGL_thread_state_create();
        framebuffer->color[0] = color.get();
    }
    // The process-wide batches and programs let go of this device's objects.
    ~OGL_recording_test() override
    {
        OGL_release_legacy_programs();
        OGL_thread_state_free();
        while (device.get_current_command_buffer())
            device.pop_command_buffer();
        device.clear_current();
        OGL_imm_batch_instance().set_format(OGL_format_immediate_default);
        OGL_ui_draw_context().set_vertex_format(OGL_format_position2_texcoord2);
    }

    gfx_recording_command_buffer& recorded()
    {
        return static_cast<gfx_recording_command_buffer&>(*command_buffer.get());
    }
    // The records from `first` on as texts, leaving out the kinds in `skip`.
    std::vector<std::string> records(std::size_t first = 0, std::vector<std::string> skip = {})
    {
        std::vector<std::string> out;
        const auto& all = recorded().records;
        for (std::size_t i = first; i < all.size(); ++i) {
            std::string text = OGL_test_describe(all[i]);
            bool skipped = false;
            for (const std::string& prefix : skip)
                skipped = skipped || text.rfind(prefix, 0) == 0;
            if (!skipped)
                out.push_back(std::move(text));
        }
        return out;
    }
    std::size_t record_count() { return recorded().records.size(); }
    // Begins a pass into a 100 x 100 target whose first colour format is `format`.
    void begin_pass(gfx_render_surface_format format = gfx_render_surface_format::rgba8, std::uint8_t flags = 0x2)
    {
        gfx_rendering_pipeline_info info{};
        info.color_formats[0] = static_cast<std::uint8_t>(format);
        info.flags = flags;
        pass = gfx_object_handle<gfx_recording_render_pass>(new gfx_recording_render_pass(&device, "pass", info));
        gfx_render_pass_begin_desc desc;
        gfx_cmd_begin_render_pass(pass.get(), framebuffer.get(), desc, "pass");
    }

    gfx_recording_device device;
    gfx_object_handle<gfx_command_buffer> command_buffer;
    OGL_thread_state* state = nullptr;
    gfx_object_handle<gfx_recording_image> color{new gfx_recording_image(&device, "color", 100, 100)};
    gfx_object_handle<gfx_recording_framebuffer> framebuffer{new gfx_recording_framebuffer(&device, "fb")};
    gfx_object_handle<gfx_recording_render_pass> pass;
};
