#pragma once
// Descriptor update templates and the sets they write, in the two ways a
// device is set up for:
//
// - set kind: a VkDescriptorUpdateTemplate writes a set entry of the layout's
//   pools (gfx_vk_descriptor_set_pool.h) from its 32-byte-slot data block;
//   for the module's push set, when the device pushes descriptors, the same
//   data block is pushed into the command buffer instead;
// - descriptor-buffer kind: descriptors are written with vkGetDescriptorEXT
//   straight into buffer memory (a static buffer per full write of a static
//   set, a streaming slice per write of a streaming set) and bound by address.
//
// Bound data (the caller's block, read at each binding's source offset):
// kinds 1, 3 and 4 an array of gfx_bindable_image pointers (null: the
// drawing layer's placeholder texture), kind 2 a gfx_sampler pointer, kinds 5
// and 7 a gfx_buffer pointer, kinds 6 and 8 an inline gfx_memory_ref.
//
// Threads: templates are immutable after creation and shared; updates run
// on the recording thread of the command buffer; set entries and binding
// records are handed out under their spin locks.
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/gfx_descriptor_set.h"
#include "core/gfx/gfx_memory_ref.h"
#include "core/platform/UTL_hook.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class gfx_bindable_image;
class gfx_buffer_static;

extern UTL_named_var gfx_vk_descriptors_num_descriptor_templates; // "gfx/vulkan/descriptors/num_descriptor_templates"
extern UTL_named_var gfx_vk_descriptors_write_count;              // ".../write/count"
extern UTL_named_var gfx_vk_descriptors_write_count_static;       // ".../write/count_static"
extern UTL_named_var gfx_vk_descriptors_write_hit;                // ".../write/hit"
extern UTL_named_var gfx_vk_descriptors_write_miss_layout;        // ".../write/miss/layout"
extern UTL_named_var gfx_vk_descriptors_write_miss_set;           // ".../write/miss/set"
extern UTL_named_var gfx_vk_descriptors_write_miss_template;      // ".../write/miss/template"
extern UTL_named_var gfx_vk_descriptors_write_miss_compatible;    // ".../write/miss/compatible"

// The texture layer's placeholder texture, which stands in for a missing
// texture in bound data: a new reference each call. Installed by the texture
// layer (before any drawing); without it (an empty handle) a missing texture
// is fatal.
extern UTL_hook<gfx_object_handle<gfx_bindable_image>()> gfx_vk_placeholder_texture;

// One slot of a set's data block: the Vulkan value, then the object it came
// from (never read by Vulkan).
struct gfx_vk_descriptor_slot {
    union {
        VkDescriptorImageInfo image;
        VkDescriptorBufferInfo buffer;
    };
    std::uint64_t source;
};
static_assert(sizeof(gfx_vk_descriptor_slot) == k_gfx_vk_descriptor_slot_size);

// The common part of both kinds: the device and the Vulkan template (none
// for the descriptor-buffer kind of a set that is not pushed).
class gfx_vk_descriptor_update_template : public gfx_descriptor_set_update_template {
public:
    gfx_vk_descriptor_update_template(gfx_vk_logical_device* device, gfx_object_handle<gfx_descriptor_set_layout> layout,
                                      const gfx_update_template_entries& entries);
    // The Vulkan template goes once the GPU has passed the work submitted so far.
    ~gfx_vk_descriptor_update_template() override;

    gfx_vk_logical_device* get_device() const { return m_device; }
    VkDescriptorUpdateTemplate get_template() const { return m_template; }
    const gfx_vk_descriptor_layout& vk_layout() const
    {
        return static_cast<const gfx_vk_descriptor_layout&>(*get_layout());
    }

protected:
    gfx_vk_logical_device* m_device;
    VkDescriptorUpdateTemplate m_template = VK_NULL_HANDLE;
};

// Writes set entries of the layout's pools.
class gfx_vk_descriptor_set_update_template : public gfx_vk_descriptor_update_template {
public:
    // One template entry per covered binding (none is fatal:
    // "!template_entries.empty()"); the push type for the module's push set
    // when the device pushes descriptors.
    gfx_vk_descriptor_set_update_template(gfx_vk_logical_device* device,
                                          gfx_object_handle<gfx_descriptor_set_layout> layout,
                                          const gfx_update_template_entries& entries);

    // The cheap test before a write: the set's entry was last written by this
    // template with the same values. A changed dynamic offset alone is no
    // miss: it is stored, and the entry's write counter grows so the set is
    // bound again.
    bool is_up_to_date(gfx_descriptor_set& set, const void* data) override;
    // A full write into a fresh entry.
    void update(gfx_descriptor_set& set, const void* data) override;

