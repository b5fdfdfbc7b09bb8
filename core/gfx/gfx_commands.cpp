/*
 * Records drawing commands into the calling thread's current command buffer and keeps process-wide
 * state beside it. Each command resolves the current device, then its current command buffer,
 * asserting when either is absent. It then either encodes a record struct or calls a dedicated
 * buffer method. Shader binds and cull-enable calls also stamp the request-site record that
 * gfx_get_pipeline_request_site copies out. gfx_set_env_constant edits the static environment
 * block and marks it dirty, and gfx_get_env_constant_buffer uploads the block into a streaming
 * buffer that is rebuilt whenever the current device changes.
 */
#include "core/gfx/gfx_commands.h"

#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"

#include <cstring>
#include <memory>

namespace {

const char* const source_name = "core/gfx/gfx_commands";

// Where the pipeline state was last requested (for pipeline diagnostics).
struct pipeline_request_site {
    std::string cull_enable_file;
    int cull_enable_line = 0;
    std::string cull_face_file;
    int cull_face_line = 0;
    std::string shader_name;
};

// A function-local static, so the record is built on first use and shared by every thread without
// a lock.
pipeline_request_site& request_site()
{
    static pipeline_request_site site;
    return site;
}

// Every recording call goes through here; a null current device is reported through gfx_assert_msg
// before the dereference.
gfx_logical_device& current_device()
{
    gfx_logical_device* device = gfx_get_current_device();
    if (!device)
        gfx_assert_msg("device", source_name, __LINE__, "No current device to record with");
    return *device;
}

// Has no check of its own and relies on gfx_current_command_buffer to assert when the device has
// no current buffer.
gfx_command_buffer& current() { return *gfx_current_command_buffer(); }

} // namespace

gfx_command_buffer* gfx_current_command_buffer()
{
    gfx_command_buffer* command_buffer = current_device().get_current_command_buffer();
    if (!command_buffer)
        gfx_assert_msg("command_buffer", source_name, __LINE__, "No current command buffer to record into");
    return command_buffer;
}

void gfx_cmd_begin_render_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                               const gfx_render_pass_begin_desc& desc, const char* label)
{
    // A null label becomes an empty view, because std::string_view cannot be constructed from a
    // null pointer.
    current().begin_render_pass(pass, framebuffer, desc, label ? std::string_view(label) : std::string_view());
}

void gfx_cmd_end_render_pass() { current().end_render_pass(); }

void gfx_cmd_bind_vertex_buffer(const gfx_vertex_layout& layout, const gfx_memory_ref& vertices)
{
    current().encode(gfx_cmd_bind_vertex_buffer_record{layout, vertices});
}

void gfx_cmd_bind_vertex_and_index_buffers(const gfx_vertex_layout& layout, const gfx_memory_ref& vertices,
                                           const gfx_memory_ref& indices)
{
    current().bind_vertex_and_index_buffers(layout, vertices, indices);
}

void gfx_cmd_bind_shader(gfx_shader* shader, const std::string& name)
{
    if (!shader)
        gfx_assert_msg("command.shader", source_name, __LINE__, "null shader was bound");
    // The name is overwritten on every bind, even when the same shader is rebound, so diagnostics
    // show the most recent call's name.
    request_site().shader_name = name;
    current().encode(gfx_cmd_bind_shader_record{shader});
}

void gfx_cmd_bind_descriptor_set(gfx_descriptor_set* set, std::uint32_t set_index)
{
    current().encode(gfx_cmd_bind_descriptor_set_record{set, set_index});
}

void gfx_cmd_bind_texture(gfx_bindable_image* texture, std::uint32_t index)
{
    current().encode(gfx_cmd_bind_texture_record{texture, index});
}

void gfx_cmd_set_cull_enable_at(bool enable, const char* source_file, int line)
{
    pipeline_request_site& site = request_site();
    // A null file is stored as an empty string, since assigning a null char pointer to std::string
    // is undefined.
    site.cull_enable_file = source_file ? source_file : "";
    site.cull_enable_line = line;
    current().encode(gfx_cmd_set_cull_enable_record{enable});
}

void gfx_cmd_set_blend_enable(bool enable)
{
    current().encode(gfx_cmd_set_blend_enable_record{enable});
}

void gfx_cmd_set_blend_mode(std::uint32_t blend_mode)
{
    current().encode(gfx_cmd_set_blend_mode_record{blend_mode});
}

void gfx_cmd_set_depth_mode(std::uint32_t depth_mode)
{
    current().encode(gfx_cmd_set_depth_mode_record{depth_mode});
}

void gfx_cmd_set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    current().set_scissor(x, y, width, height);
}

void gfx_cmd_enable_scissor(bool on) { current().enable_scissor(on); }

void gfx_cmd_draw(gfx_primitive_type primitive, std::uint32_t first_vertex, std::uint32_t vertex_count,
                  std::uint32_t instance_count)
{
    current().encode(gfx_cmd_draw_record{primitive, first_vertex, vertex_count, instance_count, 0});
}

void gfx_cmd_draw_indexed(gfx_primitive_type primitive, std::uint32_t first_index, std::uint32_t index_count,
                          std::int32_t vertex_offset, std::uint32_t instance_count, std::uint32_t first_instance)
{
    current().encode(
        gfx_cmd_draw_indexed_record{primitive, first_index, index_count, vertex_offset, instance_count, first_instance});
}

