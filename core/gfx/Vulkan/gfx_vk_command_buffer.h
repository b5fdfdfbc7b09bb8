#pragma once
// The Vulkan command buffer. Each begin leases a fresh VkCommandBuffer with
// its fence from the thread's pool set on the buffer's queue; the buffer is
// recorded, ended and submitted once, and the lease goes back to its pool
// when the fence has signalled. Besides recording, the object carries what
// travels with one submission: the pending barriers (flushed as one
// vkCmdPipelineBarrier before transfers, draws, dispatches and pass changes),
// the wait and signal semaphores, the windows to present after submission
// and the debug-label stack.
//
// encode_command is the command executor: it runs each command record at
// once, through one execute overload per record kind. State records only
// change the cached bound state and mark what changed; Vulkan state is
// recorded when a draw or dispatch needs it, by the draw-time binding
// (gfx_vk_command_seams).
//
// Threads: recorded by one thread at a time (the one whose current command
// buffer it is); lease and release of its VkCommandBuffer follow the pool
// set's rules.
#include "core/gfx/Vulkan/gfx_vk_barrier_batch.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_pool.h"
#include "core/gfx/Vulkan/gfx_vk_command_seams.h"
#include "core/gfx/Vulkan/gfx_vk_command_target.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class gfx_buffer_static;
class gfx_vk_depth_probe;
class gfx_vk_logical_device;

// A depth probe's request, served when the pass that holds it ends: the
// 4 x 4 block copied from (x, y) of the pass's depth into the entry.
struct gfx_vk_depth_probe_request {
    gfx_object_handle<gfx_vk_depth_probe> probe;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t entry = 0;
};

// Device options a command buffer copies when it is made.
struct gfx_vk_recording_options {
    bool descriptor_buffers = false;
    bool push_descriptors = false;
    bool extended_dynamic_state = false;
    bool debug_labels = false; // debug-utils labels and names
    VkDescriptorSet empty_descriptor_set = VK_NULL_HANDLE;
    VkCommandBufferUsageFlags begin_flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
};

// The table of bound objects that descriptor-set and texture bindings fill;
// a shader's own streaming set reads its pointers.
inline constexpr std::size_t gfx_vk_bound_set_slots = 16;
using gfx_vk_bound_objects = std::array<const void*, gfx_vk_bound_set_slots>;
// Descriptor sets a shader uses at most.
inline constexpr std::size_t gfx_vk_shader_sets = 4;

// The cached bound state (beyond the graphics layer's part in the base).
struct gfx_vk_bound_cache {
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::uint32_t first_index_base = 0; // index-buffer offset / index size
    gfx_memory_ref vertex_binding;
    gfx_memory_ref index_binding;
    // The storage buffer of the storage-buffer binding (bound with storage
    // usage, 4).
    gfx_memory_ref storage_buffer;
    gfx_vk_bound_objects bound_sets{};
    // Per shader set: the set to bind (streaming sets), its layout in the current
    // variant, and the entry and generation (its write counter) last bound
    // (-1: bind it). A set rewritten into a fresh entry starts its counter
    // again, so the entry is compared too.
    std::array<gfx_descriptor_set*, gfx_vk_shader_sets> sets{};
    std::array<VkDescriptorSetLayout, gfx_vk_shader_sets> set_layouts{};
    std::array<std::int64_t, gfx_vk_shader_sets> set_generations{-1, -1, -1, -1};
    std::array<const gfx_descriptor_set_entry*, gfx_vk_shader_sets> bound_entries{};
    // Descriptor buffers: the bound buffers (one slot each), and per set its
    // buffer slot, offset and dirty byte.
    std::array<VkDescriptorBufferBindingInfoEXT, gfx_vk_shader_sets> buffer_bindings{};
    std::uint32_t buffer_binding_count = 0;
    std::array<std::uint32_t, gfx_vk_shader_sets> buffer_indices{};
    std::array<VkDeviceSize, gfx_vk_shader_sets> buffer_offsets{};
    std::array<bool, gfx_vk_shader_sets> descriptor_buffer_dirty{};
    std::int32_t push_set_index = -1;
    // The first slots of the template data last pushed (for checkpoints).
    std::array<gfx_vk_descriptor_slot, 4> push_data{};
    std::uint32_t first_regular_set = 0;
    std::uint32_t set_count = 0;
    bool push_set_usable = false;
    bool y_up = false;
    // The pass uses its depth read-only (its depth is sampled meanwhile).
    bool depth_read_only = false;