    // The data block of the covered bindings from bound data. Static sets
    // read images in the shader-read layout and keep a hold per slot on what
    // it points at; streaming sets read each image's current layout.
    void fill_template_data(const void* data, std::span<std::byte> block, bool is_static,
                            std::span<std::uint32_t> dynamic_offsets,
                            std::span<gfx_vk_static_slot_hold> references) const;
    bool is_push() const { return m_push; }

private:
    bool m_push = false;
};

// Rings of 1024 binding records (set entries whose descriptor-buffer part
// says where a set's descriptors lie): a record is taken again once the frame it
// was taken for has passed; when every ring's next record is still in use a
// ring is added.
class gfx_vk_binding_record_store {
public:
    static constexpr std::size_t ring_size = 1024;

    // A record stamped `stamp`. Any thread.
    gfx_descriptor_set_entry* take(std::uint64_t stamp);
    std::size_t ring_count();

private:
    struct ring {
        std::array<gfx_descriptor_set_entry, ring_size> records{};
        std::size_t index = 0;
    };
    UTL_spin_lock m_lock;
    std::vector<std::unique_ptr<ring>> m_rings;
};

// A layout whose sets live in descriptor buffers: the size of each set's
// descriptor memory and the store of binding records.
class gfx_vk_descriptor_buffer_layout : public gfx_vk_descriptor_layout {
public:
    gfx_vk_descriptor_buffer_layout(gfx_vk_logical_device* device, const gfx_vk_layout_owner& owner,
                                    const gfx_shader_layout_desc& desc, gfx_shader_module* module = nullptr);

    // 0 for a set without a set layout.
    VkDeviceSize set_size(std::uint32_t set) const { return m_set_sizes[set]; }
    gfx_vk_binding_record_store& records() { return m_records; }

private:
    std::array<VkDeviceSize, k_gfx_max_descriptor_sets> m_set_sizes{};
    gfx_vk_binding_record_store m_records;
};

// Writes descriptors into descriptor-buffer memory.
class gfx_vk_descriptor_buffer_update_template : public gfx_vk_descriptor_update_template {
public:
    struct entry {
        gfx_shader_binding_desc binding;
        VkDeviceSize offset = 0;     // in the set's descriptor memory
        std::size_t size = 0;        // of one descriptor
    };

    gfx_vk_descriptor_buffer_update_template(gfx_vk_logical_device* device,
                                             gfx_object_handle<gfx_descriptor_set_layout> layout,
                                             const gfx_update_template_entries& entries);

    // Always false: every write lands in new memory.
    bool is_up_to_date(gfx_descriptor_set& set, const void* data) override { return false; }
    void update(gfx_descriptor_set& set, const void* data) override;
    // The descriptors of bound data at `destination` (the set's memory).
    // Dynamic buffers become plain descriptors at address + offset.
    void write_descriptor_memory(const void* data, std::byte* destination) const;
    const std::vector<entry>& entries() const { return m_entries; }

private:
    std::vector<entry> m_entries;
};

// A static set of the pools: its current entry is released when the set is
// rewritten or goes. It holds its layout while it holds an entry of it, so
// the pools outlive the entry.
class gfx_vk_descriptor_set_static : public gfx_descriptor_set_static {
public:
    using gfx_descriptor_set_static::gfx_descriptor_set_static;
    ~gfx_vk_descriptor_set_static() override;

    void hold_layout(gfx_descriptor_set_layout* layout);

private:
    gfx_object_handle<gfx_descriptor_set_layout> m_layout;
};

// A static set in a descriptor buffer: a new buffer per full write; its
// binding record follows the buffer's final address once it is ready.
class gfx_vk_descriptor_buffer_static : public gfx_descriptor_set_static {
public:
    gfx_vk_descriptor_buffer_static(gfx_logical_device* device, const void* data, std::uint32_t count);
    ~gfx_vk_descriptor_buffer_static() override;

    // Replaces the buffer; its memory reference becomes the current record.
    void set_buffer(gfx_object_handle<gfx_buffer_static> buffer, std::uint32_t set_index);
    gfx_buffer_static* get_buffer() const { return m_buffer.get(); }
    // The record the set's entry points at once a buffer was written.
    const gfx_descriptor_set_entry& record() const { return m_record; }

private:
    gfx_object_handle<gfx_buffer_static> m_buffer;
    gfx_descriptor_set_entry m_record;
};
