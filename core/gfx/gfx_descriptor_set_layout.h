#pragma once
// What a shader module's mapping file says about its descriptor sets: the
// binding types, one binding, one binding layout, and the two objects the
// device makes of them (a descriptor-set layout and an update template that
// writes listed bindings of one set). The device's descriptor-set factory
// makes the objects; a backend derives its own kinds from them.
//
// Threads: descriptions are plain values; the objects are made on the thread
// that constructs a module and are read-only afterwards (any thread).
#include "core/gfx/gfx_object.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum gfx_binding_type : std::uint32_t {
    gfx_binding_combined_image_sampler = 1,
    gfx_binding_sampler = 2,
    gfx_binding_sampled_image = 3,
    gfx_binding_storage_image = 4,
    gfx_binding_uniform_buffer = 5,
    gfx_binding_storage_buffer = 6,
    gfx_binding_dynamic_uniform_buffer = 7,
    gfx_binding_dynamic_storage_buffer = 8,
};

inline constexpr std::uint32_t k_gfx_max_descriptor_sets = 4;
inline constexpr std::uint32_t k_gfx_max_descriptor_set_buffer_metal_bind_point = 32;
inline constexpr std::uint32_t k_gfx_max_descriptor_set_sampler_metal_bind_point = 16;

struct gfx_shader_binding_desc {
    std::string name;
    gfx_binding_type type = gfx_binding_uniform_buffer;
    std::uint32_t set = 0;
    std::uint32_t binding = 0;
    std::uint32_t metal_bind_point = 0;
    std::uint32_t count = 0;       // descriptors (an array size)
    std::uint32_t first_slot = 0;  // in its set's slot list
    std::uint32_t data_offset = 0; // of its data in the set's host-side record
    std::int32_t dynamic_index = -1;
    std::uint8_t stage_mask = 0; // bit 0 vertex, 1 fragment, 2 compute
};

struct gfx_shader_layout_desc {
    std::array<std::uint32_t, k_gfx_max_descriptor_sets> dynamic_count{};
    std::array<std::uint32_t, k_gfx_max_descriptor_sets> max_slot{};
    std::vector<gfx_shader_binding_desc> bindings; // sorted by set, then binding number
};

// The bindings of one set that an update template writes.
struct gfx_update_template_entries {
    std::uint32_t set = 0;
    std::vector<std::uint32_t> bindings;
};

class gfx_descriptor_set;
class gfx_shader_module;

class gfx_descriptor_set_layout : public gfx_object {
public:
    explicit gfx_descriptor_set_layout(gfx_shader_layout_desc desc, gfx_shader_module* module = nullptr)
        : m_desc(std::move(desc)), m_module(module)
    {
    }
    const gfx_shader_layout_desc& get_desc() const { return m_desc; }
    // The module whose mapping file described the layout (not counted).
    gfx_shader_module* get_module() const { return m_module; }

private:
    gfx_shader_layout_desc m_desc;
    gfx_shader_module* m_module;
};

// Writes listed bindings of one set. It keeps, in layout order, the
// layout's binding records of its set whose binding numbers it lists.
class gfx_descriptor_set_update_template : public gfx_object {
public:
    gfx_descriptor_set_update_template(gfx_object_handle<gfx_descriptor_set_layout> layout,
                                       gfx_update_template_entries entries);
    gfx_descriptor_set_layout* get_layout() const { return m_layout.get(); }
    const gfx_update_template_entries& get_entries() const { return m_entries; }
    const std::vector<gfx_shader_binding_desc>& get_bindings() const { return m_bindings; }

    // Backend: whether `set` already holds the bindings of `data` (the
    // caller's bound-data block, read at each record's data offset). Without
    // a backend nothing is ever held.
    virtual bool is_up_to_date(gfx_descriptor_set& set, const void* data) { return false; }
    // Backend: writes the bindings of `data` into `set`.
    virtual void update(gfx_descriptor_set& set, const void* data) {}

private:
    gfx_object_handle<gfx_descriptor_set_layout> m_layout;
    gfx_update_template_entries m_entries;
    std::vector<gfx_shader_binding_desc> m_bindings;
};