    bool descriptors_dirty = true;
    bool pipeline_dirty = true;
    bool viewport_scissor_dirty = true;
    bool stencil_values_dirty = true;
    bool stencil_op_dirty = true;
    bool depth_dirty = true;
    bool topology_dirty = true;
    bool vertex_input_dirty = true;
};

// A saved recording state (create_state / apply_state).
class gfx_vk_command_buffer_state : public gfx_command_buffer_state {
public:
    gfx_memory_ref storage_buffer;
    gfx_memory_ref vertex_binding;
    gfx_memory_ref index_binding;
    std::optional<gfx_render_pass_begin_desc> current_pass;
    bool y_up = false;
    gfx_vk_bound_objects bound_sets{};
    std::array<gfx_descriptor_set*, gfx_vk_shader_sets> sets{};
};

class gfx_vk_command_buffer : public gfx_vk_submitted_buffer, public gfx_vk_command_target {
public:
    // On the pool set's queue, with the device's recording options.
    gfx_vk_command_buffer(gfx_vk_command_pool_set& pool_set, std::string name);
    gfx_vk_command_buffer(gfx_vk_command_pool_set& pool_set, std::string name, const gfx_vk_recording_options& options);
    ~gfx_vk_command_buffer() override;

    // The options of the device's command buffers.
    static gfx_vk_recording_options options_of(const gfx_vk_logical_device& device);

    // Base begin, then: leases a VkCommandBuffer, names it, begins it, forgets
    // the bound sets and, as the first root-queue buffer of a frame,
    // harvests the GPU queries into it.
    void begin() override;
    // Flushes the barriers, ends the VkCommandBuffer, then the base end.
    void end() override;
    void invalidate_state(std::uint32_t what) override;
    std::unique_ptr<gfx_command_buffer_state> create_state() override;
    void apply_state(const gfx_command_buffer_state& state) override;
    // Submits with the transfer coordinator's graphics batch flushed first.
    void submit() override { submit_with(true); }
    // Submits the buffer on its queue; the windows of the present list are
    // presented afterwards. The coordinator's own buffers do not flush it.
    void submit_with(bool flush_transfers);
    void wait_timeline_semaphore(gfx_timeline_semaphore* semaphore, std::uint64_t value) override;
    std::uint64_t signal_timeline_semaphore(gfx_timeline_semaphore* semaphore) override;
    // The graphics layer names no stage: every stage counts.
    void set_event(gfx_event* event) override;
    void reset_event(gfx_event* event) override;
    // Queue-family ownership of a texture's or an attachment's current image,
    // its layout kept: acquire from the other queue, release to it. Views
    // are refused (fatal).
    void acquire_ownership(gfx_bindable_image* image, gfx_queue* other_queue) override;
    void release_ownership(gfx_bindable_image* image, gfx_queue* other_queue) override;
    // A view clears its texture; the texture is busy until this buffer has
    // executed. The image keeps its layout (or takes its final one).
    void clear_texture(gfx_bindable_image* image, float red, float green, float blue, float alpha) override;
    // A pass from a description: it may be suspended (end rendering) and
    // resumed in place (bridge); an end-of-pass record ends it as
    // execute_end_render_pass does.
    void execute_begin_render_pass(const gfx_pass_description& desc) override;
    // Ends the open described pass (outside one only the base part runs).
    void execute_end_render_pass() override;

    // Waits and signals of the next submission (a value of 0 for a semaphore
    // that is not a timeline semaphore).
    void add_wait(VkSemaphore semaphore, VkPipelineStageFlags stages, std::uint64_t value);
    void add_signal(VkSemaphore semaphore, std::uint64_t value);

    // gfx_vk_command_target
    VkCommandBuffer get_vk_command_buffer() const override { return m_command_buffer; }

    // Records the pending barriers (one vkCmdPipelineBarrier).
    void flush_barriers() { m_barriers.flush(m_command_buffer); }
    gfx_vk_barrier_batch& barriers() { return m_barriers; }

