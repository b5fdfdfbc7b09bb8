/*
 * Builds the text descriptions of GPU-crash checkpoints and implements the allocator that marks
 * them with buffer-marker writes. Each kind's describe starts from base_line and adds its command.
 * Draw and dispatch checkpoints also dump their shader, the four descriptor set indices through
 * gfx_vk_describe_set_bindings, and a call line. The marker allocator makes a zeroed host-readable
 * breadcrumb buffer in begin, writes each checkpoint's id into it from write_marker, and in end
 * clears it and keeps it in m_finished. After a device loss, get_diagnostics reads those buffers
 * and walks the checkpoint links back from the last marked one to pick the range the GPU had
 * started but not finished.
 */
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_shader.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_descriptor_set_layout.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cstring>

namespace {

using u64 = unsigned long long;

// Addresses and handles in the pointer form of the reports: 16 upper-case digits.
std::string pointer_text(std::uint64_t value) { return string_printf("%016llX", static_cast<u64>(value)); }
// Overload for object addresses, so a pointer prints in the same 16-digit form as a handle; a null
// pointer prints as sixteen zeros.
std::string pointer_text(const void* object) { return pointer_text(reinterpret_cast<std::uintptr_t>(object)); }

// Any value other than 0 prints as linear.
std::string filter_name(std::uint8_t filter) { return filter == 0 ? "nearest" : "linear"; }

// "<title>:\n" and one "\t<name> = <value>\n" per value the names and values share.
template <class Named>
std::string value_block(const char* title, const std::vector<Named>& names, const std::vector<int>& values)
{
    // A module without names prints nothing, even when values exist.
    if (names.empty())
        return {};
    std::string text = std::string(title) + ":\n";
    // Pairs names and values by position up to the shorter list: with three names and two values
    // only the first two lines appear.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        text += "\t" + names[i].name + string_printf(" = %d\n", values[i]);
    return text;
}

std::string describe_graphics_shader(const gfx_shader& shader, std::int32_t variant_index)
{
    std::string text = "Shader: " + shader.get_module()->get_name() + ", vertex layout: ";
    // Variant details exist only on Vulkan graphics shaders; another shader type, or a variant
    // index outside the entries (the default -1 included), falls back to the shader's own vertex
    // layout below.
    const auto* graphics = dynamic_cast<const gfx_vk_graphics_shader*>(&shader);
    if (graphics && variant_index >= 0 && std::size_t(variant_index) < graphics->entries().size()) {
        const gfx_vk_graphics_shader::vertex_layout_entry& entry = graphics->entries()[std::size_t(variant_index)];
        text += gfx_vertex_layout_name(entry.layout_word) + "\n";
        text += string_printf("Vertex ID: %u, Fragment ID: %u\n", entry.vertex_id, entry.fragment_id);
        // Values come from the entry's pipelines and names from the module descriptor; an entry
        // without pipelines prints no value lines.
        if (entry.pipelines) {
            const gfx_shader_module_desc& module = shader.get_module()->get_descriptor();
            text += value_block("Specializations", module.specializations, entry.pipelines->specializations());
            text += value_block("Spec constants", module.spec_constants, entry.pipelines->spec_constants());
        }
    } else {
        text += gfx_vertex_layout_name(shader.get_vertex_layout()) + "\n";
    }
    return text + "\n";
}

std::string describe_compute_shader(const gfx_shader& shader)
{
    std::string text = "Shader: " + shader.get_module()->get_name() + "\n";
    const auto* compute = dynamic_cast<const gfx_vk_compute_shader*>(&shader);
    const std::array<std::uint32_t, 3>& size = shader.get_workgroup_size();
    // A shader that is not the Vulkan compute kind prints ID 0 and no specialization lines, but
    // its workgroup size still comes from the shader.
    text += string_printf("Shader ID: %u, local_size_x: %u, local_size_y: %u, local_size_z: %u\n",
                          compute ? compute->get_compute_id() : 0u, size[0], size[1], size[2]);
    if (compute) {
        const gfx_shader_module_desc& module = shader.get_module()->get_descriptor();
        text += value_block("Specializations", module.specializations, compute->key().specializations);
        text += value_block("Spec constants", module.spec_constants, compute->key().spec_constants);
    }
    return text + "\n";
}

} // namespace

