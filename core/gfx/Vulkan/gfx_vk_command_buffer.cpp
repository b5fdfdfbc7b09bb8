// The backend's command buffer: it records the graphics layer's command
// records into a Vulkan command buffer. Sections (each opens with a
// "// ---- name ----" line): Lifecycle (begin, end, submit, waits, signals,
// events, saved states); Seams (draw binding, pass rendering, window images);
// The executor (each record kind, vertex and index bindings, shaders, state
// fields); Passes; Resources; Clears; Draws and dispatches; GPU-crash
// checkpoints; Labels; The device's factory.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_depth_probe.h"
#include "core/gfx/Vulkan/gfx_vk_event.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_query.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_thread_state.h"
#include "core/gfx/Vulkan/gfx_vk_timeline_semaphore.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_transfer_coordinator.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace {

// Passed with __LINE__ to gfx_abort, gfx_assert and gfx_assert_msg, so each failure reported from
// this code names where it arose.
const char* const source_name = "core/gfx/Vulkan/gfx_vk_command_buffer";

// Compared with the physical device's vendorID in options_of to choose the command buffer's begin
// flags.
constexpr std::uint32_t nvidia_vendor = 0x10de;

// A plain reinterpretation of the reference's buffer field with no lookup, so the field must
// already hold a VkBuffer handle value.
VkBuffer vk_buffer(const gfx_memory_ref& ref) { return reinterpret_cast<VkBuffer>(ref.buffer); }

VkIndexType vk_index_type(std::uint32_t index_type)
{
    // Any value other than gfx_index_type_16 maps to 32-bit indices, so an unrecognised index type
    // is read as 32-bit.
    return index_type == gfx_index_type_16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
}

// Bytes per index, matching vk_index_type; it turns a byte offset into an index count, e.g. a
// 96-byte offset with 16-bit indices is 48 indices.
std::uint32_t index_size(std::uint32_t index_type) { return index_type == gfx_index_type_16 ? 2 : 4; }

} // namespace

// Delegates with options read from the device; the three-argument constructor lets the caller pass
// other recording options.
gfx_vk_command_buffer::gfx_vk_command_buffer(gfx_vk_command_pool_set& pool_set, std::string name)
    : gfx_vk_command_buffer(pool_set, std::move(name), options_of(pool_set.get_device()))
{
}

gfx_vk_command_buffer::gfx_vk_command_buffer(gfx_vk_command_pool_set& pool_set, std::string name,
                                             const gfx_vk_recording_options& options)
    : gfx_vk_submitted_buffer(&pool_set.get_queue(), &pool_set.get_device(), std::move(name)), m_pool_set(pool_set),
      m_options(options), m_seams(pool_set.get_device().command_seams()),
      m_constants_set(&pool_set.get_device(), &pool_set.get_queue()),
      m_shader_set(&pool_set.get_device(), &pool_set.get_queue())
{
    // The checkpoint allocator exists only when the device has AMD buffer markers; otherwise
    // m_checkpoints stays null and every checkpoint function below returns at once.
    gfx_vk_logical_device& device = pool_set.get_device();
    if (device.has_amd_buffer_markers())
        m_checkpoints = std::make_unique<gfx_vk_checkpoint_allocator_amd>(*this, device.buffer_device());
}

gfx_vk_command_buffer::~gfx_vk_command_buffer() = default;

// A snapshot of device capabilities taken at construction; every later branch on m_options reads
// this copy, not the device.
gfx_vk_recording_options gfx_vk_command_buffer::options_of(const gfx_vk_logical_device& device)
{
    gfx_vk_recording_options options;
    options.descriptor_buffers = device.uses_descriptor_buffers();
    options.push_descriptors = device.has_push_descriptors();
    options.extended_dynamic_state = device.has_extended_dynamic_state();
    options.debug_labels = device.has_debug_names();
    options.empty_descriptor_set = device.empty_descriptor_set();
    // NVIDIA's driver is given simultaneous use instead of one-time submission.
    options.begin_flags = device.get_physical_device_vk().properties().vendorID == nvidia_vendor
                              ? VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT
                              : VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return options;
}

gfx_vk_logical_device& gfx_vk_command_buffer::get_vk_device() const { return m_pool_set.get_device(); }

// ---- Lifecycle ---------------------------------------------------------------------------

void gfx_vk_command_buffer::begin()
{
    // The base class begins first; then a command buffer is leased from this thread's pool set,
    // and it is used until submit_with clears m_command_buffer.
    gfx_command_buffer::begin();
    m_submission = m_pool_set.lease(this);
    m_command_buffer = m_submission.command_buffer;
    get_vk_device().set_debug_name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(m_command_buffer),
                                   get_name());

    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    info.flags = m_options.begin_flags;
    // The checkpoint allocator is begun only after the Vulkan command buffer is in the recording
    // state.
    gfx_vk_check_result(vkBeginCommandBuffer(m_command_buffer, &info));
    if (m_checkpoints)
        m_checkpoints->begin();
    // A newly begun Vulkan command buffer has no descriptor sets bound, so the cached set
    // generations must not match anything left from an earlier recording.
    forget_bound_sets();

    // The first root-queue buffer of a frame carries the resets of every
    // query it harvests; the ones begun later in the frame harvest nothing.
    if (get_queue() == get_device()->get_root_queue())
        gfx_vk_query::harvest_all(get_device()->get_frame_counter(), m_command_buffer);
    // Cleared on every begin, so submit_with chains timeline values only when this recording
    // itself called wait_timeline_semaphore or signal_timeline_semaphore.
    m_has_timeline_values = false;
}

void gfx_vk_command_buffer::end()
{
    // A request whose pass never ended is never served (its reader gets
    // whatever the entry holds); the probe is let go.
    m_depth_probe.reset();
    // Checkpoints end and pending barriers are flushed before vkEndCommandBuffer, since nothing
    // can be recorded after it; the base class ends last.
    if (m_checkpoints)
        m_checkpoints->end();
    flush_barriers();
    forget_bound_sets();
    gfx_vk_check_result(vkEndCommandBuffer(m_command_buffer));
    gfx_command_buffer::end();
}