    // Every per-set generation -1 (all descriptor-buffer slots dirty);
    // descriptors dirty.
    void forget_bound_sets();

    // Replaces the pending request; the pass being recorded (or the next
    // one) serves it when it ends.
    void request_depth_probe(gfx_vk_depth_probe_request request);
    bool has_depth_probe_request() const { return m_depth_probe.has_value(); }

    // Dispatches the bound compute shader.
    void dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    // The per-draw constants set and the bound shader's own streaming set.
    gfx_descriptor_set_streaming& constants_set() { return m_constants_set; }
    gfx_descriptor_set_streaming& shader_set() { return m_shader_set; }
    // The bound shader's entry for the vertex layout (~0: look it up again).
    void set_shader_variant(std::uint32_t variant) { m_shader_variant = variant; }

    gfx_vk_bound_cache& cache() { return m_cache; }
    const gfx_vk_bound_cache& cache() const { return m_cache; }
    const gfx_vk_recording_options& options() const { return m_options; }
    gfx_vk_command_pool_set& get_pool_set() const { return m_pool_set; }
    const gfx_vk_submission& get_submission() const { return m_submission; }
    gfx_vk_logical_device& get_vk_device() const;
    // The GPU-crash checkpoints of this buffer; none unless the device has
    // them on. A recording site records its checkpoint only when there is one.
    gfx_vk_checkpoint_allocator* checkpoints() const { return m_checkpoints.get(); }
    std::uint32_t draw_count() const { return m_draw_count; }
    const std::vector<std::string>& label_stack() const { return m_labels; }
    const std::vector<gfx_window*>& present_list() const { return m_present_list; }
    const std::vector<gfx_compute_timer_slot>& compute_timers() const { return m_compute_timers; }
    const gfx_render_timer_slots& render_timers() const { return m_render_timers; }

protected:
    void encode_command(const gfx_command_record& record) override;

private:
    // The executor: one overload per record kind.
    void execute(const gfx_cmd_acquire_window_record& record);
    void execute(const gfx_cmd_present_window_record& record);
    void execute(const gfx_cmd_bind_vertex_buffer_record& record);
    void execute(const gfx_cmd_bind_index_buffer_record& record);
    void execute(const gfx_cmd_bind_vertex_and_index_buffers_record& record);
    void execute(const gfx_cmd_bind_storage_buffer_record& record);
    void execute(const gfx_cmd_bind_streaming_descriptor_set_record& record);
    void execute(const gfx_cmd_bind_shader_record& record);
    void execute(const gfx_cmd_bind_descriptor_set_record& record);
    void execute(const gfx_cmd_bind_texture_record& record);
    void execute(const gfx_cmd_call_object_record& record);
    void execute(const gfx_cmd_begin_compute_pass_record& record);
    void execute(const gfx_cmd_end_compute_pass_record& record);
    void execute(const gfx_cmd_transition_resources_record& record);
    void execute(const gfx_cmd_dispatch_groups_record& record);
    void execute(const gfx_cmd_dispatch_threads_record& record);
    void execute(const gfx_cmd_begin_render_pass_record& record);
    void execute(const gfx_cmd_end_render_pass_record& record);
    void execute(const gfx_cmd_set_cull_enable_record& record);
    void execute(const gfx_cmd_set_cull_face_record& record);
    void execute(const gfx_cmd_set_alpha_to_coverage_record& record);
    void execute(const gfx_cmd_set_depth_mode_record& record);
    void execute(const gfx_cmd_set_depth_bias_record& record);
    void execute(const gfx_cmd_set_blend_mode_record& record);
    void execute(const gfx_cmd_set_blend_enable_record& record);
    void execute(const gfx_cmd_set_blend_constants_record& record);
    void execute(const gfx_cmd_set_polygon_mode_record& record);
    void execute(const gfx_cmd_set_stencil_record& record);
    void execute(const gfx_cmd_set_stencil_write_mask_record& record);
    void execute(const gfx_cmd_set_viewport_record& record);
    void execute(const gfx_cmd_set_viewports_record& record);
    void execute(const gfx_cmd_set_scissor_record& record);
    void execute(const gfx_cmd_enable_scissor_record& record);
    void execute(const gfx_cmd_set_color_mask_record& record);
    void execute(const gfx_cmd_clear_stencil_record& record);
    void execute(const gfx_cmd_clear_depth_record& record);
    // Quads and triangle fans are drawn as indexed triangles.
    void execute(const gfx_cmd_draw_record& record);
    void execute(const gfx_cmd_draw_indexed_record& record);
    void execute(const gfx_cmd_draw_indirect_record& record);
    void execute(const gfx_cmd_draw_indexed_indirect_record& record);
    void execute(const gfx_cmd_end_rendering_record& record);
    // Restarts a bridge pass in place, or ends an ordinary one early.
    void execute(const gfx_cmd_bridge_render_pass_record& record);
    void execute(const gfx_cmd_begin_label_record& record);
    void execute(const gfx_cmd_end_label_record& record);

