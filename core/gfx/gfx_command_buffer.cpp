/*
 * Records commands for one queue and tracks the state they bind. begin moves the recording state
 * to recording, resets a buffer that is used again, clears the bound pass and framebuffer, takes a
 * generation from the queue and restores the default drawing state. The recording calls pack their
 * arguments into records for encode, while the execute and enter methods update the tracked pass,
 * viewports, scissors and render area. Scissors are clamped to the render area and viewports are
 * checked against it. Timer ranges are opened only on the root queue. keep_alive holds retained
 * objects until the buffer is destroyed.
 */
#include "core/gfx/gfx_command_buffer.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_queue.h"
#include "core/utils/UTL_named_var.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const source_name = "core/gfx/gfx_command_buffer";

// Incremented by one for each pass that note_compute_pass or note_named_pass sees.
UTL_named_var num_render_passes("gfx/stat/num_render_passes", 2, 0.0f);
UTL_named_var num_compute_passes("gfx/stat/num_compute_passes", 2, 0.0f);

// Clamps to the range 0 to limit, so -5 becomes 0 and 150 with a limit of 100 becomes 100. The
// 64-bit argument lets callers add an origin and a size without overflow.
std::int32_t clamp_to(std::int64_t value, std::int32_t limit)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(value, 0), limit));
}

} // namespace

gfx_command_buffer::gfx_command_buffer(gfx_queue* queue, gfx_logical_device* device, std::string name)
    : gfx_object(std::move(name)), m_queue(queue), m_device(device)
{
}

gfx_command_buffer::~gfx_command_buffer()
{
    // Popping from the back drops the kept references newest first.
    while (!m_owned.empty())
        m_owned.pop_back();
}

void gfx_command_buffer::begin()
{
    // Any earlier state other than created means the buffer was recorded before and must be reset.
    gfx_recording_state previous = m_recording_state.exchange(gfx_recording_state::recording, std::memory_order_acq_rel);
    if (previous != gfx_recording_state::created) {
        // Used again: its completion and submission points wait anew.
        reset();
        m_submission_point.reset();
    }
    m_bound.render_pass = nullptr;
    m_bound.framebuffer = nullptr;
    m_in_compute_pass = false;
    m_in_render_pass = false;
    // The generation comes from the queue registration made for this recording.
    m_generation = m_queue->register_command_buffer(this);
    reset_state();
}

void gfx_command_buffer::end() { set_recording_state(gfx_recording_state::ended); }

void gfx_command_buffer::apply_state(const gfx_command_buffer_state& state) { m_bound = state.bound; }

void gfx_command_buffer::execute_begin_render_pass(const gfx_pass_description& desc)
{
    // The copied description also makes log_pass report dynamic rendering.
    m_described_pass = std::make_unique<gfx_pass_description>(desc);
    m_rendering_info = compute_rendering_info(desc);
    m_in_render_pass = true;
    m_bound.viewports.clear();
    // Until they are set, the viewport and scissor are zero-sized and the render area is empty.
    m_bound.viewports.push_back({0, 0, 0, 0, 0.0f, 1.0f});
    m_bound.scissors.clear();
    m_bound.scissors.push_back({});
    m_bound.render_area = {};
    gfx_drawing_state().on_render_pass_entered();
}

void gfx_command_buffer::execute_end_render_pass()
{
    // With both pass pointers cleared, log_pass no longer reports dynamic rendering.
    m_current_pass.reset();
    m_described_pass.reset();
    m_in_render_pass = false;
}

gfx_rendering_pipeline_info gfx_command_buffer::compute_rendering_info(const gfx_pass_description& desc)
{
    gfx_rendering_pipeline_info info;
    // The sample count starts at 1 and takes the maximum over every color, resolve, depth and
    // stencil image present.
    std::uint32_t samples = 1;
    auto count_samples = [&samples](const gfx_bindable_image* image) {
        if (image)
            samples = std::max(samples, image->m_desc.samples);
    };
    for (int index = 0; index < k_gfx_color_attachments; ++index) {
        const gfx_pass_color_slot& slot = desc.color[index];
        if (slot.image)
            info.color_formats[index] = static_cast<std::uint8_t>(slot.image->m_desc.format);
        count_samples(slot.image);
        count_samples(slot.resolve);
    }
    if (desc.depth.image)
        info.depth_stencil = gfx_depth_stencil_key(desc.depth.image->m_desc.format);
    if (desc.stencil.image) {
        // The low nibble of the stencil format goes into the high nibble while depth's low nibble
        // stays. For example, a depth low nibble of 3 and a stencil format of 0x15 give 0x53.
        const auto stencil = static_cast<std::uint8_t>(static_cast<std::uint8_t>(desc.stencil.image->m_desc.format) & 0x0f);
        info.depth_stencil = static_cast<std::uint8_t>((info.depth_stencil & 0x0f) | (stencil << 4));
    }
    count_samples(desc.depth.image);
    count_samples(desc.stencil.image);
    // The sample count is capped at 31 and shifted left one bit before masking, so 4 samples
    // contribute 8.
    info.flags = static_cast<std::uint8_t>((desc.y_up ? gfx_rendering_pipeline_info::y_up_bit : 0) |
                                           ((std::min(samples, 31u) << 1) & gfx_rendering_pipeline_info::samples_mask) |
                                           (desc.depth_sampled ? gfx_rendering_pipeline_info::depth_sampled_bit : 0));
    return info;
}