// ---- Descriptions ----------------------------------------------------------------------

std::string gfx_vk_describe_buffer_range(const gfx_memory_ref& range)
{
    // Handle and address in unpadded lower-case hex, offset and size in decimal, unlike the padded
    // upper-case form of buffer_tail.
    return string_printf("Buffer: 0x%llx = (address: %llx, offset: %llu, size: %llu)", static_cast<u64>(range.buffer),
                         static_cast<u64>(range.address), static_cast<u64>(range.offset),
                         static_cast<u64>(range.size));
}

std::string gfx_vk_describe_image(const gfx_bindable_image* image)
{
    // A null image prints a zero address and an empty name.
    return "Image: 0x" + pointer_text(image) + " = (" + (image ? image->get_name() : std::string()) + ")";
}

namespace {

// "<handle>, address: <address>, offset: <offset>, range: <range>. Effective
// range [<start>, <end>]\n", the tail of every buffer line.
std::string buffer_tail(std::uint64_t handle, std::uint64_t address, std::uint64_t offset, std::uint64_t range)
{
    // The effective range starts at address plus offset and ends range bytes later: address
    // 0x1000, offset 64, range 256 gives [...1040, ...1140] in the padded form.
    const std::uint64_t start = address + offset;
    return pointer_text(handle) + ", address: " + pointer_text(address) +
           string_printf(", offset: %llu, range: %llu. Effective range [", static_cast<u64>(offset),
                         static_cast<u64>(range)) +
           pointer_text(start) + ", " + pointer_text(start + range) + "]\n";
}

// The graphics object a template slot came from: a sampler for the sampler
// kind, an image for the image kinds; none for a placeholder.
const gfx_object* slot_object(std::uint32_t kind, std::uint64_t source)
{
    // A zero source marks a slot with no object behind it, so describe_slot prints no gfx_object
    // line for it.
    if (source == 0)
        return nullptr;
    // The source word holds the address of the bound object; the binding kind decides whether it
    // is read as a sampler or an image.
    if (kind == gfx_binding_sampler)
        return reinterpret_cast<const gfx_sampler*>(source);
    return reinterpret_cast<const gfx_bindable_image*>(source);
}

std::string describe_slot(const gfx_shader_binding_desc& binding, const gfx_vk_descriptor_slot& slot,
                          std::span<const std::uint32_t> dynamic_offsets)
{
    switch (binding.type) {
    case gfx_binding_uniform_buffer:
    case gfx_binding_storage_buffer:
        // The slot's source word is printed as the buffer's address.
        return "\t\tbuffer: " + buffer_tail(reinterpret_cast<std::uint64_t>(slot.buffer.buffer), slot.source,
                                             slot.buffer.offset, slot.buffer.range);
    case gfx_binding_dynamic_uniform_buffer:
    case gfx_binding_dynamic_storage_buffer: {
        // A dynamic binding prints its slot offset plus the dynamic offset at dynamic_index; a
        // negative index or one past the offsets adds 0. With slot offset 256 and dynamic offset
        // 512 the printed offset is 768, and the effective range starts 768 bytes past the
        // address.
        const auto index = static_cast<std::size_t>(binding.dynamic_index);
        const std::uint64_t dynamic = binding.dynamic_index >= 0 && index < dynamic_offsets.size()
                                              ? dynamic_offsets[index]
                                              : 0;
        return "\t\tdynamic_buffer: " + buffer_tail(reinterpret_cast<std::uint64_t>(slot.buffer.buffer),
                                                     slot.source, slot.buffer.offset + dynamic, slot.buffer.range);
    }
    case gfx_binding_combined_image_sampler:
    case gfx_binding_sampler:
    case gfx_binding_sampled_image:
    case gfx_binding_storage_image: {
        std::string text;
        // The gfx_object line appears only when slot_object finds an object; the Vulkan sampler,
        // view and layout are printed for every image or sampler slot.
        if (const gfx_object* object = slot_object(binding.type, slot.source))
            text += "\t\tgfx_object: " + object->get_name() + "\n";
        return text + "\t\tsampler: " + pointer_text(reinterpret_cast<std::uint64_t>(slot.image.sampler)) +
               ", view: " + pointer_text(reinterpret_cast<std::uint64_t>(slot.image.imageView)) +
               ", layout: " + gfx_vk_image_layout_name(slot.image.imageLayout) + "\n";
    }
    default:
        // Other binding kinds add nothing after their binding line.
        return {};
    }
}

// The descriptor type of a binding kind; a kind the backend does not know
// names no type (the conversion itself would end the crash report).
const char* descriptor_type_name(std::uint32_t kind)
{
    // Treats the kinds from combined image sampler to dynamic storage buffer as one numeric range;
    // only kinds inside it reach gfx_vk_descriptor_type.
    if (kind < gfx_binding_combined_image_sampler || kind > gfx_binding_dynamic_storage_buffer)
        return gfx_vk_descriptor_type_name(VK_DESCRIPTOR_TYPE_MAX_ENUM);
    return gfx_vk_descriptor_type_name(gfx_vk_descriptor_type(kind));
}

} // namespace

