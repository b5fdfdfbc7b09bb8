/*
 * Turns the state a command buffer has bound into Vulkan commands just before a draw. prepare_draw
 * runs a fixed chain: pick the shader's vertex-layout entry and its pipeline layout, bind the
 * matching pipeline, write the per-draw constants set, write the shader's own streaming set, bind
 * descriptor sets or descriptor-buffer offsets, then viewports, scissors and dynamic state. Each
 * step reads and updates the command buffer's gfx_vk_bound_cache, whose dirty flags, bound entries
 * and write generations let later draws skip unchanged work. Only m_globals_bound lives in this
 * object, holding the memory reference of the environment constants from the previous draw.
 */
#include "core/gfx/Vulkan/gfx_vk_state_binding.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/Vulkan/gfx_vk_stencil_ops.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_drawing_state_hook.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_shader_module.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Statistics counters, raised by one for each vkCmdBindDescriptorSets call, each push-descriptor
// write and each vkCmdSetDescriptorBufferOffsetsEXT call.
UTL_named_var gfx_vk_descriptors_bind_count_sets("gfx/vulkan/descriptors/bind_count/sets", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_bind_count_push("gfx/vulkan/descriptors/bind_count/push", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_bind_count_buffers("gfx/vulkan/descriptors/bind_count/buffers", 2, 0.0f);

namespace {

// The draw path's fatal errors are the command buffer's.
const char* const source_name = "core/gfx/Vulkan/gfx_vk_command_buffer";

// The layout owner's push_set holds this value when the shader has no push set; describe_shader
// then leaves push_set_index at its default.
constexpr std::uint32_t no_push_set = 0xFFFFFFFFu;
// Bytes of the bound-set table that the shader's own streaming set reads.
constexpr std::size_t bound_table_bytes = gfx_vk_bound_set_slots * sizeof(gfx_descriptor_set*);

// Null when the shader has no instance or its layout is not a Vulkan descriptor layout;
// take_set_layouts then treats every set as having no layout.
const gfx_vk_descriptor_layout* layout_of(gfx_shader* shader)
{
    const gfx_shader_instance* instance = static_cast<gfx_vk_shader*>(shader)->get_instance();
    return instance ? dynamic_cast<const gfx_vk_descriptor_layout*>(instance->layout.get()) : nullptr;
}

// The shader's set layouts and whether its push set can be written.
void take_set_layouts(gfx_vk_bound_cache& cache, const gfx_vk_descriptor_layout* layout)
{
    // Everything is cleared first, so sets past set_count, or all sets when the layout is null,
    // stay VK_NULL_HANDLE; the bind paths use the empty set for those or skip them. A negative or
    // out-of-range push_set_index, or one whose layout is null, leaves the push set unusable.
    cache.set_layouts.fill(VK_NULL_HANDLE);
    if (layout)
        for (std::uint32_t set = 0; set < std::min<std::uint32_t>(cache.set_count, gfx_vk_shader_sets); ++set)
            cache.set_layouts[set] = layout->get_set_layout(set);
    cache.push_set_usable = cache.push_set_index >= 0 && cache.push_set_index < std::int32_t{gfx_vk_shader_sets} &&
                            cache.set_layouts[static_cast<std::size_t>(cache.push_set_index)] != VK_NULL_HANDLE;
}

// Storage-buffer kinds are stored in the bound data as a memory reference rather than as a buffer
// pointer.
bool is_inline_buffer_kind(std::uint32_t kind)
{
    return kind == gfx_binding_storage_buffer || kind == gfx_binding_dynamic_storage_buffer;
}

std::size_t bound_size(const gfx_shader_binding_desc& binding)
{
    // Non-inline bindings take one pointer per array element and at least one; for example count 0
    // gives 8 bytes and count 3 gives 24 bytes with 8-byte pointers.
    return is_inline_buffer_kind(binding.type) ? sizeof(gfx_memory_ref) : sizeof(void*) * std::max(binding.count, 1u);
}

// The bound data of the per-draw constants set: binding n reads source n,
// as a buffer pointer or, for the inline kinds, as its memory reference.
std::vector<std::byte> constants_data(const gfx_descriptor_set_update_template& update_template,
                                      const std::array<gfx_buffer*, 4>& sources)
{
    // The block ends at the furthest binding's end, so bindings may come in any order and leave
    // gaps. For example, a pointer binding at offset 16 and one at offset 0 give 24 bytes; the
    // gaps stay zero because the vector value-initialises its bytes.
    std::size_t size = 0;
    for (const gfx_shader_binding_desc& binding : update_template.get_bindings())
        size = std::max(size, binding.data_offset + bound_size(binding));
    std::vector<std::byte> data(size);
    for (const gfx_shader_binding_desc& binding : update_template.get_bindings()) {
        // Binding 4 or higher has no source and gets a zeroed memory reference or a null pointer.
        gfx_buffer* source = binding.binding < sources.size() ? sources[binding.binding] : nullptr;
        if (is_inline_buffer_kind(binding.type)) {
            const gfx_memory_ref ref = source ? source->get_memory_ref() : gfx_memory_ref{};
            std::memcpy(data.data() + binding.data_offset, &ref, sizeof(ref));
        } else if (binding.type == gfx_binding_uniform_buffer || binding.type == gfx_binding_dynamic_uniform_buffer) {
            // The pointer value itself is stored. Bindings of any other type keep zero bytes.
            std::memcpy(data.data() + binding.data_offset, &source, sizeof(source));
        }
    }
    return data;
}

// For example, word 0x25 with mask 0x30 and shift 4 gives 2.
std::uint32_t state_field(std::uint32_t word, std::uint32_t mask, std::uint32_t shift) { return (word & mask) >> shift; }

// A rectangle inside the framebuffer's positive quadrant (Vulkan refuses
// negative scissor offsets).
VkRect2D clamped_rect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
{
    // The arithmetic is done in 64 bits so x + width cannot overflow. For example x = -10 and
    // width 30 give x0 = 0 and x1 = 20, so the rectangle is offset 0 and width 20; a negative
    // width gives width 0.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::max<std::int64_t>(x + width, x0);
    const std::int64_t y1 = std::max<std::int64_t>(y + height, y0);
    return VkRect2D{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                    {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
}

} // namespace

// Each viewport is flipped vertically: its origin moves to y + height and its height becomes
// negative, so y 0 with height 600 becomes y 600 with height -600. Only as many viewports as the
// state holds are taken.
gfx_vk_viewport_state gfx_vk_make_viewport_state(const gfx_bound_state& bound, bool y_up, bool viewport_array)
{
    gfx_vk_viewport_state state;
    const std::size_t count = std::min<std::size_t>(bound.viewports.size(), state.viewports.size());
    for (std::size_t i = 0; i < count; ++i) {
        const gfx_viewport& v = bound.viewports[i];
        state.viewports[i] = VkViewport{static_cast<float>(v.x),
                                        static_cast<float>(std::int64_t{v.y} + v.height),
                                        static_cast<float>(v.width),
                                        -static_cast<float>(v.height),
                                        v.min_depth,
                                        v.max_depth};
        // With the scissor test off, or with no scissors, each scissor is the viewport's own
        // rectangle.
        if (!bound.scissor_enable || bound.scissors.empty()) {
            state.scissors[i] = clamped_rect(v.x, v.y, v.width, v.height);
            continue;
        }
        // A viewport without a scissor of its own takes the last one.
        const gfx_rect2d& s = bound.scissors[std::min(i, bound.scissors.size() - 1)];
        // When y is not up, the scissor is measured from the opposite edge of the viewport. For
        // example, viewport height 600 with s.y 100 and s.height 50 gives y 450.
        const std::int64_t y = y_up ? std::int64_t{s.y} : std::int64_t{v.height} - s.y - s.height;
        state.scissors[i] = clamped_rect(s.x, y, s.width, s.height);
    }
    state.count = static_cast<std::uint32_t>(count);
    // When the device uses viewport arrays, a single viewport and its scissor are copied into slot
    // 1 as well, and two are set.
    if (count == 1 && viewport_array) {
        state.viewports[1] = state.viewports[0];
        state.scissors[1] = state.scissors[0];
        state.count = 2;
    }
    return state;
}

gfx_vk_state_binding::gfx_vk_state_binding(gfx_vk_logical_device& device) : m_device(device) {}

gfx_vk_state_binding::~gfx_vk_state_binding() = default;

// Facts without a Vulkan layout keep their default set count and push set. The workgroup size and
// the compute pipeline and its layout are filled in only for compute shaders.
gfx_vk_shader_facts gfx_vk_state_binding::describe_shader(gfx_shader* shader)
{
    gfx_vk_shader_facts facts;
    facts.has_streaming_set = shader->get_streaming_set_word() != 0;
    if (const gfx_vk_descriptor_layout* layout = layout_of(shader)) {
        facts.set_count = std::min<std::uint32_t>(layout->owner().set_count, gfx_vk_shader_sets);
        if (layout->owner().push_set != no_push_set)
            facts.push_set_index = static_cast<std::int32_t>(layout->owner().push_set);
    }
    if (auto* compute = dynamic_cast<gfx_vk_compute_shader*>(shader)) {
        facts.compute = true;
        for (int axis = 0; axis < 3; ++axis)
            facts.local_size[axis] = compute->get_workgroup_size()[static_cast<std::size_t>(axis)];
        facts.compute_pipeline_layout = compute->get_pipeline_layout();
        facts.compute_pipeline = compute->get_pipeline();
    }
    return facts;
}

// Ignores a null set, a set without an entry, and an index outside the shader sets. In
// descriptor-buffer mode the index comes from the entry itself; otherwise it comes from the
// entry's pool, and an entry without a pool gives ~0u, which the range check rejects.
void gfx_vk_state_binding::bind_streaming_set(gfx_vk_command_buffer& command_buffer, gfx_descriptor_set_streaming* set)
{
    gfx_vk_bound_cache& cache = command_buffer.cache();
    const gfx_descriptor_set_entry* entry = set ? set->get_entry() : nullptr;
    if (!entry)
        return;
    const bool buffers = command_buffer.options().descriptor_buffers;
    const std::uint32_t index = buffers ? entry->set_index : (entry->pool ? entry->pool->set_index() : ~0u);
    if (index >= gfx_vk_shader_sets)
        return;
    // In descriptor-buffer mode the slot is marked dirty even when the same set is given again; in
    // set mode the cache changes only when a different set arrives. A generation of -1 makes the
    // next bind compare afresh.
    if (buffers) {
        cache.sets[index] = set;
        cache.set_generations[index] = -1;
        cache.descriptor_buffer_dirty[index] = true;
    } else if (cache.sets[index] != set) {
        cache.sets[index] = set;
        cache.set_generations[index] = -1;
    }
}

// A dispatch replaces the cached set layouts with the compute shader's; resolve_variant notices
// this through the pipeline layout and takes the graphics layouts again.
void gfx_vk_state_binding::take_compute_layouts(gfx_vk_command_buffer& command_buffer, gfx_shader* shader)
{
    take_set_layouts(command_buffer.cache(), layout_of(shader));
}

// ---- prepare_draw ----------------------------------------------------------------------------

void gfx_vk_state_binding::prepare_draw(gfx_vk_command_buffer& command_buffer, gfx_primitive_type primitive)
{
    // The order is required. bind_pipeline indexes the entries by the variant chosen here, and a
    // new pipeline forgets the bound sets before they are bound again. The push write uses
    // cache.pipeline_layout, which this chain has already settled, and descriptor sets are bound
    // only after both set writes.
    resolve_variant(command_buffer);
    bind_pipeline(command_buffer);
    push_streaming_set(command_buffer);
    write_shader_set(command_buffer);
    bind_descriptor_sets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS);
    if (command_buffer.cache().viewport_scissor_dirty)
        flush_viewports(command_buffer);
    set_dynamic_state(command_buffer, primitive);
}

void gfx_vk_state_binding::resolve_variant(gfx_vk_command_buffer& command_buffer)
{
    gfx_vk_bound_cache& cache = command_buffer.cache();
    gfx_shader* shader = command_buffer.bound_state().shader;
    auto* graphics = dynamic_cast<gfx_vk_graphics_shader*>(shader);
    if (!graphics)
        gfx_abort(source_name, __LINE__, "A draw needs a bound graphics shader");
    // ~0u means no variant has been chosen since the last reset. When a variant is chosen and its
    // pipeline layout is already cached, nothing changes and pipeline_dirty is left as it is.
    std::uint32_t variant = command_buffer.get_shader_variant();
    // A dispatch in between took the compute shader's layouts: take the
    // entry's again.
    if (variant != ~0u &&
        graphics->entries()[variant].pipelines->get_pipeline_layout() == cache.pipeline_layout)
        return;
    // The first draw picks the entry whose vertex layout matches the bound components, and aborts
    // when none does.
    if (variant == ~0u) {
        const int found = graphics->find_vertex_layout(command_buffer.bound_state().vertex_layout.components);
        if (found < 0)
            gfx_abort(source_name, __LINE__, "Unsupported vertex format for shader");
        variant = static_cast<std::uint32_t>(found);
        command_buffer.set_shader_variant(variant);
    }
    // Sets bound under an old pipeline layout are dropped only when the layout changes.
    // pipeline_dirty is always set, so bind_pipeline does a fresh lookup.
    take_set_layouts(cache, layout_of(shader));
    const VkPipelineLayout layout = graphics->entries()[variant].pipelines->get_pipeline_layout();
    if (layout != cache.pipeline_layout) {
        cache.pipeline_layout = layout;
        command_buffer.forget_bound_sets();
    }
    cache.pipeline_dirty = true;
}

void gfx_vk_state_binding::bind_pipeline(gfx_vk_command_buffer& command_buffer)
{
    gfx_vk_bound_cache& cache = command_buffer.cache();
    // Skipped only when nothing marked the pipeline dirty and one is already bound.
    if (!cache.pipeline_dirty && cache.pipeline != VK_NULL_HANDLE)
        return;
    const auto* graphics = static_cast<const gfx_vk_graphics_shader*>(command_buffer.bound_state().shader);
    gfx_vk_pipeline_set& pipelines = *graphics->entries()[command_buffer.get_shader_variant()].pipelines;
    // The lookup key is the pipeline key state plus the vertex formats; the rendering info of the
    // current pass goes along with it. A null result aborts the draw.
    const gfx_graphics_pipeline_desc key{command_buffer.pipeline_key_state(),
                                         command_buffer.bound_state().vertex_layout.formats};
    const VkPipeline pipeline = pipelines.lookup(key, command_buffer.get_rendering_info());
    if (pipeline == VK_NULL_HANDLE)
        gfx_abort(source_name, __LINE__, "Pipeline must not be nullptr");
    // The pipeline is rebound only when it differs from the cached one, and a rebind forgets the
    // bound sets so they are bound again.
    if (pipeline != cache.pipeline) {
        vkCmdBindPipeline(command_buffer.get_vk_command_buffer(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        cache.pipeline = pipeline;
        command_buffer.forget_bound_sets();
    }
    cache.pipeline_dirty = false;
}

void gfx_vk_state_binding::push_streaming_set(gfx_vk_command_buffer& command_buffer)
{
    gfx_vk_bound_cache& cache = command_buffer.cache();
    gfx_drawing_state_hook& state = gfx_drawing_state();
    // A change of y orientation counts as changed transforms, so the transform buffer is uploaded
    // again with the new orientation.
    if (state.y_up() != cache.y_up) {
        state.set_flags(state.flags() | gfx_drawing_flags::transforms_changed);
        state.set_y_up(cache.y_up);
    }
    const std::uint32_t flags = state.flags();
    gfx_buffer_streaming* transforms = state.transform_buffer();
    // An upload happens when the transforms are flagged as changed or the streaming transform
    // buffer is not current.
    const bool upload = (flags & gfx_drawing_flags::transforms_changed) || (transforms && !transforms->is_current());
    if (upload)
        state.update_transform_buffer();
    // A new slice of any of the constant buffers must reach the set.
    const gfx_memory_ref globals_before = m_globals_bound;
    gfx_buffer* globals = gfx_get_env_constant_buffer();
    // The environment constants' memory reference is compared with the previous draw's, so a new
    // slice of that buffer marks the descriptors dirty even without the flag.
    m_globals_bound = globals->get_memory_ref();
    if (upload || (flags & gfx_drawing_flags::env_constants_changed) || globals->get_memory_ref() != globals_before)
        cache.descriptors_dirty = true;

    const gfx_shader_instance* instance =
        command_buffer.bound_state().shader ? static_cast<gfx_vk_shader*>(command_buffer.bound_state().shader)->get_instance()
                                            : nullptr;
    // Written only when the shader has an instance and a usable push set and something changed. A
    // missing template leaves descriptors_dirty set, so a later draw tries again.
    if (cache.push_set_usable && cache.descriptors_dirty && instance) {
        const auto set_index = static_cast<std::uint32_t>(cache.push_set_index);
        gfx_descriptor_set_update_template* update_template = instance->templates[set_index].get();
        if (update_template) {
            // The cached storage buffer is wrapped as the fourth source, read by binding 3.
            gfx_buffer_wrapper storage(cache.storage_buffer, gfx_buffer_usage::storage);
            const std::vector<std::byte> data =
                constants_data(*update_template, {state.transform_buffer(), globals, state.environment_buffer(), &storage});
            auto* set_template = dynamic_cast<gfx_vk_descriptor_set_update_template*>(update_template);
            if (set_template && set_template->is_push()) {
                const auto& layout = static_cast<const gfx_vk_descriptor_layout&>(*set_template->get_layout());
                // The block is sized from the layout's slot count for this set. Only what fits in
                // cache.push_data is kept, with the rest zeroed, but the full block is pushed.
                std::vector<std::byte> block(std::size_t{layout.get_desc().max_slot[set_index]} * k_gfx_vk_descriptor_slot_size);
                set_template->fill_template_data(data.data(), block, false, {}, {});
                const std::size_t kept = std::min(block.size(), sizeof cache.push_data);
                cache.push_data = {};
                std::memcpy(cache.push_data.data(), block.data(), kept);
                vkCmdPushDescriptorSetWithTemplateKHR(command_buffer.get_vk_command_buffer(), set_template->get_template(),
                                                      cache.pipeline_layout, set_index, block.data());
                gfx_vk_descriptors_bind_count_push.float_value() += 1.0f;
            } else {
                // A template that is not a push template goes through the command buffer's
                // constants set, which is updated and bound instead.
                command_buffer.constants_set().update(&command_buffer, *instance, data.data(), set_index);
                command_buffer.constants_set().bind(&command_buffer);
            }
            cache.descriptors_dirty = false;
        }
    }
    // The drawing flags are cleared on every call; a write that was skipped is not lost because
    // cache.descriptors_dirty still records it.
    state.set_flags(state.flags() & ~(gfx_drawing_flags::transforms_never_uploaded |
                                      gfx_drawing_flags::transforms_changed | gfx_drawing_flags::env_constants_changed));
}

void gfx_vk_state_binding::write_shader_set(gfx_vk_command_buffer& command_buffer)
{
    gfx_shader* shader = command_buffer.bound_state().shader;
    const gfx_shader_instance* instance = static_cast<gfx_vk_shader*>(shader)->get_instance();
    // Only shaders that use a streaming set and have an instance get one.
    if (shader->get_streaming_set_word() == 0 || !instance)
        return;
    const std::uint32_t set_index = shader->get_module()->get_streaming_set();
    if (set_index >= k_gfx_max_descriptor_sets || !instance->templates[set_index])
        return;
    // The update reads its bound data straight from cache.bound_sets, so every binding must end
    // inside that table; one that reads past it aborts.
    for (const gfx_shader_binding_desc& binding : instance->templates[set_index]->get_bindings())
        if (binding.data_offset + bound_size(binding) > bound_table_bytes)
            gfx_abort(source_name, __LINE__, "Streaming set binding %s reads past the bound descriptor sets",
                      binding.name.c_str());
    command_buffer.shader_set().update(&command_buffer, *instance, command_buffer.cache().bound_sets.data(), set_index);
    command_buffer.shader_set().bind(&command_buffer);
}

// ---- Descriptor sets ---------------------------------------------------------------------------

void gfx_vk_state_binding::bind_descriptor_sets(gfx_vk_command_buffer& command_buffer, VkPipelineBindPoint bind_point)
{
    // The device options decide once whether sets are bound as descriptor sets or as offsets into
    // descriptor buffers.
    if (command_buffer.options().descriptor_buffers)
        bind_descriptor_buffers(command_buffer, bind_point);
    else
        bind_sets(command_buffer, bind_point);
}

void gfx_vk_state_binding::bind_sets(gfx_vk_command_buffer& command_buffer, VkPipelineBindPoint bind_point)
{
    gfx_vk_bound_cache& cache = command_buffer.cache();
    // Sets below first_regular_set are never touched by this path.
    const std::uint32_t first = cache.first_regular_set;
    const std::uint32_t count = std::min<std::uint32_t>(cache.set_count, gfx_vk_shader_sets);
    std::array<VkDescriptorSet, gfx_vk_shader_sets> handles{};
    std::array<const gfx_descriptor_set_entry*, gfx_vk_shader_sets> entries{};
    for (std::uint32_t i = first; i < count; ++i) {
        // A set index without a layout gets the options' empty set. It can sit inside a run but is
        // never tracked or checked for staleness.
        if (cache.set_layouts[i] == VK_NULL_HANDLE) {
            handles[i] = command_buffer.options().empty_descriptor_set;
            continue;
        }
        entries[i] = cache.sets[i] ? cache.sets[i]->get_entry() : nullptr;
        // A set left at this index by a shader of another layout does not fit this one.
        if (entries[i] && entries[i]->pool && entries[i]->pool->container().handles()->set_layouts[i] != cache.set_layouts[i])
            entries[i] = nullptr;
        // A null handle stops any run that reaches this index.
        handles[i] = entries[i] ? entries[i]->set : VK_NULL_HANDLE;
    }
    auto has_offsets = [&](std::uint32_t i) { return entries[i] && !entries[i]->dynamic_offsets.empty(); };

    // Stale sets at neighbouring indices are bound by one call. A run spans run_start to run_end;
    // sets in between that are up to date or empty are bound again with it, and only a null handle
    // ends it.
    std::int64_t run_start = -1;
    std::uint32_t run_end = 0;
    bool run_has_offsets = false;
    // The call uses the dynamic offsets of the run's last set that has any, so run building allows
    // at most one such set per run. Every entry it binds gets its entry and write counter recorded
    // as bound.
    auto bind_run = [&] {
        if (run_start < 0)
            return;
        const auto start = static_cast<std::uint32_t>(run_start);
        std::span<const std::uint32_t> offsets;
        for (std::uint32_t i = start; i <= run_end; ++i) {
            if (has_offsets(i))
                offsets = entries[i]->dynamic_offsets;
        }
        vkCmdBindDescriptorSets(command_buffer.get_vk_command_buffer(), bind_point, cache.pipeline_layout, start,
                                run_end - start + 1, &handles[start], static_cast<std::uint32_t>(offsets.size()),
                                offsets.data());
        gfx_vk_descriptors_bind_count_sets.float_value() += 1.0f;
        for (std::uint32_t i = start; i <= run_end; ++i) {
            if (!entries[i])
                continue;
            cache.bound_entries[i] = entries[i];
            cache.set_generations[i] = entries[i]->write_counter;
        }
        run_start = -1;
        run_has_offsets = false;
    };

    for (std::uint32_t i = first; i < count; ++i) {
        if (cache.set_layouts[i] == VK_NULL_HANDLE)
            continue; // the empty set: bound only inside a run, never stale
        if (handles[i] == VK_NULL_HANDLE) {
            bind_run(); // nothing to bind here: the run cannot go on
            continue;
        }
        const bool stale =
            cache.bound_entries[i] != entries[i] || cache.set_generations[i] != std::int64_t{entries[i]->write_counter};
        if (!stale)
            continue;
        // The gap sets between run_end and i join the run too, so their offsets count. For
        // example, stale set 0 with offsets, up-to-date set 1, then stale set 2 with offsets gives
        // two calls: one for set 0 and one for set 2.
        if (run_start >= 0) {
            bool joining_offsets = has_offsets(i);
            for (std::uint32_t j = run_end + 1; j < i; ++j)
                joining_offsets = joining_offsets || has_offsets(j);
            // One set with dynamic offsets per call: a second one starts a new run.
            if (run_has_offsets && joining_offsets)
                bind_run();
        }
        if (run_start < 0) {
            run_start = i;
        } else {
            // Extending the run takes in the gap sets, so any offsets they have make the run carry
            // offsets.
            for (std::uint32_t j = run_end + 1; j < i; ++j)
                run_has_offsets = run_has_offsets || has_offsets(j);
        }
        run_end = i;
        run_has_offsets = run_has_offsets || has_offsets(i);
    }
    bind_run();
}

void gfx_vk_state_binding::bind_descriptor_buffers(gfx_vk_command_buffer& command_buffer,
                                                   VkPipelineBindPoint bind_point)
{
    // A set takes part only when it has a layout, an entry and non-empty descriptor memory; all
    // others are skipped and end any run.
    gfx_vk_bound_cache& cache = command_buffer.cache();
    const std::uint32_t first = cache.first_regular_set;
    const std::uint32_t count = std::min<std::uint32_t>(cache.set_count, gfx_vk_shader_sets);
    std::array<const gfx_descriptor_set_entry*, gfx_vk_shader_sets> records{};
    for (std::uint32_t i = first; i < count; ++i) {
        const gfx_descriptor_set_entry* record = cache.sets[i] ? cache.sets[i]->get_entry() : nullptr;
        if (cache.set_layouts[i] != VK_NULL_HANDLE && record && !record->descriptor_memory.is_empty())
            records[i] = record;
    }
    // A linear search of the descriptor buffers bound so far, giving -1 when the address is not
    // among them.
    auto slot_of = [&](VkDeviceAddress address) -> std::int64_t {
        for (std::uint32_t slot = 0; slot < cache.buffer_binding_count; ++slot)
            if (cache.buffer_bindings[slot].address == address)
                return slot;
        return -1;
    };

    // A buffer missing from the slots binds the buffers of this draw anew;
    // their slots then change, so every offset is set again.
    bool missing = false;
    for (const gfx_descriptor_set_entry* record : records)
        missing = missing || (record && slot_of(record->descriptor_memory.address) < 0);
    // All bindings are rebuilt from this draw's records alone, so buffers bound for earlier draws
    // are dropped. Because slot_of also searches the slots added so far, records that share an
    // address get one slot. Every offset is then marked dirty, since the slot numbers may have
    // moved.
    if (missing) {
        cache.buffer_binding_count = 0;
        for (const gfx_descriptor_set_entry* record : records) {
            if (!record || slot_of(record->descriptor_memory.address) >= 0)
                continue;
            VkDescriptorBufferBindingInfoEXT& info = cache.buffer_bindings[cache.buffer_binding_count++];
            info = VkDescriptorBufferBindingInfoEXT{VK_STRUCTURE_TYPE_DESCRIPTOR_BUFFER_BINDING_INFO_EXT};
            info.address = record->descriptor_memory.address;
            info.usage = VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT |
                         VK_BUFFER_USAGE_SAMPLER_DESCRIPTOR_BUFFER_BIT_EXT;
        }
        vkCmdBindDescriptorBuffersEXT(command_buffer.get_vk_command_buffer(), cache.buffer_binding_count,
                                      cache.buffer_bindings.data());
        cache.descriptor_buffer_dirty.fill(true);
    }

    // set_run(end) sets offsets for sets start to end - 1. The arrays are indexed by set number,
    // so each run passes a pointer to its own first set.
    std::int64_t run_start = -1;
    std::array<std::uint32_t, gfx_vk_shader_sets> indices{};
    std::array<VkDeviceSize, gfx_vk_shader_sets> offsets{};
    auto set_run = [&](std::uint32_t end) {
        if (run_start < 0)
            return;
        const auto start = static_cast<std::uint32_t>(run_start);
        vkCmdSetDescriptorBufferOffsetsEXT(command_buffer.get_vk_command_buffer(), bind_point, cache.pipeline_layout,
                                           start, end - start, &indices[start], &offsets[start]);
        gfx_vk_descriptors_bind_count_buffers.float_value() += 1.0f;
        run_start = -1;
    };
    // A set without a record, or one whose slot and offset are unchanged, ends the run. For
    // example, changed sets 0 and 2 around an unchanged set 1 give two calls, for set 0 and for
    // set 2.
    for (std::uint32_t i = first; i < count; ++i) {
        if (!records[i]) {
            set_run(i);
            continue;
        }
        indices[i] = static_cast<std::uint32_t>(slot_of(records[i]->descriptor_memory.address));
        offsets[i] = records[i]->descriptor_memory.offset;
        const bool changed = cache.descriptor_buffer_dirty[i] || cache.buffer_indices[i] != indices[i] ||
                             cache.buffer_offsets[i] != offsets[i];
        if (!changed) {
            set_run(i);
            continue;
        }
        // The cache is updated as each set joins a run, before its offsets are actually set.
        cache.descriptor_buffer_dirty[i] = false;
        cache.buffer_indices[i] = indices[i];
        cache.buffer_offsets[i] = offsets[i];
        if (run_start < 0)
            run_start = i;
    }
    set_run(count);
}

// ---- Viewports and dynamic state ---------------------------------------------------------------

void gfx_vk_state_binding::flush_viewports(gfx_vk_command_buffer& command_buffer)
{
    gfx_vk_bound_cache& cache = command_buffer.cache();
    // With no viewports nothing is set, but the dirty flag is still cleared.
    const gfx_vk_viewport_state state =
        gfx_vk_make_viewport_state(command_buffer.bound_state(), cache.y_up, m_device.viewport_arr);
    if (state.count > 0) {
        vkCmdSetViewport(command_buffer.get_vk_command_buffer(), 0, state.count, state.viewports.data());
        vkCmdSetScissor(command_buffer.get_vk_command_buffer(), 0, state.count, state.scissors.data());
    }
    cache.viewport_scissor_dirty = false;
}

void gfx_vk_state_binding::set_dynamic_state(gfx_vk_command_buffer& command_buffer, gfx_primitive_type primitive)
{
    namespace word = gfx_state_word;
    gfx_vk_bound_cache& cache = command_buffer.cache();
    const VkCommandBuffer vk = command_buffer.get_vk_command_buffer();
    const std::uint32_t state = command_buffer.bound_state().state_word;
    // A stencil op of 0 means the stencil test is off.
    const std::uint32_t stencil_op = state_field(state, word::stencil_op_mask, word::stencil_op_shift);
    // Topology, depth and stencil ops are set here only with extended dynamic state; without it
    // their dirty flags are left untouched.
    if (command_buffer.options().extended_dynamic_state) {
        if (cache.topology_dirty) {
            vkCmdSetPrimitiveTopologyEXT(vk, gfx_vk_primitive_topology(static_cast<std::uint32_t>(primitive)));
            cache.topology_dirty = false;
        }
        if (cache.depth_dirty) {
            const std::uint32_t depth_mode = state_field(state, word::depth_mode_mask, word::depth_mode_shift);
            // Depth mode 0 disables the depth test, 1 tests without writing, and 2 tests and
            // writes. Writing is also off when the pass samples the depth attachment.
            const bool read_only =
                (command_buffer.get_rendering_info().flags & gfx_rendering_pipeline_info::depth_sampled_bit) != 0;
            vkCmdSetDepthTestEnableEXT(vk, depth_mode != 0 ? VK_TRUE : VK_FALSE);
            vkCmdSetDepthWriteEnableEXT(vk, depth_mode == 2 && !read_only ? VK_TRUE : VK_FALSE);
            cache.depth_dirty = false;
        }
        if (cache.stencil_op_dirty) {
            vkCmdSetStencilTestEnableEXT(vk, stencil_op != 0 ? VK_TRUE : VK_FALSE);
            // With the stencil test off, every face is set to KEEP with compare NEVER.
            if (stencil_op == 0) {
                vkCmdSetStencilOpEXT(vk, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP,
                                     VK_STENCIL_OP_KEEP, VK_COMPARE_OP_NEVER);
            } else {
                const gfx_vk_stencil_states ops = gfx_vk_stencil_op_states(stencil_op);
                auto set_face = [vk](VkStencilFaceFlags face, const VkStencilOpState& op) {
                    vkCmdSetStencilOpEXT(vk, face, op.failOp, op.passOp, op.depthFailOp, op.compareOp);
                };
                // One call covers both faces when their ops are equal; otherwise each face is set
                // on its own.
                if (ops.equal) {
                    set_face(VK_STENCIL_FACE_FRONT_AND_BACK, ops.front);
                } else {
                    set_face(VK_STENCIL_FACE_FRONT_BIT, ops.front);
                    set_face(VK_STENCIL_FACE_BACK_BIT, ops.back);
                }
            }
            cache.stencil_op_dirty = false;
        }
    }
    // Reference and masks are sent only while stencil is on, yet the dirty flag is cleared in both
    // cases.
    if (cache.stencil_values_dirty && stencil_op != 0) {
        const gfx_bound_state& bound = command_buffer.bound_state();
        vkCmdSetStencilReference(vk, VK_STENCIL_FACE_FRONT_AND_BACK, bound.stencil_reference);
        vkCmdSetStencilCompareMask(vk, VK_STENCIL_FACE_FRONT_AND_BACK, bound.stencil_compare_mask);
        vkCmdSetStencilWriteMask(vk, VK_STENCIL_FACE_FRONT_AND_BACK, bound.stencil_write_mask);
    }
    cache.stencil_values_dirty = false;
}
