#pragma once
// A command buffer: the target of the drawing calls' command records, its
// recording state, and its registration on a queue. The backend derives from
// it, executes each record at once (encode_command, one overload per record
// kind) and supplies the API work; the base keeps the state that records
// change and that the backend reads when it builds pipeline keys and dynamic
// state at draw time.
//
// Lifecycle: created (0) by the device's factory; begin registers it on its
// queue with a new generation (1, recording); end (2); submit (3); the GPU's
// completion (4); the queue's retirement drops the queue's reference.
//
// Threads: recorded by one thread at a time, the one whose stack of current
// command buffers holds it. The recording state word is atomic because other
// threads test it (the queue's retirement and submission checks).
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_gpu_timers.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pass_description.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/thread/UTL_continuation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class gfx_bindable_image;
class gfx_event;
class gfx_framebuffer;
class gfx_logical_device;
class gfx_queue;
class gfx_shader;
class gfx_timeline_semaphore;

enum class gfx_recording_state : std::uint32_t {
    created = 0,
    recording = 1,
    ended = 2,
    submitted = 3,
    completed = 4,
};

// The bound state a snapshot saves and apply_state restores.
struct gfx_bound_state {
    gfx_vertex_layout vertex_layout;
    gfx_shader* shader = nullptr;
    std::uint64_t compute_pipeline_layout = 0; // the backend's handle; 0 = none
    std::uint32_t state_word = gfx_state_word::constructed;
    std::uint8_t blend_enable = 0;
    std::uint8_t cull_enable = 0;
    std::uint8_t scissor_enable = 0;
    std::uint32_t stencil_reference = 0;
    std::uint32_t stencil_compare_mask = 0;
    std::uint32_t stencil_write_mask = 0;
    float depth_bias_constant = 0.0f;
    float depth_bias_slope = 0.0f;
    gfx_framebuffer* framebuffer = nullptr;
    gfx_render_pass* render_pass = nullptr;
    bool bridge = false; // the current pass was begun in bridge mode
    UTL_small_vector<gfx_viewport, 8> viewports;
    UTL_small_vector<gfx_rect2d, 8> scissors;
    gfx_rect2d render_area;
};

// A saved recording state (create_state); the backend adds its own part.
class gfx_command_buffer_state {
public:
    virtual ~gfx_command_buffer_state() = default;

    gfx_bound_state bound;
};

class gfx_command_buffer : public gfx_object, public UTL_continuable {
public:
    // The UTL_continuable base is the completion point: its continuations run
    // when the GPU has finished the buffer.
    gfx_command_buffer(gfx_queue* queue, gfx_logical_device* device, std::string name);
    // Destroys the owned objects, newest first.
    ~gfx_command_buffer() override;

    // Base part: recording state 1, no pass; registers the buffer on its queue
    // under a new generation (waiting for the queue to go idle when 60 or more
    // buffers are registered there); then the recording defaults.
    virtual void begin();
    // Base part: recording state 2.
    virtual void end();
    // Backend: marks every cached binding and dynamic state changed.
    virtual void invalidate_state(std::uint32_t what) = 0;
    // Backend: submits the buffer; sets state 3 and calls signal_submitted.
    virtual void submit() = 0;
    // Backend: a snapshot of the recording state.
    virtual std::unique_ptr<gfx_command_buffer_state> create_state() = 0;
    // Base part: restores the bound state of a snapshot.
    virtual void apply_state(const gfx_command_buffer_state& state);
    gfx_recording_state get_recording_state() const { return m_recording_state.load(std::memory_order_acquire); }
    // Backend: queue-ownership transfers of an image from or to another queue.
    virtual void acquire_ownership(gfx_bindable_image* image, gfx_queue* other_queue) = 0;
    virtual void release_ownership(gfx_bindable_image* image, gfx_queue* other_queue) = 0;
    // Backend: a wait on a semaphore value, and a signal (returning its value),
    // added to the next submission.
    virtual void wait_timeline_semaphore(gfx_timeline_semaphore* semaphore, std::uint64_t value) = 0;
    virtual std::uint64_t signal_timeline_semaphore(gfx_timeline_semaphore* semaphore) = 0;
    virtual void set_event(gfx_event* event) = 0;
    virtual void reset_event(gfx_event* event) = 0;
    // Backend: clears a texture (a view clears its texture) or an attachment
    // outside a pass; depth formats take red as the depth.
    virtual void clear_texture(gfx_bindable_image* image, float red, float green, float blue, float alpha) = 0;
    // Base part of a described pass's begin: keeps a copy of the description
    // (described_pass()), takes its target key, enters the pass with an empty
    // viewport, scissor and render area (the backend sets the real ones) and
    // tells the drawing layer as enter_render_pass does.
    virtual void execute_begin_render_pass(const gfx_pass_description& desc);
    // Base part: forgets the current-pass record and the described pass,
    // and leaves the pass.
    virtual void execute_end_render_pass();

    // ---- Recording (the drawing calls end here) ----