void gfx_command_buffer::reset_state()
{
    m_bound.state_word = gfx_state_word::recording_default;
    m_bound.vertex_layout = {};
    m_shader_variant = ~0u;
    m_bound.shader = nullptr;
    m_bound.compute_pipeline_layout = 0;
    m_bound.blend_enable = 1;
    m_bound.cull_enable = 1;
    m_bound.scissor_enable = 0;
    m_bound.stencil_reference = 0;
    m_bound.stencil_compare_mask = 0;
    m_bound.stencil_write_mask = 0;
    m_bound.depth_bias_constant = 0.0f;
    m_bound.depth_bias_slope = 0.0f;
    invalidate_state(0);
}

void gfx_command_buffer::begin_render_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                                           const gfx_render_pass_begin_desc& desc, std::string_view label)
{
    gfx_cmd_begin_render_pass_record record{pass, framebuffer, desc};
    // If either dimension is zero, both are replaced by the framebuffer's area, so a framebuffer
    // is needed in that case.
    if (record.desc.render_width == 0 || record.desc.render_height == 0) {
        gfx_rect2d area = framebuffer->get_render_area();
        record.desc.render_width = static_cast<std::uint32_t>(area.width);
        record.desc.render_height = static_cast<std::uint32_t>(area.height);
    }
    // The label is truncated to the record's buffer, and a label of full length loses its last
    // character to the terminator.
    std::memcpy(record.label, label.data(), std::min(label.size(), sizeof(record.label)));
    record.label[sizeof(record.label) - 1] = '\0';
    m_bound.bridge = desc.mode == gfx_render_pass_begin_desc::mode_bridge;
    encode(record);
}

void gfx_command_buffer::end_render_pass()
{
    // While the flag is set, one call only clears it and encodes nothing.
    if (m_pass_already_ended) {
        m_pass_already_ended = false;
        return;
    }
    encode(gfx_cmd_end_render_pass_record{});
}

void gfx_command_buffer::set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    std::int32_t area_width = m_bound.render_area.width;
    std::int32_t area_height = m_bound.render_area.height;
    // For example, with an 800 by 600 area, x -10 and width 100 give x0 0 and x1 90, so the width
    // is 90. A y of 550 with height 100 gives height 50.
    std::int32_t x0 = clamp_to(x, area_width);
    std::int32_t y0 = clamp_to(y, area_height);
    std::int32_t x1 = clamp_to(std::int64_t{x} + width, area_width);
    std::int32_t y1 = clamp_to(std::int64_t{y} + height, area_height);
    // An origin past the area clamps both ends to the edge, which gives a zero size.
    encode(gfx_cmd_set_scissor_record{{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)}});
    validate_viewport_and_scissor();
}

void gfx_command_buffer::enable_scissor(bool on)
{
    encode(gfx_cmd_enable_scissor_record{on});
    validate_viewport_and_scissor();
}

void gfx_command_buffer::bind_vertex_and_index_buffers(const gfx_vertex_layout& layout, const gfx_memory_ref& vertices,
                                                       const gfx_memory_ref& indices)
{
    // An index record is encoded only when there are indices, and those indices are always 32-bit.
    if (indices.size != 0)
        encode(gfx_cmd_bind_vertex_and_index_buffers_record{layout, gfx_index_type_32, vertices, indices});
    else
        encode(gfx_cmd_bind_vertex_buffer_record{layout, vertices});
}

void gfx_command_buffer::enter_render_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer,
                                           const gfx_render_pass_begin_desc& desc)
{
    m_in_render_pass = true;
    m_bound.render_pass = pass;
    m_bound.framebuffer = framebuffer;
    // A null pass keeps the previous rendering info.
    if (pass)
        m_rendering_info = pass->get_rendering_info();
    auto width = static_cast<std::int32_t>(desc.render_width);
    auto height = static_cast<std::int32_t>(desc.render_height);
    m_bound.viewports.clear();
    // The viewport and scissor start out covering the full render area given in desc.
    m_bound.viewports.push_back({0, 0, width, height, 0.0f, 1.0f});
    m_bound.scissors.clear();
    m_bound.scissors.push_back({0, 0, width, height});
    m_bound.render_area = {0, 0, width, height};
    gfx_drawing_state().on_render_pass_entered();
}