    void bind_vertex_layout(const gfx_vertex_layout& layout);
    void bind_index_buffer(const gfx_memory_ref& indices, std::uint32_t index_type);
    void bind_shader(gfx_shader* shader);
    // The shader's set counts and push set; its vertex-layout entry and
    // pipeline are looked up again at the next draw.
    gfx_vk_shader_facts take_shader_facts(gfx_shader* shader);
    void set_state_field(std::uint32_t mask, std::uint32_t shift, std::uint32_t value, bool depth, bool stencil);
    // Culling or blending switched on or off.
    void set_enable_byte(std::uint8_t& byte, bool enable);
    // The end timestamps of the open pass's GPU timer slots.
    void write_pass_end_timers();
    void clear_y_up();
    // The pending request, copied from the ended pass's depth image (none:
    // nothing is copied), resolved first when it is multisampled.
    void serve_depth_probe(std::optional<gfx_vk_depth_probe_request> request, gfx_bindable_image* depth);
    // Binds the cached vertex and index buffers and depth bias again and
    // marks every other piece of state to be sent again.
    void rebind_saved_bindings();
    void clear_depth_stencil(VkImageAspectFlags aspect);
    void prepare_draw(gfx_primitive_type primitive);
    template <std::uint32_t Stride>
    void draw_indirect(const gfx_cmd_indirect_draws<Stride>& record, PFN_vkCmdDrawIndirect draws);
    void draw_as_triangles(const gfx_object_handle<gfx_buffer_static>& indices, std::uint32_t index_count,
                           const gfx_cmd_draw_record& record);
    std::uint32_t instance_factor() const;

    // The draw's checkpoint (none without checkpoints), recorded before the
    // draw; its bound state is filled in once the draw's state is applied.
    gfx_vk_draw_checkpoint* record_draw_checkpoint(const gfx_vk_draw_command& command);
    void complete_draw_checkpoint(gfx_vk_draw_checkpoint* checkpoint);
    void record_dispatch_checkpoint(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    gfx_vk_draw_binding& draw_binding(const char* need);
    gfx_vk_pass_rendering& pass_rendering();
    gfx_vk_window_images& window_images();

    gfx_vk_command_pool_set& m_pool_set;
    gfx_vk_recording_options m_options;
    gfx_vk_command_seams& m_seams; // the device's
    gfx_vk_submission m_submission;
    VkCommandBuffer m_command_buffer = VK_NULL_HANDLE;
    gfx_vk_barrier_batch m_barriers;
    gfx_vk_bound_cache m_cache;
    gfx_descriptor_set_streaming m_constants_set;
    gfx_descriptor_set_streaming m_shader_set;
    std::vector<gfx_window*> m_present_list;
    std::vector<std::string> m_labels;
    std::vector<gfx_compute_timer_slot> m_compute_timers;
    gfx_render_timer_slots m_render_timers;
    std::uint32_t m_draw_count = 0;
    std::optional<gfx_vk_depth_probe_request> m_depth_probe;
    std::unique_ptr<gfx_vk_checkpoint_allocator> m_checkpoints;

    // The submission lists.
    std::vector<VkSemaphore> m_wait_semaphores;
    std::vector<VkPipelineStageFlags> m_wait_stages;
    std::vector<std::uint64_t> m_wait_values;
    std::vector<VkSemaphore> m_signal_semaphores;
    std::vector<std::uint64_t> m_signal_values;
    bool m_has_timeline_values = false;
};
