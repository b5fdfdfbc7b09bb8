#pragma once
// The drawing layer on the recording device: the test thread is the main
// thread, the device is current there with a begun, pushed command buffer,
// and the thread has its drawing state. Records read back as short texts
// ("scissor 0 0 100 100", "draw_indexed 3 0 12"), so that a test compares
// what was recorded with a list. Test thread only.
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/thread/UTL_main_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

// "v<buffer>+<offset>" of a memory reference; "-" for none.
inline std::string OGL_test_ref(const gfx_memory_ref& ref)
{
    if (ref.buffer == gfx_memory_ref::no_buffer)
        return "-";
    return "v" + std::to_string(ref.buffer) + "+" + std::to_string(ref.offset);
}

// One record as text, one overload per kind the drawing layer makes; any
// other kind reads as "other".
struct OGL_test_record_text {
    static std::string n(long long v) { return std::to_string(v); }

    std::string operator()(const gfx_cmd_set_scissor_record& r) const
    {
        return "scissor " + n(r.rect.x) + " " + n(r.rect.y) + " " + n(r.rect.width) + " " + n(r.rect.height);
    }
    std::string operator()(const gfx_cmd_enable_scissor_record& r) const
    {
        return std::string("scissor ") + (r.enable ? "on" : "off");
    }
    std::string operator()(const gfx_cmd_set_blend_enable_record& r) const { return "blend_enable " + n(r.enable); }
    std::string operator()(const gfx_cmd_set_blend_mode_record& r) const { return "blend_mode " + n(r.mode); }
    std::string operator()(const gfx_cmd_set_depth_mode_record& r) const { return "depth_mode " + n(r.mode); }
    std::string operator()(const gfx_cmd_bind_shader_record&) const { return "shader"; }
    std::string operator()(const gfx_cmd_bind_streaming_descriptor_set_record&) const { return "legacy set"; }
    std::string operator()(const gfx_cmd_bind_texture_record& r) const { return "texture " + n(r.index); }
    std::string operator()(const gfx_cmd_bind_vertex_buffer_record& r) const
    {
        return "bind " + OGL_test_ref(r.vertices);
    }
    std::string operator()(const gfx_cmd_bind_vertex_and_index_buffers_record& r) const
    {
        std::string index = OGL_test_ref(r.indices);
        index[0] = 'i';
        return "bind " + OGL_test_ref(r.vertices) + " " + index;
    }
    std::string operator()(const gfx_cmd_draw_record& r) const
    {
        return "draw " + n(static_cast<std::uint32_t>(r.primitive)) + " " + n(r.first_vertex) + " " + n(r.vertex_count);
    }
    std::string operator()(const gfx_cmd_draw_indexed_record& r) const
    {
        return "draw_indexed " + n(static_cast<std::uint32_t>(r.primitive)) + " " + n(r.first_index) + " " +
               n(r.index_count);
    }
    template <class Record>
    std::string operator()(const Record&) const
    {
        return "other";
    }
};

inline std::string OGL_test_describe(const gfx_command_record& record)
{
    return std::visit(OGL_test_record_text{}, record);
}

class OGL_recording_test : public testing::Test {
protected:
    OGL_recording_test()
    {
        UTL_register_main_thread();
        device.make_current();
        // As on the Vulkan device, the thread starts with one allocator for
        // vertex, index and storage data, which both streams of a batch
        // then map from.
        device.get_buffer_allocator(gfx_buffer_usage::vertex | gfx_buffer_usage::index | gfx_buffer_usage::storage);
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