void gfx_command_buffer::validate_viewport_and_scissor()
{
    // Calling this outside a render pass is a fatal assertion.
    if (!m_in_render_pass)
        gfx_assert("m_in_render_pass", source_name, __LINE__);
    const gfx_rect2d& area = m_bound.render_area;
    auto log_pass = [this, &area] {
        UTL_log_printf(UTL_log_error, "GFX", "Rendering area: %d x %d\n", area.width, area.height);
        if (m_bound.framebuffer) {
            gfx_rect2d fbo = m_bound.framebuffer->get_render_area();
            UTL_log_printf(UTL_log_error, "GFX", "FBO=%s\n", m_bound.framebuffer->get_name().c_str());
            UTL_log_printf(UTL_log_error, "GFX", "FBO x=%d y=%d width=%u height=%u\n", fbo.x, fbo.y,
                           static_cast<unsigned>(fbo.width), static_cast<unsigned>(fbo.height));
            UTL_log_printf(UTL_log_error, "GFX", "RP=%s\n",
                           m_bound.render_pass ? m_bound.render_pass->get_name().c_str() : "");
            UTL_log_printf(UTL_log_error, "GFX", "Rendering=%s\n", m_label.c_str());
        } else if (m_current_pass || m_described_pass) {
            UTL_log_printf(UTL_log_error, "GFX", "Dynamic rendering. Pass = %s\n", m_label.c_str());
        } else {
            UTL_log_printf(UTL_log_error, "GFX", "(no framebuffer available.)\n");
        }
        UTL_log_flush();
    };
    auto check = [&](const char* what, const char* message, const char* x_expression, const char* y_expression,
                     const gfx_rect2d& rect) {
        // Only the far edges are compared, in 64 bits so that origin plus size cannot overflow.
        bool x_inside = std::int64_t{rect.x} + rect.width <= area.width;
        bool y_inside = std::int64_t{rect.y} + rect.height <= area.height;
        if (x_inside && y_inside)
            return;
        UTL_log_printf(UTL_log_error, "GFX", "%s: x=%d y=%d width=%u height=%u\n", what, rect.x, rect.y,
                       static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height));
        log_pass();
        // The x expression is reported whenever x fails, even if y fails too.
        gfx_assert_msg(x_inside ? y_expression : x_expression, source_name, __LINE__, "%s", message);
    };
    for (const gfx_viewport& viewport : m_bound.viewports) {
        check("Viewport", "Viewport outside of render area!", "viewport.x + viewport.width <= m_render_area.width",
              "viewport.y + viewport.height <= m_render_area.height",
              gfx_rect2d{viewport.x, viewport.y, viewport.width, viewport.height});
    }
    // Viewports are always checked, but scissors are checked only while scissoring is enabled.
    if (!m_bound.scissor_enable)
        return;
    for (const gfx_rect2d& scissor : m_bound.scissors) {
        check("Scissors", "Scissor outside of render area!", "scissor.x + scissor.width <= m_render_area.width",
              "scissor.y + scissor.height <= m_render_area.height", scissor);
    }
}

gfx_query* gfx_command_buffer::open_timer_range(gfx_timer_kind kind, std::string_view label,
                                                std::uint32_t (&indices)[4])
{
    // Buffers of any other queue get no timer range, and callers then add no slot.
    if (m_queue != m_device->get_root_queue())
        return nullptr;
    return m_device->get_gpu_timers().open_range(kind, label, indices);
}

void gfx_command_buffer::note_compute_pass(std::string_view label, std::vector<gfx_compute_timer_slot>& slots)
{
    num_compute_passes.value += 1.0f;
    std::uint32_t indices[4] = {};
    // A compute slot keeps only the first two of the four indices.
    if (gfx_query* query = open_timer_range(gfx_timer_kind::compute_pass, label, indices))
        slots.push_back({query, indices[0], indices[1]});
}

void gfx_command_buffer::note_render_pass(std::string_view label, gfx_render_pass_begin_desc& pass)
{
    note_named_pass(label, pass.timer_slots);
}

void gfx_command_buffer::note_named_pass(std::string_view label, gfx_render_timer_slots& slots)
{
    num_render_passes.value += 1.0f;
    // m_label names the pass in log_pass.
    m_label.assign(label);
    gfx_render_timer_slot slot;
    slot.query = open_timer_range(gfx_timer_kind::render_pass, label, slot.indices);
    if (slot.query)
        slots.push_back(slot);
}

std::uint32_t gfx_command_buffer::pipeline_key_state() const
{
    // Blend and cull bits are cleared when those features are disabled, so state words that differ
    // only there give the same key.
    std::uint32_t word = m_bound.state_word;
    if (!m_bound.blend_enable)
        word &= ~gfx_state_word::blend_mode_mask;
    if (!m_bound.cull_enable)
        word &= ~gfx_state_word::cull_face_mask;
    return word;
}

void gfx_command_buffer::keep_alive(gfx_object* object)
{
    // The reference taken here is held by m_owned and dropped in the destructor.
    gfx_object::retain(object);
    m_owned.emplace_back(object);
}