std::string gfx_vk_describe_buffer_binding(const char* label, const gfx_memory_ref& binding)
{
    return std::string(label) + " = " + buffer_tail(binding.buffer, binding.address, binding.offset, binding.size);
}

std::string gfx_vk_describe_set_bindings(const gfx_shader_layout_desc& layout, std::uint32_t set,
                                         std::span<const std::byte> data,
                                         std::span<const std::uint32_t> dynamic_offsets)
{
    std::string text;
    // Counts whole slots only; a trailing partial slot is not counted, so its element prints just
    // the binding line.
    const std::size_t slots = data.size() / sizeof(gfx_vk_descriptor_slot);
    // Bindings of other sets are skipped; an array binding prints one line per element, at
    // consecutive template slots from first_slot.
    for (const gfx_shader_binding_desc& binding : layout.bindings) {
        if (binding.set != set)
            continue;
        for (std::uint32_t element = 0; element < binding.count; ++element) {
            const std::uint32_t index = binding.first_slot + element;
            text += "\tbinding: " + binding.name +
                    string_printf(" bind_point: %u, template_index: %u, type: %s\n", binding.binding, index,
                                  descriptor_type_name(binding.type));
            // The binding line is already written, so an element whose slot lies past the data
            // still appears, without contents.
            if (index >= slots)
                continue;
            gfx_vk_descriptor_slot slot;
            // Copied out rather than cast, since the byte span need not be aligned for
            // gfx_vk_descriptor_slot.
            std::memcpy(&slot, data.data() + index * sizeof(gfx_vk_descriptor_slot), sizeof slot);
            text += describe_slot(binding, slot, dynamic_offsets);
        }
    }
    return text;
}

std::string gfx_vk_checkpoint::base_line() const
{
    // A checkpoint without an owner prints queue generation 0.
    return "Checkpoint: " + pointer_text(this) + string_printf(", id: %u, queue generation: %llu\n", id,
                                                               static_cast<u64>(owner ? owner->get_generation() : 0));
}

std::string gfx_vk_checkpoint::describe() const { return base_line(); }

std::string gfx_vk_marker_checkpoint::describe() const { return base_line() + "Marker: " + text + "\n"; }

std::string gfx_vk_fill_buffer_checkpoint::describe() const
{
    // The fill value prints in hex.
    return base_line() + "fill_buffer(" + gfx_vk_describe_buffer_range(range) + string_printf(", %x)\n", value);
}

std::string gfx_vk_copy_buffer_checkpoint::describe() const
{
    return base_line() + "copy_buffer(" + gfx_vk_describe_buffer_range(source) + ", " +
           gfx_vk_describe_buffer_range(destination) + string_printf(", %llu)\n", static_cast<u64>(size));
}

std::string gfx_vk_copy_buffer_image_checkpoint::describe() const
{
    // Any direction other than buffer_to_image prints as an image-to-buffer copy.
    if (direction == buffer_to_image)
        return base_line() + "copy_buffer_to_image(" + gfx_vk_describe_buffer_range(range) + ", " +
               gfx_vk_describe_image(image) + ")\n";
    return base_line() + "copy_image_to_buffer(" + gfx_vk_describe_image(image) + ", " +
           gfx_vk_describe_buffer_range(range) + ")\n";
}