void gfx_vk_command_buffer::submit_with(bool flush_transfers)
{
    VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    // add_wait and add_signal push to their arrays together, so each semaphore count here matches
    // its stage and value arrays index for index.
    info.waitSemaphoreCount = static_cast<std::uint32_t>(m_wait_semaphores.size());
    info.pWaitSemaphores = m_wait_semaphores.data();
    info.pWaitDstStageMask = m_wait_stages.data();
    info.commandBufferCount = 1;
    info.pCommandBuffers = &m_command_buffer;
    info.signalSemaphoreCount = static_cast<std::uint32_t>(m_signal_semaphores.size());
    info.pSignalSemaphores = m_signal_semaphores.data();
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    // A value is kept for every wait and signal, binary ones included, so that when timeline
    // values are chained the value arrays line up with the semaphore arrays; for binary semaphores
    // Vulkan ignores the value.
    if (get_vk_device().uses_timeline_semaphores() && m_has_timeline_values &&
        !(m_wait_values.empty() && m_signal_values.empty())) {
        timeline.waitSemaphoreValueCount = static_cast<std::uint32_t>(m_wait_values.size());
        timeline.pWaitSemaphoreValues = m_wait_values.data();
        timeline.signalSemaphoreValueCount = static_cast<std::uint32_t>(m_signal_values.size());
        timeline.pSignalSemaphoreValues = m_signal_values.data();
        info.pNext = &timeline;
    }
    // Uploads queued for the graphics queue go first, so that this work sees them.
    if (flush_transfers) {
        if (gfx_transfer_coordinator* coordinator = get_device()->get_transfer_coordinator())
            coordinator->flush_first_batch();
    }

    gfx_object::retain(this); // the flight's reference, dropped when the queue completes the buffer
    // The submission is tagged with this buffer so the queue can hand the completion back to it,
    // where the reference taken just above is dropped.
    m_submission.owner = this;
    m_pool_set.get_queue().submit(info, m_submission);

    // The handle belonged to the lease and is not reused; recording again needs begin, which
    // leases another command buffer.
    m_command_buffer = VK_NULL_HANDLE;
    m_wait_semaphores.clear();
    m_wait_stages.clear();
    m_wait_values.clear();
    m_signal_semaphores.clear();
    m_signal_values.clear();
    set_recording_state(gfx_recording_state::submitted);
    signal_submitted();

    // Windows are presented only after the queue submit, so each present follows the work that
    // drew its image; swapping into a local leaves m_present_list empty for the next recording.
    std::vector<gfx_window*> windows;
    windows.swap(m_present_list);
    for (gfx_window* window : windows)
        window_images().present(window);
}

void gfx_vk_command_buffer::add_wait(VkSemaphore semaphore, VkPipelineStageFlags stages, std::uint64_t value)
{
    // The three wait arrays must grow together; submit_with hands their data pointers to Vulkan
    // with one shared count.
    m_wait_semaphores.push_back(semaphore);
    m_wait_stages.push_back(stages);
    m_wait_values.push_back(value);
}

void gfx_vk_command_buffer::add_signal(VkSemaphore semaphore, std::uint64_t value)
{
    m_signal_semaphores.push_back(semaphore);
    m_signal_values.push_back(value);
}