gfx_shader* gfx_cmd_current_shader() { return current().bound_state().shader; }

bool gfx_cmd_in_render_pass() { return current().in_render_pass(); }

const gfx_rendering_pipeline_info& gfx_cmd_current_render_pipeline_info()
{
    gfx_command_buffer& command_buffer = current();
    if (!command_buffer.in_render_pass())
        gfx_assert_msg("m_in_render_pass", source_name, __LINE__,
                       "Must be in render pass to retrieve render pipeline info");
    return command_buffer.get_rendering_info();
}

gfx_viewport gfx_cmd_current_viewport()
{
    // Unlike the calls above, this does not assert: a missing device, a missing buffer or an empty
    // viewport list each give the all-zero viewport.
    gfx_logical_device* device = gfx_get_current_device();
    gfx_command_buffer* command_buffer = device ? device->get_current_command_buffer() : nullptr;
    if (!command_buffer || command_buffer->bound_state().viewports.empty())
        return gfx_viewport{0, 0, 0, 0, 0.0f, 0.0f};
    return command_buffer->bound_state().viewports[0];
}

std::uint32_t gfx_cmd_viewport_count()
{
    // A missing device still asserts through current_device, but a missing buffer yields 1, and a
    // buffer with an empty viewport list yields 0.
    gfx_command_buffer* command_buffer = current_device().get_current_command_buffer();
    if (!command_buffer)
        return 1;
    return static_cast<std::uint32_t>(command_buffer->bound_state().viewports.size());
}

void gfx_get_pipeline_request_site(std::string& cull_enable_file, int& cull_enable_line, std::string& cull_face_file,
                                   int& cull_face_line, std::string& shader_name)
{
    const pipeline_request_site& site = request_site();
    cull_enable_file = site.cull_enable_file;
    cull_enable_line = site.cull_enable_line;
    cull_face_file = site.cull_face_file;
    cull_face_line = site.cull_face_line;
    shader_name = site.shader_name;
}

gfx_env_constant_block& gfx_env_constants()
{
    static gfx_env_constant_block block;
    return block;
}

namespace {

// The block's buffer and the device it was made on (a test program makes
// several devices one after another; the program one).
struct env_constant_buffer {
    std::unique_ptr<gfx_constant_buffer_streaming> buffer;
    // Compared by address only, to notice that a different device has become current; it is not
    // dereferenced here.
    gfx_logical_device* device = nullptr;
};

env_constant_buffer& env_buffer()
{
    static env_constant_buffer made;
    return made;
}

} // namespace

void gfx_create_env_constant_buffer()
{
    gfx_logical_device& device = current_device();
    gfx_env_constant_block& block = gfx_env_constants();
    std::memset(block.values, 0, sizeof block.values);
    env_constant_buffer& made = env_buffer();
    // Assigning the unique_ptr destroys any buffer made for an earlier device.
    made.buffer = std::make_unique<gfx_constant_buffer_streaming>(&device, gfx_buffer_usage::constant);
    made.device = &device;
}

gfx_buffer* gfx_get_env_constant_buffer()
{
    env_constant_buffer& made = env_buffer();
    gfx_logical_device& device = current_device();
    // Covers both a missing buffer and a device switch: a buffer made on device A is replaced the
    // first time this runs with device B current, and the block itself is not reset on this path.
    if (!made.buffer || made.device != &device) {
        made.buffer = std::make_unique<gfx_constant_buffer_streaming>(&device, gfx_buffer_usage::constant);
        made.device = &device;
    }
    gfx_env_constant_block& block = gfx_env_constants();
    gfx_constant_buffer_streaming& buffer = *made.buffer;
    // sizeof block.values is 12 × 4 floats, 192 bytes, mapped and copied whole; dirty is cleared
    // only after the copy.
    if (block.dirty || !buffer.is_current()) {
        std::memcpy(buffer.map(sizeof block.values), block.values, sizeof block.values);
        buffer.unmap();
        block.dirty = false;
    }
    return &buffer;
}

void gfx_set_env_constant(std::uint32_t stage, std::uint32_t index, float x, float y, float z, float w)
{
    gfx_logical_device& device = current_device();
    // The device is fetched first, so a missing device is reported before a bad index. Index 0 is
    // rejected here; otherwise index - 1 would wrap the unsigned value.
    if (index < 1 || index > gfx_env_constant_block::count)
        gfx_assert_msg("index >= 1 && index <= 12", source_name, __LINE__, "Environment constant %u out of range",
                       index);
    gfx_env_constant_block& block = gfx_env_constants();
    // Converts from 1-based to 0-based: index 12 addresses values[11].
    float* slot = block.values[index - 1];
    // Exact comparison: a NaN never equals itself, so it always counts as a change.
    if (slot[0] == x && slot[1] == y && slot[2] == z && slot[3] == w)
        return;
    slot[0] = x;
    slot[1] = y;
    slot[2] = z;
    slot[3] = w;
    block.dirty = true;
    // Reached only on a real change. The drawing layer is told first, then the device, which gets
    // the stage and the 1-based index.
    gfx_drawing_state().on_env_constants_changed();
    device.on_constants_changed(stage, index, x, y, z, w);
}