std::string gfx_vk_copy_image_to_image_checkpoint::describe() const
{
    return base_line() + "copy_image_ti_image(" + gfx_vk_describe_image(source) + ", " +
           gfx_vk_describe_image(destination) + ")\n";
}

std::string gfx_vk_blit_image_checkpoint::describe() const
{
    return base_line() + "blit_image(" + gfx_vk_describe_image(source) + ", " + gfx_vk_describe_image(destination) +
           ", " + filter_name(filter) + ")\n";
}

std::string gfx_vk_draw_or_dispatch_checkpoint::describe_descriptor_sets() const
{
    std::string text;
    // Always four set indices, matching the checkpoint's fixed arrays.
    for (std::int32_t index = 0; index < 4; ++index) {
        const auto slot = static_cast<std::size_t>(index);
        const auto set_index = static_cast<std::uint32_t>(index);
        // A bound set takes precedence over the push-descriptor index, so push data shows only at
        // an index with no set bound.
        if (const gfx_descriptor_set* set = descriptor_sets[slot]) {
            text += string_printf("Descriptor set %d = ", index) + pointer_text(set) + "\n";
            // Sets in descriptor buffers keep no template data to read.
            const gfx_descriptor_set_entry* entry = set_entries[slot];
            // The entry's pool supplies both the layout and the set index its template data
            // follows; the dynamic offsets are the copy kept for this slot.
            if (entry && entry->pool)
                text += gfx_vk_describe_set_bindings(entry->pool->container().desc(), entry->pool->set_index(),
                                                     entry->data, dynamic_offsets[slot]);
        } else if (index == push_set_index) {
            text += string_printf("Push descriptor %d\n", index);
            // Push data goes out with no dynamic offsets, so dynamic buffers there print their
            // slot offset alone. Only push_slots slots exist, so bindings with a higher template
            // index print just their binding line.
            if (const gfx_descriptor_set_layout* layout = get_descriptor_set_layout(set_index))
                text += gfx_vk_describe_set_bindings(layout->get_desc(), set_index,
                                                     std::as_bytes(std::span(push_data)), {});
        } else {
            text += string_printf("Descriptor set %d = nullptr;\n", index);
        }
    }
    return text;
}

namespace {

// The descriptor layout of a shader variant's instance; none without one.
const gfx_descriptor_set_layout* instance_layout(const gfx_shader* shader)
{
    // Only Vulkan shaders carry an instance; any other shader, or one without an instance, yields
    // no layout and so no push binding dump.
    const auto* variant = dynamic_cast<const gfx_vk_shader*>(shader);
    const gfx_shader_instance* instance = variant ? variant->get_instance() : nullptr;
    return instance ? instance->layout.get() : nullptr;
}

} // namespace

const gfx_descriptor_set_layout* gfx_vk_draw_checkpoint::get_descriptor_set_layout(std::uint32_t) const
{
    // The set index is not used: the instance's layout is returned for every set.
    return instance_layout(shader);
}

const gfx_descriptor_set_layout* gfx_vk_dispatch_checkpoint::get_descriptor_set_layout(std::uint32_t) const
{
    return instance_layout(shader);
}

namespace {

const char* primitive_name(gfx_primitive_type primitive)
{
    return gfx_vk_primitive_type_name(static_cast<std::uint32_t>(primitive));
}

std::string indirect_call(gfx_primitive_type primitive, const gfx_memory_ref& commands, std::uint64_t offset,
                          std::uint32_t count)
{
    // Both indirect kinds share this line, with the command buffer's handle in hex and the offset
    // of the first command.
    return string_printf("draw(%s, buffer = %llX, offset = %u, draw_count = %u)", primitive_name(primitive),
                         static_cast<u64>(commands.buffer), static_cast<unsigned>(offset), count);
}

// What a draw adds after its vertex buffer, one overload per draw kind: the
// index buffer of an indexed draw, then the call line (without a newline).
std::string draw_lines(const gfx_cmd_draw_record& draw, const gfx_memory_ref&)
{
    // describe prints the vertex buffer line before this; a non-indexed draw ignores the index
    // binding.
    return string_printf("draw(%s, first_vertex = %u, vertex_count = %u, instance_count = %u)",
                         primitive_name(draw.primitive), draw.first_vertex, draw.vertex_count, draw.instance_count);
}

std::string draw_lines(const gfx_cmd_draw_indexed_record& draw, const gfx_memory_ref& indices)
{
    // Indexed draws put the index buffer line, which ends in a newline, before their call line.
    return gfx_vk_describe_buffer_binding("index_buffer", indices) +
           string_printf("draw_indexed(%s, first_index = %u, index_count = %u, vertex_offset = %u, "
                         "instance_count = %u)",
                         primitive_name(draw.primitive), draw.first_index, draw.index_count,
                         static_cast<unsigned>(draw.vertex_offset), draw.instance_count);
}

std::string draw_lines(const gfx_cmd_draw_indirect_record& draw, const gfx_memory_ref&)
{
    return indirect_call(draw.primitive, draw.commands, draw.first_offset(), draw.command_count);
}

std::string draw_lines(const gfx_cmd_draw_indexed_indirect_record& draw, const gfx_memory_ref& indices)
{
    return gfx_vk_describe_buffer_binding("index_buffer", indices) +
           indirect_call(draw.primitive, draw.commands, draw.first_offset(), draw.command_count);
}

} // namespace