void gfx_vk_command_buffer::wait_timeline_semaphore(gfx_timeline_semaphore* semaphore, std::uint64_t value)
{
    // Waiting at the top of the pipe holds back every command of this buffer until the semaphore
    // reaches value.
    add_wait(static_cast<gfx_vk_timeline_semaphore*>(semaphore)->get_semaphore(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
             value);
    m_has_timeline_values = true;
}

std::uint64_t gfx_vk_command_buffer::signal_timeline_semaphore(gfx_timeline_semaphore* semaphore)
{
    auto* vk_semaphore = static_cast<gfx_vk_timeline_semaphore*>(semaphore);
    // The semaphore's target is advanced and the new value both signalled and returned, so callers
    // can wait on exactly this submission's completion.
    std::uint64_t value = vk_semaphore->advance_target();
    add_signal(vk_semaphore->get_semaphore(), value);
    m_has_timeline_values = true;
    return value;
}

void gfx_vk_command_buffer::set_event(gfx_event* event)
{
    // Set with the all-commands stage, so the event is signalled only after every command recorded
    // before it has finished.
    vkCmdSetEvent(m_command_buffer, static_cast<gfx_vk_event*>(event)->get_event(),
                  VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
}

void gfx_vk_command_buffer::reset_event(gfx_event* event)
{
    vkCmdResetEvent(m_command_buffer, static_cast<gfx_vk_event*>(event)->get_event(),
                    VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
}

// The argument is unused. Every dynamic piece of state is marked for re-emission, but
// pipeline_dirty is left alone; the pass-begin paths set it themselves.
void gfx_vk_command_buffer::invalidate_state(std::uint32_t)
{
    m_cache.vertex_input_dirty = true;
    m_cache.viewport_scissor_dirty = true;
    m_cache.stencil_values_dirty = true;
    m_cache.stencil_op_dirty = true;
    m_cache.depth_dirty = true;
    m_cache.topology_dirty = true;
    forget_bound_sets();
}

void gfx_vk_command_buffer::forget_bound_sets()
{
    // A generation of -1 matches no set, so the next draw or dispatch binds every set again;
    // descriptor-buffer slots are marked only when the device uses descriptor buffers.
    m_cache.set_generations.fill(-1);
    if (m_options.descriptor_buffers)
        m_cache.descriptor_buffer_dirty.fill(true);
    m_cache.descriptors_dirty = true;
}

std::unique_ptr<gfx_command_buffer_state> gfx_vk_command_buffer::create_state()
{
    // Only bindings and pass data are saved; the bound pipeline and the dirty flags are not, since
    // apply_state rebuilds them through rebind_saved_bindings.
    auto state = std::make_unique<gfx_vk_command_buffer_state>();
    state->bound = m_bound;
    state->storage_buffer = m_cache.storage_buffer;
    state->vertex_binding = m_cache.vertex_binding;
    state->index_binding = m_cache.index_binding;
    state->current_pass = m_current_pass;
    state->y_up = m_cache.y_up;
    state->bound_sets = m_cache.bound_sets;
    state->sets = m_cache.sets;
    return state;
}

void gfx_vk_command_buffer::apply_state(const gfx_command_buffer_state& saved)
{
    // Read before the base class restores m_bound, so a change of shader across the restore can be
    // detected.
    gfx_shader* shader_before = m_bound.shader;
    gfx_command_buffer::apply_state(saved);
    const auto& state = static_cast<const gfx_vk_command_buffer_state&>(saved);
    // Another shader comes back with its own set layout and vertex-layout
    // entry, not those of the shader bound meanwhile.
    if (m_bound.shader != shader_before && m_bound.shader)
        take_shader_facts(m_bound.shader);
    m_cache.sets = state.sets;
    m_cache.storage_buffer = state.storage_buffer;
    m_cache.vertex_binding = state.vertex_binding;
    m_cache.index_binding = state.index_binding;
    m_cache.bound_sets = state.bound_sets;
    m_cache.y_up = state.y_up;
    m_current_pass = state.current_pass;
    // The saved state has no index type: every saved index binding is taken
    // as 32-bit indices.
    m_index_type = gfx_index_type_32;
    rebind_saved_bindings();
}

void gfx_vk_command_buffer::rebind_saved_bindings()
{
    // Empty vertex references are skipped, as in the plain vertex-bind record, so no handle
    // without bytes reaches the driver.
    if (!m_cache.vertex_binding.is_empty()) {
        VkBuffer buffer = vk_buffer(m_cache.vertex_binding);
        VkDeviceSize offset = m_cache.vertex_binding.offset;
        vkCmdBindVertexBuffers(m_command_buffer, 0, 1, &buffer, &offset);
    }
    if (!m_cache.index_binding.is_empty()) {
        const bool wide = m_index_type == gfx_index_type_32;
        // Bound at offset 0 with the byte offset moved into first_index_base, as bind_index_buffer
        // does; e.g. a 64-byte offset with 32-bit indices gives base 16.
        vkCmdBindIndexBuffer(m_command_buffer, vk_buffer(m_cache.index_binding), 0,
                             wide ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        m_cache.first_index_base = static_cast<std::uint32_t>(m_cache.index_binding.offset / (wide ? 4 : 2));
    }
    // Depth bias is dynamic state with no dirty flag, so it is recorded directly from the restored
    // values.
    vkCmdSetDepthBias(m_command_buffer, m_bound.depth_bias_constant, 0.0f, m_bound.depth_bias_slope);

    m_cache.viewport_scissor_dirty = true;
    m_cache.stencil_values_dirty = true;
    m_cache.stencil_op_dirty = true;
    m_cache.depth_dirty = true;
    m_cache.topology_dirty = true;
    m_cache.pipeline_dirty = true;
    forget_bound_sets();
    // With the cached pipeline cleared, the next draw or dispatch binds its pipeline even when it
    // equals the one bound before the restore.
    m_cache.pipeline = VK_NULL_HANDLE;
}

// ---- Seams ---------------------------------------------------------------------------------

gfx_vk_draw_binding& gfx_vk_command_buffer::draw_binding(const char* need)
{
    // need names the caller in the abort message; the seam is fetched on each use and aborts when
    // the device provides none.
    if (!m_seams.draw)
        gfx_abort(source_name, __LINE__, "%s needs the draw-time state binding", need);
    return *m_seams.draw;
}

gfx_vk_pass_rendering& gfx_vk_command_buffer::pass_rendering()
{
    if (!m_seams.passes)
        gfx_abort(source_name, __LINE__, "Passes need the dynamic rendering of passes");
    return *m_seams.passes;
}

gfx_vk_window_images& gfx_vk_command_buffer::window_images()
{
    if (!m_seams.windows)
        gfx_abort(source_name, __LINE__, "Window images need the swapchain");
    return *m_seams.windows;
}

// ---- The executor: one overload per record kind ---------------------------------------------

void gfx_vk_command_buffer::encode_command(const gfx_command_record& record)
{
    // std::visit picks the execute overload for the record's alternative, so every alternative
    // needs an overload below or this fails to compile.
    std::visit([this](const auto& kind) { execute(kind); }, record);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_acquire_window_record& record)
{
    window_images().acquire(*this, record.window);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_present_window_record& record)
{
    // The image is made ready here, but the present itself waits for submit_with; the present sync
    // point is signalled by this buffer's submission.
    window_images().prepare_present(*this, record.window);
    m_present_list.push_back(record.window);
    get_device()->get_present_sync_point().signal_on(this);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_vertex_buffer_record& record)
{
    // A changed layout marks the pipeline dirty. The reference is cached even when empty, so saved
    // states and checkpoints see the empty binding.
    bind_vertex_layout(record.layout);
    m_cache.vertex_binding = record.vertices;
    if (!record.vertices.is_empty()) {
        VkBuffer buffer = vk_buffer(record.vertices);
        VkDeviceSize offset = record.vertices.offset;
        vkCmdBindVertexBuffers(m_command_buffer, 0, 1, &buffer, &offset);
    }
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_index_buffer_record& record)
{
    bind_index_buffer(record.indices, record.index_type);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_vertex_and_index_buffers_record& record)
{
    bind_vertex_layout(record.layout);
    m_cache.vertex_binding = record.vertices;
    // Bound even when empty of bytes; a reference without a buffer names
    // no Vulkan buffer at all, so it is not handed to the driver.
    if (record.vertices.buffer != gfx_memory_ref::no_buffer) {
        VkBuffer buffer = vk_buffer(record.vertices);
        VkDeviceSize offset = record.vertices.offset;
        vkCmdBindVertexBuffers(m_command_buffer, 0, 1, &buffer, &offset);
    }
    bind_index_buffer(record.indices, record.index_type);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_storage_buffer_record& record)
{
    const gfx_memory_ref& ref = record.buffer;
    const gfx_memory_ref& bound = m_cache.storage_buffer;
    // Compared field by field; rebinding the same range costs nothing, and only a change marks the
    // descriptors for rewriting.
    if (ref.buffer != bound.buffer || ref.size != bound.size || ref.offset != bound.offset) {
        m_cache.storage_buffer = ref;
        m_cache.descriptors_dirty = true;
    }
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_streaming_descriptor_set_record& record)
{
    // Aborts when the device has no draw-time binding seam.
    draw_binding("A streaming descriptor set").bind_streaming_set(*this, record.set);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_shader_record& record) { bind_shader(record.shader); }

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_descriptor_set_record& record)
{
    // Indices must be below gfx_vk_bound_set_slots; the assertion text carries its own wording of
    // that bound.
    if (record.set_index >= gfx_vk_bound_set_slots)
        gfx_assert("command.set_index < 16", source_name, __LINE__);
    m_cache.bound_sets[record.set_index] = record.set;
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bind_texture_record& record)
{
    if (record.index >= gfx_vk_bound_set_slots)
        gfx_assert("command.index < 16", source_name, __LINE__);
    // Textures and descriptor sets write the same bound_sets array, so whichever record comes
    // later at one index wins.
    m_cache.bound_sets[record.index] = record.image;
}

void gfx_vk_command_buffer::execute(const gfx_cmd_call_object_record& record)
{
    // The object records its own commands into this buffer with the argument the record carried.
    record.object->record_commands(this, record.argument);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_dispatch_groups_record& record)
{
    dispatch(record.x, record.y, record.z);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_dispatch_threads_record& record)
{
    // With no shader bound the facts stay default-constructed and dispatch then checks them.
    gfx_vk_shader_facts facts;
    if (m_bound.shader)
        facts = draw_binding("A dispatch").describe_shader(m_bound.shader);
    // Rounds up, with a zero local size counted as 1; e.g. 100 threads with a local size of 64
    // gives 2 groups. The sum is taken in 64 bits so thread counts near the 32-bit limit do not
    // wrap.
    auto groups = [](std::uint32_t threads, std::uint32_t local) {
        local = std::max<std::uint32_t>(local, 1);
        return static_cast<std::uint32_t>((std::uint64_t{threads} + local - 1) / local);
    };
    dispatch(groups(record.x, facts.local_size[0]), groups(record.y, facts.local_size[1]),
             groups(record.z, facts.local_size[2]));
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_cull_enable_record& record)
{
    set_enable_byte(m_bound.cull_enable, record.enable);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_cull_face_record& record)
{
    // Neither depth nor stencil, so a change always marks the pipeline dirty.
    set_state_field(gfx_state_word::cull_face_mask, gfx_state_word::cull_face_shift, record.face, false, false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_alpha_to_coverage_record& record)
{
    set_state_field(gfx_state_word::alpha_to_coverage_mask, gfx_state_word::alpha_to_coverage_shift, record.enable,
                    false, false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_depth_mode_record& record)
{
    // Flagged as depth: with extended dynamic state a change only re-emits depth state and keeps
    // the pipeline.
    set_state_field(gfx_state_word::depth_mode_mask, gfx_state_word::depth_mode_shift, record.mode, true, false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_depth_bias_record& record)
{
    // Recorded at once and only on change; the clamp argument is always 0.
    if (record.constant_factor != m_bound.depth_bias_constant || record.slope_factor != m_bound.depth_bias_slope) {
        m_bound.depth_bias_constant = record.constant_factor;
        m_bound.depth_bias_slope = record.slope_factor;
        vkCmdSetDepthBias(m_command_buffer, record.constant_factor, 0.0f, record.slope_factor);
    }
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_blend_mode_record& record)
{
    set_state_field(gfx_state_word::blend_mode_mask, gfx_state_word::blend_mode_shift, record.mode, false, false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_blend_enable_record& record)
{
    set_enable_byte(m_bound.blend_enable, record.enable);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_blend_constants_record& record)
{
    // Not cached: every record emits the constants, even when unchanged.
    vkCmdSetBlendConstants(m_command_buffer, record.constants);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_polygon_mode_record& record)
{
    set_state_field(gfx_state_word::polygon_mode_mask, gfx_state_word::polygon_mode_shift, record.mode, false, false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_stencil_record& record)
{
    // The stencil operation goes through the state word; the reference and compare mask are
    // dynamic values, compared and marked separately.
    set_state_field(gfx_state_word::stencil_op_mask, gfx_state_word::stencil_op_shift, record.stencil_op, false, true);
    if (record.reference != m_bound.stencil_reference || record.compare_mask != m_bound.stencil_compare_mask) {
        m_bound.stencil_reference = record.reference;
        m_bound.stencil_compare_mask = record.compare_mask;
        m_cache.stencil_values_dirty = true;
    }
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_stencil_write_mask_record& record)
{
    if (record.mask != m_bound.stencil_write_mask) {
        m_bound.stencil_write_mask = record.mask;
        m_cache.stencil_values_dirty = true;
    }
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_viewport_record& record)
{
    // The list is replaced by one viewport; the number of viewports also scales instances in
    // instance_factor.
    m_bound.viewports.clear();
    m_bound.viewports.push_back(record.viewport);
    m_cache.viewport_scissor_dirty = true;
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_viewports_record& record)
{
    m_bound.viewports.clear();
    // A count above max_viewports keeps only the first max_viewports entries.
    for (std::uint32_t i = 0; i < std::min(record.count, gfx_cmd_set_viewports_record::max_viewports); ++i)
        m_bound.viewports.push_back(record.viewports[i]);
    m_cache.viewport_scissor_dirty = true;
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_scissor_record& record)
{
    gfx_rect2d rect = record.rect;
    // Negative origins are clamped to 0 with width and height kept, e.g. x -10 with width 100
    // becomes x 0 with width 100.
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    m_bound.scissors.clear();
    m_bound.scissors.push_back(rect);
    // While scissoring is off the new rectangle is only stored; enabling it later marks the
    // viewports and scissors dirty anyway.
    if (m_bound.scissor_enable)
        m_cache.viewport_scissor_dirty = true;
}

void gfx_vk_command_buffer::execute(const gfx_cmd_enable_scissor_record& record)
{
    // Normalised to 0 or 1, so any nonzero enable compares equal to a stored 1.
    const std::uint8_t enable = record.enable ? 1 : 0;
    if (enable != m_bound.scissor_enable) {
        m_bound.scissor_enable = enable;
        m_cache.viewport_scissor_dirty = true;
    }
}

void gfx_vk_command_buffer::execute(const gfx_cmd_set_color_mask_record& record)
{
    set_state_field(gfx_state_word::color_mask_mask, gfx_state_word::color_mask_shift, record.mask, false, false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_clear_stencil_record&)
{
    clear_depth_stencil(VK_IMAGE_ASPECT_STENCIL_BIT);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_clear_depth_record&) { clear_depth_stencil(VK_IMAGE_ASPECT_DEPTH_BIT); }

void gfx_vk_command_buffer::execute(const gfx_cmd_end_rendering_record&)
{
    // Suspends rendering; the pass stays open.
    vkCmdEndRendering(m_command_buffer);
}

void gfx_vk_command_buffer::bind_vertex_layout(const gfx_vertex_layout& layout)
{
    // An equal layout changes nothing. A new one resets m_shader_variant to ~0u, so no earlier
    // variant choice is kept, and marks the pipeline dirty.
    if (layout == m_bound.vertex_layout)
        return;
    m_bound.vertex_layout = layout;
    m_shader_variant = ~0u;
    m_cache.pipeline_dirty = true;
}

void gfx_vk_command_buffer::bind_index_buffer(const gfx_memory_ref& indices, std::uint32_t index_type)
{
    // The offset goes into the first index instead of a re-bind; a change of
    // the index size alone needs the re-bind, or the indices would be misread.
    if (indices.buffer != m_cache.index_binding.buffer || index_type != m_index_type)
        vkCmdBindIndexBuffer(m_command_buffer, vk_buffer(indices), 0, vk_index_type(index_type));
    m_index_type = index_type;
    m_cache.index_binding = indices;
    m_cache.first_index_base = static_cast<std::uint32_t>(indices.offset / index_size(index_type));
}

void gfx_vk_command_buffer::bind_shader(gfx_shader* shader)
{
    // A null shader stops on the assertion; binding the same shader again returns before its facts
    // are re-read.
    if (!shader)
        gfx_assert_msg("command.shader", source_name, __LINE__, "null shader was bound");
    if (shader == m_bound.shader)
        return;
    m_bound.shader = shader;
    // A shader with a streaming set empties bound_sets, so no set or texture bound for an earlier
    // shader carries over.
    if (take_shader_facts(shader).has_streaming_set)
        m_cache.bound_sets.fill(nullptr);
}

gfx_vk_shader_facts gfx_vk_command_buffer::take_shader_facts(gfx_shader* shader)
{
    gfx_vk_shader_facts facts = draw_binding("A shader").describe_shader(shader);
    m_cache.push_set_index = facts.push_set_index;
    m_cache.set_count = facts.set_count;
    // Regular sets start at slot 1 only when push descriptors are used and the shader has a push
    // set; e.g. push_set_index 0 without push descriptors leaves first_regular_set at 0.
    m_cache.first_regular_set = m_options.push_descriptors && facts.push_set_index != -1 ? 1 : 0;
    // Cleared layouts are taken again later; until then take_bound_sets skips these slots in
    // checkpoints.
    m_cache.set_layouts.fill(VK_NULL_HANDLE);
    m_shader_variant = ~0u;
    m_cache.pipeline_dirty = true;
    return facts;
}

void gfx_vk_command_buffer::set_enable_byte(std::uint8_t& byte, bool enable)
{
    // Culling and blending take part in the pipeline key only while enabled.
    const std::uint8_t value = enable ? 1 : 0;
    if (value == byte)
        return;
    byte = value;
    m_cache.pipeline_dirty = true;
}

void gfx_vk_command_buffer::set_state_field(std::uint32_t mask, std::uint32_t shift, std::uint32_t value, bool depth,
                                            bool stencil)
{
    // with_field replaces only the masked bits; an unchanged word returns early, so repeated
    // records cost nothing.
    std::uint32_t word = gfx_state_word::with_field(m_bound.state_word, mask, shift, value);
    if (word == m_bound.state_word)
        return;
    m_bound.state_word = word;
    // Depth and stencil state are dynamic with extended dynamic state: the
    // pipeline stays.
    bool dynamic = (depth || stencil) && m_options.extended_dynamic_state;
    // E.g. a depth-mode change with extended dynamic state sets only depth_dirty; without it the
    // pipeline is marked dirty as well.
    if (depth)
        m_cache.depth_dirty = true;
    if (stencil) {
        m_cache.stencil_op_dirty = true;
        m_cache.stencil_values_dirty = true;
    }
    if (!dynamic)
        m_cache.pipeline_dirty = true;
}

// ---- Passes --------------------------------------------------------------------------------

void gfx_vk_command_buffer::execute(const gfx_cmd_begin_compute_pass_record& record)
{
    flush_barriers();
    std::vector<gfx_compute_timer_slot> no_slots;
    // A record without slots uses an empty local list; the slots are then copied into
    // m_compute_timers, so the record's vector need not outlive this call.
    std::vector<gfx_compute_timer_slot>& slots = record.slots ? *record.slots : no_slots;
    // A null label is passed on as an empty string.
    note_compute_pass(record.label ? record.label : "", slots);
    m_compute_timers = slots;
    // Timestamps are written only inside a pass: the flag covers the pass
    // from here to its end record.
    set_in_compute_pass(true);
    for (const gfx_compute_timer_slot& slot : m_compute_timers)
        slot.query->write_timestamp(this, slot.begin_index, gfx_pipeline_stage::compute_shader);
    forget_bound_sets();
}

void gfx_vk_command_buffer::execute(const gfx_cmd_end_compute_pass_record&)
{
    forget_bound_sets();
    // End timestamps are written at the bottom of the pipe before the in-pass flag is cleared,
    // while timestamps are still allowed.
    for (const gfx_compute_timer_slot& slot : m_compute_timers)
        slot.query->write_timestamp(this, slot.end_index, gfx_pipeline_stage::bottom_of_pipe);
    m_compute_timers.clear();
    set_in_compute_pass(false);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_begin_render_pass_record& record)
{
    gfx_vk_pass_rendering& rendering = pass_rendering();
    // The base class enters the pass before its description is kept, so note_render_pass and
    // begin_rendering below see the new pass.
    enter_render_pass(record.pass, record.framebuffer, record.desc);
    m_current_pass = record.desc;
    note_render_pass(record.label, *m_current_pass);
    m_render_timers = m_current_pass->timer_slots;
    // Clearing the pipeline, invalidating state and marking the pipeline dirty makes the first
    // draw in the pass bind and emit everything.
    m_cache.pipeline = VK_NULL_HANDLE;
    invalidate_state(0);
    m_cache.pipeline_dirty = true;
    // Barriers are flushed before rendering begins, so they are recorded outside the rendering
    // scope.
    flush_barriers();
    // Depth counts as read-only only when a pass object exists and its description samples depth.
    m_cache.depth_read_only = record.pass && record.pass->get_desc().depth_sampled != 0;
    // begin_rendering decides the y direction; the drawing state gets the same value so both agree
    // for the pass.
    m_cache.y_up = rendering.begin_rendering(*this, record.pass, record.framebuffer, *m_current_pass, false);
    gfx_drawing_state().set_y_up(m_cache.y_up);
    vkCmdSetDepthBias(m_command_buffer, m_bound.depth_bias_constant, 0.0f, m_bound.depth_bias_slope);
    // An empty reference differs from any bound range, so the first storage bind in the pass marks
    // descriptors dirty.
    m_cache.storage_buffer = gfx_memory_ref{};
    // Slot indices 0 and 2 are written at the start; write_pass_end_timers writes 1 and 3 at the
    // end.
    for (const gfx_render_timer_slot& slot : m_render_timers) {
        slot.query->write_timestamp(this, slot.indices[0], gfx_pipeline_stage::top_of_pipe);
        slot.query->write_timestamp(this, slot.indices[2], gfx_pipeline_stage::vertex_shader);
    }
}

void gfx_vk_command_buffer::write_pass_end_timers()
{
    for (const gfx_render_timer_slot& slot : m_render_timers) {
        slot.query->write_timestamp(this, slot.indices[1], gfx_pipeline_stage::vertex_shader);
        slot.query->write_timestamp(this, slot.indices[3], gfx_pipeline_stage::fragment_shader);
    }
    // Cleared so a later end of pass writes no timestamps twice.
    m_render_timers.clear();
}

void gfx_vk_command_buffer::execute(const gfx_cmd_end_render_pass_record&)
{
    // A described pass ends through execute_end_render_pass, which has its own order of steps.
    if (m_described_pass) {
        execute_end_render_pass();
        return;
    }
    gfx_vk_pass_rendering& rendering = pass_rendering();
    write_pass_end_timers();
    flush_barriers();
    gfx_render_pass* pass = m_bound.render_pass;
    gfx_framebuffer* framebuffer = m_bound.framebuffer;
    // The pass description and probe are moved out before the bindings are cleared, so end_pass
    // and serve_depth_probe still have them.
    std::optional<gfx_render_pass_begin_desc> desc = std::move(m_current_pass);
    std::optional<gfx_vk_depth_probe_request> probe = std::exchange(m_depth_probe, std::nullopt);
    m_bound.render_pass = nullptr;
    m_bound.framebuffer = nullptr;
    clear_y_up();
    m_cache.depth_read_only = false;
    // Without a stored description rendering is not ended here; the base class still ends the
    // pass.
    if (desc)
        rendering.end_pass(*this, pass, framebuffer, *desc, true);
    gfx_command_buffer::execute_end_render_pass();
    // Outside the pass: a resolve records a pass of its own.
    serve_depth_probe(std::move(probe), framebuffer ? framebuffer->get_depth_attachment() : nullptr);
    forget_bound_sets();
}

void gfx_vk_command_buffer::execute_begin_render_pass(const gfx_pass_description& desc)
{
    gfx_vk_pass_rendering& rendering = pass_rendering();
    flush_barriers();
    gfx_command_buffer::execute_begin_render_pass(desc);
    // The base call has just set m_described_pass, which the timers and begin_described read.
    note_named_pass(desc.name, m_described_pass->timer_slots);
    m_render_timers = m_described_pass->timer_slots;
    m_cache.pipeline = VK_NULL_HANDLE;
    invalidate_state(0);
    m_cache.pipeline_dirty = true;
    const gfx_rect2d area = rendering.begin_described(*this, *m_described_pass, false);
    m_bound.viewports.clear();
    // Viewport and scissor cover the whole render area; e.g. an area of 1920 by 1080 gives a
    // viewport at 0,0 of 1920 by 1080 with depth 0 to 1.
    m_bound.viewports.push_back({0, 0, area.width, area.height, 0.0f, 1.0f});
    m_bound.scissors.clear();
    m_bound.scissors.push_back(area);
    m_bound.render_area = area;
    vkCmdSetDepthBias(m_command_buffer, m_bound.depth_bias_constant, 0.0f, m_bound.depth_bias_slope);
    m_cache.depth_read_only = desc.depth_sampled;
    m_cache.y_up = desc.y_up;
    gfx_drawing_state().set_y_up(m_cache.y_up);
    // Every described pass may be suspended and resumed in place.
    m_bound.bridge = true;
    m_cache.viewport_scissor_dirty = true;
    m_cache.storage_buffer = gfx_memory_ref{};
    for (const gfx_render_timer_slot& slot : m_render_timers) {
        slot.query->write_timestamp(this, slot.indices[0], gfx_pipeline_stage::top_of_pipe);
        slot.query->write_timestamp(this, slot.indices[2], gfx_pipeline_stage::vertex_shader);
    }
    forget_bound_sets();
}

void gfx_vk_command_buffer::execute_end_render_pass()
{
    // Without a described pass only the base class's end is run, with no timers, barriers or
    // probe.
    if (!m_described_pass) {
        gfx_command_buffer::execute_end_render_pass();
        return;
    }
    gfx_vk_pass_rendering& rendering = pass_rendering();
    write_pass_end_timers();
    flush_barriers();
    rendering.end_described(*this, *m_described_pass);
    std::optional<gfx_vk_depth_probe_request> probe = std::exchange(m_depth_probe, std::nullopt);
    m_bound.render_pass = nullptr;
    m_bound.framebuffer = nullptr;
    m_bound.bridge = false;
    clear_y_up();
    m_cache.depth_read_only = false;
    // The depth image is read from the description before the base class's end-of-pass call, and
    // is used to serve the probe afterwards.
    gfx_bindable_image* depth = m_described_pass->depth.image;
    gfx_command_buffer::execute_end_render_pass();
    serve_depth_probe(std::move(probe), depth);
    forget_bound_sets();
}

void gfx_vk_command_buffer::execute(const gfx_cmd_bridge_render_pass_record&)
{
    gfx_vk_pass_rendering& rendering = pass_rendering();
    // With no pass open, a bridge record does nothing.
    if (!m_current_pass && !m_described_pass)
        return;
    if (m_bound.bridge) {
        // A bridge pass (every described pass is one) restarts in place with
        // everything it had bound.
        if (m_described_pass)
            rendering.begin_described(*this, *m_described_pass, true);
        else
            rendering.begin_rendering(*this, m_bound.render_pass, m_bound.framebuffer, *m_current_pass, true);
        invalidate_state(0);
        rebind_saved_bindings();
        // The restart's own commands lie between the open checkpoint and the
        // next one: marked again, they count as that checkpoint's work.
        if (m_checkpoints && m_checkpoints->newest())
            m_checkpoints->write_marker(*m_checkpoints->newest());
        return;
    }
    // An ordinary pass ends here (its rendering was suspended by an
    // end-rendering record); the next end-of-pass request only clears the
    // pass-already-ended flag.
    gfx_render_pass* pass = m_bound.render_pass;
    gfx_framebuffer* framebuffer = m_bound.framebuffer;
    std::optional<gfx_render_pass_begin_desc> desc = std::move(m_current_pass);
    std::optional<gfx_vk_depth_probe_request> probe = std::exchange(m_depth_probe, std::nullopt);
    // reset_state runs before the pass is ended with resume false; set_pass_already_ended marks
    // that the pass end has already happened.
    reset_state();
    m_bound.render_pass = nullptr;
    m_bound.framebuffer = nullptr;
    clear_y_up();
    m_cache.depth_read_only = false;
    rendering.end_pass(*this, pass, framebuffer, *desc, false);
    gfx_command_buffer::execute_end_render_pass();
    serve_depth_probe(std::move(probe), framebuffer ? framebuffer->get_depth_attachment() : nullptr);
    set_pass_already_ended(true);
}

// One request at a time: a later request replaces an earlier one. It is served when the pass ends,
// or dropped by end.
void gfx_vk_command_buffer::request_depth_probe(gfx_vk_depth_probe_request request)
{
    m_depth_probe = std::move(request);
}

void gfx_vk_command_buffer::serve_depth_probe(std::optional<gfx_vk_depth_probe_request> request,
                                              gfx_bindable_image* depth)
{
    // With no request or no depth image, nothing is recorded and the probe's entry keeps its old
    // contents.
    if (!request || depth == nullptr)
        return;
    // A multisampled depth cannot be copied: the probe resolves it into its
    // own target first and copies from there.
    if (depth->m_desc.samples > 1) {
        request->probe->record_resolve(*this, request->x, request->y, depth);
        // nullptr tells record_copy to read from the probe's own resolve target rather than from
        // the depth image.
        request->probe->record_copy(*this, request->x, request->y, nullptr, request->entry);
        return;
    }
    request->probe->record_copy(*this, request->x, request->y, depth, request->entry);
}

// Both the cache and the drawing state go back to y-down, so nothing after the pass sees the
// pass's y direction.
void gfx_vk_command_buffer::clear_y_up()
{
    m_cache.y_up = false;
    gfx_drawing_state().set_y_up(false);
}

// ---- Resources -----------------------------------------------------------------------------

void gfx_vk_command_buffer::execute(const gfx_cmd_transition_resources_record& record)
{
    // Any number of memory entries becomes one full memory barrier.
    if (!record.memory.empty())
        m_barriers.add_full_memory_barrier();
    // Explicit transitions come first, then the fixed lists in order; an image named in two lists
    // ends in the layout of the later list.
    for (const gfx_image_transition& transition : record.images)
        transition.image->transition_layout(this, transition.layout, true);
    auto all_to = [this](std::span<gfx_bindable_image* const> images, gfx_image_layout layout) {
        for (gfx_bindable_image* image : images)
            image->transition_layout(this, layout, true);
    };
    all_to(record.sampled_keep_general, gfx_image_layout::sampled_keep_general);
    all_to(record.storage_general, gfx_image_layout::general);
    all_to(record.other_general, gfx_image_layout::general);
    all_to(record.sampled, gfx_image_layout::sampled);
    // The barriers gathered by the transitions are recorded together in one flush.
    flush_barriers();
}

// ---- Clears --------------------------------------------------------------------------------

void gfx_vk_command_buffer::clear_depth_stencil(VkImageAspectFlags aspect)
{
    if (!m_in_render_pass || !m_current_pass)
        gfx_assert("m_in_render_pass", source_name, __LINE__);
    // Dirty viewports are flushed first, so the stored list reflects what the draw path would
    // emit.
    if (m_cache.viewport_scissor_dirty)
        draw_binding("A clear").flush_viewports(*this);
    if (m_bound.viewports.empty())
        return;

    // The first viewport, within the render area, and within the first
    // scissor while scissoring; half-open, so that an empty intersection
    // clears nothing.
    const gfx_viewport& viewport = m_bound.viewports[0];
    std::int64_t x0 = std::max<std::int64_t>(viewport.x, 0);
    std::int64_t y0 = std::max<std::int64_t>(viewport.y, 0);
    // Widened to 64 bits so origin plus size cannot wrap; e.g. viewport x -10, width 100 and
    // render width 64 give x0 0 and x1 64.
    std::int64_t x1 = std::min<std::int64_t>(std::int64_t{viewport.x} + viewport.width, m_current_pass->render_width);
    std::int64_t y1 = std::min<std::int64_t>(std::int64_t{viewport.y} + viewport.height, m_current_pass->render_height);
    if (m_bound.scissor_enable && !m_bound.scissors.empty()) {
        const gfx_rect2d& scissor = m_bound.scissors[0];
        // Scissors are given y-down; a pass that is not y-up counts y from
        // the other edge of the viewport.
        std::int64_t scissor_y =
            m_cache.y_up ? scissor.y : std::int64_t{viewport.height} - scissor.y - scissor.height;
        x0 = std::max<std::int64_t>(x0, scissor.x);
        y0 = std::max<std::int64_t>(y0, scissor_y);
        x1 = std::min<std::int64_t>(x1, std::int64_t{scissor.x} + scissor.width);
        y1 = std::min<std::int64_t>(y1, scissor_y + scissor.height);
    }
    if (x1 <= x0 || y1 <= y0)
        return;

    VkClearAttachment attachment{};
    attachment.aspectMask = aspect;
    // Depth clears to 0.0 and stencil to 0; only the aspect given is cleared, and only layer 0.
    attachment.clearValue.depthStencil = {0.0f, 0};
    VkClearRect rect{};
    rect.rect.offset = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)};
    rect.rect.extent = {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    vkCmdClearAttachments(m_command_buffer, 1, &attachment, 1, &rect);
}

// ---- Draws and dispatches ------------------------------------------------------------------

void gfx_vk_command_buffer::prepare_draw(gfx_primitive_type primitive)
{
    // Barriers are flushed before the draw binding records anything for this draw.
    flush_barriers();
    auto value = static_cast<std::uint32_t>(primitive);
    std::uint32_t word = gfx_state_word::with_field(m_bound.state_word, gfx_state_word::primitive_mask,
                                                    gfx_state_word::primitive_shift, value);
    // A change of primitive marks both topology and pipeline dirty; the same primitive again
    // leaves both alone.
    if (word != m_bound.state_word) {
        m_bound.state_word = word;
        m_cache.topology_dirty = true;
        m_cache.pipeline_dirty = true;
    }
    draw_binding("A draw").prepare_draw(*this, primitive);
}

std::uint32_t gfx_vk_command_buffer::instance_factor() const
{
    // Every view and every viewport draws its own instances.
    auto viewports = static_cast<std::uint32_t>(m_bound.viewports.size());
    // E.g. 2 views with one viewport gives 2, so each draw's instance count is doubled; no views
    // and no viewports still give 1.
    return std::max({gfx_drawing_state().view_count(), viewports, 1u});
}

void gfx_vk_command_buffer::execute(const gfx_cmd_draw_record& record)
{
    switch (record.primitive) {
    case gfx_primitive_type::quads: {
        // Rounded down to whole quads; e.g. 10 vertices become 8, two quads of two triangles, so
        // 12 indices.
        std::uint32_t vertices = record.vertex_count & ~3u;
        if (vertices == 0)
            return;
        draw_as_triangles(get_device()->get_legacy_quads_index_buffer(vertices / 4), vertices * 3 / 2, record);
        return;
    }
    case gfx_primitive_type::triangle_fan:
        if (record.vertex_count < 3)
            return;
        // A fan of n vertices is n-2 triangles; e.g. 5 vertices become 9 indices. Fewer than 3
        // vertices draw nothing.
        draw_as_triangles(get_device()->get_legacy_triangle_fan_index_buffer(record.vertex_count - 2),
                          (record.vertex_count - 2) * 3, record);
        return;
    default:
        break;
    }
    // The checkpoint takes the record before prepare_draw and the bound state after it, once the
    // pipeline and sets are settled.
    gfx_vk_draw_checkpoint* checkpoint = record_draw_checkpoint(record);
    prepare_draw(record.primitive);
    complete_draw_checkpoint(checkpoint);
    vkCmdDraw(m_command_buffer, record.vertex_count, record.instance_count * instance_factor(), record.first_vertex,
              record.first_instance);
    // Counts draw records, not instances or indirect commands.
    ++m_draw_count;
}

void gfx_vk_command_buffer::draw_as_triangles(const gfx_object_handle<gfx_buffer_static>& indices,
                                              std::uint32_t index_count, const gfx_cmd_draw_record& record)
{
    // The device's shared index buffer is kept alive for this recording; binding it replaces the
    // caller's index binding.
    keep_alive(indices.get());
    bind_index_buffer(indices->get_memory_ref(), gfx_index_type_32);
    // First index 0 and the original first vertex as the vertex offset, so the shared indices
    // address this draw's vertices.
    execute(gfx_cmd_draw_indexed_record{gfx_primitive_type::triangles, 0, index_count,
                                        static_cast<std::int32_t>(record.first_vertex), record.instance_count,
                                        record.first_instance});
}

void gfx_vk_command_buffer::execute(const gfx_cmd_draw_indexed_record& record)
{
    gfx_vk_draw_checkpoint* checkpoint = record_draw_checkpoint(record);
    prepare_draw(record.primitive);
    complete_draw_checkpoint(checkpoint);
    vkCmdDrawIndexed(m_command_buffer, record.index_count, record.instance_count * instance_factor(),
                     m_cache.first_index_base + record.first_index, record.vertex_offset, record.first_instance);
    ++m_draw_count;
}

template <std::uint32_t Stride>
void gfx_vk_command_buffer::draw_indirect(const gfx_cmd_indirect_draws<Stride>& record, PFN_vkCmdDrawIndirect draws)
{
    gfx_vk_draw_checkpoint* checkpoint = record_draw_checkpoint(record);
    prepare_draw(record.primitive);
    complete_draw_checkpoint(checkpoint);
    // Only the buffer handle, first offset, count and stride are passed, so both indirect kinds
    // fit one function pointer.
    draws(m_command_buffer, vk_buffer(record.commands), record.first_offset(), record.command_count, record.stride);
    ++m_draw_count;
}

void gfx_vk_command_buffer::execute(const gfx_cmd_draw_indirect_record& record)
{
    draw_indirect(record, vkCmdDrawIndirect);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_draw_indexed_indirect_record& record)
{
    // The same signature as the plain indirect draw's.
    draw_indirect(record, vkCmdDrawIndexedIndirect);
}

void gfx_vk_command_buffer::dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    flush_barriers();
    gfx_vk_shader_facts facts;
    // With no shader bound the default facts fail the compute check below.
    if (m_bound.shader)
        facts = draw_binding("A dispatch").describe_shader(m_bound.shader);
    if (!facts.compute)
        gfx_assert_msg("vk_shader->get_type() == gfx_pipeline_type::compute_pipeline", source_name, __LINE__,
                       "Can't dispatch with a non compute pipeline shader!");
    // A new layout invalidates every bound set and forces the pipeline to be bound again.
    if (facts.compute_pipeline_layout != m_cache.pipeline_layout) {
        m_cache.pipeline_layout = facts.compute_pipeline_layout;
        m_bound.compute_pipeline_layout = reinterpret_cast<std::uint64_t>(facts.compute_pipeline_layout);
        forget_bound_sets();
        m_cache.pipeline_dirty = true;
    }
    if (facts.compute_pipeline == VK_NULL_HANDLE)
        gfx_assert_msg("pipeline", source_name, __LINE__, "Pipeline must not be nullptr");
    // After the pipeline bind the shader's compute layouts are taken and the sets forgotten, so
    // bind_descriptor_sets binds them all against the new pipeline.
    if (facts.compute_pipeline != m_cache.pipeline || m_cache.pipeline_dirty) {
        vkCmdBindPipeline(m_command_buffer, VK_PIPELINE_BIND_POINT_COMPUTE, facts.compute_pipeline);
        m_cache.pipeline = facts.compute_pipeline;
        m_cache.pipeline_dirty = false;
        draw_binding("A dispatch").take_compute_layouts(*this, m_bound.shader);
        forget_bound_sets();
    }
    draw_binding("A dispatch").bind_descriptor_sets(*this, VK_PIPELINE_BIND_POINT_COMPUTE);
    record_dispatch_checkpoint(x, y, z);
    vkCmdDispatch(m_command_buffer, x, y, z);
}

// ---- GPU-crash checkpoints -----------------------------------------------------------------

gfx_vk_draw_checkpoint* gfx_vk_command_buffer::record_draw_checkpoint(const gfx_vk_draw_command& command)
{
    // Returns null without an allocator; the draw command is copied now and
    // complete_draw_checkpoint fills the rest.
    if (!m_checkpoints)
        return nullptr;
    return &m_checkpoints->record<gfx_vk_draw_checkpoint>(
        [&](gfx_vk_draw_checkpoint& checkpoint) { checkpoint.command = command; });
}

namespace {

// The sets a draw or dispatch had bound at the shader's set indices, with
// the entries they were bound with, their dynamic offsets and the pushed data.
void take_bound_sets(gfx_vk_draw_or_dispatch_checkpoint& checkpoint, const gfx_vk_bound_cache& cache,
                     gfx_vk_checkpoint_allocator& allocator)
{
    // Bounded by the checkpoint's capacity; slots below first_regular_set are skipped, since a
    // push set lives there.
    const std::size_t count = std::min<std::size_t>(cache.set_count, checkpoint.descriptor_sets.size());
    for (std::size_t index = cache.first_regular_set; index < count; ++index) {
        gfx_descriptor_set* set = cache.sets[index];
        const gfx_descriptor_set_entry* entry = set ? set->get_entry() : nullptr;
        if (!entry || cache.set_layouts[index] == VK_NULL_HANDLE)
            continue;
        // A set left at this index by a shader of another layout was not bound.
        if (entry->pool && entry->pool->container().handles()->set_layouts[index] != cache.set_layouts[index])
            continue;
        checkpoint.descriptor_sets[index] = set;
        checkpoint.set_entries[index] = entry;
        checkpoint.dynamic_offsets[index] = allocator.keep(entry->dynamic_offsets);
    }
    // Push data is copied only while the push set is usable; otherwise the index is stored as -1.
    checkpoint.push_set_index = cache.push_set_usable ? cache.push_set_index : -1;
    if (checkpoint.push_set_index >= 0)
        checkpoint.push_data = cache.push_data;
}

} // namespace

void gfx_vk_command_buffer::complete_draw_checkpoint(gfx_vk_draw_checkpoint* checkpoint)
{
    if (!checkpoint)
        return;
    checkpoint->vertex_binding = m_cache.vertex_binding;
    checkpoint->index_binding = m_cache.index_binding;
    checkpoint->shader = m_bound.shader;
    // A variant of ~0u becomes -1 here, meaning no variant was chosen.
    checkpoint->variant_index = static_cast<std::int32_t>(m_shader_variant);
    checkpoint->pipeline_key = gfx_graphics_pipeline_desc{m_bound.state_word, m_bound.vertex_layout.formats};
    take_bound_sets(*checkpoint, m_cache, *m_checkpoints);
}

void gfx_vk_command_buffer::record_dispatch_checkpoint(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    if (!m_checkpoints)
        return;
    // A dispatch has already bound its pipeline and sets, so its checkpoint is filled completely
    // in one step.
    m_checkpoints->record<gfx_vk_dispatch_checkpoint>([&](gfx_vk_dispatch_checkpoint& checkpoint) {
        checkpoint.x = x;
        checkpoint.y = y;
        checkpoint.z = z;
        checkpoint.shader = m_bound.shader;
        take_bound_sets(checkpoint, m_cache, *m_checkpoints);
    });
}

// ---- Labels --------------------------------------------------------------------------------

void gfx_vk_command_buffer::execute(const gfx_cmd_begin_label_record& record)
{
    // The label text is kept in m_labels even without debug labels, so the stack stays usable
    // either way.
    if (m_options.debug_labels) {
        VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
        label.pLabelName = record.text;
        vkCmdBeginDebugUtilsLabelEXT(m_command_buffer, &label);
    }
    m_labels.emplace_back(record.text);
}

void gfx_vk_command_buffer::execute(const gfx_cmd_end_label_record&)
{
    if (m_options.debug_labels)
        vkCmdEndDebugUtilsLabelEXT(m_command_buffer);
    // An end record with an empty stack pops nothing.
    if (!m_labels.empty())
        m_labels.pop_back();
}

// ---- The device's factory ---------------------------------------------------------------

gfx_object_handle<gfx_command_buffer> gfx_vk_logical_device::create_command_buffer(std::uint32_t type_bits,
                                                                                 const std::string& name)
{
    // type_bits picks the queue; the buffer takes pools belonging to the calling thread.
    return gfx_object_handle<gfx_command_buffer>(
        new gfx_vk_command_buffer(thread_command_pools(*command_buffer_queue(type_bits)), name));
}

gfx_vk_command_pool_set& gfx_vk_logical_device::thread_command_pools(gfx_vk_queue& queue)
{
    gfx_vk_thread_state* state = thread_state();
    // The device must be made current on the calling thread first, or this stops on the assertion.
    if (!state)
        gfx_assert_msg("state", source_name, __LINE__, "The device was not made current on this thread");
    gfx_vk_command_pool_set*& pools = state->command_pools.at(queue.get_queue_family_index());
    // Made once per thread and queue family, then reused by every later command buffer created on
    // that thread for that family.
    if (!pools)
        pools = queue.make_command_pool_set(0);
    return *pools;
}
