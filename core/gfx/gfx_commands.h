#pragma once
// The drawing calls. Each fetches the command buffer current on the calling
// thread for its current device, builds a command record on the stack and
// hands it to the buffer. A current device and command buffer are required,
// except where a call says otherwise.
//
// Threads: each thread records into its own current command buffer. The
// last-site records, the last shader name and the environment constants are
// process-wide and unlocked: one thread at a time may use the calls that
// write them (the main thread in this program).
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_render_pass.h"

#include <cstdint>
#include <string>

class gfx_buffer;
class gfx_command_buffer;

// The calling thread's current command buffer for its current device.
gfx_command_buffer* gfx_current_command_buffer();

void gfx_cmd_begin_render_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                               const gfx_render_pass_begin_desc& desc, const char* label);
void gfx_cmd_end_render_pass();
void gfx_cmd_bind_vertex_buffer(const gfx_vertex_layout& layout, const gfx_memory_ref& vertices);
// With an empty index reference only the vertex buffer is bound.
void gfx_cmd_bind_vertex_and_index_buffers(const gfx_vertex_layout& layout, const gfx_memory_ref& vertices,
                                           const gfx_memory_ref& indices);
// Remembers `name` as the last bound shader's; the shader must not be null.
void gfx_cmd_bind_shader(gfx_shader* shader, const std::string& name);
void gfx_cmd_bind_descriptor_set(gfx_descriptor_set* set, std::uint32_t set_index);
// The texture that shaders reading the bound objects sample at `index`.
void gfx_cmd_bind_texture(gfx_bindable_image* texture, std::uint32_t index);
// Remembers the calling site for pipeline diagnostics.
void gfx_cmd_set_cull_enable_at(bool enable, const char* source_file, int line);
void gfx_cmd_set_blend_enable(bool enable);
void gfx_cmd_set_blend_mode(std::uint32_t blend_mode);
void gfx_cmd_set_depth_mode(std::uint32_t depth_mode);
// Clamped to the render area of the current pass.
void gfx_cmd_set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void gfx_cmd_enable_scissor(bool on);
void gfx_cmd_draw(gfx_primitive_type primitive, std::uint32_t first_vertex, std::uint32_t vertex_count,
                  std::uint32_t instance_count);
void gfx_cmd_draw_indexed(gfx_primitive_type primitive, std::uint32_t first_index, std::uint32_t index_count,
                          std::int32_t vertex_offset, std::uint32_t instance_count, std::uint32_t first_instance);

gfx_shader* gfx_cmd_current_shader();
bool gfx_cmd_in_render_pass();
// Fatal outside a render pass.
const gfx_rendering_pipeline_info& gfx_cmd_current_render_pipeline_info();
// The first viewport; all zero without a current device, buffer or viewport.
gfx_viewport gfx_cmd_current_viewport();
// 1 without a current command buffer.
std::uint32_t gfx_cmd_viewport_count();

// Where the pipeline state was last requested: the cull-enable site, the
// cull-face site (no call records one: empty and 0) and the last bound
// shader's name.
void gfx_get_pipeline_request_site(std::string& cull_enable_file, int& cull_enable_line, std::string& cull_face_file,
                                   int& cull_face_line, std::string& shader_name);

// The process-wide environment shader constants: twelve float4 values,
// numbered 1 to 12.
struct gfx_env_constant_block {
    static constexpr int count = 12;

    float values[count][4] = {};
    bool dirty = false;
};

// The block; whoever uploads it clears `dirty`.
gfx_env_constant_block& gfx_env_constants();
// Zeroes the block and makes its streaming constant buffer on the current
// device (no slice yet). The device does it once, when it comes to life.
void gfx_create_env_constant_buffer();
// The block's streaming buffer, whose slice holds the block as it is now:
// a fresh slice is written when the block changed or the last one is no
// longer current. Made first when the current device has none. The caller
// binds its memory reference within the frame.
gfx_buffer* gfx_get_env_constant_buffer();
// Stores constant `index` (1-12) when any component differs (a NaN always
// differs): marks the block dirty, tells the drawing layer and the device.
void gfx_set_env_constant(std::uint32_t stage, std::uint32_t index, float x, float y, float z, float w);