std::string gfx_vk_draw_checkpoint::describe() const
{
    std::string text = base_line();
    if (shader)
        text += describe_graphics_shader(*shader, variant_index);
    text += "Descriptor set info:\n" + describe_descriptor_sets() + "\n";
    text += "Pipeline state:\n" + pipeline_key.to_string() + "\n";
    text += gfx_vk_describe_buffer_binding("vertex_buffer", vertex_binding);
    // std::visit picks the draw_lines overload by the command's kind; the call line ends the text
    // without a newline, unlike dispatch's.
    return text + std::visit([this](const auto& draw) { return draw_lines(draw, index_binding); }, command);
}

std::string gfx_vk_dispatch_checkpoint::describe() const
{
    std::string text = base_line();
    if (shader)
        text += describe_compute_shader(*shader);
    text += "Descriptor set info:\n" + describe_descriptor_sets() + "\n";
    return text + string_printf("dispatch(%u, %u, %u)\n", x, y, z);
}

void gfx_vk_record_marker(const gfx_vk_command_buffer& command_buffer, const char* text)
{
    // A command buffer without an allocator records nothing.
    if (gfx_vk_checkpoint_allocator* checkpoints = command_buffer.checkpoints())
        checkpoints->record<gfx_vk_marker_checkpoint>([&](gfx_vk_marker_checkpoint& marker) { marker.text = text; });
}

// ---- Buffer markers --------------------------------------------------------------------

gfx_vk_checkpoint_allocator_amd::gfx_vk_checkpoint_allocator_amd(gfx_vk_command_buffer& owner,
                                                                 const gfx_vk_buffer_device& buffers)
    : gfx_vk_checkpoint_allocator(owner), m_command_buffer(owner), m_buffers(buffers)
{
}

// The defaulted destructor drops the handles of the current and finished breadcrumb buffers.
gfx_vk_checkpoint_allocator_amd::~gfx_vk_checkpoint_allocator_amd() = default;

// Valid only between begin and end, while m_current holds a buffer.
VkBuffer gfx_vk_checkpoint_allocator_amd::current_vk_buffer() const { return m_current->vk_buffer(); }

void gfx_vk_checkpoint_allocator_amd::flush_memory_barrier(VkAccessFlags source_access,
                                                           VkAccessFlags destination_access,
                                                           VkPipelineStageFlags source_stages,
                                                           VkPipelineStageFlags destination_stages)
{
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = source_access;
    barrier.dstAccessMask = destination_access;
    // Queued and then flushed at once, so the barrier sits at this point of the command stream,
    // between the commands before and after it.
    m_command_buffer.barriers().add_memory_barrier(barrier, source_stages, destination_stages);
    m_command_buffer.flush_barriers();
}

