/*
 * Writes shader resource bindings for Vulkan in one of two modes, chosen by the device's factories
 * at the end. In descriptor-set mode, an update template turns bound data into a block of
 * fixed-size slots. update fills the block in a set entry and passes it to
 * vkUpdateDescriptorSetWithTemplate. is_up_to_date compares the same data with an entry's slots,
 * so an unchanged set need not be written again. In descriptor-buffer mode, the descriptor bytes
 * come from vkGetDescriptorEXT at the set layout's offsets: a static set gets a buffer of its own,
 * and any other set gets streaming memory and a record from a ring store. Named counters tally
 * templates, writes, hits and each kind of miss.
 */
#include "core/gfx/Vulkan/gfx_vk_descriptor_set.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_deferred_release.h"
#include "core/gfx/Vulkan/gfx_vk_diagnostics.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_sampler.h"
#include "core/gfx/gfx_bindable_image.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/platform/platform_fault_guard.h"

#include <algorithm>
#include <cstring>

// Goes up by one when a set template is created and down by one in template_payload::release, so
// it tracks how many templates still exist.
UTL_named_var gfx_vk_descriptors_num_descriptor_templates("gfx/vulkan/descriptors/num_descriptor_templates", 0, 0.0f);
// Counts update calls on sets that are not static; the next counter counts update calls on static
// sets.
UTL_named_var gfx_vk_descriptors_write_count("gfx/vulkan/descriptors/write/count", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_count_static("gfx/vulkan/descriptors/write/count_static", 2, 0.0f);
// Counts is_up_to_date calls that return true; each miss counter below marks the first check that
// failed.
UTL_named_var gfx_vk_descriptors_write_hit("gfx/vulkan/descriptors/write/hit", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_miss_layout("gfx/vulkan/descriptors/write/miss/layout", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_miss_set("gfx/vulkan/descriptors/write/miss/set", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_miss_template("gfx/vulkan/descriptors/write/miss/template", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_miss_compatible("gfx/vulkan/descriptors/write/miss/compatible", 2, 0.0f);
// Declared with the write counters; nothing in this program counts them.
UTL_named_var gfx_vk_descriptors_write_count_no_set("gfx/vulkan/descriptors/write/count_no_set", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_miss_fresh("gfx/vulkan/descriptors/write/miss/fresh", 2, 0.0f);
UTL_named_var gfx_vk_descriptors_write_miss_generation("gfx/vulkan/descriptors/write/miss/generation", 2, 0.0f);

namespace {

// The file name used in gfx_abort and gfx_assert reports.
const char* const source_name = gfx_vk_source_path(__FILE__);

// Holds the device and handle by value, so the template can be destroyed through
// gfx_vk_deferred_release after the owning object is gone; release also lowers the template
// counter.
struct template_payload {
    VkDevice device;
    VkDescriptorUpdateTemplate handle;
    void release()
    {
        vkDestroyDescriptorUpdateTemplate(device, handle, g_vk_allocation_callbacks);
        gfx_vk_descriptor_count(gfx_vk_descriptors_num_descriptor_templates, -1);
    }
};

// Bound data is a raw byte block with each binding's field at data_offset; memcpy reads it with no
// alignment or aliasing requirement on that address.
template <class T>
T read_bound(const void* data, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(data) + offset, sizeof(T));
    return value;
}

bool is_image_kind(std::uint32_t kind)
{
    return kind == gfx_binding_combined_image_sampler || kind == gfx_binding_sampled_image ||
           kind == gfx_binding_storage_image;
}
// Dynamic kinds keep a zero offset in the slot and carry the real offset separately (see
// buffer_slot).
bool is_dynamic_kind(std::uint32_t kind)
{
    return kind == gfx_binding_dynamic_uniform_buffer || kind == gfx_binding_dynamic_storage_buffer;
}

// The memory of a buffer binding: from the buffer object (kinds 5 and 7) or inline (6 and 8).
gfx_memory_ref buffer_memory(const gfx_shader_binding_desc& binding, const void* data)
{
    // A null buffer pointer gives an empty memory ref, so the slot gets a null buffer handle and
    // zero size. Storage kinds read the ref itself inline.
    if (binding.type == gfx_binding_uniform_buffer || binding.type == gfx_binding_dynamic_uniform_buffer) {
        gfx_buffer* buffer = read_bound<gfx_buffer*>(data, binding.data_offset);
        return buffer ? buffer->get_memory_ref() : gfx_memory_ref{};
    }
    return read_bound<gfx_memory_ref>(data, binding.data_offset);
}

VkSampler vk_sampler(gfx_sampler* sampler)
{
    // A null sampler gives VK_NULL_HANDLE. A non-null one is taken to be a gfx_vk_sampler.
    return sampler ? static_cast<gfx_vk_sampler*>(sampler)->get_sampler() : VK_NULL_HANDLE;
}

// An image element of bound data, or the placeholder texture in place of a missing one.
class bound_image {
public:
    // Image arrays are stored as consecutive pointers; on 64-bit, element 2 is read at data_offset
    // + 16.
    bound_image(const void* data, const gfx_shader_binding_desc& binding, std::uint32_t element)
        : m_given(read_bound<gfx_bindable_image*>(data, binding.data_offset + element * sizeof(void*)))
    {
        // The placeholder is fetched only for a missing image. If the hook gives an empty handle,
        // the program aborts here.
        if (m_given)
            return;
        m_placeholder = gfx_vk_placeholder_texture();
        if (!m_placeholder)
            gfx_abort(source_name, __LINE__, "No placeholder texture for a missing texture");
    }
    gfx_bindable_image* given() const { return m_given; }
    gfx_bindable_image* image() const { return m_given ? m_given : m_placeholder.get(); }

    // Only combined image samplers carry a sampler. Static sets always get the shader-read-only
    // layout; other sets take the layout the image reports now.
    VkDescriptorImageInfo info(std::uint32_t kind, bool is_static) const
    {
        gfx_bindable_image* used = image();
        VkDescriptorImageInfo info{};
        if (kind == gfx_binding_combined_image_sampler)
            info.sampler = vk_sampler(used->get_sampler());
        info.imageView = reinterpret_cast<VkImageView>(used->m_native_view);
        info.imageLayout = is_static ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                     : static_cast<VkImageLayout>(used->m_native_layout);
        return info;
    }

private:
    // m_given is not held. m_placeholder is a handle, so the placeholder lives at least as long as
    // this object.
    gfx_bindable_image* m_given;
    gfx_object_handle<gfx_bindable_image> m_placeholder;
};

// One slot's value and, for dynamic buffers, the offset that goes to the set's dynamic offsets.
struct slot_value {
    gfx_vk_descriptor_slot slot{};
    std::uint32_t dynamic_offset = 0;
};

// For dynamic kinds the slot offset becomes 0 and the real offset moves to dynamic_offset. For
// example, memory.offset 256 gives a slot offset of 0 and dynamic_offset 256, with the range still
// memory.size.
slot_value buffer_slot(const gfx_shader_binding_desc& binding, const void* data)
{
    const gfx_memory_ref memory = buffer_memory(binding, data);
    slot_value value;
    value.slot.buffer.buffer = reinterpret_cast<VkBuffer>(memory.buffer);
    value.slot.buffer.offset = memory.offset;
    value.slot.buffer.range = memory.size;
    value.slot.source = memory.address;
    if (is_dynamic_kind(binding.type)) {
        value.slot.buffer.offset = 0;
        value.dynamic_offset = static_cast<std::uint32_t>(memory.offset);
    }
    return value;
}

// Slots have a fixed stride: index 3 starts at byte 3 * k_gfx_vk_descriptor_slot_size. Nothing
// checks this against the size of block.
gfx_vk_descriptor_slot* slot_at(std::span<std::byte> block, std::uint32_t index)
{
    return reinterpret_cast<gfx_vk_descriptor_slot*>(block.data() + index * k_gfx_vk_descriptor_slot_size);
}

// All three fields must match, so an image whose layout changed counts as different.
bool same_image(const VkDescriptorImageInfo& a, const VkDescriptorImageInfo& b)
{
    return a.sampler == b.sampler && a.imageView == b.imageView && a.imageLayout == b.imageLayout;
}

} // namespace

// Supplies the texture that bound_image puts in place of a missing image.
UTL_hook<gfx_object_handle<gfx_bindable_image>()> gfx_vk_placeholder_texture{"gfx_vk_placeholder_texture",
                                                                             UTL_hook_default::nothing};

// ---- Templates ----

gfx_vk_descriptor_update_template::gfx_vk_descriptor_update_template(
    gfx_vk_logical_device* device, gfx_object_handle<gfx_descriptor_set_layout> layout,
    const gfx_update_template_entries& entries)
    : gfx_descriptor_set_update_template(std::move(layout), entries), m_device(device)
{
}

// A template that was never created (null handle) has nothing to release. Otherwise the handle
// goes to deferred release instead of being destroyed here.
gfx_vk_descriptor_update_template::~gfx_vk_descriptor_update_template()
{
    if (m_template != VK_NULL_HANDLE)
        gfx_vk_deferred_release(m_device, template_payload{m_device->get_device(), m_template});
}

// Makes one template entry per binding at first_slot * slot size with the slot size as stride.
// Array elements then take consecutive slots, which matches how slot_at addresses them in
// fill_template_data.
gfx_vk_descriptor_set_update_template::gfx_vk_descriptor_set_update_template(
    gfx_vk_logical_device* device, gfx_object_handle<gfx_descriptor_set_layout> layout,
    const gfx_update_template_entries& entries)
    : gfx_vk_descriptor_update_template(device, std::move(layout), entries)
{
    std::vector<VkDescriptorUpdateTemplateEntry> template_entries;
    for (const gfx_shader_binding_desc& binding : get_bindings()) {
        VkDescriptorUpdateTemplateEntry entry{};
        entry.dstBinding = binding.binding;
        entry.dstArrayElement = 0;
        entry.descriptorCount = binding.count;
        entry.descriptorType = gfx_vk_descriptor_type(binding.type);
        entry.offset = binding.first_slot * k_gfx_vk_descriptor_slot_size;
        entry.stride = k_gfx_vk_descriptor_slot_size;
        template_entries.push_back(entry);
    }
    // A template with no bindings is reported as an assertion failure.
    if (template_entries.empty())
        gfx_assert("!template_entries.empty()", source_name, __LINE__);

    const gfx_vk_descriptor_layout& layout_vk = vk_layout();
    const std::uint32_t set = get_entries().set;
    // A push-descriptor template needs the bind point, pipeline layout and set number; a
    // descriptor-set template needs only the set layout.
    m_push = layout_vk.is_push_set(set);
    VkDescriptorUpdateTemplateCreateInfo template_info{VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO};
    template_info.descriptorUpdateEntryCount = static_cast<std::uint32_t>(template_entries.size());
    template_info.pDescriptorUpdateEntries = template_entries.data();
    if (m_push) {
        template_info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_PUSH_DESCRIPTORS_KHR;
        template_info.pipelineBindPoint = layout_vk.owner().bind_point;
        template_info.pipelineLayout = layout_vk.get_pipeline_layout();
        template_info.set = set;
    } else {
        template_info.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
        template_info.descriptorSetLayout = layout_vk.get_set_layout(set);
    }
    gfx_vk_check_result(vkCreateDescriptorUpdateTemplate(get_device()->get_device(), &template_info,
                                                         g_vk_allocation_callbacks, &m_template));
    // Pairs with the decrement in template_payload::release.
    gfx_vk_descriptor_count(gfx_vk_descriptors_num_descriptor_templates, 1);
}

// Writes each binding's slots into block, indexed by first_slot. Dynamic offsets go to
// dynamic_offsets[dynamic_index], and a negative index skips them. For static sets it also stores
// a gfx_vk_static_slot_hold per slot in references, which must then be as long as the slot count.
void gfx_vk_descriptor_set_update_template::fill_template_data(
    const void* data, std::span<std::byte> block, bool is_static, std::span<std::uint32_t> dynamic_offsets,
    std::span<gfx_vk_static_slot_hold> references) const
{
    for (const gfx_shader_binding_desc& binding : get_bindings()) {
        switch (binding.type) {
        case gfx_binding_sampler: {
            gfx_sampler* sampler = read_bound<gfx_sampler*>(data, binding.data_offset);
            gfx_vk_descriptor_slot* slot = slot_at(block, binding.first_slot);
            // A sampler slot fills only the sampler field. source keeps the sampler's pointer
            // value as identity.
            slot->image = VkDescriptorImageInfo{vk_sampler(sampler), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
            slot->source = reinterpret_cast<std::uint64_t>(sampler);
            if (is_static)
                references[binding.first_slot] = gfx_vk_static_slot_hold(sampler);
            break;
        }
        case gfx_binding_uniform_buffer:
        case gfx_binding_storage_buffer:
        case gfx_binding_dynamic_uniform_buffer:
        case gfx_binding_dynamic_storage_buffer: {
            const slot_value value = buffer_slot(binding, data);
            *slot_at(block, binding.first_slot) = value.slot;
            if (is_dynamic_kind(binding.type) && binding.dynamic_index >= 0)
                dynamic_offsets[static_cast<std::size_t>(binding.dynamic_index)] = value.dynamic_offset;
            // Of the buffer kinds, only plain uniform buffers get a hold; storage and dynamic
            // kinds store none.
            if (is_static && binding.type == gfx_binding_uniform_buffer)
                references[binding.first_slot] = gfx_vk_static_slot_hold(
                    dynamic_cast<gfx_object*>(read_bound<gfx_buffer*>(data, binding.data_offset)));
            break;
        }
        case gfx_binding_combined_image_sampler:
        case gfx_binding_sampled_image:
        case gfx_binding_storage_image:
            for (std::uint32_t i = 0; i < binding.count; ++i) {
                const bound_image image(data, binding, i);
                gfx_vk_descriptor_slot* slot = slot_at(block, binding.first_slot + i);
                slot->image = image.info(binding.type, is_static);
                // source is null when the placeholder stands in, so it records the caller's image
                // and not the one actually written.
                slot->source = reinterpret_cast<std::uint64_t>(image.given());
                if (is_static)
                    references[binding.first_slot + i] = gfx_vk_static_slot_hold(image.given());
            }
            break;
        default:
            break;
        }
    }
}

// Returns true only if the set's entry has a pool, the pool's layout handles and set index match,
// this template wrote the entry last, and every slot equals what data would write now. Dynamic
// offsets are not compared. A change in offset alone is still a hit: the new offsets are stored
// and write_counter goes up. For example, a dynamic uniform moving from offset 512 to 768 in the
// same buffer and range is a hit that stores 768.
bool gfx_vk_descriptor_set_update_template::is_up_to_date(gfx_descriptor_set& set, const void* data)
{
    gfx_descriptor_set_entry* entry = set.get_entry();
    // No entry or no pool is a miss without a counter.
    if (!entry || !entry->pool)
        return false;
    const std::uint32_t set_index = get_entries().set;
    if (entry->pool->container().handles() != vk_layout().handles()) {
        gfx_vk_descriptors_write_miss_layout.float_value() += 1.0f;
        return false;
    }
    if (entry->pool->set_index() != set_index) {
        gfx_vk_descriptors_write_miss_set.float_value() += 1.0f;
        return false;
    }
    if (entry->last_template != this) {
        gfx_vk_descriptors_write_miss_template.float_value() += 1.0f;
        return false;
    }

    struct offset_change {
        std::size_t index;
        std::uint32_t offset;
    };
    std::vector<offset_change> offsets;
    bool same = true;
    for (const gfx_shader_binding_desc& binding : get_bindings()) {
        switch (binding.type) {
        case gfx_binding_sampler: {
            const VkSampler sampler = vk_sampler(read_bound<gfx_sampler*>(data, binding.data_offset));
            // Only the sampler handle is compared.
            same = same && slot_at(entry->data, binding.first_slot)->image.sampler == sampler;
            break;
        }
        case gfx_binding_uniform_buffer:
        case gfx_binding_storage_buffer:
        case gfx_binding_dynamic_uniform_buffer:
        case gfx_binding_dynamic_storage_buffer: {
            const slot_value value = buffer_slot(binding, data);
            const VkDescriptorBufferInfo& held = slot_at(entry->data, binding.first_slot)->buffer;
            same = same && held.buffer == value.slot.buffer.buffer && held.offset == value.slot.buffer.offset &&
                   held.range == value.slot.buffer.range;
            if (is_dynamic_kind(binding.type) && binding.dynamic_index >= 0)
                offsets.push_back({static_cast<std::size_t>(binding.dynamic_index), value.dynamic_offset});
            break;
        }
        case gfx_binding_combined_image_sampler:
        case gfx_binding_sampled_image:
        case gfx_binding_storage_image:
            // Stops at the first differing element. The expected layout depends on
            // set.is_static(), as in fill_template_data.
            for (std::uint32_t i = 0; i < binding.count && same; ++i) {
                const bound_image image(data, binding, i);
                same = same_image(slot_at(entry->data, binding.first_slot + i)->image,
                                  image.info(binding.type, set.is_static()));
            }
            break;
        default:
            break;
        }
        // Checked after each binding, so the first differing binding ends the test.
        if (!same) {
            gfx_vk_descriptors_write_miss_compatible.float_value() += 1.0f;
            return false;
        }
    }
    // Offsets are written only after every binding matched, so a miss leaves the entry unchanged.
    bool moved = false;
    for (const offset_change& change : offsets) {
        if (entry->dynamic_offsets[change.index] != change.offset) {
            entry->dynamic_offsets[change.index] = change.offset;
            moved = true;
        }
    }
    if (moved)
        ++entry->write_counter; // bound again with the new offsets
    gfx_vk_descriptors_write_hit.float_value() += 1.0f;
    return true;
}

// Gets an entry for the set (the set's current entry is passed in), attaches it, fills its slot
// block and marks this template as its writer. Only then does it write to the driver. An entry
// without a VkDescriptorSet keeps the filled block but skips the driver call.
void gfx_vk_descriptor_set_update_template::update(gfx_descriptor_set& set, const void* data)
{
    auto& layout = static_cast<gfx_vk_descriptor_set_layout&>(*get_layout());
    const std::uint32_t set_index = get_entries().set;
    gfx_descriptor_set_entry* entry = gfx_vk_acquire_set_entry(
        layout, set_index, static_cast<gfx_vk_queue*>(set.get_queue()), set.is_static(), set.get_entry());
    set.set_entry(entry);
    // A static set keeps the layout alive for as long as it holds the entry.
    if (set.is_static())
        static_cast<gfx_vk_descriptor_set_static&>(set).hold_layout(&layout);
    fill_template_data(data, entry->data, set.is_static(), entry->dynamic_offsets,
                       set.is_static() ? std::span<gfx_vk_static_slot_hold>(entry->references)
                                       : std::span<gfx_vk_static_slot_hold>());
    entry->last_template = this;
    // Raised on every write, so a change can be seen by comparing counters.
    ++entry->write_counter;
    if (set.is_static())
        gfx_vk_descriptors_write_count_static.float_value() += 1.0f;
    else
        gfx_vk_descriptors_write_count.float_value() += 1.0f;
    if (entry->set == VK_NULL_HANDLE)
        return;
    // A fault inside the driver is reported with what the set was given.
    const bool written = platform::run_fault_guarded([&] {
        vkUpdateDescriptorSetWithTemplate(m_device->get_device(), entry->set, m_template, entry->data.data());
    });
    if (!written)
        gfx_vk_report_descriptor_update_failure(*this, entry->data);
}

// ---- Static sets of the pools ----

gfx_vk_descriptor_set_static::~gfx_vk_descriptor_set_static()
{
    // The entry goes back through gfx_vk_release_set_entry when the static set is destroyed.
    if (gfx_descriptor_set_entry* entry = get_entry())
        gfx_vk_release_set_entry(entry);
}

void gfx_vk_descriptor_set_static::hold_layout(gfx_descriptor_set_layout* layout)
{
    gfx_object::retain(layout);
    m_layout = gfx_object_handle<gfx_descriptor_set_layout>(layout);
}

// ---- Descriptor buffers ----

gfx_descriptor_set_entry* gfx_vk_binding_record_store::take(std::uint64_t stamp)
{
    // Looks only at the current record of each ring and takes the first whose stamp is older than
    // the request; its ring then advances modulo ring_size. If no ring qualifies, a new ring is
    // added and its record 0 is used. Rings are held by unique_ptr, so returned pointers stay
    // valid when m_rings grows.
    UTL_spin_lock_guard guard(&m_lock);
    for (auto& r : m_rings) {
        gfx_descriptor_set_entry& record = r->records[r->index];
        if (record.stamp < stamp) {
            record.stamp = stamp;
            r->index = (r->index + 1) % ring_size;
            return &record;
        }
    }
    m_rings.push_back(std::make_unique<ring>());
    ring& added = *m_rings.back();
    added.records[0].stamp = stamp;
    added.index = 1;
    return &added.records[0];
}

std::size_t gfx_vk_binding_record_store::ring_count()
{
    // Locked like take, since take may append rings at the same time.
    UTL_spin_lock_guard guard(&m_lock);
    return m_rings.size();
}

gfx_vk_descriptor_buffer_layout::gfx_vk_descriptor_buffer_layout(gfx_vk_logical_device* device,
                                                                 const gfx_vk_layout_owner& owner,
                                                                 const gfx_shader_layout_desc& desc,
                                                                 gfx_shader_module* module)
    : gfx_vk_descriptor_layout(device, owner, desc, module)
{
    // Gets the byte size of each set that has a layout; sets without one keep the value
    // m_set_sizes already holds.
    for (std::uint32_t set = 0; set < k_gfx_max_descriptor_sets; ++set)
        if (get_set_layout(set) != VK_NULL_HANDLE)
            vkGetDescriptorSetLayoutSizeEXT(device->get_device(), get_set_layout(set), &m_set_sizes[set]);
}

namespace {

// The descriptor size of a kind from the device's descriptor-buffer properties.
std::size_t descriptor_size(const VkPhysicalDeviceDescriptorBufferPropertiesEXT& properties, std::uint32_t kind)
{
    switch (kind) {
    case gfx_binding_combined_image_sampler:
        return properties.combinedImageSamplerDescriptorSize;
    case gfx_binding_sampler:
        return properties.samplerDescriptorSize;
    case gfx_binding_sampled_image:
        return properties.sampledImageDescriptorSize;
    case gfx_binding_storage_image:
        return properties.storageImageDescriptorSize;
    case gfx_binding_uniform_buffer:
    case gfx_binding_dynamic_uniform_buffer:
        return properties.uniformBufferDescriptorSize;
    default:
        // Storage buffers, dynamic storage buffers and any other kind use the storage buffer size.
        return properties.storageBufferDescriptorSize;
    }
}

} // namespace

// Records, for each binding, its byte offset in the set layout and the device's descriptor size
// for its kind; write_descriptor_memory uses both.
gfx_vk_descriptor_buffer_update_template::gfx_vk_descriptor_buffer_update_template(
    gfx_vk_logical_device* device, gfx_object_handle<gfx_descriptor_set_layout> layout,
    const gfx_update_template_entries& entries)
    : gfx_vk_descriptor_update_template(device, std::move(layout), entries)
{
    const VkDescriptorSetLayout set_layout = vk_layout().get_set_layout(get_entries().set);
    const auto& properties = device->get_physical_device_vk().descriptor_buffer_properties();
    for (const gfx_shader_binding_desc& binding : get_bindings()) {
        entry made;
        made.binding = binding;
        vkGetDescriptorSetLayoutBindingOffsetEXT(device->get_device(), set_layout, binding.binding, &made.offset);
        made.size = descriptor_size(properties, binding.type);
        m_entries.push_back(made);
    }
}

// Writes each binding's descriptors into destination at the offsets found by the constructor.
// Image arrays go at offset + i * size. A sampler copies the sampler's prepared descriptor bytes;
// a null sampler, or one without a descriptor, leaves those bytes unwritten. Other kinds are
// skipped.
void gfx_vk_descriptor_buffer_update_template::write_descriptor_memory(const void* data, std::byte* destination) const
{
    const VkDevice device = m_device->get_device();
    for (const entry& e : m_entries) {
        const gfx_shader_binding_desc& binding = e.binding;
        std::byte* at = destination + e.offset;
        if (is_image_kind(binding.type)) {
            for (std::uint32_t i = 0; i < binding.count; ++i) {
                const bound_image image(data, binding, i);
                const VkDescriptorImageInfo info = image.info(binding.type, false);
                VkDescriptorGetInfoEXT get{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
                get.type = gfx_vk_descriptor_type(binding.type);
                get.data.pCombinedImageSampler = &info; // the same pointer for every image kind
                vkGetDescriptorEXT(device, &get, e.size, at + i * e.size);
            }
        } else if (binding.type == gfx_binding_sampler) {
            auto* sampler = static_cast<gfx_vk_sampler*>(read_bound<gfx_sampler*>(data, binding.data_offset));
            if (sampler && sampler->descriptor())
                std::memcpy(at, sampler->descriptor(), e.size);
        } else if (binding.type >= gfx_binding_uniform_buffer && binding.type <= gfx_binding_dynamic_storage_buffer) {
            const gfx_memory_ref memory = buffer_memory(binding, data);
            VkDescriptorAddressInfoEXT address{VK_STRUCTURE_TYPE_DESCRIPTOR_ADDRESS_INFO_EXT};
            // Dynamic kinds are written as plain uniform or storage descriptors with the offset
            // included in the address. For example, address 4096 with offset 256 gives 4352.
            address.address = memory.address + memory.offset;
            address.range = memory.size;
            address.format = VK_FORMAT_UNDEFINED;
            VkDescriptorGetInfoEXT get{VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT};
            const bool uniform =
                binding.type == gfx_binding_uniform_buffer || binding.type == gfx_binding_dynamic_uniform_buffer;
            get.type = uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            if (uniform)
                get.data.pUniformBuffer = &address;
            else
                get.data.pStorageBuffer = &address;
            vkGetDescriptorEXT(device, &get, e.size, at);
        }
    }
}

// Needs a descriptor-buffer layout and, for static sets, a gfx_vk_descriptor_buffer_static. Both
// casts hold only when layout, set and template all come from the descriptor-buffer factories.
void gfx_vk_descriptor_buffer_update_template::update(gfx_descriptor_set& set, const void* data)
{
    auto& layout = static_cast<gfx_vk_descriptor_buffer_layout&>(*get_layout());
    const std::uint32_t set_index = get_entries().set;
    const VkDeviceSize size = layout.set_size(set_index);
    if (set.is_static()) {
        // Each static update makes a new buffer; set_buffer replaces the old one.
        gfx_object_handle<gfx_buffer_static> buffer =
            m_device->create_buffer(size, gfx_buffer_usage::descriptor, 0, "descriptor buffer", 0);
        write_descriptor_memory(data, static_cast<std::byte*>(buffer->begin_specify()));
        buffer->end_specify();
        static_cast<gfx_vk_descriptor_buffer_static&>(set).set_buffer(std::move(buffer), set_index);
        return;
    }
    gfx_buffer_streaming streaming(m_device, gfx_buffer_usage::descriptor, 1);
    write_descriptor_memory(data, streaming.map(size));
    streaming.unmap();
    // The record is stamped with the next frame. A record taken in frame 5 gets stamp 6, and a
    // second take in frame 5 asks for 6, which is not older, so the record is not reused. A take
    // in frame 6 asks for 7 and may reuse it.
    gfx_descriptor_set_entry* record = layout.records().take(m_device->get_frame_counter() + 1);
    record->descriptor_memory = streaming.get_memory_ref();
    record->set_index = set_index;
    set.set_entry(record);
}

gfx_vk_descriptor_buffer_static::gfx_vk_descriptor_buffer_static(gfx_logical_device* device, const void* data,
                                                                 std::uint32_t count)
    : gfx_descriptor_set_static(device, data, count)
{
}

gfx_vk_descriptor_buffer_static::~gfx_vk_descriptor_buffer_static() = default;

// The set's entry is its own m_record, pointed at the new buffer's memory.
void gfx_vk_descriptor_buffer_static::set_buffer(gfx_object_handle<gfx_buffer_static> buffer, std::uint32_t set_index)
{
    m_buffer = std::move(buffer);
    m_record.descriptor_memory = m_buffer->get_memory_ref();
    m_record.set_index = set_index;
    set_entry(&m_record);
    // The GPU address is final once the buffer is ready: read it again then,
    // unless a later write replaced the buffer.
    gfx_object::retain(this);
    gfx_buffer_static* written = m_buffer.get();
    m_buffer->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [this, written] {
        if (m_buffer.get() == written)
            m_record.descriptor_memory = written->get_memory_ref();
        gfx_object::release(this);
    }));
}

// ---- The device's factories ----

gfx_object_handle<gfx_descriptor_set_layout>
gfx_vk_logical_device::create_descriptor_set_layout(gfx_shader_module* module, const gfx_shader_layout_desc& desc)
{
    // Layouts, sets and templates are all chosen by uses_descriptor_buffers(). The two modes
    // cannot be mixed, because each update casts the layout and set to its own mode's types.
    const gfx_vk_layout_owner owner = gfx_vk_layout_owner::of(*module);
    if (uses_descriptor_buffers())
        return gfx_object_handle<gfx_descriptor_set_layout>(
            new gfx_vk_descriptor_buffer_layout(this, owner, desc, module));
    return gfx_object_handle<gfx_descriptor_set_layout>(new gfx_vk_descriptor_set_layout(this, owner, desc, module));
}

gfx_object_handle<gfx_descriptor_set_static> gfx_vk_logical_device::create_descriptor_set(const void* data,
                                                                                         std::uint32_t count)
{
    if (uses_descriptor_buffers())
        return gfx_object_handle<gfx_descriptor_set_static>(new gfx_vk_descriptor_buffer_static(this, data, count));
    return gfx_object_handle<gfx_descriptor_set_static>(new gfx_vk_descriptor_set_static(this, data, count));
}

gfx_object_handle<gfx_descriptor_set_update_template>
gfx_vk_logical_device::create_descriptor_set_update_template(const gfx_object_handle<gfx_descriptor_set_layout>& layout,
                                                             const gfx_update_template_entries& entries)
{
    if (uses_descriptor_buffers())
        return gfx_object_handle<gfx_descriptor_set_update_template>(
            new gfx_vk_descriptor_buffer_update_template(this, layout, entries));
    return gfx_object_handle<gfx_descriptor_set_update_template>(
        new gfx_vk_descriptor_set_update_template(this, layout, entries));
}