    // The recording defaults: triangles, back faces culled, blending on,
    // rgba written, no shader, no vertex layout; then invalidate_state(0).
    void reset_state();
    // Records a pass begin: a render area of 0 takes the framebuffer's; the
    // label keeps at most 31 characters.
    void begin_render_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer, const gfx_render_pass_begin_desc& desc,
                           std::string_view label);
    // Records the pass's end, or only clears the pass-already-ended flag when
    // the pass was already ended early (a bridge record outside bridge mode).
    void end_render_pass();
    // Records the rectangle clamped to the render area, then validates.
    void set_scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void enable_scissor(bool on);
    // Records both bindings, or the vertex buffer's alone when the index
    // reference is empty.
    void bind_vertex_and_index_buffers(const gfx_vertex_layout& layout, const gfx_memory_ref& vertices,
                                       const gfx_memory_ref& indices);
    // Executes one command record at once; records are not kept.
    void encode(const gfx_command_record& record) { encode_command(record); }

    // Entering a pass (the executor of a pass begin): the pass's target key,
    // one viewport and one scissor over the render area, and the drawing
    // layer told to send its transform and scissor again.
    void enter_render_pass(gfx_render_pass* pass, gfx_framebuffer* framebuffer, const gfx_render_pass_begin_desc& desc);
    // The target key of a described pass: its colour images' formats (0 for
    // an empty slot), the depth image's format in the key's depth/stencil
    // byte (a separate stencil image's in its high nibble), y-up, the largest
    // sample count of its images (at least 1) and depth sampled.
    static gfx_rendering_pipeline_info compute_rendering_info(const gfx_pass_description& desc);
    // Fatal when a viewport, or while scissoring a scissor, leaves the render
    // area (after logging the pass); outside a pass fatal too.
    void validate_viewport_and_scissor();

    // Counting passes and opening their GPU timer ranges (the executors of
    // compute and render pass begins and of described passes call these). A
    // timer slot is appended to the given list when a range was opened.
    void note_compute_pass(std::string_view label, std::vector<gfx_compute_timer_slot>& slots);
    void note_render_pass(std::string_view label, gfx_render_pass_begin_desc& pass);
    void note_named_pass(std::string_view label, gfx_render_timer_slots& slots);

    // The state word as the pipeline key sees it: no blending while blending
    // is off, no culling while culling is off.
    std::uint32_t pipeline_key_state() const;

    // The submission point: its continuations run when the buffer is submitted.
    UTL_continuable& submission_point() { return m_submission_point; }
    // Called by the backend's submit.
    void signal_submitted() { m_submission_point.mark_done(); }
    // Called by the backend when the GPU has finished the buffer: runs the
    // completion point's continuations, then lets the queue retire it (so
    // that retirement cannot drop the last reference while they run).
    void mark_completed()
    {
        mark_done();
        set_recording_state(gfx_recording_state::completed);
    }

    // Keeps the object alive as long as the buffer (released newest first).
    void keep_alive(gfx_object* object);

    gfx_queue* get_queue() const { return m_queue; }
    gfx_logical_device* get_device() const { return m_device; }
    // The number the queue gave at the last begin; ~0 before the first.
    std::uint64_t get_generation() const { return m_generation; }

    bool in_render_pass() const { return m_in_render_pass; }
    bool in_compute_pass() const { return m_in_compute_pass; }
    const gfx_bound_state& bound_state() const { return m_bound; }
    const gfx_rendering_pipeline_info& get_rendering_info() const { return m_rendering_info; }
    const std::string& get_label() const { return m_label; }
    std::uint32_t get_shader_variant() const { return m_shader_variant; }
    bool pass_already_ended() const { return m_pass_already_ended; }
    // The copy of the open described pass; none outside one.
    const gfx_pass_description* described_pass() const { return m_described_pass.get(); }

protected:
    // Backend: the command executor, which visits the record with one
    // overload per kind (a kind it does not handle does not compile).
    virtual void encode_command(const gfx_command_record& record) = 0;

    void set_recording_state(gfx_recording_state state) { m_recording_state.store(state, std::memory_order_release); }
    void set_in_compute_pass(bool on) { m_in_compute_pass = on; }
    // A pass ended early by a bridge record in a normal pass: the next end request
    // only clears this.
    void set_pass_already_ended(bool ended) { m_pass_already_ended = ended; }

    // The recording state the executor reads and changes.
    gfx_bound_state m_bound;
    std::uint32_t m_index_type = gfx_index_type_32;
    std::uint32_t m_shader_variant = ~0u; // looked up again at the next draw
    std::optional<gfx_render_pass_begin_desc> m_current_pass;
    std::unique_ptr<gfx_pass_description> m_described_pass;
    bool m_in_render_pass = false;

private:
    gfx_query* open_timer_range(gfx_timer_kind kind, std::string_view label, std::uint32_t (&indices)[4]);

    std::atomic<gfx_recording_state> m_recording_state{gfx_recording_state::created};
    bool m_in_compute_pass = false;
    gfx_rendering_pipeline_info m_rendering_info;
    std::string m_label;
    bool m_pass_already_ended = false;
    std::vector<gfx_object_handle<gfx_object>> m_owned;
    gfx_queue* m_queue;
    std::uint64_t m_generation = ~std::uint64_t{0};
    gfx_logical_device* m_device;
    UTL_continuable m_submission_point;
};