void gfx_vk_checkpoint_allocator_amd::begin()
{
    // Host memory: made, bound and mapped at once.
    m_current = gfx_object_handle<gfx_vk_buffer_static>(
            new gfx_vk_buffer_static(m_buffers, "Breadcrumb buffer", &m_command_buffer, breadcrumb_size,
                                     gfx_buffer_usage::storage, gfx_vk_memory_usage_gpu_to_cpu, 1));
    const VkCommandBuffer command_buffer = m_command_buffer.get_vk_command_buffer();
    // Zeroed first so words no marker wrote read as 0, the value get_diagnostics treats as nothing
    // written.
    vkCmdFillBuffer(command_buffer, current_vk_buffer(), 0, breadcrumb_size, 0);
    // Orders the clearing fill before the marker writes that follow at the top of the pipe.
    flush_memory_barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
}

void gfx_vk_checkpoint_allocator_amd::write_marker(const gfx_vk_checkpoint& checkpoint)
{
    const VkCommandBuffer command_buffer = m_command_buffer.get_vk_command_buffer();
    // Top markers cycle over the 32 slots: the 33rd checkpoint marked goes back to slot 0, byte
    // offset 0. The counter runs on across recordings, so a new buffer may start at any slot.
    const std::uint32_t slot = m_markers % top_slots;
    ++m_markers;
    // Written as the following command reaches the top of the pipe, so this id marks a checkpoint
    // the GPU started.
    vkCmdWriteBufferMarkerAMD(command_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, current_vk_buffer(), VkDeviceSize{slot} * 4,
                              checkpoint.id);
    // Everything recorded since the previous checkpoint has completed once
    // this reaches the bottom of the pipe.
    if (m_previous)
        vkCmdWriteBufferMarkerAMD(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, current_vk_buffer(),
                                  bottom_offset, m_previous->id);
    // Kept past end, so get_diagnostics can start its walk from the last checkpoint marked.
    m_previous = &checkpoint;
}

void gfx_vk_checkpoint_allocator_amd::end()
{
    // Waits for the bottom-of-pipe marker writes before the clearing fill's transfer.
    flush_memory_barrier(VK_ACCESS_MEMORY_WRITE_BIT, VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT);
    // A recording that runs to its end leaves no marker behind.
    vkCmdFillBuffer(m_command_buffer.get_vk_command_buffer(), current_vk_buffer(), 0, breadcrumb_size, 0);
    // Kept after recording so its mapping can still be read after a device loss.
    m_finished.push_back(std::move(m_current));
    m_current = {};
    // Runs last so the base allocator's links restart for the next recording.
    gfx_vk_checkpoint_allocator::end();
}

gfx_vk_checkpoint_diagnostics gfx_vk_checkpoint_allocator_amd::get_diagnostics() const
{
    gfx_vk_checkpoint_diagnostics diagnostics;
    // No checkpoint was ever marked, so there is nothing to match.
    if (!m_previous)
        return diagnostics;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    // Takes the largest top id over every slot of every finished buffer and the largest bottom
    // word, so the newest started and newest finished ids win.
    for (const gfx_object_handle<gfx_vk_buffer_static>& buffer : m_finished) {
        // A buffer without a mapping is skipped.
        const auto* bytes = static_cast<const std::uint8_t*>(buffer->mapped_data());
        if (!bytes)
            continue;
        // Little-endian words, read bytewise: the mapping may be unaligned for the host.
        auto word = [&](std::uint32_t index) {
            std::uint32_t value = 0;
            std::memcpy(&value, bytes + 4 * index, 4);
            return value;
        };
        for (std::uint32_t slot = 0; slot < top_slots; ++slot)
            top = std::max(top, word(slot));
        bottom = std::max(bottom, word(top_slots));
    }
    // All zero means every finished recording cleared its buffer, so nothing hung.
    if (top == 0 && bottom == 0)
        return diagnostics;
    // Walks back from the last marked checkpoint along next, keeping ids from bottom to top
    // inclusive: with top 7, bottom 5 and ids 9, 8, 7, 6, 5, 4, it skips 9 and 8, keeps 7, 6 and 5
    // newest first, and stops at 4.
    for (const gfx_vk_checkpoint* checkpoint = m_previous; checkpoint; checkpoint = checkpoint->next) {
        if (checkpoint->id == top)
            diagnostics.top = checkpoint;
        if (checkpoint->id == bottom)
            diagnostics.bottom = checkpoint;
        if (checkpoint->id > top)
            continue; // not started
        if (checkpoint->id < bottom)
            break;
        diagnostics.checkpoints.push_back(checkpoint);
    }
    return diagnostics;
}
